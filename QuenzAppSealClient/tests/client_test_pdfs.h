// PDFs of coloured blocks on pages of any size, made at test time with the
// suite's PDF writer for tests: for the client's tests and benchmarks.
#ifndef QUENZ_APP_SEAL_CLIENT_TESTS_CLIENT_TEST_PDFS_H
#define QUENZ_APP_SEAL_CLIENT_TESTS_CLIENT_TEST_PDFS_H

#include <QRect>
#include <string>
#include <vector>

namespace client_test {

// A filled rectangle in page units from the page's top-left corner.
struct block {
    QRect rect;
    unsigned rgb;  // 0xRRGGBB
};

struct page_spec {
    int width = 595;
    int height = 842;
    std::vector<block> blocks;
    // The page's object is no page dictionary: it is counted, but the
    // renderer can neither load nor measure it.
    bool broken = false;
};

// A PDF with one page per spec.
std::string pages_pdf(const std::vector<page_spec>& pages);

// The four pages of the mixed-size document: a portrait page with a blue
// block, a landscape page with a red square, a portrait page with a green
// square, a portrait page with a magenta block near its top.
std::vector<page_spec> mixed_pages();

}  // namespace client_test

#endif
