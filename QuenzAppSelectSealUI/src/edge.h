// The frame every exported function of the dialog library runs in (qv/base's
// app frame): the calling thread's last code, the message table, and the
// edge guard that turns every exception into a result code, so nothing
// unwinds into the host.
#ifndef QUENZ_SELECT_SEAL_EDGE_H
#define QUENZ_SELECT_SEAL_EDGE_H

#include "QuenzAppSelectSealUI.h"
#include "call_stack_tracer.h"
#include "qv/base/app_frame.h"
#include "qvlog.h"

namespace quenz::app::select_seal {

constexpr int kOk = QUENZ_SELECT_SEAL_OK;
constexpr int kFail = QUENZ_SELECT_SEAL_FAIL;
constexpr int kErrHandle = QUENZ_SELECT_SEAL_ERR_HANDLE;
constexpr int kErrArgument = QUENZ_SELECT_SEAL_ERR_ARGUMENT;
constexpr int kErrMemory = QUENZ_SELECT_SEAL_ERR_MEMORY;
constexpr int kErrNotSupported = QUENZ_SELECT_SEAL_ERR_NOT_SUPPORTED;
constexpr int kCancelled = QUENZ_SELECT_SEAL_CANCELLED;
constexpr int kErrNoSeal = QUENZ_SELECT_SEAL_ERR_NO_SEAL;
constexpr int kErrCertValidity = QUENZ_SELECT_SEAL_ERR_CERT_VALIDITY;

// What the frame needs of the library: its message table, its ERROR line
// for an exception that reached the guard, its tracer and input lines.
struct select_seal_library : qv::base::app_codes {
    using tracer = qvlog::call_stack_tracer;

    static const qv::base::app_message_table& messages() noexcept;
    static void report(const char* function, const char* what) noexcept {
        if (qvlog_is_level_writable(QVLOG_LEVEL_ERROR))
            qvlog_write_log(QVLOG_LEVEL_ERROR, function, __FILE__, __LINE__, "%s", what);
    }
    static void input_pointer(const char* function, const char* name, const void* value) noexcept {
        if (qvlog_is_level_writable(QVLOG_LEVEL_VERBOSE))
            qvlog_write_log(QVLOG_LEVEL_VERBOSE, function, nullptr, 0, "Input `%s`: %p", name, value);
    }
};

static_assert(select_seal_library::ok == kOk && select_seal_library::fail == kFail &&
                  select_seal_library::bad_handle == kErrHandle &&
                  select_seal_library::bad_argument == kErrArgument &&
                  select_seal_library::out_of_memory == kErrMemory,
              "the library's codes are the frame's common codes");

using frame = qv::base::app_frame<select_seal_library>;

}  // namespace quenz::app::select_seal

#endif
