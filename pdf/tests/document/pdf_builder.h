// Hand-made PDF documents for the library's tests, written with the tests'
// PDF writer, and their parse.
#pragma once

#include <cstdint>
#include <string>

#include "pdf_writer.h"
#include "test_support.h"

namespace quenz::pdf::test {

// The tests' PDF writer (tests/support), under the name these tests use.
using pdf_builder = quenz_test::pdf_writer;

// A minimal document: catalog 1, page tree 2, one page 3.
inline pdf_builder minimal_document() {
    pdf_builder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    return b;
}

// A parsed document over a copy of the text.
struct parsed_document {
    int rc;
    file_ptr file;
    input_stream_ptr input;
};

inline parsed_document parse_document(const std::string& text) {
    parsed_document d{0, file_ptr(QuenzPdfNewPdfFile()), memory_stream(text)};
    d.rc = QuenzPdfFileParse(d.file.get(), d.input.get());
    return d;
}

// Big-endian field of n bytes.
inline std::string be(uint64_t v, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    return s;
}

}  // namespace quenz::pdf::test
