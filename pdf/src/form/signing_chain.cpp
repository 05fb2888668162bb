// Revisions that only sign a field each, judged once per document. A form
// of many signature fields signed one at a time has a revision per
// signature, and each signature's check compares every revision after its
// own: the revisions of n signatures are compared n^2 / 2 times. Where
// every revision after a signed one only signs one field of the revision
// before it, in the form recognised here, what its check would compare
// does not depend on which signature is checked, so the comparison is
// made once for the document and each check only asks what it does
// depend on: its own certification, the roles its signed revision gives
// objects, and the fields it holds signed with Kids.
//
// Such a revision writes exactly three objects at most: the field, as it
// was with /V added and nothing else changed; its new signature value;
// and its own cross-reference stream (alone, or named by its table's
// XRefStm, listing what the table lists). The field is a signature field of
// its own (FT /Sig on it, no Parent, no Kids), shown alike before and
// after and by every reader; no object of the chain is one it names, and
// none names another but its own value. Every step of the full comparison
// then passes for every signature before it: the field is compared and
// allowed as a signed field, its value added and explained by it, the
// cross-reference stream added and passed over, nothing let through, and
// the trailers agree on what the document is.
#include <algorithm>
#include <cstring>

#include "form/revision_facts.h"
#include "form/signature_checks.h"
#include "object/nested_values.h"

namespace quenz::pdf::integrity {

namespace {

// Whether a value, at any depth, holds a reference that satisfies `named`.
template <class Named>
bool names_any(const object* v, Named&& named) {
    bool found = false;
    for_each_nested_value(v, [&](const object* o) {
        if (is_reference(o) && named(o->ref.number)) found = true;
        return !found;
    });
    return found;
}

}  // namespace

void signature_checks::learn_signing_chain(revision_facts::signing_chain& chain) {
    chain.learnt = true;
    const auto& sections = doc_->source.sections();
    const auto& subsections = doc_->source.subsections();
    const auto& index = doc_->cache.index(doc_->source);
    const pdf_vector<uint64_t>& revision_of = revision_facts::of(doc_).revision_of_sections();
    auto revision_of_slot = [&](const xref_slot& slot) {
        return revision_of[subsections[slot.order].section];
    };
    auto slots_of = [&](uint64_t number) {
        auto first = std::lower_bound(index.begin(), index.end(), number,
                                      [](const xref_slot& s, uint64_t n) { return s.number < n; });
        auto last = first;
        while (last != index.end() && last->number == number) ++last;
        return std::make_pair(first, last);
    };
    // The newest entry of number in a revision before `revision`.
    auto entry_before = [&](uint64_t number, uint64_t revision) -> const xref_entry* {
        auto [first, last] = slots_of(number);
        for (auto it = first; it != last; ++it)
            if (revision_of_slot(*it) < revision) return it->entry;
        return nullptr;
    };
    auto read_at = [&](uint64_t number, const xref_entry* e, uint64_t revision) -> obj_ref {
        object* o = nullptr;
        if (in_use(e)) {
            document_read_at(doc_, number, e->second, e->value, &o);
        } else if (compressed(e)) {
            const xref_entry* container = entry_before(e->value, revision);
            const objstm_cache_entry* decoded = nullptr;
            if (in_use(container) &&
                document_objstm_at(doc_, e->value, container->second, container->value, &decoded) == 0)
                document_objstm_member(doc_, decoded, number, e->second, &o);
        }
        return obj_ref(o);
    };

    struct signing {
        uint64_t field = 0, value = 0, xref = 0;
        obj_ref before, now, signature;
    };
    // The sections of each revision (a table and the stream its XRefStm
    // names in a hybrid one), and the subsections of each section.
    pdf_vector<pdf_vector<uint32_t>> sections_of(sections.size());
    for (uint32_t section = 0; section < sections.size(); ++section)
        sections_of[sections[section].head].push_back(section);
    pdf_vector<pdf_vector<uint32_t>> subsections_of(sections.size());
    for (uint32_t order = 0; order < subsections.size(); ++order)
        subsections_of[subsections[order].section].push_back(order);

    // Whether the revision heads_[i] only signs a field, as s.
    auto signs_only = [&](size_t i, signing& s) {
        const uint32_t head = heads_[i];
        const uint64_t revision = heads_.size() - i;
        const pdf_vector<uint32_t>& own = sections_of[head];
        bool plain = own.size() <= 2;
        // What it lists: in-use entries of numbers it alone writes, but for
        // the field, and the head of the free list; each once in a section,
        // and alike in both sections of a hybrid revision.
        struct listing {
            uint64_t number;
            uint32_t section;
            const xref_entry* entry;
            bool operator<(const listing& o) const {
                return number != o.number ? number < o.number : section < o.section;
            }
        };
        pdf_vector<listing> listed;
        for (uint32_t section : own)
            for (uint32_t order : subsections_of[section]) {
                const xref_subsection& sub = subsections[order];
                for (size_t k = 0; k < sub.entries.size(); ++k)
                    listed.push_back({sub.first + k, section, &sub.entries[k]});
            }
        std::sort(listed.begin(), listed.end());
        const section_tail before_it = tail_of(heads_[i + 1]);
        for (size_t k = 0; k < listed.size() && plain; ++k) {
            // Plain names, not a structured binding: the lambda below
            // captures the entry.
            const uint64_t number = listed[k].number;
            const uint32_t section = listed[k].section;
            const xref_entry* e = listed[k].entry;
            if (k > 0 && listed[k - 1].number == number) {
                plain = listed[k - 1].section != section && same_entry(listed[k - 1].entry, e);
                continue;
            }
            if (number == 0 && e->type == xref_free) continue;
            // In use, written in the revision's own bytes.
            if (!in_use(e) || e->second != 0 || !before_it.found || e->value < before_it.eof_end) {
                plain = false;
                break;
            }
            auto [first, last] = slots_of(number);
            bool older = false, newer = false;
            for (auto it = first; it != last; ++it) {
                const uint64_t r = revision_of_slot(*it);
                older = older || r < revision;
                newer = newer || r > revision;
            }
            if (newer) plain = false;
            const bool stream_section = std::any_of(own.begin(), own.end(), [&](uint32_t at) {
                return sections[at].offset == e->value && has_type(sections[at].trailer, "XRef");
            });
            if (stream_section && s.xref == 0)
                s.xref = number;
            else if (older && s.field == 0)
                s.field = number;
            else if (!older && s.value == 0)
                s.value = number;
            else
                plain = false;
        }
        plain = plain && s.field != 0 && s.value != 0 && (own.size() == 1 || s.xref != 0);
        if (plain) {
            const xref_entry* earlier = entry_before(s.field, revision);
            plain = compressed(earlier) || (in_use(earlier) && earlier->second == 0);
            if (plain) s.before = read_at(s.field, earlier, revision);
            // As the document has them now (their newest entries): a value
            // is read as its own verification read it, its Contents once.
            for (uint64_t number : {s.field, s.value}) {
                object* o = nullptr;
                if (document_lookup(doc_, number, 0, &o) == QUENZ_PDF_OK)
                    (number == s.field ? s.now : s.signature).reset(o);
            }
            plain = plain && s.before && s.now && s.signature;
        }
        if (plain) {
            object* before = s.before->ind.value;
            object* now = s.now->ind.value;
            // A signature field of its own, shown alike before and after
            // and by every reader.
            auto indirect = [&](const char* key) {
                object* e = entry(before, key);
                return e && is_reference(e);
            };
            plain = kind_of_dictionary(before) && kind_of_dictionary(now) &&
                    kind_of_dictionary(s.signature->ind.value) && is_name(entry(before, "FT"), "Sig") &&
                    !entry(before, "V") && !entry(before, "Kids") && !entry(before, "Parent") &&
                    !has_type(before, "Sig") && !has_type(before, "DocTimeStamp") &&
                    !has_type(before, "Page") && !indirect("F") && !indirect("Rect");
            if (plain) {
                const sight seen = sight_of(before, view::now);
                plain = (seen.hidden & seen.shown) == 0;
            }
            // Nothing but /V added, naming the new value.
            object* v = plain ? entry(now, "V") : nullptr;
            plain = plain && v && is_reference(v) && v->ref.number == s.value && v->ref.generation == 0;
            auto same_but_value = [&](object* a, object* b) {
                dict_for_each(a->dict, [&](object* key, object*) {
                    const char* k = key->name.text;
                    plain = plain && (std::strcmp(k, "V") == 0 || bytes_.same(entry(a, k), entry(b, k)));
                    return plain;
                });
            };
            if (plain) same_but_value(now, before);
            if (plain) same_but_value(before, now);
            // Its trailers name the same document as the one before it.
            object* earlier = sections[heads_[i + 1]].trailer;
            for (uint32_t section : own)
                for (const char* key : {"Root", "Info", "Encrypt"})
                    plain = plain && bytes_.same(entry(earlier, key), entry(sections[section].trailer, key));
            // No key given twice anywhere a reader reads it.
            try {
                if (plain) {
                    check_doubled_keys(s.field, before);
                    check_doubled_keys(s.field, now);
                    check_doubled_keys(s.value, s.signature->ind.value);
                    for (uint32_t section : own) check_doubled_keys(0, sections[section].trailer);
                }
            } catch (const pdf_error&) {
                plain = false;
            }
        }
        return plain;
    };

    // From the newest revision down: the tail of revisions that do more,
    // then the chain, while each only signs a field.
    pdf_vector<signing> found;
    size_t tail = 0;
    for (; tail + 1 < heads_.size(); ++tail) {
        signing s;
        if (!signs_only(tail, s)) continue;
        found.push_back(std::move(s));
        break;
    }
    for (size_t i = tail + found.size(); !found.empty() && i + 1 < heads_.size(); ++i) {
        signing s;
        if (!signs_only(i, s)) break;
        found.push_back(std::move(s));
    }
    if (found.empty()) return;
    const uint64_t newest = heads_.size() - tail;
    const uint64_t oldest = newest - found.size() + 1;
    for (size_t k = 0; k < found.size(); ++k) {
        const uint64_t revision = newest - k;
        for (uint64_t n : {found[k].field, found[k].value, found[k].xref})
            if (n != 0) chain.written_in.emplace(n, revision);
    }
    // Only its own value is new to a field, and what the fields and values
    // name was there before the chain: what a check explains by them is
    // theirs alone. No field names another's appearance, the catalog,
    // Info or what the trailers name.
    auto new_in_chain = [&](uint64_t n) { return chain.written_in.count(n) != 0; };
    bool plain = true;
    for (const signing& s : found) {
        plain = plain && !names_any(s.signature->ind.value, new_in_chain);
        plain = plain &&
                !names_any(s.now->ind.value, [&](uint64_t n) { return n != s.value && new_in_chain(n); });
        // An appearance dictionary of its own, whose faces a check would
        // watch as the field's appearance.
        object* ap = entry(s.before->ind.value, "AP");
        if (plain && ap && is_reference(ap)) {
            obj_ref faces;
            plain = document_read_once(doc_, ap->ref.number, ap->ref.generation, faces.out()) == 0 && faces &&
                    !names_any(faces->ind.value, new_in_chain);
        }
    }
    object* trailer = doc_->source.trailer();
    for (const char* key : {"Root", "Info", "Encrypt"})
        plain = plain && !names_any(entry(trailer, key), new_in_chain);
    const pdf_vector<uint64_t>& revision_of_sections = revision_facts::of(doc_).revision_of_sections();
    chain.newest = newest;
    auto in_tail = [&](uint64_t n) { return tail_lists(chain, n); };
    if (plain && tail > 0) {
        // Nothing of the chain names what the tail lists: not its fields
        // and values, not their appearances' faces, not its trailers (a
        // cross-reference stream's dictionary among them). What a check
        // of a signature the chain follows finds of the tail is then the
        // same for each, and the chain's objects are no referrers of it.
        for (const signing& s : found)
            for (const object* v : {s.before->ind.value, s.now->ind.value, s.signature->ind.value})
                plain = plain && !names_any(v, in_tail);
        for (uint32_t section = 0; section < sections.size(); ++section) {
            const uint64_t r = revision_of_sections[section];
            if (r >= oldest && r <= newest) plain = plain && !names_any(sections[section].trailer, in_tail);
        }
        for (const signing& s : found) {
            object* ap = entry(s.before->ind.value, "AP");
            if (!plain || !ap || !is_reference(ap)) continue;
            obj_ref faces;
            plain = document_read_once(doc_, ap->ref.number, ap->ref.generation, faces.out()) == 0 && faces &&
                    !names_any(faces->ind.value, in_tail);
        }
    }
    // What the cross-reference streams and the objects read now name has
    // the generation it is named with.
    try {
        for (const signing& s : found) {
            check_references(s.field, s.now->ind.value);
            check_references(s.value, s.signature->ind.value);
            if (s.xref) {
                obj_ref x;
                if (document_read_once(doc_, s.xref, 0, x.out()) != 0 || !x ||
                    kind_of(x->ind.value) != k_stream || !has_type(x->ind.value, "XRef"))
                    throw pdf_error(k_unreadable);
                check_doubled_keys(s.xref, x->ind.value);
                check_references(s.xref, x->ind.value);
            }
        }
    } catch (const pdf_error&) {
        plain = false;
    }
    if (!plain) {
        chain.written_in.clear();
        chain.newest = 0;
        return;
    }
    chain.oldest = oldest;
}

bool signature_checks::tail_lists(const revision_facts::signing_chain& chain, uint64_t number) {
    const auto& index = doc_->cache.index(doc_->source);
    auto newest = std::lower_bound(index.begin(), index.end(), number,
                                   [](const xref_slot& s, uint64_t n) { return s.number < n; });
    return number != 0 && newest != index.end() && newest->number == number &&
           revision_facts::of(doc_)
                   .revision_of_sections()[doc_->source.subsections()[newest->order].section] > chain.newest;
}

void signature_checks::learn_tail(revision_facts::signing_chain& chain) {
    if (chain.tail_learnt) return;
    // What the tail's sections list, with the entry every signed revision
    // of the chain has (the chain writes none of them).
    const auto& index = doc_->cache.index(doc_->source);
    const pdf_vector<uint64_t>& revision_of = revision_facts::of(doc_).revision_of_sections();
    auto revision_of_slot = [&](const xref_slot& slot) {
        return revision_of[doc_->source.subsections()[slot.order].section];
    };
    for (size_t i = 0; i < index.size();) {
        size_t last = i;
        while (last < index.size() && index[last].number == index[i].number) ++last;
        if (index[i].number != 0 && revision_of_slot(index[i]) > chain.newest) {
            const xref_entry* before = nullptr;
            for (size_t k = i; k < last && !before; ++k)
                if (revision_of_slot(index[k]) <= chain.newest) before = index[k].entry;
            chain.tail.push_back({index[i].number, index[i].entry, before});
        }
        i = last;
    }
    chain.tail_learnt = true;
}

bool signature_checks::only_signings_follow() {
    revision_facts::signing_chain* chain = revision_facts::of(doc_).chain();
    if (!chain) return false;
    if (!chain->learnt) learn_signing_chain(*chain);
    const uint64_t signed_revision = heads_.size() - later_heads_;
    return chain->oldest != 0 && signed_revision + 1 >= chain->oldest && signed_revision <= chain->newest;
}

bool signature_checks::judged_with_the_chain() {
    revision_facts::signing_chain* chain = revision_facts::of(doc_).chain();
    const uint64_t signed_revision = heads_.size() - later_heads_;
    if (!chain || !chain->kids_learnt || certified_ != 0 || signed_revision < chain->newest_kid) return false;
    for (const auto& [number, r] : roles_)
        if (chain->revision_writing(number) > signed_revision) return false;
    return true;
}

void signature_checks::note_chain_kids() {
    revision_facts::signing_chain* chain = revision_facts::of(doc_).chain();
    // Learnt by comparing a field the chain signs.
    if (!chain || chain->kids_learnt || !signed_kids_learnt_) return;
    for (const auto& [number, field] : signed_kids_)
        chain->newest_kid = std::max(chain->newest_kid, chain->revision_writing(number));
    chain->kids_learnt = true;
}

}  // namespace quenz::pdf::integrity
