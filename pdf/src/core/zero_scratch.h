// A block reused from one value to the next that stays zero behind the
// bytes last put in it, for values that are mostly zero bytes: a
// signature's Contents, a few kilobytes of signature in a mebibyte of
// room, whose string holds only the signature (object/object.h). Laying
// each such value out in fresh memory costs more in page faults, for every
// signature of a document sealed many times, than hashing what it signs.
#pragma once

#include <cstdint>

namespace quenz::pdf {

class zero_scratch {
public:
    zero_scratch() = default;
    ~zero_scratch() {
        taken_ = false;
        clear();
    }
    zero_scratch(const zero_scratch&) = delete;
    zero_scratch& operator=(const zero_scratch&) = delete;

    // `length` bytes: the `held` bytes at `head`, then zero bytes, for the
    // caller to read until it gives them back. nullptr without memory, or
    // while the bytes of the last fill are still taken (a verification run
    // from inside another's handler).
    const uint8_t* fill(const uint8_t* head, uint64_t held, uint64_t length) noexcept;
    void give_back() noexcept { taken_ = false; }
    // Frees the block (not while it is taken).
    void clear() noexcept;

private:
    uint8_t* block_ = nullptr;
    uint64_t capacity_ = 0;
    // How many bytes from the start may be other than zero.
    uint64_t dirty_ = 0;
    bool taken_ = false;
};

}  // namespace quenz::pdf
