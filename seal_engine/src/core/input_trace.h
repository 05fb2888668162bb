// The input lines of an exported function: one VERBOSE line per parameter,
// "Input `name`<blanks>: value", the quoted names of one function padded to
// the longest of them. Safe for any value a caller can pass: a NULL text
// shows as "(null)", and counted texts are shown with their length clamped,
// so neither a NULL pointer nor a huge length is ever read. Parameters that
// carry a PIN or a password are named for the padding only and never get a
// line.
#ifndef QUENZ_APP_SEAL_INPUT_TRACE_H
#define QUENZ_APP_SEAL_INPUT_TRACE_H

#include <cstdint>
#include <initializer_list>

namespace quenz::app::seal {

// The longest text of an input line's value that is shown; longer texts are
// cut (the call itself still receives everything).
constexpr std::uint64_t kMaxTracedText = 4096;
// Bytes of a binary value shown as hex text (a certificate is far smaller).
constexpr std::uint64_t kMaxTracedBytes = 16384;

class input_lines {
public:
    // `names`: every parameter of the function in order, also those that get
    // no line.
    input_lines(const char* function, std::initializer_list<const char*> names) noexcept;

    void pointer(const char* name, const void* value) const noexcept;        // %p
    void integer(const char* name, int value) const noexcept;                // %d
    void unsigned_integer(const char* name, unsigned value) const noexcept;  // %u
    void text(const char* name, const char* value) const noexcept;           // %s
    // %.*s over `length` bytes, or up to a zero byte before them.
    void counted_text(const char* name, const char* value, std::uint64_t length) const noexcept;
    // The lower-case hex text of `length` bytes (%s).
    void hex(const char* name, const unsigned char* value, std::uint64_t length) const noexcept;

private:
    bool enabled() const noexcept;
    int pad(const char* name) const noexcept;

    const char* function_;
    int width_ = 0;
};

}  // namespace quenz::app::seal

#endif
