// What a signature field added after signing may bring with it. Its
// annotations are widgets without actions (a signature field that is a
// FreeText or a Link, or that runs an action, is a way to show or do
// something on the signed page under the name of a signature). What its
// widgets draw is vouched for only by a signature: a field left unsigned
// may draw nothing at all, or it paints over the signed page while the
// earlier signature still reads as valid. After a certification that
// allows form filling and signing, even a signed new field may not show;
// after one that allows no changes, only a document timestamp may come.
// A field signed before gains no widget: its signer vouched for the ones
// it had.
#include <algorithm>
#include <cstdio>

#include "form/acroform.h"
#include "form/signature_checks.h"
#include "object/object_access.h"
#include "stream/stream_object.h"
#include "syntax/char_class.h"
#include "text/real_values.h"

namespace quenz::pdf::integrity {

namespace {

// "a /FreeText annotation", or what an annotation without a subtype name
// is, for a reason text.
void describe_subtype(const object* subtype, char* out, size_t size) {
    if (subtype && is_direct(subtype) && kind_of(subtype) == k_name)
        std::snprintf(out, size, "a /%.40s annotation", subtype->name.text);
    else
        std::snprintf(out, size, "an annotation of no known subtype");
}

}  // namespace

signature_checks::field_of signature_checks::signature_field_of(uint64_t number, object* v) {
    uint64_t at_number = number;
    object* at = v;
    for (unsigned depth = 0; at && depth < k_max_parent_walk; ++depth) {
        if (object* ft = entry(at, "FT")) return is_name(ft, "Sig") ? field_of{at_number, at} : field_of{};
        object* parent = entry(at, "Parent");
        if (!parent || !is_reference(parent)) break;
        at_number = parent->ref.number;
        at = value_in(view::now, parent);
    }
    learn_later_kids();
    auto listed = later_kids_.find(number);
    return listed == later_kids_.end() ? field_of{} : listed->second;
}

uint64_t signature_checks::signed_field_above(uint64_t number, object* widget, view which) {
    learn_signed_kids();
    if (auto below = signed_kids_.find(number); below != signed_kids_.end()) return below->second;
    // Fields with FT of their own on the way are no end: a widget below
    // them is still below the signed field at the top.
    object* at = widget;
    for (unsigned depth = 0; at && depth < k_max_parent_walk; ++depth) {
        object* parent = entry(at, "Parent");
        if (!parent || !is_reference(parent)) return 0;
        if (entry(value_in(view::signed_revision, parent), "V")) return parent->ref.number;
        at = value_in(which, parent);
    }
    return 0;
}

void signature_checks::learn_signed_kids() {
    if (signed_kids_learnt_) return;
    signed_kids_learnt_ = true;
    object* form = value_in(view::signed_revision, entry(signed_catalog_, "AcroForm"));
    pdf_vector<object*> work;
    size_t read = 0;
    // The Kids of a node in both revisions (its value in each, or
    // nullptr). An entry the later revision keeps in its place is read
    // once: a tree no revision changed costs what it holds, not twice that.
    auto push_kids = [&](object* signed_value, object* now_value) {
        object* before = value_in(view::signed_revision, entry(signed_value, "Kids"));
        object* after = value_in(view::now, entry(now_value, "Kids"));
        const array_record* kept = before && kind_of(before) == k_array ? before->array : nullptr;
        if (kept) {
            read_field_entries(&read, kept->count);
            work.insert(work.end(), kept->items, kept->items + kept->count);
        }
        if (!after || kind_of(after) != k_array) return;
        size_t added = 0;
        for (uint32_t i = 0; i < after->array->count; ++i) {
            object* item = after->array->items[i];
            if (kept && i < kept->count && same_reference(kept->items[i], item)) continue;
            work.push_back(item);
            ++added;
        }
        read_field_entries(&read, added);
    };
    for_each_signed_field(form, [&](uint64_t number, object* field, bool) {
        if (!entry(field, "V")) return true;
        // Both revisions' Kids: a widget the signed one listed stays the
        // field's, and one listed since is added to it. Each node is
        // walked once (a loop of Kids ends), however deep it lies.
        work.clear();
        const slots s = find(number);
        const xref_entry* newest = s.later ? s.later : s.signed_;
        object* now = current_object(number, in_use(newest) ? newest->second : 0);
        push_kids(field, now ? now->ind.value : nullptr);
        while (!work.empty()) {
            object* stored = work.back();
            work.pop_back();
            if (!is_reference(stored) || stored->ref.number == number ||
                !signed_kids_.emplace(stored->ref.number, number).second)
                continue;
            push_kids(value_in(view::signed_revision, stored), value_in(view::now, stored));
        }
        return true;
    });
}

void signature_checks::read_field_entries(size_t* read, size_t count) {
    *read += count;
    if (*read > k_max_field_entries)
        refuse(k_unreadable,
               "walking the form's field tree reads more than %zu entries of Fields and Kids, too many to "
               "check",
               k_max_field_entries);
}

void signature_checks::learn_listed_signatures() {
    if (listed_learnt_) return;
    listed_learnt_ = true;
    object* catalog = value_in(view::now, entry(doc_->source.trailer(), "Root"));
    object* fields = value_in(view::now, entry(value_in(view::now, entry(catalog, "AcroForm")), "Fields"));
    if (!fields || kind_of(fields) != k_array) return;
    for_each_listed_signature_field(doc_, fields, [&](object* field) {
        if (!is_reference(field)) return;
        listed_[field->ref.number] = signed_end(value_in(view::now, entry(value_in(view::now, field), "V")));
    });
}

uint64_t signature_checks::signed_end(object* value) {
    // Only a value with ranges and Contents is read as a signature; one
    // that signs no bytes vouches for none.
    object* contents = value_in(view::now, entry(value, "Contents"));
    object* ranges = value_in(view::now, entry(value, "ByteRange"));
    if (!contents || kind_of(contents) != k_string || !ranges || kind_of(ranges) != k_array ||
        ranges->array->count != 4)
        return 0;
    int64_t r[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 4; ++i)
        if (!integer_of(value_in(view::now, ranges->array->items[i]), &r[i]) || r[i] < 0) return 0;
    if (r[3] == 0 || r[2] > INT64_MAX - r[3]) return 0;
    return static_cast<uint64_t>(r[2] + r[3]);
}

uint64_t signature_checks::newest_definition(uint64_t number) {
    // A member's newest definition is where its stream's is, also when
    // only the stream was written again under the member's old entry.
    auto newest = [&](uint64_t n) {
        const slots s = find(n);
        return s.later ? s.later : s.signed_;
    };
    const xref_entry* e = newest(number);
    if (compressed(e)) e = newest(e->value);
    return in_use(e) ? e->value : UINT64_MAX;
}

bool signature_checks::signed_later(uint64_t number, object* v) {
    learn_listed_signatures();
    const uint64_t at = newest_definition(number);
    auto vouches = [&](uint64_t field) {
        auto listed = listed_.find(field);
        return listed != listed_.end() && listed->second > at;
    };
    uint64_t at_number = number;
    object* node = v;
    for (unsigned depth = 0; node && depth < k_max_parent_walk; ++depth) {
        if (vouches(at_number)) return true;
        object* parent = entry(node, "Parent");
        if (!parent || !is_reference(parent)) break;
        at_number = parent->ref.number;
        node = value_in(view::now, parent);
    }
    learn_later_kids();
    auto listed = later_kids_.find(number);
    return listed != later_kids_.end() && vouches(listed->second.number);
}

bool signature_checks::written_with_its_signature(uint64_t number, object* v) {
    if (!is_name(entry(v, "Subtype"), "Widget")) return false;
    const field_of field = signature_field_of(number, v);
    object* signature = field.value ? entry(field.value, "V") : nullptr;
    if (!signature || !is_reference(signature) || existed(signature->ref.number)) return false;
    const uint64_t widget_at = newest_definition(number);
    const uint64_t signature_at = newest_definition(signature->ref.number);
    if (widget_at == UINT64_MAX || signature_at == UINT64_MAX) return false;
    // A revision's objects come before its section: the two are of one
    // revision when no section begins between them.
    const uint64_t low = std::min(widget_at, signature_at), high = std::max(widget_at, signature_at);
    for (size_t i = 0; i < heads_.size(); ++i)
        if (offset_of_head(i) >= low && offset_of_head(i) < high) return false;
    return true;
}

void signature_checks::check_added_annotation(uint64_t number, object* v, uint64_t listed_by) {
    // A widget a page lists is met there first or with its field: it is
    // named as the field's kid either way.
    const field_of field = signature_field_of(number, v);
    if (listed_by == 0 && field.number != number) listed_by = field.number;
    char who[80];
    if (listed_by != 0)
        std::snprintf(who, sizeof who, "kid %llu of signature field %llu", static_cast<ull>(number),
                      static_cast<ull>(listed_by));
    else
        std::snprintf(who, sizeof who, "signature field %llu", static_cast<ull>(number));
    object* subtype = entry(v, "Subtype");
    const bool annotation = subtype || entry(v, "Rect") || entry(v, "AP") || has_type(v, "Annot");
    if (annotation && !is_name(subtype, "Widget")) {
        char kind[64];
        describe_subtype(subtype, kind, sizeof kind);
        refuse(k_changed, "%s added after signing is %s, not a widget", who, kind);
    }
    for (const char* key : {"A", "AA"})
        if (entry(v, key)) refuse(k_changed, "%s added after signing carries an action (/%s)", who, key);
    // A field signed before may not gain a widget: what it shows was signed.
    if (const uint64_t signed_field = signed_field_above(number, v, view::now))
        refuse(k_changed, "widget %llu was added to signed field %llu after signing",
               static_cast<ull>(number), static_cast<ull>(signed_field));
    // After a certification that allows no changes, only a document
    // timestamp out of sight may come.
    if (no_changes()) return check_document_timestamp(number, v);
    // What a signed field draws matters only after a certification that
    // allows no new visible field: a document sealed many times is not
    // made to decode every later seal's appearance for every seal before.
    const bool is_signed = signed_later(number, v);
    if (is_signed && certified_ == 0) return;
    if (!draws(v)) return;
    if (!is_signed) refuse_unsigned_drawing(number, field.number, true);
    if (certified_ > 1)
        refuse(k_changed,
               "the certification (P %d) allows no new visible signature field; signature field %llu added "
               "after it is visible",
               certified_, static_cast<ull>(field.number));
}

void signature_checks::refuse_unsigned_drawing(uint64_t number, uint64_t field, bool added) {
    const ull n = static_cast<ull>(number);
    if (!added)
        refuse(k_changed, "signature field %llu, given an appearance after signing, draws while unsigned", n);
    if (field == 0 || field == number)
        refuse(k_changed, "signature field %llu, added after signing, draws while unsigned", n);
    refuse(k_changed, "widget %llu of signature field %llu, added after signing, draws while unsigned", n,
           static_cast<ull>(field));
}

int flag_readings(const object* v, int64_t out[2]) {
    out[0] = 0;
    if (!v || !is_direct(v)) return 1;
    double truncated = 0;
    if (kind_of(v) == k_integer && v->integer.exact) {
        const int64_t n = v->integer.value;
        if (n >= 0 && n <= k_max_flags) {
            out[0] = n;
            return 1;
        }
        truncated = static_cast<double>(n);
    } else if (kind_of(v) != k_real || object_get_real(const_cast<object*>(v), &truncated) != QUENZ_PDF_OK) {
        return 1;
    }
    // Past 64 bits nothing reads a flag; below, the low 32 bits as one
    // reader keeps them.
    if (!(truncated > -9.2e18 && truncated < 9.2e18)) return 1;
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(truncated)));
    out[1] = static_cast<int32_t>(low);
    return out[1] == 0 ? 1 : 2;
}

signature_checks::sight signature_checks::sight_of(object* annotation, view which) {
    object* rect = value_in(which, entry(annotation, "Rect"));
    if (rect && kind_of(rect) == k_array && rect->array->count == 4) {
        double c[4] = {0, 0, 0, 0};
        bool numbers = true;
        for (uint32_t i = 0; i < 4 && numbers; ++i) {
            object* n = value_in(which, rect->array->items[i]);
            numbers = n && object_get_real(n, &c[i]) == QUENZ_PDF_OK;
        }
        if (numbers && (c[0] == c[2] || c[1] == c[3])) return {0, k_every_view};
    }
    sight s;
    int64_t readings[2];
    const int count = flag_readings(value_in(which, entry(annotation, "F")), readings);
    for (int i = 0; i < count; ++i) {
        const unsigned hidden = views_hidden_by(readings[i]);
        s.hidden |= hidden;
        s.shown |= k_every_view & ~hidden;
    }
    return s;
}

bool signature_checks::draws(object* annotation) {
    if (shows_nothing(annotation)) return false;
    object* ap = value_in(view::now, entry(annotation, "AP"));
    if (ap && kind_of(ap) == k_dictionary)
        for (const char* face : {"N", "R", "D"})
            if (!empty_appearance(value_in(view::now, entry(ap, face)))) return true;
    // Without an appearance that draws, a viewer builds one from the
    // background and border colours of MK.
    object* mk = value_in(view::now, entry(annotation, "MK"));
    if (!mk || kind_of(mk) != k_dictionary) return false;
    for (const char* colour : {"BG", "BC"}) {
        object* components = value_in(view::now, entry(mk, colour));
        if (components && kind_of(components) == k_array && components->array->count > 0) return true;
    }
    return false;
}

bool signature_checks::empty_appearance(object* face) {
    if (face && kind_of(face) == k_dictionary) {
        bool empty = true;
        dict_for_each(face->dict, [&](object*, object* state) {
            empty = blank_stream(value_in(view::now, state));
            return empty;
        });
        return empty;
    }
    return blank_stream(face);
}

bool signature_checks::blank_stream(object* face) {
    // Anything but a stream is nothing a viewer draws.
    if (!face || kind_of(face) != k_stream) return true;
    uint8_t* data = nullptr;
    uint64_t length = 0;
    // Data that cannot be decoded cannot be shown to be empty.
    if (object_stream_decode_all(doc_, face, &data, &length) < 0) return false;
    lib_unique<uint8_t> held(data);
    for (uint64_t i = 0; i < length; ++i)
        if (!is_white(data[i])) return false;
    return true;
}

}  // namespace quenz::pdf::integrity
