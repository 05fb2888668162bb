// The descriptors the renderer holds in its host's process, each in a
// `descriptor` that closes it when it goes out of scope.
//
// Each is the library's own, whatever the host does with its own:
//   - above 2. A host that closed its standard streams (as daemons do)
//     leaves 0 to 2 free, and the kernel hands out the lowest free number.
//     But the host takes 0 to 2 for its standard streams whatever it did
//     with them: it dup2()s a log onto 2 or a file onto 0, or freopen()s
//     stdout, and a library descriptor there would become the host's file,
//     handed to a worker or closed by the library. So one that lands on 0
//     to 2 is moved above them at once.
//   - closed on exec: every call that makes one asks for it, and a moved
//     one is moved so. No program the host starts gets the worker's
//     channel or a document.
//   - counted in a table of the process, with the worker whose pidfd it is
//     where it is one: a library unloaded with documents still loaded
//     reaps their workers and closes what they held (close_all_at_unload).
#ifndef QUENZ_APP_DOCRENDER_DESCRIPTOR_H
#define QUENZ_APP_DOCRENDER_DESCRIPTOR_H

#include <sys/types.h>

#include <utility>

namespace quenz_app_docrender {

// `fd`, just made by the library (close-on-exec), as the library keeps it:
// itself when above 2, else a close-on-exec copy above 2 (`fd` is closed);
// -1, with errno, when `fd` is -1 or no copy can be made (EMFILE when the
// process may have no descriptor above 2).
int own_descriptor(int fd) noexcept;

class descriptor {
public:
    // Takes `fd` as own_descriptor() gives it.
    explicit descriptor(int fd = -1) noexcept { reset(fd); }
    ~descriptor() { reset(); }
    descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    descriptor& operator=(descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;

    int get() const { return fd_; }
    // Closes the one held, then takes `fd` as the constructor does.
    void reset(int fd = -1) noexcept;
    // Notes the one held as the pidfd of the worker `pid`.
    void mark_worker(pid_t pid) noexcept;

private:
    int fd_ = -1;
};

// For a library being unloaded while the process goes on: every worker
// whose pidfd the library holds is reaped once it has ended (a worker
// ends with the thread that started it, which the unloading ends first;
// one that this process did not start, a parent's inherited through a
// fork, is left to its own), and every descriptor the library holds is
// closed.
void close_all_at_unload() noexcept;

}  // namespace quenz_app_docrender

#endif
