// The small document whose signature value the verification handler's fuzz
// target varies. The maker of the target's seeds signs exactly these
// ranges, so that a seed verifies and its mutations start from there.
#ifndef QUENZ_PDF_CRYPTO_SIGNATURE_VERIFY_DOCUMENT_H
#define QUENZ_PDF_CRYPTO_SIGNATURE_VERIFY_DOCUMENT_H

#include <cstdint>

namespace quenz::pdf_crypto::fuzz {

// Contents is the "<>" at offset 30; the ranges leave out the last byte.
inline constexpr char kDocument[] =
    "%PDF-1.7\n1 0 obj << /Contents <> /ByteRange [0 30 32 40] >> endobj\n%%EOF\n";
inline constexpr uint64_t kByteRange[4] = {0, 30, 32, 40};

// Level 1 checks everything but the trust directory, which would make each
// input read files.
inline constexpr uint32_t kLevel = 1;

}  // namespace quenz::pdf_crypto::fuzz

#endif
