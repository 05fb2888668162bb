// Fuzz target: picture bytes (BMP, GIF87a, GIF89a) into an image XObject,
// and its data decoded back. Only a crash, a hang or a sanitizer report is
// a finding.
#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuenzPdfFile_st* file = QuenzPdfNewPdfFile();
    QuenzPdfInputStream_st* in = size ? QuenzPdfNewMemoryInputStream(data, 0, size, 0) : nullptr;
    QuenzPdfObject_st* image = nullptr;
    if (file && in && QuenzPdfLoadImage(file, in, &image) == 0) {
        uint8_t* rgb = nullptr;
        uint64_t length = 0;
        if (QuenzPdfObjectStreamDecodeAll(file, image, &rgb, &length) == 0) QuenzPdfFreeMemory(rgb);
    }
    QuenzPdfFreeObject(image);
    QuenzPdfFreeInputStream(in);
    QuenzPdfFreePdfFile(file);
    return 0;
}
