// Load and unload of the library: the crash handler for SIGILL, SIGSEGV and
// SIGABRT, the seal engine and page renderer environments (kept until
// unload), and the library's log as "AppSealLogConfig.json" asks for it
// (module "quenz_sign_seal_jsonrpc"). Everything here builds its state on
// first use, so it is safe before the library's static initialisers.
//
// The unload routine runs on dlclose and also when the host ends without
// unloading the library. Only the first releases anything: at exit the
// libraries below have torn their static objects down already, other host
// threads may still be inside a request, and the memory goes with the
// process. Then it only removes the temporary files of requests still
// running.
#include "CacheFileManager.h"
#include "ConfigurationReader.h"
#include "JSON_RPC_Protocol.h"
#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_SEAL.h"
#include "fatal_signal_handler.h"
#include "log_startup.h"
#include "qv/base/process_exit.h"

namespace {

void* g_quenz_app_seal_env_handle = nullptr;
QUENZ_APP_DOCRENDER_ENV_st* g_quenz_app_docrender_env_handle = nullptr;

__attribute__((constructor)) void so_load() {
    qv::base::watch_process_exit();
    qvlog::install_fatal_signal_handlers();
    g_quenz_app_seal_env_handle = QuenzAppSealEnvInitialize(nullptr);
    g_quenz_app_docrender_env_handle = QuenzAppDocRenderEnvInit(nullptr);
    qv::log_startup::start_library_log("quenz_sign_seal_jsonrpc");
}

__attribute__((destructor)) void so_unload() {
    if (qv::base::process_is_exiting()) {
        quenz::jsonrpc::CCacheFileManager::remove_files_at_exit();
        return;
    }
    // The engine keeps no environment (a NULL handle): nothing to release.
    if (g_quenz_app_seal_env_handle != nullptr) {
        QuenzAppSealEnvUninitialize(g_quenz_app_seal_env_handle);
        g_quenz_app_seal_env_handle = nullptr;
    }
    QuenzAppDocRenderEnvUnInit(g_quenz_app_docrender_env_handle);
    g_quenz_app_docrender_env_handle = nullptr;
    JsonRPCProtocol::Release();
    quenz::jsonrpc::CCacheFileManager::release();
    qvlog::uninstall_fatal_signal_handlers();
    qv::log_startup::stop_library_log();
    ConfigurationReader::ReleaseInstance();
}

}  // namespace
