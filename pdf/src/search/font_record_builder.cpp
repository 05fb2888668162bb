#include "search/font_record_builder.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/edge.h"
#include "font_data/encodings.h"
#include "font_data/standard_fonts.h"
#include "object/object_access.h"
#include "search/font_table.h"
#include "search/to_unicode_map.h"
#include "text/real_values.h"
#include "text/string_values.h"

namespace quenz::pdf {
namespace {

using document = QuenzPdfFile_st;

struct font_info_deleter {
    void operator()(QuenzPdfFontInfo* info) const noexcept { FreeFontInfo(info); }
};
using font_info_ptr = std::unique_ptr<QuenzPdfFontInfo, font_info_deleter>;

// The value of key, or an empty handle when it cannot be had (absent or
// unreadable: the rules treat both as missing).
obj_ref entry(document* doc, object* dict, const char* key) {
    obj_ref value;
    if (dictionary_get_value(doc, dict, key, value.out()) < 0) value.reset();
    return value;
}

bool present(document* doc, object* dict, const char* key) {
    return static_cast<bool>(entry(doc, dict, key));
}

uint32_t kind_of_value(object* o) {
    return object_get_type(o) & QUENZ_PDF_KIND_MASK;
}

// The name text of an entry, or null when absent or not a name.
const char* name_entry(document* doc, object* dict, const char* key) {
    const char* text = nullptr;
    return dictionary_get_name_value(doc, dict, key, &text) == 0 ? text : nullptr;
}

bool is_base_encoding(const char* name) {
    return name && base_encoding_by_name(name) != nullptr;
}

bool is_courier_family(const char* base_font) {
    const std_font_face* face = find_std_font(base_font);
    return face && is_courier(*face);
}

// The encoding test shared by the simple fonts. `standard_shortcut`: an
// Encoding dictionary without BaseEncoding is enough for a standard font.
bool encoding_passes(document* doc, object* encoding, bool standard_shortcut, bool standard) {
    switch (kind_of_value(encoding)) {
        case QUENZ_PDF_NAME: {
            const char* name = nullptr;
            return object_get_name(encoding, &name) == 0 && is_base_encoding(name);
        }
        case QUENZ_PDF_DICTIONARY:
            if (obj_ref base = entry(doc, encoding, "BaseEncoding")) {
                const char* name = nullptr;
                return object_get_name(base.get(), &name) == 0 && is_base_encoding(name);
            }
            if (standard_shortcut && standard) return true;
            return present(doc, encoding, "Differences");
        default:
            return false;
    }
}

bool has_simple_font_entries(document* doc, object* font) {
    return present(doc, font, "FirstChar") && present(doc, font, "LastChar") &&
           present(doc, font, "Widths") && present(doc, font, "FontDescriptor");
}

bool is_support_mm_type1(document* doc, object* font) {
    obj_ref encoding = entry(doc, font, "Encoding");
    if (!encoding || !encoding_passes(doc, encoding.get(), false, false)) return false;
    return has_simple_font_entries(doc, font);
}

bool is_support_true_type(document* doc, object* font) {
    if (is_support_mm_type1(doc, font)) {
        obj_ref descriptor = entry(doc, font, "FontDescriptor");
        int64_t flags = 0;
        if (dictionary_get_int_value(doc, descriptor.get(), "Flags", &flags) == 0 && (flags & 32) != 0)
            return true;
    }
    const char* base_font = name_entry(doc, font, "BaseFont");
    return base_font && IsStdFontName(base_font) && IsSupportType1(doc, font);
}

constexpr const char* k_type0_cmaps[] = {"GBK-EUC-H",  "GBK2K-H",      "GB-EUC-H",      "GBpc-EUC-H",
                                         "GBKp-EUC-H", "UniGB-UCS2-H", "UniGB-UTF16-H", "Identity-H"};

bool is_type0_cmap(const char* name) {
    for (const char* known : k_type0_cmaps)
        if (std::strcmp(name, known) == 0) return true;
    return false;
}

// The text of a string entry (free with lib_free), or null.
lib_unique<char> string_entry(document* doc, object* dict, const char* key) {
    obj_ref value = entry(doc, dict, key);
    char* text = nullptr;
    uint32_t length = 0;
    if (!value || kind_of_value(value.get()) != QUENZ_PDF_STRING ||
        code_of([&] { return object_get_string_text(doc, value.get(), &text, &length); }) < 0)
        return nullptr;
    return lib_unique<char>(text);
}

obj_ref first_descendant(document* doc, object* font) {
    obj_ref descendants = entry(doc, font, "DescendantFonts");
    uint32_t count = 0;
    obj_ref first;
    if (!descendants || object_get_array_size(descendants.get(), &count) < 0 || count == 0) return first;
    if (object_get_array_element(doc, descendants.get(), 0, first.out()) < 0) first.reset();
    return first;
}

bool is_support_type0(document* doc, object* font) {
    const char* cmap = name_entry(doc, font, "Encoding");
    if (!cmap || !is_type0_cmap(cmap)) return false;
    obj_ref descendants = entry(doc, font, "DescendantFonts");
    uint32_t count = 0;
    if (!descendants || object_get_array_size(descendants.get(), &count) < 0 || count != 1) return false;
    if (present(doc, font, "ToUnicode")) return true;
    obj_ref descendant = first_descendant(doc, font);
    if (!descendant) return false;
    obj_ref info = entry(doc, descendant.get(), "CIDSystemInfo");
    if (!info) return false;
    lib_unique<char> registry = string_entry(doc, info.get(), "Registry");
    lib_unique<char> ordering = string_entry(doc, info.get(), "Ordering");
    return registry && ordering && std::strcmp(registry.get(), "Adobe") == 0 &&
           (std::strcmp(ordering.get(), "GB1") == 0 || std::strcmp(ordering.get(), "Identity") == 0);
}

// ---- building ----------------------------------------------------------------

[[noreturn]] void refuse(int code = QUENZ_PDF_E_GENERAL) {
    throw pdf_error(code);
}

// A number entry's value, when it reads as one.
bool number_entry(document* doc, object* dict, const char* key, double* value) {
    obj_ref o = entry(doc, dict, key);
    return o && object_get_real(o.get(), value) == 0 && std::isfinite(*value);
}

// An integer (a real gives its integer part) within [low, high].
int64_t integer_in(object* o, int64_t low, int64_t high, int code) {
    int64_t value = 0;
    if (!o || object_get_integer(o, &value) < 0 || value < low || value > high) refuse(code);
    return value;
}

uint32_t missing_width_of(document* doc, object* descriptor) {
    double value = 0;
    if (number_entry(doc, descriptor, "MissingWidth", &value) && value >= 0 && value <= 1000)
        return static_cast<uint32_t>(value);
    return 0;
}

// A width stored as its value truncated toward zero; values outside what
// a width can be are held at its bounds.
uint32_t width_value(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

void read_simple_widths(document* doc, object* font, QuenzPdfFontInfo* info) {
    info->first_char = static_cast<uint32_t>(integer_in(entry(doc, font, "FirstChar").get(), 0, 255, -1));
    info->last_char = static_cast<uint32_t>(integer_in(entry(doc, font, "LastChar").get(), 0, 255, -1));
    if (info->first_char > info->last_char) refuse();
    obj_ref widths = entry(doc, font, "Widths");
    uint32_t count = 0;
    if (!widths || object_get_array_size(widths.get(), &count) < 0) refuse();
    if (count != info->last_char - info->first_char + 1) refuse();
    info->widths.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        obj_ref element;
        double value = 0;
        if (object_get_array_element(doc, widths.get(), i, element.out()) < 0 ||
            object_get_real(element.get(), &value) < 0)
            refuse();
        info->widths.push_back(width_value(value));
    }
    info->has_widths = true;
}

void builtin_bbox(const char* base_font, QuenzPdfFontInfo* info) {
    const std_font_face* face = find_std_font(base_font);
    for (int i = 0; i < 4; ++i) info->bbox[i] = copy_text(face->bbox[i]);
}

// Differences: numbers set the current code, names fill its slot.
QuenzPdfFontDifferences* parse_differences(document* doc, object* array) {
    if (kind_of_value(array) != QUENZ_PDF_ARRAY) refuse();
    std::unique_ptr<QuenzPdfFontDifferences, void (*)(QuenzPdfFontDifferences*)> differences(
        NewDifferences(array), FreeDifferences);
    uint32_t count = 0;
    if (object_get_array_size(array, &count) < 0) refuse();
    bool have_code = false;
    bool last_was_number = false;
    int64_t code = 0;
    for (uint32_t i = 0; i < count; ++i) {
        obj_ref element;
        if (object_get_array_element(doc, array, i, element.out()) < 0) refuse();
        uint32_t kind = kind_of_value(element.get());
        if (kind == QUENZ_PDF_INTEGER || kind == QUENZ_PDF_REAL) {
            double value = 0;
            if (last_was_number || object_get_real(element.get(), &value) < 0 || !std::isfinite(value) ||
                value != std::floor(value) || std::fabs(value) > 1e15)
                refuse();
            code = static_cast<int64_t>(value);
            have_code = true;
            last_was_number = true;
        } else if (kind == QUENZ_PDF_NAME) {
            if (!have_code) refuse();
            const char* name = nullptr;
            // The text lives in the array's name object, held by the record.
            if (object_get_name(element.get(), &name) < 0) refuse();
            if (code >= 0 && code <= 255) differences->slots[code] = name;
            ++code;
            last_was_number = false;
        } else {
            last_was_number = false;
        }
    }
    return differences.release();
}

void read_encoding(document* doc, object* font, QuenzPdfFontInfo* info) {
    obj_ref encoding = entry(doc, font, "Encoding");
    if (!encoding) {
        if (!info->standard) refuse();
        return;
    }
    info->has_encoding = 1;
    info->encoding_kind = object_get_type(encoding.get());
    switch (kind_of_value(encoding.get())) {
        case QUENZ_PDF_NAME: {
            const char* name = nullptr;
            if (object_get_name(encoding.get(), &name) < 0 || !is_base_encoding(name)) refuse();
            info->encoding_name = copy_text(name);
            return;
        }
        case QUENZ_PDF_DICTIONARY: {
            const char* base = nullptr;
            obj_ref base_object;
            int rc = dictionary_get_value(doc, encoding.get(), "BaseEncoding", base_object.out());
            if (rc == 0) {
                if (object_get_name(base_object.get(), &base) < 0) refuse();
            } else if (rc != QUENZ_PDF_E_NOT_FOUND) {
                refuse(rc);
            }
            if (obj_ref differences = entry(doc, encoding.get(), "Differences")) {
                info->differences = parse_differences(doc, differences.get());
            } else if (!base && !info->standard) {
                refuse();
            }
            if (base) {
                if (!is_base_encoding(base)) refuse();
                info->encoding_name = copy_text(base);
            }
            return;
        }
        default:
            refuse();
    }
}

void read_to_unicode(document* doc, object* font, QuenzPdfFontInfo* info) {
    obj_ref stream = entry(doc, font, "ToUnicode");
    if (!stream) return;
    info->to_unicode = DecodeToUnicodeStream(doc, stream.get()).release();
    if (info->to_unicode->codespaces.empty()) refuse(QUENZ_PDF_E_BAD_TOUNICODE);
}

void build_simple(document* doc, object* font, const char* subtype, QuenzPdfFontInfo* info) {
    info->subtype = copy_text(subtype);
    info->simple = 1;
    const char* base_font = name_entry(doc, font, "BaseFont");
    if (!base_font) refuse();
    info->base_font = copy_text(base_font);
    info->standard = static_cast<uint32_t>(IsStdFontName(base_font));
    obj_ref descriptor = entry(doc, font, "FontDescriptor");
    if (!descriptor) {
        if (!info->standard) refuse();
        info->missing_width = is_courier_family(base_font) ? k_courier_width : 0;
        builtin_bbox(base_font, info);
    } else {
        info->missing_width = missing_width_of(doc, descriptor.get());
        GetFontBBox(doc, descriptor.get(), info->bbox);
        read_simple_widths(doc, font, info);
    }
    read_encoding(doc, font, info);
    read_to_unicode(doc, font, info);
}

void parse_cid_widths(document* doc, object* w, QuenzPdfFontInfo* info) {
    if (kind_of_value(w) != QUENZ_PDF_ARRAY) refuse(QUENZ_PDF_E_BAD_CID_WIDTHS);
    info->cid_widths = NewCIDFontW();
    uint32_t count = 0;
    if (object_get_array_size(w, &count) < 0) refuse(QUENZ_PDF_E_BAD_CID_WIDTHS);
    auto element = [&](uint32_t index) {
        obj_ref e;
        if (object_get_array_element(doc, w, index, e.out()) < 0) refuse(QUENZ_PDF_E_BAD_CID_WIDTHS);
        return e;
    };
    constexpr int64_t k_max = UINT32_MAX;
    for (uint32_t i = 0; i < count;) {
        if (i + 1 >= count) refuse(QUENZ_PDF_E_BAD_CID_WIDTHS);
        int64_t first = integer_in(element(i).get(), 0, k_max, QUENZ_PDF_E_BAD_CID_WIDTHS);
        obj_ref next = element(i + 1);
        uint32_t kind = kind_of_value(next.get());
        if (kind == QUENZ_PDF_ARRAY) {
            uint32_t n = 0;
            if (object_get_array_size(next.get(), &n) < 0) refuse(QUENZ_PDF_E_BAD_CID_WIDTHS);
            for (uint32_t j = 0; j < n; ++j) {
                obj_ref width;
                if (object_get_array_element(doc, next.get(), j, width.out()) < 0)
                    refuse(QUENZ_PDF_E_BAD_CID_WIDTHS);
                int64_t value = integer_in(width.get(), 0, k_max, QUENZ_PDF_E_BAD_CID_WIDTHS);
                if (first + j > k_max) refuse(QUENZ_PDF_E_BAD_CID_WIDTHS);
                auto cid = static_cast<uint32_t>(first + j);
                CIDFontWAddItem(info->cid_widths, {cid_width_single, cid, cid, static_cast<uint32_t>(value)});
            }
            i += 2;
        } else if (kind == QUENZ_PDF_INTEGER || kind == QUENZ_PDF_REAL) {
            int64_t last = integer_in(next.get(), 0, k_max, QUENZ_PDF_E_BAD_CID_WIDTHS);
            if (i + 2 >= count) refuse(QUENZ_PDF_E_BAD_CID_WIDTHS);
            int64_t width = integer_in(element(i + 2).get(), 0, k_max, QUENZ_PDF_E_BAD_CID_WIDTHS);
            CIDFontWAddItem(info->cid_widths, {cid_width_range, static_cast<uint32_t>(first),
                                               static_cast<uint32_t>(last), static_cast<uint32_t>(width)});
            i += 3;
        } else {
            refuse(QUENZ_PDF_E_BAD_CID_WIDTHS);
        }
    }
}

void build_type0(document* doc, object* font, QuenzPdfFontInfo* info) {
    info->subtype = copy_text("Type0");
    info->standard = 0;
    info->simple = 0;
    const char* base_font = name_entry(doc, font, "BaseFont");
    if (!base_font) refuse();
    info->base_font = copy_text(base_font);
    obj_ref encoding = entry(doc, font, "Encoding");
    const char* cmap = nullptr;
    if (!encoding || object_get_name(encoding.get(), &cmap) < 0) refuse();
    info->has_encoding = 1;
    info->encoding_kind = object_get_type(encoding.get());
    info->encoding_name = copy_text(cmap);
    read_to_unicode(doc, font, info);
    obj_ref descendant = first_descendant(doc, font);
    if (!descendant) refuse();
    int64_t dw = 1000;
    int rc = dictionary_get_default_int_value(doc, descendant.get(), "DW", 1000, &dw);
    if (rc < 0 || dw < 0 || dw > UINT32_MAX) refuse();
    info->default_width = static_cast<uint32_t>(dw);
    if (obj_ref w = entry(doc, descendant.get(), "W")) parse_cid_widths(doc, w.get(), info);
    obj_ref descriptor = entry(doc, descendant.get(), "FontDescriptor");
    if (!descriptor) refuse();
    info->missing_width = missing_width_of(doc, descriptor.get());
    GetFontBBox(doc, descriptor.get(), info->bbox);
    if (!info->to_unicode) {
        obj_ref system = entry(doc, descendant.get(), "CIDSystemInfo");
        if (!system) refuse();
        info->registry = string_entry(doc, system.get(), "Registry");
        info->ordering = string_entry(doc, system.get(), "Ordering");
        if (!info->registry || !info->ordering) refuse();
    }
}

}  // namespace

int IsSupportType1(QuenzPdfFile_st* doc, object* font) {
    const char* base_font = name_entry(doc, font, "BaseFont");
    if (!base_font) return 0;
    bool standard = IsStdFontName(base_font) != 0;
    obj_ref encoding = entry(doc, font, "Encoding");
    if (!encoding) return standard ? 1 : 0;
    if (!encoding_passes(doc, encoding.get(), true, standard)) return 0;
    if (standard) return 1;
    return has_simple_font_entries(doc, font) ? 1 : 0;
}

int font_is_acceptable(QuenzPdfFile_st* doc, object* font) noexcept {
    return pdf_c_edge_value(0, [&] {
        const char* subtype = name_entry(doc, font, "Subtype");
        if (!subtype) return 0;
        if (std::strcmp(subtype, "Type1") == 0) return IsSupportType1(doc, font);
        if (std::strcmp(subtype, "MMType1") == 0) return is_support_mm_type1(doc, font) ? 1 : 0;
        if (std::strcmp(subtype, "TrueType") == 0) return is_support_true_type(doc, font) ? 1 : 0;
        if (std::strcmp(subtype, "Type0") == 0) return is_support_type0(doc, font) ? 1 : 0;
        return 0;
    });
}

int build_font_record(QuenzPdfFile_st* doc, object* font) noexcept {
    return pdf_c_edge([&] {
        const char* subtype = name_entry(doc, font, "Subtype");
        if (!subtype) return QUENZ_PDF_E_GENERAL;
        font_info_ptr info(NewFontInfo(font));
        if (std::strcmp(subtype, "Type0") == 0) {
            build_type0(doc, font, info.get());
        } else {
            build_simple(doc, font, subtype, info.get());
        }
        check(QuenzPdfFileAddFontInfo(doc, info.get()));
        info.release();
        return QUENZ_PDF_OK;
    });
}

void GetFontBBox(QuenzPdfFile_st* doc, object* descriptor, lib_unique<char> (&bbox)[4]) {
    obj_ref box = entry_or_none(doc, descriptor, "FontBBox");
    if (!box) throw pdf_error(QUENZ_PDF_E_NO_FONT_BBOX);
    uint32_t count = 0;
    if (kind_of_value(box.get()) != QUENZ_PDF_ARRAY || object_get_array_size(box.get(), &count) < 0 ||
        count != 4)
        throw pdf_error(QUENZ_PDF_E_BAD_FONT_BBOX);
    lib_unique<char> texts[4];
    for (uint32_t i = 0; i < 4; ++i) {
        obj_ref element;
        char* text = nullptr;
        if (object_get_array_element(doc, box.get(), i, element.out()) < 0)
            throw pdf_error(QUENZ_PDF_E_BAD_FONT_BBOX);
        uint32_t kind = kind_of_value(element.get());
        if (kind != QUENZ_PDF_INTEGER && kind != QUENZ_PDF_REAL) throw pdf_error(QUENZ_PDF_E_BAD_FONT_BBOX);
        check(object_get_real_string(element.get(), &text));
        texts[i].reset(text);
    }
    for (int i = 0; i < 4; ++i) bbox[i] = std::move(texts[i]);
}

}  // namespace quenz::pdf
