// Load and unload of the library: the crash handler for SIGILL, SIGSEGV and
// SIGABRT, the dialog's log as "AppSealLogConfig.json" asks for it (module
// "quenzappselectsealui", file "quenzappselectsealui-<pid>(n).log"), and
// the seal image store's environment, held until unload. Everything here
// builds its state on first use, so it is safe before the library's static
// initialisers.
//
// The library is linked to stay loaded until the process ends (a Qt
// application it made must not be unmapped under its host), so the unload
// routine runs at exit. The logger keeps running: lines written at exit
// still reach the file.
#include "QUENZ_APP_STAMP.h"
#include "fatal_signal_handler.h"
#include "log_startup.h"

namespace {

QUENZ_APP_STAMP_ENV_st* g_quenz_app_stamp_env_handle = nullptr;

__attribute__((constructor)) void so_load() {
    qvlog::install_fatal_signal_handlers();
    qv::log_startup::start_client_log("quenzappselectsealui", "quenzappselectsealui-");
    g_quenz_app_stamp_env_handle = QuenzAppStampEnvInitialize(nullptr);
}

__attribute__((destructor)) void so_unload() {
    QuenzAppStampEnvUninitialize(g_quenz_app_stamp_env_handle);
    g_quenz_app_stamp_env_handle = nullptr;
}

}  // namespace
