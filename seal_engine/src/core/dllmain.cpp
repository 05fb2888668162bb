// Load and unload of the library: the crash handler for SIGILL, SIGSEGV and
// SIGABRT, and the engine's log as "AppSealLogConfig.json" asks for it
// (module "quenz_app_seal"). Both steps only touch state that is built on
// first use, so they are safe before the library's static initialisers.
// Unloading also gives up the verification handler's registration: the
// PDF library may stay loaded, and the engine loaded again would register
// the handler a second time.
#include "fatal_signal_handler.h"
#include "log_startup.h"
#include "verifiers/verify_handler.h"

namespace {

__attribute__((constructor)) void so_load() {
    qvlog::install_fatal_signal_handlers();
    qv::log_startup::start_library_log("quenz_app_seal");
}

__attribute__((destructor)) void so_unload() {
    quenz::app::seal::release_verify_handler();
    qvlog::uninstall_fatal_signal_handlers();
    qv::log_startup::stop_library_log();
}

}  // namespace
