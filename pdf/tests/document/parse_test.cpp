// Document parsing: the header and end of file, classic tables, cross-
// reference streams, hybrid files, update chains, object lookups, and the
// malformed and cyclic files that must fail quickly with a code.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "document/document.h"
#include "document/pdf_builder.h"
#include "form/form_support.h"
#include "temp_dir.h"
#include "test_wait.h"
#include "writer_forms.h"

namespace quenz::pdf::test {
namespace {

// The tail is glued straight to the last digit, so each caller decides what stands between the
// number and %%EOF. With xref 300 and the tail "\n%%EOF\n" the file ends in
// "startxref\n300\n%%EOF\n"; with "%%EOF\n" the same number runs into the marker.
std::string with_tail(const std::string& body_and_xref, uint64_t xref, const std::string& tail) {
    return body_and_xref + "startxref\n" + std::to_string(xref) + tail;
}

// The decimal text of 2^64 + v: a number that wraps round to v in 64 bits.
std::string past_64_bits(uint64_t v) {
    // The sum needs more than 64 bits, hence the wider type. For v = 300 it is
    // 18446744073709551916, and a reader that accumulates it in a uint64_t without an overflow
    // check ends up with 300, a valid offset.
    const unsigned __int128 wide = (static_cast<unsigned __int128>(1) << 64) + v;
    std::string text;
    // The digits come out lowest first, so each goes in at the front. The value is at least 2^64,
    // so the loop runs and the text is twenty digits long for every v.
    for (unsigned __int128 rest = wide; rest != 0; rest /= 10)
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
    return text;
}

// Holds the body and its table fixed and varies only the bytes around them, so that a code can be
// traced to the header or to the end of the file. The last lines read back the version and the
// page count from the plain form.
TEST(Parse, HeaderAndEndOfFile) {
    pdf_builder b = minimal_document();
    uint64_t xref = b.classic("/Root 1 0 R");
    // Body, table and trailer, but no startxref yet: with_tail or the row itself adds that.
    std::string body = b.text();
    // Where a row changes the header, it must shift startxref too, or the row would fail for the
    // wrong reason. "%PDF-1.10\n" has ten bytes in place of the nine cut off by substr(9), hence
    // xref + 1, and a blank in front of it makes that xref + 2. The rows with one byte before an
    // unchanged header differ in the frame of startxref: counted from the header it opens, counted
    // from the file's start it does not, because the entries still count from the header.
    struct row {
        const char* what;
        std::string text;
        int rc;
    } rows[] = {
        {"the usual end", with_tail(body, xref, "\n%%EOF\n"), 0},
        {"CR LF and trailing NUL and blanks", with_tail(body, xref, "\r\n%%EOF\r\n\0 \t"), 0},
        {"a form feed after %%EOF", with_tail(body, xref, "\n%%EOF\f"), QUENZ_PDF_E_BAD_STARTXREF},
        {"startxref behind a space", body + " startxref\n" + std::to_string(xref) + "\n%%EOF\n",
         QUENZ_PDF_E_BAD_STARTXREF},
        {"startxref more than 63 bytes from the end",
         with_tail(body, xref, "\n%%EOF\n" + std::string(60, ' ')), QUENZ_PDF_E_BAD_STARTXREF},
        {"blanks, not an end of line, before %%EOF", with_tail(body, xref, " \t%%EOF\n"), 0},
        {"the number glued to %%EOF", with_tail(body, xref, "%%EOF\n"), QUENZ_PDF_E_BAD_STARTXREF},
        {"the number twice", with_tail(body, xref, "\n" + std::to_string(xref) + "\n%%EOF\n"), 0},
        {"another number behind it", with_tail(body, xref, "\n" + std::to_string(xref + 1) + "\n%%EOF\n"),
         QUENZ_PDF_E_BAD_STARTXREF},
        {"version 1.10", "%PDF-1.10\n" + with_tail(body.substr(9), xref + 1, "\n%%EOF\n"),
         QUENZ_PDF_E_BAD_HEADER},
        {"version 1.10 after other bytes", " %PDF-1.10\n" + with_tail(body.substr(9), xref + 2, "\n%%EOF\n"),
         QUENZ_PDF_E_BAD_HEADER},
        {"a byte before the header, offsets from the header", " " + with_tail(body, xref, "\n%%EOF\n"), 0},
        {"a byte before the header, startxref from the file's start and the entries from the header",
         " " + with_tail(body, xref + 1, "\n%%EOF\n"), QUENZ_PDF_E_BAD_HEADER},
        {"the header behind 1024 bytes", std::string(1024, ' ') + with_tail(body, xref, "\n%%EOF\n"),
         QUENZ_PDF_E_BAD_HEADER},
        {"a tiny file", "%PDF-1.4\n%%EOF", QUENZ_PDF_E_BAD_STARTXREF},
        {"startxref into nowhere", with_tail(body, xref + 3, "\n%%EOF\n"), QUENZ_PDF_E_BAD_XREF},
        // Twenty digits that would wrap round to the table's offset.
        {"a startxref number past 64 bits", body + "startxref\n" + past_64_bits(xref) + "\n%%EOF\n",
         QUENZ_PDF_E_BAD_STARTXREF},
        {"twenty digits with leading zeros",
         body + "startxref\n" + std::string(20 - std::to_string(xref).size(), '0') + std::to_string(xref) +
             "\n%%EOF\n",
         0},
    };
    // The loop uses EXPECT, so one wrong row is reported by its description and the rest still
    // run.
    for (const row& r : rows) {
        parsed_document d = parse_document(r.text);
        EXPECT_EQ(d.rc, r.rc) << r.what;
    }
    parsed_document ok = parse_document(with_tail(body, xref, "\n%%EOF\n"));
    // Three characters and the closing NUL, which is all that a version such as "1.7" takes.
    char version[4];
    ASSERT_EQ(QuenzPdfFileGetVersion(ok.file.get(), version), 0);
    EXPECT_STREQ(version, "1.7");
    EXPECT_EQ(QuenzPdfFileGetPageCount(ok.file.get()), 1);
}

// An entry is 18 characters and its ending, so these rows give entries of 19, 20 and 21 bytes. All
// three widths are accepted as long as the ending holds a CR or an LF; blanks alone are refused
// even where they make up the standard 20 bytes. A reader that steps by a fixed 20 bytes would
// fail the rows with one or three bytes.
TEST(Parse, TableEntryEndings) {
    struct row {
        const char* ending;
        int rc;
    } rows[] = {{" \r", 0},
                {" \n", 0},
                {"\r\n", 0},
                {"\n\n", 0},
                {"\n", 0},
                {"\r", 0},
                {" \r\n", 0},
                {"  ", QUENZ_PDF_E_BAD_XREF},
                {" ", QUENZ_PDF_E_BAD_XREF}};
    for (const row& r : rows) {
        pdf_builder b = minimal_document();
        // Taken before the table is added, so it is the offset at which "xref" will stand.
        uint64_t xref = b.size();
        std::string table = "xref\n0 4\n0000000000 65535 f" + std::string(r.ending);
        // The ending under test goes behind every entry, the free one included, so the last one
        // also decides what stands directly in front of "trailer".
        for (uint64_t n = 1; n <= 3; ++n) {
            char line[32];
            // Ten digits, a five-digit generation and the letter come to 18 characters and a NUL,
            // which leaves room in the 32 bytes.
            std::snprintf(line, sizeof line, "%010llu 00000 n",
                          static_cast<unsigned long long>(b.offset_of(n)));
            table += line + std::string(r.ending);
        }
        b.raw(table + "trailer\n<< /Size 4 /Root 1 0 R >>\n");
        parsed_document d = parse_document(b.finish(xref));
        EXPECT_EQ(d.rc, r.rc) << "ending " << testing::PrintToString(std::string(r.ending));
    }
}

// What may come between "xref" and the first subsection header: a line
// end in any form, or blanks on the keyword's own line ("xref 0 4"), in
// the newest table and in one reached through Prev. The keyword run into
// the header is no table.
TEST(Parse, WhatEndsTheXrefKeyword) {
    // The two code columns differ where the keyword is not accepted: the newest section answers
    // with its own code, while one reached through Prev counts as a broken trailer chain. The last
    // row spells the keyword "xrefs 0 4".
    struct row {
        const char* between;
        int newest;
        int through_prev;
    } rows[] = {{"\n", 0, 0},
                {"\r\n", 0, 0},
                {"\r", 0, 0},
                {" ", 0, 0},
                {"\t", 0, 0},
                {"  \r\n", 0, 0},
                {"", QUENZ_PDF_E_BAD_XREF, QUENZ_PDF_E_BAD_TRAILER},
                {"s ", QUENZ_PDF_E_BAD_XREF, QUENZ_PDF_E_BAD_TRAILER}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.between)));
        pdf_builder b = minimal_document();
        const uint64_t table = b.size();
        // Only the bytes behind the keyword vary. The header, the entries and their endings stay
        // in standard form, so nothing else can cause a refusal.
        std::string text = "xref" + std::string(r.between) + "0 4\n0000000000 65535 f\r\n";
        for (uint64_t n = 1; n <= 3; ++n) {
            char line[32];
            std::snprintf(line, sizeof line, "%010llu 00000 n\r\n",
                          static_cast<unsigned long long>(b.offset_of(n)));
            text += line;
        }
        b.raw(text + "trailer\n<< /Size 4 /Root 1 0 R >>\n");
        const std::string newest = b.finish(table);
        EXPECT_EQ(parse_document(newest).rc, r.newest);
        // The same table behind an update of the page.
        const std::string older = newest.substr(0, newest.rfind("startxref"));
        const std::string page = "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>\nendobj\n";
        // The update begins with the page object, at older.size(), and its table follows directly
        // behind it. The table's one entry therefore holds older.size(), and startxref holds that
        // plus the length of the object.
        const uint64_t update = older.size() + page.size();
        char line[32];
        std::snprintf(line, sizeof line, "%010llu 00000 n\r\n",
                      static_cast<unsigned long long>(older.size()));
        // The newest table here is well formed and lists just object 3. Objects 1 and 2 can be
        // found only through Prev, so the parse has to read the varied table.
        const std::string updated = older + page + "xref\n3 1\n" + line +
                                    "trailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(table) +
                                    " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
        EXPECT_EQ(parse_document(updated).rc, r.through_prev);
    }
}

// A lookup goes through the sections from the newest to the oldest and passes over free entries.
// Object 4 is free in the update and still answers from the first table, object 5 answers with the
// update's copy, and object 9, which no section lists, is not found.
TEST(Parse, UpdatesNewestFirstAndFreeEntriesLetOlderSectionsAnswer) {
    pdf_builder b = minimal_document();
    b.object(4, "(old four)");
    b.object(5, "(old five)");
    uint64_t first = b.classic("/Root 1 0 R");
    // The update frees 4 (its newest entry) and changes 5.
    uint64_t five = b.size();
    b.raw("5 0 obj\n(new five)\nendobj\n");
    // The offset of the update's table, taken once the new object 5 is in place; the next lines
    // write the table there.
    uint64_t second = b.size();
    char line[32];
    std::snprintf(line, sizeof line, "%010llu 00000 n\r\n", static_cast<unsigned long long>(five));
    // The header "4 2" covers objects 4 and 5 in that order: first the free entry with generation
    // 1, then the entry that points at the new object 5.
    b.raw("xref\n4 2\n0000000000 00001 f\r\n" + std::string(line) + "trailer\n<< /Size 6 /Root 1 0 R /Prev " +
          std::to_string(first) + " >>\n");
    parsed_document d = parse_document(b.finish(second));
    ASSERT_EQ(d.rc, 0);
    // Gives the string's text, or the code in angle brackets, so that a failed lookup shows up in
    // the comparison as a readable value such as the one expected for object 9.
    auto text_of = [&](uint64_t n) {
        QuenzPdfObject_st* o = nullptr;
        int rc = QuenzPdfDereferObjectByObjectNo(d.file.get(), n, 0, &o);
        // Takes ownership before the code is looked at, so that the early return releases the
        // object as well.
        object_ptr held(o);
        if (rc < 0) return "<" + std::to_string(rc) + ">";
        char* t = nullptr;
        uint32_t length = 0;
        QuenzPdfObjectGetStringText(d.file.get(), o, &t, &length);
        std::string s(t, length);
        // The text was handed out by the library and goes back through its own release function;
        // the std::string above holds a copy by then.
        QuenzPdfFreeMemory(t);
        return s;
    };
    EXPECT_EQ(text_of(4), "old four");
    EXPECT_EQ(text_of(5), "new five");
    EXPECT_EQ(text_of(9), "<" + std::to_string(QUENZ_PDF_E_NOT_FOUND) + ">");
    // Two classic tables give 1. The hybrid file further down, with a table and a stream, gives 3.
    uint32_t kinds = 0;
    QuenzPdfFileGetCrossReferenceKinds(d.file.get(), &kinds);
    EXPECT_EQ(kinds, 1u);
}

// A cross-reference stream over objects 0..4 with the given W and rows.
std::string xref_stream_document(const std::string& w, int w1, int w2, int w3,
                                 const std::string& extra = "") {
    // The W text and the widths of the rows are separate arguments, so a caller can state a
    // malformed W. The defaults suit "[1 2 1]": rows of four bytes, five of them, 20 bytes of
    // data. An Index of [0 6] asks for 24 bytes and so has more rows than data.
    pdf_builder b = minimal_document();
    b.object(4, "(four)");
    std::string rows = be(0, w1) + be(0, w2) + be(0, w3);
    // Each of these rows says type 1, the object's offset and generation 0; the row before them is
    // the free object 0. The stream's own object 5 gets no row, which the test of the next number
    // relies on.
    for (uint64_t n = 1; n <= 4; ++n) rows += be(1, w1) + be(b.offset_of(n), w2) + be(0, w3);
    // The extra text goes in behind the Length, at the end of the dictionary, so an Index given
    // there is the only one.
    uint64_t at =
        b.object(5, "<< /Type /XRef /W " + w + " /Size 5 /Root 1 0 R /Length " + std::to_string(rows.size()) +
                        extra + " >>\nstream\n" + rows + "\nendstream");
    return b.finish(at);
}

// First the sound form is read in full, then each row breaks one rule of the dictionary or of its
// fit with the data, and all of them share one code.
TEST(Parse, CrossReferenceStreams) {
    parsed_document d = parse_document(xref_stream_document("[1 2 1]", 1, 2, 1));
    ASSERT_EQ(d.rc, 0);
    // Without an Index the stream is one subsection from object 0 up to Size, hence five entries.
    EXPECT_EQ(d.file->source.subsections().size(), 1u);
    EXPECT_EQ(d.file->source.subsections()[0].entries.size(), 5u);
    QuenzPdfObject_st* o = nullptr;
    EXPECT_EQ(QuenzPdfDereferObjectByObjectNo(d.file.get(), 4, 0, &o), 0);
    QuenzPdfFreeObject(o);
    uint64_t next = 0;
    QuenzPdfFileGetNextObjectNumber(d.file.get(), &next);
    // The highest listed object is 4. The stream itself is object 5 in the file, but no entry
    // names it, so 5 counts as the next number.
    EXPECT_EQ(next, 5u);

    struct row {
        const char* what;
        std::string text;
        int rc;
    } rows[] = {
        {"w2 of 0", xref_stream_document("[1 0 1]", 1, 0, 1), QUENZ_PDF_E_BAD_XREF_STREAM},
        {"a field wider than 8 bytes", xref_stream_document("[1 9 1]", 1, 9, 1), QUENZ_PDF_E_BAD_XREF_STREAM},
        {"W of two numbers", xref_stream_document("[1 2]", 1, 2, 0), QUENZ_PDF_E_BAD_XREF_STREAM},
        {"odd Index", xref_stream_document("[1 2 1]", 1, 2, 1, " /Index [0 5 7]"),
         QUENZ_PDF_E_BAD_XREF_STREAM},
        {"Index beyond the object numbers",
         xref_stream_document("[1 2 1]", 1, 2, 1, " /Index [2147483647 5]"), QUENZ_PDF_E_BAD_XREF_STREAM},
        {"more rows than data", xref_stream_document("[1 2 1]", 1, 2, 1, " /Index [0 6]"),
         QUENZ_PDF_E_BAD_XREF_STREAM},
    };
    // The Index of three numbers has a start without a count, and the one starting at 2147483647
    // would run past the largest 31-bit number with its second object.
    for (const row& r : rows) EXPECT_EQ(parse_document(r.text).rc, r.rc) << r.what;
}

// The update has a classic table for objects 7 and 8 and a stream that lists object 6 alone. With
// the first table that makes three subsections. Object 6 can be found only if XRefStm is followed,
// while Root, Info and ID can come only from the classic trailer.
TEST(Parse, HybridTrailerTakesWhatTheStreamLacks) {
    pdf_builder b = minimal_document();
    b.object(4, "<< /Title (classic info) >>");
    uint64_t first = b.classic("/Root 1 0 R");
    // An object stream with object 6 (only the stream lists it) and a
    // cross-reference stream without Root, Info or ID.
    std::string inner = "6 0 (only in the stream)";
    // First is 4 because the index "6 0 " takes four bytes: object 6 at offset 0 behind it.
    uint64_t objstm = b.object(7, "<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(inner.size()) +
                                      " >>\nstream\n" + inner + "\nendstream");
    // Type 2, held in object stream 7, at index 0 there. The Index [6 1] in the dictionary below
    // gives this single row its object number.
    std::string rows = be(2, 1) + be(7, 2) + be(0, 1);
    uint64_t stream = b.object(8, "<< /Type /XRef /W [1 2 1] /Index [6 1] /Size 9 /Length " +
                                      std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream");
    uint64_t table = b.size();
    char lines[64];
    // Two entries of 20 bytes and the NUL need 41 of the 64 bytes. Object 7 comes first because
    // the header "7 2" numbers the lines in order.
    std::snprintf(lines, sizeof lines, "%010llu 00000 n\r\n%010llu 00000 n\r\n",
                  static_cast<unsigned long long>(objstm), static_cast<unsigned long long>(stream));
    // The trailer names both ways onward: Prev to the first table and XRefStm to the stream of
    // this same update.
    b.raw("xref\n7 2\n" + std::string(lines) +
          "trailer\n<< /Size 9 /Root 1 0 R /Info 4 0 R /ID [<01> <02>] /Prev " + std::to_string(first) +
          " /XRefStm " + std::to_string(stream) + " >>\n");
    parsed_document d = parse_document(b.finish(table));
    ASSERT_EQ(d.rc, 0);
    uint32_t kinds = 0;
    QuenzPdfFileGetCrossReferenceKinds(d.file.get(), &kinds);
    EXPECT_EQ(kinds, 3u);
    QuenzPdfObject_st* o = nullptr;
    ASSERT_EQ(QuenzPdfDereferObjectByObjectNo(d.file.get(), 6, 0, &o), 0);
    // The string is now owned here, which leaves the plain pointer free for the next lookup.
    object_ptr six(o);
    EXPECT_EQ(kind(six.get()), QUENZ_PDF_STRING);
    // Generation 1 of a compressed object is not there.
    EXPECT_EQ(QuenzPdfDereferObjectByObjectNo(d.file.get(), 6, 1, &o), QUENZ_PDF_E_NOT_FOUND);
    object_ptr trailer(QuenzPdfFileGetTrailerObject(d.file.get()));
    // The values are fetched one by one, so a key lost in merging the two dictionaries is reported
    // by name.
    for (const char* key : {"Root", "Info", "ID"}) {
        QuenzPdfObject_st* v = nullptr;
        EXPECT_EQ(QuenzPdfDictionaryGetValue(d.file.get(), trailer.get(), key, &v), 0) << key;
        QuenzPdfFreeObject(v);
    }
    // Both the classic Prev and the stream reach the first section: it is
    // read once.
    EXPECT_EQ(d.file->source.subsections().size(), 3u);
}

// What a command prints, its words one space apart.
std::string command_words(const std::string& command) {
    // If the shell cannot be started the result is empty. A tool that is not installed also leaves
    // nothing on standard output, so the callers' comparisons fail instead of passing unnoticed.
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
    // Reading word by word drops the width of the padding: "Pages:           2\n" becomes "Pages:
    // 2", so a tool's column layout does not matter to the test.
    std::istringstream words(out);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// A hybrid section whose two dictionaries name different catalogs: every
// reader takes the classic trailer's, the stream only adds entries. Its
// catalog 1 has two pages, the stream's catalog 10 one.
TEST(Parse, HybridClassicTrailerDecides) {
    // The page counts tell the catalogs apart: 2 means catalog 1 from the classic trailer was
    // used, 1 would mean the stream's catalog 10. Both catalogs are sound and listed in the first
    // table, so choosing the wrong one would give a wrong count and not an error.
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
    b.object(10, "<< /Type /Catalog /Pages 11 0 R >>");
    b.object(11, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    const uint64_t first = b.classic("/Root 1 0 R");
    // The row is built before the stream is added, and at that moment b.size() is the offset the
    // stream will get, so it can list itself as object 12. Adding anything in between would make
    // the row wrong.
    const std::string rows = be(1, 1) + be(b.size(), 4) + be(0, 2);
    const uint64_t stream = b.object(
        12, "<< /Type /XRef /W [1 4 2] /Index [12 1] /Size 13 /Root 10 0 R /Prev " + std::to_string(first) +
                " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream");
    // The update's table follows the stream and lists object 12 too, so both halves of the hybrid
    // section agree on where it is.
    const uint64_t table = b.size();
    char line[32];
    std::snprintf(line, sizeof line, "%010llu 00000 n\r\n", static_cast<unsigned long long>(stream));
    b.raw("xref\n12 1\n" + std::string(line) + "trailer\n<< /Size 13 /Root 1 0 R /Prev " +
          std::to_string(first) + " /XRefStm " + std::to_string(stream) + " >>\n");
    const std::string text = b.finish(table);
    parsed_document d = parse_document(text);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(QuenzPdfFileGetPageCount(d.file.get()), 2);
    // Looks at the entry as it stands in the merged trailer, before it is resolved: a reference
    // whose number shows which dictionary it came from.
    const object* root = dict_find(d.file->source.trailer()->dict, "Root");
    ASSERT_TRUE(root && is_reference(root));
    EXPECT_EQ(root->ref.number, 1u);
    // As the outside readers count the pages.
    const quenz::test::temp_dir dir("quenz_pdf_hybrid");
    const std::string path = dir / "hybrid.pdf";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tools below open it.
    std::ofstream(path, std::ios::binary) << text;
    // This needs qpdf on the path, and the line after it pdfinfo; both must agree with the library
    // on two pages.
    EXPECT_EQ(command_words("qpdf --show-npages '" + path + "' 2>/dev/null"), "2");
    EXPECT_EQ(command_words("pdfinfo '" + path + "' 2>/dev/null | grep '^Pages:'"), "Pages: 2");
}

// signpdf points startxref at the end of line it writes in front of
// "xref": every reader passes over white space there to the section, a
// table or a cross-reference stream's object, and so does a Prev that
// names such an offset. A comment or other bytes there are no section.
TEST(Parse, StartxrefMayPointAtWhiteSpaceInFrontOfItsSection) {
    // minimal_document's table behind `before`, startxref and the next
    // revision's Prev at where `before` begins; with `updated`, a revision
    // that gives page 3 a MediaBox of 300 points follows.
    auto classic = [](const std::string& before, bool updated = false) {
        pdf_builder b = minimal_document();
        b.raw(before);
        // The bytes of `before` stand directly in front of the table, so taking off their length
        // gives the place where they begin. For "\r\n \t\f" startxref is five less than the offset
        // of "xref".
        const uint64_t table = b.classic("/Root 1 0 R") - before.size();
        // Without an update the varied offset is in startxref. With one it moves into the update's
        // Prev, and the newest section is found in the ordinary way.
        if (!updated) return b.finish(table);
        std::string text = b.finish(table);
        return quenz_test::incremental_update(
            text, {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"}}, "/Root 1 0 R");
    };
    auto stream = [](const std::string& before) {
        pdf_builder b = minimal_document();
        b.raw(before);
        // The offset of the stream's object, taken behind `before`. The row for object 4 below
        // needs this exact offset, while startxref gets the earlier one.
        const uint64_t at = b.size();
        // The third field is two bytes wide to hold generation 65535 of the free object 0.
        std::string rows = be(0, 1) + be(0, 4) + be(65535, 2);
        for (uint64_t n = 1; n <= 3; ++n) rows += be(1, 1) + be(b.offset_of(n), 4) + be(0, 2);
        rows += be(1, 1) + be(at, 4) + be(0, 2);
        b.object(4, "<< /Type /XRef /W [1 4 2] /Size 5 /Root 1 0 R /Length " + std::to_string(rows.size()) +
                        " >>\nstream\n" + rows + "\nendstream");
        // Moves startxref back over the bytes in front of the object, as the table form does.
        return b.finish(at - before.size());
    };
    // The box tells which revision answered: 612 by 792 points is the original page, 300 by 300
    // the updated one. Refused rows have no page, and the loop leaves them before the empty text
    // would be compared.
    struct row {
        const char* what;
        std::string text;
        int rc;
        const char* box;  // of page 1
    } rows[] = {
        {"a table behind LF", classic("\n"), 0, "[0 0 612 792]"},
        {"a table behind CR LF and blanks", classic("\r\n \t\f"), 0, "[0 0 612 792]"},
        {"a stream behind LF", stream("\n"), 0, "[0 0 612 792]"},
        {"Prev at the LF in front of the older table", classic("\n", true), 0, "[0 0 300 300]"},
        {"a table behind a comment", classic("% x\n"), QUENZ_PDF_E_BAD_XREF, ""},
        {"a table behind other bytes", classic("x\n"), QUENZ_PDF_E_BAD_XREF, ""},
    };
    const quenz::test::temp_dir dir("quenz_pdf_white_section");
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        parsed_document d = parse_document(r.text);
        EXPECT_EQ(d.rc, r.rc);
        if (r.rc != 0) continue;
        ASSERT_EQ(QuenzPdfFileGetPageCount(d.file.get()), 1);
        // Reads the MediaBox through the page's own object, so the lookup goes through the section
        // that startxref or Prev reached.
        page_ptr page = page_at(d.file.get(), 0);
        object_ptr box = value_of(d.file.get(), QuenzPdfPageGetObject(page.get()), "MediaBox");
        EXPECT_EQ(flat(box.get()), r.box);
        // As qpdf reads it.
        const std::string path = dir / "in.pdf";
        // The same path is written again for each row. The temporary stream replaces the old
        // content and is closed before qpdf starts.
        std::ofstream(path, std::ios::binary) << r.text;
        // grep -c prints the number of matching lines, so "1" is one page listed by qpdf.
        EXPECT_EQ(command_words("qpdf --show-pages '" + path + "' 2>/dev/null | grep -c '^page'"), "1");
    }
}

// The next number is one above the highest entry, free or in use. The update's headers cover
// objects 4 to 9 and 15 to 17, which gives 18, although the trailer claims a Size of 2 and 10 to
// 14 are not listed at all.
TEST(Parse, NextFreeNumberIgnoresSize) {
    pdf_builder b = minimal_document();
    uint64_t first = b.classic("/Root 1 0 R");
    std::string free_line = "0000000000 00000 f\r\n";
    std::string lines;
    for (int i = 0; i < 6; ++i) lines += free_line;
    std::string more;
    for (int i = 0; i < 3; ++i) more += free_line;
    uint64_t second = b.size();
    // Six free lines stand under "4 6" and three under "15 3". The counts must match the lines, or
    // the reader would take a header for an entry.
    b.raw("xref\n4 6\n" + lines + "15 3\n" + more + "trailer\n<< /Size 2 /Root 1 0 R /Prev " +
          std::to_string(first) + " >>\n");
    parsed_document d = parse_document(b.finish(second));
    ASSERT_EQ(d.rc, 0);
    uint64_t next = 0;
    QuenzPdfFileGetNextObjectNumber(d.file.get(), &next);
    EXPECT_EQ(next, 18u);
}

// Bytes between the last entry and "trailer" that other readers pass over
// are passed over; ones that hold a file's structure, run on too long or
// hide another subsection are not, and the trailer is missing.
TEST(Parse, JunkBehindTheEntries) {
    pdf_builder sound = minimal_document();
    const uint64_t xref = sound.classic("/Root 1 0 R");
    const std::string text = sound.finish(xref);
    // Works on a copy and puts the bytes directly in front of the last "trailer" line, behind the
    // table's final entry. An object's bytes move in no row, so the entries stay right as well.
    auto junk = [&](const std::string& bytes) {
        std::string t = text;
        return t.insert(t.rfind("trailer\n"), bytes);
    };
    // The last row is the one that answers BAD_XREF: "0 99999999999" has the form of a subsection
    // header and is judged as one, by its count. The other refused rows end the search for the
    // trailer instead. The long row has 1101 bytes, past the limit of 1024.
    struct row {
        const char* what;
        std::string text;
        int rc;
    } rows[] = {
        {"an entry beyond the count", junk("0000000000 65535 f\r\n"), 0},
        {"two lines of noise", junk("%% written by hand\n\x01\x02 noise\r\n"), 0},
        {"noise and trailer on one line", junk("noise trailer\n"), QUENZ_PDF_E_BAD_TRAILER},
        {"an object", junk("9 0 obj\n(x)\nendobj\n"), QUENZ_PDF_E_BAD_TRAILER},
        {"another table", junk("noise\nxref\n"), QUENZ_PDF_E_BAD_TRAILER},
        {"an end of file", junk("noise\n%%EOF\n"), QUENZ_PDF_E_BAD_TRAILER},
        {"a subsection behind noise", junk("noise\n5 1\n0000000000 00000 n\r\n"), QUENZ_PDF_E_BAD_TRAILER},
        {"more than 1024 bytes", junk(std::string(1100, 'x') + "\n"), QUENZ_PDF_E_BAD_TRAILER},
        {"a header out of range", junk("0 99999999999\n"), QUENZ_PDF_E_BAD_XREF},
    };
    for (const row& r : rows) {
        // The startxref offset stays right: the junk comes behind the table's
        // start.
        parsed_document d = parse_document(r.text);
        EXPECT_EQ(d.rc, r.rc) << r.what;
        if (d.rc == 0) {
            // Junk that is passed over must not be taken in: the surplus line looks just like an
            // entry, yet the table remains the one subsection its header announced.
            EXPECT_EQ(d.file->source.subsections().size(), 1u) << r.what;
        }
    }
}

// Documents as other programs write them (tests/support/writer_forms.h).
// Every accepted form opens with its offsets in the right frame, every
// object its table lists is read, and a signature is added as an update
// in standard syntax behind the unchanged bytes; its ranges are the file's
// own bytes, the whole document; a second signature leaves the first one
// followed by allowed updates. The refused forms keep their codes.
class WriterForms : public testing::Test {
protected:
    // Runs once for both tests, because it starts a helper program and qpdf. The forms are kept as
    // bytes in memory, since the directory with the files goes away when this function returns.
    static void SetUpTestSuite() {
        quenz::test::temp_dir dir("writer-forms");
        const std::string out = dir / "qt.pdf";
        // The helper only writes the fixture: its own leaks are Qt's.
        const std::string command = std::string("QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 '") +
                                    QUENZ_TEST_QT_PDF_DOCUMENT + "' '" + out + "' 2>/dev/null";
        // A failure in the helper stops here and shows the command, so it can be run by hand.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string qt;
        // If the file cannot be opened the text stays empty, and the assertion behind the block
        // reports it.
        if (FILE* f = std::fopen(out.c_str(), "rb")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) qt.append(buffer, n);
            std::fclose(f);
        }
        ASSERT_FALSE(qt.empty());
        const std::string linearized = quenz_test::linearized_by_qpdf(dir.path());
        ASSERT_FALSE(linearized.empty());
        forms_ = new std::vector<quenz_test::writer_form>(quenz_test::writer_forms(qt, linearized));
    }
    static void TearDownTestSuite() {
        delete forms_;
        forms_ = nullptr;
    }
    // Static because the suite's set-up has no fixture object to store it in. It is owned here:
    // allocated in the set-up and deleted in the tear-down.
    static std::vector<quenz_test::writer_form>* forms_;
};
std::vector<quenz_test::writer_form>* WriterForms::forms_ = nullptr;

// Signs a new field named `name` on the first page with the MD5 stand-in;
// the whole output, and the ranges signed.
std::string sign_new_field(const std::string& text, const char* name, uint64_t ranges[4]) {
    // Opens the text, adds the field, signs it and returns what was written. The second signature
    // of a document is made by passing in the output of the first call.
    memory_document m = open_document(text);
    QuenzPdfAcroForm_st* f = nullptr;
    // A negative code is taken to mean that the document has no form yet, so one is made. On the
    // second signing the form from the first is found and used again.
    if (QuenzPdfFileGetAcroForm(m.file(), &f) < 0) {
        EXPECT_EQ(QuenzPdfFileNewAcroForm(m.file(), &f), 0);
    }
    acroform_ptr form(f);
    page_ptr page = page_at(m.file(), 0);
    QuenzPdfSignatureField_st* made = nullptr;
    EXPECT_EQ(QuenzPdfNewSignatureField(m.file(), page.get(), form.get(), QUENZ_PDF_FIELD_WIDGET, name, "100",
                                        "100", "219", "219", &made),
              0);
    // Owns the field from here on; the plain pointer is still valid for the signing call below.
    field_ptr field(made);
    md5_signer signer;
    uint64_t contents = 0;
    EXPECT_EQ(QuenzPdfSignatureFieldSign(m.file(), made, &signer, &md5_signer::callback, "quenz.test.md5",
                                         256, &contents),
              0);
    // The size comes from the signer's array. `ranges` is a pointer in spite of its [4], so sizeof
    // on it would copy too little. The caller must provide four numbers: offset, length, offset,
    // length.
    std::memcpy(ranges, signer.ranges, sizeof signer.ranges);
    return m.output();
}

// The coverage of each signature field of the document, by name, after
// its signature has been verified.
std::map<std::string, int> coverage_of_fields(const std::string& text) {
    std::map<std::string, int> coverage;
    parsed_document d = parse_document(text);
    EXPECT_EQ(d.rc, 0);
    // An empty map then goes back and fails the caller's comparison too, without using a file that
    // did not parse.
    if (d.rc != 0) return coverage;
    md5_verifier verifier;
    QuenzPdfAcroForm_st* f = nullptr;
    EXPECT_EQ(QuenzPdfFileGetAcroForm(d.file.get(), &f), 0);
    acroform_ptr form(f);
    const int count = QuenzPdfAcroFormGetSignatureFieldCount(d.file.get(), form.get());
    for (int i = 0; i < count; ++i) {
        // Each field is fetched, verified and then checked within one turn of the loop, so its
        // handle is released before the next one.
        field_ptr field = signature_field_at(d.file.get(), static_cast<uint32_t>(i));
        const std::string name = field_name(d.file.get(), field.get());
        const verified v = verify_field(d.file.get(), field.get());
        EXPECT_EQ(v.rc, 0) << name << ": " << v.text;
        int c = 0;
        // May stay null, which is why the message tests it before printing. When it is set, it
        // belongs to the caller and is released below.
        char* reason = nullptr;
        EXPECT_EQ(QuenzPdfSignatureFieldCheckIntegrity(d.file.get(), field.get(), &c, &reason), 0)
            << name << ": " << (reason ? reason : "");
        QuenzPdfFreeMemory(reason);
        coverage[name] = c;
    }
    return coverage;
}

// One accepted form; a failed assertion ends this form only.
void expect_opens_and_takes_signatures(const quenz_test::writer_form& form) {
    SCOPED_TRACE(form.name + ": " + form.what);
    parsed_document d = parse_document(form.text);
    ASSERT_EQ(d.rc, 0);
    // The frame is what must be added to an offset written in the file to get a position in its
    // bytes. The checks further down use it that way.
    EXPECT_EQ(d.file->source.frame(), form.frame);
    EXPECT_EQ(QuenzPdfFileGetPageCount(d.file.get()), 1);
    size_t read = 0;
    for (const xref_subsection& sub : d.file->source.subsections()) {
        // Goes through every section, so entries that a later update replaced are read as well.
        // Free entries have no object and are skipped.
        for (size_t i = 0; i < sub.entries.size(); ++i) {
            const xref_entry& e = sub.entries[i];
            if (e.type != xref_in_use && e.type != xref_compressed) continue;
            // The generation comes from the entry only for objects in use. A compressed object has
            // generation 0 by the standard, so 0 is passed for it.
            QuenzPdfObject_st* o = nullptr;
            EXPECT_EQ(
                QuenzPdfFileReadObject(d.file.get(), sub.first + i, e.type == xref_in_use ? e.second : 0, &o),
                0)
                << "object " << sub.first + i;
            QuenzPdfFreeObject(o);
            ++read;
        }
    }
    // Keeps the loop honest: with no entries taken in, every check inside it would pass without
    // testing anything.
    EXPECT_GE(read, 5u);

    uint64_t first[4] = {}, second[4] = {};
    const std::string signed_once = sign_new_field(form.text, "First", first);
    // Must hold before the output is cut at the input's length, and it makes sure that the update
    // looked at below has some bytes.
    ASSERT_GT(signed_once.size(), form.text.size());
    EXPECT_EQ(signed_once.compare(0, form.text.size(), form.text), 0) << "the input is the output's prefix";
    EXPECT_EQ(first[0], 0u);
    EXPECT_EQ(first[2] + first[3], signed_once.size()) << "the ranges are the file's own bytes";
    // The update in standard syntax, its offsets in the file's frame:
    // startxref points at the update's section, each entry of its table
    // is 20 bytes and points at its object.
    const std::string update = signed_once.substr(form.text.size());
    // The match holds iterators into `update`, not copies, so that string has to stay alive and
    // unchanged while `tail` is used. The pattern is tied to the very end, so an earlier startxref
    // cannot match.
    const std::smatch tail = [&] {
        std::smatch m;
        std::regex_search(update, m, std::regex("startxref\n([0-9]+)\n%%EOF\n$"));
        return m;
    }();
    ASSERT_FALSE(tail.empty()) << update.substr(update.size() - std::min<size_t>(update.size(), 40));
    // Written offset plus frame gives the position in the output. With a frame of 1, a startxref
    // of 5000 means byte 5001.
    const uint64_t section = std::stoull(tail[1].str()) + form.frame;
    ASSERT_GT(section, form.text.size());
    // Twelve bytes are enough to tell the two kinds of section apart: a table begins with "xref",
    // a cross-reference stream with its object header.
    const std::string at_section = signed_once.substr(section, 12);
    EXPECT_TRUE(at_section.rfind("xref\n", 0) == 0 ||
                std::regex_search(at_section, std::regex("^[0-9]+ 0 obj")))
        << at_section;
    // Ten digits, a blank, five digits, a blank, the letter and CR LF: exactly 20 bytes, so an
    // entry with a shorter ending does not match.
    const std::regex entry("([0-9]{10}) ([0-9]{5}) n\r\n");
    // The line end in front of the keyword keeps the search from stopping inside "startxref". If
    // nothing is found, the update uses a stream section and the table checks do not apply.
    const size_t table = update.rfind("\nxref\n");
    if (table != std::string::npos) {
        const std::string lines = update.substr(table, update.rfind("trailer") - table);
        size_t entries = 0;
        for (std::sregex_iterator it(lines.begin(), lines.end(), entry), end; it != end; ++it, ++entries) {
            const uint64_t offset = std::stoull((*it)[1].str()) + form.frame;
            EXPECT_TRUE(std::regex_search(signed_once.substr(offset, 16), std::regex("^[0-9]+ 0 obj")))
                << "entry " << it->str();
        }
        // Without this, a table in which no line matches would skip every offset check and still
        // look good.
        EXPECT_GT(entries, 0u);
        // Nothing but subsection headers and those entries.
        EXPECT_EQ(std::regex_replace(std::regex_replace(lines, entry, ""), std::regex("[0-9]+ [0-9]+\n"), ""),
                  "\nxref\n");
    }

    // The output is parsed afresh, so the checks see what another program would read from the
    // bytes and not the state left in the signing handle.
    parsed_document back = parse_document(signed_once);
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.file->source.frame(), form.frame);
    EXPECT_EQ(coverage_of_fields(signed_once),
              (std::map<std::string, int>{{"First", QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT}}));

    // Signs on top of the signed output. The first signature's range now ends before the end of
    // the file, so its coverage drops from the whole document to allowed updates, and the new
    // field covers the document.
    const std::string signed_twice = sign_new_field(signed_once, "Second", second);
    EXPECT_EQ(signed_twice.compare(0, signed_once.size(), signed_once), 0);
    EXPECT_EQ(second[2] + second[3], signed_twice.size());
    EXPECT_EQ(coverage_of_fields(signed_twice),
              (std::map<std::string, int>{{"First", QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES},
                                          {"Second", QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT}}));
}

TEST_F(WriterForms, EachFormOpensAndTakesSignaturesInStandardSyntax) {
    size_t accepted = 0;
    for (const quenz_test::writer_form& form : *forms_) {
        // A broken object number of 0 means that the form has none; object 0 heads the free list
        // and cannot be a real one. The next test uses the same condition reversed, so each form
        // falls to exactly one of the two.
        if (form.parse_code != 0 || form.broken.number != 0) continue;
        expect_opens_and_takes_signatures(form);
        ++accepted;
    }
    // The fixed count notices when a form is added, lost or moves to the other group. Changing the
    // list of forms means changing this number or the 5 below.
    EXPECT_EQ(accepted, 13u);
}

// Three kinds of refusal are told apart: the parse fails, the parse works but one object cannot be
// read, or the object is read and its stream does not decode.
TEST_F(WriterForms, FormsReadersDisagreeOnKeepTheirCodes) {
    size_t refused = 0;
    for (const quenz_test::writer_form& form : *forms_) {
        if (form.parse_code == 0 && form.broken.number == 0) continue;
        SCOPED_TRACE(form.name + ": " + form.what);
        ++refused;
        parsed_document d = parse_document(form.text);
        EXPECT_EQ(d.rc, form.parse_code);
        if (form.broken.number == 0) continue;
        // For a form with a broken object the file itself must open, as the lookups below need it.
        ASSERT_EQ(d.rc, 0);
        QuenzPdfObject_st* o = nullptr;
        if (!form.broken.decode) {
            EXPECT_EQ(QuenzPdfFileReadObject(d.file.get(), form.broken.number, 0, &o), form.broken.code);
            QuenzPdfFreeObject(o);
            continue;
        }
        // Here the object must be readable, because the expected code belongs to the decoding
        // step.
        ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), form.broken.number, 0, &o), 0);
        object_ptr held(o);
        uint8_t* data = nullptr;
        uint64_t length = 0;
        EXPECT_EQ(QuenzPdfObjectStreamDecodeAll(d.file.get(), o, &data, &length), form.broken.code);
        QuenzPdfFreeMemory(data);
    }
    EXPECT_EQ(refused, 5u);
    // The codes the table names are the library's.
    EXPECT_EQ(QUENZ_PDF_E_BAD_HEADER, -10);
    EXPECT_EQ(QUENZ_PDF_E_BAD_STARTXREF, -12);
    EXPECT_EQ(QUENZ_PDF_E_UNRESOLVED, -24);
    EXPECT_EQ(QUENZ_PDF_E_NO_FILTER_HANDLER, -40);
}

// Runs a parse (and optionally a lookup) and checks it ends with a code
// well within a second (times the build's slowdown, test_wait.h).
template <class F>
void fails_quickly(const char* what, F&& run, int expected) {
    // A steady clock does not jump when the system's time is set, so the measured span is
    // reliable.
    auto start = std::chrono::steady_clock::now();
    int rc = run();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(rc, expected) << what;
    EXPECT_LT(took, std::chrono::seconds(1) * quenz::test::slowdown()) << what;
}

TEST(Parse, CyclesAndMalformedSectionsFailQuickly) {
    {
        pdf_builder b = minimal_document();
        // The offset is taken before the table is written, so the table's Prev can name the table
        // itself.
        uint64_t at = b.size();
        b.classic("/Root 1 0 R /Prev " + std::to_string(at));
        std::string text = b.finish(at);
        fails_quickly(
            "Prev pointing to itself", [&] { return parse_document(text).rc; }, QUENZ_PDF_E_BAD_TRAILER);
    }
    {
        // A (newest) -> B -> A.
        pdf_builder b = minimal_document();
        uint64_t a_at = b.size();
        // A is written before B exists, so B's place is fixed in advance, 200 bytes behind A's
        // start. Table and trailer of A must fit into that space, as the length of the padding is
        // unsigned and would wrap round to a huge number otherwise.
        uint64_t b_at = a_at + 200;
        b.classic("/Root 1 0 R /Prev " + std::to_string(b_at));
        std::string pad(b_at - b.size(), ' ');
        b.raw(pad);
        b.raw("xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 1 /Prev " + std::to_string(a_at) + " >>\n");
        std::string text = b.finish(a_at);
        // Proves that B really stands where A's Prev points. If it did not, the parse would fail
        // for a missing section and the cycle would go untested.
        ASSERT_EQ(text.substr(b_at, 4), "xref");
        fails_quickly(
            "A -> B -> A", [&] { return parse_document(text).rc; }, QUENZ_PDF_E_BAD_TRAILER);
    }
    {
        pdf_builder b = minimal_document();
        uint64_t at = b.size();
        b.raw("xref\n0 999999999999\n0000000000 65535 f\r\n");
        b.raw(std::string(3000, '0') + "\n");
        std::string text = b.finish(at);
        // The peak can only rise, so the difference is what this parse added to it. Twenty MiB is
        // far below what 999999999999 entries would take, so the claimed count must not decide how
        // much is allocated.
        long before = peak_rss_kib();
        fails_quickly(
            "an enormous classic section", [&] { return parse_document(text).rc; }, QUENZ_PDF_E_BAD_XREF);
        EXPECT_LT(peak_rss_kib() - before, 20 * 1024);
    }
    {
        pdf_builder b = minimal_document();
        uint64_t at = b.size();
        // No entry follows at all. At 20 bytes each this count would need about 43 GB of file.
        b.raw("xref\n0 2147483647\n");
        fails_quickly(
            "a count beyond the file", [&] { return parse_document(b.finish(at)).rc; }, QUENZ_PDF_E_BAD_XREF);
    }
}

// Allocations of 256 KiB and more fail while armed; unarmed, these hooks
// are the plain allocator (they stay set for the rest of the process).
bool g_refuse_large = false;
void* refusing_allocate(void*, uint64_t size) {
    // The limit is 256 << 10 = 262144 bytes. Smaller requests still work while armed, so the parse
    // gets as far as its large buffers.
    if (g_refuse_large && size >= (256u << 10)) return nullptr;
    // malloc(0) may return null, which would look like memory running out, so an empty request
    // gets one byte.
    return std::malloc(size ? size : 1);
}
void plain_deallocate(void*, void* p) {
    std::free(p);
}

// A section that cannot be read answers its own code when it is the newest
// or is reached through a hybrid file's XRefStm; reached through Prev, it
// breaks the trailer chain and answers BAD_TRAILER. Memory running out is
// no broken section and answers the no-memory code wherever it happens,
// while the entries are taken in or while a stream section is decoded.
TEST(Parse, ABrokenSectionReachedThroughPrevBreaksTheTrailerChain) {
    // The sound forms of a classic section and of a stream section over the
    // objects of minimal_document (their offsets are the same in every file
    // below).
    pdf_builder sound = minimal_document();
    // Cut from the table's offset to the end, which gives the table and its trailer without the
    // objects in front.
    const std::string table = sound.text().substr(sound.classic("/Root 1 0 R"));
    // Changes the first match only. A pattern that is not found makes replace throw, so a row
    // cannot silently test the sound table.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    std::string rows = be(0, 1) + be(0, 2) + be(0, 1);
    for (uint64_t n = 1; n <= 3; ++n) rows += be(1, 1) + be(sound.offset_of(n), 2) + be(0, 1);
    // The stream's object is number 9, which its own rows do not list. The callers choose type, W
    // and filter, while Size and Root stay the same.
    auto stream_section = [&](const std::string& entries, const std::string& data) {
        return "9 0 obj\n" + quenz_test::stream_object(entries + " /Size 4 /Root 1 0 R", data) + "\nendobj\n";
    };
    const bytes zeros = zero_bomb(1);
    // With 20000 entries the 262144-byte limit is reached as soon as an entry takes 14 bytes in
    // memory. The table is sound apart from that, so the no-memory code comes from the allocator.
    std::string big_table = "xref\n0 20000\n";
    for (int i = 0; i < 20000; ++i) big_table += "0000000000 65535 f\r\n";
    big_table += "trailer\n<< /Size 20000 >>\n";

    enum failure { none, unreadable, no_memory };
    struct row {
        const char* what;
        std::string section;
        failure fails;
        int newest, through_prev, through_xrefstm;
    } table_rows[] = {
        {"a sound table", table, none, 0, 0, 0},
        {"a sound stream", stream_section("/Type /XRef /W [1 2 1]", rows), none, 0, 0, 0},
        {"a misspelt keyword", replaced(table, "xref", "xrev"), none, QUENZ_PDF_E_BAD_XREF,
         QUENZ_PDF_E_BAD_TRAILER, QUENZ_PDF_E_BAD_XREF},
        {"an entry with a letter", replaced(table, "00000 n", "0000x n"), none, QUENZ_PDF_E_BAD_XREF,
         QUENZ_PDF_E_BAD_TRAILER, QUENZ_PDF_E_BAD_XREF},
        {"no trailer keyword", replaced(table, "trailer", "trialer"), none, QUENZ_PDF_E_BAD_TRAILER,
         QUENZ_PDF_E_BAD_TRAILER, QUENZ_PDF_E_BAD_TRAILER},
        {"an XRefStm that is no number", replaced(table, " >>", " /XRefStm /None >>"), none,
         QUENZ_PDF_E_BAD_XREFSTM, QUENZ_PDF_E_BAD_TRAILER, QUENZ_PDF_E_BAD_XREFSTM},
        {"a stream of another type", stream_section("/Type /XObject /W [1 2 1]", rows), none,
         QUENZ_PDF_E_NOT_XREF, QUENZ_PDF_E_BAD_TRAILER, QUENZ_PDF_E_NOT_XREF},
        {"a field wider than 8 bytes", stream_section("/Type /XRef /W [1 9 1]", rows), none,
         QUENZ_PDF_E_BAD_XREF_STREAM, QUENZ_PDF_E_BAD_TRAILER, QUENZ_PDF_E_BAD_XREF_STREAM},
        {"data that does not decode", stream_section("/Type /XRef /W [1 2 1] /Filter /FlateDecode", rows),
         none, QUENZ_PDF_E_FLATE_DECODE, QUENZ_PDF_E_BAD_TRAILER, QUENZ_PDF_E_FLATE_DECODE},
        {"an input that cannot be read there", table, unreadable, QUENZ_PDF_E_BAD_XREF,
         QUENZ_PDF_E_BAD_TRAILER, QUENZ_PDF_E_BAD_XREF},
        {"memory running out for its entries", big_table, no_memory, QUENZ_PDF_E_NO_MEMORY,
         QUENZ_PDF_E_NO_MEMORY, QUENZ_PDF_E_NO_MEMORY},
        {"memory running out while its data is decoded",
         stream_section("/Type /XRef /W [1 2 1] /Filter /FlateDecode", to_string(zeros.data(), zeros.size())),
         no_memory, QUENZ_PDF_E_NO_MEMORY, QUENZ_PDF_E_NO_MEMORY, QUENZ_PDF_E_NO_MEMORY},
    };
    // Set before the loop makes its first file, so everything those files allocate and release
    // goes through the same pair.
    ASSERT_EQ(QuenzPdfSetMemoryAllocator(nullptr, &refusing_allocate, &plain_deallocate), 0);
    for (const row& r : table_rows) {
        struct column {
            const char* how;
            const char* newest_entries;  // nullptr: the section itself is the newest
            int rc;
        } columns[] = {{"as the newest section", nullptr, r.newest},
                       {"through Prev", "/Root 1 0 R /Prev ", r.through_prev},
                       {"through XRefStm", "/Root 1 0 R /XRefStm ", r.through_xrefstm}};
        // Every row is tried in all three columns. In the last two a sound classic table is the
        // newest section and refers to the row's section by its offset.
        for (const column& c : columns) {
            pdf_builder b = minimal_document();
            const uint64_t at = b.size();
            b.raw(r.section);
            // The comma puts the newest table into the file first, then finishes it. In the other
            // branch startxref names the row's section directly.
            std::string text = c.newest_entries
                                   ? (b.classic(c.newest_entries + std::to_string(at)), b.finish())
                                   : b.finish(at);
            // An unreadable section: reads that begin at its offset fail
            // with the caller's own code.
            failing_stream source;
            source.text = text;
            if (r.fails == unreadable) source.unreadable_at = at;
            input_stream_ptr in = source.open();
            file_ptr file(QuenzPdfNewPdfFile());
            // Armed around the parse alone: creating the file before it and releasing it
            // afterwards use the plain behaviour. It is disarmed before the check, so a failed row
            // does not affect the next.
            g_refuse_large = r.fails == no_memory;
            int rc = QuenzPdfFileParse(file.get(), in.get());
            g_refuse_large = false;
            EXPECT_EQ(rc, c.rc) << r.what << ", " << c.how;
        }
    }
}

TEST(Parse, CyclicLoadsFailTheLookupOnly) {
    pdf_builder b = minimal_document();
    // Stream 4's Length is stream 5, whose Length is stream 4.
    b.object(4, "<< /Length 5 0 R >>\nstream\nabc\nendstream");
    b.object(5, "<< /Length 4 0 R >>\nstream\nabc\nendstream");
    // Object 6 is said to sit in object stream 7, which is said to sit in
    // itself; object 8 in object stream 9, which lists 8 and is type 1 but
    // whose Length is 9 itself.
    b.object(9, "<< /Type /ObjStm /N 1 /First 4 /Length 9 0 R >>\nstream\n8 0 true\nendstream");
    // The offset of the cross-reference stream, which is added last as object 10. It serves both
    // as that object's row and as startxref.
    uint64_t at = b.size();
    std::string rows;
    // Row n describes object n, so the order matters. The rows for 6 and 7 are equal, both
    // pointing into stream 7, and that makes 7 its own container.
    for (uint64_t n = 0; n <= 9; ++n) {
        if (n >= 1 && n <= 5)
            rows += be(1, 1) + be(b.offset_of(n), 2) + be(0, 1);
        else if (n == 6)
            rows += be(2, 1) + be(7, 2) + be(0, 1);
        else if (n == 7)
            rows += be(2, 1) + be(7, 2) + be(0, 1);
        else if (n == 8)
            rows += be(2, 1) + be(9, 2) + be(0, 1);
        else if (n == 9)
            rows += be(1, 1) + be(b.offset_of(9), 2) + be(0, 1);
        else
            rows += be(0, 1) + be(0, 2) + be(0, 1);
    }
    rows += be(1, 1) + be(at, 2) + be(0, 1);
    b.object(10, "<< /Type /XRef /W [1 2 1] /Size 11 /Root 1 0 R /Length " + std::to_string(rows.size()) +
                     " >>\nstream\n" + rows + "\nendstream");
    parsed_document d = parse_document(b.finish(at));
    ASSERT_EQ(d.rc, 0);
    // All four lookups use the same handle, one after the other, so a load that was given up must
    // not spoil the next one.
    for (uint64_t n : {4, 6, 7, 8}) {
        fails_quickly(
            "a cyclic load",
            [&] {
                QuenzPdfObject_st* o = nullptr;
                int rc = QuenzPdfDereferObjectByObjectNo(d.file.get(), n, 0, &o);
                QuenzPdfFreeObject(o);
                return rc;
            },
            QUENZ_PDF_E_UNRESOLVED);
    }
    // The cycles concern only the objects looked up; the catalog and the page are still read.
    EXPECT_EQ(QuenzPdfFileGetPageCount(d.file.get()), 1);
}

// Two references to object 3 in one dictionary must lead to the same object in memory, not to two
// copies. If they did not, a change made through one would be missing from the other.
TEST(Parse, EveryReferenceToANumberSharesItsObject) {
    pdf_builder b = minimal_document();
    b.object(4, "<< /A 3 0 R /B 3 0 R >>");
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    QuenzPdfObject_st* four = nullptr;
    ASSERT_EQ(QuenzPdfFileReadObject(d.file.get(), 4, 0, &four), 0);
    object_ptr held(four);
    // An object read by its number is marked as indirect by a bit in its type.
    EXPECT_NE(QuenzPdfObjectGetType(four) & QUENZ_PDF_INDIRECT_BIT, 0u);
    QuenzPdfObject_st *a = nullptr, *c = nullptr;
    ASSERT_EQ(QuenzPdfDictionaryGetValue(d.file.get(), four, "A", &a), 0);
    ASSERT_EQ(QuenzPdfDictionaryGetValue(d.file.get(), four, "B", &c), 0);
    object_ptr ha(a), hc(c);
    EXPECT_EQ(a->ref.target, c->ref.target);
    // Their holder stays the indirect object, whichever reference goes.
    uint64_t n = 0;
    uint32_t g = 0;
    // Drops the reference under A. The object must still be reachable through the one under B and
    // still know its number, 3, which the next call asks for.
    ha.reset();
    EXPECT_EQ(QuenzPdfFileGetObjectNoForEncrypt(d.file.get(), c->ref.target, &n, &g), 0);
    EXPECT_EQ(n, 3u);
}

// First the calls on a handle that has parsed nothing, then a failed parse and a good one on that
// same handle.
TEST(Parse, ArgumentsAndEmptyDocuments) {
    file_ptr file(QuenzPdfNewPdfFile());
    QuenzPdfObject_st* o = nullptr;
    EXPECT_EQ(QuenzPdfFileParse(nullptr, nullptr), QUENZ_PDF_E_ARGUMENT);
    // Reading by number needs an input and says so, while the lookup on the next line reports that
    // the object is not found.
    EXPECT_EQ(QuenzPdfFileReadObject(file.get(), 1, 0, &o), QUENZ_PDF_E_NO_INPUT);
    EXPECT_EQ(QuenzPdfDereferObjectByObjectNo(file.get(), 1, 0, &o), QUENZ_PDF_E_NOT_FOUND);
    EXPECT_EQ(QuenzPdfFileSeek(file.get(), 0), QUENZ_PDF_E_NO_INPUT);
    EXPECT_EQ(QuenzPdfFileGetPageCount(file.get()), -1);
    EXPECT_EQ(QuenzPdfFileGetRootObject(file.get()), nullptr);
    uint8_t byte = 0;
    EXPECT_EQ(QuenzPdfFileVerifyUserPassword(file.get(), &byte, 1), QUENZ_PDF_E_NOT_STANDARD_SECURITY);
    // A document without Root; then a good parse on the same handle.
    pdf_builder b = minimal_document();
    // The table is sound and the trailer has no Root, so the failure comes from the missing
    // catalog and not from the sections.
    std::string no_root = b.finish(b.classic("/Info 1 0 R"));
    input_stream_ptr in = memory_stream(no_root);
    EXPECT_EQ(QuenzPdfFileParse(file.get(), in.get()), QUENZ_PDF_E_NO_CATALOG);
    pdf_builder good = minimal_document();
    input_stream_ptr in2 = memory_stream(good.finish(good.classic("/Root 1 0 R")));
    // The failed parse must leave nothing behind that hinders this one: the handle now answers
    // from the new input.
    EXPECT_EQ(QuenzPdfFileParse(file.get(), in2.get()), 0);
    EXPECT_EQ(QuenzPdfFileGetPageCount(file.get()), 1);
}

}  // namespace
}  // namespace quenz::pdf::test
