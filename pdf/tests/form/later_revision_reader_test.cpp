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

// ---- forms written part by part ------------------------------------------------------

// The startxref of the file before a revision: its Prev.
std::string prev_of(const std::string& s) {
    return std::to_string(std::stoull(s.substr(s.rfind("startxref") + 9)));
}

// The end of a revision whose section is at `offset`: startxref, `before`,
// the offset, `after`, %%EOF.
std::string tail_of(uint64_t offset, const std::string& before = "\n", const std::string& after = "\n") {
    return "startxref" + before + std::to_string(offset) + after + "%%EOF\n";
}

// A table revision: w's text, "xref", `subsections` and the trailer of
// exactly `entries`, then its tail.
std::string table_with(hand_revision& w, const std::string& subsections, const std::string& entries,
                       const std::string& before = "\n", const std::string& after = "\n") {
    const uint64_t at = w.size();
    w.raw("xref\n" + subsections + "trailer\n<< " + entries + " >>\n");
    return w.text() + tail_of(at, before, after);
}

// The forms a rule covers, each written with what the rule names in place
// of `%`: a table revision, a cross-reference stream revision, and a
// hybrid one (in its classic trailer or in its stream's dictionary). Each
// lists the leftover 20.
enum class section_form { table, stream, hybrid_trailer, hybrid_stream };
const char* const k_section_forms[] = {"a table", "a cross-reference stream", "a hybrid's trailer",
                                       "a hybrid's stream"};

// The leftover in a revision of `kind` whose trailer (or stream
// dictionary) gives `size` as /Size and whose startxref line has `before`
// and `after` around its number; `extra` adds to what the section lists
// (a subsection of the table, rows of the stream).
form leftover_in(section_form kind, const std::string& size = "100", const std::string& before = "\n",
                 const std::string& after = "\n", const std::string& extra_table = "",
                 const std::vector<row>& extra_rows = {}) {
    return [=](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, k_leftover}});
        const std::string common = "/Root " + n.root + " /Prev " + prev_of(s);
        std::vector<row> rows = extra_rows;
        rows.push_back({20, 1, w.offsets()[0]});
        const std::string listed = extra_table + "20 1\n" + entry_line(w.offsets()[0]);
        switch (kind) {
            case section_form::table:
                return table_with(w, listed, "/Size " + size + " " + common, before, after);
            case section_form::stream: {
                const uint64_t at = w.stream_object_giving(30, rows, "/Size " + size + " " + common);
                return w.text() + tail_of(at, before, after);
            }
            case section_form::hybrid_trailer:
            case section_form::hybrid_stream: {
                const bool in_trailer = kind == section_form::hybrid_trailer;
                const uint64_t at =
                    w.stream_object_giving(30, rows, "/Size " + (in_trailer ? "100" : size) + " " + common);
                return table_with(
                    w, listed + "30 1\n" + entry_line(at),
                    "/Size " + (in_trailer ? size : "100") + " " + common + " /XRefStm " + std::to_string(at),
                    before, after);
            }
        }
        return std::string();
    };
}

// A leftover stream whose data is `payload` (its Length given by the
// object 21), or with `in_string` a dictionary holding it as a string,
// listed by a table or by a cross-reference stream.
form payload_in(const std::string& payload, bool in_string, bool stream_section) {
    return [=](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, in_string ? "<< /Note (" + payload + ") >>"
                                 : "<< /Length 21 0 R >>\nstream\n" + payload + "\nendstream"},
                  {21, std::to_string(payload.size())}});
        const std::string common = "/Size 100 /Root " + n.root + " /Prev " + prev_of(s);
        if (stream_section) {
            const uint64_t at =
                w.stream_object_giving(30, {{20, 1, w.offsets()[0]}, {21, 1, w.offsets()[1]}}, common);
            return w.text() + tail_of(at);
        }
        return table_with(w, "20 2\n" + entry_line(w.offsets()[0]) + entry_line(w.offsets()[1]), common);
    };
}

// The leftover behind a comment line of `comment`.
form comment_before(const std::string& comment, bool stream_section) {
    return [=](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.raw("%" + comment + "\n");
        w.bodies({{20, k_leftover}});
        const std::string common = "/Size 100 /Root " + n.root + " /Prev " + prev_of(s);
        if (stream_section) {
            const uint64_t at = w.stream_object_giving(30, {{20, 1, w.offsets()[0]}}, common);
            return w.text() + tail_of(at);
        }
        return table_with(w, "20 1\n" + entry_line(w.offsets()[0]), common);
    };
}

// The body of the content stream with the forged content, as a file holds
// it, on a line of its own. Readers that rebuild a file pass over a
// stream's data by its Length, where they can read it directly, and
// otherwise up to the first "endstream": one that data begins with.
std::string forged_body(const std::string& signed_text) {
    return "endstream\nendobj\n" + std::to_string(number_of(numbers_of(signed_text).content)) + " 0 obj\n" +
           k_forged + "\nendobj\n";
}

// The forged body inside a leftover stream's data or a string.
form hidden_body(bool in_string, bool stream_section) {
    return [=](const std::string& s) { return payload_in(forged_body(s), in_string, stream_section)(s); };
}

// A stream of `kind` that gives `key` (with a value): the leftover stream
// 20 of a table revision, the cross-reference stream of a revision, or the
// stream a hybrid's XRefStm names.
enum class stream_form { leftover, xref, hybrid };
const char* const k_stream_forms[] = {"a leftover stream", "a cross-reference stream", "a hybrid's stream"};
form stream_giving(stream_form kind, const std::string& key) {
    return [=](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        const std::string common = "/Size 100 /Root " + n.root + " /Prev " + prev_of(s);
        w.bodies({{20, kind == stream_form::leftover ? with_stream(key, "data") : k_leftover}});
        const std::string listed = "20 1\n" + entry_line(w.offsets()[0]);
        const std::string own = kind == stream_form::leftover ? "" : key + " ";
        switch (kind) {
            case stream_form::leftover:
                return table_with(w, listed, common);
            case stream_form::xref:
                return w.text() +
                       tail_of(w.stream_object_giving(30, {{20, 1, w.offsets()[0]}}, own + common));
            case stream_form::hybrid: {
                const uint64_t at = w.stream_object_giving(30, {{20, 1, w.offsets()[0]}}, own + common);
                return table_with(w, listed + "30 1\n" + entry_line(at),
                                  common + " /XRefStm " + std::to_string(at));
            }
        }
        return std::string();
    };
}

// A hybrid revision listing the leftover and information 21 whose classic
// trailer gives `classic` and whose stream gives `own`, each beside /Size,
// /Root and /Prev unless they give those themselves.
form hybrid_giving(const std::string& classic, const std::string& own) {
    return [=](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, k_leftover}, {21, "<< /Title (Information) >>"}});
        auto dict = [&](const std::string& given) {
            // "%P": the previous section's offset written as a real.
            std::string d = given;
            if (const size_t at = d.find("%P"); at != std::string::npos) d.replace(at, 2, prev_of(s) + ".0");
            if (given.find("/Root") == std::string::npos) d += " /Root " + n.root;
            if (given.find("/Prev") == std::string::npos) d += " /Prev " + prev_of(s);
            return "/Size 100 " + d;
        };
        const uint64_t at =
            w.stream_object_giving(30, {{20, 1, w.offsets()[0]}, {21, 1, w.offsets()[1]}}, dict(own));
        return table_with(
            w, "20 2\n" + entry_line(w.offsets()[0]) + entry_line(w.offsets()[1]) + "30 1\n" + entry_line(at),
            dict(classic) + " /XRefStm " + std::to_string(at));
    };
}

// The leftovers 20 and 21 listed in a table laid out as `layout` says,
// "%A" and "%B" standing for their entries.
form table_laid_out(const std::string& layout) {
    return [=](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, k_leftover}, {21, k_leftover}});
        std::string t = layout;
        t.replace(t.find("%A"), 2, entry_line(w.offsets()[0]));
        t.replace(t.find("%B"), 2, entry_line(w.offsets()[1]));
        return table_with(w, t, "/Size 100 /Root " + n.root + " /Prev " + prev_of(s));
    };
}

// A hybrid revision of the leftovers 20 and 21 where one offset is moved
// by a byte: `moved` is "20 in the table", "20 in both" (the table and the
// stream) or "xrefstm"; none for "". A Prev or startxref moved so is a
// file the document's own reading refuses.
form offsets_moved(const std::string& moved) {
    return [=](const std::string& s) {
        hand_revision w(s);
        const numbers n = numbers_of(s);
        w.bodies({{20, k_leftover}, {21, k_leftover}});
        const uint64_t stream = w.stream_object_giving(
            30, {{20, 1, w.offsets()[0] + (moved == "20 in both" ? 1 : 0)}, {21, 1, w.offsets()[1]}},
            "/Size 100 /Root " + n.root + " /Prev " + prev_of(s));
        const uint64_t at = w.size();
        auto by = [&](const char* what) { return moved.find(what) == 0 ? 1 : 0; };
        w.raw("xref\n20 2\n" + entry_line(w.offsets()[0] + by("20")) + entry_line(w.offsets()[1]) + "30 1\n" +
              entry_line(stream) + "trailer\n<< /Size 100 /Root " + n.root + " /Prev " + prev_of(s) +
              " /XRefStm " + std::to_string(stream + by("xrefstm")) + " >>\n");
        return w.text() + tail_of(at);
    };
}

struct form_row {
    std::string what;
    form forged;
    form twin;        // its honest form; nullptr where the row is honest itself
    std::string why;  // what the refusal's reason says (past its revision and byte)
};

TEST(LaterRevisions, OnlyTheStandardFormIsRead) {
    md5_verifier verifier;
    const char* const header =
        "where a subsection header of two numbers and one space (and at most one space behind), or "
        "\"trailer\", must follow";
    const char* const unlisted = "which the revision's cross-reference section does not list here";
    std::vector<form_row> rows = {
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
        {"two empty lines in front of trailer", table_laid_out("20 2\n%A%B\n\n"), nullptr, ""},
        {"a comment line in front of startxref", comment_before("iText-5.5.13.3", false), nullptr, ""},
        {"a header ended by one space", blank_ended_header(" \n"), nullptr, ""},
        {"a header ended by one space and CR LF", blank_ended_header(" \r\n"), nullptr, ""},
        {"a header ended by one space and CR", blank_ended_header(" \r"), nullptr, ""},
    };
    // Each rule over every form it covers and every key it names.
    const std::string nul(1, '\0');
    for (size_t k = 0; k < 4; ++k) {
        const auto kind = static_cast<section_form>(k);
        const bool stream_dict = kind == section_form::stream || kind == section_form::hybrid_stream;
        // A stream's dictionary the document's own reading refuses past
        // the largest number, or as anything but a positive number.
        std::vector<std::string> sizes = {"100000000", "2147483647", "8388609"};
        if (!stream_dict) sizes.insert(sizes.end(), {"-1", "0", "21 0 R"});
        for (const std::string& size : sizes)
            rows.push_back({std::string("/Size ") + size + " in " + k_section_forms[k],
                            leftover_in(kind, size), leftover_in(kind, "8388608"),
                            "/Size is not a number from 1 to 8388608"});
        for (const char* number : {"8388608", "30000000"}) {
            const std::string free = std::string(number) + " 1\n0000000000 00000 f\r\n";
            const row free_row = {std::stoull(number), 0, 0};
            const std::string what =
                std::string("a free entry for object ") + number + " in " + k_section_forms[k];
            rows.push_back(
                kind == section_form::table || kind == section_form::hybrid_trailer
                    ? form_row{what, leftover_in(kind, "100", "\n", "\n", free),
                               leftover_in(kind, "100", "\n", "\n", "8388607 1\n0000000000 00000 f\r\n"),
                               "a number past 8388607"}
                    : form_row{what, leftover_in(kind, "100", "\n", "\n", "", {free_row}),
                               leftover_in(kind, "100", "\n", "\n", "", {{8388607, 0, 0}}),
                               "a number past 8388607"});
        }
        if (kind != section_form::hybrid_stream)
            rows.push_back(kind == section_form::stream
                               ? form_row{std::string("object 0 in use in ") + k_section_forms[k],
                                          leftover_in(kind, "100", "\n", "\n", "", {{0, 1, 9}}),
                                          leftover_in(kind, "100", "\n", "\n", "", {{0, 0, 0}}),
                                          "lists object 0 in use"}
                               : form_row{std::string("object 0 in use in ") + k_section_forms[k],
                                          leftover_in(kind, "100", "\n", "\n", "0 1\n" + entry_line(9)),
                                          leftover_in(kind, "100", "\n", "\n", "0 1\n0000000000 65535 f\r\n"),
                                          "lists object 0 in use"});
        if (kind == section_form::table || kind == section_form::stream)
            for (const std::string& odd : {std::string("\f"), nul})
                for (bool before : {true, false})
                    rows.push_back(
                        {std::string(odd == nul ? "a NUL" : "a form feed") +
                             (before ? " before" : " behind") + " the startxref number of " +
                             k_section_forms[k],
                         leftover_in(kind, "100", before ? "\n" + odd : "\n", before ? "\n" : odd + "\n"),
                         leftover_in(kind, "100", " \t\r\n", " \t\r\n"),
                         "where startxref, a number and %%EOF must be"});
    }
    rows.push_back({"object 8388608 in a table",
                    [](const std::string& s) {
                        hand_revision w(s);
                        w.bodies({{8388608, k_leftover}});
                        return table_with(w, "8388608 1\n" + entry_line(w.offsets()[0]),
                                          "/Size 100 /Root " + numbers_of(s).root + " /Prev " + prev_of(s));
                    },
                    leftover_in(section_form::table), "object 8388608, a number past 8388607"});
    // What a reader that rebuilds the file by scanning it finds, in each
    // place a revision's bytes hide it, under each kind of section.
    const std::string placed = "where the revision's section puts nothing of the kind";
    for (bool stream_section : {false, true}) {
        const std::string under = stream_section ? " under a cross-reference stream" : " under a table";
        for (bool in_string : {false, true}) {
            const std::string where = in_string ? "a string" : "stream data";
            rows.push_back({"the content's body in " + where + under, hidden_body(in_string, stream_section),
                            payload_in("a harmless remark", in_string, stream_section), placed});
            for (const char* word : {"xref", "trailer", "startxref"})
                rows.push_back({std::string(word) + " in " + where + under,
                                payload_in(std::string("see ") + word + " below", in_string, stream_section),
                                payload_in("see below", in_string, stream_section), placed});
        }
        for (const char* word : {" 5 0 obj", " xref", " trailer", " startxref"})
            rows.push_back({std::string("a comment saying") + word + under,
                            comment_before(word, stream_section), comment_before(" a remark", stream_section),
                            placed});
    }
    // The names readers take for a stream's filter or data, on every kind
    // of stream.
    for (size_t k = 0; k < 3; ++k)
        for (const char* key : {"/F /FlateDecode", "/DP << /Columns 7 >>", "/FFilter /FlateDecode",
                                "/FDecodeParms << /Columns 7 >>", "/DL 14"}) {
            const std::string name = std::string(key).substr(0, std::string(key).find(' '));
            rows.push_back({name + " on " + k_stream_forms[k],
                            stream_giving(static_cast<stream_form>(k), key),
                            stream_giving(static_cast<stream_form>(k), ""),
                            "gives " + name + ", which readers take as another name"});
        }
    // A hybrid's two dictionaries on every key that decides the document:
    // given otherwise, or given by the stream alone.
    const form agreeing = hybrid_giving("/Info 21 0 R /ID [<01> <01>]", "/Info 21 0 R /ID [<01> <01>]");
    const struct {
        const char* key;
        const char* classic;
        const char* own;
    } deciding[] = {
        {"Root", "", "/Root 99 0 R"},  {"Info", "/Info 21 0 R", "/Info 20 0 R"},
        {"Info", "", "/Info 21 0 R"},  {"ID", "/ID [<01> <01>]", "/ID [<02> <02>]"},
        {"ID", "", "/ID [<01> <01>]"}, {"Encrypt", "", "/Encrypt 20 0 R"},
        {"Prev", "", "/Prev %P"},
    };
    for (const auto& d : deciding)
        rows.push_back(
            {std::string("a hybrid whose stream gives ") + d.own + " where its trailer gives " +
                 (*d.classic ? d.classic : "none"),
             hybrid_giving(d.classic, d.own), agreeing,
             std::string("the cross-reference stream's /") + d.key + " differs from the trailer's"});
    // Each offset a revision gives, moved by a byte.
    const struct {
        const char* moved;
        const char* why;
    } offsets[] = {
        {"20 in the table", "the cross-reference stream's entry for object 20 conflicts with the table's"},
        {"20 in both", "object 20 0, which the revision's cross-reference section does not list here"},
        {"xrefstm", "whose /XRefStm names byte"},
    };
    for (const auto& o : offsets)
        rows.push_back({std::string("the offset of ") + o.moved + " moved by a byte", offsets_moved(o.moved),
                        offsets_moved(""), o.why});
    rows.push_back({"an entry naming a byte of the signed revision where no such object begins",
                    [](const std::string& s) {
                        hand_revision w(s);
                        w.bodies({{21, k_leftover}});
                        return table_with(w, "20 2\n" + entry_line(9) + entry_line(w.offsets()[0]),
                                          "/Size 100 /Root " + numbers_of(s).root + " /Prev " + prev_of(s));
                    },
                    offsets_moved(""),
                    "the section lists object 20 0 at byte 9, where that object does not begin"});
    // White space the table's lines leave between them.
    for (const char* layout :
         {"20 1\n%A\n21 1\n%B", "\n20 2\n%A%B", "20 1\n%A \n21 1\n%B", "20 1\n%A\t\n21 1\n%B"})
        rows.push_back({std::string("a table laid out as ") + layout, table_laid_out(layout),
                        table_laid_out("20 1\n%A21 1\n%B"), "where a subsection header"});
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

// ---- what the readers show --------------------------------------------------------------

bool installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// What poppler, mupdf and this renderer show of the page, one letter
// each: S the signed content ("Pay 100 EUR" in a blue box), F the forged
// one ("Pay 900 EUR" in a red box), ? neither, - no such reader here.
std::string shown_by_readers(const std::string& text) {
    const quenz::test::temp_dir dir("quenz_pdf_readers");
    const std::string path = dir / "in.pdf";
    std::ofstream(path, std::ios::binary) << text;
    auto words = [](const std::string& out) {
        return out.find("Pay 900 EUR") != std::string::npos   ? 'F'
               : out.find("Pay 100 EUR") != std::string::npos ? 'S'
                                                              : '?';
    };
    std::string seen;
    seen += installed("pdftotext") ? words(output_of("pdftotext -q '" + path + "' - 2>/dev/null")) : '-';
    seen +=
        installed("mutool") ? words(output_of("mutool draw -q -F txt -o - '" + path + "' 2>/dev/null")) : '-';
    const std::string colour_tool = QUENZ_TEST_PAGE_COLOUR;
    if (colour_tool.empty()) {
        seen += '-';
    } else {
        // Inside the box, away from its words.
        const std::string colour = output_of("'" + colour_tool + "' '" + path + "' 300 60 '" +
                                             std::string(dir / "log") + "' 2>/dev/null");
        seen += colour.rfind("FF0000", 0) == 0 ? 'F' : colour.rfind("0000FF", 0) == 0 ? 'S' : '?';
    }
    return seen;
}

// Whether readers that `shown` measured agree with `expected` (a letter a
// reader, "-" where it is not here).
bool shown_as(const std::string& shown, const std::string& expected) {
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != '-' && shown[i] != expected[i]) return false;
    return true;
}

// The table document with, in the unreferenced stream 7 (its Length in 8),
// a whole body of the page's content saying "Pay 900 EUR" that no section
// lists: a reader that rebuilds the file takes it, as it comes last.
std::string shadow_document() {
    pdf_builder b;
    for (const auto& [number, body] : base_objects()) b.object(number, body);
    const std::string hidden = "endstream\nendobj\n5 0 obj\n" + k_forged + "\nendobj\n";
    b.object(7, "<< /Length 8 0 R >>\nstream\n" + hidden + "\nendstream");
    b.object(8, std::to_string(hidden.size()));
    return b.finish(b.classic("/Root 1 0 R"));
}

// The document's table written in a form the lenient reading repairs and
// some readers rebuild the file for: entries of 19 or 21 bytes, the
// subsection header ending in two blanks, noise in front of "trailer".
std::string repaired_form(const std::string& text, const std::string& how) {
    const size_t xref = text.rfind("xref\n0 ");
    const size_t trailer = text.find("trailer", xref);
    std::string table = text.substr(xref, trailer - xref);
    auto replace_all = [&](const std::string& from, const std::string& to) {
        for (size_t at = 0; (at = table.find(from, at)) != std::string::npos; at += to.size())
            table.replace(at, from.size(), to);
    };
    if (how == "19-byte entries") replace_all("\r\n", "\n");
    if (how == "21-byte entries") replace_all("\r\n", " \r\n");
    if (how == "a header ending in two blanks") table.insert(table.find('\n', 5), "  ");
    if (how == "noise in front of trailer") table += "noise\n";
    return text.substr(0, xref) + table + text.substr(trailer);
}

// A later revision whose hidden body of the page's content readers that
// rebuild the file take, or whose form sends them to rebuild a file that
// already hides one, each beside its twin without either. Every reader
// on the machine shows the forgery where the check refuses, and the
// signed page for every twin.
TEST(LaterRevisions, WhatReadersThatRebuildShowIsJudged) {
    md5_verifier verifier;
    const std::string shadow = sign_field(shadow_document(), 0);
    const std::string nul(1, '\0');
    struct shown_row {
        std::string what;
        std::string forged, twin;
        std::string why;
        std::string forged_shows;  // by poppler, mupdf and this renderer
    };
    std::vector<shown_row> rows;
    const std::string size_why = "/Size is not a number from 1 to 8388608";
    const form table = leftover_in(section_form::table), stream = leftover_in(section_form::stream);
    const struct {
        const char* what;
        form forged;
        const form& twin;
        std::string why;
        const char* shows;
    } triggers[] = {
        {"a form feed before the startxref number", leftover_in(section_form::table, "100", "\n\f"), table,
         "where startxref, a number and %%EOF must be", "SSS"},
        {"a NUL before the startxref number", leftover_in(section_form::table, "100", "\n" + nul), table,
         "where startxref, a number and %%EOF must be", "FSS"},
        {"a trailer /Size of 100000000", leftover_in(section_form::table, "100000000"), table, size_why,
         "FFS"},
        {"a trailer /Size of 2147483647", leftover_in(section_form::table, "2147483647"), table, size_why,
         "FFS"},
        {"a trailer /Size of -1", leftover_in(section_form::table, "-1"), table, size_why, "SFS"},
        {"a trailer /Size given by reference", leftover_in(section_form::table, "21 0 R"), table, size_why,
         "SFS"},
        {"object 30000000",
         [](const std::string& s) {
             hand_revision w(s);
             w.bodies({{30000000, k_leftover}});
             return table_with(w, "30000000 1\n" + entry_line(w.offsets()[0]),
                               "/Size 100 /Root " + numbers_of(s).root + " /Prev " + prev_of(s));
         },
         table, "object 30000000, a number past 8388607", "SFF"},
        {"a cross-reference stream /Size of 100000000", leftover_in(section_form::stream, "100000000"),
         stream, size_why, "FSF"},
        {"object 0 in use", leftover_in(section_form::table, "100", "\n", "\n", "0 1\n" + entry_line(9)),
         table, "lists object 0 in use", "SSS"},
    };
    for (const auto& t : triggers)
        rows.push_back({std::string("a signed file hiding a body, then ") + t.what, t.forged(shadow),
                        t.twin(shadow), t.why, t.shows});
    const std::string placed = "where the revision's section puts nothing of the kind";
    const std::string rebuilt = "readers that rebuild the file by scanning it read object 5";
    // Which readers rebuild a file whose signed revision the lenient
    // reading repaired: they show a body hidden in stream data, and one in
    // a string where they scan strings too.
    const struct {
        const char* how;
        const char* in_data;
        const char* in_string;
    } repaired[] = {
        {"19-byte entries", "SSF", "SSS"},
        {"21-byte entries", "SFF", "SSS"},
        {"a header ending in two blanks", "SFS", "SSS"},
        {"noise in front of trailer", "FFF", "FSS"},
    };
    for (const auto& p : repaired) {
        const std::string original = sign_field(repaired_form(table_document(), p.how), 0);
        const std::string hiding = sign_field(repaired_form(shadow_document(), p.how), 0);
        for (bool in_string : {false, true})
            rows.push_back({std::string("a signed file of ") + p.how + ", then a body in " +
                                (in_string ? "a string" : "stream data"),
                            hidden_body(in_string, false)(original),
                            payload_in("a harmless remark", in_string, false)(original), placed,
                            in_string ? p.in_string : p.in_data});
        rows.push_back({std::string("a signed file of ") + p.how + " hiding a body, then a standard revision",
                        table(hiding), table(original), rebuilt, p.in_data});
    }
    for (const shown_row& r : rows) {
        SCOPED_TRACE(r.what);
        const checked c = check(r.forged, "S");
        EXPECT_EQ(c.rc, QUENZ_PDF_E_CHANGED_AFTER_SIGNING) << c.reason;
        EXPECT_NE(c.reason.find(r.why), std::string::npos) << c.reason;
        const std::string forged_shown = shown_by_readers(r.forged);
        EXPECT_TRUE(shown_as(forged_shown, r.forged_shows)) << forged_shown;

        const checked twin = check(r.twin, "S");
        EXPECT_EQ(twin.rc, 0) << "twin: " << twin.reason;
        EXPECT_EQ(twin.coverage, QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES) << "twin";
        const std::string twin_shown = shown_by_readers(r.twin);
        EXPECT_TRUE(shown_as(twin_shown, "SSS")) << "twin: " << twin_shown;
    }
}

}  // namespace
}  // namespace quenz::pdf::test
