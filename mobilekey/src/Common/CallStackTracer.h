// The service's scope tracer: ">>>>> name" when a scope is entered and
// "<<<<< name" when it is left, at DEBUG. Unlike the suite's
// qvlog::call_stack_tracer it keeps a copy of the name, so a built text
// may be traced.
#ifndef MOBILEKEY_COMMON_CALL_STACK_TRACER_H
#define MOBILEKEY_COMMON_CALL_STACK_TRACER_H

#include <string>

class __CallStackTracer__ {
public:
    explicit __CallStackTracer__(const std::string& name);
    ~__CallStackTracer__();
    __CallStackTracer__(const __CallStackTracer__&) = delete;
    __CallStackTracer__& operator=(const __CallStackTracer__&) = delete;

private:
    std::string name_;
};

#endif
