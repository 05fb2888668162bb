// The ByteRange of a signature, [0 b1 b2 b3]: the signed bytes are [0, b1)
// and [b2, b2 + b3), the gap [b1, b2) between them is the Contents string
// ("<" at b1, ">" at b2 - 1). One value for every path: signing makes the
// provisional numbers that reserve the room and the final text patched into
// it; verification checks the shape and the frame once and hands the same
// value to the integrity check and to the verification handler.
#pragma once

#include <cstdint>
#include <string>

namespace quenz::pdf {

class byte_range {
public:
    // The numbers a signature has, for the callbacks' pointer and count.
    static constexpr uint32_t count = 4;

    byte_range() noexcept = default;
    // [0, b1, b2, b3]; b2 + b3 must not overflow (the reading side checks).
    byte_range(uint64_t b1, uint64_t b2, uint64_t b3) noexcept : n_{0, b1, b2, b3} {}

    // [0, end + 1024, end + 1024 + capacity, end + 1024]: the widths of
    // these numbers bound the room the final ranges must fit in.
    static byte_range provisional(uint64_t end, uint32_t capacity) noexcept;

    uint64_t operator[](uint32_t i) const noexcept { return n_[i]; }
    uint64_t gap_begin() const noexcept { return n_[1]; }
    uint64_t gap_end() const noexcept { return n_[2]; }
    // Where the signed bytes end.
    uint64_t end() const noexcept { return n_[2] + n_[3]; }
    const uint64_t* data() const noexcept { return n_; }

    // "b0 b1 ", blanks, then "b2 b3": exactly `room` bytes, the last digit
    // of b3 just before the closing bracket. -84 when the numbers do not
    // fit (or the room is wider than any placeholder of ours).
    int text(uint64_t room, std::string& out) const;

private:
    uint64_t n_[4] = {};
};

}  // namespace quenz::pdf
