// Load and unload of the renderer. Loading only starts watching for the
// process's exit; the renderer starts in QuenzAppDocRenderEnvInit.
// Unloading it (dlclose) stops its log where the host did not, destroys
// its environment object and ends the thread that starts workers, whose
// code goes with the library: the workers it started end with it (their
// parent-death signal). Documents the host never freed are gone for it
// then: their workers are reaped, every descriptor the library holds is
// closed, and the pixels of images still held are unmapped. When the
// process ends without unloading it, nothing is destroyed: another thread
// may still render, and a line logged late still reads the log directory.
#include "client/descriptor.h"
#include "client/spawn_thread.h"
#include "client/worker_process.h"
#include "doc/mapped_pixels.h"
#include "environment.h"
#include "qv/base/process_exit.h"

namespace {

__attribute__((constructor)) void so_load() {
    qv::base::watch_process_exit();
}

__attribute__((destructor)) void so_unload() {
    if (qv::base::process_is_exiting()) return;
    quenz_app_docrender::environment::release_instance();
    quenz_app_docrender::stop_spawn_thread();
    quenz_app_docrender::free_let_go_workers_at_unload();
    quenz_app_docrender::close_all_at_unload();
    quenz_app_docrender::unmap_all_at_unload();
}

}  // namespace
