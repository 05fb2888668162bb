// The renderer's log calls. Lines go through the suite's logger; the macros
// add the function, file and line, and let the compiler check each format
// against its arguments (the logger's entry point is variadic C).
#ifndef QUENZ_APP_DOCRENDER_LOG_H
#define QUENZ_APP_DOCRENDER_LOG_H

#include "qvlog_seam.h"

namespace quenz_app_docrender {

enum log_level : int { LOG_FATAL = 0, LOG_ERROR = 1, LOG_WARN = 2, LOG_INFO = 3, LOG_DEBUG = 4, LOG_VERBOSE = 5 };

// Never called: only gives the compiler a printf prototype to check against.
[[gnu::format(printf, 1, 2)]] inline void check_log_format(const char*, ...) {}

}  // namespace quenz_app_docrender

// A line on behalf of the function `name` (an exported function's body
// runs in a lambda, whose own __func__ would say nothing).
#define DOCRENDER_LOG_AS(name, level, ...)                                            \
  do {                                                                                \
    if (false) ::quenz_app_docrender::check_log_format(__VA_ARGS__);                  \
    ::qvlog_write_log((level), (name), __FILE__, __LINE__, __VA_ARGS__);              \
  } while (0)

#define DOCRENDER_LOG(level, ...) DOCRENDER_LOG_AS(__func__, level, __VA_ARGS__)

#define DOCRENDER_ERROR(...) DOCRENDER_LOG(::quenz_app_docrender::LOG_ERROR, __VA_ARGS__)
#define DOCRENDER_VERBOSE(...) DOCRENDER_LOG(::quenz_app_docrender::LOG_VERBOSE, __VA_ARGS__)

#endif
