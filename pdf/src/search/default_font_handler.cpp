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

// The base encoding a simple font's record names: -147 for a name that is
// no base encoding; null (the face's own) without a name.
int named_base_encoding(const QuenzPdfFontInfo& info, const char* const** encoding) {
    *encoding = nullptr;
    if (!info.encoding_name) return QUENZ_PDF_OK;
    *encoding = base_encoding_by_name(info.encoding_name.get());
    return *encoding ? QUENZ_PDF_OK : QUENZ_PDF_E_UNKNOWN_ENCODING;
}

// The encoding the record says applies: `differences` set when the
// Encoding dictionary has Differences. -148 for an Encoding of another kind.
int record_encoding(const QuenzPdfFontInfo& info, const char* const** encoding,
                    const char* const** differences) {
    *encoding = nullptr;
    *differences = nullptr;
    if (!info.has_encoding) return QUENZ_PDF_OK;
    uint32_t kind = info.encoding_kind & QUENZ_PDF_KIND_MASK;
    if (kind != QUENZ_PDF_NAME && kind != QUENZ_PDF_DICTIONARY) return QUENZ_PDF_E_BAD_ENCODING;
    if (kind == QUENZ_PDF_DICTIONARY && info.differences) *differences = info.differences->slots;
    return named_base_encoding(info, encoding);
}

int simple_widths(const QuenzPdfFontInfo& info, const uint8_t* bytes, uint32_t length, text_info* out) {
    if (info.has_widths) {
        out->widths.reserve(length);
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t code = bytes[i];
            bool inside = code >= info.first_char && code <= info.last_char;
            out->widths.push_back(inside ? info.widths[code - info.first_char] : info.missing_width);
        }
        return QUENZ_PDF_OK;
    }
    if (!info.standard) return QUENZ_PDF_E_NO_WIDTHS;
    const char* const* encoding = nullptr;
    const char* const* differences = nullptr;
    int rc = record_encoding(info, &encoding, &differences);
    if (rc < 0) return rc;
    return GetDefaultStdFontWidthWithDifferences(encoding, differences, info.base_font.get(), bytes, length,
                                                 &out->widths, info.missing_width);
}

int simple_code_points(const QuenzPdfFontInfo& info, const uint8_t* bytes, uint32_t length, text_info* out) {
    if (info.to_unicode) {
        out->run = GetTextCodeFromToUnicodeTable(*info.to_unicode, bytes, length);
        return out->code_count() == length ? QUENZ_PDF_OK : QUENZ_PDF_E_TOUNICODE_SPLIT;
    }
    const char* const* encoding = nullptr;
    const char* const* differences = nullptr;
    int rc = record_encoding(info, &encoding, &differences);
    if (rc < 0) return rc;
    if (!encoding) return GetStdFontTextCode(info.base_font.get(), differences, bytes, length, out);
    GetTextCodeFromEncoding(encoding, differences, bytes, length, out);
    return QUENZ_PDF_OK;
}

// Splits the bytes into codes through the CMap a Type0 record names and
// gives each code's CID (k_no_value when the CMap maps it to none).
int type0_cids(const QuenzPdfFontInfo& info, const uint8_t* bytes, uint32_t length,
               pdf_vector<uint32_t>* cids) {
    const char* name = info.encoding_name ? info.encoding_name.get() : "";
    if (std::strcmp(name, "Identity-H") == 0) {
        if (length % 2 != 0) return QUENZ_PDF_E_CMAP_CODE;
        cids->reserve(length / 2);
        for (uint32_t i = 0; i < length; i += 2) cids->push_back(uint32_t{bytes[i]} << 8 | bytes[i + 1]);
        return QUENZ_PDF_OK;
    }
    const QuenzPdfBuiltInCMap* cmap = find_builtin_cmap(name);
    if (!cmap) return QUENZ_PDF_E_UNKNOWN_ENCODING;
    *cids = CMapText2CID(*cmap, bytes, length);
    return QUENZ_PDF_OK;
}

uint32_t cid_width(const QuenzPdfFontInfo& info, uint32_t cid) {
    if (cid == k_no_value) return info.missing_width;
    if (info.cid_widths) {
        for (const cid_width_item& item : info.cid_widths->items)
            if (cid >= item.first && cid <= item.last) return item.width;
    }
    return info.default_width;
}

int type0_text(const QuenzPdfFontInfo& info, const uint8_t* bytes, uint32_t length, text_info* out) {
    pdf_vector<uint32_t> cids;
    int rc = type0_cids(info, bytes, length, &cids);
    if (rc < 0) return rc;
    out->widths.reserve(cids.size());
    for (uint32_t cid : cids) out->widths.push_back(cid_width(info, cid));
    if (info.to_unicode) {
        out->run = GetTextCodeFromToUnicodeTable(*info.to_unicode, bytes, length);
        return out->code_count() == cids.size() ? QUENZ_PDF_OK : QUENZ_PDF_E_TOUNICODE_SPLIT;
    }
    if (!info.registry || std::strcmp(info.registry.get(), "Adobe") != 0 || !info.ordering)
        return QUENZ_PDF_E_UNKNOWN_CID_SYSTEM;
    bool gb1 = std::strcmp(info.ordering.get(), "GB1") == 0;
    if (!gb1 && std::strcmp(info.ordering.get(), "Identity") != 0) return QUENZ_PDF_E_UNKNOWN_CID_SYSTEM;
    out->run.code_points.reserve(cids.size());
    for (uint32_t cid : cids) out->run.code_points.push_back(gb1 ? adobe_gb1_unicode(cid) : cid);
    out->run.per_code_counts.assign(cids.size(), 1);
    return QUENZ_PDF_OK;
}

template <class T>
T* lib_array_copy(const pdf_vector<T>& values) {
    auto* copy = static_cast<T*>(lib_alloc((values.size() ? values.size() : 1) * sizeof(T)));
    if (!values.empty()) std::memcpy(copy, values.data(), values.size() * sizeof(T));
    return copy;
}

}  // namespace

int font_text_info(QuenzPdfFile_st* doc, object* font, const uint8_t* bytes, uint32_t length, text_info* out,
                   lib_unique<char> (&bbox)[4]) noexcept {
    return pdf_c_edge([&] {
        const char* subtype = nullptr;
        int rc = dictionary_get_name_value(doc, font, "Subtype", &subtype);
        if (rc < 0) return rc;
        bool simple = is_simple_subtype(subtype);
        if (!simple && std::strcmp(subtype, "Type0") != 0) return QUENZ_PDF_E_GENERAL;
        const QuenzPdfFontInfo* info = QuenzPdfFileGetFontInfo(doc, font);
        if (!info) return QUENZ_PDF_E_NO_FONT_RECORD;
        text_info text;
        lib_unique<char> box[4];
        for (int i = 0; i < 4; ++i) box[i] = copy_text(info->bbox[i] ? info->bbox[i].get() : "0");
        if (simple) {
            rc = simple_widths(*info, bytes, length, &text);
            if (rc == 0) rc = simple_code_points(*info, bytes, length, &text);
        } else {
            rc = type0_text(*info, bytes, length, &text);
        }
        if (rc < 0) return rc;
        *out = std::move(text);
        for (int i = 0; i < 4; ++i) bbox[i] = std::move(box[i]);
        return QUENZ_PDF_OK;
    });
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

extern "C" {

int PdfSearchTextFontIsSupport(void*, QuenzPdfFile_st* doc, QuenzPdfObject_st* font) {
    if (!doc || !font) return 0;
    if (QuenzPdfFileGetFontInfo(doc, font)) return 1;
    if (!font_is_acceptable(doc, font)) return 0;
    return build_font_record(doc, font) == 0 ? 1 : 0;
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
        text_info text;
        lib_unique<char> bbox[4];
        int rc = font_text_info(doc, font, bytes, length, &text, bbox);
        if (rc < 0) return rc;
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
