// Load and unload of the library: the crash handler for SIGILL, SIGSEGV and
// SIGABRT, the dialog's log as "AppSealLogConfig.json" asks for it (module
// "quenzappselectsealui", file "quenzappselectsealui-<pid>(n).log"), and
// the seal image store's environment, held until unload. Everything here
// builds its state on first use, so it is safe before the library's static
// initialisers.
//
// The library is linked to stay loaded until the process ends (a Qt
// application it made must not be unmapped under its host), so the unload
// routine runs at exit, where it leaves everything as it is: other threads
// may still be inside the store, and what it would release goes with the
// process. The logger keeps running: lines written at exit still reach the
// file.
#include "QUENZ_APP_STAMP.h"
#include "fatal_signal_handler.h"
#include "log_startup.h"
#include "qv/base/process_exit.h"

namespace {

QUENZ_APP_STAMP_ENV_st* g_quenz_app_stamp_env_handle = nullptr;

__attribute__((constructor)) void so_load() {
    qv::base::watch_process_exit();
    qvlog::install_fatal_signal_handlers();
    qv::log_startup::start_client_log("quenzappselectsealui", "quenzappselectsealui-");
    g_quenz_app_stamp_env_handle = QuenzAppStampEnvInitialize(nullptr);
}

__attribute__((destructor)) void so_unload() {
    if (qv::base::process_is_exiting()) return;
    QuenzAppStampEnvUninitialize(g_quenz_app_stamp_env_handle);
    g_quenz_app_stamp_env_handle = nullptr;
}

}  // namespace
