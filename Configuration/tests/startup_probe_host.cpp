// Host program for the start-up probe library: loads it with dlopen the way
// an outside host loads the JSON-RPC library, then logs, crashes or unloads.
//
//   startup_probe_host LIBRARY log            load, log, dlclose, exit 0
//   startup_probe_host LIBRARY log-noclose    load, log, exit without dlclose
//   startup_probe_host LIBRARY segv           host SIGSEGV handler (one-shot,
//                                             as a crash reporter's), load,
//                                             fault
//   startup_probe_host LIBRARY segv-nohost    load, fault
//   startup_probe_host LIBRARY abort          load, abort()
//   startup_probe_host LIBRARY restore        host handler, load, unload: the
//                                             host's handler is back (exit 0)
//   startup_probe_host LIBRARY recover        host SIGSEGV handler that makes
//                                             a guard page writable, as a
//                                             garbage collector's does; load,
//                                             a store into each of two guard
//                                             pages: both recovered (exit 0,
//                                             "recovered: 2")
#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "guard_pages.h"

namespace {

void host_handler(int) {
    static const char text[] = "host handler ran\n";
    ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
}

void install_host_handler() {
    struct sigaction action {};
    action.sa_handler = host_handler;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
}

bool segv_handler_is(void (*handler)(int)) {
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == handler;
}

template <class F>
F symbol(void* library, const char* name) {
    void* p = dlsym(library, name);
    if (p == nullptr) {
        fprintf(stderr, "missing %s\n", name);
        _exit(3);
    }
    return reinterpret_cast<F>(p);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s LIBRARY MODE\n", argv[0]);
        return 2;
    }
    const char* mode = argv[2];
    bool host = strcmp(mode, "segv") == 0 || strcmp(mode, "restore") == 0;
    if (host) install_host_handler();
    if (strcmp(mode, "recover") == 0 && !quenz::test::install_guard_page_handler()) _exit(2);

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    auto log = symbol<int (*)(const char*)>(library, "QuenzStartupProbeLog");
    if (strcmp(mode, "log") == 0 || strcmp(mode, "log-noclose") == 0) {
        log("first call");
        if (strcmp(mode, "log") == 0 && dlclose(library) != 0) return 4;
        return 0;
    }
    if (strcmp(mode, "segv") == 0 || strcmp(mode, "segv-nohost") == 0) {
        log("about to fault");
        symbol<void (*)(int*)>(library, "QuenzStartupProbeStore")(nullptr);
        return 5;  // not reached
    }
    if (strcmp(mode, "abort") == 0) {
        log("about to abort");
        symbol<void (*)()>(library, "QuenzStartupProbeAbort")();
        return 5;
    }
    if (strcmp(mode, "recover") == 0) {
        log("about to fault in guard pages");
        auto store = symbol<void (*)(int*)>(library, "QuenzStartupProbeStore");
        for (int page = 0; page < quenz::test::kGuardPages; ++page)
            store(const_cast<int*>(quenz::test::guard_page(page)));
        const int recovered = quenz::test::guard_faults_recovered();
        fprintf(stderr, "recovered: %d\n", recovered);
        dlclose(library);
        return recovered == quenz::test::kGuardPages ? 0 : 8;
    }
    if (strcmp(mode, "restore") == 0) {
        if (segv_handler_is(host_handler)) return 6;  // the library installed nothing
        dlclose(library);
        return segv_handler_is(host_handler) ? 0 : 7;
    }
    return 2;
}
