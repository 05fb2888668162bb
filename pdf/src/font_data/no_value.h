// The value that stands for "none" in the text-search data: a code without
// a code point, a code without a CID, a glyph name without an entry.
#pragma once

#include <cstdint>

namespace quenz::pdf {

constexpr uint32_t k_no_value = 0xFFFFFFFFu;

}  // namespace quenz::pdf
