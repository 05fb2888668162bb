// The search-text font handler registered at library load: it reads the
// fonts that font_record_builder accepts, keeping one record per font and
// document, and answers the text of shown strings from that record.
#pragma once

#include <cstdint>

#include "object/object.h"
#include "search/text_info.h"

namespace quenz::pdf {

// The text information of a string in the font, from the font's record;
// `bbox` gets copies of the record's four FontBBox texts. Throws pdf_error
// with the handler's failure code (`bbox` left as it was then).
text_info font_text_info(QuenzPdfFile_st* doc, object* font, const uint8_t* bytes, uint32_t length,
                         lib_unique<char> (&bbox)[4]);

}  // namespace quenz::pdf

extern "C" {
int PdfSearchTextFontIsSupport(void* userData, QuenzPdfFile_st* doc, QuenzPdfObject_st* font);
int PdfSearchTextFontGetTextInfo(void* userData, QuenzPdfFile_st* doc, QuenzPdfObject_st* font,
                                 const uint8_t* bytes, uint32_t length, uint32_t** codePoints,
                                 uint32_t* codePointCount, uint32_t** widths, uint32_t** perCodeCounts,
                                 uint32_t* codeCount, char** bboxLowerLeftX, char** bboxLowerLeftY,
                                 char** bboxUpperRightX, char** bboxUpperRightY);
// Registers the two callbacks at the back of the search-text font registry.
int QuenzPdfRegisterDefaultSearchTextFontHandler(uint32_t* id);
}
