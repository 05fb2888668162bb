// The Unicode text of a run of character codes: the code points of all
// codes in order (k_no_value for a code without one) and, per code, how
// many of them belong to it. Made by the ToUnicode lookup and handed on by
// the search-text font handlers.
#pragma once

#include <cstdint>

#include "core/allocator.h"

namespace quenz::pdf {

struct code_point_run {
    pdf_vector<uint32_t> code_points;
    pdf_vector<uint32_t> per_code_counts;  // one per code; their sum is code_points.size()
};

}  // namespace quenz::pdf
