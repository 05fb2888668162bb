// The objects of the two views a check compares: the signed revision's,
// read afresh from its own entries, and the document's as it is now.
#include <algorithm>

#include "form/revision_facts.h"
#include "form/signature_checks.h"

namespace quenz::pdf::integrity {

signature_checks::slots signature_checks::find(uint64_t number) {
    slots s;
    const auto& index = doc_->cache.index(doc_->source);
    auto it = std::lower_bound(index.begin(), index.end(), number,
                               [](const xref_slot& x, uint64_t n) { return x.number < n; });
    for (; it != index.end() && it->number == number && !(s.later && s.signed_); ++it) {
        if (later_order(it->order)) {
            if (!s.later) s.later = it->entry;
        } else if (!s.signed_) {
            s.signed_ = it->entry;
        }
    }
    return s;
}

object* signature_checks::signed_object(uint64_t number, uint32_t generation) {
    auto found = signed_cache_.find(number);
    if (found != signed_cache_.end()) return found->second.get();
    const xref_entry* e = find(number).signed_;
    if (!present(e) || (in_use(e) && e->second != generation) || (compressed(e) && generation != 0))
        return nullptr;
    // The signature's own dictionary is read with its gap known: the
    // other checks of the document read it whole.
    if (number == holder_) {
        obj_ref o(read_signed(number, e));
        object* kept = o.get();
        signed_cache_.emplace(number, std::move(o));
        return kept;
    }
    // The same bytes for every signature whose signed revision has them.
    revision_facts& facts = revision_facts::of(doc_);
    const xref_entry* container = compressed(e) ? find(e->value).signed_ : nullptr;
    object* kept = facts.signed_object(number, e, container);
    if (!kept) kept = facts.keep_signed_object(number, e, container, read_signed(number, e));
    signed_cache_.emplace(number, obj_ref(dup(kept)));
    return kept;
}

object* signature_checks::read_signed(uint64_t number, const xref_entry* e) {
    object* o = nullptr;
    int rc = QUENZ_PDF_E_UNRESOLVED;
    if (in_use(e) && number == holder_) {
        // The signature's own dictionary (or the field it is written in),
        // which no later revision defines again: its Contents, the gap,
        // is a mebibyte or more of digits that no check compares, read
        // as an empty string.
        known_gap gap(range_);
        rc = document_read_at(doc_, number, e->second, e->value, &o, &gap);
    } else if (in_use(e)) {
        rc = document_read_at(doc_, number, e->second, e->value, &o);
    } else if (compressed(e)) {
        rc = document_objstm_member(doc_, signed_objstm(e->value), number, e->second, &o);
    }
    if (rc < 0)
        refuse(k_unreadable, "object %llu of the signed revision cannot be read", static_cast<ull>(number));
    return o;
}

const objstm_cache_entry* signature_checks::signed_objstm(uint64_t number) {
    // The document's cache serves both views: a stream no later revision
    // wrote again is decoded once for the two.
    const xref_entry* container = find(number).signed_;
    const objstm_cache_entry* decoded = nullptr;
    const int rc = in_use(container)
                       ? document_objstm_at(doc_, number, container->second, container->value, &decoded)
                       : QUENZ_PDF_E_UNRESOLVED;
    if (rc < 0)
        refuse(k_unreadable, "object stream %llu of the signed revision cannot be read",
               static_cast<ull>(number));
    return decoded;
}

namespace {

// The object number/generation as `read` finds it in the document now (a
// new reference), or nullptr when it has none.
object* now_through(int (*read)(document*, uint64_t, uint32_t, object**) noexcept, document* doc,
                    uint64_t number, uint32_t generation) {
    object* o = nullptr;
    const int rc = read(doc, number, generation, &o);
    if (rc == QUENZ_PDF_E_NOT_FOUND) return nullptr;
    if (rc < 0)
        refuse(k_unreadable, "object %llu of a later revision cannot be read", static_cast<ull>(number));
    return o;
}

}  // namespace

object* signature_checks::current_object(uint64_t number, uint32_t generation) {
    object* o = now_through(&document_lookup, doc_, number, generation);
    if (!o) return nullptr;
    current_held_.emplace_back(o);
    check_read_now(number, generation, o);
    return o;
}

object* signature_checks::read_now_once(uint64_t number, uint32_t generation) {
    obj_ref held(now_through(&document_read_once, doc_, number, generation));
    object* o = held.get();
    if (!o) return nullptr;
    // Read as every object read now is, and forgotten again: nothing reads
    // it a second time, and a set of millions of numbers would cost more
    // than the objects' own entries.
    const bool seen = syntax_checked_.count(number) != 0;
    check_read_now(number, generation, o);
    if (!seen) syntax_checked_.erase(number);
    return held.release_ownership();
}

bool signature_checks::was_added(uint64_t number) const {
    auto at =
        std::lower_bound(added_.begin(), added_.end(), number,
                         [](const std::pair<uint64_t, uint32_t>& a, uint64_t n) { return a.first < n; });
    return at != added_.end() && at->first == number;
}

object* signature_checks::value_in(view which, object* stored) {
    if (!stored) return nullptr;
    if (is_reference(stored)) {
        object* o = which == view::now ? current_object(stored->ref.number, stored->ref.generation)
                                       : signed_object(stored->ref.number, stored->ref.generation);
        return o ? o->ind.value : nullptr;
    }
    if (is_indirect(stored)) return stored->ind.value;
    return kind_of(stored) == k_null ? nullptr : stored;
}

bool signature_checks::is_signature_annotation(view which, object* v) {
    for (unsigned depth = 0; v && depth < k_max_parent_walk; ++depth) {
        object* ft = entry(v, "FT");
        if (ft) return is_name(ft, "Sig");
        v = value_in(which, entry(v, "Parent"));
    }
    return false;
}

}  // namespace quenz::pdf::integrity
