// The renderer's log calls, through the suite's logger (compiled in, so the
// renderer has its own logger and its own file). The logger's entry point
// carries a printf attribute: formats are checked against their arguments.
#ifndef QUENZ_APP_DOCRENDER_LOG_H
#define QUENZ_APP_DOCRENDER_LOG_H

#include "call_stack_tracer.h"
#include "qvlog.h"

namespace quenz_app_docrender {

// The renderer's entry and exit lines (">>>> name", "<<<< name").
using qvlog::call_stack_tracer;

}  // namespace quenz_app_docrender

// A line on behalf of the function `name` (an exported function's body
// runs in a lambda, whose own __func__ would say nothing).
#define DOCRENDER_LOG_AS(name, level, ...)                                     \
    do {                                                                       \
        if (qvlog_is_level_writable(level))                                    \
            qvlog_write_log((level), (name), __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

#define DOCRENDER_LOG(level, ...) DOCRENDER_LOG_AS(__func__, level, __VA_ARGS__)
#define DOCRENDER_ERROR(...) DOCRENDER_LOG(QVLOG_LEVEL_ERROR, __VA_ARGS__)
#define DOCRENDER_WARN(...) DOCRENDER_LOG(QVLOG_LEVEL_WARN, __VA_ARGS__)
#define DOCRENDER_VERBOSE(...) DOCRENDER_LOG(QVLOG_LEVEL_VERBOSE, __VA_ARGS__)

#endif
