// Fuzz target: the keyword search over a whole document from bytes. Parse
// it, then search every page for a few keywords (Latin, Chinese, a space)
// with unsupported fonts skipped and then failing, reading each result
// and going on past the pages that fail.
// Only a crash, a hang or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"

namespace {

void search_all(QuenzPdfFile_st* file, const char* keyword, uint32_t flags) {
    QuenzPdfSearchTextIterator_st* it = nullptr;
    if (QuenzPdfNewSearchTextIterator(file, 0, keyword, flags, &it) != 0) return;
    // Matches are bounded by the content; the cap keeps one input short.
    // A page that fails is named, and the search goes on past it.
    int rc = 0;
    for (int i = 0; i < 10000 && (rc = QuenzPdfSearchNextText(file, it)) != QUENZ_PDF_E_NOT_FOUND; ++i) {
        if (rc < 0) {
            uint32_t failed = 0;
            if (QuenzPdfSearchTextGetFailedPage(it, &failed) < 0) break;
            continue;
        }
        QuenzPdfPage_st* page = nullptr;
        char* c[4] = {};
        if (QuenzPdfSearchTextGetResult(file, it, &page, &c[0], &c[1], &c[2], &c[3]) == 0) {
            QuenzPdfFreePage(page);
            for (char* t : c) QuenzPdfFreeMemory(t);
        }
    }
    QuenzPdfFreeSearchTextIterator(it);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuenzPdfFile_st* file = QuenzPdfNewPdfFile();
    QuenzPdfInputStream_st* in = QuenzPdfNewMemoryInputStream(data, 0, size, 1);
    if (file && in && QuenzPdfFileParse(file, in) == 0) {
        search_all(file, "e", 0);
        search_all(file, "sealed", 1);
        search_all(file, "\xE7\xAD\xBE", 0);
        search_all(file, " ", 0);
    }
    QuenzPdfFreePdfFile(file);
    QuenzPdfFreeInputStream(in);
    return 0;
}
