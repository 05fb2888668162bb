#include "form/revision_facts.h"

#include <algorithm>

namespace quenz::pdf::integrity {

revision_facts& revision_facts::of(document* doc) {
    revision_facts* facts = doc->forms.revision_facts();
    if (!facts) facts = doc->forms.adopt_revision_facts(make_record<revision_facts>());
    // Entries of other sections than those the objects were read through.
    if (facts->layout_ != doc->source.layout()) {
        facts->signed_objects_.clear();
        facts->trailers = {};
        facts->rebuild = {};
        facts->listings = {};
        facts->added_objects_.clear();
        facts->chain_ = {};
        facts->layout_ = doc->source.layout();
        const auto& sections = doc->source.sections();
        facts->heads_.clear();
        for (uint32_t i = 0; i < sections.size(); ++i)
            if (sections[i].head == i) facts->heads_.push_back(i);
        facts->heads_fall_ = true;
        for (size_t i = 1; i < facts->heads_.size(); ++i)
            facts->heads_fall_ = facts->heads_fall_ &&
                                 sections[facts->heads_[i]].offset < sections[facts->heads_[i - 1]].offset;
        facts->revision_of_section_.assign(sections.size(), 0);
        for (size_t i = 0; i < facts->heads_.size(); ++i)
            facts->revision_of_section_[facts->heads_[i]] = facts->heads_.size() - i;
        for (uint32_t i = 0; i < sections.size(); ++i)
            facts->revision_of_section_[i] = facts->revision_of_section_[sections[i].head];
        facts->sections_fall_ =
            std::is_sorted(facts->revision_of_section_.rbegin(), facts->revision_of_section_.rend());
        facts->subsections_of_.assign(sections.size(), {});
        const auto& subsections = doc->source.subsections();
        for (uint32_t order = 0; order < subsections.size(); ++order)
            facts->subsections_of_.at(subsections[order].section).push_back(order);
        facts->section_offsets_.clear();
        for (uint32_t i = 0; i < sections.size(); ++i)
            facts->section_offsets_.emplace_back(sections[i].offset, i);
        std::sort(facts->section_offsets_.begin(), facts->section_offsets_.end());
        facts->strict_readings_.clear();
    }
    facts->shared_now_ = !doc->update.pending() && !doc->update.saved();
    return *facts;
}

void revision_facts::free(revision_facts* facts) noexcept {
    free_record(facts);
}

object* revision_facts::signed_object(uint64_t number, const xref_entry* e,
                                      const xref_entry* container) const {
    auto found = signed_objects_.find({number, e, container});
    return found != signed_objects_.end() ? found->second.get() : nullptr;
}

object* revision_facts::keep_signed_object(uint64_t number, const xref_entry* e, const xref_entry* container,
                                           object* o) {
    obj_ref held(o);
    auto [at, added] = signed_objects_.emplace(key{number, e, container}, std::move(held));
    return at->second.get();
}

}  // namespace quenz::pdf::integrity
