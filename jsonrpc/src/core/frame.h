// The exported frame of the library: the entry points run inside the
// application libraries' edge guard (qv/base/app_frame.h), which turns
// every exception into a code of this library so that nothing unwinds into
// the host. The library keeps no per-thread last code: its entry answers in
// its own format, so it uses the frame's trap().
#ifndef QUENZ_JSONRPC_FRAME_H
#define QUENZ_JSONRPC_FRAME_H

#include "CommonErrorCode.h"
#include "detached_text.h"
#include "log.h"
#include "quenz_sign_seal_jsonrpc.h"
#include "qv/base/app_frame.h"

namespace quenz::jsonrpc {

struct jsonrpc_library {
    static constexpr int ok = QUENZ_JSONRPC_OK;
    static constexpr int fail = QUENZ_JSONRPC_ERR_ARGUMENT;  // an exception of no known kind
    static constexpr int bad_handle = QUENZ_JSONRPC_ERR_ARGUMENT;
    static constexpr int bad_argument = QUENZ_JSONRPC_ERR_ARGUMENT;
    static constexpr int out_of_memory = QUENZ_JSONRPC_ERR_MEMORY;
    using tracer = call_stack_tracer;
    // A response longer than a host can be given: no response, the
    // out-of-memory code.
    using exception = response_too_long;
    static int code_of(const response_too_long&) noexcept { return QUENZ_JSONRPC_ERR_MEMORY; }

    static const qv::base::app_message_table& messages() noexcept { return status_table(); }
    static void report(const char* function, const char* what) noexcept {
        JSONRPC_LOG_AS(function, QVLOG_LEVEL_ERROR, "%s", what);
    }
    static void input_pointer(const char* function, const char* name, const void* value) noexcept {
        JSONRPC_LOG_AS(function, QVLOG_LEVEL_VERBOSE, "Input `%s`: %p", name, value);
    }
};

using frame = qv::base::app_frame<jsonrpc_library>;

}  // namespace quenz::jsonrpc

#endif
