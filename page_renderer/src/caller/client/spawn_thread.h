// The one thread of the process that starts the documents' workers.
//
// A worker ends with its host: the kernel sends it SIGKILL when its parent
// goes (the parent-death signal), which ends it even while it is stopped.
// But the kernel's parent is the thread that started it, not the process:
// a worker started by a caller's thread would be killed when that thread
// ends, and hosts call from threads that come and go (the JSON-RPC
// library's calls run on several). So every worker is started from this
// thread, which lives as long as the process (or, where a host unloads
// the library, as long as the library), and no caller's thread ever is a
// worker's parent.
#ifndef QUENZ_APP_DOCRENDER_SPAWN_THREAD_H
#define QUENZ_APP_DOCRENDER_SPAWN_THREAD_H

#include <functional>
#include <string>

namespace quenz_app_docrender {

// Runs `task` on the spawn thread (started on first use, every signal
// blocked) and returns once it has run. False, with `error` saying why,
// when there is no such thread (none could be started): `task` has not
// run. Calls take turns; `task` must not throw.
bool run_on_spawn_thread(const std::function<void()>& task, std::string& error);

// Ends the spawn thread and waits for it, for a library being unloaded
// while the process goes on: the workers it started end with it. Never at
// the process's exit, where the thread ends with the process.
void stop_spawn_thread();

}  // namespace quenz_app_docrender

#endif
