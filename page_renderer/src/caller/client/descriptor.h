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
//   - known by its file, not only by its number: the device and inode it
//     was made for are kept beside it, and the number is used for the
//     file (still_ours) and closed only while it still holds that file.
//     A forked child of the host has the same numbers, and a child that
//     makes itself a daemon closes every one from 3 up and opens files of
//     its own, which take them: the library then finds another file there,
//     says so, and closes nothing. (Before Linux 6.9 every pidfd shares
//     one inode with the kernel's other anonymous files, so a pidfd is
//     told from those only by the number's being open.)
//   - counted in a table of the process, with its file and the worker
//     whose pidfd it is where it is one: a library unloaded with documents
//     still loaded reaps their workers and closes what they held, where
//     each number still holds its file (close_all_at_unload).
#ifndef QUENZ_APP_DOCRENDER_DESCRIPTOR_H
#define QUENZ_APP_DOCRENDER_DESCRIPTOR_H

#include <sys/stat.h>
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
    descriptor(descriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), device_(other.device_), inode_(other.inode_) {}
    descriptor& operator=(descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
            device_ = other.device_;
            inode_ = other.inode_;
        }
        return *this;
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;

    int get() const { return fd_; }
    // Whether the number held still holds the file it was made for (false
    // when none is held): the host may have closed it, and opened another
    // file that took its number.
    bool still_ours() const noexcept;
    // Closes the one held, where its number still holds its file (else
    // lets go of it), then takes `fd` as the constructor does.
    void reset(int fd = -1) noexcept;
    // Notes the one held as the pidfd of the worker `pid`.
    void mark_worker(pid_t pid) noexcept;

private:
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// For a library being unloaded while the process goes on: every worker
// whose pidfd the library holds is reaped once it has ended (a worker
// ends with the thread that started it, which the unloading ends first;
// one that this process did not start, a parent's inherited through a
// fork, is left to its own), and every descriptor the library holds is
// closed: each whose number still holds the file the library made it for.
void close_all_at_unload() noexcept;

}  // namespace quenz_app_docrender

#endif
