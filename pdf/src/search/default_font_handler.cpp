#include "search/default_font_handler.h"

#include <cstring>

#include "core/edge.h"
#include "core/narrow.h"
#include "font_data/adobe_gb1_unicode.h"
#include "font_data/builtin_cmaps.h"
#include "font_data/encodings.h"
#include "font_data/no_value.h"
#include "object/object_access.h"
#include "registry/registries.h"
#include "search/builtin_cmap.h"
#include "search/font_record_builder.h"
#include "search/font_table.h"
#include "search/std_font_text.h"
#include "search/to_unicode_map.h"

namespace quenz::pdf {
namespace {

bool is_simple_subtype(const char* subtype) {
    return std::strcmp(subtype, "Type1") == 0 || std::strcmp(subtype, "MMType1") == 0 ||
           std::strcmp(subtype, "TrueType") == 0;
}

// The base encoding a simple font's record names; null (the face's own)
// without a name. Throws pdf_error -147 for a name that is no base encoding.
const char* const* named_base_encoding(const QuenzPdfFontInfo& info) {
    if (!info.encoding_name) return nullptr;
    const char* const* encoding = base_encoding_by_name(info.encoding_name.get());
    if (!encoding) throw pdf_error(QUENZ_PDF_E_UNKNOWN_ENCODING);
    return encoding;
}

struct encoding_tables {
    const char* const* base = nullptr;
    const char* const* differences = nullptr;  // set when the Encoding dictionary has Differences
};

// The encoding the record says applies. Throws pdf_error -148 for an
// Encoding of another kind.
encoding_tables record_encoding(const QuenzPdfFontInfo& info) {
    encoding_tables tables;
    if (!info.has_encoding) return tables;
    uint32_t kind = info.encoding_kind & QUENZ_PDF_KIND_MASK;
    if (kind != QUENZ_PDF_NAME && kind != QUENZ_PDF_DICTIONARY) throw pdf_error(QUENZ_PDF_E_BAD_ENCODING);
    if (kind == QUENZ_PDF_DICTIONARY && info.differences) tables.differences = info.differences->slots;
    tables.base = named_base_encoding(info);
    return tables;
}

void simple_widths(const QuenzPdfFontInfo& info, const uint8_t* bytes, uint32_t length, text_info* out) {
    if (info.has_widths) {
        out->widths.reserve(length);
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t code = bytes[i];
            bool inside = code >= info.first_char && code <= info.last_char;
            out->widths.push_back(inside ? info.widths[code - info.first_char] : info.missing_width);
        }
        return;
    }
    if (!info.standard) throw pdf_error(QUENZ_PDF_E_NO_WIDTHS);
    encoding_tables tables = record_encoding(info);
    GetDefaultStdFontWidthWithDifferences(tables.base, tables.differences, info.base_font.get(), bytes,
                                          length, &out->widths, info.missing_width);
}

// The code points of a string through a ToUnicode map: -146 when the map
// splits the bytes into another number of codes than `codes`.
void to_unicode_code_points(const QuenzPdfFontInfo& info, const uint8_t* bytes, uint32_t length, size_t codes,
                            text_info* out) {
    out->run = GetTextCodeFromToUnicodeTable(*info.to_unicode, bytes, length);
    if (out->code_count() != codes) throw pdf_error(QUENZ_PDF_E_TOUNICODE_SPLIT);
}

void simple_code_points(const QuenzPdfFontInfo& info, const uint8_t* bytes, uint32_t length, text_info* out) {
    if (info.to_unicode) return to_unicode_code_points(info, bytes, length, length, out);
    encoding_tables tables = record_encoding(info);
    if (!tables.base) return GetStdFontTextCode(info.base_font.get(), tables.differences, bytes, length, out);
    GetTextCodeFromEncoding(tables.base, tables.differences, bytes, length, out);
}

// Splits the bytes into codes through the CMap a Type0 record names and
// gives each code's CID (k_no_value when the CMap maps it to none).
pdf_vector<uint32_t> type0_cids(const QuenzPdfFontInfo& info, const uint8_t* bytes, uint32_t length) {
    const char* name = info.encoding_name ? info.encoding_name.get() : "";
    if (std::strcmp(name, "Identity-H") == 0) {
        if (length % 2 != 0) throw pdf_error(QUENZ_PDF_E_CMAP_CODE);
        pdf_vector<uint32_t> cids;
        cids.reserve(length / 2);
        for (uint32_t i = 0; i < length; i += 2) cids.push_back(uint32_t{bytes[i]} << 8 | bytes[i + 1]);
        return cids;
    }
    const QuenzPdfBuiltInCMap* cmap = find_builtin_cmap(name);
    if (!cmap) throw pdf_error(QUENZ_PDF_E_UNKNOWN_ENCODING);
    return CMapText2CID(*cmap, bytes, length);
}

uint32_t cid_width(const QuenzPdfFontInfo& info, uint32_t cid) {
    if (cid == k_no_value) return info.missing_width;
    if (info.cid_widths) {
        for (const cid_width_item& item : info.cid_widths->items)
            if (cid >= item.first && cid <= item.last) return item.width;
    }
    return info.default_width;
}

void type0_text(const QuenzPdfFontInfo& info, const uint8_t* bytes, uint32_t length, text_info* out) {
    pdf_vector<uint32_t> cids = type0_cids(info, bytes, length);
    out->widths.reserve(cids.size());
    for (uint32_t cid : cids) out->widths.push_back(cid_width(info, cid));
    if (info.to_unicode) return to_unicode_code_points(info, bytes, length, cids.size(), out);
    if (!info.registry || std::strcmp(info.registry.get(), "Adobe") != 0 || !info.ordering)
        throw pdf_error(QUENZ_PDF_E_UNKNOWN_CID_SYSTEM);
    bool gb1 = std::strcmp(info.ordering.get(), "GB1") == 0;
    if (!gb1 && std::strcmp(info.ordering.get(), "Identity") != 0)
        throw pdf_error(QUENZ_PDF_E_UNKNOWN_CID_SYSTEM);
    out->run.code_points.reserve(cids.size());
    for (uint32_t cid : cids) out->run.code_points.push_back(gb1 ? adobe_gb1_unicode(cid) : cid);
    out->run.per_code_counts.assign(cids.size(), 1);
}

template <class T>
T* lib_array_copy(const pdf_vector<T>& values) {
    auto* copy = static_cast<T*>(lib_alloc((values.size() ? values.size() : 1) * sizeof(T)));
    if (!values.empty()) std::memcpy(copy, values.data(), values.size() * sizeof(T));
    return copy;
}

}  // namespace

text_info font_text_info(QuenzPdfFile_st* doc, object* font, const uint8_t* bytes, uint32_t length,
                         lib_unique<char> (&bbox)[4]) {
    const char* subtype = name_entry_of(doc, font, "Subtype");
    bool simple = is_simple_subtype(subtype);
    if (!simple && std::strcmp(subtype, "Type0") != 0) throw pdf_error(QUENZ_PDF_E_GENERAL);
    const QuenzPdfFontInfo* info = QuenzPdfFileGetFontInfo(doc, font);
    if (!info) throw pdf_error(QUENZ_PDF_E_NO_FONT_RECORD);
    text_info text;
    lib_unique<char> box[4];
    for (int i = 0; i < 4; ++i) box[i] = copy_text(info->bbox[i] ? info->bbox[i].get() : "0");
    if (simple) {
        simple_widths(*info, bytes, length, &text);
        simple_code_points(*info, bytes, length, &text);
    } else {
        type0_text(*info, bytes, length, &text);
    }
    for (int i = 0; i < 4; ++i) bbox[i] = std::move(box[i]);
    return text;
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

extern "C" {

int PdfSearchTextFontIsSupport(void*, QuenzPdfFile_st* doc, QuenzPdfObject_st* font) {
    return pdf_c_edge_value(0, [&] {
        if (!doc || !font) return 0;
        if (QuenzPdfFileGetFontInfo(doc, font)) return 1;
        if (!font_is_acceptable(doc, font)) return 0;
        return build_font_record(doc, font) == 0 ? 1 : 0;
    });
}

int PdfSearchTextFontGetTextInfo(void*, QuenzPdfFile_st* doc, QuenzPdfObject_st* font, const uint8_t* bytes,
                                 uint32_t length, uint32_t** codePoints, uint32_t* codePointCount,
                                 uint32_t** widths, uint32_t** perCodeCounts, uint32_t* codeCount,
                                 char** bboxLowerLeftX, char** bboxLowerLeftY, char** bboxUpperRightX,
                                 char** bboxUpperRightY) {
    return pdf_c_edge([&] {
        if (!doc || !font || (!bytes && length) || !codePoints || !codePointCount || !widths ||
            !perCodeCounts || !codeCount || !bboxLowerLeftX || !bboxLowerLeftY || !bboxUpperRightX ||
            !bboxUpperRightY)
            return QUENZ_PDF_E_ARGUMENT;
        lib_unique<char> bbox[4];
        text_info text = font_text_info(doc, font, bytes, length, bbox);
        lib_unique<uint32_t> points(lib_array_copy(text.run.code_points));
        lib_unique<uint32_t> code_widths(lib_array_copy(text.widths));
        lib_unique<uint32_t> per_code(lib_array_copy(text.run.per_code_counts));
        *codePointCount = narrow<uint32_t>(text.run.code_points.size());
        *codeCount = text.code_count();
        *codePoints = points.release();
        *widths = code_widths.release();
        *perCodeCounts = per_code.release();
        *bboxLowerLeftX = bbox[0].release();
        *bboxLowerLeftY = bbox[1].release();
        *bboxUpperRightX = bbox[2].release();
        *bboxUpperRightY = bbox[3].release();
        return QUENZ_PDF_OK;
    });
}

int QuenzPdfRegisterDefaultSearchTextFontHandler(uint32_t* id) {
    return register_search_text_font_handler(0, nullptr, PdfSearchTextFontIsSupport,
                                             PdfSearchTextFontGetTextInfo, id);
}

}  // extern "C"
