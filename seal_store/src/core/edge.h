// The frame every exported function of the store runs in (qv/base's app
// frame): the calling thread's last code, the message table and the edge
// guard that turns every exception into a result code.
#ifndef QUENZ_APP_STAMP_EDGE_H
#define QUENZ_APP_STAMP_EDGE_H

#include <utility>

#include "QUENZ_APP_STAMP.h"
#include "call_stack_tracer.h"
#include "qv/base/app_frame.h"
#include "trace.h"

namespace quenz::app::stamp {

constexpr int kOk = QUENZ_APP_STAMP_OK;
constexpr int kFail = QUENZ_APP_STAMP_FAIL;
constexpr int kErrHandle = QUENZ_APP_STAMP_ERR_HANDLE;
constexpr int kErrArgument = QUENZ_APP_STAMP_ERR_ARGUMENT;
constexpr int kErrMemory = QUENZ_APP_STAMP_ERR_MEMORY;
constexpr int kErrStampType = QUENZ_APP_STAMP_ERR_STAMP_TYPE;
constexpr int kErrRange = QUENZ_APP_STAMP_ERR_RANGE;
constexpr int kErrNoSpace = QUENZ_APP_STAMP_ERR_NO_SPACE;

// What the frame needs of the store: its message table, its ERROR line for
// an exception that reached the guard, its tracer and input lines. Its
// codes are the common ones.
struct stamp_library : qv::base::app_codes {
    using tracer = call_stack_tracer;

    static const qv::base::app_message_table& messages() noexcept;
    static void report(const char* fn, const char* what) noexcept { STAMP_ERROR(fn, "%s", what); }
    static void input_pointer(const char* fn, const char* name, const void* value) noexcept {
        STAMP_VERBOSE(fn, "Input `%s`: %p", name, value);
    }
};

static_assert(stamp_library::ok == kOk && stamp_library::fail == kFail &&
                  stamp_library::bad_handle == kErrHandle && stamp_library::bad_argument == kErrArgument &&
                  stamp_library::out_of_memory == kErrMemory,
              "the store's codes are the frame's common codes");

using frame = qv::base::app_frame<stamp_library>;

// Runs `body` (answering a result code) for the exported function `fn`;
// the code becomes the calling thread's last code.
template <class F>
int edge(const char* fn, F&& body) noexcept {
    return frame::guard(fn, std::forward<F>(body));
}

}  // namespace quenz::app::stamp

#endif
