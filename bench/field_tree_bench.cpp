// What the order of a signed field's Kids costs the integrity check: the
// field S lists N widgets kept in object streams (16 by default), once
// stream by stream and once round-robin across the streams (Kids entry i
// in stream i mod 16). S is signed, then the empty field T is signed in a
// later revision, so checking S walks S's Kids in both revisions. Prints,
// for each N and order, the medians of parsing the document and of
// checking S on it, and the round-robin check over the stream-ordered
// one; the target is at most 2.
//
//   field_tree_bench [--widgets N,N...] [--streams S] [--rounds R] [--keep DIR]
//
// The signatures are placeholders: the check reads a signature's ranges
// and place, never its cryptography.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_bench.h"
#include "quenz_pdf.h"
#include "quenz_pdf_scopers.h"

namespace {

using namespace quenz_bench;
using quenz::pdf::acroform_ptr;
using quenz::pdf::field_ptr;
using quenz::pdf::output_stream_ptr;

// ---- the document --------------------------------------------------------------------

constexpr uint64_t k_first_widget = 100;

// Catalog 1, pages 2, page 3, the field S (4) over widgets 100 and up, the
// empty field T (5, a widget of its own); the widgets in `streams` object
// streams (Flate), numbered after them, listed by a cross-reference
// stream. Round-robin puts widget i in stream i mod streams, else the
// first N / streams widgets in the first stream and so on.
void write_document(const std::string& path, uint32_t widgets, uint32_t streams, bool round_robin) {
    const uint64_t first_stream = k_first_widget + widgets;
    const uint64_t xref_number = first_stream + streams;
    std::vector<uint64_t> offsets(xref_number + 1, 0);
    // Type 2 entries of the widgets: their stream and index in it.
    std::vector<std::pair<uint64_t, uint32_t>> where(widgets);
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    auto object = [&](uint64_t number, const std::string& body) {
        offsets[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [5 0 R] >>");
    std::string kids;
    kids.reserve(widgets * 12u);
    for (uint32_t i = 0; i < widgets; ++i) kids += std::to_string(k_first_widget + i) + " 0 R ";
    object(4, "<< /FT /Sig /T (S) /Kids [" + kids + "] >>");
    object(5, "<< /FT /Sig /Type /Annot /Subtype /Widget /T (T) /Rect [300 0 400 50] /P 3 0 R >>");
    std::vector<std::vector<uint32_t>> members(streams);
    for (uint32_t i = 0; i < widgets; ++i)
        members[round_robin ? i % streams : static_cast<uint64_t>(i) * streams / widgets].push_back(i);
    for (uint32_t s = 0; s < streams; ++s) {
        std::string header, bodies;
        for (uint32_t index = 0; index < members[s].size(); ++index) {
            const uint32_t i = members[s][index];
            where[i] = {first_stream + s, index};
            header += std::to_string(k_first_widget + i) + " " + std::to_string(bodies.size()) + " ";
            bodies += "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 0 0 0] /F 4 /P 3 0 R >>\n";
        }
        const std::string data = header + bodies;
        uLongf size = compressBound(data.size());
        std::string packed(size, '\0');
        if (compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                     reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK)
            die("cannot compress an object stream");
        packed.resize(size);
        object(first_stream + s, "<< /Type /ObjStm /N " + std::to_string(members[s].size()) + " /First " +
                                     std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
                                     std::to_string(packed.size()) + " >>\nstream\n" + packed +
                                     "\nendstream");
    }
    // Rows of 1 + 4 + 4 bytes: type, offset or stream, generation or index.
    offsets[xref_number] = out.size();
    std::string rows;
    auto row = [&](uint8_t type, uint64_t a, uint32_t b) {
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((a >> shift) & 0xff);
        for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((b >> shift) & 0xff);
    };
    for (uint64_t n = 0; n <= xref_number; ++n) {
        if (n >= k_first_widget && n < first_stream)
            row(2, where[n - k_first_widget].first, where[n - k_first_widget].second);
        else if (offsets[n] != 0)
            row(1, offsets[n], 0);
        else
            row(0, 0, n == 0 ? 65535 : 0);
    }
    const uint64_t xref_offset = out.size();
    out += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
           " /W [1 4 4] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) die("cannot write " + path);
}

// ---- signing -----------------------------------------------------------------------------

int placeholder_signature(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, const char*,
                          QuenzPdfInputStream_st*, const uint64_t*, uint32_t, uint8_t* signature,
                          uint32_t* length, uint32_t capacity) {
    if (capacity < 32) return -1;
    std::memset(signature, 0x5a, 32);
    *length = 32;
    return 0;
}

field_ptr field_at(QuenzPdfFile_st* file, uint32_t index) {
    QuenzPdfAcroForm_st* form = nullptr;
    check(QuenzPdfFileGetAcroForm(file, &form), "taking the form");
    acroform_ptr form_held(form);
    QuenzPdfSignatureField_st* field = nullptr;
    check(QuenzPdfAcroFormGetSignatureField(file, form, index, &field), "taking a field");
    return field_ptr(field);
}

// The form's index-th field signed into `out`.
void sign_into(const std::string& in, const std::string& out, uint32_t index) {
    opened d = open_pdf(in);
    field_ptr field = field_at(d.file.get(), index);
    output_stream_ptr output(QuenzPdfNewFileOutputStream(out.c_str()));
    if (!output) die("cannot write " + out);
    check(QuenzPdfFileSetOutputStream(d.file.get(), output.get()), "setting the output");
    uint64_t offset = 0;
    check(QuenzPdfSignatureFieldSign(d.file.get(), field.get(), nullptr, &placeholder_signature,
                                     "adbe.pkcs7.detached", 256, &offset),
          "signing");
}

// ---- measuring ---------------------------------------------------------------------------

struct round_times {
    double parse = 0;
    double check = 0;
};

// Parses the document afresh and checks S on it.
round_times check_once(const std::string& path) {
    round_times t;
    auto start = clock_type::now();
    opened d = open_pdf(path);
    t.parse = seconds_since(start);
    field_ptr s = field_at(d.file.get(), 0);
    start = clock_type::now();
    int coverage = 0;
    char* reason = nullptr;
    const int rc = QuenzPdfSignatureFieldCheckIntegrity(d.file.get(), s.get(), &coverage, &reason);
    t.check = seconds_since(start);
    if (rc != 0)
        die("checking S: " + std::string(reason ? reason : "(no text)") + " (" + std::to_string(rc) + ")");
    QuenzPdfFreeMemory(reason);
    if (coverage != QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES) die("checking S: not \"allowed updates\"");
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint32_t> counts = {65536, 131072};
    uint32_t streams = 16;
    unsigned rounds = 3;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--widgets" && i + 1 < argc) {
            counts.clear();
            for (uint64_t n : parse_counts(argv[++i])) counts.push_back(static_cast<uint32_t>(n));
        } else if (a == "--streams" && i + 1 < argc) {
            streams = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            std::fprintf(
                stderr,
                "usage: field_tree_bench [--widgets N,N...] [--streams S] [--rounds R] [--keep DIR]\n");
            return 2;
        }
    }
    if (counts.empty()) die("no widget count");
    const std::string dir = work_directory(keep, "field_tree_bench");
    std::vector<std::string> made;
    bool met = true;
    for (uint32_t widgets : counts) {
        // [0]: stream by stream, [1]: round-robin.
        std::string checked[2];
        for (int order = 0; order < 2; ++order) {
            const std::string base =
                dir + "/" + std::to_string(widgets) + (order ? "-round-robin" : "-in-order");
            write_document(base + ".pdf", widgets, std::min(streams, widgets), order == 1);
            sign_into(base + ".pdf", base + ".signed.pdf", 0);
            sign_into(base + ".signed.pdf", base + ".twice.pdf", 1);
            checked[order] = base + ".twice.pdf";
            made.insert(made.end(), {base + ".pdf", base + ".signed.pdf", base + ".twice.pdf"});
        }
        std::ifstream size_of(checked[1], std::ios::binary | std::ios::ate);
        std::printf("%u widgets in %u object streams, %.1f MB signed twice\n", widgets,
                    std::min(streams, widgets), static_cast<double>(size_of.tellg()) / 1e6);
        std::fflush(stdout);
        std::vector<double> parse[2], check_s[2];
        for (unsigned r = 0; r < rounds; ++r) {
            // Alternate which goes first, so that neither always follows the other.
            for (int k = 0; k < 2; ++k) {
                const int order = (static_cast<int>(r) + k) % 2;
                const round_times t = check_once(checked[order]);
                parse[order].push_back(t.parse);
                check_s[order].push_back(t.check);
            }
        }
        for (int order = 0; order < 2; ++order)
            std::printf("  %-14s parse %8.3f s, check S %8.3f s (medians of %u)\n",
                        order ? "round-robin" : "stream-ordered", median(parse[order]),
                        median(check_s[order]), rounds);
        const double ratio = median(check_s[1]) / median(check_s[0]);
        std::printf("  round-robin / stream-ordered check: %.2f (target at most 2): %s\n", ratio,
                    ratio <= 2 ? "met" : "NOT met");
        std::fflush(stdout);
        met = met && ratio <= 2;
    }
    if (keep.empty()) {
        for (const std::string& f : made) std::remove(f.c_str());
        rmdir(dir.c_str());
    }
    return met ? 0 : 1;
}
