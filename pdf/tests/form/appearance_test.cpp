// Seal appearances: the two nested forms for each page rotation (own and
// inherited, 450 and -90 included), blend modes, the modes N/R/D, exact
// sizes from the Rect, what is queued, and the refusals.
#include "form/form_support.h"

namespace quenz::pdf::test {
namespace {

// Catalog 1, Pages 2 (with `pages_extra`), page 3 (with `page_extra`), the
// field 4 over `rect` on page 3.
std::string appearance_document(const std::string& pages_extra, const std::string& page_extra,
                                const std::string& rect = "[100 200 250 260]") {
    // The highest object number here is 4, so the objects an appearance adds are numbered from 5:
    // image 5, inner form 6, outer form 7. The tests compare those numbers as text, and another
    // object in this document would shift them.
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + pages_extra + " >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>");
    b.object(4, "<< /FT /Sig /T (S) /Subtype /Widget /P 3 0 R /Rect " + rect + " >>");
    return b.finish(b.classic("/Root 1 0 R"));
}

// A 1 x 1 RGB image XObject, direct.
object_ptr tiny_image(QuenzPdfFile_st* file, const char* subtype = "Image") {
    // The Subtype is a parameter so that Refusals can make a stream that differs from an accepted
    // image in this one entry.
    parsed p = parse("<< /Type /XObject /Subtype /" + std::string(subtype) +
                     " /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>");
    input_stream_ptr data = memory_stream("\xFF\x00\x00");
    return object_ptr(QuenzPdfNewStream(file, p.object.get(), data.get()));
}

// The strings are copies, so they outlast the document they were read from. Those after the point
// where parts_of() stops stay empty.
struct form_parts {
    int rc = 0;
    std::string outer_dict, outer_content, inner_dict, inner_content;
    object_ptr appearance;
};

// Walks from the appearance dictionary through `key` to the outer form, then through its
// Resources, XObject and img1 to the inner form, noting each form's dictionary and content as
// text.
form_parts parts_of(QuenzPdfFile_st* file, QuenzPdfObject_st* appearance, const char* key = "N") {
    form_parts p;
    object_ptr outer = value_of(file, appearance, key);
    QuenzPdfObject_st* dict = nullptr;
    if (!outer || QuenzPdfObjectGetStreamDictionary(outer.get(), &dict) < 0) {
        p.rc = -1;
        return p;
    }
    // The dictionary handed out belongs to the caller, so it is wrapped as soon as the call has
    // succeeded.
    object_ptr outer_dict(dict);
    p.outer_dict = flat(outer_dict.get());
    p.outer_content = stream_data(file, outer.get());
    object_ptr resources = value_of(file, outer_dict.get(), "Resources");
    object_ptr xobjects = value_of(file, resources.get(), "XObject");
    object_ptr inner = value_of(file, xobjects.get(), "img1");
    QuenzPdfObject_st* inner_dict = nullptr;
    if (!inner || QuenzPdfObjectGetStreamDictionary(inner.get(), &inner_dict) < 0) {
        p.rc = -2;
        return p;
    }
    object_ptr inner_held(inner_dict);
    p.inner_dict = flat(inner_dict);
    p.inner_content = stream_data(file, inner.get());
    return p;
}

// Parses the document, sets a tiny image as the appearance of its signature field and reads both
// forms back. The parsed document is declared first and so destroyed last, after the field, image
// and appearance that came from it.
form_parts build(const std::string& document, const char* blend = nullptr, int mode = QUENZ_PDF_AP_NORMAL) {
    form_parts result;
    parsed_document d = parse_document(document);
    EXPECT_EQ(d.rc, 0);
    field_ptr field_held = signature_field_at(d.file.get());
    QuenzPdfSignatureField_st* field = field_held.get();
    object_ptr image = tiny_image(d.file.get());
    QuenzPdfObject_st* appearance = nullptr;
    result.rc =
        QuenzPdfSignatureFieldSetBitmapObjectAP(d.file.get(), field, mode, blend, image.get(), &appearance);
    // A refused call leaves no appearance to walk, so only the return code goes back.
    if (result.rc < 0) return result;
    object_ptr held(appearance);
    // The mode is the index, so the mode constants have to be 1, 2 and 3 in the order N, R, D. The
    // empty entry fills place 0, a mode the setter refuses before this point.
    static const char* const keys[] = {"", "N", "R", "D"};
    form_parts p = parts_of(d.file.get(), appearance, keys[mode]);
    // The setter's own code replaces the one from the walk; a walk that stopped early shows in the
    // empty strings instead.
    p.rc = result.rc;
    return p;
}

// Compared as a whole, so the order of the keys counts too. The BBox is the Rect moved to the
// origin, 250 - 100 = 150 by 260 - 200 = 60, and Length 28 is the size of the outer content
// RotationsTable expects. Object 6 is the inner form.
const std::string k_outer_dict =
    "<< /Resources << /XObject << /img1 6 0 R >> /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >> /FormType "
    "1 "
    "/Subtype /Form /Length 28 /BBox [0 0 150 60] /Type /XObject >>";

TEST(Appearance, RotationsTable) {
    // An empty `matrix` means that the inner form must have no Matrix at all, not an identity one.
    struct row {
        const char* what;
        std::string pages_extra, page_extra;
        std::string bbox, matrix, scale;
    };
    // A quarter turn swaps the sides of the inner BBox, and the Matrix brings the box back onto
    // the 150 by 60 area. For 90, [0 1 -1 0 150 0] maps (x, y) to (150 - y, x): (0, 0) goes to
    // (150, 0) and (60, 150) to (0, 60). Angles are taken modulo 360, so 450 gives 90 and -450
    // gives 270.
    const row rows[] = {
        {"unrotated", "", "", "[0 0 150 60]", "", "150 0 0 60 0 0 cm"},
        {"Rotate 90 on the root", "/Rotate 90", "", "[0 0 60 150]", "[0 1 -1 0 150 0]", "60 0 0 150 0 0 cm"},
        {"Rotate 90 of the page", "", "/Rotate 90", "[0 0 60 150]", "[0 1 -1 0 150 0]", "60 0 0 150 0 0 cm"},
        {"Rotate 180", "", "/Rotate 180", "[0 0 150 60]", "[-1 0 0 -1 150 60]", "150 0 0 60 0 0 cm"},
        {"Rotate 270", "/Rotate 270", "", "[0 0 60 150]", "[0 -1 1 0 0 60]", "60 0 0 150 0 0 cm"},
        {"Rotate 450 behaves as 90", "", "/Rotate 450", "[0 0 60 150]", "[0 1 -1 0 150 0]",
         "60 0 0 150 0 0 cm"},
        {"Rotate -90 behaves as 270", "", "/Rotate -90", "[0 0 60 150]", "[0 -1 1 0 0 60]",
         "60 0 0 150 0 0 cm"},
        {"Rotate -180 behaves as 180", "/Rotate -180", "", "[0 0 150 60]", "[-1 0 0 -1 150 60]",
         "150 0 0 60 0 0 cm"},
        {"Rotate -270 behaves as 90", "", "/Rotate -270", "[0 0 60 150]", "[0 1 -1 0 150 0]",
         "60 0 0 150 0 0 cm"},
        {"Rotate -450 behaves as 270", "", "/Rotate -450", "[0 0 60 150]", "[0 -1 1 0 0 60]",
         "60 0 0 150 0 0 cm"},
        {"Rotate 45 is no quarter turn", "", "/Rotate 45", "[0 0 150 60]", "", "150 0 0 60 0 0 cm"},
        {"an unreadable Rotate counts as 0", "", "/Rotate /Ninety", "[0 0 150 60]", "", "150 0 0 60 0 0 cm"},
    };
    for (const row& r : rows) {
        // Each row gets a document of its own, so the new objects start at 5 again and one
        // expected outer dictionary fits all rows.
        form_parts p = build(appearance_document(r.pages_extra, r.page_extra));
        ASSERT_EQ(p.rc, 0) << r.what;
        // The outer form is the same for every rotation; only the inner form carries the turn.
        EXPECT_EQ(p.outer_dict, k_outer_dict) << r.what;
        EXPECT_EQ(p.outer_content, "q\n1 0 0 1 0 0 cm\n/img1 Do\nQ\n") << r.what;
        // An image is painted into the unit square, so the cm operator has to stretch it to the
        // sides of the inner BBox, 60 by 150 after a quarter turn.
        EXPECT_EQ(p.inner_content, "q\n" + r.scale + "\n/img2 Do\nQ\n") << r.what;
        EXPECT_NE(p.inner_dict.find("/BBox " + r.bbox), std::string::npos) << r.what << ": " << p.inner_dict;
        if (r.matrix.empty())
            EXPECT_EQ(p.inner_dict.find("/Matrix"), std::string::npos) << r.what;
        else
            EXPECT_NE(p.inner_dict.find("/Matrix " + r.matrix), std::string::npos)
                << r.what << ": " << p.inner_dict;
        EXPECT_NE(p.inner_dict.find("/XObject << /img2 5 0 R >>"), std::string::npos)
            << r.what << ": " << p.inner_dict;
        EXPECT_EQ(p.inner_dict.find("ExtGState"), std::string::npos) << r.what;
    }
}

TEST(Appearance, ExactSizesBlendModeAndModes) {
    // Decimal sizes are exact; a Rect written right to left gives a negative
    // width, as written.
    form_parts p = build(appearance_document("", "", "[10.25 0.1 110.5 50.3]"));
    ASSERT_EQ(p.rc, 0);
    // The width is 110.5 - 10.25 = 100.25 and the height 50.3 - 0.1 = 50.2. Neither 50.3 nor 0.1
    // has an exact binary form, so a size worked out in floating point could print stray digits
    // here.
    EXPECT_EQ(p.inner_content, "q\n100.25 0 0 50.2 0 0 cm\n/img2 Do\nQ\n");
    p = build(appearance_document("", "", "[250 200 100 260]"));
    ASSERT_EQ(p.rc, 0);
    // 100 - 250 = -150: the corners are not put in order first.
    EXPECT_EQ(p.inner_content, "q\n-150 0 0 60 0 0 cm\n/img2 Do\nQ\n");

    p = build(appearance_document("", ""), "Multiply");
    ASSERT_EQ(p.rc, 0);
    // The blend mode has to be set before the image is drawn, and inside q and Q so that it ends
    // with the form's content.
    EXPECT_EQ(p.inner_content, "q\n/gs1 gs\n150 0 0 60 0 0 cm\n/img2 Do\nQ\n");
    EXPECT_NE(p.inner_dict.find("/ExtGState << /gs1 << /BM /Multiply >> >>"), std::string::npos)
        << p.inner_dict;
    EXPECT_EQ(p.outer_dict, k_outer_dict);

    for (int mode : {QUENZ_PDF_AP_ROLLOVER, QUENZ_PDF_AP_DOWN}) {
        // build() looks under the key of the mode, so an appearance filed under another key would
        // leave the outer content empty.
        p = build(appearance_document("", ""), nullptr, mode);
        EXPECT_EQ(p.rc, 0) << mode;
        EXPECT_EQ(p.outer_content, "q\n1 0 0 1 0 0 cm\n/img1 Do\nQ\n") << mode;
    }
}

TEST(Appearance, QueuedObjectsAndMergeOnSigning) {
    memory_document m = open_document(appearance_document("", ""));
    QuenzPdfFile_st* file = m.file();
    QuenzPdfAcroForm_st* form = nullptr;
    ASSERT_EQ(QuenzPdfFileGetAcroForm(file, &form), 0);
    acroform_ptr form_held(form);
    QuenzPdfSignatureField_st* field = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(file, form, 0, &field), 0);
    field_ptr field_held(field);
    // A 1 x 1 BMP: red.
    std::string bmp =
        "BM" + std::string("\x3A\0\0\0", 4) + std::string(4, '\0') + std::string("\x36\0\0\0", 4) +
        std::string("\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0", 16) + std::string(8, '\0') +
        std::string("\x13\x0B\0\0\x13\x0B\0\0", 8) + std::string(8, '\0') + std::string("\0\0\xFF\0", 4);
    // The pieces contain NUL bytes, so each is given its length by hand; they add up to 2 + 4 + 4
    // + 4 + 16 + 8 + 8 + 8 + 4 = 58.
    ASSERT_EQ(bmp.size(), 58u);
    input_stream_ptr picture = memory_stream(bmp);
    QuenzPdfObject_st* appearance = nullptr;
    ASSERT_EQ(QuenzPdfSignatureFieldSetBitmapAP(file, field, QUENZ_PDF_AP_NORMAL, nullptr, picture.get(),
                                                &appearance),
              0);
    object_ptr ap(appearance);
    // The image 5, inner form 6 and outer form 7 are queued; the field is
    // not changed until it is signed.
    int rc = 0;
    std::string out = m.save(&rc);
    ASSERT_EQ(rc, 0);
    // Saving appends to the original bytes, so what follows the original length is the update
    // alone. Searching the whole file would find the field 4 of the original as well.
    std::string update = out.substr(appearance_document("", "").size());
    for (const char* object : {"5 0 obj", "6 0 obj", "7 0 obj"})
        EXPECT_NE(update.find(object), std::string::npos) << object;
    EXPECT_EQ(update.find("4 0 obj"), std::string::npos);
    EXPECT_NE(update.find("/Subtype /Image"), std::string::npos);

    // Setting AP at once writes the field with it.
    ASSERT_EQ(QuenzPdfSignatureFieldSetAPObject(file, field, ap.get()), 0);
    out = m.save(&rc);
    ASSERT_EQ(rc, 0);
    // The saved bytes are parsed afresh, so the check sees what a reader of the file finds and not
    // the state held in memory.
    parsed_document back = parse_document(out);
    object_ptr four = object_number(back.file.get(), 4);
    EXPECT_EQ(flat(value_of(back.file.get(), four.get(), "AP").get()), "<< /N 7 0 R >>");
}

TEST(Appearance, Refusals) {
    // Every row shares this field with its unusable Rect. The rows that expect another code
    // therefore also show that arguments and the image are checked before the Rect is read.
    parsed_document d = parse_document(appearance_document("", "", "[0 0 (x) 10]"));
    QuenzPdfAcroForm_st* form = nullptr;
    ASSERT_EQ(QuenzPdfFileGetAcroForm(d.file.get(), &form), 0);
    acroform_ptr form_held(form);
    QuenzPdfSignatureField_st* field = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(d.file.get(), form, 0, &field), 0);
    field_ptr field_held(field);
    QuenzPdfFile_st* file = d.file.get();
    object_ptr image = tiny_image(file);
    object_ptr form_image = tiny_image(file, "Form");
    object_ptr not_stream(QuenzPdfNewDictionary());
    input_stream_ptr text_picture = memory_stream("not a picture at all");
    // `rc` is filled while the table is built, so all the calls have run, in the order of the
    // rows, before the first comparison.
    struct row {
        const char* what;
        int rc;
        int expected;
    };
    const row rows[] = {
        {"mode 0", QuenzPdfSignatureFieldSetBitmapObjectAP(file, field, 0, nullptr, image.get(), nullptr),
         QUENZ_PDF_E_ARGUMENT},
        {"mode 4", QuenzPdfSignatureFieldSetBitmapObjectAP(file, field, 4, nullptr, image.get(), nullptr),
         QUENZ_PDF_E_ARGUMENT},
        {"no image", QuenzPdfSignatureFieldSetBitmapObjectAP(file, field, 1, nullptr, nullptr, nullptr),
         QUENZ_PDF_E_ARGUMENT},
        {"no field", QuenzPdfSignatureFieldSetBitmapObjectAP(file, nullptr, 1, nullptr, image.get(), nullptr),
         QUENZ_PDF_E_ARGUMENT},
        {"Subtype Form",
         QuenzPdfSignatureFieldSetBitmapObjectAP(file, field, 1, nullptr, form_image.get(), nullptr),
         QUENZ_PDF_E_NOT_IMAGE},
        {"not a stream",
         QuenzPdfSignatureFieldSetBitmapObjectAP(file, field, 1, nullptr, not_stream.get(), nullptr),
         QUENZ_PDF_E_NOT_IMAGE},
        {"Rect with a string",
         QuenzPdfSignatureFieldSetBitmapObjectAP(file, field, 1, nullptr, image.get(), nullptr),
         QUENZ_PDF_E_BAD_RECT},
        {"not a picture",
         QuenzPdfSignatureFieldSetBitmapAP(file, field, 1, nullptr, text_picture.get(), nullptr),
         QUENZ_PDF_E_NO_IMAGE_HANDLER},
        {"no file",
         QuenzPdfSignatureFieldSetBitmapAP(nullptr, field, 1, nullptr, text_picture.get(), nullptr),
         QUENZ_PDF_E_ARGUMENT},
        {"no AP", QuenzPdfSignatureFieldSetAPObject(file, field, nullptr), QUENZ_PDF_E_ARGUMENT},
    };
    for (const row& r : rows) EXPECT_EQ(r.rc, r.expected) << r.what;
}

}  // namespace
}  // namespace quenz::pdf::test
