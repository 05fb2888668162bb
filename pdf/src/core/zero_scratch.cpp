/*
 * Each fill clears only what the previous one left beyond the new head, so its cost follows the
 * bytes held, not the length.
 */
#include "core/zero_scratch.h"

#include <cstring>

#include "core/allocator.h"

namespace quenz::pdf {

const uint8_t* zero_scratch::fill(const uint8_t* head, uint64_t held, uint64_t length) noexcept {
    if (taken_ || held > length) return nullptr;
    if (length > capacity_ || !block_) {
        clear();
        block_ = static_cast<uint8_t*>(lib_zeroed(length ? length : 1));
        if (!block_) return nullptr;
        capacity_ = length;
    }
    if (held) std::memcpy(block_, head, held);
    // After a fill of 25 bytes, one of 10 clears bytes 10 to 24.
    if (dirty_ > held) std::memset(block_ + held, 0, dirty_ - held);
    dirty_ = held;
    taken_ = true;
    return block_;
}

void zero_scratch::clear() noexcept {
    if (taken_) return;
    lib_free(block_);
    block_ = nullptr;
    capacity_ = 0;
    dirty_ = 0;
}

}  // namespace quenz::pdf
