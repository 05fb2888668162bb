#include "search/font_table.h"

#include <cstring>

#include "document/document.h"
#include "object/object_access.h"

namespace quenz::pdf {
namespace {

constexpr uint32_t k_initial_capacity = 16;

QuenzPdfFontInfoTable* QuenzPdfNewFontInfoTable(uint32_t capacity) noexcept {
    auto* table = static_cast<QuenzPdfFontInfoTable*>(lib_malloc(sizeof(QuenzPdfFontInfoTable)));
    if (!table) return nullptr;
    table->records =
        static_cast<QuenzPdfFontInfo**>(lib_malloc(uint64_t{capacity} * sizeof(QuenzPdfFontInfo*)));
    if (!table->records) {
        lib_free(table);
        return nullptr;
    }
    table->count = 0;
    table->capacity = capacity;
    return table;
}

int QuenzPdfFontInfoTableAdd(QuenzPdfFontInfoTable* table, QuenzPdfFontInfo* info) noexcept {
    if (table->count == table->capacity) {
        if (table->capacity > UINT32_MAX / 2) return QUENZ_PDF_E_NO_MEMORY;
        uint32_t capacity = table->capacity * 2;
        auto* records =
            static_cast<QuenzPdfFontInfo**>(lib_malloc(uint64_t{capacity} * sizeof(QuenzPdfFontInfo*)));
        if (!records) return QUENZ_PDF_E_NO_MEMORY;
        std::memcpy(records, table->records, table->count * sizeof(QuenzPdfFontInfo*));
        lib_free(table->records);
        table->records = records;
        table->capacity = capacity;
    }
    table->records[table->count++] = info;
    return QUENZ_PDF_OK;
}

bool QuenzPdfFontInfoMatch(const QuenzPdfFontInfo* info, uint64_t number, uint32_t generation) noexcept {
    return info->number == number && info->generation == generation;
}

}  // namespace

QuenzPdfFontInfo* QuenzPdfFileGetFontInfo(QuenzPdfFile_st* doc, object* font) noexcept {
    if (!doc || !font || !doc->forms.font_table()) return nullptr;
    uint64_t number = 0;
    uint32_t generation = 0;
    const QuenzPdfFontInfoTable* table = doc->forms.font_table();
    if (get_object_number(font, &number, &generation) < 0) {
        // A direct font dictionary is found again by identity, so text in
        // it is read and its record made only once.
        for (uint32_t i = 0; i < table->count; ++i)
            if (table->records[i]->direct == font) return table->records[i];
        return nullptr;
    }
    for (uint32_t i = 0; i < table->count; ++i) {
        if (QuenzPdfFontInfoMatch(table->records[i], number, generation)) return table->records[i];
    }
    return nullptr;
}

int QuenzPdfFileAddFontInfo(QuenzPdfFile_st* doc, QuenzPdfFontInfo* info) noexcept {
    if (!doc || !info) return QUENZ_PDF_E_ARGUMENT;
    if (!doc->forms.font_table()) {
        QuenzPdfFontInfoTable* table = QuenzPdfNewFontInfoTable(k_initial_capacity);
        if (!table) return QUENZ_PDF_E_NO_MEMORY;
        doc->forms.adopt_font_table(table);
    }
    return QuenzPdfFontInfoTableAdd(doc->forms.font_table(), info);
}

void QuenzPdfFreeFontInfoTable(QuenzPdfFontInfoTable* table) noexcept {
    if (!table) return;
    for (uint32_t i = 0; i < table->count; ++i) FreeFontInfo(table->records[i]);
    lib_free(table->records);
    lib_free(table);
}

uint32_t font_table_capacity(const QuenzPdfFile_st* doc) noexcept {
    return doc && doc->forms.font_table() ? doc->forms.font_table()->capacity : 0;
}

}  // namespace quenz::pdf
