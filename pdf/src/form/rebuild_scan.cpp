// The scan a rebuilding reader makes of a file's bytes (rebuild_scan.h):
// one pass over them, a block at a time, with the state of a header being
// read and the last bytes seen carried from each block to the next.
#include "form/rebuild_scan.h"

#include <cstdio>

#include "syntax/char_class.h"

namespace quenz::pdf::integrity {
namespace {

constexpr uint32_t k_block = 64u << 10;
// Numbers of headers saturate here: far past any reader's largest.
constexpr uint64_t k_saturated = 1000000000000000000ull;

constexpr uint64_t packed(const char* word, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(word[i]);
    return v;
}

constexpr uint64_t k_xref = packed("xref", 4);
constexpr uint64_t k_tartxref = packed("tartxref", 8);
constexpr uint64_t k_trailer = packed("trailer", 7);

uint64_t grown(uint64_t v, uint8_t digit) {
    return v >= k_saturated / 10 ? k_saturated : v * 10 + (digit - '0');
}

}  // namespace

pdf_string describe_mark(const rebuild_mark& m) {
    char text[64];
    switch (m.kind) {
        case rebuild_mark::object_header:
            std::snprintf(text, sizeof text, "\"%llu %llu obj\"", static_cast<unsigned long long>(m.number),
                          static_cast<unsigned long long>(m.generation));
            break;
        case rebuild_mark::xref:
            std::snprintf(text, sizeof text, "\"xref\"");
            break;
        case rebuild_mark::trailer:
            std::snprintf(text, sizeof text, "\"trailer\"");
            break;
        case rebuild_mark::startxref:
            std::snprintf(text, sizeof text, "\"startxref\"");
            break;
    }
    return pdf_string(text);
}

bool rebuild_scan::run(input_stream* input, uint64_t from, uint64_t to) {
    // Where a header being read stands: its number's digits, white space,
    // its generation's digits, white space, then "o" and "ob" of "obj".
    enum class state : uint8_t { none, number, white1, generation, white2, o, ob };
    state st = state::none;
    uint64_t number = 0, generation = 0, number_at = 0, generation_at = 0;
    uint64_t last8 = 0;
    uint8_t ninth = 0;
    if (from >= to) return true;
    pdf_vector<uint8_t> held(k_block);
    uint8_t* block = held.data();
    if (stream_seek(input, from) < 0) return false;
    uint64_t pos = from;
    while (pos < to) {
        const uint64_t left = to - pos;
        uint32_t got = 0;
        if (stream_read(input, block, left < k_block ? static_cast<uint32_t>(left) : k_block, &got) < 0 ||
            got == 0)
            return false;
        for (uint32_t i = 0; i < got; ++i, ++pos) {
            const uint8_t c = block[i];
            ninth = static_cast<uint8_t>(last8 >> 56);
            last8 = last8 << 8 | c;
            // The keywords, ending at this byte.
            if ((last8 & 0xFFFFFFFFull) == k_xref) {
                const bool start = last8 == k_tartxref && ninth == 's';
                if (!found(
                        {start ? rebuild_mark::startxref : rebuild_mark::xref, pos - (start ? 8 : 3), 0, 0}))
                    return true;
            } else if ((last8 & 0x00FFFFFFFFFFFFFFull) == k_trailer) {
                if (!found({rebuild_mark::trailer, pos - 6, 0, 0})) return true;
            }
            // The header.
            if (is_digit(c)) {
                switch (st) {
                    case state::number:
                        number = grown(number, c);
                        break;
                    case state::white1:
                        st = state::generation;
                        generation = c - '0';
                        generation_at = pos;
                        break;
                    case state::generation:
                        generation = grown(generation, c);
                        break;
                    case state::white2:
                        // "a b c obj": b is the number now, c its generation.
                        st = state::generation;
                        number = generation;
                        number_at = generation_at;
                        generation = c - '0';
                        generation_at = pos;
                        break;
                    default:
                        st = state::number;
                        number = c - '0';
                        number_at = pos;
                        break;
                }
            } else if (is_white(c)) {
                st = st == state::number || st == state::white1       ? state::white1
                     : st == state::generation || st == state::white2 ? state::white2
                                                                      : state::none;
            } else if (c == 'o' && st == state::white2) {
                st = state::o;
            } else if (c == 'b' && st == state::o) {
                st = state::ob;
            } else if (c == 'j' && st == state::ob) {
                st = state::none;
                if (!found({rebuild_mark::object_header, number_at, number, generation})) return true;
            } else {
                st = state::none;
            }
        }
    }
    return true;
}

}  // namespace quenz::pdf::integrity
