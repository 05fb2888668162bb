// The library's log calls, through the suite's logger (compiled in, so the
// library has its own logger and its own file).
#ifndef QUENZ_JSONRPC_LOG_H
#define QUENZ_JSONRPC_LOG_H

#include <cstddef>
#include <string>

#include "call_stack_tracer.h"
#include "qvlog.h"

namespace quenz::jsonrpc {

// Entry and exit lines (">>>> name", "<<<< name") of the exported functions
// and of the methods.
using qvlog::call_stack_tracer;

// How much of a document, picture or certificate a log line shows: its
// first characters and its length, never the whole.
constexpr std::size_t kLoggedHead = 16;
inline int logged_head(const std::string& text) noexcept {
    return static_cast<int>(text.size() < kLoggedHead ? text.size() : kLoggedHead);
}

}  // namespace quenz::jsonrpc

#define JSONRPC_LOG_AS(name, level, ...)                                       \
    do {                                                                       \
        if (qvlog_is_level_writable(level))                                    \
            qvlog_write_log((level), (name), __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

#define JSONRPC_LOG(level, ...) JSONRPC_LOG_AS(__func__, level, __VA_ARGS__)
#define JSONRPC_ERROR(...) JSONRPC_LOG(QVLOG_LEVEL_ERROR, __VA_ARGS__)
#define JSONRPC_WARN(...) JSONRPC_LOG(QVLOG_LEVEL_WARN, __VA_ARGS__)
#define JSONRPC_INFO(...) JSONRPC_LOG(QVLOG_LEVEL_INFO, __VA_ARGS__)
#define JSONRPC_DEBUG(...) JSONRPC_LOG(QVLOG_LEVEL_DEBUG, __VA_ARGS__)
#define JSONRPC_VERBOSE(...) JSONRPC_LOG(QVLOG_LEVEL_VERBOSE, __VA_ARGS__)

// A text shown by its head and length: JSONRPC_DEBUG("bytes : " LOGGED_TEXT_FORMAT, LOGGED_TEXT(s)).
#define LOGGED_TEXT_FORMAT "%.*s... (%zu characters)"
#define LOGGED_TEXT(text) ::quenz::jsonrpc::logged_head(text), (text).c_str(), (text).size()

#endif
