/*
 * Keeps what a document has read: a sorted index of cross-reference entries, the loaded objects by
 * number and generation, and decoded object streams within a byte budget. The streams sit in a
 * list ordered by last use, with a map from number and offset to list positions; list, map and
 * byte totals must change together. While holding is on, streams being read are exempt from
 * eviction, and holding more than the budget throws.
 */
#include "document/object_cache.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/edge.h"
#include "core/limits.h"
#include "document/document.h"

namespace quenz::pdf {

const pdf_vector<xref_slot>& object_cache::index(const xref_source& source) {
    // Slots point into the source's entry vectors, so the index is reused only while the source
    // still has the layout it was built from.
    if (index_built_ && index_layout_ == source.layout()) return index_;
    // Cleared first, so that running out of memory midway leaves no half-filled index marked as
    // built.
    index_built_ = false;
    index_.clear();
    uint32_t order = 0;
    for (const xref_subsection& sub : source.subsections()) {
        for (size_t i = 0; i < sub.entries.size(); ++i)
            index_.push_back({sub.first + i, order, &sub.entries[i]});
        ++order;
    }
    // Duplicates stay, in subsection order: object 5 in subsections 0 and 2 gives (5, 0), (5, 2),
    // and a lower bound on 5 lands on the first.
    std::stable_sort(index_.begin(), index_.end(), [](const xref_slot& a, const xref_slot& b) {
        return a.number < b.number || (a.number == b.number && a.order < b.order);
    });
    index_built_ = true;
    index_layout_ = source.layout();
    return index_;
}

object* object_cache::loaded(uint64_t number, uint32_t generation) const {
    auto found = loaded_.find(std::make_pair(number, generation));
    return found != loaded_.end() ? found->second : nullptr;
}

void object_cache::keep(uint64_t number, uint32_t generation, object* o) {
    loaded_.emplace(std::make_pair(number, generation), dup(o));
}

bool object_cache::begin_load(uint64_t number) {
    // The number alone counts, whatever the generation. A refusal changes nothing, so end_load
    // belongs only to a true answer.
    if (loading_.count(number) || depth_ >= limits::max_lookup_depth) return false;
    loading_.insert(number);
    ++depth_;
    return true;
}

void object_cache::end_load(uint64_t number) noexcept {
    --depth_;
    loading_.erase(number);
}

namespace {

// What a decoded object stream holds in memory: its data, its offset table
// and the records around them.
uint64_t objstm_bytes(const objstm_cache_entry* c) noexcept {
    // Computed again at removal, so the pairs must not change while cached, or the totals drift.
    return c->length + c->pairs.capacity() * sizeof(c->pairs[0]) + 256;
}

}  // namespace

objstm_cache_entry* object_cache::find_objstm(uint64_t number, uint64_t offset) noexcept {
    auto found = objstm_at_.find(std::make_pair(number, offset));
    if (found == objstm_at_.end()) return nullptr;
    // Moving the node leaves the iterator stored in the map valid.
    objstms_.splice(objstms_.begin(), objstms_, found->second);
    return *found->second;
}

object_cache::objstm_list::iterator object_cache::drop_objstm(objstm_list::iterator at) noexcept {
    objstm_cache_entry* c = *at;
    objstm_at_.erase(std::make_pair(c->number, c->offset));
    objstm_bytes_ -= objstm_bytes(c);
    if (c->held) held_bytes_ -= objstm_bytes(c);
    auto next = objstms_.erase(at);
    document_free_objstm(c);
    return next;
}

void object_cache::refuse_past_budget(uint64_t budget) {
    held_past_budget_ = true;
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "the object streams the check reads decode to more than %llu MiB, too many to check",
                  static_cast<unsigned long long>((budget + (1u << 20) - 1) >> 20));
    throw pdf_error(QUENZ_PDF_E_REVISION_UNREADABLE, reason);
}

// Takes the entry over even on failure, when it is freed before the exception goes on. Without
// holding, an entry larger than the budget is still kept, after the others are evicted.
void object_cache::keep_objstm(objstm_cache_entry* entry, uint64_t budget) {
    try {
        // The same stream decoded again by a load nested in its own
        // decoding: the one decoded last stays.
        auto same = objstm_at_.find(std::make_pair(entry->number, entry->offset));
        if (same != objstm_at_.end()) drop_objstm(same->second);
        const uint64_t bytes = objstm_bytes(entry);
        if (holding_ && held_bytes_ + bytes > budget) refuse_past_budget(budget);
        // The least recent first; held streams stay.
        for (auto at = objstms_.end(); at != objstms_.begin() && objstm_bytes_ + bytes > budget;) {
            // A drop returns the node behind it, so this step then reaches the one in front.
            --at;
            if (!(*at)->held) at = drop_objstm(at);
        }
        objstms_.push_front(entry);
        try {
            objstm_at_.emplace(std::make_pair(entry->number, entry->offset), objstms_.begin());
        } catch (...) {
            objstms_.pop_front();
            throw;
        }
        objstm_bytes_ += bytes;
        if (holding_) {
            entry->held = true;
            held_bytes_ += bytes;
        }
    } catch (...) {
        document_free_objstm(entry);
        throw;
    }
}

void object_cache::drop_objstms() noexcept {
    for (objstm_cache_entry* c : objstms_) document_free_objstm(c);
    objstms_.clear();
    objstm_at_.clear();
    objstm_bytes_ = 0;
    held_bytes_ = 0;
}

void object_cache::hold_objstms() noexcept {
    release_objstms();
    holding_ = true;
    held_past_budget_ = false;
}

void object_cache::hold_objstm(objstm_cache_entry* entry, uint64_t budget) {
    // The flag keeps a stream read twice from being charged twice.
    if (!holding_ || entry->held) return;
    const uint64_t bytes = objstm_bytes(entry);
    if (held_bytes_ + bytes > budget) refuse_past_budget(budget);
    entry->held = true;
    held_bytes_ += bytes;
}

void object_cache::release_objstms() noexcept {
    holding_ = false;
    for (objstm_cache_entry* c : objstms_) c->held = false;
    held_bytes_ = 0;
}

void object_cache::clear(object* trailer) noexcept {
    drop_objstms();
    index_.clear();
    index_built_ = false;
    pdf_vector<object*> roots;
    try {
        // With room reserved the pushes need no memory, so a shortage shows before any object is
        // freed.
        roots.reserve(loaded_.size() + 1);
        if (trailer) roots.push_back(trailer);
        for (auto& entry : loaded_) roots.push_back(entry.second);
        force_free_all(roots.data(), roots.size());
    } catch (...) {
        // Without memory for the list, what the trailer reaches still goes.
        force_free(trailer);
    }
    loaded_.clear();
    loading_.clear();
    depth_ = 0;
}

}  // namespace quenz::pdf
