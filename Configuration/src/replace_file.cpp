#include "replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quenz::configuration {

namespace {

// As many links as the kernel follows in one path before ELOOP.
constexpr int kMaxLinks = 40;

replace_result failure(int error, const std::string& what) {
    return replace_result{error, what + ": " + strerror(error)};
}

// The directory that holds `path`'s last component.
std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the link `link` (lstat in `st`) may be followed: as the kernel's
// protected_symlinks rule has it, unless it lies in a directory that anyone
// may write and only owners may clean (sticky), its owner must be the
// caller or the directory's owner; root's own links are trusted too. 0, or
// EACCES with the reason in `why`.
int may_follow(const std::string& link, const struct stat& st, std::string& why) {
    const uid_t caller = ::geteuid();
    if (st.st_uid == caller || st.st_uid == 0) return 0;
    const std::string directory = directory_of(link);
    struct stat dir {};
    if (::stat(directory.c_str(), &dir) != 0) return errno;
    const mode_t shared = S_ISVTX | S_IWOTH;
    if ((dir.st_mode & shared) != shared || dir.st_uid == st.st_uid) return 0;
    why = "will not follow the link " + link + ": it belongs to user " + std::to_string(st.st_uid) +
          " and lies in " + directory + ", a directory anyone may write";
    return EACCES;
}

bool write_all(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The new file takes the old one's owner and group where the writer may
// give them (root may; anyone may pick a group of their own). What cannot
// be given stays the writer's, as with any editor's save.
void take_owner(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid)) return;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0 || now.st_gid == old.st_gid) return;
    // Not root: the group alone may still be one of the writer's.
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return;
}

}  // namespace

std::string hidden_sibling(const std::string& path, const std::string& suffix) {
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return directory_of(path) + "/." + name + suffix;
}

replace_result resolve_target(const std::string& path, std::string& target) {
    target = path;
    std::vector<char> link(PATH_MAX);
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return replace_result{};
            return failure(errno, "cannot reach " + path);
        }
        if (!S_ISLNK(st.st_mode)) return replace_result{};
        std::string why;
        if (const int error = may_follow(target, st, why)) {
            if (why.empty()) return failure(error, "cannot reach " + path);
            return replace_result{error, why};
        }
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0) return failure(errno, "cannot reach " + path);
        if (static_cast<size_t>(n) == link.size()) return failure(ENAMETOOLONG, "cannot reach " + path);
        std::string next(link.data(), static_cast<size_t>(n));
        const auto slash = target.rfind('/');
        if (next.empty() || next[0] != '/')
            next = (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + next;
        target = next;
    }
    return failure(ELOOP, "cannot reach " + path);
}

replace_result replace_file(const std::string& path, const std::string& content, mode_t new_file_mode) {
    if (path.empty()) return failure(ENOENT, "cannot write a file without a name");
    std::string target;
    if (replace_result resolved = resolve_target(path, target); !resolved) return resolved;

    const std::string directory = directory_of(target);
    if (target.empty() || target.back() == '/') return failure(EISDIR, "cannot write " + target);

    struct stat old {};
    bool exists = false;
    if (::lstat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode))
            return replace_result{S_ISDIR(old.st_mode) ? EISDIR : EINVAL, target + " is not a regular file"};
        exists = true;
    } else if (errno != ENOENT) {
        return failure(errno, "cannot reach " + target);
    }

    std::string temporary = hidden_sibling(target, ".XXXXXX");
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return failure(errno, "cannot create a file beside " + target);

    if (exists) take_owner(fd, old);
    const mode_t mode = exists ? (old.st_mode & 07777) : new_file_mode;
    bool ok = write_all(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return failure(error, "cannot write " + target);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return failure(error, "cannot replace " + target);
    }
    // The rename is in place; flushing the directory makes it last. Some
    // file systems cannot flush a directory, which changes nothing here.
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return replace_result{};
}

}  // namespace quenz::configuration
