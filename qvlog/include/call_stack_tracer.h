// Scope tracer of exported functions: ">>>> name" on entry and "<<<< name" on
// every way out, at VERBOSE, with the name as the line's function and no
// file or line. Deliverables bring it into their own namespace
// (`using qvlog::call_stack_tracer;`).
#ifndef QVLOG_CALL_STACK_TRACER_H
#define QVLOG_CALL_STACK_TRACER_H

#include "qvlog.h"

namespace qvlog {

class call_stack_tracer {
public:
    // name is kept, not copied: pass a string literal (or __func__).
    explicit call_stack_tracer(const char* name) noexcept : name_(name) {
        if (qvlog_is_level_writable(QVLOG_LEVEL_VERBOSE))
            qvlog_write_log(QVLOG_LEVEL_VERBOSE, name_, nullptr, 0, ">>>> %s", name_ ? name_ : "(null)");
    }
    ~call_stack_tracer() {
        if (qvlog_is_level_writable(QVLOG_LEVEL_VERBOSE))
            qvlog_write_log(QVLOG_LEVEL_VERBOSE, name_, nullptr, 0, "<<<< %s", name_ ? name_ : "(null)");
    }
    call_stack_tracer(const call_stack_tracer&) = delete;
    call_stack_tracer& operator=(const call_stack_tracer&) = delete;

private:
    const char* name_;
};

}  // namespace qvlog

#endif
