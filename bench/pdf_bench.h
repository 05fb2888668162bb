// What the PDF library's benchmarks share: dying with a message, checking
// a call's code, timing, medians, a document parsed from a file, its
// signature fields, lists of counts on the command line, and where the
// documents go.
#ifndef QUENZ_BENCH_PDF_BENCH_H
#define QUENZ_BENCH_PDF_BENCH_H

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quenz_pdf.h"
#include "quenz_pdf_scopers.h"

namespace quenz_bench {

using clock_type = std::chrono::steady_clock;

// Ends the program with "<program>: <what>".
[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

// Dies when the library's call `what` answered an error.
inline void check(int rc, const char* what) {
    if (rc < 0) die(std::string(what) + " failed (" + std::to_string(rc) + ")");
}

inline double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A document parsed from a file, with the stream it reads.
struct opened {
    quenz::pdf::input_stream_ptr input;
    quenz::pdf::file_ptr file;
};

inline opened open_pdf(const std::string& path) {
    opened o{
        quenz::pdf::input_stream_ptr(QuenzPdfNewFileMappingOrMemoryInputStream(path.c_str(), UINT64_MAX)),
        quenz::pdf::file_ptr(QuenzPdfNewPdfFile())};
    if (!o.input || !o.file) die("cannot open " + path);
    check(QuenzPdfFileParse(o.file.get(), o.input.get()), "parsing");
    return o;
}

// The directory a bench writes its documents in: `keep` when given, else
// a new one under TMPDIR (or /tmp) named after the bench.
inline std::string work_directory(const std::string& keep, const char* bench) {
    if (!keep.empty()) return keep;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + bench + ".XXXXXX";
    if (!mkdtemp(pattern.data())) die("cannot make a directory");
    return pattern;
}

// Calls visit(index, field) for every signature field the document's form
// lists, in its order; returns how many it lists.
template <class Visit>
int for_each_signature_field(QuenzPdfFile_st* file, Visit&& visit) {
    QuenzPdfAcroForm_st* form = nullptr;
    check(QuenzPdfFileGetAcroForm(file, &form), "taking the form");
    quenz::pdf::acroform_ptr form_held(form);
    const int count = QuenzPdfAcroFormGetSignatureFieldCount(file, form);
    check(count, "counting the fields");
    for (int i = 0; i < count; ++i) {
        QuenzPdfSignatureField_st* field = nullptr;
        check(QuenzPdfAcroFormGetSignatureField(file, form, static_cast<uint32_t>(i), &field),
              "taking a field");
        quenz::pdf::field_ptr held(field);
        visit(i, field);
    }
    return count;
}

// The positive numbers of a comma-separated list ("1000,2000").
inline std::vector<uint64_t> parse_counts(const char* text) {
    std::vector<uint64_t> counts;
    std::string item;
    for (const char* p = text;; ++p) {
        if (*p != ',' && *p != '\0') {
            item += *p;
            continue;
        }
        if (const long long n = std::atoll(item.c_str()); n > 0) counts.push_back(static_cast<uint64_t>(n));
        item.clear();
        if (*p == '\0') break;
    }
    return counts;
}

}  // namespace quenz_bench

#endif
