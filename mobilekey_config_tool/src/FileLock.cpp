#include "FileLock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "replace_file.h"

namespace {

// Between two tries while another run holds the lock.
constexpr std::chrono::milliseconds kRetry(10);

}  // namespace

FileLock::~FileLock() {
    Release();
}

bool FileLock::Acquire(const std::string& target, std::chrono::milliseconds wait, std::string& error) {
    Release();
    const std::string path = quenz::configuration::hidden_sibling(target, ".lock");
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto waited_too_long = [&] {
        if (std::chrono::steady_clock::now() < deadline) return false;
        error =
            target + " is being changed by another run (its lock " + path + " is held); nothing was changed";
        return true;
    };
    for (;;) {
        // Never through a link, and a FIFO put there opens without waiting
        // and is refused below.
        const int fd =
            ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "cannot lock " + target + " with " + path + ": " + strerror(errno);
            return false;
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            error = "cannot lock " + target + ": " + path + " is not a regular file";
            ::close(fd);
            return false;
        }
        bool locked = false;
        while (!locked) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EWOULDBLOCK) {
                error = "cannot lock " + target + " with " + path + ": " + strerror(errno);
                ::close(fd);
                return false;
            } else if (waited_too_long()) {
                ::close(fd);
                return false;
            } else {
                std::this_thread::sleep_for(kRetry);
            }
        }
        // The run we waited for removed the file it locked: the lock counts
        // only on the file the name gives now.
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            m_fd = fd;
            m_path = path;
            return true;
        }
        ::close(fd);
        if (waited_too_long()) return false;
    }
}

void FileLock::Release() {
    if (m_fd < 0) return;
    // Removed while still held: a run that opened it meanwhile sees that
    // the name no longer gives its file and opens the name again.
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}
