// Documents in the forms other programs write them: each made at test time
// from a clean document by the one edit that gives it its form, so a test
// over the table sees that form and nothing else. The accepted forms are
// those the common readers open; the refused ones are those readers
// disagree on, which must keep being refused with their codes.
#ifndef QUENZ_TEST_WRITER_FORMS_H
#define QUENZ_TEST_WRITER_FORMS_H

#include <cstdint>
#include <string>
#include <vector>

namespace quenz_test {

// An object that a refused form leaves unreadable, and how.
struct broken_object {
    uint64_t number = 0;  // 0: none
    bool decode = false;  // its stream data cannot be decoded (else it cannot be looked up)
    int code = 0;
};

struct writer_form {
    std::string name;  // also a file name
    std::string what;
    std::string text;
    int parse_code = 0;    // 0: the document opens
    uint64_t frame = 0;    // where its offsets count from, when it opens
    broken_object broken;  // a form refused object by object
};

// The clean documents every form is made from: one page (595 x 842) whose
// compressed content shows a line of text in Helvetica (font 5), Info 6,
// and either a classic table or a cross-reference stream compressed with
// the PNG Up predictor (font 5 and Info 6 in object stream 7).
std::string clean_table_document();
std::string clean_stream_document();

// The bytes some programs put before the header (a byte order mark and a
// mail header).
std::string leading_bytes();

// The clean table document as qpdf writes it linearized and encrypted
// (AES-128, an empty user password), made in the directory `dir`; empty
// when qpdf cannot make it.
std::string linearized_by_qpdf(const std::string& dir);

// Every form, in a fixed order; with `qt_document` (a document written by
// QPdfWriter, else empty) also a row for it as written, and with
// `linearized` (linearized_by_qpdf, else empty) one for that document as
// another program changes it: its main table's first subsection header on
// the line of the xref keyword, and a line of junk before its header.
std::vector<writer_form> writer_forms(const std::string& qt_document, const std::string& linearized);

}  // namespace quenz_test

#endif
