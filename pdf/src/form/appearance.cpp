// Seal appearances: a picture scaled to a field's rectangle and turned
// against the page's rotation, as two nested form XObjects. The outer one is
// the appearance stream and always spans [0 0 w h]; the inner one carries
// the rotation, so the picture stands upright however the page is shown.
#include "form/appearance.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/edge.h"
#include "crypto/cipher_dispatch.h"
#include "document/document.h"
#include "document/pages.h"
#include "document/update_writer.h"
#include "form/form.h"
#include "image/image.h"
#include "io/memory_streams.h"
#include "object/object_access.h"
#include "stream/stream_object.h"
#include "stream/stream_record.h"
#include "text/real_values.h"

namespace quenz::pdf {
namespace {

// Exactly the outer form's content: draw the inner form untransformed.
constexpr char k_outer_content[] = "q\n1 0 0 1 0 0 cm\n/img1 Do\nQ\n";
// sizeof counts the terminating NUL, so one is subtracted; the same expression gives the stream's
// length when the outer form is queued. Editing the content means editing this number too.
static_assert(sizeof k_outer_content - 1 == 28, "the outer content is 28 bytes");

// Gives nullptr for any other mode. Both bitmap setters refuse such a mode up front, so the key
// that finally reaches put_entry is never null.
const char* mode_key(int mode) {
    switch (mode) {
        case QUENZ_PDF_AP_NORMAL:
            return "N";
        case QUENZ_PDF_AP_ROLLOVER:
            return "R";
        case QUENZ_PDF_AP_DOWN:
            return "D";
        default:
            return nullptr;
    }
}

// The length comes from strlen, so the name ends at the first NUL.
object* name_object(const char* text) {
    return new_name(text, std::strlen(text));
}

// Takes any objects, not just integers: the BBox and Matrix arrays also hold the computed w and h.
// The items stay owned by the caller's obj_refs, which is why one zero can be passed several
// times, while the array itself is handed over to the caller.
object* integer_array(std::initializer_list<object*> items) {
    obj_ref a(new_array(static_cast<uint32_t>(items.size())));
    for (object* item : items) array_append(a->array, item);
    return a.release_ownership();
}

// << /XObject << /name drawn >> /ProcSet [...] [/ExtGState << /gs1 << /BM /blend >> >>] >>
object* add_image_resources(const char* name, object* drawn, const char* blend) {
    obj_ref resources(new_dictionary());
    obj_ref xobjects(new_dictionary());
    dict_set(xobjects->dict, name, drawn);
    dict_set(resources->dict, "XObject", xobjects.get());
    obj_ref procset(new_array(5));
    for (const char* set : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) {
        obj_ref n(name_object(set));
        array_append(procset->array, n.get());
    }
    dict_set(resources->dict, "ProcSet", procset.get());
    // Without a blend mode no ExtGState is written. The key gs1 must match the "/gs1 gs" that
    // new_image_form_xobject writes under the same condition, or the content would name a missing
    // resource.
    if (blend) {
        obj_ref mode(name_object(blend));
        obj_ref state(new_dictionary());
        dict_set(state->dict, "BM", mode.get());
        obj_ref states(new_dictionary());
        dict_set(states->dict, "gs1", state.get());
        dict_set(resources->dict, "ExtGState", states.get());
    }
    return resources.release_ownership();
}

// << /Type /XObject /Subtype /Form /FormType 1 /Resources ... >>
object* form_dictionary(object* resources) {
    obj_ref dict(new_dictionary());
    obj_ref type(name_object("XObject"));
    obj_ref subtype(name_object("Form"));
    obj_ref form_type(new_integer(1));
    dict_set(dict->dict, "Type", type.get());
    dict_set(dict->dict, "Subtype", subtype.get());
    dict_set(dict->dict, "FormType", form_type.get());
    dict_set(dict->dict, "Resources", resources);
    return dict.release_ownership();
}

// The form's content as a new indirect stream, queued for the update.
void queue_form_stream(QuenzPdfFile_st* file, object* dict, const char* content, size_t length,
                       obj_ref& reference) {
    input_stream_ref data(new_memory_input_stream(content, 0, length, 1));
    if (!data.get()) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    check(new_stream_indirect_reference(file, dict, data.get(), reference.out()));
    check(file_add_update_object(file, reference.get()));
}

// The page rotation brought into 0..359; 0 when it cannot be read. A
// negative Rotate turns the page counter-clockwise, so -90 is shown as 270
// and the picture must turn the same way.
int64_t field_rotation(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field) {
    // The page held by the field wins; the dictionary's P entry is read only when there is none.
    obj_ref page(dup(field->page));
    if (!page && dictionary_get_value(file, field->dict, "P", page.out()) < 0) return 0;
    int64_t rotate = 0;
    if (code_of([&] { return page_get_rotate(file, page.get(), &rotate); }) < 0) return 0;
    // The remainder keeps the sign of the dividend: 450 gives 90, while -450 gives -90 and becomes
    // 270 below.
    int64_t r = rotate % 360;
    return r < 0 ? r + 360 : r;
}

// The number as text for a content stream. A value that cannot be written this way is reported as
// a bad Rect, since the widths and heights passed in come from there.
std::string decimal_text(object* number) {
    char* text = nullptr;
    if (code_of([&] { return object_get_real_string(number, &text); }) < 0)
        throw pdf_error(QUENZ_PDF_E_BAD_RECT);
    // Copied before the library's buffer is freed on the next line.
    std::string s(text);
    lib_free(text);
    return s;
}

// The inner form: the image over [0 0 W H] with the rotation's Matrix.
// Gives its reference and the plain BBox [0 0 w h].
void new_image_form_xobject(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const char* blend,
                            object* image, obj_ref& reference, obj_ref& plain_bbox) {
    obj_ref rect = entry_of(file, field->dict, "Rect");
    uint32_t n = 0;
    if (object_get_array_size(rect.get(), &n) < 0 || n != 4) throw pdf_error(QUENZ_PDF_E_BAD_RECT);
    obj_ref corner[4];
    for (uint32_t i = 0; i < 4; ++i) corner[i] = element_of(file, rect.get(), i);
    // Exact arithmetic, no normalising: a Rect written right to left gives
    // a negative width, as the caller wrote it.
    obj_ref w(pointer_or_null([&] { return real_sub(corner[2].get(), corner[0].get()); }));
    // For a Rect of [100 200 300 250], w is 200 and h is 50.
    obj_ref h(pointer_or_null([&] { return real_sub(corner[3].get(), corner[1].get()); }));
    if (!w || !h) throw pdf_error(QUENZ_PDF_E_BAD_RECT);
    obj_ref zero(new_integer(0));
    // The outer form takes this box unswapped, whatever the rotation, because the inner Matrix
    // maps the turned picture back onto it.
    plain_bbox.reset(integer_array({zero.get(), zero.get(), w.get(), h.get()}));

    obj_ref resources(add_image_resources("img2", image, blend));
    obj_ref dict(form_dictionary(resources.get()));
    int64_t rotation = field_rotation(file, field);
    // A quarter turn swaps the sides: with w 200 and h 50 the inner BBox becomes [0 0 50 200].
    bool quarter = rotation == 90 || rotation == 270;
    obj_ref bbox(quarter ? integer_array({zero.get(), zero.get(), h.get(), w.get()}) : dup(plain_bbox.get()));
    dict_set(dict->dict, "BBox", bbox.get());
    // Borrowed from bbox, so valid only while it lives. After a quarter turn this is h, not w.
    object* width = bbox->array->items[2];
    object* height = bbox->array->items[3];

    // Each matrix turns the box about the origin and then shifts it back onto [0 0 w h]. At 90,
    // (x, y) goes to (w - y, x), so with w 200 and h 50 the corner (50, 200) lands on (0, 50). At
    // 180 it goes to (w - x, h - y), at 270 to (y, h - x). Any other rotation, 0 included, gets no
    // Matrix, which means identity.
    if (rotation == 90 || rotation == 180 || rotation == 270) {
        obj_ref one(new_integer(1));
        obj_ref minus_one(new_integer(-1));
        obj_ref matrix;
        if (rotation == 90)
            matrix.reset(
                integer_array({zero.get(), one.get(), minus_one.get(), zero.get(), w.get(), zero.get()}));
        else if (rotation == 180)
            matrix.reset(
                integer_array({minus_one.get(), zero.get(), zero.get(), minus_one.get(), w.get(), h.get()}));
        else
            matrix.reset(
                integer_array({zero.get(), minus_one.get(), one.get(), zero.get(), zero.get(), h.get()}));
        dict_set(dict->dict, "Matrix", matrix.get());
    }

    std::string content = "q\n";
    // Set before the image is drawn and inside q and Q, so the blend mode covers the picture and
    // nothing after it.
    if (blend) content += "/gs1 gs\n";
    // An image fills the unit square, so the cm scales it to the inner box: "50 0 0 200 0 0 cm"
    // for the 90 degree case above.
    content += decimal_text(width) + " 0 0 " + decimal_text(height) + " 0 0 cm\n/img2 Do\nQ\n";
    queue_form_stream(file, dict.get(), content.data(), content.size(), reference);
}

// The image must be a stream with Type XObject and Subtype Image.
bool is_image_xobject(QuenzPdfFile_st* file, object* image) {
    // The type is tested on the target, so a reference to an image passes as well as the stream
    // itself.
    object* stream = nullptr;
    if (target_of(image, &stream) < 0 || kind_of(stream) != k_stream) return false;
    object* dict = stream->stream->dict;
    const char* type = nullptr;
    const char* subtype = nullptr;
    // The && order matters: type and subtype are compared only once their lookup has succeeded, as
    // they are null until then.
    return dictionary_get_name_value(file, dict, "Type", &type) == 0 && std::strcmp(type, "XObject") == 0 &&
           dictionary_get_name_value(file, dict, "Subtype", &subtype) == 0 &&
           std::strcmp(subtype, "Image") == 0;
}

void set_bitmap_object_ap(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int mode,
                          const char* blend, object* image, object** appearance) {
    // Tested before this function queues anything for the update.
    if (!is_image_xobject(file, image)) throw pdf_error(QUENZ_PDF_E_NOT_IMAGE);
    obj_ref indirect_image;
    // A resource dictionary must refer to a stream indirectly, so a direct image gets a reference
    // and is queued. One that is already a reference is only shared, not queued again.
    if (is_direct(image)) {
        check(stream_new_indirect_reference(file, image, indirect_image.out()));
        check(file_add_update_object(file, indirect_image.get()));
    } else {
        indirect_image.reset(dup(image));
    }

    obj_ref inner, bbox;
    new_image_form_xobject(file, field, blend, indirect_image.get(), inner, bbox);

    // No blend here: the inner form already applies it, and giving it twice would blend the result
    // again.
    obj_ref resources(add_image_resources("img1", inner.get(), nullptr));
    obj_ref dict(new_dictionary());
    dict_set(dict->dict, "BBox", bbox.get());
    obj_ref form(form_dictionary(resources.get()));
    // The form's entries join the BBox already set. form_dictionary makes no BBox, so nothing is
    // overwritten.
    dict_for_each(form->dict, [&](object* key, object* value) {
        dict_set(dict->dict, key, value);
        return true;
    });
    obj_ref outer;
    queue_form_stream(file, dict.get(), k_outer_content, sizeof k_outer_content - 1, outer);

    // Done last, once both streams are queued, so a failure before this leaves the field's
    // appearance as it was.
    put_entry(file, field->appearance, mode_key(mode), outer.get());
    // The result is optional. What the caller gets is the whole appearance dictionary, not the new
    // stream, with a reference of its own.
    if (appearance) {
        *appearance = dup(field->appearance);
        if (!*appearance) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    }
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int signature_field_set_bitmap_object_ap(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int mode,
                                         const char* blendMode, QuenzPdfObject_st* image,
                                         QuenzPdfObject_st** appearance) {
    if (!file || !field || !mode_key(mode)) return QUENZ_PDF_E_ARGUMENT;
    if (!file_check_standard_security_right(file, k_right_fill)) return QUENZ_PDF_E_PERMISSION;
    // Tested after the permission, so a null image without the fill right gives
    // QUENZ_PDF_E_PERMISSION.
    if (!image) return QUENZ_PDF_E_ARGUMENT;
    set_bitmap_object_ap(file, field, mode, blendMode, image, appearance);
    return QUENZ_PDF_OK;
}

int signature_field_set_bitmap_ap(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int mode,
                                  const char* blendMode, QuenzPdfInputStream_st* picture,
                                  QuenzPdfObject_st** appearance) {
    if (!file || !field || !mode_key(mode) || !picture) return QUENZ_PDF_E_ARGUMENT;
    if (!file_check_standard_security_right(file, k_right_fill)) return QUENZ_PDF_E_PERMISSION;
    obj_ref image;
    check(load_image(file, picture, image.out()));
    obj_ref reference;
    // The loaded image is made indirect and queued here, so set_bitmap_object_ap receives a
    // reference and takes its sharing branch.
    check(stream_new_indirect_reference(file, image.get(), reference.out()));
    check(file_add_update_object(file, reference.get()));
    set_bitmap_object_ap(file, field, mode, blendMode, reference.get(), appearance);
    return QUENZ_PDF_OK;
}

int signature_field_set_ap_object(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                  QuenzPdfObject_st* ap) {
    if (!file_check_standard_security_right(file, k_right_fill)) return QUENZ_PDF_E_PERMISSION;
    put_entry(file, field->dict, "AP", ap);
    // The new reference is taken before the old one is released, so passing the field's current
    // appearance back in does not drop it in between.
    object* old = field->appearance;
    field->appearance = dup(ap);
    release(old);
    return file_add_update_object(file, field->dict);
}

}  // namespace quenz::pdf
