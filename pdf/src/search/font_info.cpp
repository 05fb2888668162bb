#include "search/font_info.h"

#include <cstring>

#include "object/object_access.h"
#include "search/to_unicode_map.h"

namespace quenz::pdf {

QuenzPdfFontInfo::~QuenzPdfFontInfo() {
    release(direct);
    FreeToUnicodeMapTable(to_unicode);
    FreeDifferences(differences);
    FreeCIDFontW(cid_widths);
}

QuenzPdfFontInfo* NewFontInfo(object* font) {
    auto* info = make_record<QuenzPdfFontInfo>();
    uint64_t number = 0;
    uint32_t generation = 0;
    if (font && get_object_number(font, &number, &generation) == 0) {
        info->number = number;
        info->generation = generation;
    } else {
        info->direct = dup(font);
    }
    return info;
}

void FreeFontInfo(QuenzPdfFontInfo* info) noexcept {
    free_record(info);
}

QuenzPdfFontDifferences* NewDifferences(object* array) {
    auto* differences = make_record<QuenzPdfFontDifferences>();
    differences->array = dup(array);
    return differences;
}

void FreeDifferences(QuenzPdfFontDifferences* differences) noexcept {
    free_record(differences);
}

QuenzPdfCIDFontWidths* NewCIDFontW() {
    auto* widths = make_record<QuenzPdfCIDFontWidths>();
    try {
        widths->items.reserve(32);
    } catch (...) {
        free_record(widths);
        throw;
    }
    return widths;
}

void FreeCIDFontW(QuenzPdfCIDFontWidths* widths) noexcept {
    free_record(widths);
}

void CIDFontWAddItem(QuenzPdfCIDFontWidths* widths, const cid_width_item& item) {
    widths->items.push_back(item);
}

lib_unique<char> copy_text(const char* text) {
    char* copy = lib_strdup(text, std::strlen(text));
    if (!copy) throw std::bad_alloc();
    return lib_unique<char>(copy);
}

}  // namespace quenz::pdf
