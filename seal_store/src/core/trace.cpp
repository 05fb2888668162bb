/*
 * Turns a level, a function name and a message into one complete line on standard output. The
 * writing functions share one path: the level is checked first, so a suppressed line costs no
 * formatting, then the message is built, tagged and flushed out. They swallow exceptions from
 * building the text, while format_line lets them through to its caller.
 */
#include "trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qv/base/format.h"

namespace quenz::app::stamp {

namespace {

const char* tag_of(trace_level level) noexcept {
    // Verbose leaves the switch for the shared return, which also serves a value outside the enum.
    switch (level) {
        case trace_level::fatal:
            return " [FATAL]   ";
        case trace_level::error:
            return " [ERROR]   ";
        case trace_level::debug:
            return " [DEBUG]   ";
        case trace_level::verbose:
            break;
    }
    return " [VERBOSE] ";
}

const char* base_name(const char* file) noexcept {
    if (file == nullptr) return "";
    const char* slash = strrchr(file, '/');
    return slash != nullptr ? slash + 1 : file;
}

void put(const std::string& text) noexcept {
    // The line goes out in one fwrite, which locks the stream, so lines from several threads do
    // not mix. The flush makes it visible at once even when output goes to a pipe.
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

}  // namespace

bool trace_enabled() noexcept {
    // Read anew on each call, so a changed setting applies from the next line. The comparison is
    // textual: "00" turns tracing on.
    const char* value = getenv("QUENZ_APP_STAMP_TRACE");
    return value != nullptr && value[0] != '\0' && strcmp(value, "0") != 0;
}

bool is_written(trace_level level) noexcept {
    return level == trace_level::fatal || level == trace_level::error || trace_enabled();
}

std::string format_line(trace_level level, const char* function, std::string_view message, const char* file,
                        unsigned line) {
    std::string text = tag_of(level);
    text += " [";
    text += function != nullptr ? function : "";
    text += "] ";
    text += message;
    if (level == trace_level::fatal || level == trace_level::error) {
        text += " (";
        text += base_name(file);
        text += ':';
        text += std::to_string(line);
        text += ')';
    }
    text += '\n';
    return text;
}

void write_line(trace_level level, const char* function, std::string_view message, const char* file,
                unsigned line) noexcept {
    if (!is_written(level)) return;
    try {
        put(format_line(level, function, message, file, line));
    } catch (...) {
        // No memory for the line: it is dropped.
    }
}

void print_line(trace_level level, const char* function, const char* file, unsigned line, const char* format,
                ...) noexcept {
    if (!is_written(level)) return;
    try {
        va_list args;
        va_start(args, format);
        const std::string message = qv::base::format(format, args);
        va_end(args);
        put(format_line(level, function, message, file, line));
    } catch (...) {
    }
}

void write_counted(trace_level level, const char* function, const char* file, unsigned line,
                   std::string_view head, const void* data, std::size_t size,
                   std::string_view tail) noexcept {
    if (!is_written(level)) return;
    try {
        std::string message(head);
        // Appending by size keeps zero bytes and lets callers pass pieces of a larger text that
        // have no terminator.
        if (data != nullptr) message.append(static_cast<const char*>(data), size);
        message += tail;
        put(format_line(level, function, message, file, line));
    } catch (...) {
    }
}

}  // namespace quenz::app::stamp
