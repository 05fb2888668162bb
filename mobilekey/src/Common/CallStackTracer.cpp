#include "Common/CallStackTracer.h"

#include "qvlog.h"

// The lines name the tracer itself as their function; the traced name is
// the message.
__CallStackTracer__::__CallStackTracer__(const std::string& name) : name_(name) {
    if (qvlog_is_level_writable(QVLOG_LEVEL_DEBUG))
        qvlog_write_log(QVLOG_LEVEL_DEBUG, "__CallStackTracer__", __FILE__, __LINE__, ">>>>> %s",
                        name_.c_str());
}

__CallStackTracer__::~__CallStackTracer__() {
    if (qvlog_is_level_writable(QVLOG_LEVEL_DEBUG))
        qvlog_write_log(QVLOG_LEVEL_DEBUG, "~__CallStackTracer__", __FILE__, __LINE__, "<<<<< %s",
                        name_.c_str());
}
