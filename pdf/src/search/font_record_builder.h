// Which font dictionaries the text search can read, and building the font
// record of an accepted one into the document's font table.
#pragma once

#include "object/object.h"
#include "search/font_info.h"

namespace quenz::pdf {

// 1 when the font passes the acceptance rules of its Subtype (Type1,
// MMType1, TrueType, Type0), else 0.
int font_is_acceptable(QuenzPdfFile_st* doc, object* font) noexcept;

// The Type1 rules: 1 accepted, 0 refused. May throw (no memory): its
// callers run it inside font_is_acceptable, which answers 0 then.
int IsSupportType1(QuenzPdfFile_st* doc, object* font);

// Builds the record of an accepted font and adds it to the document's
// table: 0, or the code that refused it (nothing is kept then).
int build_font_record(QuenzPdfFile_st* doc, object* font) noexcept;

// The FontDescriptor's FontBBox as four decimal texts (`bbox` is set only
// when all four read). Throws pdf_error: -133 (absent), -134 (not an
// array of exactly four numbers), a lookup's code.
void GetFontBBox(QuenzPdfFile_st* doc, object* descriptor, lib_unique<char> (&bbox)[4]);

}  // namespace quenz::pdf
