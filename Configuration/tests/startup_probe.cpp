// A test library with the suite's load-time start-up, as the seal engine
// has it: crash handler, module key "quenz_app_seal", library-style log,
// and the logger shut down at unload.
#include <stdlib.h>

#include "call_stack_tracer.h"
#include "fatal_signal_handler.h"
#include "log_startup.h"
#include "qvlog.h"

#define PROBE_API extern "C" __attribute__((visibility("default")))

PROBE_API int QuenzStartupProbeLog(const char* message) {
    qvlog::call_stack_tracer trace("QuenzStartupProbeLog");
    QVLOG_INFO("%s", message != nullptr ? message : "(null)");
    return 1;
}

// Writes through target: the host passes NULL to fault.
PROBE_API void QuenzStartupProbeStore(int* target) {
    qvlog::call_stack_tracer trace("QuenzStartupProbeStore");
    *static_cast<volatile int*>(target) = 1;
}

PROBE_API void QuenzStartupProbeAbort(void) {
    qvlog::call_stack_tracer trace("QuenzStartupProbeAbort");
    abort();
}

__attribute__((constructor)) static void so_load() {
    qvlog::install_fatal_signal_handlers();
    qv::log_startup::start_library_log("quenz_app_seal");
}

__attribute__((destructor)) static void so_unload() {
    qvlog::uninstall_fatal_signal_handlers();
    qv::log_startup::stop_library_log();
}
