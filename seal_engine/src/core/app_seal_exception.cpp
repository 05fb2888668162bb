/*
 * Builds the what() text once, at construction, from message, code, file and line, and keeps
 * message and code apart for the getters.
 */
#include "app_seal_exception.h"

#include <cstring>

#include "qv/base/format.h"

namespace quenz::app::seal {
namespace {

const char* base_name(const char* file) {
    // Null becomes "" because the result is printed through %s; "src/core/edge.cpp" gives
    // "edge.cpp".
    if (file == nullptr) return "";
    const char* slash = std::strrchr(file, '/');
    return slash != nullptr ? slash + 1 : file;
}

}  // namespace

app_seal_exception::app_seal_exception(const char* file, unsigned long long line, const std::string& message,
                                       int code)
    : std::runtime_error(qv::base::format("%s(%d). (at %s:%u)", message.c_str(), code, base_name(file),
                                          static_cast<unsigned>(line))),
      message_(message),
      code_(code) {}

app_seal_exception::~app_seal_exception() = default;

}  // namespace quenz::app::seal
