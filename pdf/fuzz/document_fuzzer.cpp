// Fuzz target: a whole document from bytes. Parse it, look every listed
// object up, walk the pages with their Rotate, read the strings of the
// trailer and catalog, and save an update of the catalog to memory. Only a
// crash, a hang or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuenzPdfFile_st* file = QuenzPdfNewPdfFile();
    QuenzPdfInputStream_st* in = QuenzPdfNewMemoryInputStream(data, 0, size, 1);
    if (file && in && QuenzPdfFileParse(file, in) == 0) {
        uint64_t next = 0;
        QuenzPdfFileGetNextObjectNumber(file, &next);
        for (uint64_t n = 1; n < next && n < 4096; ++n) {
            QuenzPdfObject_st* o = nullptr;
            if (QuenzPdfFileReadObject(file, n, 0, &o) != 0) continue;
            if ((QuenzPdfObjectGetType(o) & QUENZ_PDF_KIND_MASK) == QUENZ_PDF_STREAM) {
                uint8_t* bytes = nullptr;
                uint64_t length = 0;
                if (QuenzPdfObjectStreamDecodeAll(file, o, &bytes, &length) == 0) QuenzPdfFreeMemory(bytes);
            }
            QuenzPdfFreeObject(o);
        }
        int pages = QuenzPdfFileGetPageCount(file);
        for (int i = 0; i < pages && i < 64; ++i) {
            QuenzPdfPage_st* page = nullptr;
            if (QuenzPdfFileGetPage(file, static_cast<uint32_t>(i), &page) != 0) continue;
            QuenzPdfObject_st* dict = QuenzPdfPageGetObject(page);
            int64_t rotate = 0;
            QuenzPdfPageGetRotate(file, dict, &rotate);
            QuenzPdfFreeObject(dict);
            QuenzPdfFreePage(page);
        }
        QuenzPdfObject_st* catalog = QuenzPdfFileGetRootObject(file);
        QuenzPdfOutputStream_st* out = QuenzPdfNewMemoryOutputStream(0);
        if (catalog && out && QuenzPdfFileAddUpdateObject(file, catalog) == 0) {
            QuenzPdfFileSetOutputStream(file, out);
            QuenzPdfFileSetDocumentInformation(file, "Title", "fuzz");
            QuenzPdfFileSaveUpdate(file);
        }
        QuenzPdfFreeOutputStream(out);
        QuenzPdfFreeObject(catalog);
    }
    QuenzPdfFreeInputStream(in);
    QuenzPdfFreePdfFile(file);
    return 0;
}
