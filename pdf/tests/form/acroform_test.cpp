// Forms and signature fields: reading the AcroForm (one level of Kids),
// shared field handles and the form's lifetime, creating forms and fields
// (what is written and which objects are queued), page enumeration, the
// field questions, and the refusals.
#include "crypto/xor_cipher.h"
#include "form/form_support.h"

namespace quenz::pdf::test {
namespace {

// The raw handle goes straight into acroform_ptr, so callers need not free it. The result code
// travels through rc, which lets a test look at a refusal and still pass the empty handle on to
// further calls.
acroform_ptr get_form(QuenzPdfFile_st* file, int* rc) {
    QuenzPdfAcroForm_st* form = nullptr;
    *rc = QuenzPdfFileGetAcroForm(file, &form);
    return acroform_ptr(form);
}

// The numbers of the objects an update wrote ("N 0 obj" lines after the
// original length).
std::vector<uint64_t> written_numbers(const std::string& output, size_t original_length) {
    // An update is appended to the original bytes, so starting the search at the original length
    // leaves the old objects out of the list.
    std::vector<uint64_t> numbers;
    size_t at = original_length;
    // The pattern needs generation 0 and a line break right after "obj"; object headers written in
    // another form would not be found.
    while ((at = output.find(" 0 obj\n", at)) != std::string::npos) {
        // Steps back to the start of the line. If no line break precedes it, rfind gives npos and
        // adding 1 wraps to 0, the start of the text.
        size_t line = output.rfind('\n', at) + 1;
        // For the line "5 0 obj" the cut text is "5", everything before the matched blank.
        numbers.push_back(std::stoull(output.substr(line, at - line)));
        // Moves past the seven characters of the pattern, so the next search cannot find the same
        // header again.
        at += 7;
    }
    return numbers;
}

bool contains(const std::vector<uint64_t>& v, uint64_t n) {
    return std::find(v.begin(), v.end(), n) != v.end();
}

TEST(AcroForm, ReadingTheFormTable) {
    struct row {
        const char* what;
        std::string catalog;
        std::vector<std::string> more;
        int rc;
        // The value is -1 where no form is expected: get_form then returns an empty handle, and
        // the count call answers -1 for a null form.
        int count;
    };
    // Objects from 4 on (one page, number 3).
    const row rows[] = {
        {"no AcroForm", "", {}, QUENZ_PDF_E_NO_ACROFORM, -1},
        {"AcroForm null", "/AcroForm null", {}, QUENZ_PDF_E_NO_ACROFORM, -1},
        {"AcroForm without Fields", "/AcroForm << /DA (x) >>", {}, QUENZ_PDF_E_NO_FIELDS, -1},
        {"empty Fields", "/AcroForm << /Fields [] >>", {}, 0, 0},
        // 4: a signature field; 5: a text field with kids 6 (Sig), 7 (text
        // with the Sig grandchild 8), 9 (Sig); 99 cannot be loaded.
        {"one level of Kids",
         "/AcroForm << /Fields [4 0 R 99 0 R 5 0 R] >>",
         {"<< /FT /Sig /T (A) >>", "<< /FT /Tx /T (B) /Kids [6 0 R 7 0 R 9 0 R] >>", "<< /FT /Sig /T (C) >>",
          "<< /FT /Tx /T (D) /Kids [8 0 R] >>", "<< /FT /Sig /T (E) >>", "<< /FT /Sig /T (F) >>"},
         0,
         3},
        {"FT is not inherited",
         "/AcroForm << /Fields [4 0 R] >>",
         {"<< /FT /Sig /Kids [5 0 R] >>", "<< /T (kid) /Parent 4 0 R >>"},
         0,
         1},
    };
    // In the last row, field 4 is counted for its own FT, while kid 5 has no FT and adds nothing,
    // so the count is 1 and not 2.
    for (const row& r : rows) {
        parsed_document d = parse_document(form_document(r.catalog, {""}, r.more));
        // The rc of parsing is checked apart from that of the form: a catalog with a missing
        // AcroForm or missing Fields still makes a document that opens.
        ASSERT_EQ(d.rc, 0) << r.what;
        int rc = 0;
        acroform_ptr form = get_form(d.file.get(), &rc);
        EXPECT_EQ(rc, r.rc) << r.what;
        EXPECT_EQ(QuenzPdfAcroFormGetSignatureFieldCount(d.file.get(), form.get()), r.count) << r.what;
    }
    // Index 4 is the "one level of Kids" row. A row inserted before it would shift the index and
    // break the name check below.
    parsed_document d = parse_document(form_document(rows[4].catalog, {""}, rows[4].more));
    int rc = 0;
    acroform_ptr form = get_form(d.file.get(), &rc);
    std::string names;
    for (uint32_t i = 0; i < 3; ++i) {
        QuenzPdfSignatureField_st* f = nullptr;
        ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(d.file.get(), form.get(), i, &f), 0);
        // Frees the field at the end of each turn, so its name has to be read before that.
        field_ptr held(f);
        names += field_name(d.file.get(), f);
    }
    // Field 4 gives A, the unloadable 99 is passed over, and text field 5 gives its kids 6 (C) and
    // 9 (F). Kid 7 is a text field whose own kid 8 (E) lies one level too deep.
    EXPECT_EQ(names, "ACF");
    QuenzPdfSignatureField_st* none = nullptr;
    // With three fields the valid indexes are 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(QuenzPdfAcroFormGetSignatureField(d.file.get(), form.get(), 3, &none), QUENZ_PDF_E_INDEX);
    EXPECT_EQ(QuenzPdfAcroFormGetSignatureField(nullptr, form.get(), 0, &none), QUENZ_PDF_E_ARGUMENT);
    // The count has no separate result code, so -1 marks a bad argument and stays distinct from an
    // empty form's 0.
    EXPECT_EQ(QuenzPdfAcroFormGetSignatureFieldCount(d.file.get(), nullptr), -1);
    EXPECT_EQ(QuenzPdfFileGetAcroForm(d.file.get(), nullptr), QUENZ_PDF_E_ARGUMENT);
    // Freeing null counts as success, so cleanup code need not test its handles first.
    EXPECT_EQ(QuenzPdfFreeAcroForm(nullptr), 0);
    EXPECT_EQ(QuenzPdfFreeSignatureField(nullptr), 0);
}

TEST(AcroForm, ListedFieldsAreSharedAndHoldTheForm) {
    parsed_document d =
        parse_document(form_document("/AcroForm << /Fields [4 0 R] >>", {""}, {"<< /FT /Sig /T (A) >>"}));
    int rc = 0;
    acroform_ptr form = get_form(d.file.get(), &rc);
    ASSERT_EQ(rc, 0);
    QuenzPdfSignatureField_st *first = nullptr, *second = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(d.file.get(), form.get(), 0, &first), 0);
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(d.file.get(), form.get(), 0, &second), 0);
    // Both calls return the same pointer, yet each call is a hold of its own and needs its own
    // free.
    EXPECT_EQ(first, second);
    // Fetched while the form handle still exists; it is checked again after the form and both
    // field handles have been given up.
    object_ptr acroform(QuenzPdfAcroFormGetObject(form.get()));
    // The form handle goes first; the fields keep the form (and themselves)
    // alive until both are freed (ASan and valgrind judge the rest).
    form.reset();
    EXPECT_EQ(field_name(d.file.get(), first), "A");
    // Gives back one of the two holds. The pointer in second is the same one and must still answer
    // on the next line.
    EXPECT_EQ(QuenzPdfFreeSignatureField(first), 0);
    EXPECT_EQ(field_name(d.file.get(), second), "A");
    EXPECT_EQ(QuenzPdfFreeSignatureField(second), 0);
    // The object handle keeps the dictionary readable without the form it came from; the document
    // itself is still open here.
    EXPECT_EQ(kind(acroform.get()), QUENZ_PDF_DICTIONARY);
}

// The fields a form lists take turns among object streams that together
// decode to more than the document keeps of them (80 streams of 1 MiB
// against 64 MiB): listing them decodes each stream once, not once per
// field, whether Fields lists them or a field's Kids.
TEST(AcroForm, ListingDecodesEachObjectStreamOnce) {
    counted_filter counted;
    // 320 fields over 80 streams make four per stream, with object numbers 100 to 419. Neighbours
    // in the list lie in different streams, so a plain walk would come back to stream 0 at field
    // 80, after 80 MiB had been decoded.
    constexpr uint64_t fields = 320, streams = 80, first = 100;
    std::string refs;
    for (uint64_t i = 0; i < fields; ++i) refs += std::to_string(first + i) + " 0 R ";
    struct row {
        const char* what;
        std::string catalog;
        std::vector<std::string> more;
    };
    // The streams are the same for both rows; what changes is the array that holds the references,
    // Fields itself or the Kids of text field 4.
    const row rows[] = {
        {"listed by Fields", "/AcroForm << /Fields [" + refs + "] >>", {}},
        {"listed by a text field's Kids",
         "/AcroForm << /Fields [4 0 R] >>",
         {"<< /FT /Tx /T (P) /Kids [" + refs + "] >>"}},
    };
    // Field i in stream i mod 80, each stream with its members' places.
    std::vector<std::pair<std::string, std::map<uint64_t, size_t>>> kept(streams);
    for (uint64_t s = 0; s < streams; ++s) {
        quenz_test::numbered_texts members;
        // Stream s takes the fields s, s + 80, s + 160 and s + 240; stream 0 therefore holds the
        // objects 100, 180, 260 and 340.
        for (uint64_t i = s; i < fields; i += streams) {
            // The size before push_back is the index the new member is about to get, so these two
            // statements must keep their order.
            kept[s].second[first + i] = members.size();
            members.push_back({first + i, "<< /FT /Sig /T (F" + std::to_string(i) + ") >>"});
        }
        // 1u << 20 is 1 MiB, the size that takes the 80 streams past the 64 MiB limit. The streams
        // are built once, outside the loop over the rows, because both rows use them unchanged.
        kept[s].first = padded_object_stream(members, 1u << 20, "/QuenzCounted");
    }
    for (const row& r : rows) {
        std::string text = form_document(r.catalog, {""}, r.more);
        // Every stream is appended as an update of its own to the text so far. The numbers passed
        // run from 1000 to 1158 in steps of two, clear of the fields' 100 to 419.
        for (uint64_t s = 0; s < streams; ++s)
            text = quenz_test::object_stream_update(text, 1000 + 2 * s, kept[s].first, kept[s].second,
                                                    "/Root 1 0 R");
        parsed_document d = parse_document(text);
        ASSERT_EQ(d.rc, 0) << r.what;
        // Clears whatever parsing has already decoded, so that the check below counts the listing
        // alone.
        counted.reset();
        int rc = 0;
        acroform_ptr form = get_form(d.file.get(), &rc);
        ASSERT_EQ(rc, 0) << r.what;
        EXPECT_EQ(QuenzPdfAcroFormGetSignatureFieldCount(d.file.get(), form.get()), static_cast<int>(fields))
            << r.what;
        // 80 decodes for 320 fields. Decoding again for each field could take up to 320 and would
        // still give the right field count, so this check is the one that notices it.
        EXPECT_EQ(counted.decodes(), streams) << r.what;
    }
}

TEST(AcroForm, NewFormAndWidgetFieldAsWritten) {
    // Two pages take the numbers 3 and 4, which leaves 5 as the first free number for the new
    // annotation.
    const std::string original = form_document("", {"", ""});
    memory_document m = open_document(original);
    QuenzPdfFile_st* file = m.file();
    QuenzPdfAcroForm_st* f = nullptr;
    ASSERT_EQ(QuenzPdfFileNewAcroForm(file, &f), 0);
    acroform_ptr form(f);
    QuenzPdfAcroForm_st* again = nullptr;
    // The form exists from the moment it is made, so a second request is refused even though
    // nothing has been saved yet.
    EXPECT_EQ(QuenzPdfFileNewAcroForm(file, &again), QUENZ_PDF_E_ACROFORM_EXISTS);
    // Page indexes start at 0, so this is the second page, object 4.
    page_ptr page = page_at(file, 1);
    QuenzPdfSignatureField_st* made = nullptr;
    ASSERT_EQ(QuenzPdfNewSignatureField(file, page.get(), form.get(), QUENZ_PDF_FIELD_WIDGET, "签章 one",
                                        "10", "20.5", "110", "70", &made),
              0);
    field_ptr field(made);
    // A new field shows up at once through the form handle that was open before it was made.
    EXPECT_EQ(QuenzPdfAcroFormGetSignatureFieldCount(file, form.get()), 1);
    int rc = 0;
    std::string out = m.save(&rc);
    ASSERT_EQ(rc, 0);
    // Catalog (the AcroForm is direct in it), page 4 (Annots was absent and
    // is direct now) and the annotation 5.
    std::vector<uint64_t> numbers = written_numbers(out, original.size());
    EXPECT_TRUE(contains(numbers, 1) && contains(numbers, 4) && contains(numbers, 5))
        << out.substr(original.size());

    // From here on the saved text is parsed afresh, so the answers come from what was written and
    // not from the handles above.
    parsed_document back = parse_document(out);
    ASSERT_EQ(back.rc, 0);
    acroform_ptr read = get_form(back.file.get(), &rc);
    ASSERT_EQ(rc, 0);
    object_ptr acroform_held(QuenzPdfAcroFormGetObject(read.get()));
    // 3 has the two lowest bits set; the form was made by this test, so both come from the
    // library.
    EXPECT_EQ(integer_of(value_of(back.file.get(), acroform_held.get(), "SigFlags").get()), 3);
    QuenzPdfSignatureField_st* listed = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(back.file.get(), read.get(), 0, &listed), 0);
    field_ptr listed_held(listed);
    EXPECT_EQ(field_name(back.file.get(), listed), "签章 one");
    char *l = nullptr, *b = nullptr, *r = nullptr, *t = nullptr;
    ASSERT_EQ(QuenzPdfSignatureFieldGetRect(back.file.get(), listed, &l, &b, &r, &t), 0);
    // The numbers come back as the texts that were passed in, "20.5" included, in the order left,
    // bottom, right, top.
    EXPECT_EQ(std::string(l) + " " + b + " " + r + " " + t, "10 20.5 110 70");
    // The four texts belong to the caller, and each is freed separately.
    for (char* text : {l, b, r, t}) QuenzPdfFreeMemory(text);
    // 99 is no page of this document, so a call that reported success without setting the index
    // would fail below.
    uint32_t type = 0, page_index = 99;
    EXPECT_EQ(QuenzPdfSignatureFieldGetType(back.file.get(), listed, &type), 0);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(QuenzPdfSignatureFieldGetPageNo(back.file.get(), listed, &page_index), 0);
    EXPECT_EQ(page_index, 1u);
    object_ptr annot(QuenzPdfSignatureFieldGetObject(listed));
    // P is compared as a reference: it has to name page object 4 and not hold a copy of the page.
    EXPECT_EQ(flat(value_of(back.file.get(), annot.get(), "P").get()), "4 0 R");
    EXPECT_EQ(integer_of(value_of(back.file.get(), annot.get(), "F").get()), 4);
    EXPECT_EQ(name_of(value_of(back.file.get(), annot.get(), "Type").get()), "Annot");
    EXPECT_EQ(name_of(value_of(back.file.get(), annot.get(), "FT").get()), "Sig");
    // A new field has no V yet, so this is 0, and asking for the filter below reports a missing
    // signature and not a bad argument.
    EXPECT_EQ(QuenzPdfSignatureFieldHasSignature(back.file.get(), listed), 0);
    const char* filter = nullptr;
    EXPECT_EQ(QuenzPdfSignatureFieldGetVFilter(back.file.get(), listed, &filter), QUENZ_PDF_E_NO_SIGNATURE);
    page_ptr second = page_at(back.file.get(), 1);
    // The field can be reached from its page too, because it was entered in that page's Annots as
    // well as in the form's Fields.
    EXPECT_EQ(QuenzPdfPageGetSignatureFieldCount(back.file.get(), second.get()), 1);
}

TEST(AcroForm, IndirectPartsAreQueuedThemselves) {
    // AcroForm 5 with SigFlags 1 and Fields 6, both indirect; the page's
    // Annots 7 indirect too.
    // form_document numbers "more" from 4: 4 is a placeholder dictionary.
    std::string text = form_document("/AcroForm 5 0 R", {"/Annots 7 0 R"},
                                     {"<< >>", "<< /Fields 6 0 R /SigFlags 1 >>", "[]", "[]"});
    // The numbers run 3 for the page, 4 for the placeholder and 5, 6, 7 for the form, its Fields
    // and the Annots, so the new annotation becomes 8.
    memory_document m = open_document(text);
    QuenzPdfFile_st* file = m.file();
    int rc = 0;
    acroform_ptr form = get_form(file, &rc);
    ASSERT_EQ(rc, 0);
    page_ptr page = page_at(file, 0);
    QuenzPdfSignatureField_st* made = nullptr;
    ASSERT_EQ(QuenzPdfNewSignatureField(file, page.get(), form.get(), 1, "S", "0", "0", "10", "10", &made),
              0);
    field_ptr field(made);
    std::string out = m.save(&rc);
    ASSERT_EQ(rc, 0);
    std::vector<uint64_t> numbers = written_numbers(out, text.size());
    // The Annots array, the Fields array and the AcroForm are written; the
    // page and the catalog are not.
    EXPECT_TRUE(contains(numbers, 5) && contains(numbers, 6) && contains(numbers, 7))
        << out.substr(text.size());
    // The catalog and the page merely refer to 5 0 R and 7 0 R. Those references stay the same, so
    // writing the two again would be needless.
    EXPECT_FALSE(contains(numbers, 1) || contains(numbers, 3)) << out.substr(text.size());
    parsed_document back = parse_document(out);
    object_ptr acroform = object_number(back.file.get(), 5);
    // The existing SigFlags 1 is raised to 3. That change is in the form's own dictionary, which
    // is why object 5 is written besides the Fields array 6.
    EXPECT_EQ(integer_of(value_of(back.file.get(), acroform.get(), "SigFlags").get()), 3);
    object_ptr fields = object_number(back.file.get(), 6);
    // Both arrays started empty and now name the same object 8, since one dictionary serves as
    // form field and as page annotation.
    EXPECT_EQ(flat(fields.get()), "6 0 obj [8 0 R] endobj");
    EXPECT_EQ(flat(object_number(back.file.get(), 7).get()), "7 0 obj [8 0 R] endobj");
    acroform_ptr read = get_form(back.file.get(), &rc);
    EXPECT_EQ(QuenzPdfAcroFormGetSignatureFieldCount(back.file.get(), read.get()), 1);
}

TEST(AcroForm, SigAnnotWithoutFormAndTheRefusals) {
    memory_document m = open_document(form_document("/AcroForm << /Fields [] /SigFlags 1 >>"));
    QuenzPdfFile_st* file = m.file();
    page_ptr page = page_at(file, 0);
    int rc = 0;
    acroform_ptr form = get_form(file, &rc);
    QuenzPdfSignatureField_st* f = nullptr;
    struct row {
        const char* what;
        QuenzPdfPage_st* page;
        QuenzPdfAcroForm_st* form;
        int kind;
        const char* name;
        // Of the four coordinates this one varies; the call below passes "0", "1" and "1" for the
        // others.
        const char* left;
        int rc;
    };
    // Coordinates must be plain decimal texts, so "1e3" and " 1" are refused although strtod would
    // read both. In the last row the byte C3 opens a two-byte UTF-8 sequence, and 28 cannot
    // continue it.
    const row rows[] = {
        {"no page", nullptr, form.get(), 1, "a", "0", QUENZ_PDF_E_ARGUMENT},
        {"kind 3", page.get(), form.get(), 3, "a", "0", QUENZ_PDF_E_ARGUMENT},
        {"a Widget without form", page.get(), nullptr, 1, "a", "0", QUENZ_PDF_E_NO_ACROFORM},
        {"no coordinate", page.get(), form.get(), 1, "a", nullptr, QUENZ_PDF_E_ARGUMENT},
        {"exponent", page.get(), form.get(), 1, "a", "1e3", QUENZ_PDF_E_BAD_RECT},
        {"blank", page.get(), form.get(), 1, "a", " 1", QUENZ_PDF_E_BAD_RECT},
        {"not UTF-8", page.get(), form.get(), 1, "\xC3\x28", "0", QUENZ_PDF_E_BAD_UTF8},
    };
    for (const row& r : rows)
        EXPECT_EQ(QuenzPdfNewSignatureField(file, r.page, r.form, r.kind, r.name, r.left, "0", "1", "1", &f),
                  r.rc)
            << r.what;
    // A refused call must leave no trace, so the form still lists nothing after all the rows.
    EXPECT_EQ(QuenzPdfAcroFormGetSignatureFieldCount(file, form.get()), 0);

    // This kind needs neither a form nor a name, unlike the Widget row above, which was refused
    // for its missing form.
    ASSERT_EQ(QuenzPdfNewSignatureField(file, page.get(), nullptr, QUENZ_PDF_FIELD_SIGANNOT, nullptr, "0",
                                        "0", "5", "5", &f),
              0);
    field_ptr field(f);
    uint32_t type = 0;
    EXPECT_EQ(QuenzPdfSignatureFieldGetType(file, f, &type), 0);
    EXPECT_EQ(type, 2u);
    char* name = nullptr;
    uint32_t length = 0;
    // A null name is not stored as an empty one: the field has no name at all, and asking for it
    // reports that.
    EXPECT_EQ(QuenzPdfSignatureFieldGetName(file, f, &name, &length), QUENZ_PDF_E_NOT_FOUND);
    EXPECT_EQ(QuenzPdfAcroFormGetSignatureFieldCount(file, form.get()), 0);
    object_ptr acroform(QuenzPdfAcroFormGetObject(form.get()));
    // The whole dictionary is compared, so this also shows that SigFlags stays 1 when the new
    // field does not go into the form.
    EXPECT_EQ(flat(acroform.get()), "<< /Fields [] /SigFlags 1 >>");
    // The page lists the annotation even though the form does not know it.
    EXPECT_EQ(QuenzPdfPageGetSignatureFieldCount(file, page.get()), 1);
}

TEST(AcroForm, FieldsOfAPage) {
    // Page 3's Annots: a text annotation 5, the Sig widget 6, a missing 99,
    // a direct Sig dictionary, and the Sig widget 7. Page 4 has no Annots.
    std::string text = form_document(
        "", {"/Annots [5 0 R 6 0 R 99 0 R << /FT /Sig /T (direct) >> 7 0 R]", ""},
        {"<< /Subtype /Text >>", "<< /FT /Sig /T (five) /Subtype /Widget >>", "<< /FT /Sig /T (six) >>"});
    parsed_document d = parse_document(text);
    ASSERT_EQ(d.rc, 0);
    page_ptr page = page_at(d.file.get(), 0);
    page_ptr bare = page_at(d.file.get(), 1);
    // Of the five entries, 5 has no FT and 99 cannot be loaded, which leaves 6, the direct
    // dictionary and 7.
    EXPECT_EQ(QuenzPdfPageGetSignatureFieldCount(d.file.get(), page.get()), 3);
    // A page without Annots has 0 fields, which is no error; -1 is kept for bad arguments, as the
    // next check shows.
    EXPECT_EQ(QuenzPdfPageGetSignatureFieldCount(d.file.get(), bare.get()), 0);
    EXPECT_EQ(QuenzPdfPageGetSignatureFieldCount(nullptr, page.get()), -1);
    std::string names;
    for (uint32_t i = 0; i < 3; ++i) {
        QuenzPdfSignatureField_st* f = nullptr;
        ASSERT_EQ(QuenzPdfPageGetSignatureField(d.file.get(), page.get(), i, &f), 0);
        field_ptr held(f);
        names += field_name(d.file.get(), f) + ";";
        uint32_t index = 99;
        // None of these fields has a P, so the page index 0 has to come from the page whose Annots
        // hold them. This covers the direct dictionary, which has no object number to search for.
        EXPECT_EQ(QuenzPdfSignatureFieldGetPageNo(d.file.get(), f, &index), 0);
        EXPECT_EQ(index, 0u);
    }
    // The order is that of the Annots array, with the skipped entries leaving no gaps in the
    // index.
    EXPECT_EQ(names, "five;direct;six;");
    QuenzPdfSignatureField_st* f = nullptr;
    EXPECT_EQ(QuenzPdfPageGetSignatureField(d.file.get(), page.get(), 3, &f), QUENZ_PDF_E_INDEX);
    // On a page without fields even index 0 is out of range; a null page is a bad argument
    // instead.
    EXPECT_EQ(QuenzPdfPageGetSignatureField(d.file.get(), bare.get(), 0, &f), QUENZ_PDF_E_INDEX);
    EXPECT_EQ(QuenzPdfPageGetSignatureField(d.file.get(), nullptr, 0, &f), QUENZ_PDF_E_ARGUMENT);
}

TEST(AcroForm, RectPageNumberAndSignatureNames) {
    // A two-level page tree: node 4 holds pages 5 and 6; page 7 at the top.
    // Field 8 on page 6 (the third page counting 3, 5, 6); field 9 points at
    // a page outside the tree; field 10 has a direct P; field 11 is signed.
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R 10 0 R 11 0 R] >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 4 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.object(4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>");
    b.object(5, "<< /Type /Page /Parent 4 0 R >>");
    b.object(6, "<< /Type /Page /Parent 4 0 R >>");
    b.object(7, "<< /Type /Page /Parent 2 0 R >>");
    b.object(8, "<< /FT /Sig /T (a) /P 6 0 R /Rect [0 0 100.5 50] >>");
    b.object(9, "<< /FT /Sig /T (b) /P 12 0 R /Rect [0 0 1] >>");
    b.object(10, "<< /FT /Sig /T (c) /P << /Type /Page >> /Rect [0 (x) 1 2] >>");
    b.object(11, "<< /FT /Sig /T (d) /V << /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached >> >>");
    b.object(12, "<< /Type /Page >>");
    // The test builds its file by hand because it needs a nested page tree and a page that the
    // tree does not hold.
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    int rc = 0;
    acroform_ptr form = get_form(d.file.get(), &rc);
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureFieldCount(d.file.get(), form.get()), 4);
    // Plain pointers here, freed together in the loop at the end of the test.
    QuenzPdfSignatureField_st* f[4] = {};
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(d.file.get(), form.get(), i, &f[i]), 0);
    uint32_t index = 99;
    EXPECT_EQ(QuenzPdfSignatureFieldGetPageNo(d.file.get(), f[0], &index), 0);
    // Pages are counted depth first: 3 is index 0, node 4 adds none itself, 5 is 1 and 6 is 2.
    // Page 7 would be 3.
    EXPECT_EQ(index, 2u);
    // Object 12 is a page dictionary, but no Kids array names it, so it has no index.
    EXPECT_EQ(QuenzPdfSignatureFieldGetPageNo(d.file.get(), f[1], &index), QUENZ_PDF_E_NOT_FOUND);
    // A direct P has no object number that could be matched against the page tree, which gets a
    // code of its own.
    EXPECT_EQ(QuenzPdfSignatureFieldGetPageNo(d.file.get(), f[2], &index), QUENZ_PDF_E_NOT_INDIRECT);
    // Field 11 has no P, and no page here has Annots that could hold it.
    EXPECT_EQ(QuenzPdfSignatureFieldGetPageNo(d.file.get(), f[3], &index), QUENZ_PDF_E_NOT_FOUND);

    char* r[4] = {};
    ASSERT_EQ(QuenzPdfSignatureFieldGetRect(d.file.get(), f[0], &r[0], &r[1], &r[2], &r[3]), 0);
    EXPECT_EQ(std::string(r[0]) + "," + r[1] + "," + r[2] + "," + r[3], "0,0,100.5,50");
    for (char* t : r) QuenzPdfFreeMemory(t);
    // Field 9 has three numbers in its Rect and field 10 a string among four entries; both are
    // malformed, not absent.
    for (int i : {1, 2}) {
        // The first pointer starts as a non-null dummy that is never read through. Finding it null
        // afterwards shows that the failing call cleared its outputs.
        char* s[4] = {reinterpret_cast<char*>(1), nullptr, nullptr, nullptr};
        EXPECT_EQ(QuenzPdfSignatureFieldGetRect(d.file.get(), f[i], &s[0], &s[1], &s[2], &s[3]),
                  QUENZ_PDF_E_BAD_RECT);
        EXPECT_TRUE(!s[0] && !s[1] && !s[2] && !s[3]);
    }
    char* s[4] = {};
    // Field 11 has no Rect at all, which is reported differently from a malformed one.
    EXPECT_EQ(QuenzPdfSignatureFieldGetRect(d.file.get(), f[3], &s[0], &s[1], &s[2], &s[3]),
              QUENZ_PDF_E_NOT_FOUND);

    EXPECT_EQ(QuenzPdfSignatureFieldHasSignature(d.file.get(), f[3]), 1);
    EXPECT_EQ(QuenzPdfSignatureFieldHasSignature(d.file.get(), nullptr), 0);
    const char* name = nullptr;
    EXPECT_EQ(QuenzPdfSignatureFieldGetVFilter(d.file.get(), f[3], &name), 0);
    // The name comes without its leading slash. It is a const pointer that is not freed here,
    // unlike the texts from the rectangle call.
    EXPECT_STREQ(name, "Adobe.PPKLite");
    EXPECT_EQ(QuenzPdfSignatureFieldGetVSubFilter(d.file.get(), f[3], &name), 0);
    EXPECT_STREQ(name, "adbe.pkcs7.detached");
    uint32_t type = 0;
    // Field 11 has no Subtype, so neither kind can be reported, although it is a signed field.
    EXPECT_EQ(QuenzPdfSignatureFieldGetType(d.file.get(), f[3], &type), QUENZ_PDF_E_NOT_FOUND);
    for (QuenzPdfSignatureField_st* x : f) QuenzPdfFreeSignatureField(x);
}

// A field may keep its widget apart, as a kid that names the field as its
// Parent: the kid gives the rectangle, the kind and the page. A widget
// without P lies on the page whose annotations hold it; one that no page
// holds is on no page.
TEST(AcroForm, AWidgetKidGivesThePlace) {
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 7 0 R 9 0 R 11 0 R] >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /Annots [11 0 R] >>");
    b.object(4, "<< /Type /Page /Parent 2 0 R /Annots [6 0 R 8 0 R] >>");
    b.object(5, "<< /FT /Sig /T (kid) /Kids [6 0 R] >>");
    b.object(6, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [1 2 3 4] /P 4 0 R >>");
    b.object(7, "<< /FT /Sig /T (kid without P) /Kids [8 0 R] >>");
    b.object(8, "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [5 6 7 8] >>");
    b.object(9, "<< /FT /Sig /T (nowhere) /Kids [10 0 R] >>");
    b.object(10, "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [0 0 1 1] >>");
    b.object(11,
             "<< /FT /Sig /T (own widget without P) /Type /Annot /Subtype /SigAnnot /Rect [9 9 10 10] >>");
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    int rc = 0;
    acroform_ptr form = get_form(d.file.get(), &rc);
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureFieldCount(d.file.get(), form.get()), 4);
    // One row per entry of Fields, in the order 5, 7, 9, 11. Kid 6 names page 4, index 1; kid 8 is
    // found in the Annots of page 4, also 1; kid 10 is on no page; field 11 is its own widget on
    // page 3, index 0.
    struct row {
        int page_rc;
        uint32_t page;
        const char* rect;
        uint32_t kind;
    } rows[] = {
        {0, 1, "1,2,3,4", QUENZ_PDF_FIELD_WIDGET},
        {0, 1, "5,6,7,8", QUENZ_PDF_FIELD_WIDGET},
        {QUENZ_PDF_E_NOT_FOUND, 0, "0,0,1,1", QUENZ_PDF_FIELD_WIDGET},
        {0, 0, "9,9,10,10", QUENZ_PDF_FIELD_SIGANNOT},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QuenzPdfSignatureField_st* f = nullptr;
        ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(d.file.get(), form.get(), i, &f), 0);
        field_ptr held(f);
        uint32_t page = 99;
        EXPECT_EQ(QuenzPdfSignatureFieldGetPageNo(d.file.get(), f, &page), rows[i].page_rc);
        // The page is compared on success alone; the 0 in the "nowhere" row is a filler.
        if (rows[i].page_rc == 0) {
            EXPECT_EQ(page, rows[i].page);
        }
        char* r[4] = {};
        // This must succeed for the field that is on no page too, since the rectangle does not
        // depend on finding the page.
        ASSERT_EQ(QuenzPdfSignatureFieldGetRect(d.file.get(), f, &r[0], &r[1], &r[2], &r[3]), 0);
        EXPECT_EQ(std::string(r[0]) + "," + r[1] + "," + r[2] + "," + r[3], rows[i].rect);
        for (char* t : r) QuenzPdfFreeMemory(t);
        uint32_t kind = 99;
        EXPECT_EQ(QuenzPdfSignatureFieldGetType(d.file.get(), f, &kind), 0);
        EXPECT_EQ(kind, rows[i].kind);
    }
}

TEST(AcroForm, PermissionsGuardEveryChange) {
    // The password handler with P = -3904 refuses forms and annotations
    // (0x08, 0x20, 0x100) to the user password.
    xor_handler handler(true, false, true);
    // The handler is declared before the document, so it is destroyed after it.
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.object(4, "<< /FT /Sig /P 3 0 R /Rect [0 0 1 1] >>");
    // As 32 bits, -3904 is 0xFFFFF0C0. Its low nine bits are 0x0C0, so 0x08, 0x20 and 0x100 are
    // all clear.
    b.object(5, "<< /Filter /Standard /QuenzXor true /V 2 /R 3 /P -3904 /O <00> /U <00> >>");
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R /Encrypt 5 0 R /ID [<AA> <BB>]")));
    ASSERT_EQ(d.rc, 0);
    QuenzPdfFile_st* file = d.file.get();
    ASSERT_EQ(QuenzPdfFileVerifyUserPassword(file, reinterpret_cast<const uint8_t*>("u"), 1), 0);
    int rc = 0;
    acroform_ptr form = get_form(file, &rc);
    // Reading stays open to the user password: the form, its field and the page are all fetched
    // before the first refusal.
    ASSERT_EQ(rc, 0);
    QuenzPdfSignatureField_st* f = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(file, form.get(), 0, &f), 0);
    field_ptr field(f);
    page_ptr page = page_at(file, 0);
    QuenzPdfAcroForm_st* other = nullptr;
    QuenzPdfSignatureField_st* made = nullptr;
    object_ptr value(QuenzPdfNewInteger(1));
    // The document already has a form, yet the answer is the permission code, so that check comes
    // before the one for an existing form.
    EXPECT_EQ(QuenzPdfFileNewAcroForm(file, &other), QUENZ_PDF_E_PERMISSION);
    EXPECT_EQ(QuenzPdfNewSignatureField(file, page.get(), form.get(), 1, "x", "0", "0", "1", "1", &made),
              QUENZ_PDF_E_PERMISSION);
    EXPECT_EQ(QuenzPdfSignatureFieldAddValue(file, f, "M", value.get()), QUENZ_PDF_E_PERMISSION);
    EXPECT_EQ(QuenzPdfSignatureFieldSetSameSignatureValueField(file, f, "x"), QUENZ_PDF_E_PERMISSION);
    EXPECT_EQ(QuenzPdfSignatureFieldSetAPObject(file, f, value.get()), QUENZ_PDF_E_PERMISSION);
    // The owner password allows them.
    ASSERT_EQ(QuenzPdfFileVerifyOwnerPassword(file, reinterpret_cast<const uint8_t*>("o"), 1), 0);
    // The same file, field and value were refused above, so the owner password takes effect on
    // handles that were already open.
    EXPECT_EQ(QuenzPdfSignatureFieldAddValue(file, f, "M", value.get()), 0);
    EXPECT_EQ(QuenzPdfSignatureFieldSetSameSignatureValueField(file, f, "x"), 0);
    EXPECT_EQ(QuenzPdfSignatureFieldAddValue(nullptr, f, "M", value.get()), QUENZ_PDF_E_ARGUMENT);
}

TEST(AcroForm, FieldNameIsEncryptedForItsObject) {
    xor_handler handler(true, false, true);
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R >>");
    // P -1 has every bit set, so the user password may add the form and the field here.
    b.object(4, "<< /Filter /Standard /QuenzXor true /V 2 /R 3 /P -1 /O <00> /U <00> >>");
    std::string text = b.finish(b.classic("/Root 1 0 R /Encrypt 4 0 R /ID [<AA> <BB>]"));
    memory_document m = open_document(text);
    ASSERT_EQ(QuenzPdfFileVerifyUserPassword(m.file(), reinterpret_cast<const uint8_t*>("u"), 1), 0);
    QuenzPdfAcroForm_st* f = nullptr;
    ASSERT_EQ(QuenzPdfFileNewAcroForm(m.file(), &f), 0);
    acroform_ptr form(f);
    page_ptr page = page_at(m.file(), 0);
    QuenzPdfSignatureField_st* made = nullptr;
    ASSERT_EQ(
        QuenzPdfNewSignatureField(m.file(), page.get(), form.get(), 1, "Seal", "0", "0", "9", "9", &made), 0);
    field_ptr field(made);
    // The open document answers with the plain name; encryption must not show through to the
    // caller.
    EXPECT_EQ(field_name(m.file(), made), "Seal");
    int rc = 0;
    std::string out = m.save(&rc);
    ASSERT_EQ(rc, 0);
    // Object 5, the annotation: its T is XORed with the key of 5.
    EXPECT_NE(out.find("/T " + hex(xored("Seal", 5))), std::string::npos);
    // The reopened document starts locked, so the password has to be given again before the name
    // can be read.
    parsed_document back = parse_document(out);
    ASSERT_EQ(QuenzPdfFileVerifyUserPassword(back.file.get(), reinterpret_cast<const uint8_t*>("u"), 1), 0);
    acroform_ptr read = get_form(back.file.get(), &rc);
    QuenzPdfSignatureField_st* listed = nullptr;
    ASSERT_EQ(QuenzPdfAcroFormGetSignatureField(back.file.get(), read.get(), 0, &listed), 0);
    field_ptr listed_held(listed);
    // Reading must use the key of object 5 as well; with the key of another number the XOR would
    // not give "Seal" back.
    EXPECT_EQ(field_name(back.file.get(), listed), "Seal");
}

}  // namespace
}  // namespace quenz::pdf::test
