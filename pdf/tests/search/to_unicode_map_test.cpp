// ToUnicode maps: parsing CMap text (codespace ranges, bfchar, the two
// bfrange forms, malformed text) and mapping shown bytes.
#include "search/to_unicode_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edge.h"
#include "font_data/no_value.h"
#include "pdf_writer.h"
#include "test_support.h"

namespace quenz::pdf {
namespace {

// Expected for a code that lies in a codespace but that no entry covers. Such a code still yields
// one code point, so it adds 1 to the per-code counts instead of vanishing from the result.
constexpr uint32_t none = k_no_value;

// The code points and per-code counts of the bytes under the map made of
// the text; a failure gives its code as the only "code point".
struct mapped {
    // Flat list over all codes in the order they were shown; only per_code tells where one code's
    // share ends.
    std::vector<uint32_t> code_points;
    // One element for each code read, not for each byte. If <01> maps to two code points and is
    // shown twice, this is {2, 2} and code_points holds four values.
    std::vector<uint32_t> per_code;
    bool operator==(const mapped& other) const {
        return code_points == other.code_points && per_code == other.per_code;
    }
};
// GoogleTest prints both sides of a failed EXPECT_EQ through this. Code points come out in hex and
// counts in decimal, so a failure code shows as its 32-bit pattern: -143 prints as ffffff71.
std::ostream& operator<<(std::ostream& out, const mapped& m) {
    out << "{";
    for (uint32_t c : m.code_points) out << std::hex << c << " ";
    out << "/ ";
    for (uint32_t c : m.per_code) out << std::dec << c << " ";
    return out << "}";
}
// The cast is needed because a negative int may not narrow inside braces. The empty count list
// keeps a failure from equalling a real result, where each code read leaves a count.
mapped failed(int code) {
    return {{static_cast<uint32_t>(code)}, {}};
}

// Parsing and mapping share one try block, so a row that expects failed() does not tell which of
// the two steps threw. Exceptions other than pdf_error escape and fail the test.
mapped map_bytes(const std::string& cmap, std::vector<uint8_t> bytes) {
    try {
        to_unicode_map_ptr map =
            parse_to_unicode_map(reinterpret_cast<const uint8_t*>(cmap.data()), cmap.size());
        code_point_run run =
            GetTextCodeFromToUnicodeTable(*map, bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The iterator pairs copy the values out of the run, so the result stays valid after the
        // run and the map are gone.
        return {{run.code_points.begin(), run.code_points.end()},
                {run.per_code_counts.begin(), run.per_code_counts.end()}};
    } catch (const pdf_error& e) {
        return failed(e.code());
    }
}

// CMap text in the shape fonts carry, around the given sections.
std::string cmap_text(const std::string& sections, const std::string& codespace = "<00> <FF>") {
    // Both arguments are pasted in unchanged, which lets a test pass broken text. The count before
    // begincodespacerange stays 1 even when the caller gives two ranges, as the row with one- and
    // two-byte codespaces does; that row expects both ranges to work, so the count must not limit
    // what is read. The text already closes its codespace section, so one more endcodespacerange
    // in the sections is a second one.
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
           "1 begincodespacerange\n" +
           codespace + "\nendcodespacerange\n" + sections +
           "\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Each row builds its own map, so no entry or codespace carries over from one row to the next.
TEST(ToUnicodeMap, MapsThroughBfcharAndBfrange) {
    struct row {
        const char* what;
        // Either wrapped by cmap_text or given bare. Bare text is used where the map must have no
        // codespace section, or must end with a section still open.
        std::string cmap;
        // How many bytes form a code depends on the codespaces. With <00> <80> and <8140> <FEFE>,
        // the bytes 41 81 40 are two codes, 41 and 8140.
        std::vector<uint8_t> bytes;
        // Destinations are UTF-16, so D83D DE00 is one code point: 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600. A range adds the distance from its low code: with <61> <63> <0061>, code 62
        // gives 0x62, and 64 is outside and gives none.
        mapped expected;
    };
    // Codespaces are compared byte by byte, not as whole numbers: 81FF lies between 8140 and FEFE
    // as a number, yet it fails because its second byte FF is above FE. The capped range covers
    // codes 0 to FFFF, so 0000FFFF gives 0x41 + 0xFFFF while 00010000 is unmapped. The range that
    // starts at DBFF DFFE, which is 0x10FFFE, has one more valid value, and code 02 gives none
    // instead of a number beyond Unicode.
    const row rows[] = {
        {"bfchar, bfrange and an unmapped code",
         cmap_text("1 beginbfchar\n<41> <0041>\nendbfchar\n1 beginbfrange\n<61> <63> <0061>\nendbfrange"),
         {0x41, 0x62, 0x64},
         {{0x41, 0x62, none}, {1, 1, 1}}},
        {"a destination of two code points",
         cmap_text("1 beginbfchar\n<01> <00660066>\nendbfchar"),
         {0x01, 0x01},
         {{0x66, 0x66, 0x66, 0x66}, {2, 2}}},
        {"a surrogate pair",
         cmap_text("1 beginbfchar\n<01> <D83DDE00>\nendbfchar"),
         {0x01},
         {{0x1F600}, {1}}},
        {"the array form, spaced",
         cmap_text("1 beginbfrange\n<01> <03> [<0041> <0042> <00430044>]\nendbfrange"),
         {0x01, 0x02, 0x03},
         {{0x41, 0x42, 0x43, 0x44}, {1, 1, 2}}},
        {"the array form, unspaced, a fourth element ignored",
         cmap_text("1 beginbfrange\n<01> <03> [<0041><0042><0043><0044>]\nendbfrange"),
         {0x03, 0x04},
         {{0x43, none}, {1, 1}}},
        {"the first entry that covers a code wins",
         cmap_text("1 beginbfrange\n<20> <7E> <0020>\nendbfrange\n1 beginbfchar\n<41> <0061>\nendbfchar"),
         {0x41},
         {{0x41}, {1}}},
        {"two-byte codes",
         cmap_text("2 beginbfchar\n<0003> <4E00>\n<0004> <7535>\nendbfchar", "<0000> <FFFF>"),
         {0x00, 0x03, 0x00, 0x04},
         {{0x4E00, 0x7535}, {1, 1}}},
        {"one- and two-byte codespaces in their order",
         cmap_text("1 beginbfchar\n<8140> <4E02>\nendbfchar", "<00> <80>\n<8140> <FEFE>"),
         {0x41, 0x81, 0x40},
         {{none, 0x4E02}, {1, 1}}},
        {"a range counting past the end of Unicode",
         cmap_text("1 beginbfrange\n<00> <FF> <DBFFDFFE>\nendbfrange"),
         {0x00, 0x01, 0x02},
         {{0x10FFFE, 0x10FFFF, none}, {1, 1, 1}}},
        {"a full 32-bit range is capped at 65,536 codes",
         cmap_text("1 beginbfrange\n<00000000> <FFFFFFFF> <0041>\nendbfrange", "<00000000> <FFFFFFFF>"),
         {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00},
         {{0x41 + 0xFFFF, none}, {1, 1}}},
        {"a comment between entries",
         cmap_text("1 beginbfchar % one entry\n<41> % the code\n<0042>\nendbfchar"),
         {0x41},
         {{0x42}, {1}}},
        {"beginbfchar twice",
         cmap_text("beginbfchar beginbfchar <41> <0042> endbfchar"),
         {0x41},
         {{0x42}, {1}}},
        {"beginbfchar inside an open bfrange", "beginbfrange beginbfchar", {}, {{}, {}}},
        {"a section left open at the end",
         "begincodespacerange <00> <FF> endcodespacerange beginbfchar <41> <0042>",
         {0x41},
         {{0x42}, {1}}},
        {"no bytes", cmap_text(""), {}, {{}, {}}},
        {"a byte outside every codespace", cmap_text("", "<20> <7E>"), {0x41, 0x7F}, failed(-143)},
        {"a map without a codespace section", "1 beginbfchar <41> <0042> endbfchar", {0x41}, failed(-143)},
        {"an empty stream", "", {0x41}, failed(-143)},
        {"8140 matches, 813F does not", cmap_text("", "<8140> <FEFE>"), {0x81, 0x3F}, failed(-143)},
        {"81 FF does not: FF lies above FE", cmap_text("", "<8140> <FEFE>"), {0x81, 0xFF}, failed(-143)},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each row that differs, under its
    // description.
    for (const row& r : rows) EXPECT_EQ(map_bytes(r.cmap, r.bytes), r.expected) << r.what;
}

// Only the parser runs here, so each text must be refused while it is read, before a byte is
// mapped. Many rows sit one step away from an accepted text in the test above, and a change that
// loosens or tightens the parser should be checked against both tables.
TEST(ToUnicodeMap, MalformedTextIsRefused) {
    struct row {
        const char* what;
        // Bare strings are used where the text has to stop at an exact point. Inside cmap_text the
        // trailing endcmap and what follows would supply further items, and the end of input would
        // not be reached there.
        std::string cmap;
    };
    // An array for <01> to <03> needs three elements: two are refused, while a surplus fourth is
    // accepted above. Strings inside an array may touch, but <41><0041> outside one is a single
    // item and no valid code. One nested beginbfchar inside an open bfrange is accepted above; the
    // second one here is not. D83D must be followed by a low surrogate, which 0041 is not.
    const row rows[] = {
        {"two code points for a bfrange", cmap_text("1 beginbfrange\n<01> <02> <00660066>\nendbfrange")},
        {"an array one element short", cmap_text("1 beginbfrange\n<01> <03> [<0041> <0042>]\nendbfrange")},
        {"an array of the full 32-bit range",
         cmap_text("1 beginbfrange\n<00000000> <FFFFFFFF> [<0041>]\nendbfrange")},
        {"an array element without >", cmap_text("1 beginbfrange\n<01> <01> [<0041 ]\nendbfrange")},
        {"an array cut by the end", "1 beginbfrange <01> <01> [<0041>"},
        {"an array followed by too little", "beginbfrange <01> <01> [<"},
        {"an array whose first element is no string", cmap_text("beginbfrange <01> <01> [ 41 ] endbfrange")},
        {"a bfrange destination of another form", cmap_text("beginbfrange <01> <02> 0041 endbfrange")},
        {"a bfrange cut after its high code", "beginbfrange <01> <02>   "},
        {"low above high", cmap_text("1 beginbfrange\n<03> <01> <0041>\nendbfrange")},
        {"a lone low surrogate", cmap_text("1 beginbfchar\n<01> <DE00>\nendbfchar")},
        {"a high surrogate at the end", cmap_text("1 beginbfchar\n<01> <D83D>\nendbfchar")},
        {"a high surrogate before a BMP unit", cmap_text("1 beginbfchar\n<01> <D83D0041>\nendbfchar")},
        {"five code points for one code", cmap_text("1 beginbfchar\n<01> <00410042004300440045>\nendbfchar")},
        {"a destination of three digits", cmap_text("1 beginbfchar\n<01> <041>\nendbfchar")},
        {"an empty destination", cmap_text("1 beginbfchar\n<01> <>\nendbfchar")},
        {"a destination cut by the end", "beginbfchar <01>"},
        {"a code of nine digits", cmap_text("1 beginbfchar\n<123456789> <0041>\nendbfchar")},
        {"a code of ten digits", cmap_text("1 beginbfchar\n<0123456789> <0041>\nendbfchar")},
        {"a code of one digit", cmap_text("1 beginbfchar\n<1> <0041>\nendbfchar")},
        {"a code that is not hexadecimal", cmap_text("1 beginbfchar\n<0G> <0041>\nendbfchar")},
        {"two strings without space form one item", cmap_text("1 beginbfchar\n<41><0041>\nendbfchar")},
        {"a high code joined to its array", cmap_text("1 beginbfrange\n<01> <01>[<0041>]\nendbfrange")},
        {"bounds of different lengths", cmap_text("", "<00> <FFFF>")},
        {"a bound that is no code", cmap_text("", "00 FF")},
        {"endbfchar without beginbfchar", cmap_text("endbfchar")},
        {"endbfrange without beginbfrange", cmap_text("endbfrange")},
        {"endcodespacerange twice", cmap_text("endcodespacerange")},
        {"beginbfchar again inside bfrange and bfchar", "beginbfrange beginbfchar beginbfchar"},
        {"beginbfrange again inside bfrange and bfchar", "beginbfchar beginbfrange beginbfrange"},
        {"begincodespacerange again inside a bfchar", "beginbfchar begincodespacerange begincodespacerange"},
        {"a keyword as an entry", cmap_text("beginbfchar <41> endbfchar")},
    };
    for (const row& r : rows) {
        try {
            parse_to_unicode_map(reinterpret_cast<const uint8_t*>(r.cmap.data()), r.cmap.size());
            // Reached only when nothing was thrown. ADD_FAILURE records the failure without
            // leaving the loop, so the remaining rows are still tried.
            ADD_FAILURE() << r.what << ": accepted";
        } catch (const pdf_error& e) {
            EXPECT_EQ(e.code(), QUENZ_PDF_E_BAD_TOUNICODE) << r.what;
        }
    }
}

// The index finds what a scan of the entries in CMap order finds: the first
// entry that covers the code, over maps whose entries overlap in every way
// (a single before and after a range, ranges inside ranges, repeats).
TEST(ToUnicodeMap, FirstCoveringEntryWinsWhateverTheOverlap) {
    // A fixed seed makes each run build the same 200 maps, so the round number in a failure
    // message is enough to find the case again.
    uint32_t seed = 12345;
    // Returns 0 to n - 1; n must not be zero. The upper half of the state is used because the low
    // bits of a generator modulo 2^32 repeat after short periods.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 200; ++round) {
        std::string sections;
        // Even rounds keep their ranges apart, odd rounds let them overlap. The single codes may
        // fall inside a range in both kinds of round.
        const bool disjoint = round % 2 == 0;
        // The lowest code above the latest range; ranges of an even round start here or up to
        // three codes later.
        uint32_t next_low = 0;
        for (int i = 0, n = 1 + static_cast<int>(next(12)); i < n; ++i) {
            // The longest line, a bfrange, takes 41 characters and the terminator, so 64 is enough
            // while codes stay at two digits and destinations at four.
            char line[64];
            // Destinations reveal which entry answered: singles use 0x100 to 0x13F, and the range
            // at index i starts at 0x1000 * (i + 1). With i at most 11 and at most eight codes in
            // a range, the largest is 0xC007, below the surrogates at 0xD800.
            if (next(2) == 0) {
                std::snprintf(line, sizeof line, "beginbfchar <%02X> <%04X> endbfchar\n", next(64),
                              0x100 + next(64));
            } else {
                uint32_t low = disjoint ? next_low + next(4) : next(64);
                uint32_t high = low + next(8);
                // A code above FF would print with three digits and leave the one-byte codespace.
                // Stopping keeps the entries collected so far.
                if (high > 0xFF) break;
                next_low = high + 1;
                std::snprintf(line, sizeof line, "beginbfrange <%02X> <%02X> <%04X> endbfrange\n", low, high,
                              0x1000 * (i + 1));
            }
            sections += line;
        }
        const std::string text = cmap_text(sections);
        to_unicode_map_ptr map =
            parse_to_unicode_map(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // Singles end at code 63 and overlapping ranges at 63 + 7 = 70, so in odd rounds the codes
        // from 71 up check the unmapped result as well.
        for (uint32_t code = 0; code < 80; ++code) {
            uint32_t expected = none;
            // The plain scan that serves as the reference. It reads the parsed entries, not the
            // text, so it relies on the parser keeping them in CMap order.
            for (const to_unicode_entry& e : map->entries) {
                if (e.kind == k_to_unicode_single && e.low == code) {
                    expected = e.code_points[0];
                    break;
                }
                // Both bounds are included. For a range from 0x0A to 0x0E with destination 0x1000,
                // code 0x0C gives 0x1002.
                if (e.kind == k_to_unicode_range && e.low <= code && code <= e.high) {
                    expected = e.code_points[0] + (code - e.low);
                    break;
                }
            }
            const uint8_t byte = static_cast<uint8_t>(code);
            code_point_run run = GetTextCodeFromToUnicodeTable(*map, &byte, 1);
            // The size is asserted before element 0 is read. A failed ASSERT leaves the whole
            // test, so only the first mismatch is reported.
            ASSERT_EQ(run.code_points.size(), 1u);
            ASSERT_EQ(run.code_points[0], expected) << "round " << round << " code " << code << "\n"
                                                    << sections;
        }
    }
}

// A ToUnicode stream of a document is decoded through its filters first;
// the decoder's failures pass through unchanged.
TEST(ToUnicodeMap, DecodedFromTheFontsStream) {
    const std::string cmap = cmap_text("1 beginbfchar\n<41> <7535>\nendbfchar");
    std::string hex;
    // Two hex digits for each byte, high half first: 'b' is 0x62 and becomes "62". The unsigned
    // type keeps the shifted index within 0 to 15.
    for (unsigned char c : cmap) {
        static const char digits[] = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    using quenz_test::stream_object;
    // Object numbers follow the list order from 1, so the three streams are objects 3, 4 and 5.
    // The closing > is the end mark of ASCIIHexDecode. Object 5 is unfiltered, and its second
    // endbfchar is what the parser refuses.
    const std::string pdf = quenz_test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        stream_object("/Filter /ASCIIHexDecode", hex + ">"),
        stream_object("/Filter /NoSuchDecode", cmap),
        stream_object("", "beginbfchar <41> <0041> endbfchar endbfchar"),
    });
    file_ptr file(QuenzPdfNewPdfFile());
    input_stream_ptr in = test::memory_stream(pdf);
    ASSERT_EQ(QuenzPdfFileParse(file.get(), in.get()), 0);
    // Code -1000 marks an object that could not be read at all, before any decoding was tried.
    auto map_of = [&](uint64_t number, const std::vector<uint8_t>& bytes) -> mapped {
        QuenzPdfObject_st* stream = nullptr;
        if (QuenzPdfFileReadObject(file.get(), number, 0, &stream) < 0) return failed(-1000);
        // Takes over the raw pointer, so the object is released on the normal return and also when
        // decoding throws.
        object_ptr holder(stream);
        try {
            to_unicode_map_ptr map = DecodeToUnicodeStream(file.get(), stream);
            code_point_run run =
                GetTextCodeFromToUnicodeTable(*map, bytes.data(), static_cast<uint32_t>(bytes.size()));
            return {{run.code_points.begin(), run.code_points.end()},
                    {run.per_code_counts.begin(), run.per_code_counts.end()}};
        } catch (const pdf_error& e) {
            return failed(e.code());
        }
    };
    EXPECT_EQ(map_of(3, {0x41, 0x42}), (mapped{{0x7535, none}, {1, 1}}));
    EXPECT_EQ(map_of(4, {0x41}), failed(QUENZ_PDF_E_NO_FILTER_HANDLER));
    EXPECT_EQ(map_of(5, {0x41}), failed(QUENZ_PDF_E_BAD_TOUNICODE));
}

}  // namespace
}  // namespace quenz::pdf
