// The per-document table of font records. The document handle holds one
// table, made by the first addition and freed with the document.
#pragma once

#include <cstdint>

#include "object/object.h"
#include "search/font_info.h"

struct QuenzPdfFontInfoTable {
    quenz::pdf::QuenzPdfFontInfo** records;  // owned
    uint32_t count;
    uint32_t capacity;
};

namespace quenz::pdf {

// The first record, in insertion order, keyed like the font object (a
// direct font dictionary by identity); null when the document has none.
QuenzPdfFontInfo* QuenzPdfFileGetFontInfo(QuenzPdfFile_st* doc, object* font) noexcept;

// Appends the record, which the table then owns: -4 when memory runs out
// (the record is then still the caller's).
int QuenzPdfFileAddFontInfo(QuenzPdfFile_st* doc, QuenzPdfFontInfo* info) noexcept;

// Frees every record and the table; null accepted.
void QuenzPdfFreeFontInfoTable(QuenzPdfFontInfoTable* table) noexcept;

// For tests: the table's capacity (0 without a table).
uint32_t font_table_capacity(const QuenzPdfFile_st* doc) noexcept;

}  // namespace quenz::pdf
