// docrender_page_colour PDF X Y LOGDIR: the colour the renderer draws at
// point (X, Y) of the first page, counted from its top left at one pixel a
// point, as "RRGGBB" on standard output. Other components' tests use it to
// ask what this renderer shows of a file. Exit status 0: drawn; 1: the
// document or page would not load or draw (standard error says which);
// 2: usage.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_DOCRENDER_ptr.h"

namespace {

using quenz_app_docrender_ptr::bitmap_ptr;
using quenz_app_docrender_ptr::buffer_ptr;
using quenz_app_docrender_ptr::doc_ptr;
using quenz_app_docrender_ptr::page_ptr;

uint32_t u32_at(const unsigned char* bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[offset + i];
    return v;
}

int fail(const char* what) {
    std::fprintf(stderr, "docrender_page_colour: %s\n", what);
    return 1;
}

int colour(const std::string& pdf, int x, int y) {
    doc_ptr doc(QuenzAppDocRenderNewDoc(QUENZ_APP_DOCRENDER_DOC_PDF));
    if (!doc) return fail("no document");
    if (QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(),
                                 nullptr) != 1)
        return fail("the document does not load");
    page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
    if (!page) return fail("the first page does not load");
    int width = 0, height = 0;
    QuenzAppDocRenderPageGetWidth(page.get(), &width);
    QuenzAppDocRenderPageGetHeight(page.get(), &height);
    if (x < 0 || y < 0 || x >= width || y >= height) return fail("the point is off the page");
    bitmap_ptr bitmap(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, width, height, 0, 0xFFFFFFFFul));
    if (!bitmap) return fail("the page does not draw");
    unsigned char* raw = nullptr;
    unsigned long size = 0;
    if (QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), QUENZ_APP_DOCRENDER_FORMAT_BMP, &raw, &size) != 1)
        return fail("no pixels");
    buffer_ptr owner(raw);
    // A 32-bit top-down BMP.
    const size_t at = u32_at(raw, 10) + (static_cast<size_t>(y) * width + x) * 4;
    if (at + 3 > size) return fail("a short picture");
    std::printf("%02X%02X%02X\n", raw[at + 2], raw[at + 1], raw[at]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: docrender_page_colour PDF X Y LOGDIR\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (pdf.empty()) return fail("no file");
    std::string log_dir = argv[4];
    QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
    config.log_level = 2;
    config.log_directory = &log_dir[0];
    config.log_directory_length = static_cast<int32_t>(log_dir.size());
    QUENZ_APP_DOCRENDER_ENV_st* env = QuenzAppDocRenderEnvInit(&config);
    const int rc = colour(pdf, std::atoi(argv[2]), std::atoi(argv[3]));
    QuenzAppDocRenderEnvUnInit(env);
    return rc;
}
