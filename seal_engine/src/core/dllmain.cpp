// Load and unload of the library: the crash handler for SIGILL, SIGSEGV and
// SIGABRT, and the engine's log as "AppSealLogConfig.json" asks for it
// (module "quenz_app_seal"). Both steps only touch state that is built on
// first use, so they are safe before the library's static initialisers.
// Unloading also gives up the verification handler's registration: the
// PDF library may stay loaded, and the engine loaded again would register
// the handler a second time.
//
// When the process ends without unloading the engine, the unload routine
// does nothing: other threads may still be sealing, and what it would
// release goes with the process.
#include "fatal_signal_handler.h"
#include "log_startup.h"
#include "qv/base/process_exit.h"
#include "verifiers/verify_handler.h"

namespace {

__attribute__((constructor)) void so_load() {
    qv::base::watch_process_exit();
    qvlog::install_fatal_signal_handlers();
    qv::log_startup::start_library_log("quenz_app_seal");
}

__attribute__((destructor)) void so_unload() {
    if (qv::base::process_is_exiting()) return;
    quenz::app::seal::release_verify_handler();
    qvlog::uninstall_fatal_signal_handlers();
    qv::log_startup::stop_library_log();
}

}  // namespace
