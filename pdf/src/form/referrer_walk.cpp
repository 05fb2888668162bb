// The objects let through for what they are (added for a signature, as
// Info, Metadata, validation data or an appearance rewritten in place),
// and the walk over the signed revision that refuses them when anything
// else of it refers to them.
#include <algorithm>
#include <cstdio>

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

}  // namespace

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
            auto added = added_.find(v->ref.number);
            if (added == added_.end() || !explained_.insert(v->ref.number).second) continue;
            if (why != side::signature) let_through(v->ref.number, v->ref.generation, why);
            object* o = current_object(v->ref.number, v->ref.generation);
            if (o) work.push_back(o->ind.value);
            continue;
        }
        push_held(v, work);
    }
}

void signature_checks::account_for_added() {
    for (const auto& [number, generation] : added_) {
        if (explained_.count(number)) continue;
        object* o = current_object(number, generation);
        object* v = o ? o->ind.value : nullptr;
        if (v && kind_of(v) == k_stream && (has_type(v, "XRef") || has_type(v, "ObjStm"))) continue;
        let_through(number, generation, side::leftover);
    }
}

bool signature_checks::may_refer(uint64_t referrer, uint64_t target, side why) {
    switch (why) {
        case side::metadata:
        case side::dss:
            return referrer == root_;
        case side::dss_member:
            return in_signed_dss(referrer);
        case side::appearance: {
            auto it = appearance_referrers_.find(target);
            return it != appearance_referrers_.end() &&
                   std::find(it->second.begin(), it->second.end(), referrer) != it->second.end();
        }
        default:
            return false;
    }
}

void signature_checks::check_referrers() {
    if (exempt_.empty()) return;
    pdf_vector<std::pair<std::pair<uint64_t, uint32_t>, side>> targets(exempt_.begin(), exempt_.end());
    std::sort(targets.begin(), targets.end());
    // The first object let through that value refers to against the rule.
    auto offending = [&](object* value, bool from_trailer,
                         uint64_t referrer) -> const std::pair<std::pair<uint64_t, uint32_t>, side>* {
        pdf_vector<object*> work;
        if (value) work.push_back(value);
        while (!work.empty()) {
            object* v = work.back();
            work.pop_back();
            if (is_reference(v)) {
                // A reference reaches an object only with its generation.
                auto key = std::make_pair(v->ref.number, v->ref.generation);
                auto it = std::lower_bound(targets.begin(), targets.end(), key,
                                           [](const auto& t, const auto& k) { return t.first < k; });
                if (it == targets.end() || it->first != key) continue;
                if (from_trailer ? it->second == side::information
                                 : may_refer(referrer, key.first, it->second))
                    continue;
                return &*it;
            }
            push_held(v, work);
        }
        return nullptr;
    };
    auto refuse_for = [](const std::pair<std::pair<uint64_t, uint32_t>, side>& target, const char* where) {
        const ull number = static_cast<ull>(target.first.first);
        if (target.second == side::leftover)
            refuse(k_changed, "object %llu was added after signing where %s refers to it", number, where);
        const char* as = target.second == side::information  ? "document information"
                         : target.second == side::metadata   ? "the document's metadata"
                         : target.second == side::appearance ? "the signed field's appearance"
                                                             : "validation data";
        refuse(k_changed, "object %llu was written after signing as %s, which %s also uses", number, as,
               where);
    };
    for (uint32_t section = 0; section < doc_->source.sections().size(); ++section) {
        if (later_section_[section]) continue;
        if (const auto* t = offending(doc_->source.sections()[section].trailer, true, 0))
            refuse_for(*t, "the signed trailer");
    }
    // Every object of the signed revision, each read once and let go.
    const auto& index = doc_->cache.index(doc_->source);
    for (size_t i = 0; i < index.size();) {
        const uint64_t number = index[i].number;
        const xref_entry* signed_entry = nullptr;
        for (; i < index.size() && index[i].number == number; ++i)
            if (!signed_entry && !later_order(index[i].order)) signed_entry = index[i].entry;
        if (number == 0 || !present(signed_entry)) continue;
        obj_ref o(read_signed(number, signed_entry));
        // A cross-reference stream's dictionary is a trailer.
        const bool trailer = kind_of(o->ind.value) == k_stream && has_type(o->ind.value, "XRef");
        if (const auto* t = offending(o.get(), trailer, number)) {
            char where[64];
            std::snprintf(where, sizeof where, "object %llu of the signed revision",
                          static_cast<ull>(number));
            refuse_for(*t, where);
        }
    }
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
    auto note = [&](object* stored, uint64_t referrer) {
        if (stored && is_reference(stored)) appearance_referrers_[stored->ref.number].push_back(referrer);
    };
    object* ap_stored = entry(widget_value, "AP");
    note(ap_stored, widget);
    const uint64_t ap_holder = ap_stored && is_reference(ap_stored) ? ap_stored->ref.number : widget;
    object* ap = value_in(view::signed_revision, ap_stored);
    for (const char* key : {"N", "R", "D"}) {
        object* face = entry(ap, key);
        note(face, ap_holder);
        // Appearance states: a dictionary of streams.
        if (const dict_record* states =
                face && is_direct(face) && kind_of(face) == k_dictionary ? face->dict : nullptr)
            dict_for_each(states, [&](object*, object* state) {
                note(state, ap_holder);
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
