/*
 * Writes a function's parameters to the log as aligned lines, one call per parameter. The
 * constructor measures the listed names once, and later calls pad their own name to that width.
 * The text and byte forms leave early when VERBOSE is off, and otherwise put a marker for NULL and
 * cap how much is read.
 */
#include "input_trace.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "log.h"

namespace quenz::app::seal {

namespace {
const char kNull[] = "(null)";
}

// Keeps the `function` pointer without copying the string, so it must outlive this object; no
// listed name may be NULL.
input_lines::input_lines(const char* function, std::initializer_list<const char*> names) noexcept
    : function_(function) {
    for (const char* n : names) width_ = std::max(width_, static_cast<int>(std::strlen(n)));
}

bool input_lines::enabled() const noexcept {
    return qvlog_is_level_writable(QVLOG_LEVEL_VERBOSE);
}

int input_lines::pad(const char* name) const noexcept {
    // With the names `pin` and `certificate`, width_ is 11 and `pin` gets 11 - 3 = 8 blanks. An
    // unlisted longer name gets 0, since printf reads a negative `*` width as left alignment.
    return std::max(0, width_ - static_cast<int>(std::strlen(name)));
}

void input_lines::pointer(const char* name, const void* value) const noexcept {
    SEAL_LOG_AS(function_, QVLOG_LEVEL_VERBOSE, "Input `%s`%*s: %p", name, pad(name), "", value);
}

void input_lines::integer(const char* name, int value) const noexcept {
    SEAL_LOG_AS(function_, QVLOG_LEVEL_VERBOSE, "Input `%s`%*s: %d", name, pad(name), "", value);
}

void input_lines::unsigned_integer(const char* name, unsigned value) const noexcept {
    SEAL_LOG_AS(function_, QVLOG_LEVEL_VERBOSE, "Input `%s`%*s: %u", name, pad(name), "", value);
}

void input_lines::text(const char* name, const char* value) const noexcept {
    if (!enabled()) return;
    if (value == nullptr) value = kNull;
    // A text without its zero byte within reach is the caller's fault; the
    // precision still bounds what the logger reads.
    SEAL_LOG_AS(function_, QVLOG_LEVEL_VERBOSE, "Input `%s`%*s: %.*s", name, pad(name), "",
                static_cast<int>(kMaxTracedText), value);
}

void input_lines::counted_text(const char* name, const char* value, std::uint64_t length) const noexcept {
    if (!enabled()) return;
    int shown;
    if (value == nullptr) {
        value = kNull;
        shown = static_cast<int>(sizeof(kNull) - 1);
    } else {
        // Clamped while still 64 bits wide: cast first, a length of 4294967297 would become 1.
        shown = static_cast<int>(std::min(length, kMaxTracedText));
    }
    SEAL_LOG_AS(function_, QVLOG_LEVEL_VERBOSE, "Input `%s`%*s: %.*s", name, pad(name), "", shown, value);
}

void input_lines::hex(const char* name, const unsigned char* value, std::uint64_t length) const noexcept {
    if (!enabled()) return;
    if (value == nullptr) {
        SEAL_LOG_AS(function_, QVLOG_LEVEL_VERBOSE, "Input `%s`%*s: %s", name, pad(name), "", kNull);
        return;
    }
    static const char kDigits[] = "0123456789abcdef";
    // A value of 20000 bytes shows 16384 of them: 32768 digits, three dots and the zero byte fill
    // the 32772 chars exactly.
    const std::uint64_t shown = std::min(length, kMaxTracedBytes);
    // Room for the digits, a "..." when cut, and the zero byte; on the stack
    // would be too much for a thread with a small stack.
    char* text = new (std::nothrow) char[shown * 2 + 4];
    // Without memory the line is dropped; a throwing new would end the process in this noexcept
    // method.
    if (text == nullptr) return;
    for (std::uint64_t i = 0; i < shown; ++i) {
        text[2 * i] = kDigits[value[i] >> 4];
        text[2 * i + 1] = kDigits[value[i] & 0x0F];
    }
    std::uint64_t end = shown * 2;
    if (shown < length) {
        std::memcpy(text + end, "...", 3);
        end += 3;
    }
    text[end] = '\0';
    SEAL_LOG_AS(function_, QVLOG_LEVEL_VERBOSE, "Input `%s`%*s: %s", name, pad(name), "", text);
    delete[] text;
}

}  // namespace quenz::app::seal
