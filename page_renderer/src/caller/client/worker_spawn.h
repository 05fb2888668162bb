// How a worker program is started, and the handle the renderer holds it
// by.
//
// The handle is a pidfd that the kernel hands out as it makes the child
// (CLONE_PIDFD): it names that process and no other for as long as it is
// open, however the host treats its children. A host that ignores SIGCHLD
// has every child reaped the moment it ends, and a host with a thread that
// waits for any child reaps ours; after either, the worker's pid may be
// given to another process. A pid taken after the start (pidfd_open) could
// already be that other process's; signals sent through the pidfd cannot
// reach it.
//
// Where the pidfd's calls are refused (a seccomp filter answers EPERM for
// the calls its profile does not list; a kernel or a memory checker
// without them, ENOSYS), the worker is signalled and reaped by its pid,
// but only while no one has reaped it: until then no other process can
// have its pid. The pidfd tells that much still (pid_is_unreaped).
//
// The child shares the caller's memory until it runs the program, as
// posix_spawn's child does: what starting costs does not grow with the
// host's memory, and nothing of the host runs in it. In it, before the
// program runs:
//   - the parent-death signal is set to SIGKILL, so that the worker ends
//     with its host whether it is drawing or stopped, and a host already
//     gone (its pid no longer the child's parent) ends it at once;
//   - its descriptors 0 to 3 become the channel, /dev/null, /dev/null and
//     the document, and every other descriptor is closed: nothing of the
//     host's (a file that landed on 2 because the host had closed its
//     standard error, a descriptor opened without close-on-exec) reaches
//     PDFium. By close_range, else, where a kernel before 5.9 lacks it or a
//     container's filter refuses it, one by one;
//   - every signal stays blocked, as it is on the spawn thread: no handler
//     of the host can run in a child that shares its memory. The worker
//     program sets its signals' actions and mask itself.
#ifndef QUENZ_APP_DOCRENDER_WORKER_SPAWN_H
#define QUENZ_APP_DOCRENDER_WORKER_SPAWN_H

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>

#include "descriptor.h"

namespace quenz_app_docrender {

// The caller's descriptors the worker gets, each close-on-exec and above 2
// (descriptor.h); the document's may be the number it gets it at (3).
struct worker_descriptors {
    int channel = -1;
    int null = -1;
    int document = -1;
};

struct spawned_worker {
    pid_t pid = -1;
    // Open when the program runs; else `error` says why.
    descriptor pidfd;
    std::string error;
};

// Starts `program` (no arguments, the caller's environment) from the
// spawn thread (spawn_thread.h).
spawned_worker spawn_worker(const std::string& program, const worker_descriptors& descriptors);

// waitid's P_PIDFD, which glibc 2.36 does not name.
constexpr idtype_t kWaitByPidfd = static_cast<idtype_t>(3);

// Waits until the worker `pid` of `pidfd` has ended and reaps it, with how
// it ended in `ended` (si_code and si_status as waitid gives them). By its
// pidfd, else, where that call is refused, by its pid while it is
// unreaped. False when another waiter of the host reaped it, or the host
// ignores SIGCHLD, or it is not this process's child (a parent's worker,
// inherited through a fork): its end is then unknown.
bool reap(int pidfd, pid_t pid, siginfo_t& ended);

// Whether the process of `pidfd`, started as `pid`, has not been reaped:
// its pid is still its own, ended or not. The kernel's note of the pidfd
// (/proc/self/fdinfo) names the pid until then, -1 after. False when the
// note cannot be read.
bool pid_is_unreaped(int pidfd, pid_t pid);

}  // namespace quenz_app_docrender

#endif
