// The comparison of the later revisions with the signed one: every object
// they define again is compared, and changes are allowed only where adding
// a signature (or validation data, Info, Metadata) makes them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/limits.h"
#include "form/signature_checks.h"
#include "object/nested_values.h"
#include "syntax/char_class.h"

namespace quenz::pdf::integrity {

void signature_checks::compare_later_revisions() {
    check_later_trailers();
    const bool signings_follow = only_signings_follow();
    // Each revision of the chain lists a number once (learn_signing_chain).
    if (!signings_follow) check_later_sections();
    object* signed_trailer = this->signed_trailer();
    object* trailer = doc_->source.trailer();
    object* root = entry(signed_trailer, "Root");
    if (!root || !is_reference(root)) refuse(k_unreadable, "the signed revision's trailer names no catalog");
    if (!bytes_.same(root, entry(trailer, "Root")))
        refuse(k_changed, "the document's catalog was replaced after signing");
    if (!bytes_.same(entry(signed_trailer, "Encrypt"), entry(trailer, "Encrypt")))
        refuse(k_changed, "the document's encryption was changed after signing");
    learn_roles(signed_trailer, root);
    const char* ignored = nullptr;
    certified_ = certification(&ignored);
    slots holder = find(holder_);
    if (holder.later && !(holder.signed_ && same_entry(holder.later, holder.signed_)))
        refuse(k_changed, "the signature dictionary (object %llu) was redefined after signing",
               static_cast<ull>(holder_));
    if (signings_follow && judged_with_the_chain()) return;

    // Every number a later revision has an entry for.
    pdf_vector<uint64_t> numbers;
    for (uint32_t order = 0; order < doc_->source.subsections().size(); ++order) {
        if (!later_order(order)) continue;
        const xref_subsection& sub = doc_->source.subsections()[order];
        for (size_t i = 0; i < sub.entries.size(); ++i) numbers.push_back(sub.first + i);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    for (uint64_t number : numbers) {
        if (number == 0) continue;  // the head of the free list
        slots s = find(number);
        if (!present(s.later)) {
            if (present(s.signed_))
                refuse(k_changed, "object %llu was freed after signing", static_cast<ull>(number));
            continue;
        }
        if (!present(s.signed_)) {
            added_.emplace_back(number, in_use(s.later) ? s.later->second : 0);
            continue;
        }
        if (same_entry(s.later, s.signed_)) continue;
        if (in_use(s.later) && in_use(s.signed_) && s.later->second != s.signed_->second)
            refuse(k_changed, "object %llu was given generation %u after signing", static_cast<ull>(number),
                   s.later->second);
        if (in_use(s.later) && s.later->value < range_.end())
            refuse(k_changed, "object %llu was pointed at other bytes of the signed revision after signing",
                   static_cast<ull>(number));
        changed_.push_back({number, in_use(s.signed_) ? s.signed_->second : 0});
    }
    learn_signed_appearances();
    for (size_t i = 0; i < changed_.size(); ++i) compare(changed_[i].first, changed_[i].second);

    // A later revision may name a new document information dictionary.
    if (no_changes()) check_no_change_information();
    for (uint32_t section = 0; section < doc_->source.sections().size(); ++section)
        if (later_section_[section])
            explain(entry(doc_->source.sections()[section].trailer, "Info"), side::information);
    account_for_added();
    check_referrers();
    if (signings_follow) note_chain_kids();
}

void signature_checks::learn_roles(object* signed_trailer, object* root) {
    roles_[root->ref.number] = role::catalog;
    root_ = root->ref.number;
    object* info = entry(signed_trailer, "Info");
    if (info && is_reference(info)) roles_.emplace(info->ref.number, role::info);
    signed_catalog_ = value_in(view::signed_revision, root);
    if (!dictionary_of(signed_catalog_)) refuse(k_unreadable, "the signed revision's catalog cannot be read");
    auto note = [&](object* stored, role r) {
        if (stored && is_reference(stored)) roles_.emplace(stored->ref.number, r);
    };
    note(entry(signed_catalog_, "Metadata"), role::metadata);
    note(entry(signed_catalog_, "DSS"), role::dss);
    note(entry(signed_catalog_, "Extensions"), role::extensions);
    if (object* extensions = entry(signed_catalog_, "Extensions"); extensions && is_reference(extensions))
        extensions_ = extensions->ref.number;
    object* acroform = entry(signed_catalog_, "AcroForm");
    note(acroform, role::acroform);
    object* form = value_in(view::signed_revision, acroform);
    note(entry(form, "Fields"), role::fields);
    note(entry(form, "DR"), role::resources);
}

void signature_checks::compare(uint64_t number, uint32_t generation) {
    object* before_holder = signed_object(number, generation);
    object* now_holder = current_object(number, generation);
    if (!before_holder)
        refuse(k_unreadable, "object %llu of the signed revision cannot be read", static_cast<ull>(number));
    if (!now_holder) refuse(k_changed, "object %llu was removed after signing", static_cast<ull>(number));
    object* before = before_holder->ind.value;
    object* now = now_holder->ind.value;
    // Compared as the check reads them, these would hide what a reader
    // that takes a key's first value sees change.
    check_doubled_keys(number, now);
    check_doubled_keys(number, before);
    if (bytes_.same(before, now)) return;
    comparing_ = number;

    auto r = roles_.find(number);
    switch (r == roles_.end() ? role::none : r->second) {
        case role::catalog:
            return compare_catalog(before, now);
        case role::info:
            if (no_changes()) refuse_in_comparison("the document information was changed");
            let_through(number, generation, side::information);
            return explain(now, side::information);
        case role::metadata:
            if (no_changes()) refuse_in_comparison("the document's metadata was changed");
            let_through(number, generation, side::metadata);
            return explain(now, side::metadata);
        case role::dss:
            let_through(number, generation, side::dss);
            return explain(now, side::dss_member);
        case role::acroform:
            return compare_acroform(before, now);
        case role::fields:
            return compare_growth(before, now, "the AcroForm's Fields");
        case role::resources:
            return compare_resources(before, now, "the AcroForm's DR", 0);
        case role::extensions:
            compare_extensions(before, now);
            return let_through(number, generation, side::extensions);
        case role::none:
            break;
    }
    if (appearance_objects_.count(number) && kind_of(now) == kind_of(before) &&
        (kind_of(now) == k_stream || kind_of(now) == k_dictionary)) {
        let_through(number, generation, side::appearance);
        return explain(now);
    }
    if (kind_of(before) == k_stream) {
        if (has_type(before, "XRef")) return;
        if (has_type(before, "Metadata")) {
            if (no_changes())
                refuse_in_comparison("metadata stream %llu was changed", static_cast<ull>(number));
            return;
        }
        if (has_type(before, "ObjStm")) return compare_members(number);
    }
    if (kind_of(before) == k_dictionary) {
        if (has_type(before, "Sig") || has_type(before, "DocTimeStamp"))
            refuse(k_changed, "signature dictionary %llu was redefined after signing",
                   static_cast<ull>(number));
        if (has_type(before, "Page")) return compare_page(number, before, now);
        if (is_signature_annotation(view::signed_revision, before)) return compare_field(number, before, now);
    }
    if (kind_of(before) == k_array) {
        char what[64];
        std::snprintf(what, sizeof what, "array %llu", static_cast<ull>(number));
        return compare_growth(before, now, what);
    }
    if (in_signed_dss(number)) {
        let_through(number, generation, side::dss_member);
        return explain(now, side::dss_member);
    }
    refuse(k_changed, "%s %llu was changed after signing", describe(before), static_cast<ull>(number));
}

namespace {

// The first key that a dictionary in `v`, at any depth, gives twice with
// different values; nullptr when none does.
const char* doubled_key_in(const object* v) {
    const char* key = nullptr;
    for_each_nested_value(v, [&](const object* o) {
        if (is_direct(o) && kind_of(o) == k_dictionary && o->dict->doubled_key[0] != '\0')
            key = o->dict->doubled_key;
        return key == nullptr;
    });
    return key;
}

}  // namespace

void signature_checks::check_doubled_keys(uint64_t number, const object* v) {
    if (const char* key = doubled_key_in(v))
        refuse(k_changed, "object %llu gives /%s twice with different values", static_cast<ull>(number), key);
}

void signature_checks::check_later_trailers() {
    const auto& sections = doc_->source.sections();
    // Every trailer is read once for all the document's signatures: a
    // check looks further only when one after its signed revision gives a
    // key twice.
    revision_facts& facts = revision_facts::of(doc_);
    if (!facts.trailers.read) {
        for (uint32_t section = 0; section < sections.size(); ++section)
            if (doubled_key_in(sections[section].trailer))
                facts.trailers.newest =
                    std::max(facts.trailers.newest, facts.revision_of_sections()[section]);
        facts.trailers.read = true;
    }
    if (facts.trailers.newest <= heads_.size() - later_heads_) return;
    for (uint32_t section = 0; section < sections.size(); ++section) {
        if (!later_section_[section]) continue;
        object* trailer = sections[section].trailer;
        if (const char* key = doubled_key_in(trailer))
            refuse(k_changed, "the %s of revision %llu gives /%s twice with different values",
                   has_type(trailer, "XRef") ? "cross-reference stream" : "trailer",
                   static_cast<ull>(revision_of_section(section)), key);
    }
}

void signature_checks::compare_members(uint64_t stream_number) {
    const auto& index = doc_->cache.index(doc_->source);
    for (const xref_slot& slot : index) {
        if (!compressed(slot.entry) || slot.entry->value != stream_number || later_order(slot.order))
            continue;
        slots s = find(slot.number);
        if (s.signed_ != slot.entry || s.later) continue;
        changed_.push_back({slot.number, 0});
    }
}

template <class F>
void signature_checks::for_each_key(object* a, object* b, F&& f) {
    pdf_vector<const char*> keys;
    for (object* v : {a, b}) {
        const dict_record* d = dictionary_of(v);
        if (!d) continue;
        dict_for_each(d, [&](object* key, object*) {
            keys.push_back(key->name.text);
            return true;
        });
    }
    std::sort(keys.begin(), keys.end(), [](const char* x, const char* y) { return std::strcmp(x, y) < 0; });
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const char* x, const char* y) { return std::strcmp(x, y) == 0; }),
               keys.end());
    for (const char* key : keys) {
        object* x = entry(a, key);
        object* y = entry(b, key);
        if (!bytes_.same(x, y)) f(key, x, y);
    }
}

void signature_checks::compare_catalog(object* before, object* now) {
    if (!dictionary_of(now)) refuse(k_changed, "the catalog was replaced after signing");
    for_each_key(before, now, [&](const char* key, object* x, object* y) {
        if (std::strcmp(key, "DSS") == 0) return explain(y, side::dss_member);
        if (std::strcmp(key, "Metadata") == 0) {
            if (no_changes()) refuse_in_comparison("the catalog's /Metadata was changed");
            return explain(y, side::metadata);
        }
        if (std::strcmp(key, "Version") == 0) return compare_version(x, y);
        if (std::strcmp(key, "Extensions") == 0)
            return compare_extensions(value_in(view::signed_revision, x), value_in(view::now, y));
        if (std::strcmp(key, "AcroForm") != 0)
            refuse(k_changed, "the catalog's /%s was changed after signing", key);
        object* form_before = value_in(view::signed_revision, x);
        object* form_now = value_in(view::now, y);
        if (!dictionary_of(form_now)) refuse(k_changed, "the AcroForm was removed after signing");
        if (!form_before) return compare_new_acroform(form_now);
        compare_acroform(form_before, form_now);
    });
}

void signature_checks::compare_acroform(object* before, object* now) {
    if (!dictionary_of(now)) refuse(k_changed, "the AcroForm was replaced after signing");
    for_each_key(before, now, [&](const char* key, object* x, object* y) {
        if (std::strcmp(key, "Fields") == 0)
            return compare_growth(value_in(view::signed_revision, x), value_in(view::now, y),
                                  "the AcroForm's Fields");
        if (std::strcmp(key, "DR") == 0)
            return compare_resources(value_in(view::signed_revision, x), value_in(view::now, y),
                                     "the AcroForm's DR", 0);
        if (std::strcmp(key, "DA") == 0) return compare_form_appearance(x, y);
        if (std::strcmp(key, "SigFlags") == 0) {
            int64_t old_flags = 0, new_flags = 0;
            if ((x && !integer_of(value_in(view::signed_revision, x), &old_flags)) ||
                !integer_of(value_in(view::now, y), &new_flags) || (new_flags & old_flags) != old_flags)
                refuse(k_changed, "the AcroForm's SigFlags lost a flag after signing");
            return;
        }
        refuse(k_changed, "the AcroForm's /%s was changed after signing", key);
    });
}

void signature_checks::compare_new_acroform(object* now) {
    for_each_key(nullptr, now, [&](const char* key, object*, object* y) {
        if (std::strcmp(key, "Fields") == 0)
            return compare_growth(nullptr, value_in(view::now, y), "the new AcroForm's Fields");
        if (std::strcmp(key, "SigFlags") == 0) return;
        if (std::strcmp(key, "DA") == 0) return compare_form_appearance(nullptr, y);
        if (std::strcmp(key, "DR") == 0) {
            if (no_changes()) refuse_in_comparison("an AcroForm with /DR was added");
            return explain(y);
        }
        refuse(k_changed, "an AcroForm with /%s was added after signing", key);
    });
}

void signature_checks::compare_growth(object* before, object* now, const char* what) {
    if (!now || !is_direct(now) || kind_of(now) != k_array)
        refuse(k_changed, "%s was replaced after signing", what);
    const array_record* old_items =
        before && is_direct(before) && kind_of(before) == k_array ? before->array : nullptr;
    if (before && !old_items) refuse(k_changed, "%s was replaced after signing", what);
    uint32_t kept = 0;
    const uint32_t old_count = old_items ? old_items->count : 0;
    for (uint32_t j = 0; j < now->array->count; ++j) {
        object* item = now->array->items[j];
        if (kept < old_count && bytes_.same(old_items->items[kept], item)) {
            ++kept;
            continue;
        }
        check_added_signature(item, what);
    }
    if (kept != old_count) refuse(k_changed, "%s lost an entry after signing", what);
}

void signature_checks::check_added_signature(object* item, const char* what) {
    if (!item || !is_reference(item))
        refuse(k_changed, "%s gained an entry that is not a signature field", what);
    uint64_t number = item->ref.number;
    if (existed(number))
        refuse(k_changed, "%s gained object %llu of the signed revision after signing", what,
               static_cast<ull>(number));
    object* v = value_in(view::now, item);
    if (!dictionary_of(v) || kind_of(v) != k_dictionary ||
        !(is_signature_annotation(view::now, v) || is_later_signature_widget(number, v)))
        refuse(k_changed, "%s gained object %llu, which is not a signature field", what,
               static_cast<ull>(number));
    object* signature = entry(v, "V");
    if (signature && is_reference(signature) && existed(signature->ref.number))
        refuse(k_changed, "signature field %llu added after signing reuses signature dictionary %llu",
               static_cast<ull>(number), static_cast<ull>(signature->ref.number));
    check_added_annotation(number, v);
    // The widgets a new field lists, whether or not a page lists them too.
    object* kids = value_in(view::now, entry(v, "Kids"));
    if (kids && kind_of(kids) == k_array)
        for (uint32_t i = 0; i < kids->array->count; ++i) {
            object* kid = kids->array->items[i];
            if (!is_reference(kid) || existed(kid->ref.number)) continue;
            object* kid_value = value_in(view::now, kid);
            if (kind_of_dictionary(kid_value)) check_added_annotation(kid->ref.number, kid_value, number);
        }
    explain(item);
}

void signature_checks::learn_later_kids() {
    if (later_kids_learnt_) return;
    later_kids_learnt_ = true;
    // The widgets the Kids of these fields list (directly, or in an array
    // of its own) are theirs, whether or not a widget names its Parent.
    auto learn_kids = [&](uint64_t field_number, object* field) {
        later_fields_.insert(field_number);
        object* kids = value_in(view::now, entry(field, "Kids"));
        if (!kids || kind_of(kids) != k_array) return;
        for (uint32_t i = 0; i < kids->array->count; ++i)
            if (is_reference(kids->array->items[i]))
                later_kids_.emplace(kids->array->items[i]->ref.number, field_of{field_number, field});
    };
    // Every added object is read, only the signature fields kept.
    for (const auto& [added, generation] : added_) {
        obj_ref o(read_now_once(added, generation));
        if (!o || kind_of(o->ind.value) != k_dictionary || !is_name(entry(o->ind.value, "FT"), "Sig"))
            continue;
        if (object* kept = current_object(added, generation)) learn_kids(added, kept->ind.value);
    }
    for (const auto& [changed, generation] : changed_) {
        object* before = signed_object(changed, generation);
        object* now = current_object(changed, generation);
        if (before && now && kind_of(now->ind.value) == k_dictionary &&
            is_name(entry(before->ind.value, "FT"), "Sig") && !entry(before->ind.value, "V") &&
            entry(now->ind.value, "V"))
            learn_kids(changed, now->ind.value);
    }
}

bool signature_checks::is_later_signature_widget(uint64_t number, object* v) {
    if (!is_name(entry(v, "Subtype"), "Widget")) return false;
    learn_later_kids();
    // A Parent, where the widget names one, must be such a field too.
    object* parent = entry(v, "Parent");
    if (parent && !(is_reference(parent) && later_fields_.count(parent->ref.number))) return false;
    return later_kids_.count(number) != 0;
}

void signature_checks::compare_page(uint64_t number, object* before, object* now) {
    if (kind_of(now) != k_dictionary)
        refuse(k_changed, "page %llu was replaced after signing", static_cast<ull>(number));
    for_each_key(before, now, [&](const char* key, object* x, object* y) {
        if (std::strcmp(key, "Annots") != 0)
            refuse(k_changed, "page %llu was changed after signing (/%s)", static_cast<ull>(number), key);
        char what[64];
        std::snprintf(what, sizeof what, "the annotations of page %llu", static_cast<ull>(number));
        compare_growth(value_in(view::signed_revision, x), value_in(view::now, y), what);
    });
}

void signature_checks::compare_field(uint64_t number, object* before, object* now) {
    if (entry(before, "V"))
        refuse(k_changed, "signed field %llu was changed after signing", static_cast<ull>(number));
    // A widget kept apart from its field is as signed as the field: its
    // flags, rectangle, appearance and colours are what the signature
    // showed. Locking it changes nothing that shows.
    uint64_t signed_field = signed_field_above(number, before, view::signed_revision);
    if (signed_field == 0) signed_field = signed_field_above(number, now, view::now);
    if (signed_field != 0) {
        if (!only_locked(before, now))
            refuse(k_changed, "widget %llu of signed field %llu was changed after signing",
                   static_cast<ull>(number), static_cast<ull>(signed_field));
        return explain(now);
    }
    if (kind_of(now) != k_dictionary)
        refuse(k_changed, "signature field %llu was replaced after signing", static_cast<ull>(number));
    bool appearance = false;
    for_each_key(before, now, [&](const char* key, object* x, object* y) {
        if (std::strcmp(key, "AP") == 0 || std::strcmp(key, "AS") == 0 || std::strcmp(key, "MK") == 0)
            appearance = true;
        if (std::strcmp(key, "V") == 0) {
            if (!y || !is_reference(y) || existed(y->ref.number))
                refuse(k_changed,
                       "signature field %llu was given an earlier signature dictionary after signing",
                       static_cast<ull>(number));
            return;
        }
        if (std::strcmp(key, "AP") == 0 || std::strcmp(key, "AS") == 0 || std::strcmp(key, "Ff") == 0 ||
            std::strcmp(key, "DA") == 0 || std::strcmp(key, "MK") == 0)
            return;
        // The time a widget was changed draws nothing: the signing of its
        // field may set it.
        if (std::strcmp(key, "M") == 0 && written_with_its_signature(number, now)) return;
        // A field signed with a widget of its own, kept apart as a kid.
        if (std::strcmp(key, "Kids") == 0) {
            char what[64];
            std::snprintf(what, sizeof what, "the kids of signature field %llu", static_cast<ull>(number));
            return compare_growth(value_in(view::signed_revision, x), value_in(view::now, y), what);
        }
        if (std::strcmp(key, "F") == 0) {
            int64_t old_flags = 0, new_flags = 0;
            if ((x && !integer_of(value_in(view::signed_revision, x), &old_flags)) ||
                !integer_of(value_in(view::now, y), &new_flags) || (new_flags & old_flags) != old_flags ||
                (new_flags & ~old_flags & ~k_signing_flags) != 0)
                refuse(k_changed, "the flags of signature field %llu were changed after signing",
                       static_cast<ull>(number));
            return;
        }
        refuse(k_changed, "signature field %llu was changed after signing (/%s)", static_cast<ull>(number),
               key);
    });
    if (no_changes()) check_document_timestamp(number, now);
    // What it shows changed, by a new appearance or by flags that bring a
    // widget out of sight into view (print added to no view): vouched for
    // only by the signature it is given.
    const bool revealed =
        (sight_of(before, view::signed_revision).hidden & sight_of(now, view::now).shown) != 0;
    if ((appearance || revealed) && draws(now)) {
        const field_of field = signature_field_of(number, now);
        if (!signed_later(number, now)) {
            if (revealed && !appearance)
                refuse(k_changed,
                       "signature field %llu, brought into sight by its flags after signing, draws "
                       "while unsigned",
                       static_cast<ull>(number));
            refuse_unsigned_drawing(number, field.number, false);
        }
    }
    explain(now);
}

bool signature_checks::only_locked(object* before, object* now) {
    if (kind_of(now) != k_dictionary) return false;
    bool locked = false, other = false;
    for_each_key(before, now, [&](const char* key, object* x, object* y) {
        int64_t old_flags = 0, new_flags = 0;
        if (std::strcmp(key, "F") != 0 ||
            (x && !integer_of(value_in(view::signed_revision, x), &old_flags)) ||
            !integer_of(value_in(view::now, y), &new_flags) || old_flags < 0 || old_flags > k_max_flags ||
            new_flags != (old_flags | k_flag_locked)) {
            other = true;
            return;
        }
        locked = true;
    });
    return locked && !other;
}

void signature_checks::compare_version(object* before, object* now) {
    unsigned old_version = 0, new_version = 0;
    if (!version_of(now, &new_version) || (before && !version_of(before, &old_version)))
        refuse(k_changed, "the catalog's /Version was changed after signing");
    if (new_version < old_version) refuse(k_changed, "the catalog's /Version was lowered after signing");
}

bool signature_checks::version_of(const object* v, unsigned* out) {
    if (!v || !is_direct(v) || kind_of(v) != k_name) return false;
    const char* t = v->name.text;
    if (v->name.length != 3 || !is_digit(static_cast<uint8_t>(t[0])) || t[1] != '.' ||
        !is_digit(static_cast<uint8_t>(t[2])))
        return false;
    *out = static_cast<unsigned>(t[0] - '0') * 100 + static_cast<unsigned>(t[2] - '0');
    return true;
}

void signature_checks::compare_extensions(object* before, object* now) {
    const dict_record* d = dictionary_of(now);
    if (!d || kind_of(now) != k_dictionary)
        refuse(k_changed, "the catalog's /Extensions was changed after signing");
    dict_for_each(d, [&](object* key, object* value) {
        extension_level(key->name.text, value);
        return true;
    });
    const dict_record* old = before && kind_of(before) == k_dictionary ? dictionary_of(before) : nullptr;
    if (before && !old) refuse(k_changed, "the catalog's /Extensions was changed after signing");
    if (!old) return;
    dict_for_each(old, [&](object* key, object* value) {
        object* kept = entry(now, key->name.text);
        if (!kept) refuse(k_changed, "the catalog's /Extensions lost /%s after signing", key->name.text);
        if (extension_level(key->name.text, kept) < extension_level(key->name.text, value))
            refuse(k_changed, "the catalog's /Extensions /%s was lowered after signing", key->name.text);
        return true;
    });
}

int64_t signature_checks::extension_level(const char* prefix, object* value) {
    auto one = [&](object* v) -> int64_t {
        const dict_record* d = v && is_direct(v) && kind_of(v) == k_dictionary ? dictionary_of(v) : nullptr;
        if (!d) refuse(k_changed, "the catalog's /Extensions /%s is not a developer extension", prefix);
        int64_t level = 0;
        dict_for_each(d, [&](object* key, object* item) {
            const char* k = key->name.text;
            const bool direct = is_direct(item);
            const bool fits = std::strcmp(k, "Type") == 0             ? is_name(item, "DeveloperExtensions")
                              : std::strcmp(k, "BaseVersion") == 0    ? direct && kind_of(item) == k_name
                              : std::strcmp(k, "ExtensionLevel") == 0 ? integer_of(item, &level)
                              : std::strcmp(k, "URL") == 0 || std::strcmp(k, "ExtensionRevision") == 0
                                  ? direct && kind_of(item) == k_string
                                  : false;
            if (!fits) refuse(k_changed, "the catalog's /Extensions /%s holds /%s", prefix, k);
            return true;
        });
        return level;
    };
    if (value && is_direct(value) && kind_of(value) == k_array) {
        int64_t highest = 0;
        for (uint32_t i = 0; i < value->array->count; ++i)
            highest = std::max(highest, one(value->array->items[i]));
        return highest;
    }
    return one(value);
}

}  // namespace quenz::pdf::integrity
