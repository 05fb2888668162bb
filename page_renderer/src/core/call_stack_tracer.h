// Entry and exit lines of the renderer's exported functions, at VERBOSE.
#ifndef QUENZ_APP_DOCRENDER_CALL_STACK_TRACER_H
#define QUENZ_APP_DOCRENDER_CALL_STACK_TRACER_H

#include "log.h"

namespace quenz_app_docrender {

class call_stack_tracer {
 public:
  explicit call_stack_tracer(const char* name) noexcept : name_(name) {
    ::qvlog_write_log(LOG_VERBOSE, name_, nullptr, 0, ">>>> %s", name_);
  }
  ~call_stack_tracer() { ::qvlog_write_log(LOG_VERBOSE, name_, nullptr, 0, "<<<< %s", name_); }
  call_stack_tracer(const call_stack_tracer&) = delete;
  call_stack_tracer& operator=(const call_stack_tracer&) = delete;

 private:
  const char* name_;
};

}  // namespace quenz_app_docrender

#endif
