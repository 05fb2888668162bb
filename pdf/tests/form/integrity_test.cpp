// What a signature signs: a document signed through the library, then
// changed by incremental updates written here as text. Each known way of
// changing a signed document (incremental saving, shadow hide and replace,
// signature wrapping, trailing bytes, universal forgery) must fail with
// its reason; the updates that signing and other writers make (further
// signatures, Info, Metadata, validation data, leftovers) must not.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "document/document.h"
#include "form/form_support.h"
#include "pdf_writer.h"
#include "temp_dir.h"

namespace quenz::pdf::test {
namespace {

// A row of a table of documents: what it is, its text, and what the check
// answers of it (the code, and the reason's text where it refuses).
struct verdict_row {
    const char* what;
    std::string text;
    int rc;
    std::string reason;
};

// Catalog 1 (Fields [4 0 R 11 0 R], Metadata 10), pages 2, page 3 (content
// 5, font 6 as F1, an XObject X1 naming object 40, which does not exist),
// signature fields 4 "S" and 11 "T" (unsigned), a square annotation 7 with
// its appearance 8, Info 9.
struct base_document {
    std::string text;
    uint64_t field_offset;  // of the unsigned field 4
    uint64_t font_offset;   // of the first form of font 6
};

base_document make_base(const std::string& metadata = "10 0 R", const std::string& info = "9 0 R") {
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R] >> /Metadata " +
                    metadata + " >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(
        3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 7 0 R 11 0 R] /Contents 5 0 R "
        "/Resources << /Font << /F1 6 0 R >> /XObject << /X1 40 0 R >> >> >>");
    uint64_t field =
        b.object(4, "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 100 50] /P 3 0 R /T (S) >>");
    const std::string content = "BT /F1 12 Tf 72 700 Td (Pay 100) Tj ET /X1 Do";
    b.object(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.object(7, "<< /Type /Annot /Subtype /Square /Rect [200 200 300 300] /AP << /N 8 0 R >> >>");
    b.object(8,
             "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 14 >>\nstream\n0 0 100 100 "
             "re\nendstream");
    b.object(9, "<< /Title (Before) >>");
    b.object(10, "<< /Type /Metadata /Subtype /XML /Length 6 >>\nstream\n<x:x/>\nendstream");
    b.object(11, "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [300 0 400 50] /P 3 0 R /T (T) >>");
    return {b.finish(b.classic("/Root 1 0 R /Info " + info + " /ID [<01> <02>]")), field, b.offset_of(6)};
}

// Page 3 of make_base, written again with other annotations, content or
// XObjects.
std::string page_text(const std::string& annots = "", const std::string& contents = "5 0 R",
                      const std::string& xobject = "40 0 R") {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 7 0 R 11 0 R" + annots +
           "] /Contents " + contents + " /Resources << /Font << /F1 6 0 R >> /XObject << /X1 " + xobject +
           " >> >> >>";
}

uint64_t last_startxref(const std::string& text) {
    size_t at = text.rfind("startxref");
    return std::stoull(text.substr(at + 9));
}

// An incremental update in a classic table: the objects (number and body),
// then raw entries (number and its 20-byte line without the end of line).
using numbered = std::vector<std::pair<uint64_t, std::string>>;

std::string append(const std::string& text, const numbered& objects, const numbered& entries = {},
                   const std::string& trailer = "/Root 1 0 R /Info 9 0 R", uint32_t generation = 0) {
    return quenz_test::incremental_update(text, objects, trailer, entries, generation);
}

// The largest Size a trailer or cross-reference stream of text gives.
uint64_t largest_size(const std::string& text) {
    uint64_t size = 0;
    static const std::regex size_entry("/Size (\\d+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), size_entry); it != std::sregex_iterator();
         ++it)
        size = std::max<uint64_t>(size, std::stoull((*it)[1]));
    return size;
}

using quenz_test::object_stream;

// An incremental update whose objects sit in an object stream (number
// `container`, its dictionary opened by `stream_first`), listed by a
// cross-reference stream (number container + 1) whose dictionary opens
// with `xref_first` and also holds `entries`; a number the stream holds
// twice is listed at the copy `named` gives.
std::string append_compressed(const std::string& text, const numbered& members, uint64_t container,
                              const std::string& entries = "", const std::string& xref_first = "",
                              const std::string& stream_first = "",
                              const std::map<uint64_t, size_t>& named = {}) {
    return quenz_test::compressed_update(text, members, container,
                                         "/Root 1 0 R /Info 9 0 R" + (entries.empty() ? "" : " " + entries),
                                         named, xref_first, stream_first);
}

// The text of the newest definition of object number.
std::string body_of(const std::string& text, uint64_t number) {
    size_t at = text.rfind("\n" + std::to_string(number) + " 0 obj\n");
    at = text.find("obj\n", at) + 4;
    return text.substr(at, text.find("\nendobj", at) - at);
}

// The object number of field 4's signature dictionary, and the written
// text of that dictionary.
struct signature_object {
    uint64_t number;
    std::string body;
};

signature_object signature_of(const std::string& text) {
    std::smatch m;
    const std::string field = body_of(text, 4);
    EXPECT_TRUE(std::regex_search(field, m, std::regex("/V (\\d+) 0 R")));
    uint64_t number = std::stoull(m[1]);
    return {number, body_of(text, number)};
}

// The document cut short inside the Contents of signature dictionary
// `number`, and the last cross-reference section (lost behind the cut)
// written again after it, as a tool that mends a truncated file's end
// would.
std::string cut_in_signature_value(const std::string& text, uint64_t number) {
    const size_t object = text.rfind("\n" + std::to_string(number) + " 0 obj\n");
    const size_t cut = text.find("/Contents <", object) + 11 + 16;
    const size_t section = text.rfind("\nxref\n") + 1;
    const size_t trailer = text.find("trailer", section);
    EXPECT_LT(cut, section);
    std::string out = text.substr(0, cut) + "\n";
    const uint64_t xref = out.size();
    out += text.substr(section, text.find("startxref", trailer) - section) + "startxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A font that draws "1" as "9": "Pay 100" set in it reads "Pay 900".
const char* const k_nines_font =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [49 "
    "/nine] >> "
    ">>";

std::string with_stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(Integrity, ChangesAfterSigningAndWhatMayFollow) {
    md5_verifier verifier;
    const base_document base = make_base();
    // The font was changed once before signing: what was signed is the
    // second form.
    const std::string before_signing =
        append(base.text, {{6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}});
    const std::string signed_text = sign_field(before_signing, 0);
    const signature_object sig = signature_of(signed_text);
    const std::string sig_number = std::to_string(sig.number);
    // Page 3 written again, with other annotations, content or XObjects.
    auto page = [](const std::string& annots, const std::string& contents = "5 0 R",
                   const std::string& xobject = "40 0 R") { return page_text(annots, contents, xobject); };
    const std::string square = "/Type /Annot /Subtype /Square /Rect [200 200 300 300]";
    char field_rev1[32];
    std::snprintf(field_rev1, sizeof field_rev1, "%010llu 00000 n",
                  static_cast<unsigned long long>(base.field_offset));
    char font_rev1[32];
    std::snprintf(font_rev1, sizeof font_rev1, "%010llu 00000 n",
                  static_cast<unsigned long long>(base.font_offset));
    // The signed field as signing wrote it, to change in rows.
    const std::string signed_field = body_of(signed_text, 4);
    const std::string new_widget =
        "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /T (Later) ";
    // A page-wide signature field 21 whose appearance (22 unless named)
    // paints "Pay 900" over the signed amount, with the value 24 and
    // `more` entries.
    auto overlay_widget = [](const std::string& more = "", const std::string& face = "22") {
        return "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 612 792] /F 4 /P 3 0 R /T (Later) "
               "/AP << /N " +
               face + " 0 R >> /V 24 0 R" + more + " >>";
    };
    const std::string pay_900 =
        with_stream("/Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >>",
                    "1 g 0 0 612 792 re f BT 0 g /F1 12 Tf 72 700 Td (Pay 900) Tj ET");
    const std::string catalog_with_21 =
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R 21 0 R] /SigFlags 3 >> "
        "/Metadata 10 0 R >>";
    // That field with the value `value`: listed by the page, and by the
    // form when `listed`; with `parent`, the field node 23 it names as its
    // Parent. The MD5 stand-in's placeholder is signed, over the revision
    // that adds the field.
    auto overlay_field = [&](const std::string& value, bool listed, const std::string& parent = "") {
        numbered objects = {{3, page(" 21 0 R")},
                            {21, overlay_widget(parent.empty() ? "" : " /Parent 23 0 R")},
                            {22, pay_900}};
        if (listed) objects.push_back({1, catalog_with_21});
        if (!parent.empty()) objects.push_back({23, parent});
        objects.push_back({24, value});
        const std::string text = append(signed_text, objects);
        return value == md5_signature_placeholder() ? md5_signed_last(text) : text;
    };
    // The same listed field, its appearance written first, the field, the
    // page, the catalog and the value 24 `value` kept in the object
    // stream 30 of a later revision.
    auto compressed_overlay = [&](const std::string& value) {
        const std::string text = append_compressed(
            append(signed_text, {{22, pay_900}}),
            {{1, catalog_with_21}, {3, page(" 21 0 R")}, {21, overlay_widget()}, {24, value}}, 30);
        return value == md5_signature_placeholder() ? md5_signed_last(text) : text;
    };
    // Page 3 held twice by the object stream 30 of a later revision, the
    // cross-reference entry naming the signed copy: the other copy (first
    // when `forged_first`) shows the content 20, "Pay 900", which an
    // earlier revision left behind. mupdf keeps a stream's first copy of a
    // number; others read the copy the entry's index names.
    auto page_twice = [&](bool forged_first) {
        const std::string forged = page("", "20 0 R");
        const numbered members =
            forged_first ? numbered{{3, forged}, {3, page("")}} : numbered{{3, page("")}, {3, forged}};
        return append_compressed(
            append(signed_text, {{20, with_stream("", "BT /F1 12 Tf 72 700 Td (Pay 900) Tj ET")}}), members,
            30, "", "", "", {{3, forged_first ? 1 : 0}});
    };
    const std::string bare_value = "<< /Type /Sig >>";
    const std::string signed_overlay = overlay_field(md5_signature_placeholder(), true);
    // The same field whose signature the verifier finds not valid (its
    // value's first digit changed), or cannot verify (a kind of signature
    // no handler takes): the report says so, so the field may draw.
    std::string not_valid_overlay = signed_overlay;
    const size_t digit = not_valid_overlay.rfind("/Contents <") + 11;
    not_valid_overlay[digit] = not_valid_overlay[digit] == '0' ? '1' : '0';
    std::string unknown_kind = md5_signature_placeholder();
    unknown_kind.replace(unknown_kind.find("quenz.test.md5"), 14, "quenz.test.xyz");
    const std::string unverifiable_overlay = md5_signed_last(overlay_field(unknown_kind, true));
    // What the signed overlay's field shows written again by the revision
    // that follows, its first object; signed again by the value 26 when
    // `signed_again`.
    auto overlay_rewritten = [&](bool signed_again) {
        const std::string face =
            with_stream("/Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >>",
                        "1 g 0 0 612 792 re f BT 0 g /F1 12 Tf 72 700 Td (Pay 990) Tj ET");
        if (!signed_again) return append(signed_overlay, {{21, overlay_widget("", "25")}, {25, face}});
        std::string widget = overlay_widget("", "25");
        widget.replace(widget.find("/V 24 0 R"), 9, "/V 26 0 R");
        return md5_signed_last(
            append(signed_overlay, {{21, widget}, {25, face}, {26, md5_signature_placeholder()}}));
    };

    // Page 3 written again with /Resources twice: first one whose /Font
    // gives /F1 twice, `f1` first and the signed font last, then the
    // signed one.
    auto resources_twice = [&](const std::string& f1) {
        return "<< /Resources << /Font << /F1 " + f1 + " /F1 6 0 R >> /XObject << /X1 40 0 R >> >> " +
               page("").substr(3);
    };
    // Before signing, the page's resources name the spot colour CS0, its
    // tint a function inside the colour space's array. Written again, the
    // page gives /CS0 twice: first an array whose function gives /C1 twice,
    // `c1` first and the signed colour last, then the signed array.
    auto separation_page = [](const std::string& cs0) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 7 0 R 11 0 R] /Contents "
               "5 0 R "
               "/Resources << /Font << /F1 6 0 R >> /ColorSpace << " +
               cs0 +
               "/CS0 [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] "
               "/N 1 "
               ">>] >> >> >>";
    };
    const std::string signed_separation = sign_field(append(before_signing, {{3, separation_page("")}}), 0);
    auto cs0_twice = [&](const std::string& c1) {
        return append(
            signed_separation,
            {{3, separation_page("/CS0 [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
                                 "/C0 [1 1 1] /C1 " +
                                 c1 + " /C1 [0 0 0] /N 1 >>] ")}});
    };
    // An empty signature field 21 added over the signed amount, printed,
    // without an appearance, with /MK twice: first one that gives /BG
    // twice, `bg` first and no colour last, then one without colour.
    auto unsigned_field_mk_twice = [&](const std::string& bg) {
        return append(signed_text,
                      {{1, catalog_with_21},
                       {3, page(" 21 0 R")},
                       {21,
                        "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [60 690 200 720] /F 4 /P 3 0 R /T "
                        "(Later) /MK << /BG " +
                            bg + " /BG [] >> /MK << /BG [] >> >>"}});
    };

    struct row {
        const char* what;
        std::string text;
        int rc;              // of the check and of verification
        std::string reason;  // a fragment of the text
        int coverage = QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES;
    };
    const int changed = QUENZ_PDF_E_CHANGED_AFTER_SIGNING;
    const row rows[] = {
        {"nothing after the signature", signed_text, 0, "", QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT},
        // Incremental saving attack: what the page shows is replaced.
        {"content stream replaced",
         append(signed_text, {{5, with_stream("", "BT /F1 12 Tf 72 700 Td (Pay 900) Tj ET")}}), changed,
         "content stream or other stream 5 was changed after signing"},
        {"page given another content",
         append(signed_text, {{3, page("", "[5 0 R 20 0 R]")}, {20, with_stream("", "0 g")}}), changed,
         "page 3 was changed after signing (/Contents)"},
        {"font replaced", append(signed_text, {{6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}),
         changed, "font 6 was changed after signing"},
        // Shadow attacks: an overlay, another appearance.
        {"overlay XObject in the page resources",
         append(signed_text, {{3, page("", "5 0 R", "21 0 R")},
                              {21, with_stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]",
                                               "1 g 0 0 612 792 re f")}}),
         changed, "page 3 was changed after signing (/Resources)"},
        {"an annotation's appearance replaced",
         append(signed_text, {{8, with_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                                              "1 g 0 0 612 792 re f")}}),
         changed, "form XObject 8 was changed after signing"},
        {"an annotation given another appearance",
         append(signed_text, {{7, "<< " + square + " /AP << /N 21 0 R >> >>"},
                              {21, with_stream("/Subtype /Form /BBox [0 0 9 9]", "0 g")}}),
         changed, "annotation 7 was changed after signing"},
        {"an annotation added to the page",
         append(signed_text, {{3, page(" 21 0 R")}, {21, "<< " + square + " >>"}}), changed,
         "the annotations of page 3 gained object 21, which is not a signature field"},
        {"filling a reference the signed page made to nothing",
         append(signed_text, {{40, with_stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]",
                                               "1 g 0 0 612 792 re f")}}),
         changed, "object 40 was added after signing where object 3 of the signed revision refers to it"},
        {"the catalog given an action",
         append(signed_text,
                {{1,
                  "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R] /SigFlags 3 >> "
                  "/Metadata 10 0 R /OpenAction 21 0 R >>"},
                 {21, "<< /S /JavaScript /JS (app.alert(1)) >>"}}),
         changed, "the catalog's /OpenAction was changed after signing"},
        {"an object freed", append(signed_text, {}, {{7, "0000000000 00001 f"}}), changed,
         "object 7 was freed after signing"},
        {"an object pointed back at what it was before signing", append(signed_text, {}, {{6, font_rev1}}),
         changed, "object 6 was pointed at other bytes of the signed revision after signing"},
        // Pointing the field back at its unsigned form leaves no signature
        // to verify, rather than a valid one.
        {"the signed field pointed back at its unsigned form", append(signed_text, {}, {{4, field_rev1}}),
         QUENZ_PDF_E_NO_SIGNATURE, "no signature for veriry"},
        {"an object given a new generation",
         append(signed_text, {{7, "<< " + square + " >>"}}, {}, "/Root 1 0 R /Info 9 0 R", 1), changed,
         "object 7 was given generation 1 after signing"},
        // Signature wrapping: the dictionary or the field's V written again.
        {"the signature dictionary written again", append(signed_text, {{sig.number, sig.body}}), changed,
         "the signature dictionary (object " + sig_number + ") was written after the signed bytes"},
        {"the field's V pointing at a copy",
         append(signed_text, {{4, std::regex_replace(signed_field, std::regex("/V \\d+ 0 R"), "/V 21 0 R")},
                              {21, sig.body}}),
         changed, "the signature dictionary (object 21) was written after the signed bytes"},
        {"the signed field changed",
         append(signed_text, {{4, std::regex_replace(signed_field, std::regex("/Rect \\[[^\\]]*\\]"),
                                                     "/Rect [0 0 1 1]")}}),
         changed, "signed field 4 was changed after signing"},
        {"a new field reusing the signature",
         append(signed_text, {{3, page(" 21 0 R")}, {21, new_widget + "/V " + sig_number + " 0 R >>"}}),
         changed, "reuses signature dictionary " + sig_number},
        // A field that only claims to be signed: no signature the verifier
        // lists, and so reads as not valid, vouches for what it draws.
        {"a page-wide field only the page lists, its value a bare signature dictionary",
         overlay_field(bare_value, false), changed, ""},
        {"a page-wide field only the page lists, its value framing nothing",
         overlay_field("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                       "/ByteRange [0 0 0 0] /Contents <00> >>",
                       false),
         changed, ""},
        {"a page-wide field only the page lists, signed", overlay_field(md5_signature_placeholder(), false),
         changed, ""},
        {"a page-wide field the form lists, its value a bare signature dictionary",
         overlay_field(bare_value, true), changed, ""},
        // A value that copies S's: a signature the verifier finds valid,
        // whose bytes end before what it is to vouch for, also when that
        // lies in an object stream.
        {"a page-wide field the form lists, its value a copy of S's", overlay_field(sig.body, true), changed,
         "signature field 21, added after signing, draws while unsigned"},
        {"a page-wide field the form lists, kept in an object stream, its value a copy of S's",
         compressed_overlay(sig.body), changed,
         "signature field 21, added after signing, draws while unsigned"},
        {"a later object stream listing page 3 twice, another content first", page_twice(true), changed,
         "object stream 30 lists object 3 twice"},
        {"a later object stream listing page 3 twice, the signed copy first", page_twice(false), changed,
         "object stream 30 lists object 3 twice"},
        // Signed bytes that end where the field's new definition begins
        // (the next revision's first object) do not hold it.
        {"a signed page-wide field given another appearance just behind its signed bytes",
         overlay_rewritten(false), changed, "signature field 21, added after signing, draws while unsigned"},
        // A new field that names S as its Parent through a new node is
        // S's: S gains no widget, whatever the field's own value signs.
        {"a signed page-wide field the form lists, below S through a new node",
         overlay_field(md5_signature_placeholder(), true, "<< /T (Group) /Parent 4 0 R /Kids [21 0 R] >>"),
         changed, "widget 21 was added to signed field 4 after signing"},
        // Universal forgery: the value or the ranges taken away later.
        {"Contents emptied later",
         append(signed_text, {{sig.number, std::regex_replace(sig.body, std::regex("/Contents <[0-9A-F]*>"),
                                                              "/Contents <>")}}),
         QUENZ_PDF_E_BAD_CONTENTS, "the signature value is empty"},
        {"ByteRange removed later",
         append(signed_text,
                {{sig.number, std::regex_replace(sig.body, std::regex("/ByteRange \\[[^\\]]*\\]"), "")}}),
         QUENZ_PDF_E_BAD_BYTERANGE, "get signature ByteRange fail"},
        {"bytes after %%EOF closed by the signed revision's startxref",
         signed_text + "9 0 obj << /Title (Changed) >> endobj\nstartxref\n" +
             std::to_string(last_startxref(signed_text)) + "\n%%EOF\n",
         changed, "bytes that belong to no revision were added after the signed revision"},
        // A key given twice inside the first value of a key given twice:
        // the outer key's two values differ, in a dictionary, in an array,
        // in a widget added later.
        {"the page given /Resources twice, the first giving /F1 twice, another font first",
         append(signed_text, {{3, resources_twice("20 0 R")}, {20, k_nines_font}}), changed,
         "object 3 gives /Resources twice with different values"},
        {"the page's spot colour given twice, the first's tint giving /C1 twice, red first",
         cs0_twice("[1 0 0]"), changed, "object 3 gives /CS0 twice with different values"},
        {"an empty field added with /MK twice, the first giving /BG twice, white first",
         unsigned_field_mk_twice("[1 1 1]"), changed, "object 21 gives /MK twice with different values"},

        // What signing and other writers add.
        {"Info written again", append(signed_text, {{9, "<< /Title (After) /ModDate (D:20240101) >>"}}), 0,
         ""},
        {"a new Info",
         append(signed_text, {{21, "<< /Title (New) /Producer 22 0 R >>"}, {22, "(text)"}}, {},
                "/Root 1 0 R /Info 21 0 R"),
         0, ""},
        {"Metadata written again",
         append(signed_text, {{10, with_stream("/Type /Metadata /Subtype /XML", "<x:y/>")}}), 0, ""},
        {"validation data and a document timestamp",
         append(signed_text,
                {{1,
                  "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R 23 0 R] /SigFlags 3 >> "
                  "/Metadata 10 0 R /DSS 21 0 R >>"},
                 {3, page(" 23 0 R")},
                 {21, "<< /Certs [22 0 R] /VRI << /ABCD << /Cert [22 0 R] >> >> >>"},
                 {22, with_stream("", "DER")},
                 {23, new_widget + "/V 24 0 R >>"},
                 {24,
                  "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /Contents <00> /ByteRange [0 1 2 3] >>"}}),
         0, ""},
        {"a leftover object nothing refers to",
         append(signed_text, {{21, with_stream("/Subtype /Form /BBox [0 0 0 0]", "")}}), 0, ""},
        {"the second field signed", sign_field(signed_text, 1), 0, ""},
        {"a page-wide field the form lists, signed", signed_overlay, 0, ""},
        {"a page-wide field the form lists, its signature not valid", not_valid_overlay, 0, ""},
        {"a page-wide field the form lists, its signature of a kind nothing verifies", unverifiable_overlay,
         0, ""},
        {"a page-wide field the form lists, kept in an object stream, signed",
         compressed_overlay(md5_signature_placeholder()), 0, ""},
        {"page 3 written again as it was in a later object stream",
         append_compressed(signed_text, {{3, page("")}}, 30), 0, ""},
        {"a signed page-wide field given another appearance, signed again", overlay_rewritten(true), 0, ""},
        {"a signed page-wide field the form lists, below a new node of its own",
         overlay_field(md5_signature_placeholder(), true, "<< /T (Group) /Kids [21 0 R] >>"), 0, ""},
        {"the page given /Resources twice, the first giving /F1 twice, the signed font both times",
         append(signed_text, {{3, resources_twice("6 0 R")}}), 0, ""},
        {"the page's spot colour given twice, the first's tint giving /C1 twice, the signed colour both "
         "times",
         cs0_twice("[0 0 0]"), 0, ""},
        {"an empty field added with /MK twice, the first giving /BG twice, no colour both times",
         unsigned_field_mk_twice("[]"), 0, ""},
        {"a new signature field on the page",
         append(signed_text,
                {{3, page(" 21 0 R")},
                 {1,
                  "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R 21 0 R] /SigFlags 3 "
                  "/DR << /Font << /Helv 23 0 R >> >> >> /Metadata 10 0 R >>"},
                 {21, new_widget + "/AP << /N 22 0 R >> /V 24 0 R >>"},
                 {22, with_stream("/Subtype /Form /BBox [0 0 9 9] /Resources << /Font << /Helv 23 0 R >> >>",
                                  "")},
                 {23, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                 {24, "<< /Type /Sig /Contents <00> /ByteRange [0 1 2 3] >>"}}),
         0, ""},
    };
    for (const row& r : rows) {
        verified v{};
        checked c = check(r.text, "S", &v);
        EXPECT_EQ(c.rc, r.rc) << r.what << ": " << c.reason;
        EXPECT_NE(c.reason.find(r.reason), std::string::npos) << r.what << ": " << c.reason;
        if (r.rc == 0) {
            EXPECT_EQ(c.coverage, r.coverage) << r.what;
        }
        // Verification fails the same way, or the handler finds it valid.
        EXPECT_EQ(v.rc, r.rc) << r.what << ": " << v.text;
        if (r.rc != 0) {
            EXPECT_EQ(v.text, c.reason) << r.what;
            EXPECT_EQ(v.certificate, "") << r.what;
        }
    }
    // The later signature of the rows above is one the verifier finds
    // valid, so the field it signs is signed indeed.
    verified later{};
    EXPECT_EQ(check(signed_overlay, "Later", &later).rc, 0);
    EXPECT_EQ(later.rc, 0) << later.text;
    for (const std::string& failing : {not_valid_overlay, unverifiable_overlay}) {
        verified v{};
        EXPECT_EQ(check(failing, "Later", &v).rc, 0);
        EXPECT_NE(v.rc, 0) << v.text;
    }
}

// Each row's text checked and verified for field S: the code (the same
// for both), and a fragment of the reason.
template <class Row, size_t N>
void expect_verdicts(const Row (&rows)[N]) {
    for (const Row& r : rows) {
        verified v{};
        checked c = check(r.text, "S", &v);
        EXPECT_EQ(c.rc, r.rc) << r.what << ": " << c.reason;
        EXPECT_NE(c.reason.find(r.reason), std::string::npos) << r.what << ": " << c.reason;
        EXPECT_EQ(v.rc, r.rc) << r.what << ": " << v.text;
    }
}

// Document information, metadata and validation data may change after
// signing, but only while they are nothing else: a signed revision that
// also uses such an object as content, or refers to an object added for
// them, is changed through them.
TEST(Integrity, WhatMayChangeIsNothingElse) {
    md5_verifier verifier;
    const std::string opaque =
        with_stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "1 g 0 0 612 792 re f");
    struct row {
        const char* what;
        std::string text;
        int rc;
        const char* reason;
    };
    const std::string info_is_font = sign_field(make_base("10 0 R", "6 0 R").text, 0);
    const std::string metadata_is_content = sign_field(make_base("5 0 R").text, 0);
    const std::string plain = sign_field(make_base().text, 0);
    const row rows[] = {
        {"Info that is the page's font",
         append(info_is_font, {{6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}, {},
                "/Root 1 0 R /Info 6 0 R"),
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "object 6 was written after signing as document information, which object 3 of the signed revision "
         "also uses"},
        {"Metadata that is the page's content",
         append(metadata_is_content,
                {{5, with_stream("/Type /Metadata /Subtype /XML", "BT (Pay 900) Tj ET")}}),
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "object 5 was written after signing as the document's metadata, which object 3 of the signed "
         "revision also uses"},
        {"a new Info naming what the page refers to",
         append(plain, {{21, "<< /Title (New) /X 40 0 R >>"}, {40, opaque}}, {}, "/Root 1 0 R /Info 21 0 R"),
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "object 40 was written after signing as document information, which object 3 of the signed revision "
         "also uses"},
        {"validation data naming what the page refers to",
         append(plain, {{1,
                         "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R] /SigFlags 3 >> "
                         "/Metadata 10 0 R /DSS << /Certs [40 0 R] >> >>"},
                        {40, opaque}}),
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "object 40 was written after signing as validation data, which object 3 of the signed revision also "
         "uses"},
        {"Info and Metadata that are nothing else",
         append(plain,
                {{9, "<< /Title (After) >>"}, {10, with_stream("/Type /Metadata /Subtype /XML", "<x:y/>")}}),
         0, ""},
    };
    expect_verdicts(rows);
}

// The form's default resources may gain names after signing, but none
// that a DA of the signed revision uses: the AcroForm's own DA too, which
// every field without a DA of its own inherits.
TEST(Integrity, DefaultResourcesGainNoNameADaUses) {
    md5_verifier verifier;
    auto form_catalog = [](const std::string& form_entries) {
        return "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R] " + form_entries +
               " >> /Metadata 10 0 R >>";
    };
    // The form's DA names /F9, field T's names /F5, neither in DR.
    const std::string signed_text = sign_field(
        append(make_base().text,
               {{1, form_catalog("/DA (/F9 12 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >>")},
                {11,
                 "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [300 0 400 50] /P 3 0 R /T (T) /DA (/F5 "
                 "9 Tf 0 g) >>"}}),
        0);
    auto gaining = [&](const std::string& name) {
        return append(signed_text, {{1, form_catalog("/DA (/F9 12 Tf 0 g) /DR << /Font << /Helv 6 0 R /" +
                                                     name + " 21 0 R >> >> /SigFlags 3")},
                                    {21, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}});
    };
    struct row {
        const char* what;
        std::string text;
        int rc;
        const char* reason;
    };
    const row rows[] = {
        {"a name the form's DA uses", gaining("F9"), QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "the AcroForm's DR /Font gained /F9 after signing, which the AcroForm's DA uses"},
        {"a name a field's DA uses", gaining("F5"), QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "the AcroForm's DR /Font gained /F5 after signing, which the DA of field 11 uses"},
        {"a name no DA uses", gaining("F7"), 0, ""},
    };
    expect_verdicts(rows);
}

// The AcroForm may gain a DA (iText gives one to a form without), as DR
// may gain names: where no variable-text field of the signed revision
// takes it, neither from itself nor from a field above it, it draws
// nothing that was signed. A DA changed or removed is a change.
TEST(Integrity, AFormDaMayBeAddedWhereNoFieldTakesIt) {
    md5_verifier verifier;
    auto form_catalog = [](const std::string& fields, const std::string& form_entries) {
        return "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R" + fields + "] " +
               form_entries + " >> /Metadata 10 0 R >>";
    };
    const std::string widget = "/Type /Annot /Subtype /Widget /Rect [10 700 200 720] /P 3 0 R";
    // The base with the fields `more` (from 21 on) listed in its form
    // beside `fields`, signed; then the form with `form_entries` again.
    auto later = [&](const std::string& fields, const numbered& more, const std::string& signed_entries,
                     const std::string& form_entries) {
        numbered objects = more;
        objects.push_back({1, form_catalog(fields, signed_entries)});
        const std::string signed_text = sign_field(append(make_base().text, objects), 0);
        return append(signed_text, {{1, form_catalog(fields, form_entries)}});
    };
    const std::string helv = "/DA (/Helv 0 Tf 0 g ) /DR << /Font << /Helv 6 0 R >> >> /SigFlags 3";
    const verdict_row rows[] = {
        {"signature fields only", later("", {}, "", helv), 0, ""},
        {"a text field with a DA of its own",
         later(" 21 0 R", {{21, "<< /FT /Tx /T (Name) /V (Ann) /DA (/F5 9 Tf 0 g) " + widget + " >>"}}, "",
               helv),
         0, ""},
        {"a text field whose parent gives a DA",
         later(" 21 0 R",
               {{21, "<< /FT /Tx /T (Name) /DA (/F5 9 Tf 0 g) /Kids [22 0 R] >>"},
                {22, "<< /Parent 21 0 R " + widget + " >>"}},
               "", helv),
         0, ""},
        {"a check box without a DA",
         later(" 21 0 R", {{21, "<< /FT /Btn /T (Agree) /V /Off " + widget + " >>"}}, "", helv), 0, ""},
        {"a text field without a DA",
         later(" 21 0 R", {{21, "<< /FT /Tx /T (Name) /V (Ann) " + widget + " >>"}}, "", helv),
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING, "the AcroForm gained a /DA after signing, which field 21 takes"},
        // The widget takes its type and DA from the choice field above.
        {"a widget of a choice field without a DA",
         later(" 21 0 R",
               {{21, "<< /FT /Ch /T (Pick) /Opt [(a) (b)] /Kids [22 0 R] >>"},
                {22, "<< /Parent 21 0 R " + widget + " >>"}},
               "", helv),
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING, "the AcroForm gained a /DA after signing, which field 22 takes"},
        {"a DA changed", later("", {}, "/DA (/Helv 0 Tf 0 g)", "/DA (/Helv 12 Tf 0 g)"),
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING, "the AcroForm's /DA was changed after signing"},
        {"a DA removed", later("", {}, "/DA (/Helv 0 Tf 0 g)", ""), QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "the AcroForm's /DA was changed after signing"},
    };
    expect_verdicts(rows);
}

// Numbers are one type: a writer that stores an integer again as a real
// of the same value (PDFBox writes [0 0 0 0] as [0.0 0.0 0.0 0.0]) changes
// nothing, while any other value, however close, is a change.
TEST(Integrity, NumbersAreComparedByValueExactly) {
    md5_verifier verifier;
    const std::string signed_text = sign_field(make_base().text, 0);
    auto rect = [&](const std::string& numbers) {
        return append(signed_text, {{11, "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [" + numbers +
                                             "] /P 3 0 R /T (T) >>"}});
    };
    const char* const changed = "signature field 11 was changed after signing (/Rect)";
    const verdict_row rows[] = {
        {"reals of the same values", rect("300.0 0.0 400.00 50.000"), 0, ""},
        {"signs, leading zeros and a negative zero", rect("+300 -0.0 0400. 050"), 0, ""},
        {"more zeros than 64 bits hold", rect("300 0 400 50.000000000000000000000000000000"), 0, ""},
        {"a fraction beyond the integer", rect("300 0 400 50.00001"), QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         changed},
        {"a fraction below it", rect("300 0 400 49.99999"), QUENZ_PDF_E_CHANGED_AFTER_SIGNING, changed},
        {"a digit beyond what 64 bits hold", rect("300 0 400 50.000000000000000000000000000001"),
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING, changed},
        {"the sign of a value", rect("300 0 400 -50"), QUENZ_PDF_E_CHANGED_AFTER_SIGNING, changed},
    };
    expect_verdicts(rows);
}

// poppler's pdfsig gives the widget of the field it signs a modification
// time, /M, which draws nothing: allowed on the widgets of the field that
// the same revision signs, a change anywhere else.
TEST(Integrity, AWidgetsTimeComesWithItsFieldsSignature) {
    md5_verifier verifier;
    // Unsigned signature fields 12 "U" (its widget 13 kept apart) and 11 "T"
    // beside the signed 4.
    const std::string signed_text = sign_field(
        append(make_base().text,
               {{1,
                 "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R 12 0 R] >> /Metadata 10 "
                 "0 R >>"},
                {12, "<< /FT /Sig /T (U) /Kids [13 0 R] >>"},
                {13, "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /Rect [0 0 0 0] /P 3 0 R >>"}}),
        0);
    const std::string time = " /M (D:20261218101010+00'00')";
    auto t_field = [&](const std::string& more) {
        return "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [300 0 400 50] /P 3 0 R /T (T)" + more +
               " >>";
    };
    const std::string u_widget = "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /Rect [0 0 0 0] /P 3 0 R";
    // One revision: the objects, the value 24 signed over it.
    auto signing = [&](const std::string& text, const numbered& objects) {
        numbered all = objects;
        all.push_back({24, md5_signature_placeholder()});
        return md5_signed_last(append(text, all));
    };
    const std::string u_signed = "<< /FT /Sig /T (U) /Kids [13 0 R] /V 24 0 R >>";
    const verdict_row rows[] = {
        {"on the field it signs", signing(signed_text, {{11, t_field(" /V 24 0 R" + time)}}), 0, ""},
        {"on the widget kept apart from the field it signs",
         signing(signed_text, {{12, u_signed}, {13, u_widget + time + " >>"}}), 0, ""},
        {"on another field's widget",
         signing(signed_text, {{11, t_field(" /V 24 0 R")}, {13, u_widget + time + " >>"}}),
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING, "signature field 13 was changed after signing (/M)"},
        {"with no signature", append(signed_text, {{11, t_field(time)}}), QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "signature field 11 was changed after signing (/M)"},
        {"a revision after the signature",
         append(signing(signed_text, {{11, t_field(" /V 24 0 R")}}), {{11, t_field(" /V 24 0 R" + time)}}),
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING, "signature field 11 was changed after signing (/M)"},
    };
    expect_verdicts(rows);
}

TEST(Integrity, FailsClosed) {
    md5_verifier verifier;
    const std::string signed_text = sign_field(make_base().text, 0);

    // Bytes behind the last %%EOF: the document as a whole is refused.
    EXPECT_EQ(parse_document(signed_text + "1 0 obj << >> endobj\n").rc, QUENZ_PDF_E_BAD_STARTXREF);

    parsed_document d = parse_document(signed_text);
    ASSERT_EQ(d.rc, 0);
    QuenzPdfFile_st* file = d.file.get();
    QuenzPdfAcroForm_st* form = nullptr;
    ASSERT_EQ(QuenzPdfFileGetAcroForm(file, &form), 0);
    acroform_ptr form_held(form);
    QuenzPdfSignatureField_st* s = nullptr;
    QuenzPdfSignatureField_st* t = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(file, form, 0, &s), 0);
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(file, form, 1, &t), 0);
    field_ptr s_held(s), t_held(t);

    // The arguments, and an unsigned field.
    int coverage = -1;
    char* reason = nullptr;
    EXPECT_EQ(QuenzPdfSignatureFieldCheckIntegrity(file, s, &coverage, nullptr), QUENZ_PDF_E_ARGUMENT);
    struct row {
        QuenzPdfFile_st* file;
        QuenzPdfSignatureField_st* field;
        int* coverage;
        int rc;
        const char* text;
    };
    const row rows[] = {
        {nullptr, s, &coverage, QUENZ_PDF_E_ARGUMENT, "pdfFile is NULL"},
        {file, nullptr, &coverage, QUENZ_PDF_E_ARGUMENT, "signatureField is NULL"},
        {file, s, nullptr, QUENZ_PDF_E_ARGUMENT, "coverage is NULL"},
        {file, t, &coverage, QUENZ_PDF_E_NO_SIGNATURE, "no signature for veriry"},
        {file, s, &coverage, 0, ""},
    };
    for (const row& r : rows) {
        reason = reinterpret_cast<char*>(1);
        EXPECT_EQ(QuenzPdfSignatureFieldCheckIntegrity(r.file, r.field, r.coverage, &reason), r.rc) << r.text;
        EXPECT_EQ(reason ? std::string(reason) : std::string(), r.text);
        QuenzPdfFreeMemory(reason);
    }
    EXPECT_EQ(coverage, QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT);

    // A handler that finds the signature valid but names no signer: not
    // valid, and nothing of its output handed on.
    auto no_signer = [](void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*,
                        QuenzPdfInputStream_st*, const uint64_t*, uint32_t, const uint8_t*, uint32_t,
                        uint8_t** certificate, uint32_t* length, int* kind_out, char** time, char**) {
        *certificate = nullptr;
        *length = 0;
        *kind_out = 2;
        *time = QuenzPdfDupString("20240101000000Z", -1);
        return 0;
    };
    auto yes = [](void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*) { return 1; };
    uint32_t id = 0;
    ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandler(1, nullptr, yes, no_signer, &id), 0);
    verified v = verify_field(file, s);
    QuenzPdfUnregisterVerifySignatureHandler(id);
    EXPECT_EQ(v.rc, QUENZ_PDF_E_NO_SIGNER_CERTIFICATE);
    EXPECT_EQ(v.text, "the verification handler named no signer certificate");
    EXPECT_EQ(v.certificate, "");
    EXPECT_EQ(v.time, "");
    EXPECT_EQ(v.time_kind, 0);
}

// Signed through a handle that was not parsed again: the signature read
// from what the handle wrote covers it; an earlier one of the same handle
// cannot be judged without its later update and is not passed.
TEST(Integrity, SignedThroughTheSameHandle) {
    md5_verifier verifier;
    memory_document m = open_document(make_base().text);
    QuenzPdfAcroForm_st* form = nullptr;
    ASSERT_EQ(QuenzPdfFileGetAcroForm(m.file(), &form), 0);
    acroform_ptr form_held(form);
    field_ptr fields[2];
    for (uint32_t i = 0; i < 2; ++i) {
        QuenzPdfSignatureField_st* f = nullptr;
        ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(m.file(), form, i, &f), 0);
        fields[i].reset(f);
    }
    md5_signer signer;
    uint64_t offset = 0;
    ASSERT_EQ(QuenzPdfSignatureFieldSign(m.file(), fields[0].get(), &signer, &md5_signer::callback,
                                         "quenz.test.md5", 256, &offset),
              0);
    int coverage = 0;
    char* reason = nullptr;
    EXPECT_EQ(QuenzPdfSignatureFieldCheckIntegrity(m.file(), fields[0].get(), &coverage, &reason), 0)
        << reason;
    EXPECT_EQ(coverage, QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT);
    EXPECT_EQ(verify_field(m.file(), fields[0].get()).rc, 0);
    ASSERT_EQ(QuenzPdfSignatureFieldSign(m.file(), fields[1].get(), &signer, &md5_signer::callback,
                                         "quenz.test.md5", 256, &offset),
              0);
    EXPECT_EQ(verify_field(m.file(), fields[1].get()).rc, 0);
    verified first = verify_field(m.file(), fields[0].get());
    EXPECT_EQ(first.rc, QUENZ_PDF_E_REVISION_UNREADABLE);
    EXPECT_NE(first.text.find("parse the saved document"), std::string::npos) << first.text;
    // Parsed again, both are judged and pass.
    EXPECT_EQ(check(m.output(), "S").rc, 0);
    EXPECT_EQ(check(m.output(), "T").coverage, QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT);
}

// What other writers do after a signature that must not read as a change:
// a signature whose widget is a separate kid; signing the field that was
// empty, its appearance stream rewritten in place; the catalog's
// Extensions added or extended and its Version raised. The same rewrite
// stays refused when anything else of the signed revision (the catalog,
// the trailer, another annotation) refers to the rewritten stream, or when
// the field is not signed by it.
TEST(Integrity, PermittedUpdatesOfOtherWriters) {
    md5_verifier verifier;
    const std::string appearance = with_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "");
    const std::string square = "/Type /Annot /Subtype /Square /Rect [200 200 300 300]";
    const std::string field_t = "/FT /Sig /Type /Annot /Subtype /Widget /Rect [300 0 400 50] /P 3 0 R /T (T)";
    const std::string catalog =
        "/Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R] /SigFlags 3 >> "
        "/Metadata 10 0 R";
    // Before S is signed, the empty field T is given an appearance (object
    // 12); `shared` names who else refers to it.
    auto signed_with_appearance = [&](const std::string& shared) {
        numbered objects = {{11, "<< " + field_t + " /AP << /N 12 0 R >> >>"}, {12, appearance}};
        std::string trailer = "/Root 1 0 R /Info 9 0 R";
        if (shared == "catalog") objects.push_back({1, "<< " + catalog + " /PieceInfo << /X 12 0 R >> >>"});
        if (shared == "annotation") objects.push_back({7, "<< " + square + " /AP << /N 12 0 R >> >>"});
        if (shared == "trailer") trailer += " /X 12 0 R";
        return sign_field(append(make_base().text, objects, {}, trailer), 0);
    };
    auto sign_t_in_place = [&](const std::string& signed_text, bool with_v = true) {
        return append(signed_text,
                      {{11, "<< " + field_t + " /AP << /N 12 0 R >>" + (with_v ? " /V 21 0 R" : "") + " >>"},
                       {12, with_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                        "0 0 1 rg 0 0 100 50 re f")},
                       {21, "<< /Type /Sig /Contents <00> /ByteRange [0 1 2 3] >>"}});
    };
    const std::string signed_text = sign_field(make_base().text, 0);
    const std::string extended = sign_field(
        append(
            make_base().text,
            {{1, "<< " + catalog +
                     " /Version /1.7 /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> >> >>"}}),
        0);
    auto with_catalog = [](const std::string& text, const std::string& body) {
        return append(text, {{1, "<< " + body + " >>"}});
    };
    // Before S is signed, T's appearance dictionary is an object of its
    // own (13, its N the stream 12); `shared` names who else refers to
    // that dictionary: the catalog, a visible push button widget (7) of
    // the page, the trailer, an indirect array, an object nothing reaches
    // that sits in an object stream, a cross-reference stream's
    // dictionary, or a private key of T itself.
    const std::string push_button =
        "/Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (B) /Rect [200 200 300 300] /P 3 0 R";
    auto signed_with_ap_dictionary = [&](const std::string& shared) {
        numbered objects = {
            {11, "<< " + field_t + " /AP 13 0 R" + (shared == "itself" ? " /Foo 13 0 R" : "") + " >>"},
            {12, appearance},
            {13, "<< /N 12 0 R >>"}};
        std::string trailer = "/Root 1 0 R /Info 9 0 R";
        if (shared == "catalog") objects.push_back({1, "<< " + catalog + " /Foo 13 0 R >>"});
        if (shared == "widget") objects.push_back({7, "<< " + push_button + " /AP 13 0 R >>"});
        if (shared == "trailer") trailer += " /X 13 0 R";
        if (shared == "array")
            objects.insert(objects.end(), {{1, "<< " + catalog + " /Foo 14 0 R >>"}, {14, "[13 0 R]"}});
        std::string text = append(make_base().text, objects, {}, trailer);
        if (shared == "compressed") text = append_compressed(text, {{14, "<< /Foo 13 0 R >>"}}, 30);
        if (shared == "xref stream")
            text = append_compressed(text, {{15, "<< /Unused true >>"}}, 30, "/X 13 0 R");
        return sign_field(text, 0);
    };
    const std::string blue =
        with_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "0 0 1 rg 0 0 100 50 re f");
    // A later signature's value, which md5_signed_last signs over the
    // revision that holds it.
    const std::string later_signature = md5_signature_placeholder();
    // T signed by a later revision that writes again the stream, the
    // dictionary (its N a new stream 22), or both.
    auto sign_t_rewriting = [&](const std::string& signed_revision, const std::string& what,
                                const std::string& field_extra = "") {
        numbered objects = {{11, "<< " + field_t + " /AP 13 0 R" + field_extra + " /V 21 0 R >>"},
                            {21, later_signature}};
        if (what != "dictionary") objects.push_back({12, blue});
        if (what == "dictionary") objects.insert(objects.end(), {{13, "<< /N 22 0 R >>"}, {22, blue}});
        if (what == "both") objects.push_back({13, "<< /N 12 0 R /D 12 0 R >>"});
        return md5_signed_last(append(signed_revision, objects));
    };
    // Extensions as an object of its own (15), and who else refers to it.
    auto signed_with_extensions = [&](const std::string& shared) {
        numbered objects = {{1, "<< " + catalog + " /Extensions 15 0 R" +
                                    (shared == "catalog" ? " /Foo 15 0 R" : "") + " >>"},
                            {15, "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> >>"}};
        std::string trailer = "/Root 1 0 R /Info 9 0 R";
        if (shared == "annotation") objects.push_back({7, "<< " + square + " /Foo 15 0 R >>"});
        if (shared == "trailer") trailer += " /X 15 0 R";
        return append(sign_field(append(make_base().text, objects, {}, trailer), 0),
                      {{15, "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>"}});
    };
    // A later signature field 20 whose widget 21 is a kid of its own: Kids
    // direct or an indirect array (24), the widget with or without Parent;
    // `widget` replaces the widget, `listed` the Kids array's text, `value`
    // the field's signature entry (none: left unsigned). The stream 25,
    // which paints a 9 x 9 box, is there for a widget to show.
    const std::string catalog_with_20 =
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R 20 0 R] /SigFlags 3 >> "
        "/Metadata 10 0 R >>";
    const std::string page_with_21 =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 7 0 R 11 0 R 21 0 R] "
        "/Contents 5 0 R /Resources << /Font << /F1 6 0 R >> /XObject << /X1 40 0 R >> >> >>";
    const std::string box = with_stream("/Subtype /Form /BBox [0 0 9 9]", "0 0 9 9 re f");
    auto separate_kid = [&](bool indirect_kids, bool parent, const std::string& widget = "",
                            const std::string& listed = "[21 0 R]", const std::string& value = " /V 22 0 R") {
        numbered objects = {{1, catalog_with_20},
                            {3, page_with_21},
                            {20, "<< /FT /Sig /T (Later) /Kids " +
                                     std::string(indirect_kids ? "24 0 R" : listed) + value + " >>"},
                            {21, !widget.empty() ? widget
                                                 : "<< /Type /Annot /Subtype /Widget" +
                                                       std::string(parent ? " /Parent 20 0 R" : "") +
                                                       " /Rect [0 0 9 9] /P 3 0 R /AP << /N 23 0 R >> >>"},
                            {23, with_stream("/Subtype /Form /BBox [0 0 9 9]", "")},
                            {25, box}};
        if (!value.empty()) objects.push_back({22, later_signature});
        if (indirect_kids) objects.push_back({24, listed});
        const std::string text = append(signed_text, objects);
        return value.empty() ? text : md5_signed_last(text);
    };
    // A widget kid of field 20 with the flags `flags` whose appearance
    // (25) paints its box.
    auto drawing_kid = [&](const std::string& flags) {
        return "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [0 0 9 9] /F " + flags +
               " /P 3 0 R /AP << /N 25 0 R >> >>";
    };
    // Before S is signed, the empty field T is out of view (NoView alone,
    // unless `signed_flags` say otherwise) with the blue appearance 12; a
    // later revision sets its flags to `flags`, signed (21) or not.
    auto reveal_t = [&](const std::string& flags, bool signed_, const std::string& signed_flags = "32") {
        const std::string before = sign_field(
            append(make_base().text,
                   {{11, "<< " + field_t + " /F " + signed_flags + " /AP << /N 12 0 R >> >>"}, {12, blue}}),
            0);
        numbered objects = {{11, "<< " + field_t + " /F " + flags + " /AP << /N 12 0 R >>" +
                                     (signed_ ? " /V 21 0 R" : "") + " >>"}};
        if (!signed_) return append(before, objects);
        objects.push_back({21, later_signature});
        return md5_signed_last(append(before, objects));
    };
    // Before S is signed, the empty field U (20) keeps its widget apart as
    // kid 21, drawing_kid with the flags `flags`.
    auto signed_u_kid = [&](const std::string& flags) {
        return sign_field(append(make_base().text, {{1, catalog_with_20},
                                                    {3, page_with_21},
                                                    {20, "<< /FT /Sig /T (U) /Kids [21 0 R] >>"},
                                                    {21, drawing_kid(flags)},
                                                    {25, box}}),
                          0);
    };
    // Before S is signed, the empty field T lies over the signed amount,
    // printed, without an appearance.
    const std::string t_over_amount =
        "/FT /Sig /Type /Annot /Subtype /Widget /Rect [60 690 200 720] /F 4 /P 3 0 R /T (T)";
    const std::string signed_t_over_amount =
        sign_field(append(make_base().text, {{11, "<< " + t_over_amount + " >>"}}), 0);
    // S keeps its widget apart, as its kid 12: page-wide, NoView alone, its
    // appearance 13 painting "Pay 900 EUR" over the page. Signed so, it
    // shows nothing; `flags` give the kid other flags after signing.
    const std::string overlay = with_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >>",
        "1 g 0 0 612 792 re f BT 0 g /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET");
    // The kid with `more` entries, below `parent` (S unless named), its
    // appearance the stream `face` (13 unless named).
    auto s_kid = [](const std::string& flags, const std::string& more = "", const std::string& parent = "4",
                    const std::string& face = "13") {
        return "<< /Type /Annot /Subtype /Widget /Parent " + parent + " 0 R /Rect [0 0 612 792] /F " + flags +
               " /P 3 0 R /AP << /N " + face + " 0 R >>" + more + " >>";
    };
    // The page that lists the kid in S's place, and `more_annots`; `more`
    // entries end its dictionary.
    auto kid_page = [](const std::string& more_annots = "", const std::string& more = "") {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [12 0 R 7 0 R 11 0 R" +
               more_annots +
               "] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> /XObject << /X1 40 0 R >> >>" + more +
               " >>";
    };
    // S (`s`) signed with its widget `kid` kept apart, `more` objects
    // beside them; `page_more` entries end the page.
    auto signed_with_widget = [&](const std::string& s, const std::string& kid, const numbered& more = {},
                                  const std::string& page_more = "") {
        numbered objects = {{3, kid_page("", page_more)}, {4, s}, {12, kid}, {13, overlay}};
        objects.insert(objects.end(), more.begin(), more.end());
        return sign_field(append(make_base().text, objects), 0);
    };
    const std::string s_with_kid = "<< /FT /Sig /T (S) /Kids [12 0 R] >>";
    const std::string signed_with_kid = signed_with_widget(s_with_kid, s_kid("32"));
    // The same kid printed, or hidden, when S is signed.
    const std::string signed_with_printed_kid = signed_with_widget(s_with_kid, s_kid("4"));
    const std::string signed_with_hidden_kid = signed_with_widget(s_with_kid, s_kid("2"));
    // Another "Pay ... EUR" over the page, for the kid to take in place of
    // what S signed; and a value that signs nothing.
    const std::string pay_990 = with_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >>",
        "1 g 0 0 612 792 re f BT 0 g /F1 24 Tf 72 700 Td (Pay 990 EUR) Tj ET");
    const std::string bare_value = "<< /Type /Sig >>";
    // Signature fields below S: the kid below the node 14, which carries
    // /FT /Sig and lists `kids`; the kid carrying /FT /Sig itself; S's
    // Kids an array of its own (14).
    auto node = [](const std::string& kids, const std::string& more = "") {
        return "<< /FT /Sig /Parent 4 0 R /Kids [" + kids + "]" + more + " >>";
    };
    const std::string signed_through_node = signed_with_widget("<< /FT /Sig /T (S) /Kids [14 0 R] >>",
                                                               s_kid("32", "", "14"), {{14, node("12 0 R")}});
    const std::string signed_ft_kid = signed_with_widget(s_with_kid, s_kid("32", " /FT /Sig"));
    const std::string signed_indirect_kids =
        signed_with_widget("<< /FT /Sig /T (S) /Kids 14 0 R >>", s_kid("32"), {{14, "[12 0 R]"}});
    // S's kid two levels below it: its Parent the node 14, whose Parent is
    // S, neither listing it; the form lists it through the field 15, which
    // is no signature field.
    const std::string signed_two_below = signed_with_widget(
        "<< /FT /Sig /T (S) >>", s_kid("4", " /FT /Sig", "14"),
        {{1,
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R 15 0 R] >> /Metadata 10 0 R >>"},
         {14, "<< /FT /Sig /Parent 4 0 R >>"},
         {15, "<< /T (Group) /Kids [12 0 R] >>"}});
    // The kid S lists names as its Parent the empty field U (15), which the
    // form lists.
    const std::string signed_kid_of_u = signed_with_widget(
        s_with_kid, s_kid("32", "", "15"),
        {{1,
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R 15 0 R] >> /Metadata 10 0 R >>"},
         {15, "<< /FT /Sig /T (U) >>"}});
    // The kid and the page long enough (32 entries and more) that readers
    // part ways over a key given twice: some read the first, some the last.
    std::string padding;
    for (int i = 1; i <= 30; ++i) padding += " /X" + std::to_string(i) + " " + std::to_string(i);
    const std::string signed_padded = signed_with_widget(s_with_kid, s_kid("32", padding), {}, padding);
    // Object `number` of that revision written again with `first` in front
    // of what it holds: a new value read first, the signed one last.
    auto given_twice = [&](uint64_t number, const std::string& first) {
        return "<< " + first + body_of(signed_padded, number).substr(2);
    };
    // A later revision whose trailer gives /Root twice: first a new catalog
    // 30 whose one page says "Pay 900 EUR", last the signed one; `root`
    // replaces the first, `padding` lengthens the trailer past 32 entries,
    // where readers part ways (some take the first, some the last).
    const numbered forged_catalog = {
        {30, "<< /Type /Catalog /Pages 31 0 R /AcroForm << /Fields [4 0 R 11 0 R] >> >>"},
        {31, "<< /Type /Pages /Kids [32 0 R] /Count 1 >>"},
        {32,
         "<< /Type /Page /Parent 31 0 R /MediaBox [0 0 612 792] /Contents 33 0 R "
         "/Resources << /Font << /F1 6 0 R >> >> >>"},
        {33, with_stream("", "BT /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET")}};
    auto root_twice = [&](const std::string& root, const std::string& more) {
        return append(signed_text, forged_catalog, {}, "/Root " + root + more + " /Root 1 0 R /Info 9 0 R");
    };
    // A later revision whose trailer gives /Prev twice: first a section
    // written into its body, which points the page content 5 at "Pay 900"
    // and then goes on to the signed revision, last the signed revision.
    auto prev_twice = [&](const std::string& more) {
        std::string text = signed_text;
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n", text.size());
        text += "5 0 obj\n" + with_stream("", "BT /F1 12 Tf 72 700 Td (Pay 900) Tj ET") + "\nendobj\n";
        const std::string forged_section = std::to_string(text.size());
        text += "xref\n5 1\n" + std::string(line) + "\r\ntrailer\n<< /Size " +
                std::to_string(largest_size(signed_text)) + " /Root 1 0 R /Prev " +
                std::to_string(last_startxref(signed_text)) + " >>\n";
        return append(text, {{9, "<< /Title (After) >>"}}, {},
                      "/Prev " + forged_section + more + " /Root 1 0 R /Info 9 0 R");
    };
    // The same catalog in an object stream, its content added first, and a
    // cross-reference stream whose dictionary gives /Root twice.
    auto root_twice_in_xref_stream = [&](const std::string& root) {
        return append_compressed(append(signed_text, {forged_catalog[3]}),
                                 {forged_catalog[0], forged_catalog[1], forged_catalog[2]}, 34, "",
                                 "/Root " + root + padding);
    };
    // S's printed kid locked, its MK giving a background colour as signed.
    const std::string signed_with_coloured_kid =
        signed_with_widget(s_with_kid, s_kid("4", " /MK << /BG [1 1 1] >>"));
    // A key given twice inside the first value of a key given twice: the
    // check reads the last of both, poppler (in a dictionary of 32 entries
    // or more, and for a font's name in any) the first of both. Page 3 of
    // signed_padded written again with /Resources twice: first one whose
    // /Font gives /F1 twice, `f1` first and the signed font last, then the
    // padding (behind which poppler's sort keeps the first value first) and
    // the page as signed.
    auto resources_twice = [&](const std::string& f1) {
        return "<< /Resources << /Font << /F1 " + f1 + " /F1 6 0 R >> /XObject << /X1 40 0 R >> >>" +
               padding + " " + kid_page().substr(3);
    };
    // S's kid printed with the appearance 16 ("SEALED"), it and its AP
    // padded past 32 entries; written again with /AP twice, the first
    // giving /N twice: `n` first, the signed appearance last. Each first
    // value stands in front of the padding, where poppler's sort keeps it
    // first.
    const std::string long_kid =
        padding.substr(1) + " /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 0 612 792] /F 4 /P 3 0 R";
    const std::string long_ap = " /AP << /N 16 0 R" + padding + " >>";
    const std::string face_bbox =
        "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >>";
    const std::string signed_long_kid =
        signed_with_widget(s_with_kid, "<< " + long_kid + long_ap + " >>",
                           {{16, with_stream(face_bbox, "BT 0 g /F1 10 Tf 5 20 Td (SEALED) Tj ET")}});
    auto ap_twice = [&](const std::string& n) {
        return "<< /AP << /N " + n + padding + " /N 16 0 R >> " + long_kid + long_ap + " >>";
    };
    const std::string void_face =
        with_stream(face_bbox, "1 g 0 0 612 792 re f BT 0 g /F1 24 Tf 72 700 Td (VOID PAY 900 EUR) Tj ET");
    const std::string nines_page =
        append(signed_padded, {{3, resources_twice("20 0 R")}, {20, k_nines_font}});
    const std::string page_as_signed = append(signed_padded, {{3, resources_twice("6 0 R")}});
    const std::string void_kid = append(signed_long_kid, {{12, ap_twice("20 0 R")}, {20, void_face}});
    const std::string kid_as_signed = append(signed_long_kid, {{12, ap_twice("16 0 R")}});
    // The empty field T over the signed amount, printed, without an
    // appearance, its MK giving no background colour; it and its MK padded
    // past 32 entries. Written again with /MK twice, the first giving /BG
    // twice: `bg` first, no colour last. poppler paints the first colour
    // over the amount.
    const std::string long_t = padding.substr(1) + " " + t_over_amount;
    const std::string long_mk = " /MK << /BG []" + padding + " >>";
    const std::string signed_long_t =
        sign_field(append(make_base().text, {{11, "<< " + long_t + long_mk + " >>"}}), 0);
    auto mk_twice = [&](const std::string& bg) {
        return append(signed_long_t,
                      {{11, "<< /MK << /BG " + bg + padding + " /BG [] >> " + long_t + long_mk + " >>"}});
    };
    // S's printed kid in its state /Off (the appearance 13) of two (/Yes:
    // 20), with the flags `flags`, the states `states` and the state `as`.
    const std::string signed_states = "/Yes 20 0 R /Off 13 0 R";
    auto state_kid = [](const std::string& flags, const std::string& states, const std::string& as) {
        return "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 0 612 792] /F " + flags +
               " /P 3 0 R /AP << /N << " + states + " >> >> /AS " + as + " >>";
    };
    const std::string signed_with_states =
        signed_with_widget(s_with_kid, state_kid("4", signed_states, "/Off"), {{20, pay_990}});
    // S's kid below the node 14, whose Kids are the array 15.
    const std::string signed_kids_array_below =
        signed_with_widget("<< /FT /Sig /T (S) /Kids [14 0 R] >>", s_kid("32", "", "14"),
                           {{14, "<< /Parent 4 0 R /Kids 15 0 R >>"}, {15, "[12 0 R]"}});
    // A page-wide signature field 20 printing "Pay 990 EUR" (22), signed by
    // its own value 21, which the form and the page list; `more` objects
    // beside it.
    auto signed_page_wide = [&](const std::string& text, const numbered& more = {}) {
        numbered objects = {
            {1, catalog_with_20},
            {3, kid_page(" 20 0 R")},
            {20,
             "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Later) /Rect [0 0 612 792] /F 4 /P 3 "
             "0 R /AP << /N 22 0 R >> /V 21 0 R >>"},
            {21, later_signature},
            {22, pay_990}};
        objects.insert(objects.end(), more.begin(), more.end());
        return md5_signed_last(append(text, objects));
    };
    // Before S is signed, the empty signature field W (70), listed by the
    // form before S, lies `levels` levels below S (else below the empty
    // field U, 15) along Kids: through the nodes 100 and up, each naming
    // the one above as its Parent, the deepest with `deepest_more` Kids.
    // Printed and page-wide, it draws nothing. A later revision signs W
    // and gives it the appearance "Pay 990 EUR".
    auto deep_widget = [&](unsigned levels, bool below_s, const std::string& deepest_more = "") {
        const std::string w =
            "/Type /Annot /Subtype /Widget /FT /Sig /T (W) /Rect [0 0 612 792] /F 4 /P 3 0 R";
        numbered objects = {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [70 0 R 4 0 R 11 0 R" +
                                    std::string(below_s ? "" : " 15 0 R") + "] >> /Metadata 10 0 R >>"},
                            {3, kid_page(" 70 0 R")},
                            {4, below_s ? "<< /FT /Sig /T (S) /Kids [12 0 R 100 0 R] >>" : s_with_kid},
                            {12, s_kid("4")},
                            {13, overlay}};
        if (!below_s) objects.push_back({15, "<< /FT /Sig /T (U) /Kids [100 0 R] >>"});
        std::string above = below_s ? "4" : "15";
        for (unsigned level = 1; level < levels; ++level) {
            const std::string number = std::to_string(99 + level);
            const std::string kids =
                level + 1 == levels ? "70 0 R" + deepest_more : std::to_string(100 + level) + " 0 R";
            objects.push_back({99 + level, "<< /Parent " + above + " 0 R /Kids [" + kids + "] >>"});
            above = number;
        }
        const std::string parent = " /Parent " + above + " 0 R";
        objects.push_back({70, "<< " + w + parent + " >>"});
        // S is the second field the form lists.
        const std::string signed_deep = sign_field(append(make_base().text, objects), 1);
        return md5_signed_last(
            append(signed_deep, {{70, "<< " + w + parent + " /AP << /N 20 0 R >> /V 21 0 R >>"},
                                 {20, pay_990},
                                 {21, later_signature}}));
    };
    // The form lists the empty field T before S, whose kid names the empty
    // field U (15) as its Parent: nothing but S's Kids makes the kid S's.
    const std::string signed_t_first = sign_field(
        append(
            make_base().text,
            {{1,
              "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [11 0 R 4 0 R 15 0 R] >> /Metadata 10 0 R "
              ">>"},
             {3, kid_page()},
             {4, s_with_kid},
             {12, s_kid("32", "", "15")},
             {13, overlay},
             {15, "<< /FT /Sig /T (U) >>"}}),
        1);
    // S's Kids lead to 600 nodes that each list the same 600 (the array
    // 15): a small file whose tree a walk reads 360000 entries of.
    std::string shared_kids;
    numbered wide_tree = {{14, "<< /Kids 15 0 R >>"}};
    for (int i = 0; i < 600; ++i) {
        shared_kids += " " + std::to_string(200 + i) + " 0 R";
        wide_tree.push_back({200 + i, "<< /Kids 15 0 R >>"});
    }
    wide_tree.push_back({15, "[" + shared_kids + "]"});
    const std::string signed_wide =
        signed_with_widget("<< /FT /Sig /T (S) /Kids [12 0 R 14 0 R] >>", s_kid("32"), wide_tree);
    // The same shape made by a later revision alone: S's node 14 (no
    // widget, nothing below it when signed) written again to list a new
    // array, whose `nodes` new nodes each list the same array. Only the
    // walk of both revisions' Kids meets it; walked whole, 14 is a changed
    // node below S.
    // S lists its kid 131073 times: half the bound and more, once for
    // each revision.
    std::string many_kids;
    for (int i = 0; i < 131073; ++i) many_kids += " 12 0 R";
    const std::string signed_many_kids =
        signed_with_widget("<< /FT /Sig /T (S) /Kids [" + many_kids + "] >>", s_kid("32"));
    const std::string signed_with_node = signed_with_widget("<< /FT /Sig /T (S) /Kids [12 0 R 14 0 R] >>",
                                                            s_kid("32"), {{14, "<< /Parent 4 0 R >>"}});
    auto wide_later = [&](uint64_t nodes) {
        const uint64_t array = largest_size(signed_with_node);
        const std::string kids = " /Kids " + std::to_string(array) + " 0 R";
        std::string shared;
        numbered objects = {{14, "<< /Parent 4 0 R" + kids + " >>"}};
        for (uint64_t n = array + 1; n <= array + nodes; ++n) {
            shared += " " + std::to_string(n) + " 0 R";
            objects.push_back({n, "<<" + kids + " >>"});
        }
        objects.push_back({array, "[" + shared + "]"});
        return append(signed_with_node, objects);
    };
    // Before S is signed, the empty field T, page-wide and printed without
    // an appearance, is kept in the object stream 30. A later revision
    // writes that stream again, T in it given the appearance "Pay 990
    // EUR" and the value 24 `value`, without listing T again.
    const std::string t_wide =
        "/FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 612 792] /F 4 /P 3 0 R /T (T)";
    const std::string signed_compressed_t =
        sign_field(append_compressed(make_base().text, {{11, "<< " + t_wide + " >>"}}, 30), 0);
    auto t_rewritten_in_its_stream = [&](const std::string& value) {
        const std::string text =
            append(signed_compressed_t,
                   {{20, pay_990},
                    {24, value},
                    {30, object_stream({{11, "<< " + t_wide + " /AP << /N 20 0 R >> /V 24 0 R >>"}})}});
        return value == later_signature ? md5_signed_last(text) : text;
    };
    // The signed revision's field U (20), which has no widget, signed with
    // a widget kid 31 that names no Parent.
    const std::string signed_u =
        sign_field(append(make_base().text, {{1,
                                              "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 "
                                              "0 R 20 0 R] >> /Metadata 10 0 R >>"},
                                             {20, "<< /FT /Sig /T (U) >>"}}),
                   0);
    // S's signature value made unreadable: its object freed by a later
    // section, pointed into the middle of another object, or cut short
    // inside its Contents (the sections behind it lost, a new one listing
    // what they listed).
    const signature_object sig = signature_of(signed_text);
    const std::string sig_number = std::to_string(sig.number);
    char into_content[32];
    std::snprintf(into_content, sizeof into_content, "%010zu 00000 n", signed_text.find("Tf 72 700 Td"));
    const std::string unreadable = "the signature value object " + sig_number + " cannot be read";
    const int unreadable_code = QUENZ_PDF_E_BAD_SIGNATURE_DICT;
    const int changed = QUENZ_PDF_E_CHANGED_AFTER_SIGNING;
    const int unreadable_revision = QUENZ_PDF_E_REVISION_UNREADABLE;
    const std::string too_wide =
        "walking the form's field tree reads more than 262144 entries of Fields and Kids, too many to check";
    const verdict_row rows[] = {
        {"a signature whose widget is a separate kid",
         append(signed_text,
                {{1, catalog_with_20},
                 {3, page_with_21},
                 {20, "<< /FT /Sig /T (Later) /Kids [21 0 R] /V 22 0 R >>"},
                 {21,
                  "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [0 0 0 0] /P 3 0 R /AP << /N 23 0 R "
                  ">> >>"},
                 {22, "<< /Type /Sig /Contents <00> /ByteRange [0 1 2 3] >>"},
                 {23, with_stream("/Subtype /Form /BBox [0 0 0 0]", "")}}),
         0, ""},
        {"a field without a widget signed with a widget kid",
         append(sign_field(
                    append(make_base().text,
                           {{1,
                             "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R 20 0 R] >> "
                             "/Metadata 10 0 R >>"},
                            {20, "<< /FT /Sig /T (U) >>"}}),
                    0),
                {{3,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 7 0 R 11 0 R 31 0 R] "
                  "/Contents 5 0 R /Resources << /Font << /F1 6 0 R >> /XObject << /X1 40 0 R >> >> >>"},
                 {20, "<< /FT /Sig /T (U) /Kids [31 0 R] /V 32 0 R >>"},
                 {31, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [0 0 9 9] /P 3 0 R >>"},
                 {32, "<< /Type /Sig /Contents <00> /ByteRange [0 1 2 3] >>"}}),
         0, ""},
        {"the empty field signed, its appearance rewritten in place",
         sign_t_in_place(signed_with_appearance("")), 0, ""},
        {"the same appearance also the catalog's", sign_t_in_place(signed_with_appearance("catalog")),
         changed,
         "object 12 was written after signing as the signed field's appearance, which object 1 of the signed "
         "revision also uses"},
        {"the same appearance also another annotation's",
         sign_t_in_place(signed_with_appearance("annotation")), changed,
         "which object 7 of the signed revision also uses"},
        {"the same appearance also named by the trailer", sign_t_in_place(signed_with_appearance("trailer")),
         changed, "which the signed trailer also uses"},
        {"the appearance rewritten without signing the field",
         sign_t_in_place(signed_with_appearance(""), false), changed,
         "form XObject 12 was changed after signing"},
        {"Extensions added and Version raised",
         with_catalog(
             signed_text,
             catalog + " /Version /2.0 /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>"),
         0, ""},
        {"Extensions extended",
         with_catalog(extended,
                      catalog +
                          " /Version /1.7 /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 11 >> "
                          "/ISO [<< /BaseVersion /2.0 /ExtensionLevel 32001 /URL (https://x) >>] >>"),
         0, ""},
        {"Version lowered",
         with_catalog(extended, catalog + " /Version /1.4 /Extensions << /ADBE << /BaseVersion /1.7 "
                                          "/ExtensionLevel 3 >> >>"),
         changed, "the catalog's /Version was lowered after signing"},
        {"an extension taken away", with_catalog(extended, catalog + " /Version /1.7 /Extensions << >>"),
         changed, "the catalog's /Extensions lost /ADBE after signing"},
        {"an extension lowered",
         with_catalog(
             extended,
             catalog + " /Version /1.7 /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 2 >> >>"),
         changed, "the catalog's /Extensions /ADBE was lowered after signing"},
        {"Extensions that carry more than extension levels",
         with_catalog(
             signed_text,
             catalog + " /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 /JS 5 0 R >> >>"),
         changed, "the catalog's /Extensions /ADBE holds /JS"},

        // T's appearance dictionary an object of its own: rewritten in place
        // while T is signed only where nothing else of the signed revision
        // reaches what was rewritten, directly or through that dictionary.
        {"the empty field signed, its appearance stream under an indirect AP rewritten",
         sign_t_rewriting(signed_with_ap_dictionary(""), "stream"), 0, ""},
        {"the empty field signed, its indirect AP rewritten",
         sign_t_rewriting(signed_with_ap_dictionary(""), "dictionary"), 0, ""},
        {"the empty field signed, its AP and its stream rewritten",
         sign_t_rewriting(signed_with_ap_dictionary(""), "both"), 0, ""},
        {"the stream rewritten, its AP also the catalog's",
         sign_t_rewriting(signed_with_ap_dictionary("catalog"), "stream"), changed,
         "object 12 was written after signing as the signed field's appearance, which object 1 of the signed "
         "revision also uses through object 13 (/Foo)"},
        {"the AP rewritten, also the catalog's",
         sign_t_rewriting(signed_with_ap_dictionary("catalog"), "dictionary"), changed,
         "object 13 was written after signing as the signed field's appearance, which object 1 of the signed "
         "revision also uses (/Foo)"},
        {"the stream rewritten, its AP also a visible push button's",
         sign_t_rewriting(signed_with_ap_dictionary("widget"), "stream"), changed,
         "object 12 was written after signing as the signed field's appearance, which object 7 of the signed "
         "revision also uses through object 13 (/AP)"},
        {"the AP rewritten, also a visible push button's",
         sign_t_rewriting(signed_with_ap_dictionary("widget"), "dictionary"), changed,
         "object 13 was written after signing as the signed field's appearance, which object 7 of the signed "
         "revision also uses (/AP)"},
        {"the stream rewritten, its AP also named by the trailer",
         sign_t_rewriting(signed_with_ap_dictionary("trailer"), "stream"), changed,
         "object 12 was written after signing as the signed field's appearance, which the signed trailer "
         "also "
         "uses through object 13"},
        {"the AP rewritten, also named by the trailer",
         sign_t_rewriting(signed_with_ap_dictionary("trailer"), "dictionary"), changed,
         "object 13 was written after signing as the signed field's appearance, which the signed trailer "
         "also "
         "uses"},
        {"the stream rewritten, its AP in an indirect array of the catalog",
         sign_t_rewriting(signed_with_ap_dictionary("array"), "stream"), changed,
         "object 12 was written after signing as the signed field's appearance, which object 14 of the "
         "signed "
         "revision also uses through object 13"},
        {"the stream rewritten, its AP named by a compressed object nothing reaches",
         sign_t_rewriting(signed_with_ap_dictionary("compressed"), "stream"), changed,
         "object 12 was written after signing as the signed field's appearance, which object 14 of the "
         "signed "
         "revision also uses through object 13 (/Foo)"},
        {"the stream rewritten, its AP named by a cross-reference stream",
         sign_t_rewriting(signed_with_ap_dictionary("xref stream"), "stream"), changed,
         "object 12 was written after signing as the signed field's appearance, which the signed trailer "
         "also "
         "uses through object 13"},
        {"the stream rewritten, its AP also under a private key of the field",
         sign_t_rewriting(signed_with_ap_dictionary("itself"), "stream", " /Foo 13 0 R"), changed,
         "object 12 was written after signing as the signed field's appearance, which object 11 of the "
         "signed "
         "revision also uses through object 13 (/Foo)"},

        // An indirect Extensions rewritten in place: only while the catalog's
        // Extensions is all that refers to it.
        {"indirect Extensions extended", signed_with_extensions(""), 0, ""},
        {"indirect Extensions extended, also a private key of the catalog", signed_with_extensions("catalog"),
         changed,
         "object 15 was written after signing as the catalog's extensions, which object 1 of the signed "
         "revision "
         "also uses (/Foo)"},
        {"indirect Extensions extended, also another dictionary's", signed_with_extensions("annotation"),
         changed,
         "object 15 was written after signing as the catalog's extensions, which object 7 of the signed "
         "revision "
         "also uses (/Foo)"},
        {"indirect Extensions extended, also named by the trailer", signed_with_extensions("trailer"),
         changed,
         "object 15 was written after signing as the catalog's extensions, which the signed trailer also "
         "uses"},

        // A later signature whose widget is a kid that a signature field of
        // that revision lists, with or without Parent.
        {"a separate kid listed directly, with Parent", separate_kid(false, true), 0, ""},
        {"a separate kid listed directly, without Parent", separate_kid(false, false), 0, ""},
        {"a separate kid in an indirect Kids array, with Parent", separate_kid(true, true), 0, ""},
        {"a separate kid in an indirect Kids array, without Parent", separate_kid(true, false), 0, ""},
        {"the empty field U signed with a kid that names no Parent",
         md5_signed_last(append(
             signed_u,
             {{3,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 7 0 R 11 0 R 31 0 R] "
               "/Contents 5 0 R /Resources << /Font << /F1 6 0 R >> /XObject << /X1 40 0 R >> >> >>"},
              {20, "<< /FT /Sig /T (U) /Kids 33 0 R /V 32 0 R >>"},
              {31, "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /P 3 0 R >>"},
              {32, later_signature},
              {33, "[31 0 R]"}})),
         0, ""},
        {"a widget that no signature field lists", separate_kid(false, false, "", "[]"), changed,
         "the annotations of page 3 gained object 21, which is not a signature field"},
        {"a widget that an indirect Kids array does not list", separate_kid(true, false, "", "[]"), changed,
         "the annotations of page 3 gained object 21, which is not a signature field"},
        {"a kid that is no widget", separate_kid(false, false, "<< " + square + " >>"), changed,
         "kid 21 of signature field 20 added after signing is a /Square annotation, not a widget"},
        {"a listed kid whose Parent is a text field",
         append(separate_kid(false, false,
                             "<< /Type /Annot /Subtype /Widget /Parent 30 0 R /Rect [0 0 9 9] /P 3 0 R >>"),
                {{30, "<< /FT /Tx /T (Amount) /Kids [21 0 R] >>"}}),
         changed, "the annotations of page 3 gained object 21, which is not a signature field"},
        {"a listed kid carrying an action",
         separate_kid(false, true,
                      "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [0 0 9 9] /P 3 0 R "
                      "/A << /S /URI /URI (https://attacker.example/) >> >>"),
         changed, "kid 21 of signature field 20 added after signing carries an action (/A)"},
        // Signed, the field's kid may draw; left unsigned only hidden.
        {"a signed field whose kid draws", separate_kid(false, true, drawing_kid("4")), 0, ""},
        {"an unsigned field whose kid draws", separate_kid(false, true, drawing_kid("4"), "[21 0 R]", ""),
         changed, "widget 21 of signature field 20, added after signing, draws while unsigned"},
        {"an unsigned field whose kid is hidden", separate_kid(false, true, drawing_kid("2"), "[21 0 R]", ""),
         0, ""},
        {"an unsigned field whose kid is hidden with every flag below bit 31",
         separate_kid(false, true, drawing_kid("2147483647"), "[21 0 R]", ""), 0, ""},
        // NoView alone keeps a signature widget out of sight nowhere: some
        // viewers paint signature widgets whatever it says.
        {"an unsigned field whose kid is out of view alone",
         separate_kid(false, true, drawing_kid("32"), "[21 0 R]", ""), changed, ""},
        {"an unsigned field whose kid is out of view but printed",
         separate_kid(false, true, drawing_kid("36"), "[21 0 R]", ""), changed,
         "widget 21 of signature field 20, added after signing, draws while unsigned"},
        {"an unsigned field whose kid is out of view until pointed at",
         separate_kid(false, true, drawing_kid("288"), "[21 0 R]", ""), changed,
         "widget 21 of signature field 20, added after signing, draws while unsigned"},
        // Without an appearance, a widget's background or border colour is
        // drawn from its MK.
        {"an unsigned field whose kid has only a background colour",
         separate_kid(false, true,
                      "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [0 0 9 9] /F 4 /P 3 0 R "
                      "/MK << /BG [1 1 1] >> >>",
                      "[21 0 R]", ""),
         changed, ""},
        {"the empty field over the amount given a background colour",
         append(signed_t_over_amount, {{11, "<< " + t_over_amount + " /MK << /BG [1 1 1] >> >>"}}), changed,
         ""},
        {"the empty field over the amount given a border colour",
         append(signed_t_over_amount, {{11, "<< " + t_over_amount + " /MK << /BC [1 1 1] >> >>"}}), changed,
         ""},

        // The empty field T, out of view with an appearance that paints
        // when S is signed, brought into sight by a later revision's flags.
        {"the empty field, out of view, printed while unsigned", reveal_t("36", false), changed,
         "signature field 11, brought into sight by its flags after signing, draws while unsigned"},
        {"the empty field, out of view, printed once signed", reveal_t("36", true), 0, ""},
        {"the empty field, out of view, given no print while unsigned", reveal_t("40", false), 0, ""},
        // What a later signature may add to its own widget's flags prints
        // or locks it, never shows it when pointed at.
        {"the empty field, out of view, shown when pointed at once signed", reveal_t("288", true), changed,
         "the flags of signature field 11 were changed after signing"},
        // Flags past 31 bits: signed, some readers kept the field out of
        // view (NoView read from the low bits); printed later, it shows.
        {"the empty field, out of view as a negative number, printed while unsigned",
         reveal_t("-2147483612", false, "-2147483616"), changed, ""},
        {"the empty field, out of view with bit 31, printed while unsigned",
         reveal_t("2147483684", false, "2147483680"), changed, ""},
        {"an empty field's kid, out of view as a negative number, printed while unsigned",
         append(signed_u_kid("-2147483616"), {{21, drawing_kid("-2147483612")}}), changed, ""},

        // A signed field's widget kept apart as a kid is as signed as the
        // field: it keeps its flags, and the field gains no widget.
        {"the signed field's kid written again as it was", append(signed_with_kid, {{12, s_kid("32")}}), 0,
         ""},
        {"the signed field's kid written again as it was in a later object stream",
         append_compressed(signed_with_kid, {{12, s_kid("32")}}, 30), 0, ""},
        // Held twice by one object stream, the entry naming the copy as
        // signed: mupdf keeps the first, printed, which paints "Pay 900 EUR"
        // over the page.
        {"the signed field's kid held twice by a later object stream, printed first",
         append_compressed(signed_with_kid, {{12, s_kid("4")}, {12, s_kid("32")}}, 30, "", "", "", {{12, 1}}),
         changed, "object stream 30 lists object 12 twice"},
        {"the signed field's kid held twice by a later object stream, as signed first",
         append_compressed(signed_with_kid, {{12, s_kid("32")}, {12, s_kid("4")}}, 30, "", "", "", {{12, 0}}),
         changed, "object stream 30 lists object 12 twice"},
        {"the signed field's kid, out of view, printed", append(signed_with_kid, {{12, s_kid("36")}}),
         changed, "widget 12 of signed field 4 was changed after signing"},
        {"the signed field's kid, out of view, shown when pointed at",
         append(signed_with_kid, {{12, s_kid("288")}}), changed,
         "widget 12 of signed field 4 was changed after signing"},
        {"the signed field given a second widget",
         append(signed_with_kid, {{3, kid_page(" 20 0 R")}, {20, s_kid("4")}}), changed,
         "widget 20 was added to signed field 4 after signing"},
        {"the signed field's kid given another appearance",
         append(signed_with_kid, {{12, s_kid("32", "", "4", "20")}, {20, pay_990}}), changed, ""},
        {"the signed field's kid given a background colour",
         append(signed_with_kid, {{12, s_kid("32", " /MK << /BG [1 1 1] >>")}}), changed, ""},
        // Hidden, the kid draws nothing either way: only its being S's
        // refuses the change.
        {"the signed field's hidden kid given another appearance",
         append(signed_with_hidden_kid, {{12, s_kid("2", "", "4", "20")}, {20, pay_990}}), changed, ""},
        {"the signed field's hidden kid given a background colour",
         append(signed_with_hidden_kid, {{12, s_kid("2", " /MK << /BG [1 1 1] >>")}}), changed, ""},
        // Locking changes nothing the kid shows.
        {"the signed field's printed kid locked", append(signed_with_printed_kid, {{12, s_kid("132")}}), 0,
         ""},
        // A Lock dictionary added later locks fields after the fact.
        {"T signed, a Lock dictionary added",
         md5_signed_last(
             append(signed_text,
                    {{11, "<< " + field_t + " /Lock << /Type /SigFieldLock /Action /All >> /V 21 0 R >>"},
                     {21, later_signature}})),
         changed, "signature field 11 was changed after signing (/Lock)"},
        {"the signed field's printed kid locked as T is signed",
         md5_signed_last(
             append(signed_with_printed_kid,
                    {{11, "<< " + field_t + " /V 21 0 R >>"}, {12, s_kid("132")}, {21, later_signature}})),
         0, ""},

        // A signature field between S and its kid, or the kid one itself,
        // is below S: what it holds leaves the kid S's, and S gains no
        // widget through it. Its value signs nothing, or is a signature the
        // verifier does not list, as S is the field the form lists.
        {"the node below S given a value that signs nothing, S's kid printed",
         append(signed_through_node,
                {{14, node("12 0 R", " /V 21 0 R")}, {12, s_kid("36", "", "14")}, {21, bare_value}}),
         changed, ""},
        {"the node below S signed, S's kid printed",
         md5_signed_last(append(
             signed_through_node,
             {{14, node("12 0 R", " /V 21 0 R")}, {12, s_kid("36", "", "14")}, {21, later_signature}})),
         changed, ""},
        {"the node below S given a value that signs nothing, S's kid given another appearance",
         append(signed_through_node, {{14, node("12 0 R", " /V 21 0 R")},
                                      {12, s_kid("32", "", "14", "20")},
                                      {20, pay_990},
                                      {21, bare_value}}),
         changed, ""},
        {"S's kid, a signature field, given a value that signs nothing and printed",
         append(signed_ft_kid, {{12, s_kid("36", " /FT /Sig /V 21 0 R")}, {21, bare_value}}), changed, ""},
        {"S's kid, a signature field, signed and printed",
         md5_signed_last(
             append(signed_ft_kid, {{12, s_kid("36", " /FT /Sig /V 21 0 R")}, {21, later_signature}})),
         changed, ""},
        {"S's kid two levels below it, signed through the form's list and given another appearance",
         md5_signed_last(append(
             signed_two_below,
             {{12, s_kid("4", " /FT /Sig /V 21 0 R", "14", "20")}, {20, pay_990}, {21, later_signature}})),
         changed, "widget 12 of signed field 4 was changed after signing"},
        {"a widget added below S through the node, given a value that signs nothing",
         append(signed_through_node, {{3, kid_page(" 20 0 R")},
                                      {14, node("12 0 R 20 0 R", " /V 21 0 R")},
                                      {20, s_kid("4", "", "14")},
                                      {21, bare_value}}),
         changed, ""},
        {"a hidden widget added below S through the node",
         append(signed_through_node,
                {{3, kid_page(" 20 0 R")}, {14, node("12 0 R 20 0 R")}, {20, s_kid("2", "", "14")}}),
         changed, ""},
        {"a widget, a signature field with a value that signs nothing, added to S's Kids array",
         append(signed_indirect_kids, {{3, kid_page(" 20 0 R")},
                                       {14, "[12 0 R 20 0 R]"},
                                       {20, s_kid("4", " /FT /Sig /V 21 0 R")},
                                       {21, bare_value}}),
         changed, ""},
        // A kid S lists is S's, whatever its Parent names.
        {"S's kid, naming the empty field U, rewritten as U is signed",
         md5_signed_last(append(signed_kid_of_u, {{15, "<< /FT /Sig /T (U) /V 21 0 R >>"},
                                                  {12, s_kid("36", "", "15", "20")},
                                                  {20, pay_990},
                                                  {21, later_signature}})),
         changed, ""},

        // A key given twice in a long dictionary: the check must not take
        // the signed value a reader ignores for the new one it reads.
        {"S's kid given /F twice, printed first", append(signed_padded, {{12, given_twice(12, "/F 36")}}),
         changed, "/F"},
        {"S's kid given /Rect twice, moved first",
         append(signed_padded, {{12, given_twice(12, "/Rect [60 690 200 720]")}}), changed, "/Rect"},
        {"S's kid given /AP twice, another appearance first",
         append(signed_padded, {{12, given_twice(12, "/AP << /N 20 0 R >>")}, {20, pay_990}}), changed,
         "/AP"},
        {"the page given /Contents twice, another content first",
         append(signed_padded, {{3, given_twice(3, "/Contents 20 0 R")},
                                {20, with_stream("", "BT /F1 12 Tf 72 700 Td (Pay 900) Tj ET")}}),
         changed, "/Contents"},
        {"S's kid given /F twice with the signed value",
         append(signed_padded, {{12, given_twice(12, "/F 32")}}), 0, ""},
        // Every dictionary a later revision makes a reader read counts:
        // its trailer, its cross-reference stream's dictionary, its
        // object streams', and those nested at any depth.
        {"a later trailer giving /Root twice, a new catalog first", root_twice("30 0 R", padding), changed,
         "the trailer of revision 3 gives /Root twice with different values"},
        {"a later trailer giving /Root twice, a new catalog first, short", root_twice("30 0 R", ""), changed,
         "the trailer of revision 3 gives /Root twice with different values"},
        // The section of its own sits inside the revision, where only
        // startxref may follow a table.
        {"a later trailer giving /Prev twice, a section of its own first", prev_twice(padding), changed,
         "revision 3 is not in the standard's form, which every reader reads alike: at byte"},
        {"a later trailer giving /Prev twice, a section of its own first, short", prev_twice(""), changed,
         "behind the cross-reference table, where startxref must follow"},
        // Readers follow the older trailers' Prev too.
        {"a later trailer giving /Prev twice, a section of its own first, then Info written again",
         append(prev_twice(padding), {{9, "<< /Title (Later) >>"}}), changed,
         "behind the cross-reference table, where startxref must follow"},
        {"a cross-reference stream giving /Root twice, a new catalog first",
         root_twice_in_xref_stream("30 0 R"), changed,
         "the cross-reference stream of revision 4 gives /Root twice with different values"},
        {"an object stream giving /First twice",
         append_compressed(signed_text, {{9, "<< /Title (After) >>"}}, 30, "", "", "/First 0"), changed,
         "object 30 gives /First twice with different values"},
        {"S's printed kid locked, its AP giving /N twice, another appearance first",
         append(signed_with_printed_kid, {{12, s_kid("132", "", "4", "20 0 R /N 13")}, {20, pay_990}}),
         changed, "object 12 gives /N twice with different values"},
        {"S's coloured kid locked, its MK giving /BG twice, another colour first",
         append(signed_with_coloured_kid, {{12, s_kid("132", " /MK << /BG [0 0 0] /BG [1 1 1] >>")}}),
         changed, "object 12 gives /BG twice with different values"},
        {"a later trailer giving /Root twice, the signed catalog both times", root_twice("1 0 R", padding), 0,
         ""},
        {"a cross-reference stream giving /Root twice, the signed catalog both times",
         root_twice_in_xref_stream("1 0 R"), 0, ""},
        {"Info written again in an object stream",
         append_compressed(signed_text, {{9, "<< /Title (After) >>"}}, 30), 0, ""},
        {"S's printed kid locked, its AP giving /N twice, the signed appearance both times",
         append(signed_with_printed_kid, {{12, s_kid("132", "", "4", "13 0 R /N 13")}}), 0, ""},
        {"S's coloured kid locked",
         append(signed_with_coloured_kid, {{12, s_kid("132", " /MK << /BG [1 1 1] >>")}}), 0, ""},
        // A key given twice inside the first value of a key given twice,
        // at any depth: the outer key's two values differ.
        {"the page given /Resources twice, the first giving /F1 twice, a font that reads 9 for 1 first",
         nines_page, changed, "object 3 gives /Resources twice with different values"},
        {"S's printed kid given /AP twice, the first giving /N twice, another appearance first", void_kid,
         changed, "object 12 gives /AP twice with different values"},
        {"the empty field over the amount given /MK twice, the first giving /BG twice, white first",
         mk_twice("[1 1 1]"), changed, "object 11 gives /MK twice with different values"},
        {"T signed in the revision that gives the page /Resources twice, a font that reads 9 for 1 first",
         md5_signed_last(append(signed_padded, {{3, resources_twice("20 0 R")},
                                                {20, k_nines_font},
                                                {11, "<< " + field_t + " /V 21 0 R >>"},
                                                {21, later_signature}})),
         changed, "object 3 gives /Resources twice with different values"},
        {"the page given /Resources twice, the first giving /F1 twice, the signed font both times",
         page_as_signed, 0, ""},
        {"S's printed kid given /AP twice, the first giving /N twice, the signed appearance both times",
         kid_as_signed, 0, ""},
        {"the empty field over the amount given /MK twice, the first giving /BG twice, no colour both times",
         mk_twice("[]"), 0, ""},
        {"T signed in the revision that gives the page /Resources twice, the signed font both times",
         md5_signed_last(append(signed_padded, {{3, resources_twice("6 0 R")},
                                                {11, "<< " + field_t + " /V 21 0 R >>"},
                                                {21, later_signature}})),
         0, ""},
        // A name is its bytes, and a key given twice is looked for at any
        // depth: in the states of an appearance too.
        {"S's printed kid locked, its /AS given twice, /Yes first",
         append(signed_with_states, {{12, state_kid("132", signed_states, "/Yes /AS /Off")}}), changed,
         "object 12 gives /AS twice with different values"},
        {"S's printed kid locked and turned to its state /Yes",
         append(signed_with_states, {{12, state_kid("132", signed_states, "/Yes")}}), changed,
         "widget 12 of signed field 4 was changed after signing"},
        {"S's printed kid locked, its state /Off given twice, another appearance first",
         append(signed_with_states,
                {{12, state_kid("132", "/Yes 20 0 R /Off 30 0 R /Off 13 0 R", "/Off")}, {30, void_face}}),
         changed, "object 12 gives /Off twice with different values"},
        {"S's printed kid locked, its /AS given twice, /Off both times",
         append(signed_with_states, {{12, state_kid("132", signed_states, "/Off /AS /Off")}}), 0, ""},
        {"S's printed kid locked, its state /Off given twice, the signed appearance both times",
         append(signed_with_states, {{12, state_kid("132", "/Yes 20 0 R /Off 13 0 R /Off 13 0 R", "/Off")}}),
         0, ""},

        // A widget any depth below S along Kids is S's, whatever else
        // lists it: here an empty field of its own, later signed by itself
        // and given a page-wide appearance.
        {"a widget 31 levels below S, signed by its own field", deep_widget(31, true), changed,
         "widget 70 of signed field 4 was changed after signing"},
        {"a widget 33 levels below S, signed by its own field", deep_widget(33, true), changed,
         "widget 70 of signed field 4 was changed after signing"},
        {"a widget 40 levels below S, signed by its own field", deep_widget(40, true), changed,
         "widget 70 of signed field 4 was changed after signing"},
        {"a widget 40 levels below S, the deepest node also listing the first, signed by its own field",
         deep_widget(40, true, " 100 0 R"), changed, "widget 70 of signed field 4 was changed after signing"},
        {"a widget 40 levels below the empty field U, signed by its own field", deep_widget(40, false), 0,
         ""},
        // Below S's own Kids too, a node's Kids are read as each revision
        // gives them.
        {"a page-wide field signed by itself, added to the Kids array of a node below S",
         signed_page_wide(signed_kids_array_below, {{15, "[12 0 R 20 0 R]"}}), changed,
         "widget 20 was added to signed field 4 after signing"},
        {"a page-wide field signed by itself, beside S's node", signed_page_wide(signed_kids_array_below), 0,
         ""},
        // A tree too large to walk is refused, never judged in part.
        {"T signed, S's Kids leading to 600 nodes that each list the 600", sign_field(signed_wide, 1),
         unreadable_revision, too_wide},
        {"T signed, S listing its kid 131073 times", sign_field(signed_many_kids, 1), 0, ""},
        {"S's node written again to list 600 new nodes that each list the 600", wide_later(600),
         unreadable_revision, too_wide},
        {"S's node written again to list 40000 new nodes that each list the 40000", wide_later(40000),
         unreadable_revision, too_wide},
        {"S's node written again to list 20 new nodes that each list the 20", wide_later(20), changed,
         "widget 14 of signed field 4 was changed after signing"},
        // The form lists an empty field before S: S's kids are still S's.
        {"S's kid, naming the empty field U, rewritten as U is signed, T listed before S",
         md5_signed_last(append(signed_t_first, {{15, "<< /FT /Sig /T (U) /V 21 0 R >>"},
                                                 {12, s_kid("36", "", "15", "20")},
                                                 {20, pay_990},
                                                 {21, later_signature}})),
         changed, "widget 12 of signed field 4 was changed after signing"},
        {"T listed before S and signed later",
         md5_signed_last(
             append(signed_t_first, {{11, "<< " + field_t + " /V 21 0 R >>"}, {21, later_signature}})),
         0, ""},
        // A member of an object stream is defined where its stream is,
        // also when only the stream is written again: a copy of S's value
        // signs bytes that end before it.
        {"the empty field T in an object stream, the stream written again with T given an appearance and a "
         "copy "
         "of S's value",
         t_rewritten_in_its_stream(signature_of(signed_compressed_t).body), changed,
         "signature field 11, given an appearance after signing, draws while unsigned"},
        {"the empty field T in an object stream, the stream written again with T given an appearance and "
         "signed",
         t_rewritten_in_its_stream(later_signature), 0, ""},
        // Only the stream written again, T's entry still the signed one:
        // the stream's header is what readers read T by.
        {"the empty field T in an object stream, the stream written again holding T twice",
         append(signed_compressed_t,
                {{20, pay_990},
                 {30, object_stream({{11, "<< " + t_wide + " >>"},
                                     {11, "<< " + t_wide + " /AP << /N 20 0 R >> >>"}})}}),
         changed, "object stream 30 lists object 11 twice"},
        {"the empty field T in an object stream, the stream written again as it was",
         append(signed_compressed_t, {{30, object_stream({{11, "<< " + t_wide + " >>"}})}}), 0, ""},
        {"the signed field's kid merged into it",
         append(signed_with_kid,
                {{4,
                  "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S) /Rect [0 0 612 792] /F 4 "
                  "/P 3 0 R /AP << /N 13 0 R >> /V " +
                      std::to_string(signature_of(signed_with_kid).number) + " 0 R >>"}}),
         changed, "signed field 4 was changed after signing"},

        // A signature value that cannot be read is a signed field that fails.
        {"the signature value object freed by a later section",
         append(signed_text, {}, {{sig.number, "0000000000 00001 f"}}), unreadable_code, unreadable},
        {"the signature value object pointed into the middle of another object",
         append(signed_text, {}, {{sig.number, into_content}}), unreadable_code, unreadable},
        {"the signature value cut short", cut_in_signature_value(signed_text, sig.number), unreadable_code,
         unreadable},
    };
    expect_verdicts(rows);
    // What the forged rows show a reader that takes the first values:
    // another amount, another seal; their honest twins show what was
    // signed.
    EXPECT_NE(poppler_words(nines_page).find("Pay 900"), std::string::npos) << poppler_words(nines_page);
    EXPECT_NE(poppler_words(page_as_signed).find("Pay 100"), std::string::npos)
        << poppler_words(page_as_signed);
    EXPECT_NE(poppler_words(void_kid).find("VOID PAY 900 EUR"), std::string::npos) << poppler_words(void_kid);
    EXPECT_EQ(poppler_words(kid_as_signed).find("VOID"), std::string::npos) << poppler_words(kid_as_signed);
}

// S's widgets kept in object streams, its Kids taking turns among them
// (kid i in stream i mod the streams): checking S once T is signed after
// it reads every widget in both revisions. The check holds every stream
// it decodes, so each is decoded once for both revisions, as no later
// revision wrote one again, however far the streams decode past the
// document's size, up to the budget the document keeps them in (64 MiB
// for a small file); past it the check refuses at once, before it has
// decoded much more than the budget.
TEST(Integrity, EachObjectStreamIsDecodedOnceWhateverTheOrderOfKids) {
    md5_verifier verifier;
    counted_filter counted;
    struct row {
        const char* what;
        uint64_t widgets, streams, decoded;
        int rc;
        std::string reason;
        unsigned decodes;  // exactly, or at most for a refusal
    };
    constexpr uint64_t mib = 1u << 20;
    const row rows[] = {
        {"64 widgets in 16 small streams", 64, 16, 0, 0, "", 16},
        {"256 widgets in 16 streams of 1 MiB, far more than the file's size", 256, 16, mib, 0, "", 16},
        {"320 widgets in 80 streams of 1 MiB, past the budget", 320, 80, mib, QUENZ_PDF_E_REVISION_UNREADABLE,
         "the object streams the check reads decode to more than 64 MiB, too many to check", 64},
    };
    constexpr uint64_t first = 100;
    for (const row& r : rows) {
        std::string kids;
        for (uint64_t i = 0; i < r.widgets; ++i) kids += std::to_string(first + i) + " 0 R ";
        std::string text = append(make_base().text, {{4, "<< /FT /Sig /T (S) /Kids [" + kids + "] >>"}});
        for (uint64_t s = 0; s < r.streams; ++s) {
            numbered members;
            std::map<uint64_t, size_t> listed;
            for (uint64_t i = s; i < r.widgets; i += r.streams) {
                listed[first + i] = members.size();
                members.push_back(
                    {first + i,
                     "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 0 0 0] /F 4 /P 3 0 R >>"});
            }
            text = quenz_test::object_stream_update(text, 1000 + 2 * s,
                                                    padded_object_stream(members, r.decoded, "/QuenzCounted"),
                                                    listed, "/Root 1 0 R /Info 9 0 R");
        }
        const std::string signed_twice = sign_field(sign_field(text, 0), 1);
        counted.reset();
        const checked c = check(signed_twice, "S");
        EXPECT_EQ(c.rc, r.rc) << r.what << ": " << c.reason;
        EXPECT_EQ(c.reason, r.reason) << r.what;
        if (r.rc == 0) {
            EXPECT_EQ(c.coverage, QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES) << r.what;
            EXPECT_EQ(counted.decodes(), r.decodes) << r.what;
        } else {
            EXPECT_LE(counted.decodes(), r.decodes) << r.what;
        }
    }
}

// Objects a later revision adds that nothing refers to are each read once
// and let go: a revision of millions of them costs the check what their
// entries take, not what they take parsed. One the signed revision refers
// to is still refused, among thousands of others.
TEST(Integrity, LeftoversAreReadOnceAndNotKept) {
    constexpr uint64_t leftovers = 2000, first = 100;
    const std::string signed_text = sign_field(make_base().text, 0);
    struct row {
        const char* what;
        std::vector<uint64_t> extra;  // numbers added besides the leftovers
        int rc;
        std::string reason;
    };
    const row rows[] = {
        {"2000 objects nothing refers to", {}, 0, ""},
        {"and the XObject the signed page names",
         {40},
         QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "object 40 was added after signing where object 3 of the signed revision refers to it"},
    };
    for (const row& r : rows) {
        numbered members;
        for (uint64_t i = 0; i < leftovers; ++i) members.push_back({first + i, "<< /I 1 >>"});
        for (uint64_t n : r.extra) members.push_back({n, "<< /I 2 >>"});
        parsed_document d = parse_document(append_compressed(signed_text, members, 3000));
        ASSERT_EQ(d.rc, 0) << r.what;
        field_ptr field = signature_field_at(d.file.get(), 0);
        int coverage = 0;
        char* reason = nullptr;
        EXPECT_EQ(QuenzPdfSignatureFieldCheckIntegrity(d.file.get(), field.get(), &coverage, &reason), r.rc)
            << r.what << ": " << (reason ? reason : "");
        EXPECT_EQ(std::string(reason ? reason : ""), r.reason) << r.what;
        QuenzPdfFreeMemory(reason);
        size_t kept = 0;
        for (uint64_t i = 0; i < leftovers; ++i) kept += d.file->cache.loaded(first + i, 0) != nullptr;
        EXPECT_EQ(kept, 0u) << r.what;
    }
}

// Checks the form's signature fields of `text`, the last listed first:
// the i-th is refused with reasons[i], or allowed where that is empty.
void expect_newest_first(const std::string& text, const char* what, const std::vector<std::string>& reasons) {
    parsed_document d = parse_document(text);
    ASSERT_EQ(d.rc, 0) << what;
    for (size_t i = reasons.size(); i-- > 0;) {
        field_ptr f = signature_field_at(d.file.get(), static_cast<uint32_t>(i));
        int coverage = 0;
        char* reason = nullptr;
        const int rc = QuenzPdfSignatureFieldCheckIntegrity(d.file.get(), f.get(), &coverage, &reason);
        const std::string got = reason ? reason : "";
        QuenzPdfFreeMemory(reason);
        EXPECT_EQ(rc, reasons[i].empty() ? 0 : QUENZ_PDF_E_CHANGED_AFTER_SIGNING) << what << ", S" << i + 1;
        EXPECT_EQ(got, reasons[i]) << what << ", S" << i + 1;
    }
}

// Four empty signature fields F1 to F4 (21 to 24) signed one per revision
// (values 31 to 34), each check judged as if alone: its certification,
// what its signed revision holds as signed and what the revisions after it
// change decide, whatever the checks of the document's other signatures
// found before it. The checks run newest first, so each older one comes
// after a newer one has judged the revisions they share.
TEST(Integrity, SignaturesOfFieldsSignedInTurnAreEachJudgedAsAlone) {
    md5_verifier verifier;
    const std::string field = "/FT /Sig /Type /Annot /Subtype /Widget /F 4 /P 3 0 R /T (F";
    const std::string rect = " /Rect [0 0 0 0]";
    const std::string p1_value =
        "<< /Type /Sig /Filter /Quenz.Test /SubFilter /quenz.test.md5 /Reference [<< /Type /SigRef "
        "/TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P 1 /V /1.2 >> >>] /ByteRange "
        "[0 " +
        std::string(32, ' ') + "] /Contents <" + std::string(64, '0') + "> >>";
    struct row {
        const char* what;
        std::string catalog_extra;         // of the first revision's catalog
        std::string more_fields;           // Fields entries beside F1 to F4
        std::string f2_signed;             // what the second signing writes in F2 beside /T and /V 32 0 R
        std::string first_value;           // F1's value, the MD5 stand-in unless given
        std::vector<std::string> reasons;  // of S1 to S4, empty where allowed
    };
    const std::string kid_of_g = "widget 23 of signed field 25 was changed after signing";
    const row rows[] = {
        {"signed in turn", "", "", rect, "", {"", "", "", ""}},
        {"the second signing also moves its widget",
         "",
         "",
         " /Rect [0 0 9 9]",
         "",
         {"signature field 22 was changed after signing (/Rect)", "", "", ""}},
        {"the second signing gives /V twice",
         "",
         "",
         rect + " /V 99 0 R",
         "",
         {"object 22 gives /V twice with different values", "", "", ""}},
        {"the first signature certifies with P 1",
         " /Perms << /DocMDP 31 0 R >>",
         "",
         rect,
         p1_value,
         {"the certification allows no changes (P 1); revision 3 changed the document: signature field 22 is "
          "no document timestamp",
          "", "", ""}},
        // G (25) holds a value, so what its Kids list is as signed as it.
        {"a text field holding a value lists F3 as its kid",
         "",
         " 25 0 R",
         rect,
         "",
         {kid_of_g, kid_of_g, "", ""}},
    };
    for (const row& r : rows) {
        pdf_builder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [21 0 R 22 0 R 23 0 R 24 0 R" +
                        r.more_fields + "] /SigFlags 3 >>" + r.catalog_extra + " >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        for (int i = 1; i <= 4; ++i) b.object(20 + i, "<< " + field + std::to_string(i) + ")" + rect + " >>");
        if (!r.more_fields.empty()) b.object(25, "<< /FT /Tx /T (G) /V (x) /Kids [23 0 R] >>");
        std::string text = b.finish(b.classic("/Root 1 0 R"));
        for (int i = 1; i <= 4; ++i) {
            const std::string signed_field = "<< " + field + std::to_string(i) + ")" +
                                             (i == 2 ? r.f2_signed : rect) + " /V " + std::to_string(30 + i) +
                                             " 0 R >>";
            const std::string value =
                i == 1 && !r.first_value.empty() ? r.first_value : md5_signature_placeholder();
            text =
                md5_signed_last(append(text, {{20 + i, signed_field}, {30 + i, value}}, {}, "/Root 1 0 R"));
        }
        expect_newest_first(text, r.what, r.reasons);
    }
    // The fields kept in an object stream, already locked, signed through
    // the library, which writes a table and a cross-reference stream for
    // each signature.
    std::string text = form_document("/AcroForm << /Fields [21 0 R 22 0 R 23 0 R 24 0 R] /SigFlags 3 >>");
    numbered fields;
    for (int i = 1; i <= 4; ++i)
        fields.push_back({20 + i, "<< /FT /Sig /Type /Annot /Subtype /Widget /F 132 /Ff 1 /P 3 0 R /T (F" +
                                      std::to_string(i) + ")" + rect + " >>"});
    text = quenz_test::compressed_update(text, fields, 30, "/Root 1 0 R");
    for (uint32_t i = 0; i < 4; ++i) text = sign_field(text, i);
    expect_newest_first(text, "signed through the library", {"", "", "", ""});
}

// A signed file that shrinks after it was parsed, cut inside the signature
// value before the field is looked at: the field still reads as signed,
// and its verification and integrity check fail naming the signature's
// object, never "no signature". The value is longer than the reader's
// read-ahead, so what parsing read of the file does not hold it.
TEST(Integrity, AFileCutShortUnderTheReaderLeavesTheFieldSigned) {
    md5_verifier verifier;
    const std::string signed_text = sign_field(make_base().text, 0, 96u << 10);
    const signature_object sig = signature_of(signed_text);
    const quenz::test::temp_dir dir("quenz_pdf_cut");
    const std::string path = dir / "signed.pdf";
    std::ofstream(path, std::ios::binary) << signed_text;
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr input(QuenzPdfNewFileInputStream(path.c_str()));
    ASSERT_TRUE(input);
    ASSERT_EQ(QuenzPdfFileParse(file.get(), input.get()), 0);
    const size_t object = signed_text.rfind("\n" + std::to_string(sig.number) + " 0 obj\n");
    ASSERT_EQ(
        ::truncate(path.c_str(), static_cast<off_t>(signed_text.find("/Contents <", object) + (160u << 10))),
        0);

    field_ptr field = signature_field_at(file.get(), 0);
    ASSERT_EQ(field_name(file.get(), field.get()), "S");
    EXPECT_EQ(QuenzPdfSignatureFieldHasSignature(file.get(), field.get()), 1);
    const std::string reason = "the signature value object " + std::to_string(sig.number) + " cannot be read";
    const verified v = verify_field(file.get(), field.get());
    EXPECT_EQ(v.rc, QUENZ_PDF_E_BAD_SIGNATURE_DICT) << v.text;
    EXPECT_EQ(v.text, reason);
    int coverage = 0;
    char* text = nullptr;
    EXPECT_EQ(QuenzPdfSignatureFieldCheckIntegrity(file.get(), field.get(), &coverage, &text),
              QUENZ_PDF_E_BAD_SIGNATURE_DICT);
    EXPECT_EQ(std::string(text ? text : ""), reason);
    QuenzPdfFreeMemory(text);
}

// A V that resolves to the null object, or none at all, is an empty field.
TEST(Integrity, AFieldWhoseValueIsNullIsNotSigned) {
    for (const char* v : {"", " /V null", " /V 30 0 R"}) {
        SCOPED_TRACE(v);
        pdf_builder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>");
        b.object(4, "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /P 3 0 R /T (S)" +
                        std::string(v) + " >>");
        b.object(30, "null");
        parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
        ASSERT_EQ(d.rc, 0);
        field_ptr field = signature_field_at(d.file.get(), 0);
        EXPECT_EQ(QuenzPdfSignatureFieldHasSignature(d.file.get(), field.get()), 0);
        EXPECT_EQ(verify_field(d.file.get(), field.get()).rc, QUENZ_PDF_E_NO_SIGNATURE);
    }
}

// The signed revision `out` (signed by the MD5 stand-in) with its ranges
// reaching to its end: ByteRange rewritten in its room and signed again.
std::string signed_to_the_end(std::string out) {
    std::smatch m;
    const std::regex numbers("/ByteRange \\[( *0 +(\\d+) +(\\d+) +(\\d+) *)\\]");
    EXPECT_TRUE(std::regex_search(out, m, numbers));
    const uint64_t range[4] = {0, std::stoull(m[2]), std::stoull(m[3]), out.size() - std::stoull(m[3])};
    std::string numbers_text =
        "0 " + std::to_string(range[1]) + " " + std::to_string(range[2]) + " " + std::to_string(range[3]);
    numbers_text.insert(0, static_cast<size_t>(m[1].length()) - numbers_text.size(), ' ');
    out.replace(static_cast<size_t>(m.position(1)), numbers_text.size(), numbers_text);
    write_md5_value(out, range);
    return out;
}

// The signed revision `text` ending in `eol` after its last "%%EOF" instead
// of the line feed the writer puts there.
std::string with_revision_end(const std::string& text, const std::string& eol) {
    return signed_to_the_end(text.substr(0, text.size() - 1) + eol);
}

// The signed revision `text` with its tail from "startxref" on replaced by
// `tail`, in which "N" stands for the offset of the revision's section and
// "M" for the next number.
std::string with_revision_tail(const std::string& text, std::string tail) {
    const uint64_t offset = last_startxref(text);
    for (size_t at; (at = tail.find_first_of("NM")) != std::string::npos;)
        tail.replace(at, 1, std::to_string(tail[at] == 'N' ? offset : offset + 1));
    return signed_to_the_end(text.substr(0, text.rfind("startxref")) + tail);
}

// A signed revision may end right after "%%EOF", after its CR, its LF or
// its CR LF: judged from its own bytes, whatever the next revision begins
// with. What follows (another signature, an Info update) keeps it valid.
TEST(Integrity, ARevisionEndsWithItsOwnLineEnd) {
    md5_verifier verifier;
    const std::string signed_text = sign_field(make_base().text, 0);
    for (const char* eol : {"", "\r", "\n", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(eol)));
        const std::string ended = with_revision_end(signed_text, eol);
        checked alone = check(ended, "S");
        ASSERT_EQ(alone.rc, 0) << alone.reason;
        EXPECT_EQ(alone.coverage, QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT);
        // The writer begins its update with a line feed; another writer
        // with CR LF.
        const std::string followed[] = {sign_field(ended, 1),
                                        append(ended + "\r\n", {{9, "<< /Title (After) >>"}})};
        for (const std::string& text : followed) {
            verified v{};
            checked c = check(text, "S", &v);
            EXPECT_EQ(c.rc, 0) << c.reason;
            EXPECT_EQ(c.coverage, QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES);
            EXPECT_EQ(v.rc, 0) << v.text;
        }
    }
}

// The tail behind a signed revision is read as the parser reads a file's
// last one: white space may stand around the number (Qt's writer puts a
// space behind it, and ends its file with "%%EOF" alone), comments in
// front of "startxref" (iText's name), and the number may be given twice. So a revision that opened as a
// whole document is still checked once another revision follows it; a tail the parser refuses ends no
// revision.
TEST(Integrity, ARevisionTailIsReadAsTheParserReadsIt) {
    md5_verifier verifier;
    const std::string signed_text = sign_field(make_base().text, 0);
    const int not_an_end = QUENZ_PDF_E_BYTERANGE_MISMATCH;
    struct row {
        const char* tail;
        int rc;
    } rows[] = {
        {"startxref\nN \n%%EOF\n", 0},
        {"startxref\nN \n%%EOF", 0},
        {"startxref N\t%%EOF\r\n", 0},
        {"startxref\r\nN\r\nN\r\n%%EOF\r", 0},
        // A comment is white space: iText puts its name on a line of its
        // own in front of "startxref".
        {"%iText-5.5.13.3\nstartxref\nN\n%%EOF\n", 0},
        {"\n% one\r\n%two\rstartxref\nN\n%%EOF\n", 0},
        {"%%EOF\nstartxref\nN\n%%EOF\n", not_an_end},
        {"startxref\nN%%EOF\n", not_an_end},
        {"startxref\nN\nM\n%%EOF\n", not_an_end},
        {"startxref\nN\ntrailer\n%%EOF\n", not_an_end},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.tail)));
        const std::string ended = with_revision_tail(signed_text, r.tail);
        std::vector<std::string> followed = {append(ended + "\n", {{9, "<< /Title (After) >>"}})};
        if (r.rc == 0) {
            checked alone = check(ended, "S");
            ASSERT_EQ(alone.rc, 0) << alone.reason;
            EXPECT_EQ(alone.coverage, QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT);
            followed.push_back(sign_field(ended, 1));
        }
        for (const std::string& text : followed) {
            verified v{};
            checked c = check(text, "S", &v);
            EXPECT_EQ(c.rc, r.rc) << c.reason;
            if (r.rc == 0) {
                EXPECT_EQ(c.coverage, QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES);
                EXPECT_EQ(v.rc, 0) << v.text;
            } else {
                EXPECT_NE(c.reason.find("do not end where a revision ends"), std::string::npos) << c.reason;
            }
        }
    }
}

// The tail of the newest revision is read as a signed one's: a comment in
// front of startxref (iText's name) ends it; other bytes there leave its
// end unread, and the refusal says so rather than that bytes were added
// behind it.
TEST(Integrity, TheNewestRevisionEndsAsASignedOneDoes) {
    md5_verifier verifier;
    const std::string later = append(sign_field(make_base().text, 0), {{9, "<< /Title (After) >>"}});
    auto before_startxref = [&](const std::string& text) {
        std::string out = later;
        return out.insert(out.rfind("startxref"), text);
    };
    const verdict_row rows[] = {
        {"iText's name in front of startxref", before_startxref("%iText-5.5.13.3\n"), 0, ""},
        {"a comment and blank lines", before_startxref("\r\n% a writer\r\n\n"), 0, ""},
        {"a word in front of startxref", before_startxref("junk\n"), QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "the document's last revision does not end in startxref, its section's offset and %%EOF"},
        {"a %%EOF line in front of startxref", before_startxref("%%EOF\n"), QUENZ_PDF_E_CHANGED_AFTER_SIGNING,
         "the document's last revision does not end in startxref"},
    };
    expect_verdicts(rows);
}

// The gap of ByteRange must be the Contents entry of the dictionary the
// field's V names, as that dictionary reads at its own offset: a look-alike
// "/Contents <same digits>" anywhere else frames nothing that was signed.
// The integrity check is called by itself, without the verifier's other
// framing checks in front of it.
TEST(Integrity, GapFramesOnlyTheSignatureDictionarysContents) {
    const std::string contents = "/Contents <00112233445566778899AABBCCDDEEFF>";
    const std::string placeholder = "0000000000 0000000000 0000000000";
    const std::string signature =
        "<< /Type /Sig /SubFilter /quenz.test.md5 /ByteRange [0 " + placeholder + "] " + contents;
    const std::string plain_signature = signature + " >>";
    // Catalog 1, pages 2, page 3, field 4 "S" with V 5; `before` is written
    // ahead of object 5, `more` behind it.
    auto document = [&](const std::string& v, const std::string& more = "", const std::string& info = "",
                        const std::string& before = "") {
        pdf_builder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>");
        b.object(4,
                 "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 100 50] /P 3 0 R /T (S) /V 5 0 R >>");
        b.raw(before);
        b.object(5, v);
        if (!more.empty()) b.object(6, more);
        return b.finish(b.classic("/Root 1 0 R" + info));
    };
    // The ranges of every signature dictionary in the text set to frame
    // the value after the nth "/Contents " and to end with the document.
    auto framing = [&](std::string text, int nth) {
        size_t at = 0;
        for (int i = 0; i <= nth; ++i) at = text.find(contents, at) + 10;
        const size_t gap_end = text.find('>', at) + 1;
        char numbers[40];
        std::snprintf(numbers, sizeof numbers, "%010zu %010zu %010zu", at, gap_end, text.size() - gap_end);
        for (size_t p = 0; (p = text.find(placeholder, p)) != std::string::npos;)
            text.replace(p, placeholder.size(), numbers);
        return text;
    };
    // An earlier definition of object 5 than the one the file now names:
    // the first revision lists the second copy, an update the first.
    const std::string two_definitions =
        document(plain_signature, "", "", "5 0 obj\n" + plain_signature + "\nendobj\n");
    char first_copy[32];
    std::snprintf(first_copy, sizeof first_copy, "%010zu 00000 n", two_definitions.find("5 0 obj"));
    struct row {
        const char* what;
        std::string text;
        int rc;
    };
    const int refused = QUENZ_PDF_E_BYTERANGE_MISMATCH;
    const row rows[] = {
        {"its own Contents", framing(document(plain_signature), 0), 0},
        {"a Contents in a dictionary inside it",
         framing(document(signature + " /Prop_Build << " + contents + " >> >>"), 1), refused},
        {"a copy in the document information",
         framing(document(plain_signature, "<< /Title (Copy) " + contents + " >>", " /Info 6 0 R"), 1),
         refused},
        {"a copy in an object nothing refers to",
         framing(document(plain_signature, "<< " + contents + " >>"), 1), refused},
        {"the earlier definition of the same object",
         framing(append(two_definitions, {}, {{5, first_copy}}, "/Root 1 0 R"), 1), refused},
    };
    for (const row& r : rows) {
        checked c = check(r.text, "S");
        EXPECT_EQ(c.rc, r.rc) << r.what << ": " << c.reason;
        const char* reason =
            r.rc != 0 ? "the gap of ByteRange is not the Contents of the signature dictionary" : "";
        EXPECT_EQ(c.reason, reason) << r.what;
    }
}

// Syntax of a later revision that common readers read in different ways
// is refused, whatever the reading the check shares with some of them
// would allow; the same revision written plainly is not. Measured with
// poppler, mupdf and PDFium: a table or cross-reference stream that lists
// a number twice is read at its first entry by two and at its last by the
// third; an object stream that lists a number twice at its first copy by
// mupdf, at the copy the entry's index names by the others; a header with
// fewer pairs than /N, offsets that go back, or a member that runs past
// the next one's offset fails for poppler or mupdf and reads for PDFium; a
// reference whose generation its object does not have reads as nothing for
// poppler and as the object for PDFium (and for a member of an object
// stream, as the object for poppler too).
TEST(Integrity, SyntaxReadersReadInDifferentWaysIsRefused) {
    md5_verifier verifier;
    const std::string signed_text = sign_field(make_base().text, 0);
    // Revision 3 leaves behind the content 20, "Pay 900", which a copy of
    // page 3 shows in place of the signed content.
    const std::string left =
        append(signed_text, {{20, with_stream("", "BT /F1 12 Tf 72 700 Td (Pay 900) Tj ET")}});
    const std::string forged_page = page_text("", "20 0 R");
    const std::string trailer = "/Root 1 0 R /Info 9 0 R";

    // Revision 4: `objects` written one after another, then the table
    // `table` makes of their offsets.
    auto table_revision = [&](const numbered& objects,
                              const std::function<std::string(const std::vector<uint64_t>&)>& table) {
        std::string out = left;
        std::vector<uint64_t> offsets;
        for (const auto& [number, body] : objects) {
            offsets.push_back(out.size());
            out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        const uint64_t xref = out.size();
        return out + "xref\n" + table(offsets) + "trailer\n<< /Size " + std::to_string(largest_size(left)) +
               " " + trailer + " /Prev " + std::to_string(last_startxref(left)) + " >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
    };
    auto line = [](uint64_t offset) {
        char text[24];
        std::snprintf(text, sizeof text, "%010llu 00000 n\r\n", static_cast<unsigned long long>(offset));
        return std::string(text);
    };
    // Page 3 in two subsections of one table: the signed copy first, or
    // the forged one; or the signed copy in a subsection of its own only.
    const numbered both_pages = {{3, page_text()}, {3, forged_page}};
    auto page_twice_in_table = [&](bool signed_first) {
        return table_revision(both_pages, [&](const std::vector<uint64_t>& at) {
            return "3 1\n" + line(at[signed_first ? 0 : 1]) + "3 1\n" + line(at[signed_first ? 1 : 0]);
        });
    };
    const std::string page_in_table = table_revision(
        {{3, page_text()}}, [&](const std::vector<uint64_t>& at) { return "3 1\n" + line(at[0]); });
    // The pages node 2 listed again where it was signed, in a subsection
    // that also lists the signed copy of page 3; a subsection behind it
    // lists the forged copy.
    const uint64_t pages_offset = signed_text.find("\n2 0 obj\n") + 1;
    const std::string overlapping = table_revision(both_pages, [&](const std::vector<uint64_t>& at) {
        return "2 2\n" + line(pages_offset) + line(at[0]) + "3 1\n" + line(at[1]);
    });

    // A cross-reference stream (31) whose Index lists page 3 at both
    // copies, or at the signed one only.
    auto page_in_xref_stream = [&](bool twice) {
        std::string out = left;
        const uint64_t signed_copy = out.size();
        out += "3 0 obj\n" + page_text() + "\nendobj\n";
        const uint64_t forged_copy = out.size();
        out += "3 0 obj\n" + forged_page + "\nendobj\n";
        const uint64_t xref = out.size();
        const std::string rows = be(1, 1) + be(signed_copy, 4) + be(0, 2) +
                                 (twice ? be(1, 1) + be(forged_copy, 4) + be(0, 2) : "") + be(1, 1) +
                                 be(xref, 4) + be(0, 2);
        return out + "31 0 obj\n" +
               with_stream("/Type /XRef /Size 32 /W [1 4 2] /Index [3 1 " + std::string(twice ? "3 1 " : "") +
                               "31 1] " + trailer + " /Prev " + std::to_string(last_startxref(left)),
                           rows) +
               "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    };

    // The object stream 30 of revision 4 holding the signed page 3 and new
    // document information 9 as `header` lays them out in `data`, /N `n`;
    // the entries list both.
    const std::string info = "<< /Title (After) >>";
    const std::string page_then_info = page_text() + "\n" + info + "\n";
    auto laid_out = [&](const std::string& header, const std::string& data, int n,
                        const std::map<uint64_t, size_t>& listed) {
        return quenz_test::object_stream_update(
            left, 30,
            with_stream("/Type /ObjStm /N " + std::to_string(n) + " /First " + std::to_string(header.size()),
                        header + data),
            listed, trailer);
    };
    const std::string info_at = std::to_string(page_text().size() + 1);
    const std::string cut_at = std::to_string(page_text().find("/Contents"));

    // A page-wide signature field 21, printed, unsigned, whose appearance
    // 22 paints "VOID" over the page: named `face` (a reference to 22, or
    // to the appearance dictionary 23 kept in the object stream 24).
    const std::string void_face =
        with_stream("/Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >>",
                    "1 g 0 0 612 792 re f BT 0 g /F1 24 Tf 72 700 Td (VOID) Tj ET");
    auto void_field = [&](const std::string& ap) {
        return numbered{
            {1,
             "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 11 0 R 21 0 R] /SigFlags 3 >> "
             "/Metadata 10 0 R >>"},
            {3, page_text(" 21 0 R")},
            {21, "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 612 792] /F 4 /P 3 0 R /T (Later)" +
                     ap + " >>"},
            {22, void_face}};
    };
    auto void_field_compressed = [&](const std::string& generation) {
        const numbered objects = void_field(" /AP 23 " + generation + " R");
        return quenz_test::compressed_update(append(signed_text, objects), {{23, "<< /N 22 0 R >>"}}, 24,
                                             trailer);
    };
    // New document information 21 whose Producer is the string 22, named
    // with `generation`; or the same kept in an object stream (23).
    auto new_info = [&](const std::string& generation) {
        return append(signed_text,
                      {{21, "<< /Title (New) /Producer 22 " + generation + " R >>"}, {22, "(text)"}}, {},
                      "/Root 1 0 R /Info 21 0 R");
    };
    auto new_info_compressed = [&](const std::string& generation) {
        return quenz_test::compressed_update(
            append(signed_text, {{21, "<< /Title (New) /Producer 22 " + generation + " R >>"}}, {},
                   "/Root 1 0 R /Info 21 0 R"),
            {{22, "(text)"}}, 23, "/Root 1 0 R /Info 21 0 R");
    };

    const int changed = QUENZ_PDF_E_CHANGED_AFTER_SIGNING;
    const verdict_row rows[] = {
        {"a later table listing page 3 twice, the signed copy first", page_twice_in_table(true), changed,
         "the cross-reference table of revision 4 lists object 3 twice"},
        {"a later table listing page 3 twice, another content first", page_twice_in_table(false), changed,
         "the cross-reference table of revision 4 lists object 3 twice"},
        {"a later table listing page 3 in subsections that overlap", overlapping, changed,
         "the cross-reference table of revision 4 lists object 3 twice"},
        {"a later table listing page 3 once, as signed", page_in_table, 0, ""},
        {"a later cross-reference stream listing page 3 twice", page_in_xref_stream(true), changed,
         "the cross-reference stream of revision 4 lists object 3 twice"},
        // The forged copy beside it is listed by nothing: a reader that
        // scans the file for objects takes the last copy.
        {"a later cross-reference stream listing page 3 once, as signed, the forged copy behind it",
         page_in_xref_stream(false), changed,
         "object 3 0, which the revision's cross-reference section does not list here"},

        {"a later object stream laid out as every reader reads it",
         laid_out("3 0 9 " + info_at + " ", page_then_info, 2, {{3, 0}, {9, 1}}), 0, ""},
        {"a later object stream listing fewer objects than its /N",
         laid_out("3 0 ", page_text() + "\n", 2, {{3, 0}}), changed,
         "object stream 30 lists 1 of the 2 objects its /N says"},
        {"a later object stream whose offsets go back",
         laid_out("3 " + std::to_string(info.size() + 1) + " 9 0 ", info + "\n" + page_text() + "\n", 2,
                  {{3, 0}, {9, 1}}),
         changed, "object stream 30 lists object 9 at an offset no greater than object 3's"},
        {"a later object stream whose page runs past where the next object begins",
         laid_out("3 0 22 " + cut_at + " ", page_text() + "\n", 2, {{3, 0}}), changed,
         "object 3 of object stream 30 runs past where object 22 begins"},

        {"a new field's appearance named with a generation it does not have",
         append(signed_text, void_field(" /AP << /N 22 1 R >>")), changed,
         "object 21 refers to object 22 as generation 1, which it does not have"},
        {"a new field's appearance dictionary, kept in an object stream, named with generation 1",
         void_field_compressed("1"), changed,
         "object 21 refers to object 23 as generation 1, which it does not have"},
        {"the same field without an appearance", append(signed_text, void_field("")), 0, ""},
        {"new document information naming a string with a generation it does not have", new_info("1"),
         changed, "object 21 refers to object 22 as generation 1, which it does not have"},
        {"new document information naming a compressed string with generation 1", new_info_compressed("1"),
         changed, "object 21 refers to object 22 as generation 1, which it does not have"},
        {"new document information naming a string", new_info("0"), 0, ""},
        {"new document information naming a compressed string", new_info_compressed("0"), 0, ""},
        {"the signed page's missing XObject 40 added with generation 1",
         append(signed_text, {{40, void_face}}, {}, trailer, 1), changed,
         "object 40 was added after signing where object 3 of the signed revision refers to it"},
        {"an object added with generation 1 that nothing refers to",
         append(signed_text, {{41, void_face}}, {}, trailer, 1), 0, ""},
    };
    expect_verdicts(rows);
}

}  // namespace
}  // namespace quenz::pdf::test
