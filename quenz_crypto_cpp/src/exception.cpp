/*
 * Turns library error codes into exception text. Both constructors and the static getters build on
 * message_of(), so the wording is the same everywhere; placed() adds the source position.
 */
#include "quenz/crypto/exception.h"

#include "quenz_crypto.h"
#include "qv/base/format.h"

namespace quenz::crypto {

namespace {

// A code without text still shows its number: 5 gives "(5)".
std::string message_of(int code) {
    const char* text = QuenzPKIGetErrorMsg(code);
    return qv::base::format("%s(%d)", text != nullptr ? text : "", code);
}

std::string placed(int code, const char* file, unsigned long line) {
    return qv::base::format("%s. (at %s:%u)", message_of(code).c_str(), file != nullptr ? file : "",
                            static_cast<unsigned>(line));
}

}  // namespace

// Reads the last error at construction, so build it before calling the library again.
exception::exception(const char* file, const unsigned long& line)
    : exception(file, line, QuenzPKIGetLastError()) {}

exception::exception(const char* file, const unsigned long& line, int code)
    : std::runtime_error(placed(code, file, line)) {}

exception::~exception() = default;

const char* exception::what() const noexcept {
    return std::runtime_error::what();
}

int exception::get_last_error_code() {
    return QuenzPKIGetLastError();
}

std::string exception::get_error_message(int code) {
    return message_of(code);
}

std::string exception::get_last_error_message() {
    return message_of(QuenzPKIGetLastError());
}

std::string exception::get_error_message() {
    return get_last_error_message();
}

// Deleter for memory from new[] only; plain delete would be undefined there.
void _delete_array(unsigned char* p) {
    delete[] p;
}

}  // namespace quenz::crypto
