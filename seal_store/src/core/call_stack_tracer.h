// The store's scope tracer: the VERBOSE lines ">>>> name" when an exported
// function starts and "<<<< name" on every way out.
#ifndef QUENZ_APP_STAMP_CALL_STACK_TRACER_H
#define QUENZ_APP_STAMP_CALL_STACK_TRACER_H

#include "trace.h"

namespace quenz::app::stamp {

class call_stack_tracer {
public:
    // `name` is kept, not copied: pass __func__ or a literal.
    explicit call_stack_tracer(const char* name) noexcept : name_(name) {
        STAMP_VERBOSE(name_, ">>>> %s", name_);
    }
    ~call_stack_tracer() { STAMP_VERBOSE(name_, "<<<< %s", name_); }
    call_stack_tracer(const call_stack_tracer&) = delete;
    call_stack_tracer& operator=(const call_stack_tracer&) = delete;

private:
    const char* name_;
};

}  // namespace quenz::app::stamp

#endif
