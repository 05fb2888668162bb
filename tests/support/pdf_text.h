// Small PDF files written at test time from readable object texts, with
// the cross-reference offsets computed.
#ifndef QUENZ_TEST_PDF_TEXT_H
#define QUENZ_TEST_PDF_TEXT_H

#include <string>
#include <vector>

namespace quenz_test {

// A PDF whose object n (1-based) is objects[n-1]; object 1 is the catalog.
std::string build_pdf(const std::vector<std::string>& objects);

// A stream object with `dictionary` entries (without << >>) and `data`.
std::string stream_object(const std::string& dictionary, const std::string& data);

}  // namespace quenz_test

#endif
