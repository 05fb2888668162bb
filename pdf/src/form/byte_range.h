// The ByteRange of a signature as signing writes it: the provisional
// numbers that reserve the room, and the final text patched into it.
#pragma once

#include <cstdint>
#include <string>

namespace quenz::pdf {

// [0, end + 1024, end + 1024 + capacity, end + 1024]: the widths of these
// numbers bound the room the final ranges must fit in.
void provisional_byte_range(uint64_t end, uint32_t capacity, uint64_t range[4]) noexcept;

// "b0 b1 ", blanks, then "b2 b3": exactly `room` bytes, the last digit of
// b3 just before the closing bracket. -84 when the numbers do not fit (or
// the room is wider than any placeholder of ours).
int byte_range_text(const uint64_t range[4], uint64_t room, std::string& text);

}  // namespace quenz::pdf
