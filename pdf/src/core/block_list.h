// Collects output pieces (library blocks) and joins them into one block at
// the end, freeing each piece as soon as it is copied: joining N bytes never
// holds much more than N bytes, unlike growing one buffer, which holds the
// old and the new block at once.
#pragma once

#include <cstdint>

#include "core/allocator.h"

namespace quenz::pdf {

class block_list {
public:
    block_list() = default;
    ~block_list() { clear(); }
    block_list(const block_list&) = delete;
    block_list& operator=(const block_list&) = delete;

    // Takes ownership of a library block (even on failure).
    void append_owned(uint8_t* block, uint64_t length);
    // Copies bytes in (filling the last piece first).
    void append_copy(const uint8_t* bytes, uint64_t length);
    // Room to write into directly: at least one byte at the end of the last
    // piece (a new piece of 1 MiB when it is full); commit() counts what
    // was written there.
    uint8_t* writable(uint64_t* room);
    void commit(uint64_t length) noexcept;
    uint64_t total() const noexcept { return total_; }
    // One block of library memory (at least one byte) holding everything;
    // the list is empty afterwards.
    uint8_t* take(uint64_t* length);
    void clear() noexcept;

private:
    struct piece {
        uint8_t* data;
        uint64_t length;
        uint64_t capacity;  // 0 for an owned block that is never filled further
    };
    void room_for_one_piece();

    pdf_vector<piece> pieces_;
    uint64_t total_ = 0;
};

}  // namespace quenz::pdf
