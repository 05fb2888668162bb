// The built-in CMaps of the Adobe-GB1 character collection, for Type0 fonts
// without a ToUnicode map: each turns the bytes of a shown string into codes
// (through its codespace ranges) and each code into a CID. Constant data
// (builtin_cmaps_data.cpp is generated, see pdf/tools/font_data/).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenz::pdf {

// The bounds are the big-endian values of codes of byte_count bytes (1-4).
struct codespace_range {
    uint32_t low;
    uint32_t high;
    uint32_t byte_count;
};

// Codes low..high (differing only in their last byte) map to cid, cid + 1, ...
struct cid_range {
    uint32_t low;
    uint32_t high;
    uint32_t cid;
};

struct cid_single {
    uint32_t code;
    uint32_t cid;
};

// Codespace ranges in the CMap's order (matching tries them in turn); range
// and single entries sorted by code, no two of them covering one code value.
struct QuenzPdfBuiltInCMap {
    const char* name;
    const codespace_range* codespaces;
    uint32_t codespace_count;
    const cid_range* ranges;
    uint32_t range_count;
    const cid_single* singles;
    uint32_t single_count;
};

// GB-EUC-H, GBpc-EUC-H, GBK-EUC-H, GBKp-EUC-H, GBK2K-H, UniGB-UCS2-H,
// UniGB-UTF16-H, in this order.
constexpr uint32_t k_builtin_cmap_count = 7;
extern const QuenzPdfBuiltInCMap g_BuiltInCMaps[k_builtin_cmap_count];

// The table of a CMap name: the seven names above and their vertical twins
// (GB-EUC-V, ..., UniGB-UTF16-V), which share the horizontal tables; null
// for any other name.
const QuenzPdfBuiltInCMap* find_builtin_cmap(const char* name) noexcept;

// Matches the code at the start of `bytes` (`available` of them) against
// codespace ranges, tried in their order: a range matches when at least its
// byte count of bytes remain and each of them lies between the matching
// bytes of the low and high bounds. The first match gives the code's value
// (big-endian) and length; false when no range matches.
bool match_codespace(const codespace_range* ranges, uint32_t count, const uint8_t* bytes, size_t available,
                     uint32_t* code, uint32_t* length) noexcept;

// The CID of a code: a single entry first, then a range, each found by
// halving; k_no_value when the CMap does not map the code.
uint32_t builtin_cmap_cid(const QuenzPdfBuiltInCMap& cmap, uint32_t code) noexcept;

}  // namespace quenz::pdf
