// The engine's log calls, through the suite's logger (compiled in, so the
// engine has its own logger and its own file). The logger's entry point
// carries a printf attribute: formats are checked against their arguments.
#ifndef QUENZ_APP_SEAL_LOG_H
#define QUENZ_APP_SEAL_LOG_H

#include "call_stack_tracer.h"
#include "qvlog.h"

namespace quenz::app::seal {

// Entry and exit lines (">>>> name", "<<<< name") of exported functions and
// of the named steps of a seal.
using qvlog::call_stack_tracer;

}  // namespace quenz::app::seal

// A line on behalf of the function `name` (an exported function's body runs
// in a lambda, whose own __func__ would say nothing).
#define SEAL_LOG_AS(name, level, ...)                                          \
    do {                                                                       \
        if (qvlog_is_level_writable(level))                                    \
            qvlog_write_log((level), (name), __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

#define SEAL_LOG(level, ...) SEAL_LOG_AS(__func__, level, __VA_ARGS__)
#define SEAL_ERROR(...) SEAL_LOG(QVLOG_LEVEL_ERROR, __VA_ARGS__)
#define SEAL_WARN(...) SEAL_LOG(QVLOG_LEVEL_WARN, __VA_ARGS__)
#define SEAL_DEBUG(...) SEAL_LOG(QVLOG_LEVEL_DEBUG, __VA_ARGS__)
#define SEAL_VERBOSE(...) SEAL_LOG(QVLOG_LEVEL_VERBOSE, __VA_ARGS__)

#endif
