// The text of one shown string as a search-text font handler gives it:
// per character code its code points and its advance width.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "search/code_point_run.h"

namespace quenz::pdf {

struct text_info {
    code_point_run run;           // code points (k_no_value for none) and per-code counts
    pdf_vector<uint32_t> widths;  // per code, thousandths of a text-space unit
    // One count per code of a string, whose length is 32-bit.
    uint32_t code_count() const noexcept { return static_cast<uint32_t>(run.per_code_counts.size()); }
};

}  // namespace quenz::pdf
