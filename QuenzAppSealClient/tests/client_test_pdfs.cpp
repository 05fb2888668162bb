#include "client_test_pdfs.h"

#include <cstdio>

#include "pdf_writer.h"

namespace client_test {

namespace {

// A colour component of 0 to 255 as a PDF number with four decimals, in
// whole numbers: the tests run inside a QApplication, which takes the
// caller's locale, and "%f" would write a decimal comma in a German one.
std::string component(unsigned value) {
    const unsigned ten_thousandths = (value * 10000 + 127) / 255;
    char text[16];
    std::snprintf(text, sizeof text, "%u.%04u", ten_thousandths / 10000, ten_thousandths % 10000);
    return text;
}

std::string fill_operator(unsigned rgb) {
    return component((rgb >> 16) & 0xFF) + " " + component((rgb >> 8) & 0xFF) + " " + component(rgb & 0xFF) +
           " rg";
}

}  // namespace

std::string pages_pdf(const std::vector<page_spec>& pages) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const page_spec& page : pages) {
        const size_t page_object = objects.size() + 1;
        kids += std::to_string(page_object) + " 0 R ";
        std::string content;
        for (const block& b : page.blocks) {
            // PDF space has its origin at the bottom-left corner.
            content += fill_operator(b.rgb) + " " + std::to_string(b.rect.left()) + " " +
                       std::to_string(page.height - b.rect.top() - b.rect.height()) + " " +
                       std::to_string(b.rect.width()) + " " + std::to_string(b.rect.height()) + " re f\n";
        }
        objects.push_back(page.broken ? "(not a page)"
                                      : "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                                            std::to_string(page.width) + " " + std::to_string(page.height) +
                                            "] /Contents " + std::to_string(page_object + 1) + " 0 R >>");
        objects.push_back(quenz_test::stream_object("", content));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    return quenz_test::build_pdf(objects);
}

std::vector<page_spec> mixed_pages() {
    return {
        {595, 842, {{QRect(100, 142, 300, 200), 0x0000FF}}},
        {842, 595, {{QRect(50, 445, 100, 100), 0xFF0000}}},
        {595, 842, {{QRect(50, 692, 100, 100), 0x00FF00}}},
        {595, 842, {{QRect(50, 50, 100, 50), 0xFF00FF}}},
    };
}

}  // namespace client_test
