/*
 * Splits a shown string into codes by the CMap's codespace ranges and looks up a CID for each.
 */
#include "search/builtin_cmap.h"

#include "core/edge.h"

namespace quenz::pdf {

pdf_vector<uint32_t> CMapText2CID(const QuenzPdfBuiltInCMap& cmap, const uint8_t* codes, uint32_t length) {
    pdf_vector<uint32_t> cids;
    // Room for one-byte codes, the most there can be; 6 bytes of two-byte codes fill only 3.
    cids.reserve(length);
    uint32_t at = 0;
    while (at < length) {
        uint32_t code = 0, code_length = 0;
        if (!match_codespace(cmap.codespaces, cmap.codespace_count, codes + at, length - at, &code,
                             &code_length))
            throw pdf_error(QUENZ_PDF_E_CMAP_CODE);
        cids.push_back(builtin_cmap_cid(cmap, code));
        at += code_length;
    }
    return cids;
}

}  // namespace quenz::pdf
