/*
 * Pieces sit in a vector in the order they were added, and total_ runs along as the sum of their
 * lengths. Copied and directly written bytes fill a last piece that has a capacity, while an owned
 * block has capacity 0 and closes the list to filling. A caller pairs writable() with commit(),
 * and take() ends the run by resetting the list for reuse.
 */
#include "core/block_list.h"

#include <cstring>

#include "core/limits.h"

namespace quenz::pdf {

// Room for one more piece before its block is allocated, so that the
// push_back after it cannot throw and lose the block. The room grows
// geometrically: reserving exactly one more each time would copy the whole
// list for every new piece.
void block_list::room_for_one_piece() {
    if (pieces_.size() < pieces_.capacity()) return;
    pieces_.reserve(pieces_.empty() ? 8 : pieces_.size() * 2);
}

void block_list::append_owned(uint8_t* block, uint64_t length) {
    if (!length) {
        lib_free(block);
        return;
    }
    try {
        // total_ grows only after this succeeds, so a throwing push_back leaves the list as it
        // was.
        pieces_.push_back({block, length, 0});
    } catch (...) {
        lib_free(block);
        throw;
    }
    total_ += length;
}

void block_list::append_copy(const uint8_t* bytes, uint64_t length) {
    while (length) {
        // An owned last piece is never topped up, since its capacity is not known here. With 100
        // bytes free and 150 to add, 100 go into the last piece and 50 into a new one.
        if (pieces_.empty() || pieces_.back().capacity == 0 ||
            pieces_.back().length == pieces_.back().capacity) {
            uint64_t capacity = length > limits::piece_size ? length : limits::piece_size;
            room_for_one_piece();
            auto* data = static_cast<uint8_t*>(lib_alloc(capacity));
            pieces_.push_back({data, 0, capacity});
        }
        piece& p = pieces_.back();
        uint64_t n = p.capacity - p.length;
        if (n > length) n = length;
        std::memcpy(p.data + p.length, bytes, n);
        p.length += n;
        total_ += n;
        bytes += n;
        length -= n;
    }
}

uint8_t* block_list::writable(uint64_t* room) {
    if (pieces_.empty() || pieces_.back().capacity == 0 || pieces_.back().length == pieces_.back().capacity) {
        room_for_one_piece();
        auto* data = static_cast<uint8_t*>(lib_alloc(limits::piece_size));
        pieces_.push_back({data, 0, limits::piece_size});
    }
    piece& p = pieces_.back();
    *room = p.capacity - p.length;
    return p.data + p.length;
}

void block_list::commit(uint64_t length) noexcept {
    // Needs the piece writable() answered to be the last one still, and length within its room.
    pieces_.back().length += length;
    total_ += length;
}

uint8_t* block_list::take(uint64_t* length) {
    if (pieces_.size() == 1 && pieces_[0].capacity == 0) {
        uint8_t* only = pieces_[0].data;
        *length = total_;
        pieces_.clear();
        total_ = 0;
        return only;
    }
    // Allocated before any piece is touched, so a throw here leaves the list whole.
    auto* out = static_cast<uint8_t*>(lib_alloc(total_ ? total_ : 1));
    uint64_t at = 0;
    for (piece& p : pieces_) {
        std::memcpy(out + at, p.data, p.length);
        at += p.length;
        lib_free(p.data);
        p.data = nullptr;
    }
    pieces_.clear();
    *length = total_;
    total_ = 0;
    return out;
}

void block_list::clear() noexcept {
    for (piece& p : pieces_) lib_free(p.data);
    pieces_.clear();
    total_ = 0;
}

}  // namespace quenz::pdf
