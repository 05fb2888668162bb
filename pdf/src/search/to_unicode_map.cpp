/*
 * Parses the text of a ToUnicode CMap into a map and uses that map to turn the bytes of a shown
 * string into code points. parse_to_unicode_map cuts the text into items with cmap_text and hands
 * them to the reader of the open section, which appends codespace ranges or entries in CMap order.
 * index_entries has to run after the last entry is added, because find_entry searches the index
 * lists it builds. GetTextCodeFromToUnicodeTable then splits the bytes into codes, looks each one
 * up and appends the result to a run. Malformed text leaves as an exception, so the readers pass
 * no error codes.
 */
#include "search/to_unicode_map.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/edge.h"
#include "core/narrow.h"
#include "font_data/no_value.h"
#include "stream/stream_io.h"
#include "syntax/char_class.h"

namespace quenz::pdf {
namespace {

constexpr uint32_t k_max_code_point = 0x10FFFF;

[[noreturn]] void malformed() {
    throw pdf_error(QUENZ_PDF_E_BAD_TOUNICODE);
}

// The hexadecimal digits between "<" and ">", or false when the item is not
// of that form.
bool hex_digits(std::string_view item, std::string_view* digits) {
    // GetString gives an empty item at the end of the text, so the size is tested before front()
    // and back() are called. "<>" passes with no digits; both decoders below turn it away
    // themselves.
    if (item.size() < 2 || item.front() != '<' || item.back() != '>') return false;
    *digits = item.substr(1, item.size() - 2);
    for (char c : *digits)
        if (hex_value(static_cast<uint8_t>(c)) < 0) return false;
    return true;
}

// The big-endian value of checked hexadecimal digits (at most eight).
uint32_t hex_number(std::string_view digits) {
    uint32_t value = 0;
    // Each digit shifts the value by four bits, so eight digits fill the 32 bits and a ninth would
    // push the first one out. The callers limit the length.
    for (char c : digits) value = value << 4 | static_cast<uint32_t>(hex_value(static_cast<uint8_t>(c)));
    return value;
}

// A code: "<" + 2 to 8 digits (an even number) + ">", big-endian.
bool HexStringDecode(std::string_view item, uint32_t* value, uint32_t* byte_count) {
    std::string_view digits;
    // The byte count comes from the digits as written, leading zeros included: <41> and <0041>
    // both have the value 0x41, but with one and two bytes.
    if (!hex_digits(item, &digits) || digits.size() < 2 || digits.size() > 8 || digits.size() % 2 != 0)
        return false;
    *value = hex_number(digits);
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
        uint32_t code_point = hex_number(digits.substr(i, 4));
        // A high surrogate takes its low partner in the same pass, so a low surrogate met here has
        // none before it.
        if (code_point >= 0xDC00 && code_point <= 0xDFFF) return false;  // a low surrogate alone
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            // Steps to the second unit of the pair; the loop's own step then moves past it. A high
            // surrogate that ends the item is malformed.
            i += 4;
            if (i >= digits.size()) return false;
            uint32_t low = hex_number(digits.substr(i, 4));
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Each surrogate carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
        }
        // Tested before the write, so a fifth code point fails instead of running past the
        // caller's array of four. A surrogate pair counts as one.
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
    // Does no bounds check; callers test at_end() or remaining() first.
    uint8_t peek() const noexcept { return text_[at_]; }
    void advance(size_t count) noexcept { at_ += count; }

    void SkipSpaceAndComment() noexcept { at_ = skip_white_and_comments(text_, length_, at_); }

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
        // On failure the position stays at the end of the text. The caller treats this as
        // malformed and does not read on.
        if (at_ >= length_) return false;
        ++at_;
        *element = view(start, at_);
        return true;
    }

private:
    // The views point into the caller's text, so they last only as long as that text. The map
    // keeps decoded numbers and no views, and so can outlive it.
    std::string_view view(size_t start, size_t end) const noexcept {
        return {reinterpret_cast<const char*>(text_) + start, end - start};
    }

    const uint8_t* text_;
    size_t length_;
    size_t at_ = 0;
};

void AddToUnicodeMapItem(QuenzPdfToUnicodeMap& map, const to_unicode_entry& entry) {
    // Grows the capacity by doubling: from the eight entries reserved by the parser to 16, then
    // 32.
    if (map.entries.size() == map.entries.capacity()) map.entries.reserve(map.entries.size() * 2);
    map.entries.push_back(entry);
}

to_unicode_entry single_entry(uint32_t code, std::string_view destination) {
    // Zeroes the code points that the destination does not fill.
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
    // Comparing the written lengths first makes both ends the same number of bytes, which is why
    // high_bytes is not used afterwards. <00> with <FFFF> is malformed.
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
    // The position is on "[", and even an array without elements needs more than that one
    // character.
    if (text.remaining() < 3) malformed();
    text.advance(1);
    text.SkipSpaceAndComment();
    if (text.at_end() || text.peek() != '<') malformed();
    pdf_vector<std::string_view> elements;
    for (;;) {
        std::string_view element;
        // Elements end at their ">", so unlike items from GetString they may follow each other
        // without white space.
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
    // Codes 0x10 to 0x12 need three elements; two are malformed, and those beyond the third are
    // ignored. Past this test needed is no larger than elements.size(), so the cast of i to size_t
    // below loses nothing.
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
    // Counting up from the low code works on one code point only, so a longer destination is
    // accepted in the single and array forms but not here.
    if (entry.count != 1) malformed();
    entry.kind = k_to_unicode_range;
    // Low 0 with high 0x1FFFF is cut to 0xFFFF. The sum is taken in 64 bits because a low code
    // near 0xFFFFFFFF would wrap round.
    entry.high = static_cast<uint32_t>(std::min<uint64_t>(high, uint64_t{low} + k_max_bfrange_codes - 1));
    AddToUnicodeMapItem(map, entry);
}

using indexed = QuenzPdfToUnicodeMap::indexed;

// Expects empty index lists and ranges_disjoint still true, as in a new map. The index refers to
// entries by position, so entries must not be reordered or removed afterwards.
void index_entries(QuenzPdfToUnicodeMap& map) {
    for (uint32_t i = 0; i < map.entries.size(); ++i) {
        const to_unicode_entry& entry = map.entries[i];
        (entry.kind == k_to_unicode_single ? map.singles : map.ranges).push_back({entry.low, i});
    }
    // Stable: of several entries for one code, the first stays in front.
    auto by_code = [](const indexed& a, const indexed& b) { return a.code < b.code; };
    std::stable_sort(map.singles.begin(), map.singles.end(), by_code);
    // unique compares neighbours only and keeps the first of each group, so it depends on the
    // stable sort just before it.
    map.singles.erase(std::unique(map.singles.begin(), map.singles.end(),
                                  [](const indexed& a, const indexed& b) { return a.code == b.code; }),
                      map.singles.end());
    // Sorts a copy, because map.ranges has to keep its CMap order if an overlap turns up.
    pdf_vector<indexed> sorted = map.ranges;
    std::stable_sort(sorted.begin(), sorted.end(), by_code);
    // Ranges 0x10 to 0x1F and 0x20 to 0x2F are disjoint; with 0x20 as the first one's end they
    // share a code and the flag turns false. Comparing neighbours is enough while no overlap has
    // been found, since the ends then rise along with the low codes.
    for (size_t i = 1; i < sorted.size() && map.ranges_disjoint; ++i)
        map.ranges_disjoint = map.entries[sorted[i - 1].entry].high < sorted[i].code;
    if (map.ranges_disjoint) map.ranges = std::move(sorted);
}

bool range_covers(const QuenzPdfToUnicodeMap& map, const indexed& range, uint32_t code) {
    return range.code <= code && code <= map.entries[range.entry].high;
}

// The first entry in CMap order that covers the code, or null.
const to_unicode_entry* find_entry(const QuenzPdfToUnicodeMap& map, uint32_t code) {
    auto below = [](const indexed& a, uint32_t c) { return a.code < c; };
    // Stands for "nothing found" and also loses every std::min against a real index.
    uint32_t first = UINT32_MAX;
    auto single = std::lower_bound(map.singles.begin(), map.singles.end(), code, below);
    if (single != map.singles.end() && single->code == code) first = single->entry;
    if (map.ranges_disjoint) {
        // The last range starting at or below the code is the only candidate.
        auto after = std::upper_bound(map.ranges.begin(), map.ranges.end(), code,
                                      [](uint32_t c, const indexed& a) { return c < a.code; });
        // A range found here replaces the single entry only if it stands earlier in the CMap.
        if (after != map.ranges.begin() && range_covers(map, *(after - 1), code))
            first = std::min(first, (after - 1)->entry);
    } else {
        for (const indexed& range : map.ranges) {
            // This list is in CMap order, so its entry indexes rise. Once they pass the single
            // entry already found, no later range can win.
            if (range.entry > first) break;
            if (range_covers(map, range, code)) {
                first = range.entry;
                break;
            }
        }
    }
    return first == UINT32_MAX ? nullptr : &map.entries[first];
}

// Appends the code point(s) of one code.
void append_code(const to_unicode_entry* entry, uint32_t code, code_point_run& run) {
    if (entry == nullptr) {
        run.code_points.push_back(k_no_value);
        run.per_code_counts.push_back(1);
    } else if (entry->kind == k_to_unicode_single) {
        run.code_points.insert(run.code_points.end(), entry->code_points, entry->code_points + entry->count);
        run.per_code_counts.push_back(entry->count);
    } else {
        // With low code 0x20 mapped to 0x41, code 0x23 gives 0x41 + 3 = 0x44. The 64-bit sum
        // cannot wrap, so a result above the Unicode limit is seen as such and becomes k_no_value.
        uint64_t code_point = uint64_t{entry->code_points[0]} + (code - entry->low);
        run.code_points.push_back(code_point <= k_max_code_point ? static_cast<uint32_t>(code_point)
                                                                 : k_no_value);
        run.per_code_counts.push_back(1);
    }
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
    // A section opens again only while no other is open with it.
    auto begin = [](bool& section, bool other, bool another) {
        if (section && (other || another)) malformed();
        section = true;
    };
    auto end = [](bool& section) {
        if (!section) malformed();
        section = false;
    };
    // Keywords are tested before the open sections, so a begin or end word is not read as data. If
    // several sections are open, codespace takes the item before bfchar, and bfchar before
    // bfrange.
    while (!text.at_end()) {
        std::string_view item = text.GetString();
        if (item == "begincodespacerange") {
            begin(codespace, bfrange, bfchar);
        } else if (item == "endcodespacerange") {
            end(codespace);
        } else if (item == "beginbfrange") {
            begin(bfrange, codespace, bfchar);
        } else if (item == "endbfrange") {
            end(bfrange);
        } else if (item == "beginbfchar") {
            begin(bfchar, codespace, bfrange);
        } else if (item == "endbfchar") {
            end(bfchar);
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
    index_entries(*map);
    return map;
}

to_unicode_map_ptr DecodeToUnicodeStream(QuenzPdfFile_st* document, QuenzPdfObject_st* stream) {
    decoded_stream decoded = decode_stream(document, stream);
    return parse_to_unicode_map(decoded.bytes.get(), decoded.length);
}

code_point_run GetTextCodeFromToUnicodeTable(const QuenzPdfToUnicodeMap& map, const uint8_t* codes,
                                             uint32_t length) {
    code_point_run run;
    run.code_points.reserve(length + 8);
    run.per_code_counts.reserve(length);
    uint32_t at = 0;
    while (at < length) {
        uint32_t code = 0, code_length = 0;
        // Sees only the bytes that are left. If no codespace range matches, the whole call fails
        // and the codes mapped so far are dropped.
        if (!match_codespace(map.codespaces.data(), narrow<uint32_t>(map.codespaces.size()), codes + at,
                             length - at, &code, &code_length))
            throw pdf_error(QUENZ_PDF_E_TOUNICODE_CODE);
        // One count is pushed for each code, so per_code_counts tells which code points belong to
        // which code.
        append_code(find_entry(map, code), code, run);
        at += code_length;
    }
    return run;
}

}  // namespace quenz::pdf
