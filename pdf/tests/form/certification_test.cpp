// The certification a signature makes and what may follow it. The P of its
// DocMDP transform (2 when the transform names none) says which later
// revisions leave it valid: after any P, what keeps signatures verifiable
// for the long term - validation data (DSS) and document timestamps whose
// widgets show nothing - in the forms signing programs write them, any
// number of revisions of them; after P 1 nothing else, after P 2 or 3 no
// new signature field that shows.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "form/form_support.h"
#include "pdf_writer.h"

namespace quenz::pdf::test {
namespace {

// The widget S keeps apart as its kid 10, with the flags `flags`: page-wide,
// its appearance 11.
std::string s_kid(const std::string& flags) {
    return "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 0 612 792] /F " + flags +
           " /P 3 0 R /AP << /N 11 0 R >> >>";
}

// Page 3 as certified() writes it, its content `contents`: S's widget (4)
// or, with `kid`, S's kid 10 in its place among its annotations; with
// `shown` the optional content groups of its content among its resources.
std::string certified_page(bool kid, const std::string& contents = "5 0 R", bool shown = false) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + contents +
           " /Resources << /Font << /F1 8 0 R >>" +
           std::string(shown ? " /Properties << /oc1 40 0 R /oc2 41 0 R >>" : "") + " >> /Annots [" +
           std::string(kid ? "10" : "4") + " 0 R 7 0 R] >>";
}

// Entries that make a dictionary long (32 entries and more), where poppler
// takes the first value of a key given twice.
std::string padding() {
    std::string entries;
    for (int i = 1; i <= 30; ++i) entries += " /X" + std::to_string(i) + " " + std::to_string(i);
    return entries;
}

// The optional content of the page: the group 40 ("APPROVED") on, the
// group 41 ("REJECTED") off, as `off` says; the default configuration
// padded past 32 entries.
std::string optional_content(const std::string& off) {
    return "<< /OCGs [40 0 R 41 0 R] /D << " + off + padding() + " /OFF [41 0 R] >> >>";
}

// A "Pay 100 EUR" document whose signature field S (4, invisible) holds
// signature dictionary 6, with an empty visible signature field T (7):
// catalog 1 (Perms /DocMDP 6 0 R when `transform_params` is given), pages 2,
// page 3 (content 5, font F1 8). With `permissions` the dictionary's
// Reference holds a DocMDP transform whose TransformParams name that P
// (none when it is empty); its ranges frame its Contents and reach the end
// of the revision. With `info` the trailer names document information 9.
// With `kid` S keeps its widget apart as its kid 10 (which the page lists
// in its place): page-wide, NoView alone, its appearance 11 painting "Pay
// 900 EUR" over the page. With `shown` the page says "APPROVED" and
// "REJECTED" in the optional content groups 40 and 41 instead, the second
// off; the catalog padded past 32 entries.
std::string certified(const char* permissions, bool info = false, bool kid = false, bool shown = false) {
    const bool certifies = permissions != nullptr;
    const std::string transform_params = certifies && *permissions ? std::string("/P ") + permissions : "";
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R] /SigFlags 3 >>" +
                    std::string(certifies ? " /Perms << /DocMDP 6 0 R >>" : "") +
                    (shown ? padding() + " /OCProperties " + optional_content("") : "") + " >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, certified_page(kid, "5 0 R", shown));
    b.object(
        4,
        kid ? "<< /FT /Sig /T (S) /Kids [10 0 R] /V 6 0 R >>"
            : "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 6 0 R >>");
    b.object(5,
             quenz_test::stream_object("", shown ? "/OC /oc1 BDC BT /F1 24 Tf 72 700 Td (APPROVED) Tj ET EMC "
                                                   "/OC /oc2 BDC BT /F1 24 Tf 72 650 Td (REJECTED) Tj ET EMC"
                                                 : "BT /F1 24 Tf 72 700 Td (Pay 100 EUR) Tj ET"));
    if (shown) {
        b.object(40, "<< /Type /OCG /Name (Approved) >>");
        b.object(41, "<< /Type /OCG /Name (Rejected) >>");
    }
    b.object(7, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (T) /Rect [300 100 400 150] /F 4 /P 3 0 R >>");
    b.object(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    if (info) b.object(9, "<< /Title (Pay 100 EUR) /Producer (Writer) >>");
    if (kid) {
        b.object(10, s_kid("32"));
        b.object(11, quenz_test::stream_object(
                         "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << "
                         "/Font << /F1 8 0 R >> >>",
                         "1 g 0 0 612 792 re f BT 0 g /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET"));
    }
    b.object(6,
             "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20261216100000Z)" +
                 std::string(certifies ? " /Reference [<< /Type /SigRef /TransformMethod /DocMDP "
                                         "/TransformParams << /Type /TransformParams " +
                                             transform_params + " /V /1.2 >> >>]"
                                       : "") +
                 " /ByteRange [0 " + std::string(32, ' ') + "] /Contents <" + std::string(512, '0') + "> >>");
    return quenz_test::framed_placeholder(
        b.finish(b.classic(std::string(info ? "/Info 9 0 R " : "") + "/Root 1 0 R /ID [<0A0B> <0A0B>]")));
}

using numbered = quenz_test::numbered_texts;

// The ranges of a later signature's or timestamp's value before update()
// frames them.
const std::string k_unframed_ranges = "/ByteRange [0 " + std::string(32, ' ') + "]";

// A document timestamp's value (or another `type`) that signs the revision
// update() writes it in.
std::string stamp_value(const std::string& type = "/DocTimeStamp") {
    return "<< /Type " + type + " /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 " + k_unframed_ranges +
           " /Contents <" + std::string(64, '0') + "> >>";
}

// The revision of `objects` after `text`; a value among them with ranges
// still to frame is given the ranges of the whole file, as it signs what
// holds it.
std::string update(const std::string& text, const numbered& objects, const std::string& trailer = "") {
    const std::string out = quenz_test::incremental_update(text, objects, "/Root 1 0 R " + trailer);
    for (const auto& object : objects)
        if (object.second.find(k_unframed_ranges) != std::string::npos)
            return quenz_test::framed_placeholder(out);
    return out;
}

// The catalog as a later revision writes it: the form's fields with
// `more_fields`, and `more` catalog entries.
std::string catalog(const std::string& more_fields, const std::string& more, bool certifies = true) {
    return "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R" + more_fields +
           "] /SigFlags 3 >>" + (certifies ? " /Perms << /DocMDP 6 0 R >>" : "") + more + " >>";
}

std::string page(const std::string& more_annots, const std::string& contents = "5 0 R") {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + contents +
           " /Resources << /Font << /F1 8 0 R >> >> /Annots [4 0 R 7 0 R" + more_annots + "] >>";
}

// The upper-case hexadecimal SHA-1 a VRI entry is keyed by (the value of
// some signature: only its form matters here).
const char* const k_vri_s = "/1F0E3DAD99908345F7439F8FFABDFFC4CA1D9F6B";
const char* const k_vri_stamp = "/6D2F0E5C1A7E4B3D9A0C8B7F6E5D4C3B2A190817";

// What the catalog gains with validation data.
const std::string k_dss_entries =
    " /DSS 20 0 R /Extensions << /ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >> >>";

// Validation data as signing programs add it: the catalog gains DSS (20)
// with certificates, an OCSP response, a CRL and a VRI entry for S's value,
// declared by the ESIC extension.
numbered dss_objects(bool certifies = true, const std::string& more_fields = "") {
    return {
        {1, catalog(more_fields, k_dss_entries, certifies)},
        {20, "<< /Type /DSS /Certs [21 0 R 22 0 R] /OCSPs [23 0 R] /CRLs [24 0 R] /VRI << " +
                 std::string(k_vri_s) + " 25 0 R >> >>"},
        {21, quenz_test::stream_object("", std::string("\x30\x82\x01\x0a signer", 12))},
        {22, quenz_test::stream_object("", std::string("\x30\x82\x01\x0b issuer", 12))},
        {23, quenz_test::stream_object("", std::string("\x30\x82\x00\x40 ocsp", 10))},
        {24, quenz_test::stream_object("", std::string("\x30\x82\x00\x41 crl", 9))},
        {25, "<< /Type /VRI /Cert [21 0 R 22 0 R] /OCSP [23 0 R] /CRL [24 0 R] /TU (D:20261216110000Z) >>"}};
}

// A second revision of validation data: DSS rewritten with the time-stamp
// authority's certificate and a VRI entry for the time stamp.
numbered dss_extended() {
    return {{20, "<< /Type /DSS /Certs [21 0 R 22 0 R 26 0 R] /OCSPs [23 0 R] /CRLs [24 0 R] /VRI << " +
                     std::string(k_vri_s) + " 25 0 R " + k_vri_stamp + " 27 0 R >> >>"},
            {26, quenz_test::stream_object("", std::string("\x30\x82\x01\x0c tsa", 9))},
            {27, "<< /Cert [26 0 R] >>"}};
}

// A document timestamp: signature field 30, whose widget has `widget`
// (rectangle, flags, appearance) and whose value is the DocTimeStamp 31, in
// the form's Fields and the page's Annots. `dss` keeps the catalog's DSS.
numbered timestamp(bool dss, const std::string& widget = "/Rect [0 0 0 0] /F 132",
                   const std::string& value_type = "/DocTimeStamp") {
    numbered o = {{1, catalog(" 30 0 R", dss ? k_dss_entries : "")},
                  {3, page(" 30 0 R")},
                  {30, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature2) " + widget +
                           " /P 3 0 R /V 31 0 R >>"},
                  {31, stamp_value(value_type)}};
    if (widget.find("32 0 R") != std::string::npos)
        o.push_back({32, quenz_test::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                                   "0 0 1 rg 0 0 100 50 re f")});
    return o;
}

// `a` and `b` in one revision; b's objects take the place of a's of the
// same number.
numbered plus(numbered a, const numbered& b) {
    for (const auto& object : b) {
        auto same = std::find_if(a.begin(), a.end(), [&](const auto& o) { return o.first == object.first; });
        if (same != a.end())
            same->second = object.second;
        else
            a.push_back(object);
    }
    return a;
}

// A page-wide signature field 30 whose widget, with the entries `widget`
// (flags, rectangle), has the appearance 33 that paints "Pay 900 EUR" over
// the signed amount; its value is 31, `value`, or none when that is empty.
// `flags` is the object 34 the widget's F may name. The page lists it, the
// form's Fields too when `listed`.
numbered overlay_field(const std::string& widget, const std::string& value, bool certifies,
                       const char* flags = nullptr, bool listed = true) {
    numbered o = {
        {3, page(" 30 0 R")},
        {30, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature2) " + widget +
                 " /AP << /N 33 0 R >> /P 3 0 R" + (value.empty() ? "" : " /V 31 0 R") + " >>"},
        {33, quenz_test::stream_object(
                 "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 8 0 R "
                 ">> >>",
                 "1 g 0 0 612 792 re f BT 0 g /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET")}};
    if (listed) o.push_back({1, catalog(" 30 0 R", "", certifies)});
    if (flags) o.push_back({34, flags});
    if (!value.empty()) o.push_back({31, value});
    return o;
}

struct verdict {
    int rc = -1;
    int coverage = 0;
    int permissions = -1;
    std::string reason;
};

// The integrity check and the certification of field S.
verdict check_s(const std::string& text) {
    parsed_document d = parse_document(text);
    EXPECT_EQ(d.rc, 0);
    verdict v;
    if (d.rc != 0) return v;
    field_ptr s = signature_field_at(d.file.get(), 0);
    EXPECT_EQ(field_name(d.file.get(), s.get()), "S");
    char* reason = nullptr;
    v.rc = QuenzPdfSignatureFieldCheckIntegrity(d.file.get(), s.get(), &v.coverage, &reason);
    v.reason = reason ? reason : "";
    QuenzPdfFreeMemory(reason);
    reason = nullptr;
    EXPECT_EQ(QuenzPdfSignatureFieldGetCertification(d.file.get(), s.get(), &v.permissions, &reason), 0);
    QuenzPdfFreeMemory(reason);
    return v;
}

// What the DocMDP transform names is the certification: P 2 when it names
// no P, the strictest for a P outside 1 to 3; a signature the catalog's
// Perms does not name certifies nothing.
TEST(Certification, ThePermissionsTheTransformNames) {
    struct row {
        const char* what;
        std::string text;
        int permissions;
    } rows[] = {
        {"P 1", certified("1"), 1},
        {"P 2", certified("2"), 2},
        {"P 3", certified("3"), 3},
        {"no P", certified(""), 2},
        {"P 0", certified("0"), 1},
        {"P 4", certified("4"), 1},
        {"no certification", certified(nullptr), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const verdict v = check_s(r.text);
        EXPECT_EQ(v.permissions, r.permissions);
        EXPECT_EQ(v.rc, 0) << v.reason;
        EXPECT_EQ(v.coverage, QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT);
    }
}

// Each later revision after a certification of each P: allowed updates,
// or -96 with the reason.
TEST(Certification, WhatMayFollowEachPermission) {
    const int changed = QUENZ_PDF_E_CHANGED_AFTER_SIGNING;
    const std::string p1_changed = "the certification allows no changes (P 1); revision ";
    const std::string visible = "allows no new visible signature field";
    struct later {
        const char* what;
        // The revisions after the certified one, in order.
        std::vector<numbered> revisions;
        std::vector<std::string> trailers = {};
        // Per P (1, 2, 3): 0, or the reason's fragment with -96.
        std::string p1, p2, p3;
        // The certified revision names document information 9.
        bool info = false;
        // S's widget is its kid 10, NoView alone (certified's `kid`).
        bool kid = false;
        // The page shows what optional content lets through (certified's
        // `shown`).
        bool shown = false;
        // The revision that keeps its objects in an object stream (50),
        // listing a number it holds twice at the copy `named` gives.
        size_t in_object_stream = SIZE_MAX;
        std::map<uint64_t, size_t> named = {};
    };
    // Validation data whose catalog gives /OCProperties twice, the first
    // giving /OFF twice: `off` first, the signed groups last. A reader that
    // takes the first values (poppler, in these long dictionaries) turns
    // the groups the other way.
    auto optional_content_twice = [](const std::string& off) {
        return plus(dss_objects(),
                    {{1, "<< /OCProperties " + optional_content(off) + " " +
                             catalog("", k_dss_entries + padding() + " /OCProperties " + optional_content(""))
                                 .substr(3)}});
    };
    const std::string groups_twice = "object 1 gives /OCProperties twice with different values";
    const std::string kid_changed = "widget 10 of signed field 4 was changed after signing";
    const std::string twice_3 = "object stream 50 lists object 3 twice";
    const std::string twice_10 = "object stream 50 lists object 10 twice";
    // Refused, whatever the reason given.
    const std::string refused = "(refused)";
    const numbered changed_content = {
        {5, quenz_test::stream_object("", "BT /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET")}};
    const std::string visible_widget = "/Rect [300 600 400 650] /F 4 /AP << /N 32 0 R >>";
    const later rows[] = {
        {"DSS", {dss_objects()}, {}, "", "", ""},
        {"DSS, then DSS extended", {dss_objects(), dss_extended()}, {}, "", "", ""},
        {"a document timestamp", {timestamp(false)}, {}, "", "", ""},
        {"DSS, then a document timestamp", {dss_objects(), timestamp(true)}, {}, "", "", ""},
        {"DSS, a timestamp, DSS extended", {dss_objects(), timestamp(true), dss_extended()}, {}, "", "", ""},
        {"a timestamp hidden by its flags",
         {timestamp(false, "/Rect [300 600 400 650] /F 2 /AP << /N 32 0 R >>")},
         {},
         "",
         "",
         ""},
        // A P 1 timestamp shows nothing by its flags or its area, not by
        // what it lacks: NoView alone keeps it off the screen of some
        // viewers only.
        {"a timestamp out of view",
         {timestamp(false, "/Rect [300 600 400 650] /F 32")},
         {},
         p1_changed + "2 changed the document: document timestamp field 30 is visible",
         "",
         ""},
        {"a printed timestamp out of view, without an appearance",
         {timestamp(false, "/Rect [300 600 400 650] /F 36")},
         {},
         p1_changed + "2 changed the document: document timestamp field 30 is visible",
         "",
         ""},
        {"the catalog's Version raised with DSS",
         {plus(dss_objects(), {{1, catalog("", " /DSS 20 0 R /Version /2.0")}})},
         {},
         "",
         "",
         ""},
        {"DSS and a changed content stream",
         {plus(dss_objects(), changed_content)},
         {},
         "content stream or other stream 5 was changed after signing",
         "content stream or other stream 5 was changed after signing",
         "content stream or other stream 5 was changed after signing"},
        {"DSS, then a changed content stream",
         {dss_objects(), changed_content},
         {},
         "content stream or other stream 5 was changed after signing",
         "content stream or other stream 5 was changed after signing",
         "content stream or other stream 5 was changed after signing"},
        {"a visible timestamp",
         {timestamp(false, visible_widget)},
         {},
         p1_changed + "2 changed the document: document timestamp field 30 is visible",
         visible,
         visible},
        {"DSS, then a visible timestamp",
         {dss_objects(), timestamp(true, visible_widget)},
         {},
         p1_changed + "3 changed the document: document timestamp field 30 is visible",
         visible,
         visible},
        {"a timestamp with a rectangle and no appearance",
         {timestamp(false, "/Rect [300 600 400 650] /F 4")},
         {},
         p1_changed + "2 changed the document: document timestamp field 30 is visible",
         "",
         ""},
        // Without an appearance, a widget's background colour is drawn from
        // its MK.
        {"a timestamp with a rectangle, a background colour and no appearance",
         {timestamp(false, "/Rect [300 600 400 650] /F 4 /MK << /BG [1 1 1] >>")},
         {},
         refused,
         refused,
         refused},
        // A timestamp the form does not list is none the verifier reads.
        {"a document timestamp only the page lists, out of view, painting over the page",
         {overlay_field("/Rect [0 0 612 792] /F 32", "<< /Type /DocTimeStamp >>", true, nullptr, false)},
         {},
         refused,
         refused,
         refused},
        // What P 2 and 3 allow beside them, and P 1 does not.
        {"DSS, then an invisible approval signature",
         {dss_objects(), timestamp(true, "/Rect [0 0 0 0] /F 132", "/Sig")},
         {},
         p1_changed + "3 changed the document: signature field 30 is no document timestamp",
         "",
         ""},
        {"DSS with new document information",
         {plus(dss_objects(), {{40, "<< /Title (Paid) >>"}})},
         {"/Info 40 0 R"},
         p1_changed + "2 changed the document: the trailer names other document information",
         "",
         ""},
        {"the document information rewritten in place",
         {{{9, "<< /Title (Pay 900 EUR) /Producer (Writer) >>"}}},
         {"/Info 9 0 R"},
         p1_changed + "2 changed the document: the document information was changed",
         "",
         "",
         true},
        // A hidden timestamp that runs an action does something on the
        // signed page under a signature's name, after any P.
        {"a hidden timestamp with an action",
         {timestamp(false, "/Rect [0 0 0 0] /F 134 /A << /S /URI /URI (https://attacker.example/) >>")},
         {},
         "signature field 30 added after signing carries an action (/A)",
         "signature field 30 added after signing carries an action (/A)",
         "signature field 30 added after signing carries an action (/A)"},
        {"a hidden timestamp with an additional action",
         {timestamp(false,
                    "/Rect [0 0 0 0] /F 134 /AA << /PO << /S /JavaScript /JS (app.alert\\(1\\)) >> >>")},
         {},
         "signature field 30 added after signing carries an action (/AA)",
         "signature field 30 added after signing carries an action (/AA)",
         "signature field 30 added after signing carries an action (/AA)"},
        {"a timestamp, then DSS with metadata",
         {timestamp(false),
          plus(dss_objects(true, " 30 0 R"),
               {{1, catalog(" 30 0 R", " /DSS 20 0 R /Metadata 41 0 R")},
                {41, quenz_test::stream_object("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>")}})},
         {},
         "the catalog's /Metadata was changed",
         "",
         ""},
        {"a timestamp with default resources",
         {plus(timestamp(false),
               {{1,
                 "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R 30 0 R] /SigFlags 3 /DR "
                 "<< /Font << /Helv 8 0 R >> >> >> /Perms << /DocMDP 6 0 R >> >>"}})},
         {},
         p1_changed + "2 changed the document: the AcroForm's DR was changed",
         "",
         ""},
        {"T signed with a document timestamp in sight",
         {{{7,
            "<< /Type /Annot /Subtype /Widget /FT /Sig /T (T) /Rect [300 100 400 150] /F 4 /P 3 0 R /V 31 0 "
            "R >>"},
           {31, stamp_value()}}},
         {},
         p1_changed + "2 changed the document: document timestamp field 7 is visible",
         "",
         ""},
        // S's widget kept apart is as signed as S: brought into sight, by
        // print or on pointing, it changes what S showed.
        {"S's kid written again as it was", {{{10, s_kid("32")}}}, {}, "", "", "", false, true},
        {"S's kid, out of view, printed",
         {{{10, s_kid("36")}}},
         {},
         kid_changed,
         kid_changed,
         kid_changed,
         false,
         true},
        {"S's kid, out of view, shown when pointed at",
         {{{10, s_kid("288")}}},
         {},
         kid_changed,
         kid_changed,
         kid_changed,
         false,
         true},
        // A key given twice inside the first value of a key given twice.
        {"DSS, the catalog giving /OCProperties twice, the first turning the groups the other way",
         {optional_content_twice("/OFF [40 0 R]")},
         {},
         groups_twice,
         groups_twice,
         groups_twice,
         false,
         false,
         true},
        {"DSS, the catalog giving /OCProperties twice, the signed groups both times",
         {optional_content_twice("/OFF [41 0 R]")},
         {},
         "",
         "",
         "",
         false,
         false,
         true},
        // An object stream that holds page 3 or S's kid twice, its entry
        // naming the signed copy: mupdf keeps the first copy, which shows
        // "Pay 900 EUR" (the kid's appearance 11 as the page's content, or
        // the kid printed).
        {"DSS, then page 3 written again as it was in an object stream",
         {dss_objects(), {{3, certified_page(true)}}},
         {},
         "",
         "",
         "",
         false,
         true,
         false,
         1},
        {"DSS, then page 3 held twice by an object stream, another content first",
         {dss_objects(), {{3, certified_page(true, "11 0 R")}, {3, certified_page(true)}}},
         {},
         twice_3,
         twice_3,
         twice_3,
         false,
         true,
         false,
         1,
         {{3, 1}}},
        {"DSS, then page 3 held twice by an object stream, the signed copy first",
         {dss_objects(), {{3, certified_page(true)}, {3, certified_page(true, "11 0 R")}}},
         {},
         twice_3,
         twice_3,
         twice_3,
         false,
         true,
         false,
         1,
         {{3, 0}}},
        {"S's kid written again as it was in an object stream",
         {{{10, s_kid("32")}}},
         {},
         "",
         "",
         "",
         false,
         true,
         false,
         0},
        {"S's kid held twice by an object stream, printed first",
         {{{10, s_kid("4")}, {10, s_kid("32")}}},
         {},
         twice_10,
         twice_10,
         twice_10,
         false,
         true,
         false,
         0,
         {{10, 1}}},
    };
    for (const later& r : rows) {
        for (int p = 1; p <= 3; ++p) {
            SCOPED_TRACE(std::string(r.what) + ", P " + std::to_string(p));
            std::string text = certified(std::to_string(p).c_str(), r.info, r.kid, r.shown);
            for (size_t i = 0; i < r.revisions.size(); ++i)
                text = i == r.in_object_stream
                           ? quenz_test::compressed_update(text, r.revisions[i], 50, "/Root 1 0 R", r.named)
                           : update(text, r.revisions[i], i < r.trailers.size() ? r.trailers[i] : "");
            const std::string& reason = p == 1 ? r.p1 : p == 2 ? r.p2 : r.p3;
            const verdict v = check_s(text);
            EXPECT_EQ(v.permissions, p);
            if (reason.empty()) {
                EXPECT_EQ(v.rc, 0) << v.reason;
                EXPECT_EQ(v.coverage, QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES);
            } else {
                EXPECT_EQ(v.rc, changed);
                if (reason != refused) {
                    EXPECT_NE(v.reason.find(reason), std::string::npos) << v.reason;
                }
            }
        }
    }
    // What poppler shows of the forged groups: the rejection.
    const std::string turned =
        update(certified("1", false, false, true), optional_content_twice("/OFF [40 0 R]"));
    EXPECT_EQ(poppler_words(turned), "REJECTED");
    EXPECT_EQ(
        poppler_words(update(certified("1", false, false, true), optional_content_twice("/OFF [41 0 R]"))),
        "APPROVED");
}

// A transform without P certifies with P 2: a new signature field that
// shows is refused, an invisible one is not. Read as no certification, the
// visible one would pass.
TEST(Certification, ATransformWithoutPCertifiesWithP2) {
    const std::string base = certified("");
    const std::string shown =
        update(base, timestamp(false, "/Rect [300 600 400 650] /F 4 /AP << /N 32 0 R >>", "/Sig"));
    verdict v = check_s(shown);
    EXPECT_EQ(v.permissions, 2);
    EXPECT_EQ(v.rc, QUENZ_PDF_E_CHANGED_AFTER_SIGNING);
    EXPECT_NE(v.reason.find("the certification (P 2) allows no new visible signature field"),
              std::string::npos)
        << v.reason;
    v = check_s(update(base, timestamp(false, "/Rect [0 0 0 0] /F 132", "/Sig")));
    EXPECT_EQ(v.rc, 0) << v.reason;
    // The same visible field after a signature that certifies nothing.
    v = check_s(update(certified(nullptr),
                       plus(timestamp(false, "/Rect [300 600 400 650] /F 4 /AP << /N 32 0 R >>", "/Sig"),
                            {{1, catalog(" 30 0 R", "", false)}})));
    EXPECT_EQ(v.permissions, 0);
    EXPECT_EQ(v.rc, 0) << v.reason;
}

// NoView keeps a widget off the screen only: with Print it is printed,
// with ToggleNoView it shows when the pointer passes over it, and a viewer
// that paints signature widgets whatever NoView says shows it alone too.
// Either way the page-wide "Pay 900 EUR" is seen, and a later revision may
// not bring it: not as a document timestamp after a certification, not as
// an unsigned field after any signature. Hidden or a rectangle without
// width or height keeps it out of sight, and it stays allowed. Flags hide
// only as an integer from 0 to 2^31 - 1, given directly or as an object
// of their own: past that (Hidden or NoView with bit 32, Hidden with bit
// 31, a negative number with the Hidden bit), or as a real, readers part
// ways, and the reading that shows counts.
TEST(Certification, AWidgetThatPrintsOrShowsOnPointingIsSeen) {
    struct widget {
        const char* what;
        const char* entries;
        bool seen;
        const char* flags = nullptr;  // object 34
    } widgets[] = {
        {"NoView and Print", "/Rect [0 0 612 792] /F 36", true},
        {"NoView and ToggleNoView", "/Rect [0 0 612 792] /F 288", true},
        {"NoView alone", "/Rect [0 0 612 792] /F 32", true},
        {"NoView alone, as an object of its own", "/Rect [0 0 612 792] /F 34 0 R", true, "32"},
        {"Hidden and Print", "/Rect [0 0 612 792] /F 6", false},
        {"Hidden, NoView and Print", "/Rect [0 0 612 792] /F 38", false},
        {"Print, without width", "/Rect [306 0 306 792] /F 4", false},
        {"Print, without height", "/Rect [0 396 612 396] /F 4", false},
        {"Hidden, as an object of its own", "/Rect [0 0 612 792] /F 34 0 R", false, "2"},
        {"Hidden with every flag below bit 31", "/Rect [0 0 612 792] /F 2147483647", false},
        {"Hidden past 32 bits", "/Rect [0 0 612 792] /F 4294967298", true},
        {"NoView past 32 bits", "/Rect [0 0 612 792] /F 4294967328", true},
        {"Hidden past 32 bits, as an object of its own", "/Rect [0 0 612 792] /F 34 0 R", true, "4294967298"},
        {"Hidden with bit 31", "/Rect [0 0 612 792] /F 2147483650", true},
        {"Hidden, negative", "/Rect [0 0 612 792] /F -2", true},
        {"Hidden, as a real", "/Rect [0 0 612 792] /F 2.0", true},
    };
    const std::string p1 =
        "the certification allows no changes (P 1); revision 2 changed the document: document timestamp "
        "field 30 "
        "is visible";
    auto visible = [](const char* p) {
        return std::string("the certification (P ") + p +
               ") allows no new visible signature field; signature field 30 added after it is visible";
    };
    const std::string drawing = "signature field 30, added after signing, draws while unsigned";
    struct after {
        const char* what;
        const char* permissions;  // nullptr: an approval signature
        bool stamped;             // the field holds a document timestamp
        std::string refusal;      // when the widget is seen; empty: allowed
    } afters[] = {
        {"a document timestamp after P 1", "1", true, p1},
        {"a document timestamp after P 2", "2", true, visible("2")},
        {"a document timestamp after P 3", "3", true, visible("3")},
        {"a document timestamp after an approval signature", nullptr, true, ""},
        {"an unsigned field after an approval signature", nullptr, false, drawing},
        {"an unsigned field after P 2", "2", false, drawing},
        {"an unsigned field after P 3", "3", false, drawing},
    };
    for (const after& a : afters) {
        for (const widget& w : widgets) {
            SCOPED_TRACE(std::string(a.what) + ", " + w.what);
            const verdict v = check_s(update(
                certified(a.permissions),
                overlay_field(w.entries, a.stamped ? stamp_value() : "", a.permissions != nullptr, w.flags)));
            if (w.seen && !a.refusal.empty()) {
                EXPECT_EQ(v.rc, QUENZ_PDF_E_CHANGED_AFTER_SIGNING);
                EXPECT_NE(v.reason.find(a.refusal), std::string::npos) << v.reason;
            } else {
                EXPECT_EQ(v.rc, 0) << v.reason;
                EXPECT_EQ(v.coverage, QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES);
            }
        }
    }
}

}  // namespace
}  // namespace quenz::pdf::test
