// The text of one shown string as a search-text font handler gives it:
// per character code its advance width and code points.
#pragma once

#include <cstdint>

#include "core/allocator.h"

namespace quenz::pdf {

struct text_info {
    pdf_vector<uint32_t> code_points;  // of every code in order; k_no_value for none
    pdf_vector<uint32_t> per_code;     // per code: how many of code_points are its own
    pdf_vector<uint32_t> widths;       // per code, thousandths of a text-space unit
    uint32_t code_count() const noexcept { return static_cast<uint32_t>(per_code.size()); }
};

}  // namespace quenz::pdf
