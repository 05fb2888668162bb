#include "document/object_cache.h"

#include <algorithm>

#include "core/limits.h"
#include "document/document.h"

namespace quenz::pdf {

const pdf_vector<xref_slot>& object_cache::index(const xref_source& source) {
    if (index_built_ && index_layout_ == source.layout()) return index_;
    index_built_ = false;
    index_.clear();
    uint32_t order = 0;
    for (const xref_subsection& sub : source.subsections()) {
        for (size_t i = 0; i < sub.entries.size(); ++i)
            index_.push_back({sub.first + i, order, &sub.entries[i]});
        ++order;
    }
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
    if (loading_.count(number) || depth_ >= limits::max_lookup_depth) return false;
    loading_.insert(number);
    ++depth_;
    return true;
}

void object_cache::end_load(uint64_t number) noexcept {
    --depth_;
    loading_.erase(number);
}

objstm_cache_entry* object_cache::find_objstm(uint64_t number) noexcept {
    for (size_t i = 0; i < objstms_.size(); ++i) {
        objstm_cache_entry* c = objstms_[i];
        if (c->number != number) continue;
        std::rotate(objstms_.begin(), objstms_.begin() + static_cast<ptrdiff_t>(i),
                    objstms_.begin() + static_cast<ptrdiff_t>(i) + 1);
        return c;
    }
    return nullptr;
}

void object_cache::keep_objstm(objstm_cache_entry* entry) {
    try {
        if (objstms_.size() >= limits::objstm_cache_size) {
            document_free_objstm(objstms_.back());
            objstms_.pop_back();
        }
        objstms_.insert(objstms_.begin(), entry);
    } catch (...) {
        document_free_objstm(entry);
        throw;
    }
}

void object_cache::drop_objstms() noexcept {
    for (objstm_cache_entry* c : objstms_) document_free_objstm(c);
    objstms_.clear();
}

void object_cache::clear(object* trailer) noexcept {
    drop_objstms();
    index_.clear();
    index_built_ = false;
    pdf_vector<object*> roots;
    try {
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
