#include "writer_forms.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "pdf_writer.h"

namespace quenz_test {
namespace {

// The codes of the PDF library these forms keep (quenz_pdf.h): the tests
// compare them with the library's own names.
constexpr int k_bad_header = -10;
constexpr int k_bad_startxref = -12;
constexpr int k_unresolved = -24;
constexpr int k_no_filter_handler = -40;

std::string deflated(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                  data.size(), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("writer_forms: compress2 failed");
    out.resize(size);
    return out;
}

std::string big_endian(uint64_t v, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    return s;
}

// The text with its one occurrence of `from` (the last when `last`)
// replaced; a form that cannot be made is a fault of the table.
std::string replaced(std::string text, const std::string& from, const std::string& to, bool last = false) {
    const size_t at = last ? text.rfind(from) : text.find(from);
    if (at == std::string::npos) throw std::logic_error("writer_forms: no \"" + from + "\" to replace");
    return text.replace(at, from.size(), to);
}

// The number behind the last "startxref", and the text before that line.
uint64_t startxref_of(const std::string& text, std::string* before) {
    const size_t at = text.rfind("startxref\n");
    if (at == std::string::npos) throw std::logic_error("writer_forms: no startxref");
    *before = text.substr(0, at);
    return std::stoull(text.substr(at + 10));
}

// The document with its last "startxref" line and "%%EOF" written as
// `tail` gives them (%N for the number).
std::string with_tail(const std::string& text, const std::string& tail) {
    std::string before;
    const std::string n = std::to_string(startxref_of(text, &before));
    std::string t = tail;
    for (size_t at; (at = t.find("%N")) != std::string::npos;) t.replace(at, 2, n);
    return before + t;
}

// Every `from` in the classic table (from its "xref" to its "trailer")
// replaced, and nothing outside it.
std::string in_table(const std::string& text, const std::string& from, const std::string& to) {
    const size_t begin = text.rfind("\nxref\n") + 1;
    const size_t end = text.find("trailer", begin);
    std::string table = text.substr(begin, end - begin);
    size_t count = 0;
    for (size_t at = 0; (at = table.find(from, at)) != std::string::npos; at += to.size(), ++count)
        table.replace(at, from.size(), to);
    if (!count) throw std::logic_error("writer_forms: no \"" + from + "\" in the table");
    return text.substr(0, begin) + table + text.substr(end);
}

const char* const k_header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";

// The objects both clean documents share: catalog 1, pages 2, page 3 with
// its compressed content 4 and font 5 (F1); Info 6 is the caller's.
void page_objects(pdf_writer& w) {
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
             "/Contents 4 0 R >>");
    const std::string content =
        "BT /F1 24 Tf 72 720 Td (Written by another program) Tj ET\n0 0 1 rg 72 600 220 60 re f\n";
    w.object(4, "<< /Filter /FlateDecode /Length " + std::to_string(deflated(content).size()) +
                    " >>\nstream\n" + deflated(content) + "\nendstream");
}

const char* const k_font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const char* const k_info = "<< /Producer (another program) /Title (A page) >>";
const char* const k_id = "/ID [<5A5A0102030405060708090A0B0C0D0E> <5A5A0102030405060708090A0B0C0D0E>]";

std::string table_document(const std::string& header) {
    pdf_writer w(header);
    page_objects(w);
    w.object(5, k_font);
    w.object(6, k_info);
    return w.finish(w.classic(std::string("/Root 1 0 R /Info 6 0 R ") + k_id));
}

// The rows of a cross-reference stream with W [1 3 1] stored under the
// predictor: 12 (PNG, every row Up) or 2 (TIFF, each byte less its left
// neighbour in the row).
std::string predicted(const std::string& rows, int predictor) {
    const size_t width = 5;
    std::string out;
    for (size_t r = 0; r < rows.size() / width; ++r) {
        const std::string row = rows.substr(r * width, width);
        if (predictor == 12) {
            out += '\x02';
            for (size_t i = 0; i < width; ++i)
                out += static_cast<char>(static_cast<uint8_t>(row[i]) -
                                         (r ? static_cast<uint8_t>(rows[(r - 1) * width + i]) : 0));
        } else {
            for (size_t i = 0; i < width; ++i)
                out += static_cast<char>(static_cast<uint8_t>(row[i]) -
                                         (i ? static_cast<uint8_t>(row[i - 1]) : 0));
        }
    }
    return out;
}

// Font 5 and Info 6 in object stream 7; the cross-reference stream 8 with
// the predictor; `self_listed` makes object stream 7 listed as kept in
// itself.
std::string stream_document(int predictor, bool self_listed = false) {
    pdf_writer w(k_header);
    page_objects(w);
    const std::string five = k_font, six = k_info;
    std::string pairs = "5 0 6 " + std::to_string(five.size() + 1) + " ";
    const std::string members = pairs + five + "\n" + six + "\n";
    w.object(7, "<< /Type /ObjStm /N 2 /First " + std::to_string(pairs.size()) + " /Length " +
                    std::to_string(members.size()) + " >>\nstream\n" + members + "\nendstream");
    const uint64_t at = w.size();
    std::string rows = big_endian(0, 1) + big_endian(0, 3) + big_endian(255, 1);
    for (uint64_t n = 1; n <= 4; ++n)
        rows += big_endian(1, 1) + big_endian(w.offset_of(n), 3) + big_endian(0, 1);
    rows += big_endian(2, 1) + big_endian(7, 3) + big_endian(0, 1);
    rows += big_endian(2, 1) + big_endian(7, 3) + big_endian(1, 1);
    rows += self_listed ? big_endian(2, 1) + big_endian(7, 3) + big_endian(2, 1)
                        : big_endian(1, 1) + big_endian(w.offset_of(7), 3) + big_endian(0, 1);
    rows += big_endian(1, 1) + big_endian(at, 3) + big_endian(0, 1);
    const std::string data = deflated(predicted(rows, predictor));
    w.object(8, "<< /Type /XRef /Size 9 /W [1 3 1] /Root 1 0 R /Info 6 0 R " + std::string(k_id) +
                    " /Filter /FlateDecode /DecodeParms << /Predictor " + std::to_string(predictor) +
                    " /Columns 5 >> /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                    "\nendstream");
    return w.finish(at);
}

}  // namespace

std::string clean_table_document() {
    return table_document(k_header);
}

std::string clean_stream_document() {
    return stream_document(12);
}

std::string leading_bytes() {
    return "\xEF\xBB\xBF"
           "Content-Type: application/pdf\r\nContent-Disposition: inline\r\n\r\n";
}

std::string linearized_by_qpdf(const std::string& dir) {
    const std::string in = dir + "/clean-table.pdf", out = dir + "/linearized.pdf";
    std::ofstream(in, std::ios::binary) << clean_table_document();
    const std::string command =
        "qpdf --linearize --encrypt '' owner 128 --use-aes=y -- '" + in + "' '" + out + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "";
    std::ifstream made(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(made), std::istreambuf_iterator<char>());
}

std::vector<writer_form> writer_forms(const std::string& qt_document, const std::string& linearized) {
    const std::string table = clean_table_document();
    const std::string junk = leading_bytes();
    std::vector<writer_form> forms;
    auto add = [&](const char* name, const char* what, const std::string& text, int code = 0,
                   uint64_t frame = 0, broken_object broken = broken_object()) {
        writer_form f;
        f.name = name;
        f.what = what;
        f.text = text;
        f.parse_code = code;
        f.frame = frame;
        f.broken = broken;
        forms.push_back(f);
    };
    add("clean-table", "a classic table as the standard has it", table);
    add("clean-stream", "a cross-reference stream with the PNG Up predictor", clean_stream_document());
    if (!qt_document.empty()) add("qt", "as QPdfWriter writes it", qt_document);

    add("startxref-space", "a space behind the startxref number (QPdfWriter's form)",
        with_tail(table, "startxref\n%N \n%%EOF\n"));
    static const char blanks[] = "startxref\r\n\t %N\0\f\r\n%%EOF\r\n";
    add("startxref-blanks", "tab, blank, NUL, form feed and CR LF around the startxref number",
        with_tail(table, std::string(blanks, sizeof blanks - 1)));
    add("startxref-twice", "the startxref number given twice",
        with_tail(table, "startxref\n%N\n%N\n%%EOF\n"));
    add("leading-bytes", "bytes before the header, offsets counted from the header", junk + table, 0,
        junk.size());
    add("leading-bytes-file-offsets", "bytes before the header, offsets counted from the file's start",
        table_document(junk + k_header));
    add("stream-tiff-predictor", "a cross-reference stream with the TIFF predictor 2", stream_document(2));
    add("entries-19-bytes", "table entries ended by a lone line feed (19 bytes)",
        in_table(in_table(table, " n\r\n", " n\n"), " f\r\n", " f\n"));
    add("junk-after-entries", "an entry more than its subsection counts, before the trailer",
        replaced(table, "trailer\n", "0000000000 65535 f\r\ntrailer\n", true));
    add("xref-keyword-line", "the first subsection header on the line of the xref keyword",
        replaced(table, "\nxref\n", "\nxref "));
    if (!linearized.empty()) {
        // The main table is the last one; its header moves onto the
        // keyword's line in the place of the line end, so no offset moves.
        const std::string junk_line = "leading junk\n";
        add("linearized-leading-junk",
            "linearized and encrypted, the main table's header on the xref line, a line of junk before the "
            "header",
            junk_line + replaced(linearized, "\nxref\n0 ", "\nxref 0 ", true), 0, junk_line.size());
    }

    // Refused: readers would take these for different documents.
    std::string before;
    const uint64_t n = startxref_of(table, &before);
    add("startxref-two-numbers", "two different startxref numbers",
        with_tail(table, "startxref\n%N\n" + std::to_string(n + 1) + "\n%%EOF\n"), k_bad_startxref);
    add("frames-neither", "bytes before the header, offsets that fit neither frame",
        with_tail(junk + table, "startxref\n" + std::to_string(n + junk.size()) + "\n%%EOF\n"), k_bad_header);
    // The document behind a copy of itself whose header is gone: its
    // offsets fit counted from the file's start and from the header.
    std::string copy = replaced(table, "%PDF-", "%COPY");
    if (copy.size() > 1000)
        throw std::logic_error("writer_forms: the clean document outgrew its copy's room");
    copy.resize(1000, ' ');
    add("frames-both", "bytes before the header, offsets that fit both frames", copy + table, k_bad_header);
    add("objstm-self", "an object stream listed as kept in itself", stream_document(12, true), 0, 0,
        {5, false, k_unresolved});
    add("filter-abbreviated", "a stream filter name abbreviated outside an inline image",
        replaced(table, "/Filter /FlateDecode", "/Filter /Fl         "), 0, 0,
        {4, true, k_no_filter_handler});
    return forms;
}

}  // namespace quenz_test
