// Load and unload of the library: the crash handler for SIGILL, SIGSEGV and
// SIGABRT, the seal engine and page renderer environments (kept until
// unload), and the library's log as "AppSealLogConfig.json" asks for it
// (module "quenz_sign_seal_jsonrpc"). Everything here builds its state on
// first use, so it is safe before the library's static initialisers.
#include "ConfigurationReader.h"
#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_SEAL.h"
#include "fatal_signal_handler.h"
#include "log_startup.h"

namespace {

void* g_quenz_app_seal_env_handle = nullptr;
QUENZ_APP_DOCRENDER_ENV_st* g_quenz_app_docrender_env_handle = nullptr;

__attribute__((constructor)) void so_load() {
    qvlog::install_fatal_signal_handlers();
    g_quenz_app_seal_env_handle = QuenzAppSealEnvInitialize(nullptr);
    g_quenz_app_docrender_env_handle = QuenzAppDocRenderEnvInit(nullptr);
    qv::log_startup::start_library_log("quenz_sign_seal_jsonrpc");
}

__attribute__((destructor)) void so_unload() {
    // The engine keeps no environment (a NULL handle): nothing to release.
    if (g_quenz_app_seal_env_handle != nullptr) {
        QuenzAppSealEnvUninitialize(g_quenz_app_seal_env_handle);
        g_quenz_app_seal_env_handle = nullptr;
    }
    QuenzAppDocRenderEnvUnInit(g_quenz_app_docrender_env_handle);
    g_quenz_app_docrender_env_handle = nullptr;
    qvlog::uninstall_fatal_signal_handlers();
    qv::log_startup::stop_library_log();
    ConfigurationReader::ReleaseInstance();
}

}  // namespace
