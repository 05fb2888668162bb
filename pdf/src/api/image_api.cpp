// The exported image functions: argument checks, then one call inside.
#include "core/edge.h"
#include "image/image.h"

using namespace quenz::pdf;

extern "C" {

int QuenzPdfLoadImage(QuenzPdfFile_st* file, QuenzPdfInputStream_st* picture, QuenzPdfObject_st** image) {
    return pdf_c_edge([&] { return load_image(file, picture, image); });
}

}  // extern "C"
