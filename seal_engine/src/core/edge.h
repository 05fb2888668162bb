// The frame every exported function runs in: the calling thread's last
// result code, the message table, and the edge guard that turns every
// exception into a result code so that nothing unwinds into the host.
#ifndef QUENZ_APP_SEAL_EDGE_H
#define QUENZ_APP_SEAL_EDGE_H

#include <utility>

#include "QUENZ_APP_SEAL.h"
#include "app_seal_exception.h"
#include "input_trace.h"
#include "log.h"
#include "qv/base/app_frame.h"

namespace quenz::app::seal {

constexpr int kOk = QUENZ_APP_SEAL_OK;
constexpr int kFail = QUENZ_APP_SEAL_FAIL;
constexpr int kErrHandle = QUENZ_APP_SEAL_ERR_HANDLE;
constexpr int kErrArgument = QUENZ_APP_SEAL_ERR_ARGUMENT;
constexpr int kErrMemory = QUENZ_APP_SEAL_ERR_MEMORY;
constexpr int kErrAlgorithm = QUENZ_APP_SEAL_ERR_ALGORITHM;
constexpr int kErrRange = QUENZ_APP_SEAL_ERR_RANGE;
constexpr int kErrExists = QUENZ_APP_SEAL_ERR_EXISTS;
constexpr int kErrNotFound = QUENZ_APP_SEAL_ERR_NOT_FOUND;
constexpr int kErrDocType = QUENZ_APP_SEAL_ERR_DOC_TYPE;
constexpr int kErrNotImplemented = QUENZ_APP_SEAL_ERR_NOT_IMPLEMENTED;
constexpr int kErrFileData = QUENZ_APP_SEAL_ERR_FILE_DATA;
constexpr int kErrSign = QUENZ_APP_SEAL_ERR_SIGN;
constexpr int kErrVerify = QUENZ_APP_SEAL_ERR_VERIFY;
constexpr int kErrNoField = QUENZ_APP_SEAL_ERR_NO_FIELD;
constexpr int kErrNewField = QUENZ_APP_SEAL_ERR_NEW_FIELD;
constexpr int kErrNewAcroForm = QUENZ_APP_SEAL_ERR_NEW_ACROFORM;
constexpr int kErrGetAcroForm = QUENZ_APP_SEAL_ERR_GET_ACROFORM;
constexpr int kErrPage = QUENZ_APP_SEAL_ERR_PAGE;
constexpr int kErrCertificate = QUENZ_APP_SEAL_ERR_CERTIFICATE;
constexpr int kErrNoStampData = QUENZ_APP_SEAL_ERR_SIGNER_NOT_IN_SEAL_2;

// What the exported frame needs of the engine: its message table, its
// ERROR line for an exception, its tracer and input lines, and its own
// exception with the code it carries. Its codes are the common ones.
struct seal_library : qv::base::app_codes {
    using exception = app_seal_exception;
    using tracer = call_stack_tracer;

    static const qv::base::app_message_table& messages() noexcept;
    static int code_of(const app_seal_exception& e) noexcept { return e.get_errcode(); }
    static void report(const char* fn, const char* what) noexcept {
        SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "%s", what);
    }
    static void input_pointer(const char* fn, const char* name, const void* value) noexcept {
        input_lines(fn, {name}).pointer(name, value);
    }
};

static_assert(seal_library::ok == kOk && seal_library::fail == kFail &&
                  seal_library::bad_handle == kErrHandle && seal_library::bad_argument == kErrArgument &&
                  seal_library::out_of_memory == kErrMemory,
              "the engine's codes are the frame's common codes");

// The engine's frame: the calling thread's last code (1 before its first
// call), the messages, the edge guard.
using frame = qv::base::app_frame<seal_library>;

// The message of a code; "未知错误" for a code not in the table.
inline const char* error_message(int code) noexcept {
    return frame::message(code);
}

// An exported function's output line, at VERBOSE under its name.
#define OUTPUT_LINE(fn, ...) SEAL_LOG_AS(fn, QVLOG_LEVEL_VERBOSE, __VA_ARGS__)

// The answer of the exported functions this engine does not implement.
inline int not_implemented() noexcept {
    return frame::record(kErrNotImplemented);
}

// Runs `body` (returning a result code) for the exported function `fn`:
// an app_seal_exception gives its code, std::bad_alloc -3, any other
// exception 0; the exception's text is logged at ERROR. The code becomes
// the thread's last code and is returned.
template <class F>
int edge(const char* fn, F&& body) noexcept {
    return frame::guard(fn, std::forward<F>(body));
}

}  // namespace quenz::app::seal

#endif
