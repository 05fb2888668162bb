// The pieces of a log line and of a hexadecimal dump, written to any sink:
// the output file (synchronous mode), a length counter (the room a line
// needs in an asynchronous buffer) or an asynchronous buffer. One emitter
// for all three keeps the measured length and the written bytes equal.
#ifndef QVLOG_LINE_H
#define QVLOG_LINE_H

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "qvlog.h"

namespace qvlog::detail {

constexpr char kEsc = 27;

extern const char* const g_log_level_tags[6];
extern const char* const g_log_level_colors[6];

// A bounded line in a fixed array: no allocation, so the signal-safe writer
// can use it too. Always leaves room for a final newline.
struct fixed_line {
    char text[2048];
    size_t length = 0;
    void append(const char* s) {
        if (s == nullptr) return;
        while (*s != '\0' && length + 1 < sizeof text) text[length++] = *s++;
    }
    void append_char(char c) {
        if (length + 1 < sizeof text) text[length++] = c;
    }
    void append_unsigned(unsigned long value, int min_digits) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 24);
        while (n < min_digits && n < 24) digits[n++] = '0';
        while (n > 0) append_char(digits[--n]);
    }
    void append_signed(long value) {
        if (value < 0) {
            append_char('-');
            append_unsigned(0ul - static_cast<unsigned long>(value), 1);
        } else {
            append_unsigned(static_cast<unsigned long>(value), 1);
        }
    }
};

// " (at file: F, at line: N)" as the level's flags ask.
inline void append_position_suffix(fixed_line& line, int flags, const char* file, unsigned source_line) {
    bool file_part = file != nullptr && (flags & QVLOG_FORMAT_FILE);
    bool line_part = source_line != 0 && (flags & QVLOG_FORMAT_LINE);
    bool opening = (flags & (QVLOG_FORMAT_FILE | QVLOG_FORMAT_LINE)) && (file != nullptr || source_line != 0);
    if (!opening) return;
    line.append(" (");
    if (file_part) {
        line.append("at file: ");
        line.append(file);
    }
    if (file_part && line_part) line.append(", ");
    if (line_part) {
        line.append("at line: ");
        line.append_unsigned(source_line, 1);
    }
    line.append(")");
}

// The settings a line is written with, read once so that measuring and
// writing the line agree even while another thread changes them.
struct line_style {
    int flags;
    bool color;
};

struct file_sink {
    FILE* out;
    void put(const char* s, size_t n) { fwrite(s, 1, n, out); }
    void put(const char* s) { fputs(s, out); }
    void vprint(const char* format, va_list args) { vfprintf(out, format, args); }
};

struct length_sink {
    size_t length = 0;
    void put(const char*, size_t n) { length += n; }
    void put(const char* s) { length += strlen(s); }
    void vprint(const char* format, va_list args) {
        int n = vsnprintf(nullptr, 0, format, args);
        if (n > 0) length += static_cast<size_t>(n);
    }
};

// One log line: colour, thread id, time, tag, function, message, position
// suffix, colour end, newline. `args` is consumed.
template <class Sink>
void emit_line(Sink& out, const line_style& style, unsigned level, const char* function, const char* file,
               unsigned source_line, const char* time_text, const char* format, va_list args) {
    if (style.color) {
        char start[16];
        int n = snprintf(start, sizeof start, "%c[%s", kEsc, g_log_level_colors[level]);
        out.put(start, static_cast<size_t>(n));
    }
    if (style.flags & QVLOG_FORMAT_THREAD_ID) {
        char id[32];
        int n = snprintf(id, sizeof id, "%ld ", static_cast<long>(pthread_self()));
        out.put(id, static_cast<size_t>(n));
    }
    out.put(time_text);
    out.put(" ", 1);
    out.put(g_log_level_tags[level]);
    out.put(" ", 1);
    if (function != nullptr && (style.flags & QVLOG_FORMAT_FUNCTION)) {
        out.put("[", 1);
        out.put(function);
        out.put("] ", 2);
    }
    out.vprint(format, args);
    fixed_line tail;
    append_position_suffix(tail, style.flags, file, source_line);
    if (style.color) {
        tail.append_char(kEsc);
        tail.append("[0m");
    }
    tail.text[tail.length++] = '\n';  // append() always leaves room for it
    out.put(tail.text, tail.length);
}

// A hexadecimal dump: the prefix, two upper-case digits a byte, a newline.
template <class Sink>
void emit_hex(Sink& out, const char* prefix, const unsigned char* data, size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (prefix != nullptr) out.put(prefix);
    char chunk[512];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        chunk[used++] = kDigits[data[i] >> 4];
        chunk[used++] = kDigits[data[i] & 0x0F];
        if (used == sizeof chunk) {
            out.put(chunk, used);
            used = 0;
        }
    }
    chunk[used++] = '\n';
    out.put(chunk, used);
}

}  // namespace qvlog::detail

#endif
