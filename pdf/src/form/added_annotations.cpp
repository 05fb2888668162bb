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
#include <cstdio>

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

uint64_t signature_checks::signed_field_above(object* widget, view which) {
    object* at = widget;
    for (unsigned depth = 0; at && depth < k_max_parent_walk; ++depth) {
        if (entry(at, "FT")) return 0;
        object* parent = entry(at, "Parent");
        if (!parent || !is_reference(parent)) return 0;
        if (entry(value_in(view::signed_revision, parent), "V")) return parent->ref.number;
        at = value_in(which, parent);
    }
    return 0;
}

bool signature_checks::holds_signature(object* field) {
    object* stored = entry(field, "V");
    if (!stored) return false;
    if (!is_reference(stored)) return true;
    // A value that cannot be read is a signature that fails, as
    // verification takes it; one that leads to null is none.
    if (resolve_reference(doc_, stored) < 0) return true;
    return !object_is_null(stored);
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
    if (const uint64_t signed_field = signed_field_above(v, view::now))
        refuse(k_changed, "widget %llu was added to signed field %llu after signing",
               static_cast<ull>(number), static_cast<ull>(signed_field));
    // After a certification that allows no changes, only a document
    // timestamp out of sight may come.
    if (no_changes()) return check_document_timestamp(number, v);
    // What a signed field draws matters only after a certification that
    // allows no new visible field: a document sealed many times is not
    // made to decode every later seal's appearance for every seal before.
    const bool is_signed = field.value && holds_signature(field.value);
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

bool signature_checks::shows_nothing(object* annotation, view which) {
    int64_t flags = 0;
    if (integer_of(value_in(which, entry(annotation, "F")), &flags) && flags_hide(flags)) return true;
    object* rect = value_in(which, entry(annotation, "Rect"));
    if (!rect || kind_of(rect) != k_array || rect->array->count != 4) return false;
    double c[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        object* n = value_in(which, rect->array->items[i]);
        if (!n || object_get_real(n, &c[i]) != QUENZ_PDF_OK) return false;
    }
    return c[0] == c[2] || c[1] == c[3];
}

bool signature_checks::draws(object* annotation) {
    if (shows_nothing(annotation)) return false;
    object* ap = value_in(view::now, entry(annotation, "AP"));
    if (!ap || kind_of(ap) != k_dictionary) return false;
    for (const char* face : {"N", "R", "D"})
        if (!empty_appearance(value_in(view::now, entry(ap, face)))) return true;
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
