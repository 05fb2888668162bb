// What the PDF library's benchmarks share: dying with a message, checking
// a call's code, timing, medians, and a document parsed from a file.
#ifndef QUENZ_BENCH_PDF_BENCH_H
#define QUENZ_BENCH_PDF_BENCH_H

#include <errno.h>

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

}  // namespace quenz_bench

#endif
