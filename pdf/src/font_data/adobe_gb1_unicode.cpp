/*
 * Answers a CID by indexing a flat constant table behind a bounds check.
 */
#include "font_data/adobe_gb1_unicode.h"

#include "font_data/no_value.h"

namespace quenz::pdf {

uint32_t adobe_gb1_unicode(uint32_t cid) noexcept {
    return cid < k_adobe_gb1_cid_count ? g_AdobeGB1Unicode[cid] : k_no_value;
}

}  // namespace quenz::pdf
