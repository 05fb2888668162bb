// Syntax of the later revisions that common readers read in different
// ways. Where one reader would show one thing and another something else,
// the check cannot vouch for what any of them shows, so it refuses the
// revision instead of judging the reading it happens to share with some.
// Measured: a cross-reference section that lists a number twice (the first
// entry for some readers, the last for another), an object stream whose
// header lists a number twice or is laid out otherwise than every reader
// reads it (object_stream_layout.h), and a reference whose generation its
// object does not have (resolved by number alone by some readers, as
// nothing by others, and for a member of an object stream the other way
// round).
#include <algorithm>

#include "core/limits.h"
#include "form/later_revision_reader.h"
#include "form/object_stream_layout.h"
#include "form/revision_facts.h"
#include "form/signature_checks.h"
#include "object/nested_values.h"

namespace quenz::pdf::integrity {

void signature_checks::check_later_sections() {
    // Every section's entries are read once for all the document's
    // signatures; a check refuses the first later section that lists a
    // number twice.
    revision_facts& facts = revision_facts::of(doc_);
    if (!facts.listings.read) {
        pdf_vector<std::pair<uint32_t, uint64_t>> listed;  // section, number
        for (const xref_subsection& sub : doc_->source.subsections())
            for (size_t i = 0; i < sub.entries.size(); ++i) listed.emplace_back(sub.section, sub.first + i);
        std::sort(listed.begin(), listed.end());
        for (size_t i = 1; i < listed.size(); ++i) {
            // Object 0 heads the free list: no reader reads it.
            if (listed[i] != listed[i - 1] || listed[i].second == 0) continue;
            if (facts.listings.sections.empty() || facts.listings.sections.back().section != listed[i].first)
                facts.listings.sections.push_back({listed[i].first, listed[i].second});
        }
        facts.listings.read = true;
    }
    for (const revision_facts::doubled_listing& d : facts.listings.sections) {
        if (!later_section_[d.section]) continue;
        refuse(k_changed, "the cross-reference %s of revision %llu lists object %llu twice",
               has_type(doc_->source.sections()[d.section].trailer, "XRef") ? "stream" : "table",
               static_cast<ull>(revision_of_section(d.section)), static_cast<ull>(d.number));
    }
}

void signature_checks::read_later_revisions() {
    revision_facts& facts = revision_facts::of(doc_);
    uint64_t start = signed_eof_end_;
    uint64_t previous = offset_of_head(later_heads_);
    pdf_vector<uint64_t> read;
    // heads_ runs newest first: the later revisions from the oldest.
    for (size_t i = later_heads_; i-- > 0;) {
        const uint64_t revision = heads_.size() - i;
        const strict_reading* reading = facts.strict_reading_at(start);
        if (reading && reading->rest_sound) break;
        if (!reading)
            reading = &facts.keep_strict_reading(start,
                                                 read_later_revision(doc_, facts, start, previous, revision));
        if (!reading->fault.empty()) refuse(k_changed, "%s", reading->fault.c_str());
        if (reading->section != offset_of_head(i))
            refuse(k_changed,
                   "revision %llu is not in the standard's form, which every reader reads alike: its "
                   "cross-reference section at byte %llu is not the one the file's chain of sections reaches",
                   static_cast<ull>(revision), static_cast<ull>(reading->section - doc_->source.frame()));
        read.push_back(start);
        start = reading->end;
        previous = reading->section;
    }
    for (uint64_t at : read) facts.mark_rest_sound(at);
    check_rebuild_agreement();
}

void signature_checks::check_read_now(uint64_t number, uint32_t generation, object* o) {
    const xref_slot* slot = document_deciding_slot(doc_, number, generation);
    if (!slot) return;
    const bool later = later_order(slot->order);
    if (compressed(slot->entry)) {
        const uint64_t container = slot->entry->value;
        const xref_slot* holder = document_deciding_slot(doc_, container, 0);
        // The stream as the document has it now: a member read from it is
        // read the way its header lays it out.
        if ((later || (holder && later_order(holder->order))) && layouts_checked_.insert(container).second) {
            // From the document's cache, where the member's own lookup
            // has just put it.
            const objstm_cache_entry* decoded = nullptr;
            if (holder && in_use(holder->entry) &&
                document_objstm_at(doc_, container, holder->entry->second, holder->entry->value, &decoded) ==
                    0)
                check_object_stream_layout(doc_, *decoded);
        }
    }
    if (later && o && syntax_checked_.insert(number).second) check_references(number, o->ind.value);
}

void signature_checks::check_references(uint64_t number, const object* v) {
    for_each_nested_value(v, [&](const object* o) {
        if (!is_reference(o)) return true;
        const xref_slot* newest = document_newest_slot(doc_, o->ref.number);
        const xref_entry* e = newest ? newest->entry : nullptr;
        const uint32_t has = !present(e) ? o->ref.generation : compressed(e) ? 0 : e->second;
        if (has != o->ref.generation)
            refuse(k_changed, "object %llu refers to object %llu as generation %u, which it does not have",
                   static_cast<ull>(number), static_cast<ull>(o->ref.number), o->ref.generation);
        return true;
    });
}

}  // namespace quenz::pdf::integrity
