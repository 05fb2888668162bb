// The objects a document has read: the lookup index over its
// cross-reference subsections, every object loaded so far (each once:
// every reference to a number shares its object), the numbers being loaded
// now (a cycle of loads fails instead of recursing) and the decoded object
// streams. Clearing frees the whole graph at once.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <unordered_set>

#include "core/allocator.h"
#include "document/xref_source.h"
#include "io/streams.h"
#include "object/object.h"

namespace quenz::pdf {

// Where an object can be found: the subsection and its entry, for the
// lookup index (object number -> entries in the order subsections were
// read; free entries included, lookups pass over them).
struct xref_slot {
    uint64_t number;
    uint32_t order;
    const xref_entry* entry;
};

// A decoded object stream: its data and the offset table of its header.
struct objstm_cache_entry {
    uint64_t number;
    uint64_t offset;     // where the definition it was decoded from begins
    input_stream* data;  // counted: a memory stream owning the decoded bytes
    const uint8_t* bytes;
    uint64_t length;
    uint64_t first;
    int64_t n;
    // The (number, offset) pairs of the header, up to the first malformed
    // one.
    pdf_vector<std::pair<uint64_t, uint64_t>> pairs;
    // Held by the reader that holds what it reads (object_cache::hold_objstms).
    bool held = false;
};

struct key_hash {
    template <class Second>
    size_t operator()(const std::pair<uint64_t, Second>& k) const noexcept {
        return std::hash<uint64_t>()(k.first * 1000003u ^ k.second);
    }
};

class object_cache {
public:
    object_cache() = default;
    object_cache(const object_cache&) = delete;
    object_cache& operator=(const object_cache&) = delete;
    ~object_cache() { clear(nullptr); }

    // The lookup index over the source's subsections, rebuilt when they
    // changed since it was built.
    const pdf_vector<xref_slot>& index(const xref_source& source);

    // The object loaded under number/generation (not counted for the
    // caller), or nullptr.
    object* loaded(uint64_t number, uint32_t generation) const;
    // Keeps a new reference to the object loaded under number/generation.
    void keep(uint64_t number, uint32_t generation, object* o);

    // Starts loading number: false when it is being loaded already (a load
    // that needs itself) or loads nest too deep. Every start that answered
    // true is ended by end_load.
    bool begin_load(uint64_t number);
    void end_load(uint64_t number) noexcept;

    // The cached object stream numbered number that was decoded from the
    // definition at offset (now the most recent), or nullptr.
    objstm_cache_entry* find_objstm(uint64_t number, uint64_t offset) noexcept;
    // Takes the entry over as the most recent. The least recent go while
    // the streams kept come to more than `budget` bytes; the new one stays
    // whatever its size. Freed here when that fails. While streams are
    // held, the held ones stay, and an entry they leave no room for within
    // the budget is freed and refused as hold_objstm refuses.
    void keep_objstm(objstm_cache_entry* entry, uint64_t budget);
    void drop_objstms() noexcept;

    // From hold_objstms until release_objstms every stream found or kept
    // stays: a reader that must read each stream once, whatever the order
    // of its lookups, holds what it reads. Together the held streams may
    // come to `budget` bytes; one that would take them past it is refused
    // (-98, saying so), and held_past_budget() tells so until the next
    // hold_objstms.
    void hold_objstms() noexcept;
    void hold_objstm(objstm_cache_entry* entry, uint64_t budget);
    void release_objstms() noexcept;
    bool held_past_budget() const noexcept { return held_past_budget_; }
    [[noreturn]] void refuse_past_budget(uint64_t budget);

    // Frees every object loaded, and the graph the trailer reaches (owned
    // by the caller until now), at once whatever the counts: the graph holds
    // cycles (a page's Parent, the Kids of its parent).
    void clear(object* trailer) noexcept;

private:
    pdf_vector<xref_slot> index_;
    bool index_built_ = false;
    uint64_t index_layout_ = 0;  // the source's layout() it was built from
    std::unordered_map<std::pair<uint64_t, uint32_t>, object*, key_hash, std::equal_to<>,
                       hook_allocator<std::pair<const std::pair<uint64_t, uint32_t>, object*>>>
        loaded_;
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>, hook_allocator<uint64_t>>
        loading_;
    unsigned depth_ = 0;
    // The decoded object streams, most recent first, found by number and
    // offset, and the bytes they hold.
    using objstm_list = std::list<objstm_cache_entry*, hook_allocator<objstm_cache_entry*>>;
    objstm_list objstms_;
    std::unordered_map<std::pair<uint64_t, uint64_t>, objstm_list::iterator, key_hash, std::equal_to<>,
                       hook_allocator<std::pair<const std::pair<uint64_t, uint64_t>, objstm_list::iterator>>>
        objstm_at_;
    uint64_t objstm_bytes_ = 0;
    bool holding_ = false;
    bool held_past_budget_ = false;
    uint64_t held_bytes_ = 0;

    objstm_list::iterator drop_objstm(objstm_list::iterator at) noexcept;
};

}  // namespace quenz::pdf
