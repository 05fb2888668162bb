// The tail of a revision, "startxref", the offset of its cross-reference
// data and "%%EOF", read as tokens. The parse reads the file's last tail
// with it and the integrity check the tail behind each revision, so a tail
// that opens a document also ends its revision: writers put white space
// around the number (Qt's writer a space behind it), and some give the
// number twice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenz::pdf {

struct startxref_tail {
    uint64_t offset = 0;  // the number, as the file gives it
    size_t eof_end = 0;   // just behind "%%EOF"
};

// Reads the tail that begins with "startxref" at bytes[at] within
// bytes[0, length): white space (or none) and the number; then, each behind
// white space, the same number any further times and "%%EOF". False when
// it is not there: another keyword or number, a number of more than 64
// bits, a token glued to the next, or the bytes end first.
bool read_startxref_tail(const uint8_t* bytes, size_t length, size_t at, startxref_tail* tail) noexcept;

}  // namespace quenz::pdf
