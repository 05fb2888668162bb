// Exact decimal numbers: sign, integer part, fraction digits. Never doubles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/allocator.h"
#include "object/object.h"

namespace quenz::pdf {

struct decimal {
    int32_t sign = 1;
    uint64_t int_part = 0;
    uint64_t fraction = 0;
    uint32_t digits = 0;  // 0: an integer
};

// 10^n for n <= 19.
uint64_t pow10(uint32_t n) noexcept;

// An integer object (digits 0) or a real; nullptr when an integer does not
// fit in 64 bits signed. Throws on no memory.
object* new_number(const decimal& d);

// Parses PDF number text: an optional sign, digits, an optional point and
// digits, at least one digit in all. -17 for no digits, -1 for any other
// character. from_file keeps the original text whenever the value written
// back would differ from it; otherwise the text is kept only when the value
// fields cannot hold all its digits.
int number_from_text(const char* text, size_t length, bool from_file, object** out);

// The value of an integer or real object (no indirection) as a signed
// integer: -28 for another kind or a value beyond 64 bits.
int integer_value(const object* o, int64_t* value) noexcept;
int double_value(const object* o, double* value) noexcept;

// The decimal record of an exact number; false for other kinds or inexact.
bool decimal_of(const object* o, decimal* d) noexcept;

// The text form: "-" when negative, the integer part, and for reals "." with
// the fraction zero-padded to its digit count.
pdf_string canonical_text(const decimal& d);
// The text of a number object: its original text when kept, else canonical.
pdf_string number_text(const object* o);

// Exact arithmetic; nullptr when the result cannot be held exactly.
object* decimal_add(const decimal& a, const decimal& b);
object* decimal_sub(const decimal& a, const decimal& b);

}  // namespace quenz::pdf
