// Finishing a seal in a signature field: the signing time, the seal
// picture as the field's appearance, the checks of a seal structure
// against the signer, and the PDF library's signing call with the engine's
// callback.
#ifndef QUENZ_APP_SEAL_FIELDS_SEAL_FIELD_H
#define QUENZ_APP_SEAL_FIELDS_SEAL_FIELD_H

#include <string>

#include "pdf_api.h"
#include "quenz_crypto.h"

namespace quenz::app::seal {

// 1 when the field was signed; otherwise 0 (no time, the time entry or the
// picture refused, a seal structure that does not decode, is not of format
// 2, does not verify now, or does not list the signer), -3 (no stream over
// the picture), -2 (the key device refused the PIN, or needs one and none
// was given), -12 (the input ended before the bytes it was parsed from) or
// -13 (any other failure of the library's signing call, the callback's
// included).
int _sign_in_signature_field(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                             const std::string& sub_filter, int stamp_type, const std::string& stamp_data,
                             QUENZ_CERT_st* signer, const char* pin);

// 1 when the picture (BMP or GIF bytes) became the field's appearance, 0
// when the library refused it, -3 when no stream was made over it.
int _set_bitmap_ap(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const unsigned char* picture,
                   unsigned long length);

}  // namespace quenz::app::seal

#endif
