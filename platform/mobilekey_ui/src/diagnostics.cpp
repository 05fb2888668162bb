#include "diagnostics.h"

#include <unistd.h>

#include <cerrno>

namespace quenz::mobilekey_ui {

void report(const std::string& line) noexcept {
    try {
        write_line("QuenzMobileKeyUI: " + line);
    } catch (...) {
        // No memory for the line: nothing else to say it with.
    }
}

void write_line(const std::string& line) noexcept {
    // One write call, so that lines of several threads do not interleave.
    std::string out;
    try {
        out = line + "\n";
    } catch (...) {
        return;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace quenz::mobilekey_ui
