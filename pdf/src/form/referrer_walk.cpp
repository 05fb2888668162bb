// The objects let through for what they are (added for a signature, as
// Info, Metadata, validation data or an appearance rewritten in place),
// and the walk over the signed revision that refuses them when anything
// else of it refers to them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "form/revision_facts.h"
#include "form/signature_checks.h"

namespace quenz::pdf::integrity {

namespace {

// Puts what a value holds on the work list of a walk: an indirect
// object's value, an array's items, a dictionary's values, a stream's
// dictionary. References are the walk's own business.
void push_held(object* v, pdf_vector<object*>& work) {
    if (is_indirect(v)) {
        if (v->ind.value) work.push_back(v->ind.value);
        return;
    }
    switch (kind_of(v)) {
        case k_array:
            for (uint32_t i = 0; i < v->array->count; ++i) work.push_back(v->array->items[i]);
            break;
        case k_dictionary:
            dict_for_each(v->dict, [&](object*, object* item) {
                work.push_back(item);
                return true;
            });
            break;
        case k_stream:
            if (v->stream->dict) work.push_back(v->stream->dict);
            break;
        default:
            break;
    }
}

// Visits every reference `value` holds, at any depth, with where it lies
// in it, as f(reference, place), in the order of a walk that takes the
// last thing found first.
template <class F>
void for_each_reference(object* value, F&& f) {
    struct step {
        object* value;
        reference_place place;
    };
    pdf_vector<step> work;
    if (value) work.push_back({value, {}});
    while (!work.empty()) {
        step s = work.back();
        work.pop_back();
        object* v = s.value;
        if (is_reference(v)) {
            f(v, s.place);
            continue;
        }
        if (is_indirect(v)) {
            if (v->ind.value) work.push_back({v->ind.value, s.place});
            continue;
        }
        switch (kind_of(v)) {
            case k_array:
                for (uint32_t i = 0; i < v->array->count; ++i) {
                    step item{v->array->items[i], s.place};
                    item.place.exact = false;
                    work.push_back(item);
                }
                break;
            case k_dictionary:
                dict_for_each(v->dict, [&](object* key, object* item) {
                    step inner{item, s.place};
                    if (inner.place.depth < 3)
                        inner.place.keys[inner.place.depth] = key->name.text;
                    else
                        inner.place.exact = false;
                    if (inner.place.depth < 255) ++inner.place.depth;
                    work.push_back(inner);
                    return true;
                });
                break;
            case k_stream:
                if (v->stream->dict) work.push_back({v->stream->dict, s.place});
                break;
            default:
                break;
        }
    }
}

}  // namespace

template <class Record, class Sections, class Take>
void signature_checks::walk_signed_revision(Record&& record, Sections&& signed_section, Take&& take) {
    // From the trailer of each signed section, and from every object of
    // the signed revision, reachable or not, each read once and let go.
    for (uint32_t section = 0; section < doc_->source.sections().size(); ++section)
        if (signed_section(section)) record(doc_->source.sections()[section].trailer, true, 0);
    const auto& index = doc_->cache.index(doc_->source);
    for (size_t i = 0; i < index.size();) {
        const uint64_t number = index[i].number;
        const xref_entry* signed_entry = nullptr;
        for (; i < index.size() && index[i].number == number; ++i)
            if (!signed_entry && !later_order(index[i].order)) signed_entry = index[i].entry;
        if (number == 0 || !present(signed_entry) || !take(number, signed_entry)) continue;
        obj_ref o(read_signed(number, signed_entry));
        // A cross-reference stream's dictionary is a trailer.
        const bool trailer = kind_of(o->ind.value) == k_stream && has_type(o->ind.value, "XRef");
        record(o.get(), trailer, number);
    }
}

bool signature_checks::learn_tail_references(revision_facts::signing_chain& chain) {
    if (chain.tail_references_learnt) return true;
    auto listed = [&](uint64_t number) { return tail_lists(chain, number); };
    // Objects in an object stream the chain writes are read from another
    // stream in each of its revisions.
    bool usable = true;
    revision_facts& facts = revision_facts::of(doc_);
    pdf_vector<revision_facts::signing_chain::tail_reference> found;
    const pdf_vector<uint64_t>& revision_of = facts.revision_of_sections();
    walk_signed_revision(
        [&](object* value, bool trailer, uint64_t referrer) {
            for_each_reference(value, [&](const object* v, const reference_place& place) {
                if (!listed(v->ref.number)) return;
                reference_place kept = place;
                for (const char*& key : kept.keys)
                    if (key) key = facts.keep_name(key);
                found.push_back({referrer, trailer, kept, v->ref.number, v->ref.generation});
            });
        },
        // The chain's own trailers and objects refer to nothing the tail
        // lists (learn_signing_chain).
        [&](uint32_t section) { return revision_of[section] < chain.oldest; },
        [&](uint64_t number, const xref_entry* e) {
            if (compressed(e) && chain.revision_writing(e->value) != 0) usable = false;
            return usable && chain.revision_writing(number) == 0;
        });
    if (!usable) return false;
    chain.tail_references = std::move(found);
    chain.tail_references_learnt = true;
    return true;
}

void signature_checks::let_through(uint64_t number, uint32_t generation, side why) {
    exempt_.emplace(std::make_pair(number, generation), why);
}

void signature_checks::explain(object* value, side why) {
    pdf_vector<object*> work;
    if (value) work.push_back(value);
    while (!work.empty()) {
        object* v = work.back();
        work.pop_back();
        if (is_reference(v)) {
            if (!was_added(v->ref.number) || !explained_.insert(v->ref.number).second) continue;
            if (why != side::signature) let_through(v->ref.number, v->ref.generation, why);
            object* o = current_object(v->ref.number, v->ref.generation);
            if (o) check_doubled_keys(v->ref.number, o->ind.value);
            if (o) work.push_back(o->ind.value);
            continue;
        }
        push_held(v, work);
    }
}

void signature_checks::account_for_added() {
    size_t at = 0;
    for (const auto& [number, generation] : added_) {
        if (explained_.count(number)) continue;
        // Nothing allowed reaches it, but a reader may: an object stream
        // is read for its members, and a reader that takes the first of a
        // key given twice reaches what the check does not.
        if (added_object(number, generation, true, &at).passed_over) continue;
        leftovers_.emplace_back(number, generation);
    }
}

revision_facts::added_object signature_checks::added_object(uint64_t number, uint32_t generation,
                                                            bool refuse_doubled, size_t* at) {
    revision_facts& facts = revision_facts::of(doc_);
    const auto& index = doc_->cache.index(doc_->source);
    // The place of its newest entry, which is the one an added object is
    // read by: from *at on, for numbers asked in their order.
    size_t& slot = *at;
    while (slot < index.size() && index[slot].number < number) ++slot;
    revision_facts::added_object learnt;
    if (facts.added_object_at(slot, &learnt)) return learnt;
    // Read once and let go: a revision may add millions of them.
    obj_ref o(read_now_once(number, generation));
    object* v = o ? o->ind.value : nullptr;
    bool doubled = false;
    try {
        check_doubled_keys(number, v);
    } catch (const pdf_error&) {
        if (refuse_doubled) throw;
        doubled = true;
    }
    learnt.passed_over = v && kind_of(v) == k_stream && (has_type(v, "XRef") || has_type(v, "ObjStm"));
    learnt.signature_field = v && kind_of(v) == k_dictionary && is_name(entry(v, "FT"), "Sig");
    if (!doubled && slot < index.size()) facts.keep_added_object(slot, index.size(), learnt);
    return learnt;
}

bool signature_checks::may_refer(uint64_t referrer, side why) {
    switch (why) {
        case side::metadata:
        case side::dss:
            return referrer == root_;
        case side::dss_member:
            return in_signed_dss(referrer);
        default:
            return false;
    }
}

namespace {

bool is_face(const char* key) {
    return key && (std::strcmp(key, "N") == 0 || std::strcmp(key, "R") == 0 || std::strcmp(key, "D") == 0);
}

bool is_key(const char* key, const char* wanted) {
    return key && std::strcmp(key, wanted) == 0;
}

}  // namespace

bool signature_checks::allowed_place(uint64_t referrer, const reference_place& place, uint64_t target) const {
    if (!place.exact) return false;
    if (target == extensions_ && extensions_ != 0)
        return referrer == root_ && place.depth == 1 && is_key(place.keys[0], "Extensions");
    auto found = appearance_objects_.find(target);
    if (found == appearance_objects_.end()) return false;
    for (const appearance_use& use : found->second.uses) {
        if (use.referrer != referrer) continue;
        switch (use.place) {
            case appearance_place::widget_ap:
                if (place.depth == 1 && is_key(place.keys[0], "AP")) return true;
                break;
            case appearance_place::widget_face:
                if ((place.depth == 2 || place.depth == 3) && is_key(place.keys[0], "AP") &&
                    is_face(place.keys[1]))
                    return true;
                break;
            case appearance_place::dictionary_face:
                if ((place.depth == 1 || place.depth == 2) && is_face(place.keys[0])) return true;
                break;
        }
    }
    return false;
}

void signature_checks::check_referrers() {
    if (exempt_.empty() && leftovers_.empty()) return;
    using object_key = std::pair<uint64_t, uint32_t>;
    pdf_vector<std::pair<object_key, side>> targets(exempt_.begin(), exempt_.end());
    std::sort(targets.begin(), targets.end());
    // What is watched: the objects let through, and the appearance
    // dictionaries above the appearance streams let through, which stand
    // between those streams and whatever else reaches them.
    std::map<object_key, pdf_vector<reference_use>, std::less<>,
             hook_allocator<std::pair<const object_key, pdf_vector<reference_use>>>>
        uses;
    for (const auto& target : targets) uses[target.first];
    for (const auto& [number, appearance] : appearance_objects_) uses[{number, appearance.generation}];

    // Every use of a leftover refuses it: of those used, the one with the
    // lowest number and its first use are enough to refuse with.
    struct leftover_use {
        bool found = false;
        object_key target;
        reference_use use;
    } first_leftover;
    auto leftover_of = [&](uint64_t number) -> const object_key* {
        auto at = std::lower_bound(leftovers_.begin(), leftovers_.end(), number,
                                   [](const object_key& k, uint64_t n) { return k.first < n; });
        return at != leftovers_.end() && at->first == number ? &*at : nullptr;
    };

    // Every reference to a watched object, with where it lies.
    auto note = [&](uint64_t number, const reference_place& place, bool trailer, uint64_t referrer) {
        // Some readers resolve a reference by its number alone, whatever
        // generation it names: it reaches every watched object of that
        // number.
        auto found = uses.lower_bound(object_key(number, 0));
        const bool watched = found != uses.end() && found->first.first == number;
        const object_key* leftover = leftover_of(number);
        if (!watched && !leftover) return;
        reference_use use;
        use.referrer = referrer;
        use.trailer = trailer;
        use.allowed = !trailer && allowed_place(referrer, place, number);
        if (place.depth > 0 && place.keys[0]) std::snprintf(use.key, sizeof use.key, "%s", place.keys[0]);
        for (; found != uses.end() && found->first.first == number; ++found) found->second.push_back(use);
        if (leftover && !(first_leftover.found && first_leftover.target <= *leftover))
            first_leftover = {true, *leftover, use};
    };
    auto record = [&](object* value, bool trailer, uint64_t referrer) {
        for_each_reference(value, [&](const object* v, const reference_place& place) {
            note(v->ref.number, place, trailer, referrer);
        });
    };
    revision_facts::signing_chain* chain = revision_facts::of(doc_).chain();
    if (tail_only_ && appearance_objects_.empty() && learn_tail_references(*chain)) {
        // What is watched and what is left over are all numbers the tail
        // lists, and every signed revision of the chain refers to them
        // alike.
        for (const auto& r : chain->tail_references) note(r.number, r.place, r.trailer, r.referrer);
    } else {
        walk_signed_revision(
            record, [&](uint32_t section) { return !later_section_[section]; },
            [](uint64_t, const xref_entry*) { return true; });
    }
    auto refuse_for = [](const std::pair<object_key, side>& target, const reference_use& use,
                         uint64_t through) {
        const ull number = static_cast<ull>(target.first.first);
        char where[64];
        if (use.trailer)
            std::snprintf(where, sizeof where, "the signed trailer");
        else
            std::snprintf(where, sizeof where, "object %llu of the signed revision",
                          static_cast<ull>(use.referrer));
        if (target.second == side::leftover)
            refuse(k_changed, "object %llu was added after signing where %s refers to it", number, where);
        const char* as = target.second == side::information  ? "document information"
                         : target.second == side::metadata   ? "the document's metadata"
                         : target.second == side::appearance ? "the signed field's appearance"
                         : target.second == side::extensions ? "the catalog's extensions"
                                                             : "validation data";
        char via[48] = "";
        if (through != target.first.first)
            std::snprintf(via, sizeof via, " through object %llu", static_cast<ull>(through));
        char key[40] = "";
        if (use.key[0]) std::snprintf(key, sizeof key, " (/%s)", use.key);
        refuse(k_changed, "object %llu was written after signing as %s, which %s also uses%s%s", number, as,
               where, via, key);
    };
    auto refuse_leftover = [&] {
        refuse_for({first_leftover.target, side::leftover}, first_leftover.use, first_leftover.target.first);
    };
    for (const auto& target : targets) {
        if (first_leftover.found && first_leftover.target < target.first) refuse_leftover();
        const side why = target.second;
        // The walk back from the object over the referrers it may have:
        // an appearance stream's AP dictionary is followed further up.
        pdf_vector<object_key> work{target.first};
        std::set<object_key, std::less<>, hook_allocator<object_key>> seen{target.first};
        while (!work.empty()) {
            const object_key at = work.back();
            work.pop_back();
            for (const reference_use& use : uses[at]) {
                if (use.trailer) {
                    if (why == side::information) continue;
                    refuse_for(target, use, at.first);
                }
                if (why == side::appearance || why == side::extensions) {
                    if (!use.allowed) refuse_for(target, use, at.first);
                    auto above = appearance_objects_.find(use.referrer);
                    if (why == side::appearance && above != appearance_objects_.end()) {
                        const object_key next(use.referrer, above->second.generation);
                        if (seen.insert(next).second) work.push_back(next);
                    }
                    continue;
                }
                if (!may_refer(use.referrer, why)) refuse_for(target, use, at.first);
            }
        }
    }
    if (first_leftover.found) refuse_leftover();
}

void signature_checks::learn_signed_appearances() {
    for (const auto& [number, generation] : changed_) {
        object* before_holder = signed_object(number, generation);
        object* now_holder = current_object(number, generation);
        object* before = before_holder ? before_holder->ind.value : nullptr;
        object* now = now_holder ? now_holder->ind.value : nullptr;
        if (!before || !now || kind_of(before) != k_dictionary || !is_name(entry(before, "FT"), "Sig") ||
            entry(before, "V") || !entry(now, "V"))
            continue;
        note_appearance_of(number, before);
        object* kids = value_in(view::signed_revision, entry(before, "Kids"));
        if (!kids || kind_of(kids) != k_array) continue;
        for (uint32_t i = 0; i < kids->array->count; ++i) {
            object* kid = kids->array->items[i];
            if (is_reference(kid)) note_appearance_of(kid->ref.number, value_in(view::signed_revision, kid));
        }
    }
}

void signature_checks::note_appearance_of(uint64_t widget, object* widget_value) {
    auto note = [&](object* stored, uint64_t referrer, appearance_place place) {
        if (!stored || !is_reference(stored)) return;
        appearance_object& o = appearance_objects_[stored->ref.number];
        o.generation = stored->ref.generation;
        o.uses.push_back({referrer, place});
    };
    object* ap_stored = entry(widget_value, "AP");
    note(ap_stored, widget, appearance_place::widget_ap);
    const bool own_object = ap_stored && is_reference(ap_stored);
    const uint64_t ap_holder = own_object ? ap_stored->ref.number : widget;
    const appearance_place face_place =
        own_object ? appearance_place::dictionary_face : appearance_place::widget_face;
    object* ap = value_in(view::signed_revision, ap_stored);
    for (const char* key : {"N", "R", "D"}) {
        object* face = entry(ap, key);
        note(face, ap_holder, face_place);
        // Appearance states: a dictionary of streams.
        if (const dict_record* states =
                face && is_direct(face) && kind_of(face) == k_dictionary ? face->dict : nullptr)
            dict_for_each(states, [&](object*, object* state) {
                note(state, ap_holder, face_place);
                return true;
            });
    }
}

bool signature_checks::in_signed_dss(uint64_t number) {
    if (!dss_learnt_) {
        dss_learnt_ = true;
        pdf_vector<object*> work;
        object* dss = entry(signed_catalog_, "DSS");
        if (dss) work.push_back(dss);
        while (!work.empty() && dss_.size() < k_max_dss_objects) {
            object* v = work.back();
            work.pop_back();
            if (is_reference(v)) {
                if (!dss_.insert(v->ref.number).second) continue;
                object* o = nullptr;
                try {
                    o = signed_object(v->ref.number, v->ref.generation);
                } catch (const pdf_error& e) {
                    // An object of the DSS that cannot be read is left out;
                    // a failure from deeper down still ends the check.
                    if (!e.has_reason()) throw;
                    o = nullptr;
                }
                if (o) work.push_back(o->ind.value);
                continue;
            }
            if (kind_of(v) == k_array) {
                for (uint32_t i = 0; i < v->array->count; ++i) work.push_back(v->array->items[i]);
            } else if (const dict_record* d = dictionary_of(v)) {
                dict_for_each(d, [&](object*, object* value) {
                    work.push_back(value);
                    return true;
                });
            }
        }
    }
    return dss_.count(number) != 0;
}

}  // namespace quenz::pdf::integrity
