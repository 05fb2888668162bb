/*
 * Checks the paths a request names and reads whole files. The path check looks at the name before
 * anything is opened; the reader repeats the type check on its open descriptor, since the file may
 * have changed in between.
 */
#include "document/document_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace quenz::jsonrpc {

bool acceptable_document_path(const std::string& path, std::string& reason) {
    // The system calls stop at the first NUL, so the file checked would not be the one the whole
    // string names.
    if (path.find('\0') != std::string::npos) {
        reason = "the path holds a NUL character";
        return false;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return true;  // nothing there (yet): the engine says what it finds
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    return true;
}

bool read_regular_file(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Only a hint to save reallocations: the loop reads to the real end, even if the file's size
    // changes meanwhile.
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    bool good = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            good = false;
            break;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A partly read document is never handed out; an empty file still succeeds.
    if (!good) bytes.clear();
    return good;
}

}  // namespace quenz::jsonrpc
