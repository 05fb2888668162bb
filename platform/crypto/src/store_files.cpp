/*
 * Wraps the POSIX file calls the store is built on and turns most failures into pki_error.
 * read_file, file_size and list_dir report through their results instead, so callers can treat
 * absence as a normal case. Writers go through a temporary file and a rename, while file_lock
 * guards sequences of several steps, such as picking the next free number and then writing under
 * it.
 */
#include "store_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "edge.h"

namespace quenz::pki {
namespace {

// "a/b" gives "a", "/a" gives "/" and a bare "a" gives ".". Both "/" and "." are their own parent,
// which is what ends the recursion in make_private_dir.
std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// write may accept fewer bytes than asked, so the loop moves on by what was taken; a signal before
// any byte was written just repeats the call.
bool write_all(int fd, const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Best effort, with no result: the rename has already taken effect when this runs.
void sync_dir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool read_file(const std::string& path, std::string* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string result;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            // close may change errno, and callers are promised the error from read.
            errno = saved;
            return false;
        }
        if (n == 0) break;
        result.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // Swapped in at the end, so a failed read leaves the caller's string untouched.
    out->swap(result);
    return true;
}

void write_file_atomic(const std::string& path, const void* data, size_t length, unsigned mode) {
    const std::string dir = parent_of(path);
    // In the target's own directory because rename cannot cross file systems. A leftover after a
    // crash is ignored by the number scans, as its name is not made of digits.
    std::string tmpl = dir + "/.tmp.XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) fail(QUENZ_PKI_ERR_DEVICE);
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && write_all(fd, data, length) && ::fsync(fd) == 0;
    // close stands first so that it runs even when an earlier step failed; its own error counts as
    // well.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(name.data(), path.c_str()) != 0) {
        ::unlink(name.data());
        fail(QUENZ_PKI_ERR_DEVICE);
    }
    // Flushes the directory entry, since fsync on the file does not cover the rename.
    sync_dir(dir);
}

void make_private_dir(const std::string& path) {
    if (path.empty()) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) fail(QUENZ_PKI_ERR_DEVICE);
        return;
    }
    const std::string parent = parent_of(path);
    if (parent != path && ::stat(parent.c_str(), &st) != 0) make_private_dir(parent);
    // EEXIST is accepted because another process may create the directory between the stat and
    // this call.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) fail(QUENZ_PKI_ERR_DEVICE);
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool file_size(const std::string& path, int64_t* size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<int64_t>(st.st_size);
    return true;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

void remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(QUENZ_PKI_ERR_DEVICE);
}

void remove_tree(const std::string& path) {
    struct stat st {};
    // lstat, not stat: a symbolic link is unlinked itself and its target is never entered.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        fail(QUENZ_PKI_ERR_DEVICE);
    }
    if (S_ISDIR(st.st_mode)) {
        for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
        if (::rmdir(path.c_str()) != 0) fail(QUENZ_PKI_ERR_DEVICE);
    } else {
        remove_file(path);
    }
}

long number_of(const std::string& name) {
    // Nine digits at most, so the largest value, 999999999, fits a 32-bit int, as add_keypair's
    // cast needs. "12" gives 12 and "0" gives 0, while "007" is refused below.
    if (name.empty() || name.size() > 9) return -1;
    long v = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    if (name.size() > 1 && name[0] == '0') return -1;  // one spelling per number
    return v;
}

file_lock::file_lock(const std::string& path, mode m) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) fail(QUENZ_PKI_ERR_DEVICE);
    int op = m == mode::shared ? LOCK_SH : LOCK_EX;
    // Waits until the lock is granted. On failure the descriptor is closed by hand, because the
    // destructor does not run for an object whose constructor throws.
    while (::flock(fd_, op) != 0) {
        if (errno == EINTR) continue;
        ::close(fd_);
        fd_ = -1;
        fail(QUENZ_PKI_ERR_DEVICE);
    }
}

file_lock::~file_lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace quenz::pki
