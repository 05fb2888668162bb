#include "search/to_unicode_map.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/edge.h"
#include "font_data/no_value.h"
#include "object/object.h"
#include "stream/stream_io.h"
#include "syntax/char_class.h"

namespace quenz::pdf {
namespace {

constexpr uint32_t k_max_code_point = 0x10FFFF;

[[noreturn]] void malformed() {
    throw pdf_error(QUENZ_PDF_E_BAD_TOUNICODE);
}

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hexadecimal digits between "<" and ">", or false when the item is not
// of that form.
bool hex_digits(std::string_view item, std::string_view* digits) {
    if (item.size() < 2 || item.front() != '<' || item.back() != '>') return false;
    *digits = item.substr(1, item.size() - 2);
    for (char c : *digits)
        if (hex_value(static_cast<uint8_t>(c)) < 0) return false;
    return true;
}

// A code: "<" + 2 to 8 digits (an even number) + ">", big-endian.
bool HexStringDecode(std::string_view item, uint32_t* value, uint32_t* byte_count) {
    std::string_view digits;
    if (!hex_digits(item, &digits) || digits.size() < 2 || digits.size() > 8 || digits.size() % 2 != 0)
        return false;
    uint32_t v = 0;
    for (char c : digits) v = v << 4 | static_cast<uint32_t>(hex_value(static_cast<uint8_t>(c)));
    *value = v;
    *byte_count = static_cast<uint32_t>(digits.size() / 2);
    return true;
}

// A destination: UTF-16BE units ("<" + a multiple of four digits + ">"),
// decoded into one to four code points.
bool HexUTF16BEStringDecode(std::string_view item, uint32_t* code_points, uint32_t* count) {
    std::string_view digits;
    if (!hex_digits(item, &digits) || digits.empty() || digits.size() % 4 != 0) return false;
    uint32_t n = 0;
    for (size_t i = 0; i < digits.size(); i += 4) {
        uint32_t unit = 0;
        for (size_t j = 0; j < 4; ++j)
            unit = unit << 4 | static_cast<uint32_t>(hex_value(static_cast<uint8_t>(digits[i + j])));
        uint32_t code_point = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            i += 4;
            if (i >= digits.size()) return false;
            uint32_t low = 0;
            for (size_t j = 0; j < 4; ++j)
                low = low << 4 | static_cast<uint32_t>(hex_value(static_cast<uint8_t>(digits[i + j])));
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        if (n == k_max_code_points_per_code) return false;
        code_points[n++] = code_point;
    }
    *count = n;
    return true;
}

// The CMap text as items separated by white space.
class cmap_text {
public:
    cmap_text(const uint8_t* text, size_t length) noexcept : text_(text), length_(length) {}

    bool at_end() const noexcept { return at_ >= length_; }
    size_t remaining() const noexcept { return length_ - at_; }
    uint8_t peek() const noexcept { return text_[at_]; }
    void advance(size_t count) noexcept { at_ += count; }

    void SkipSpaceAndComment() noexcept {
        while (at_ < length_) {
            if (is_white(text_[at_])) {
                ++at_;
            } else if (text_[at_] == '%') {
                while (at_ < length_ && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
                if (at_ < length_ && text_[at_] == '\r') ++at_;
                if (at_ < length_ && text_[at_] == '\n') ++at_;
            } else {
                break;
            }
        }
    }

    // The next item: the run up to white space or the end; empty when only
    // white space and comments remain.
    std::string_view GetString() noexcept {
        SkipSpaceAndComment();
        size_t start = at_;
        while (at_ < length_ && !is_white(text_[at_])) ++at_;
        return view(start, at_);
    }

    // From a "<" to the next ">" included; false when no ">" follows.
    bool hex_element(std::string_view* element) noexcept {
        size_t start = at_;
        while (at_ < length_ && text_[at_] != '>') ++at_;
        if (at_ >= length_) return false;
        ++at_;
        *element = view(start, at_);
        return true;
    }

private:
    std::string_view view(size_t start, size_t end) const noexcept {
        return {reinterpret_cast<const char*>(text_) + start, end - start};
    }

    const uint8_t* text_;
    size_t length_;
    size_t at_ = 0;
};

void AddToUnicodeMapItem(QuenzPdfToUnicodeMap& map, const to_unicode_entry& entry) {
    if (map.entries.size() == map.entries.capacity()) map.entries.reserve(map.entries.size() * 2);
    map.entries.push_back(entry);
}

to_unicode_entry single_entry(uint32_t code, std::string_view destination) {
    to_unicode_entry entry{};
    entry.kind = k_to_unicode_single;
    entry.low = entry.high = code;
    if (!HexUTF16BEStringDecode(destination, entry.code_points, &entry.count)) malformed();
    return entry;
}

uint32_t read_code(cmap_text& text) {
    uint32_t value = 0, byte_count = 0;
    if (!HexStringDecode(text.GetString(), &value, &byte_count)) malformed();
    return value;
}

void read_codespace_range(cmap_text& text, QuenzPdfToUnicodeMap& map, std::string_view low_item) {
    std::string_view high_item = text.GetString();
    codespace_range range{};
    uint32_t high_bytes = 0;
    if (low_item.size() != high_item.size() || !HexStringDecode(low_item, &range.low, &range.byte_count) ||
        !HexStringDecode(high_item, &range.high, &high_bytes))
        malformed();
    if (map.codespaces.size() == map.codespaces.capacity()) map.codespaces.reserve(map.codespaces.size() * 2);
    map.codespaces.push_back(range);
}

void read_bfchar(cmap_text& text, QuenzPdfToUnicodeMap& map, std::string_view code_item) {
    uint32_t code = 0, byte_count = 0;
    if (!HexStringDecode(code_item, &code, &byte_count)) malformed();
    AddToUnicodeMapItem(map, single_entry(code, text.GetString()));
}

// The array form of a bfrange: one destination per code from low on.
void read_bfrange_array(cmap_text& text, QuenzPdfToUnicodeMap& map, uint32_t low, uint32_t high) {
    if (text.remaining() < 3) malformed();
    text.advance(1);
    text.SkipSpaceAndComment();
    if (text.at_end() || text.peek() != '<') malformed();
    pdf_vector<std::string_view> elements;
    for (;;) {
        std::string_view element;
        if (!text.hex_element(&element)) malformed();
        elements.push_back(element);
        text.SkipSpaceAndComment();
        if (text.at_end()) malformed();
        if (text.peek() == ']') {
            text.advance(1);
            break;
        }
        if (text.peek() != '<') malformed();
    }
    // 64 bits: low 0 and high FFFFFFFF cover 2^32 codes.
    uint64_t needed = uint64_t{high} - low + 1;
    if (elements.size() < needed) malformed();
    for (uint64_t i = 0; i < needed; ++i)
        AddToUnicodeMapItem(map,
                            single_entry(static_cast<uint32_t>(low + i), elements[static_cast<size_t>(i)]));
}

void read_bfrange(cmap_text& text, QuenzPdfToUnicodeMap& map, std::string_view low_item) {
    uint32_t low = 0, byte_count = 0;
    if (!HexStringDecode(low_item, &low, &byte_count)) malformed();
    uint32_t high = read_code(text);
    if (low > high) malformed();
    text.SkipSpaceAndComment();
    if (text.at_end()) malformed();
    if (text.peek() == '[') {
        read_bfrange_array(text, map, low, high);
        return;
    }
    if (text.peek() != '<') malformed();
    to_unicode_entry entry = single_entry(low, text.GetString());
    if (entry.count != 1) malformed();
    entry.kind = k_to_unicode_range;
    entry.high = static_cast<uint32_t>(std::min<uint64_t>(high, uint64_t{low} + k_max_bfrange_codes - 1));
    AddToUnicodeMapItem(map, entry);
}

// The code point(s) of one code under one entry; false when the entry does
// not cover the code.
bool entry_maps(const to_unicode_entry& entry, uint32_t code, code_point_run& run) {
    if (entry.kind == k_to_unicode_single) {
        if (entry.low != code) return false;
        run.code_points.insert(run.code_points.end(), entry.code_points, entry.code_points + entry.count);
        run.per_code_counts.push_back(entry.count);
        return true;
    }
    if (code < entry.low || code > entry.high) return false;
    uint64_t code_point = uint64_t{entry.code_points[0]} + (code - entry.low);
    run.code_points.push_back(code_point <= k_max_code_point ? static_cast<uint32_t>(code_point)
                                                             : k_no_value);
    run.per_code_counts.push_back(1);
    return true;
}

}  // namespace

void FreeToUnicodeMapTable(QuenzPdfToUnicodeMap* map) noexcept {
    free_record(map);
}

to_unicode_map_ptr parse_to_unicode_map(const uint8_t* bytes, size_t length) {
    to_unicode_map_ptr map(make_record<QuenzPdfToUnicodeMap>());
    map->codespaces.reserve(8);
    map->entries.reserve(8);
    cmap_text text(bytes, length);
    bool codespace = false, bfchar = false, bfrange = false;
    while (!text.at_end()) {
        std::string_view item = text.GetString();
        if (item == "begincodespacerange") {
            if (codespace && (bfrange || bfchar)) malformed();
            codespace = true;
        } else if (item == "endcodespacerange") {
            if (!codespace) malformed();
            codespace = false;
        } else if (item == "beginbfrange") {
            if (bfrange && (codespace || bfchar)) malformed();
            bfrange = true;
        } else if (item == "endbfrange") {
            if (!bfrange) malformed();
            bfrange = false;
        } else if (item == "beginbfchar") {
            if (bfchar && (codespace || bfrange)) malformed();
            bfchar = true;
        } else if (item == "endbfchar") {
            if (!bfchar) malformed();
            bfchar = false;
        } else if (codespace) {
            read_codespace_range(text, *map, item);
        } else if (bfchar) {
            read_bfchar(text, *map, item);
        } else if (bfrange) {
            read_bfrange(text, *map, item);
        }
        // Anything outside the sections (header, dictionary entries, the
        // counts before the begin keywords) is skipped.
    }
    return map;
}

to_unicode_map_ptr DecodeToUnicodeStream(QuenzPdfFile_st* document, QuenzPdfObject_st* stream) {
    object* target = nullptr;
    check(stream_target(stream, &target));
    uint8_t* bytes = nullptr;
    uint64_t length = 0;
    check(stream_decode_all(document, target, &bytes, &length));
    lib_unique<uint8_t> owned(bytes);
    return parse_to_unicode_map(owned.get(), length);
}

code_point_run GetTextCodeFromToUnicodeTable(const QuenzPdfToUnicodeMap& map, const uint8_t* codes,
                                             uint32_t length) {
    code_point_run run;
    run.code_points.reserve(length + 8);
    run.per_code_counts.reserve(length);
    uint32_t at = 0;
    while (at < length) {
        uint32_t code = 0, code_length = 0;
        if (!match_codespace(map.codespaces.data(), static_cast<uint32_t>(map.codespaces.size()), codes + at,
                             length - at, &code, &code_length))
            throw pdf_error(QUENZ_PDF_E_TOUNICODE_CODE);
        bool mapped = false;
        for (const to_unicode_entry& entry : map.entries)
            if ((mapped = entry_maps(entry, code, run))) break;
        if (!mapped) {
            run.code_points.push_back(k_no_value);
            run.per_code_counts.push_back(1);
        }
        at += code_length;
    }
    return run;
}

}  // namespace quenz::pdf
