// A table of atomic entries for what the library holds in its host's
// process and must still find at unload (its descriptors, its pixel
// mappings): blocks of entries made on first use and freed only at
// unload, so that neither a call on another thread nor a fork (whose child
// holds a copy of the table) finds it locked or half-changed. Entries are
// zero until set; a block made is never taken back before drain().
#ifndef QUENZ_APP_DOCRENDER_ATOMIC_TABLE_H
#define QUENZ_APP_DOCRENDER_ATOMIC_TABLE_H

#include <atomic>
#include <new>

namespace quenz_app_docrender {

template <class Entry, int kBlockSize, int kBlocks>
class atomic_table {
public:
    static constexpr int kSize = kBlockSize * kBlocks;

    // The entry at `index`, its block made when `make` is set; null when
    // there is none (or no memory for its block).
    Entry* at(int index, bool make) noexcept {
        if (index < 0 || index >= kSize) return nullptr;
        std::atomic<block*>& slot = blocks_[index / kBlockSize];
        block* found = slot.load(std::memory_order_acquire);
        if (found == nullptr && make) {
            block* made = new (std::nothrow) block();
            if (made == nullptr) return nullptr;
            if (slot.compare_exchange_strong(found, made, std::memory_order_acq_rel)) {
                found = made;
            } else {
                delete made;
            }
        }
        return found == nullptr ? nullptr : &found->entries[index % kBlockSize];
    }

    // At unload: `visit(index, entry)` for every entry of every block made,
    // and the blocks freed.
    template <class Visit>
    void drain(Visit visit) noexcept {
        for (int b = 0; b < kBlocks; ++b) {
            block* found = blocks_[b].exchange(nullptr, std::memory_order_acq_rel);
            if (found == nullptr) continue;
            for (int i = 0; i < kBlockSize; ++i) visit(b * kBlockSize + i, found->entries[i]);
            delete found;
        }
    }

private:
    struct block {
        Entry entries[kBlockSize];
    };
    std::atomic<block*> blocks_[kBlocks]{};
};

}  // namespace quenz_app_docrender

#endif
