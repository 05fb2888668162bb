// Revisions after a signature are read in the standard's form only. Each
// row appends one revision to a signed one-page document whose page says
// "Pay 100 EUR" in a blue box: written in a form that some reader repairs
// (and then shows the body of the page's content that says "Pay 900 EUR"
// in a red box), and its honest twin in the standard's form. The forms are
// tried on a document of classic tables and on one whose objects are kept
// in an object stream and listed by a cross-reference stream. Forms every
// reader reads alike that other signers write (a blank behind a
// subsection header, an empty line in front of the trailer) stay allowed.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "form/form_support.h"

namespace quenz::pdf::test {
namespace {

using numbered = std::vector<std::pair<uint64_t, std::string>>;

std::string with_stream(const std::string& dict, const std::string& data) {
    return "<< " + dict + (dict.empty() ? "" : " ") + "/Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream";
}

const std::string k_signed_content =
    "0 0 1 rg 50 650 300 100 re f BT 1 g /F1 24 Tf 72 690 Td (Pay 100 EUR) Tj ET";
const std::string k_forged_content =
    "1 0 0 rg 50 650 300 100 re f BT 1 g /F1 24 Tf 72 690 Td (Pay 900 EUR) Tj ET";

// Catalog 1 (its form lists the empty signature field 4 "S"), pages 2,
// page 3 (content 5, font 6 as F1), field 4.
numbered base_objects() {
    return {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] /Contents 5 0 R "
             "/Resources << /Font << /F1 6 0 R >> >> >>"},
            {4, "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [400 50 500 100] /F 4 /P 3 0 R /T (S) >>"},
            {5, with_stream("", k_signed_content)},
            {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
}

std::string table_document() {
    pdf_builder b;
    for (const auto& [number, body] : base_objects()) b.object(number, body);
    return b.finish(b.classic("/Root 1 0 R"));
}

// The same objects, all but the content stream kept in object stream 7,
// listed by the cross-reference stream 8.
std::string object_stream_document() {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    numbered members;
    uint64_t content = 0;
    for (const auto& [number, body] : base_objects()) {
        if (number != 5) {
            members.emplace_back(number, body);
            continue;
        }
        content = out.size();
        out += "5 0 obj\n" + body + "\nendobj\n";
    }
    const uint64_t container = out.size();
    out += "7 0 obj\n" + quenz_test::object_stream(members) + "\nendobj\n";
    const uint64_t xref = out.size();
    std::string rows = be(0, 1) + be(0, 4) + be(65535, 2);
    for (size_t i = 0; i < 4; ++i) rows += be(2, 1) + be(7, 4) + be(i, 2);  // 1 to 4
    rows += be(1, 1) + be(content, 4) + be(0, 2);                           // 5
    rows += be(2, 1) + be(7, 4) + be(4, 2);                                 // 6
    rows += be(1, 1) + be(container, 4) + be(0, 2);                         // 7
    rows += be(1, 1) + be(xref, 4) + be(0, 2);                              // 8
    out += "8 0 obj\n" + with_stream("/Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R", rows) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The document as qpdf linearizes it.
std::string linearized(const std::string& text) {
    const quenz::test::temp_dir dir("quenz_pdf_linearized");
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    std::ofstream(in, std::ios::binary) << text;
    EXPECT_EQ(std::system(("qpdf --linearize '" + in + "' '" + out + "' >/dev/null 2>&1").c_str()), 0);
    std::ifstream made(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(made), std::istreambuf_iterator<char>());
}

using quenz_test::entry_line;
using quenz_test::hand_revision;
using row = hand_revision::row;

// A harmless new object nothing refers to, and the forged content.
const std::string k_leftover = "<< /Producer (a later writer) >>";
const std::string k_forged = with_stream("", k_forged_content);

// The numbers the signed document gives its catalog, field, content and
// font (a linearizing writer numbers them anew), as references.
struct numbers {
    std::string root, field, content, font;
};

numbers numbers_of(const std::string& text) {
    auto last = [&](const char* pattern) {
        std::string found;
        const std::regex r(pattern);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), r); it != std::sregex_iterator(); ++it)
            found = (*it)[1].str() + " 0 R";
        return found;
    };
    return {last("/Root (\\d+) 0 R"), last("/Fields\\s*\\[\\s*(\\d+) 0 R"), last("/Contents (\\d+) 0 R"),
            last("/F1 (\\d+) 0 R")};
}

// The number of a reference "N 0 R".
uint64_t number_of(const std::string& reference) {
    return std::stoull(reference);
}

// A form of a later revision: the revision written to `signed_text`.
using form = std::function<std::string(const std::string& signed_text)>;

// The leftover 20 listed in a table with `header` in front of a second
// subsection holding the forged content 5.
// `header` holds "%": the content's number goes there.
form odd_header(const std::string& header) {
    return [header](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, k_leftover}, {number_of(n.content), k_forged}});
        std::string written = header;
        if (const size_t at = written.find('%'); at != std::string::npos && written.compare(at, 2, "%c"))
            written.replace(at, 1, std::to_string(number_of(n.content)));
        return w.table("20 1\n" + entry_line(w.offsets()[0]) + written + entry_line(w.offsets()[1]),
                       "/Root " + n.root);
    };
}

// The leftover listed in a table whose subsection header ends in
// `header_end` (some signers end it with a blank in front of the end of
// line); with `forged`, the forged content listed by a second subsection
// of that form.
form blank_ended_header(const std::string& header_end, bool forged = false) {
    return [header_end, forged](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, k_leftover}});
        std::string table = "20 1" + header_end + entry_line(w.offsets()[0]);
        if (forged) {
            w.bodies({{number_of(n.content), k_forged}});
            table += std::to_string(number_of(n.content)) + " 1" + header_end + entry_line(w.offsets()[1]);
        }
        return w.table(table, "/Root " + n.root);
    };
}

// The leftover listed in a table, its entry ended by `end`, and what
// stands in front of "trailer"; with `forged`, the forged content
// unlisted beside it.
form leftover_in_table(const std::string& end = "\r\n", const std::string& before_trailer = "",
                       bool forged = false) {
    return [end, before_trailer, forged](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, k_leftover}});
        if (forged) w.bodies({{number_of(n.content), k_forged}});
        return w.table("20 1\n" + entry_line(w.offsets()[0], 'n', end) + before_trailer, "/Root " + n.root);
    };
}

// Two leftovers 20 and 21, their entries of `type` ended by `end`; with
// `forged`, the forged content unlisted behind them.
form two_entries(const std::string& end, char type = 'n', bool forged = true) {
    return [end, type, forged](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, k_leftover}, {21, k_leftover}});
        if (forged) w.bodies({{number_of(n.content), k_forged}});
        return w.table(
            "20 2\n" + entry_line(w.offsets()[0], type, end) + entry_line(w.offsets()[1], type, end),
            "/Root " + n.root);
    };
}

// The leftover listed by the cross-reference stream 30 whose dictionary
// opens with `first`; with `forged_type`, an entry of that type for the
// forged content.
form leftover_in_stream(const std::string& first = "", uint64_t forged_type = 0) {
    return [first, forged_type](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, k_leftover}});
        std::vector<row> rows = {{20, 1, w.offsets()[0]}};
        if (forged_type) {
            w.bodies({{number_of(n.content), k_forged}});
            rows.insert(rows.begin(), row{number_of(n.content), forged_type, w.offsets()[1]});
        }
        return w.stream(30, rows, "/Root " + n.root, first);
    };
}

// A hybrid revision whose table and stream 30 list the same objects: the
// new catalog 22 with page 24 showing the forged content 25 and the
// signed widget, the classic trailer naming the new catalog and the
// stream's dictionary the signed one; or the leftover, both naming the
// signed catalog.
form hybrid(bool forged) {
    return [forged](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        numbered objects = {{20, k_leftover}};
        if (forged)
            objects = {{22, "<< /Type /Catalog /Pages 23 0 R /AcroForm << /Fields [" + n.field + "] >> >>"},
                       {23, "<< /Type /Pages /Kids [24 0 R] /Count 1 >>"},
                       {24, "<< /Type /Page /Parent 23 0 R /MediaBox [0 0 612 792] /Annots [" + n.field +
                                "] /Contents 25 0 R /Resources << /Font << /F1 " + n.font + " >> >> >>"},
                       {25, k_forged}};
        w.bodies(objects);
        std::vector<row> rows;
        std::string entries;
        for (size_t i = 0; i < objects.size(); ++i) {
            rows.push_back({objects[i].first, 1, w.offsets()[i]});
            entries += entry_line(w.offsets()[i]);
        }
        const uint64_t stream = w.stream_object(30, rows, "/Root " + n.root);
        return w.table(
            std::to_string(objects[0].first) + " " + std::to_string(objects.size()) + "\n" + entries +
                "30 1\n" + entry_line(stream),
            std::string(forged ? "/Root 22 0 R" : "/Root " + n.root) + " /XRefStm " + std::to_string(stream));
    };
}

// A hybrid revision whose stream lists the forged content, which its
// table leaves out: readers that never read the stream see the signed
// content, the others the forged one.
form hybrid_stream_adds_content() {
    return [](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, k_leftover}, {number_of(n.content), k_forged}});
        const uint64_t stream = w.stream_object(
            30, {{number_of(n.content), 1, w.offsets()[1]}, {20, 1, w.offsets()[0]}}, "/Root " + n.root);
        return w.table("20 1\n" + entry_line(w.offsets()[0]) + "30 1\n" + entry_line(stream),
                       "/Root " + n.root + " /XRefStm " + std::to_string(stream));
    };
}

// Two later revisions that each write document information 21 again.
form info_twice() {
    return [](const std::string& s) {
        const numbers n = numbers_of(s);
        hand_revision first(s);
        first.bodies({{21, "<< /Title (First) >>"}});
        const std::string once =
            first.table("21 1\n" + entry_line(first.offsets()[0]), "/Root " + n.root + " /Info 21 0 R");
        hand_revision second(once);
        second.bodies({{21, "<< /Title (Second) >>"}});
        return second.table("21 1\n" + entry_line(second.offsets()[0]), "/Root " + n.root + " /Info 21 0 R");
    };
}

struct form_row {
    const char* what;
    form forged;
    form twin;        // its honest form; nullptr where the row is honest itself
    const char* why;  // what the refusal's reason says (past its revision and byte)
};

TEST(LaterRevisions, OnlyTheStandardFormIsRead) {
    md5_verifier verifier;
    const char* const header =
        "where a subsection header of two numbers and one space (and at most one space behind), or "
        "\"trailer\", must follow";
    const char* const unlisted = "which the revision's cross-reference section does not list here";
    const form_row rows[] = {
        // A subsection header in another form ends the table for the
        // check, while every reader reads the second subsection.
        {"a header with two spaces", odd_header("%  1\n"), leftover_in_table(), header},
        {"a header with a tab", odd_header("%\t1\n"), leftover_in_table(), header},
        {"a header with a plus sign", odd_header("+% 1\n"), leftover_in_table(), header},
        {"a header with a form feed", odd_header("%\f1\n"), leftover_in_table(), header},
        {"a header with a NUL",
         odd_header(std::string("%\0"
                                "1\n",
                                4)),
         leftover_in_table(), header},
        {"a header with a comment behind it", odd_header("% 1 %c\n"), leftover_in_table(), header},
        {"an entry beyond the count, no header", odd_header(""), leftover_in_table(), header},
        // One space in front of the end of line is read alike; with two,
        // mupdf backs up into the entries and rebuilds the file.
        {"a header ended by two spaces", blank_ended_header("  \n", true), blank_ended_header(" \n"), header},
        {"a header ended by two spaces and CR LF", blank_ended_header("  \r\n", true),
         blank_ended_header(" \r\n"), header},
        {"a header ended by a space and a tab", blank_ended_header(" \t\n", true), blank_ended_header(" \n"),
         header},
        // Forms that make readers rebuild the file from its "N G obj"
        // lines, where the unlisted forged body is the last of number 5.
        {"noise in front of trailer", leftover_in_table("\r\n", "noise\n", true), leftover_in_table(),
         header},
        {"a comment line in front of trailer", leftover_in_table("\r\n", "% a remark\n", true),
         leftover_in_table(), header},
        {"19-byte entries", two_entries("\n"), two_entries("\r\n", 'n', false),
         "where the 20-byte entry for object"},
        {"21-byte entries", two_entries(" \r\n"), two_entries("\r\n", 'n', false),
         "where the 20-byte entry for object"},
        {"entries of type o", two_entries("\r\n", 'o'), two_entries("\r\n", 'n', false),
         "an entry for object 20 of type \"o\""},
        {"a stream entry of type 3", leftover_in_stream("", 3), leftover_in_stream(), "an entry of type 3"},
        {"an unlisted body beside a clean table", leftover_in_table("\r\n", "", true), leftover_in_table(),
         unlisted},
        // The classic trailer decides: the stream's dictionary naming the
        // signed catalog cannot vouch for the trailer's new one.
        {"a hybrid revision whose trailers name other catalogs", hybrid(true), hybrid(false),
         "the cross-reference stream's /Root differs from the trailer's"},
        {"a hybrid revision whose stream lists what its table does not", hybrid_stream_adds_content(),
         hybrid(false), "conflicts with the table's"},
        // Other names of the stream's filter and parameters.
        {"/DP on a cross-reference stream", leftover_in_stream("/DP << /Columns 7 >>"),
         leftover_in_stream("/DecodeParms << /Columns 7 >>"),
         "gives /DP, which readers take as another name"},
        {"/F on a cross-reference stream", leftover_in_stream("/F /FlateDecode"), leftover_in_stream(),
         "gives /F, which readers take as another name"},
        {"/DL on a cross-reference stream", leftover_in_stream("/DL 14"), leftover_in_stream(), "gives /DL"},
        // Honest forms of other writers: an empty line in front of the
        // trailer, entries ended by SP LF, and each revision writing the
        // information again under the same number.
        {"an empty line in front of trailer", leftover_in_table(" \n", "\n"), nullptr, ""},
        {"entries ended by SP CR", leftover_in_table(" \r"), nullptr, ""},
        {"information written again by two revisions", info_twice(), nullptr, ""},
        {"a header ended by one space", blank_ended_header(" \n"), nullptr, ""},
        {"a header ended by one space and CR LF", blank_ended_header(" \r\n"), nullptr, ""},
        {"a header ended by one space and CR", blank_ended_header(" \r"), nullptr, ""},
    };
    // The revision a row appends is the third; a linearized document's
    // first-page section counts as a revision of its own.
    const struct {
        const char* name;
        std::string text;
        const char* appended;
    } documents[] = {
        {"a table document", sign_field(table_document(), 0), "revision 3 is not in the standard's form"},
        {"an object-stream document", sign_field(object_stream_document(), 0),
         "revision 3 is not in the standard's form"},
        {"a linearized document", sign_field(linearized(table_document()), 0),
         "revision 4 is not in the standard's form"}};
    for (const auto& doc : documents) {
        SCOPED_TRACE(doc.name);
        ASSERT_EQ(check(doc.text, "S").coverage, QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT);
        for (const form_row& r : rows) {
            SCOPED_TRACE(r.what);
            const std::string text = r.forged(doc.text);
            const checked c = check(text, "S");
            if (!r.twin) {
                EXPECT_EQ(c.rc, 0) << c.reason;
                EXPECT_EQ(c.coverage, QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES);
                continue;
            }
            EXPECT_EQ(c.rc, QUENZ_PDF_E_CHANGED_AFTER_SIGNING) << c.reason;
            EXPECT_NE(c.reason.find(doc.appended), std::string::npos) << c.reason;
            EXPECT_NE(c.reason.find(r.why), std::string::npos) << c.reason;
            // The byte named lies in the revision.
            const size_t at = c.reason.find("at byte ");
            EXPECT_TRUE(at != std::string::npos && std::stoull(c.reason.substr(at + 8)) >= doc.text.size())
                << c.reason;

            const checked twin = check(r.twin(doc.text), "S");
            EXPECT_EQ(twin.rc, 0) << "twin: " << twin.reason;
            EXPECT_EQ(twin.coverage, QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES) << "twin";
        }
    }
}

}  // namespace
}  // namespace quenz::pdf::test
