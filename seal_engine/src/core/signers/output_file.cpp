#include "signers/output_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "app_seal_exception.h"
#include "edge.h"
#include "log.h"

namespace quenz::app::seal {

namespace {

constexpr int kTemporaryAttempts = 16;
// Links followed from the destination before it counts as a loop (the
// kernel's own limit).
constexpr int kMaxLinks = 40;
// Bytes of the destination's name kept in the temporary file's name, so
// that the name stays within the file system's limit.
constexpr std::size_t kMaxNameInTemporary = 200;
constexpr char kTemporarySuffix[] = ".sealing";
constexpr std::size_t kRandomDigits = 12;

std::string error_text(int error) {
    return std::string(std::strerror(error));
}

[[noreturn]] void refuse_destination(const std::string& path, const std::string& reason) {
    SEAL_LOG_AS("output_file", QVLOG_LEVEL_ERROR, "output %s refused: %s", path.c_str(), reason.c_str());
    THROW_APP_SEAL("build file stream fail", kErrMemory);
}

// The file a seal replaces: the destination itself, or the end of the
// chain of symbolic links it starts, each link owned by the caller.
std::string resolve_destination(const std::string& given) {
    std::string path = given;
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            const int error = errno;
            // A new destination; any other trouble with the path shows when the
            // temporary file is created beside it.
            if (links == 0) return path;
            refuse_destination(given, error == ENOENT ? "a dangling symbolic link"
                                                      : "its link target " + path + ": " + error_text(error));
        }
        if (S_ISREG(st.st_mode)) return path;
        if (!S_ISLNK(st.st_mode))
            refuse_destination(given, (links == 0 ? std::string() : path + " ") + "is not a regular file");
        if (links == kMaxLinks) refuse_destination(given, "too many levels of symbolic links (a loop)");
        if (st.st_uid != ::geteuid())
            refuse_destination(given, "the symbolic link " + path + " belongs to user " +
                                          std::to_string(st.st_uid) + ", not to this user (" +
                                          std::to_string(::geteuid()) + ")");
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), &target[0], target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size())
            refuse_destination(given, "the symbolic link " + path + " cannot be read");
        target.resize(static_cast<std::size_t>(n));
        if (target.empty()) refuse_destination(given, "an empty symbolic link");
        const auto slash = path.rfind('/');
        path = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
}

// The process's umask, read without changing it (other threads may be
// creating files).
mode_t current_umask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// 12 random hex digits: a name nobody else picks.
std::string random_suffix() {
    static const char kDigits[] = "0123456789abcdef";
    std::random_device device;
    std::string s;
    for (std::size_t i = 0; i < kRandomDigits / 4; ++i) {
        unsigned v = device();
        for (int k = 0; k < 4; ++k, v >>= 4) s.push_back(kDigits[v & 0x0F]);
    }
    return s;
}

// Whether `name` is a temporary file name made for `stem` ("." + the
// destination's name + "."), whatever its random part.
bool is_temporary_name(const std::string& name, const std::string& stem) {
    const std::size_t suffix = sizeof kTemporarySuffix - 1;
    if (name.size() != stem.size() + kRandomDigits + suffix || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0)
        return false;
    for (std::size_t i = stem.size(); i < stem.size() + kRandomDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

int open_no_interrupt(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Removes what killed seals of this destination left: files named as ours
// for it, regular, owned by this user, and locked by no process (a seal
// that is still running holds its file's lock). The lock is held while
// the file is removed, and a new file is checked for a link count of 0
// once it holds its lock, so a file created at this moment is never lost.
void remove_left_temporaries(const std::string& directory, const std::string& stem) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!is_temporary_name(name, stem)) continue;
        const std::string path = (directory == "/" ? "" : directory) + "/" + name;
        const int fd =
            open_no_interrupt(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino && ::unlink(path.c_str()) == 0)
            SEAL_LOG_AS("output_file", QVLOG_LEVEL_INFO, "removed %s, left by an earlier seal", path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace

output_file::output_file(const std::string& destination) : destination_(resolve_destination(destination)) {
    const auto slash = destination_.rfind('/');
    std::string base;
    if (slash == std::string::npos) {
        directory_ = ".";
        base = destination_;
    } else {
        directory_ = slash == 0 ? "/" : destination_.substr(0, slash);
        base = destination_.substr(slash + 1);
    }
    if (base.empty()) refuse_destination(destination, "it names a directory");
    // Hidden, and recognisable as ours when a killed seal leaves it behind.
    const std::string stem = "." + base.substr(0, kMaxNameInTemporary) + ".";
    remove_left_temporaries(directory_, stem);
    const std::string prefix = (directory_ == "/" ? std::string("/") : directory_ + "/") + stem;
    int error = 0;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string candidate = prefix + random_suffix() + kTemporarySuffix;
        const int fd =
            open_no_interrupt(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
            if (error != EEXIST) break;
            continue;
        }
        struct stat st;
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            fd_ = fd;
            temporary_ = std::move(candidate);
            return;
        }
        // Taken for a left-over by a seal that started at this moment, and
        // removed: try another name.
        error = locked != 0 ? errno : EEXIST;
        ::close(fd);
    }
    SEAL_ERROR("cannot create a file in %s: %s", directory_.c_str(), error_text(error).c_str());
    THROW_APP_SEAL("build file stream fail", kErrMemory);
}

output_file::~output_file() {
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    if (fd_ >= 0) ::close(fd_);
}

int output_file::failed_write(int error) noexcept {
    if (write_error_ == 0) write_error_ = error;
    return QUENZ_PDF_E_GENERAL;
}

// The file is new and empty when the PDF library opens it (once per seal):
// it is truncated only if something was written before. Truncating an
// empty file is not free either: ext4 marks a file truncated to zero for
// a flush of its data at close.
int output_file::stream_open(void* context) {
    auto* self = static_cast<output_file*>(context);
    struct stat st;
    const bool empty = ::fstat(self->fd_, &st) == 0 && st.st_size == 0;
    if ((!empty && ::ftruncate(self->fd_, 0) != 0) || ::lseek(self->fd_, 0, SEEK_SET) != 0) {
        self->failed_write(errno);
        return QUENZ_PDF_E_CREATE_OUTPUT;
    }
    return QUENZ_PDF_OK;
}

int output_file::stream_write(void* context, const uint8_t* bytes, uint32_t count) {
    auto* self = static_cast<output_file*>(context);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(self->fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return self->failed_write(errno);
        if (n == 0) return self->failed_write(EIO);
        done += static_cast<uint32_t>(n);
    }
    return QUENZ_PDF_OK;
}

// The descriptor stays with the output file.
int output_file::stream_close(void*) {
    return QUENZ_PDF_OK;
}

int output_file::stream_read(void* context, uint8_t* buffer, uint32_t count, uint32_t* got) {
    auto* self = static_cast<output_file*>(context);
    *got = 0;
    for (;;) {
        const ssize_t n = ::read(self->fd_, buffer, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return QUENZ_PDF_E_GENERAL;
        *got = static_cast<uint32_t>(n);
        return QUENZ_PDF_OK;
    }
}

int output_file::stream_seek(void* context, uint64_t offset) {
    auto* self = static_cast<output_file*>(context);
    if (offset > static_cast<uint64_t>(INT64_MAX)) return QUENZ_PDF_E_GENERAL;
    return ::lseek(self->fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? QUENZ_PDF_E_GENERAL : QUENZ_PDF_OK;
}

int output_file::stream_length(void* context, uint64_t* length) {
    struct stat st;
    if (::fstat(static_cast<output_file*>(context)->fd_, &st) != 0) return QUENZ_PDF_E_GENERAL;
    *length = static_cast<uint64_t>(st.st_size);
    return QUENZ_PDF_OK;
}

int output_file::stream_tell(void* context, uint64_t* offset) {
    const off_t at = ::lseek(static_cast<output_file*>(context)->fd_, 0, SEEK_CUR);
    if (at < 0) return QUENZ_PDF_E_GENERAL;
    *offset = static_cast<uint64_t>(at);
    return QUENZ_PDF_OK;
}

output_stream_ptr output_file::new_stream() {
    output_stream_ptr stream(QuenzPdfNewOutputStream(this, &stream_open, &stream_write, &stream_close,
                                                     nullptr, &stream_read, &stream_seek, &stream_length,
                                                     &stream_tell));
    // The library may then have the kernel copy the document's unchanged
    // bytes into the file, and sign them as the file holds them.
    if (stream && QuenzPdfOutputStreamSetFileDescriptor(stream.get(), fd_) != 0) stream.reset();
    return stream;
}

void output_file::commit() {
    // An existing destination keeps its permissions; a new one gets what a
    // newly created file would get.
    struct stat st;
    const mode_t mode = ::stat(destination_.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                            ? st.st_mode & 07777
                            : 0666 & ~current_umask();
    if (::fchmod(fd_, mode) != 0) {
        const int error = errno;
        SEAL_ERROR("cannot set the mode of %s: %s", temporary_.c_str(), error_text(error).c_str());
        THROW_APP_SEAL("write output fail", kFail);
    }
    if (::fsync(fd_) != 0) {
        const int error = errno;
        SEAL_ERROR("cannot write the sealed document %s: %s", temporary_.c_str(), error_text(error).c_str());
        THROW_APP_SEAL("write output fail", kFail);
    }
    // Renamed while the descriptor (and its lock) is still held: no later
    // seal takes the file for a left-over in between.
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        const int error = errno;
        SEAL_ERROR("cannot rename %s to %s: %s", temporary_.c_str(), destination_.c_str(),
                   error_text(error).c_str());
        THROW_APP_SEAL("write output fail", kFail);
    }
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    // The rename itself reaches the disk with the directory.
    const int dir = open_no_interrupt(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace quenz::app::seal
