/*
 * Keeps each thread's last error and makes the memory copies handed to C callers. The guards in
 * edge.h report every outcome through set_last_error, and the readers here see only what their own
 * thread stored. The copy helpers report failure by throwing through fail, so they belong inside a
 * guarded body, where the guard turns the exception into a code.
 */
#include "edge.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace quenz::pki {
namespace {

thread_local int t_last_error = QUENZ_PKI_OK;
thread_local std::string t_last_reason;

struct error_entry {
    int code;
    const char* text;
};

// Texts are English: they end up in log lines.
constexpr error_entry kErrors[] = {
    {QUENZ_PKI_OK, "success"},
    {QUENZ_PKI_ERR_FAILURE, "failure"},
    {QUENZ_PKI_ERR_INVALID_ARGUMENT, "invalid argument"},
    {QUENZ_PKI_ERR_INVALID_HANDLE, "invalid handle"},
    {QUENZ_PKI_ERR_NO_MEMORY, "out of memory"},
    {QUENZ_PKI_ERR_UNSUPPORTED, "unsupported algorithm, attribute, format or option"},
    {QUENZ_PKI_ERR_MALFORMED, "malformed encoding"},
    {QUENZ_PKI_ERR_DEVICE, "key device unavailable or store I/O error"},
    {QUENZ_PKI_ERR_NOT_FOUND, "object not found"},
    {QUENZ_PKI_ERR_PIN_INCORRECT, "PIN incorrect"},
    {QUENZ_PKI_ERR_PIN_LOCKED, "PIN locked"},
    {QUENZ_PKI_ERR_LOGIN_REQUIRED, "login required"},
    {QUENZ_PKI_ERR_NO_PRIVATE_KEY, "no private key for the certificate"},
    {QUENZ_PKI_ERR_BAD_SIGNATURE, "signature invalid"},
    {QUENZ_PKI_ERR_CERT_TIME, "certificate not valid at the given time"},
    {QUENZ_PKI_ERR_SEAL_TIME, "electronic seal not valid at the given time"},
    {QUENZ_PKI_ERR_LENGTH_MISMATCH, "length mismatch"},
    {QUENZ_PKI_ERR_OUT_OF_ORDER, "call out of order"},
    {QUENZ_PKI_ERR_NO_MATCH, "no certificate matches the selection"},
    {QUENZ_PKI_ERR_STORAGE_FULL, "key device storage full"},
    {QUENZ_PKI_ERR_SIGNER_NOT_IN_SEAL, "signer certificate not listed in the electronic seal"},
    {QUENZ_PKI_ERR_EXISTS, "object already exists"},
    {QUENZ_PKI_ERR_NOT_IMPLEMENTED, "not implemented in the stand-in"},
};

}  // namespace

void set_last_error(int code, const std::string& reason) {
    t_last_error = code;
    // The guards call this outside their own try blocks, so running out of memory while copying
    // the reason must not escape. The code is stored first, and clearing the text keeps an older
    // failure's reason from being paired with it.
    try {
        t_last_reason = reason;
    } catch (const std::bad_alloc&) {
        t_last_reason.clear();  // the code's own text serves
    }
}

const char* last_error_reason(int code) {
    // A stored reason belongs to one code only: after a failure with QUENZ_PKI_ERR_DEVICE, asking
    // about QUENZ_PKI_ERR_NOT_FOUND gives null.
    if (code != t_last_error || t_last_reason.empty()) return nullptr;
    return t_last_reason.c_str();
}

int last_error() {
    return t_last_error;
}

const char* error_text(int code) {
    for (const auto& e : kErrors)
        if (e.code == code) return e.text;
    return "unknown error";
}

unsigned char* lib_bytes(const void* data, size_t length) {
    // malloc(0) may return null, which the next check would take for lack of memory, so an empty
    // input still asks for one byte.
    auto* p = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
    if (p == nullptr) fail(QUENZ_PKI_ERR_NO_MEMORY);
    if (length > 0)
        std::memcpy(p, data, length);
    else
        p[0] = 0;
    return p;
}

char* lib_text(const std::string& text) {
    auto* p = static_cast<char*>(std::malloc(text.size() + 1));
    if (p == nullptr) fail(QUENZ_PKI_ERR_NO_MEMORY);
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

void put_bytes(unsigned char** out, unsigned int* length, const void* data, size_t size) {
    if (out == nullptr || length == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    // Checked before allocating, so nothing leaks on refusal; with a 32-bit unsigned int, a size
    // of 4294967296 would otherwise be stored as length 0.
    if (size > std::numeric_limits<unsigned int>::max()) fail(QUENZ_PKI_ERR_NO_MEMORY);
    *out = lib_bytes(data, size);
    *length = static_cast<unsigned int>(size);
}

}  // namespace quenz::pki
