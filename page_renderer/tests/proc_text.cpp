/*
 * Gathers a file's text in chunks, repeating an open or read that a signal interrupts; the path
 * form wraps the descriptor form in its own open and close.
 */
#include "proc_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace docrender_proc {

std::string text_of(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            // At end of file or on a real error, the chunks already appended are kept.
            return text;
        }
    }
}

std::string text_of(const std::string& path) {
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {};
    std::string text = text_of(fd);
    close(fd);
    return text;
}

}  // namespace docrender_proc
