// Unloading the store gives the host its signal actions back: the crash
// handler that QuenzAppStampEnvInitialize installed must not outlive the
// code it runs. It also destroys the environment object. When the process
// ends without unloading the store, nothing is done: the code stays until
// the end, and another thread may still be in the store.
#include "crash_handler.h"
#include "environment.h"
#include "qv/base/process_exit.h"

namespace {

__attribute__((constructor)) void so_load() {
    qv::base::watch_process_exit();
}

__attribute__((destructor)) void so_unload() {
    if (qv::base::process_is_exiting()) return;
    quenz::app::stamp::uninstall_crash_handler();
    quenz::app::stamp::environment::release_instance();
}

}  // namespace
