#include "search/font_to_unicode.h"

namespace quenz::pdf {

struct font_unicode_map {};

int font_to_unicode_parse(QuenzPdfFile_st*, object*, font_unicode_map** map) noexcept {
    *map = nullptr;
    return QUENZ_PDF_E_BAD_TO_UNICODE;
}

bool font_to_unicode_has_codespace(const font_unicode_map*) noexcept { return false; }

int font_to_unicode_lookup(const font_unicode_map*, const uint8_t*, uint32_t, text_info*) noexcept {
    return QUENZ_PDF_E_TO_UNICODE_CODE;
}

void font_to_unicode_free(font_unicode_map*) noexcept {}

}  // namespace quenz::pdf
