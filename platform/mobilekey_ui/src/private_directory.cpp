#include "private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quenz::mobilekey_ui {

namespace {

// A command is one short word; anything longer is not one.
constexpr std::size_t kMaxCommandBytes = 64;

std::string error_text(int error) {
    return std::strerror(error);
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A temporary name no other writer of this process or another uses.
std::string temporary_name(const char* name) {
    static std::atomic<unsigned> counter{0};
    return "." + std::string(name) + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

std::string private_directory::location() {
    const char* own = std::getenv("QUENZ_MOBILEKEY_UI_DIR");
    if (own != nullptr && *own != '\0') return own;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/quenz-mobilekey-ui";
    return "/tmp/quenz-mobilekey-ui-" + std::to_string(::geteuid());
}

std::unique_ptr<private_directory> private_directory::open(std::string& why) {
    std::string path = location();
    const std::string named = "the directory \"" + path + "\"";
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = named + " cannot be made: " + error_text(errno);
        return nullptr;
    }
    // Opened without following a link, then checked through the open
    // descriptor: what is checked is what is used, whatever happens to the
    // name meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        why = named + (error == ELOOP || error == ENOTDIR ? " is not a directory (a link or a file)"
                                                          : " cannot be opened: " + error_text(error));
        return nullptr;
    }
    struct stat st;
    std::string refusal;
    if (::fstat(fd, &st) != 0)
        refusal = " cannot be examined: " + error_text(errno);
    else if (!S_ISDIR(st.st_mode))
        refusal = " is not a directory";
    else if (st.st_uid != ::geteuid())
        refusal = " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    else if ((st.st_mode & 077) != 0)
        refusal = " is open to other users (mode " + [&] {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            return std::string(mode);
        }() + ", needs 0700)";
    if (!refusal.empty()) {
        ::close(fd);
        why = named + refusal;
        return nullptr;
    }
    return std::unique_ptr<private_directory>(new private_directory(std::move(path), fd));
}

private_directory::~private_directory() {
    ::close(fd_);
}

bool private_directory::write_file(const char* name, const std::string& bytes, std::string& why) {
    const std::string temporary = temporary_name(name);
    const int fd =
        ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = std::string("\"") + name + "\" cannot be written in \"" + path_ + "\": " + error_text(errno);
        return false;
    }
    // The umask may only take bits away; the mode is exactly 0600.
    bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, bytes);
    const int write_error = errno;
    if (::close(fd) != 0) written = false;
    if (written && ::renameat(fd_, temporary.c_str(), fd_, name) == 0) return true;
    why = std::string("\"") + name + "\" cannot be written in \"" + path_ +
          "\": " + error_text(written ? errno : write_error);
    ::unlinkat(fd_, temporary.c_str(), 0);
    return false;
}

bool private_directory::append(const char* name, const std::string& line, std::string& why) {
    // Appended in place: replacing the file would lose the lines of a
    // concurrent writer. The directory admits nobody else, so the file is
    // ours.
    const int fd = ::openat(fd_, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = std::string("\"") + name + "\" cannot be written in \"" + path_ + "\": " + error_text(errno);
        return false;
    }
    bool written = write_all(fd, line);
    const int write_error = errno;
    if (::close(fd) != 0) written = false;
    if (!written)
        why = std::string("\"") + name + "\" cannot be written in \"" + path_ +
              "\": " + error_text(write_error);
    return written;
}

void private_directory::remove(const char* name) {
    ::unlinkat(fd_, name, 0);
}

std::optional<std::string> private_directory::take_command() {
    // Not blocking: a FIFO put there instead of a file must not stop the
    // window.
    const int fd = ::openat(fd_, "command", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        // A link or something unreadable: dropped like an unknown word.
        remove("command");
        return std::string();
    }
    std::string word;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::size_t>(st.st_size) <= kMaxCommandBytes) {
        char buffer[kMaxCommandBytes + 1];
        ssize_t n;
        do {
            n = ::read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n > 0) word.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    remove("command");
    const char* const space = " \t\r\n";
    const std::size_t first = word.find_first_not_of(space);
    if (first == std::string::npos) return std::string();
    return word.substr(first, word.find_last_not_of(space) - first + 1);
}

}  // namespace quenz::mobilekey_ui
