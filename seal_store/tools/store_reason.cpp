/*
 * Runs a store call with standard output redirected to a memory file, then replays the captured
 * bytes and joins the error messages found in them into the reason. Descriptor 1 belongs to the
 * whole process, so output from other threads during the call is caught too.
 */
#include "store_reason.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace stamp_cli {
namespace {

// Writes all of `text` to descriptor 1.
void write_out(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

// Both tags are 11 characters long. After the tag, " [open] no space (a.cpp:12)" gives "no space";
// a rest without the function part is returned whole.
std::string error_message_of(const std::string& line) {
    std::string rest;
    for (const char* tag : {" [ERROR]   ", " [FATAL]   "})
        if (line.compare(0, 11, tag) == 0) rest = line.substr(11);
    if (rest.empty()) return std::string();
    // " [function] message (file:line)"
    const size_t function_end = rest.find("] ");
    if (rest.compare(0, 2, " [") != 0 || function_end == std::string::npos) return rest;
    std::string message = rest.substr(function_end + 2);
    const size_t place = message.rfind(" (");
    if (place != std::string::npos && !message.empty() && message.back() == ')' &&
        message.find(':', place) != std::string::npos)
        message.erase(place);
    return message;
}

int call_store(const std::function<int()>& call, std::string* reason) {
    reason->clear();
    // Earlier buffered output has to leave first, or it would be caught and scanned as store
    // lines.
    std::cout.flush();
    std::fflush(stdout);
    // The store's lines go to a memory file for the call, then on to the
    // real standard output in the order they came.
    const int caught = memfd_create("stamp_cli_store_lines", MFD_CLOEXEC);
    const int saved = caught >= 0 ? dup(STDOUT_FILENO) : -1;
    // Without the redirection the call still runs, but the reason stays empty.
    if (saved < 0 || dup2(caught, STDOUT_FILENO) < 0) {
        if (saved >= 0) close(saved);
        if (caught >= 0) close(caught);
        return call();
    }
    const int code = call();
    // Must come before descriptor 1 is restored, or lines still buffered would miss the memory
    // file.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    char block[4096];
    // The duplicated descriptors share one file offset, which the writes left at the end.
    lseek(caught, 0, SEEK_SET);
    for (ssize_t n; (n = read(caught, block, sizeof block)) > 0;) text.append(block, static_cast<size_t>(n));
    close(caught);
    write_out(text);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string message = error_message_of(text.substr(start, end - start));
        if (message.empty()) continue;
        if (!reason->empty()) *reason += "; ";
        *reason += message;
    }
    return code;
}

}  // namespace stamp_cli
