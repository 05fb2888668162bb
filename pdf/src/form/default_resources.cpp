// The AcroForm's default resources after signing. A signature may bring
// resources of its own (the font of its appearance), so DR may grow; what
// it held stays as it was. A name it gains must be one no DA of the signed
// revision uses: a viewer that makes a field's appearance again from its DA
// (NeedAppearances) looks the DA's font up in DR, and a font added after
// signing under that name would draw the signed value as other glyphs.
// The AcroForm's own DA may be added on the same grounds, where no field
// of the signed revision would take it.
#include <cstdio>

#include "form/signature_checks.h"
#include "syntax/char_class.h"
#include "text/string_values.h"

namespace quenz::pdf::integrity {

void signature_checks::compare_resources(object* before, object* now, const char* what, unsigned depth) {
    if (no_changes()) refuse_in_comparison("%s was changed", what);
    if (!before) {
        check_gained_resources(nullptr, now, what, depth);
        return explain(now);
    }
    if (!dictionary_of(now)) refuse(k_changed, "%s was removed after signing", what);
    const dict_record* d = dictionary_of(before);
    if (!d) refuse(k_changed, "%s was changed after signing", what);
    dict_for_each(d, [&](object* key, object*) {
        object* x = entry(before, key->name.text);
        object* y = entry(now, key->name.text);
        if (!x || bytes_.same(x, y)) return true;
        object* inner_before = value_in(view::signed_revision, x);
        object* inner_now = value_in(view::now, y);
        if (depth == 0 && kind_of_dictionary(inner_before) && kind_of_dictionary(inner_now)) {
            char inner[96];
            std::snprintf(inner, sizeof inner, "%s /%s", what, key->name.text);
            compare_resources(inner_before, inner_now, inner, 1);
            return true;
        }
        refuse(k_changed, "%s /%s was changed after signing", what, key->name.text);
    });
    check_gained_resources(before, now, what, depth);
    explain(now);
}

void signature_checks::check_gained_resources(object* before, object* now, const char* what, unsigned depth) {
    const dict_record* d = dictionary_of(now);
    if (!d) return;
    dict_for_each(d, [&](object* key, object*) {
        if (before && entry(before, key->name.text)) return true;
        if (depth > 0) {
            check_gained_resource(what, key->name.text);
            return true;
        }
        // A kind of resource the signed revision's DR did not have: every
        // name in it is gained.
        object* kind = value_in(view::now, entry(now, key->name.text));
        char inner[96];
        std::snprintf(inner, sizeof inner, "%s /%s", what, key->name.text);
        if (const dict_record* names = kind_of_dictionary(kind) ? dictionary_of(kind) : nullptr)
            dict_for_each(names, [&](object* name, object*) {
                check_gained_resource(inner, name->name.text);
                return true;
            });
        return true;
    });
}

void signature_checks::check_gained_resource(const char* what, const char* name) {
    learn_da_names();
    auto used = da_names_.find(std::string_view(name));
    if (used == da_names_.end()) return;
    if (used->second == 0)
        refuse(k_changed, "%s gained /%s after signing, which the AcroForm's DA uses", what, name);
    refuse(k_changed, "%s gained /%s after signing, which the DA of field %llu uses", what, name,
           static_cast<ull>(used->second));
}

void signature_checks::compare_form_appearance(object* before, object* now) {
    if (before) refuse(k_changed, "the AcroForm's /DA was changed after signing");
    if (no_changes()) refuse_in_comparison("the AcroForm's /DA was added");
    // A DA added where there was none: a field of variable text (a text
    // or choice field) with no DA of its own nor above it would take it
    // to draw its value again, and would draw it otherwise than signed.
    object* form = value_in(view::signed_revision, entry(signed_catalog_, "AcroForm"));
    for_each_signed_node(form, [&](uint64_t number, object* node, object* type, bool da) {
        const bool variable_text = is_name(type, "Tx") || is_name(type, "Ch");
        if (variable_text && !da && !entry(node, "Kids"))
            refuse(k_changed, "the AcroForm gained a /DA after signing, which field %llu takes",
                   static_cast<ull>(number));
        return true;
    });
    explain(now);
}

namespace {

// The names a DA string's operators use ("/Helv 12 Tf 0 g" uses Helv),
// with their #xx escapes decoded.
template <class F>
void for_each_name(const uint8_t* bytes, uint32_t length, F&& f) {
    for (uint32_t i = 0; i < length;) {
        if (bytes[i++] != '/') continue;
        pdf_string name;
        while (i < length && !is_white(bytes[i]) && !is_delimiter(bytes[i])) {
            if (bytes[i] == '#' && i + 2 < length && hex_value(bytes[i + 1]) >= 0 &&
                hex_value(bytes[i + 2]) >= 0) {
                name.push_back(static_cast<char>(hex_value(bytes[i + 1]) << 4 | hex_value(bytes[i + 2])));
                i += 3;
            } else {
                name.push_back(static_cast<char>(bytes[i++]));
            }
        }
        f(name);
    }
}

}  // namespace

void signature_checks::learn_da_names() {
    if (da_names_learnt_) return;
    da_names_learnt_ = true;
    auto note = [&](object* holder, uint64_t field) {
        object* da = value_in(view::signed_revision, entry(holder, "DA"));
        if (!da || kind_of(da) != k_string) return;
        uint8_t* text = nullptr;
        uint32_t length = 0;
        // A DA that cannot be read names nothing a viewer could use.
        if (object_get_string_value(doc_, da, &text, &length) < 0) return;
        lib_unique<uint8_t> held(text);
        for_each_name(text, length, [&](const pdf_string& name) { da_names_.emplace(name, field); });
    };
    object* form = value_in(view::signed_revision, entry(signed_catalog_, "AcroForm"));
    note(form, 0);
    // Fields and widgets: a DA is inherited, so each one met is used by
    // the node that has it.
    for_each_signed_field(form, [&](uint64_t number, object* field, bool) {
        note(field, number);
        return true;
    });
}

}  // namespace quenz::pdf::integrity
