// The certification a signature makes: a DocMDP transform in its
// dictionary's Reference, with the catalog's Perms /DocMDP naming that
// dictionary, on the document's first signature. Its P says what may
// follow: 1 nothing but validation data and document timestamps, 2 also
// filling forms and signing, 3 also annotations. All of it is read as the
// signed revision has it, so no later revision can make a signature
// certify or stop certifying.
#include "form/signature_checks.h"

namespace quenz::pdf::integrity {

namespace {

// What a certification allows when its transform names no P; a P outside
// 1 to 3 is taken as the strictest.
constexpr int64_t k_default_permissions = 2;
constexpr int64_t k_no_changes = 1;
constexpr int64_t k_most_permissions = 3;

}  // namespace

object* signature_checks::signed_trailer() {
    if (later_heads_ >= heads_.size()) refuse(k_unreadable, "the signed revision's trailer cannot be read");
    return doc_->source.sections()[heads_[later_heads_]].trailer;
}

int signature_checks::certification(const char** ignored) {
    *ignored = nullptr;
    object* holder = signed_object(holder_, holder_generation_);
    object* signature = holder ? holder->ind.value : nullptr;
    if (value_in_field_) signature = value_in(view::signed_revision, entry(signature, "V"));
    object* reference = value_in(view::signed_revision, entry(signature, "Reference"));
    if (!reference || kind_of(reference) != k_array) return 0;
    object* transform = nullptr;
    for (uint32_t i = 0; i < reference->array->count && !transform; ++i) {
        object* t = value_in(view::signed_revision, reference->array->items[i]);
        if (is_name(entry(t, "TransformMethod"), "DocMDP")) transform = t;
    }
    if (!transform) return 0;

    object* catalog = value_in(view::signed_revision, entry(signed_trailer(), "Root"));
    object* named = entry(value_in(view::signed_revision, entry(catalog, "Perms")), "DocMDP");
    if (value_in_field_ || !named || !is_reference(named) || named->ref.number != holder_ ||
        named->ref.generation != holder_generation_) {
        *ignored = "the catalog's Perms /DocMDP does not name its signature dictionary";
        return 0;
    }
    if (signed_revision_holds_another_signature(catalog)) {
        *ignored = "it is not the document's first signature";
        return 0;
    }
    object* params = value_in(view::signed_revision, entry(transform, "TransformParams"));
    object* stored = entry(params, "P");
    if (!stored) return static_cast<int>(k_default_permissions);
    int64_t p = 0;
    if (!integer_of(value_in(view::signed_revision, stored), &p) || p < k_no_changes ||
        p > k_most_permissions)
        return static_cast<int>(k_no_changes);
    return static_cast<int>(p);
}

bool signature_checks::signed_revision_holds_another_signature(object* catalog) {
    bool another = false;
    for_each_signed_field(
        value_in(view::signed_revision, entry(catalog, "AcroForm")),
        [&](uint64_t number, object* field, bool signature) {
            object* value = entry(field, "V");
            const bool own = value_in_field_ ? number == holder_
                                             : value && is_reference(value) && value->ref.number == holder_;
            // A value the signed revision has no object
            // for is an empty field.
            another = signature && value && !own && (!is_reference(value) || existed(value->ref.number));
            return !another;
        });
    return another;
}

}  // namespace quenz::pdf::integrity
