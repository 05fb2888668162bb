// Adobe-GB1 CIDs to Unicode: the code point of the Basic Multilingual Plane
// that each CID stands for (a vertical form takes the code point of its
// horizontal form), or k_no_value. Constant data
// (adobe_gb1_unicode_data.cpp is generated, see pdf/tools/font_data/).
#pragma once

#include <cstdint>

namespace quenz::pdf {

constexpr uint32_t k_adobe_gb1_cid_count = 30284;
extern const uint32_t g_AdobeGB1Unicode[k_adobe_gb1_cid_count];

// The code point of a CID; k_no_value for a CID without one and for every
// CID from 30284 on (k_no_value included).
uint32_t adobe_gb1_unicode(uint32_t cid) noexcept;

}  // namespace quenz::pdf
