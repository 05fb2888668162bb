// The engine's signing callback: the PDF library calls it once per seal,
// over a stream of the written document and the two byte ranges to sign,
// and stores what it writes into the signature buffer.
//
// A picture seal gets detached CMS signed data (RSA with SHA-256, or SM2
// with SM3), built by the cryptographic library while the signed bytes
// stream through in blocks; a seal structure gets an electronic-seal
// signature over the digest of the signed bytes. The signer's private key
// stays on its key device: the library finds it from the certificate.
#ifndef QUENZ_APP_SEAL_SIGNERS_SIGN_CALLBACKS_H
#define QUENZ_APP_SEAL_SIGNERS_SIGN_CALLBACKS_H

#include <cstdint>

#include "quenz_crypto.h"
#include "quenz_pdf.h"
#include "quenz_util.h"

typedef struct QuenzPdfSignatureField_st QuenzPdfSignatureField_st;

namespace quenz::app::seal {

// What the callback reads; everything belongs to the field signing and
// lives for the whole signing call. The callback writes only `refusal` and
// its reason.
struct SignContext_st {
    QUENZ_CERT_st* certificate = nullptr;     // the signer certificate
    QUENZ_PKI_SES_STAMP_st* stamp = nullptr;  // the decoded seal structure; none for a picture seal
    QUENZ_TIME* time = nullptr;               // the moment of this seal (UTC)
    const char* pin = "";                     // the PIN; empty when none was given
    // The cryptographic library's code when it refused the signer's key (a
    // wrong, locked or missing PIN among others), so the seal can say why it
    // failed; 0 when it did not.
    int refusal = 0;
    // The library's text for that refusal, taken at once: its reason (a
    // cancelled PIN dialog, say) lasts only until the library's next call.
    char refusal_reason[256] = {};
};

// Records the library's refusal `code` and its text in the context.
void _note_refusal(SignContext_st* context, int code) noexcept;

// Signed bytes are read and fed in blocks of up to this size: few calls
// for a large document, and a block that stays in a core's cache between
// the read and the hash.
constexpr std::uint32_t kSignBlockSize = 256u << 10;

// Answers (besides 0 for success and the PDF library's stream codes).
constexpr int kSignNoRoom = -85;  // a piece does not fit into the buffer
constexpr int kSignUnsupportedSubFilter = -161;
constexpr int kSignNoSealBuilder = -4;
constexpr int kSignRefused = -1;  // any refusal of the cryptographic library

// The callback handed to the PDF library's signing call. Never throws.
int _sign_callback(void* user_data, QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                   const char* sub_filter, QuenzPdfInputStream_st* stream, const std::uint64_t* byte_range,
                   std::uint32_t count, std::uint8_t* signature, std::uint32_t* signature_length,
                   std::uint32_t capacity) noexcept;

// The two kinds of signature, reachable for tests.
int _signed_data_callback(int gm, SignContext_st* context, QuenzPdfInputStream_st* stream,
                          const std::uint64_t* byte_range, std::uint32_t count, std::uint8_t* signature,
                          std::uint32_t* signature_length);
int _ses_seal_callback(SignContext_st* context, QuenzPdfInputStream_st* stream,
                       const std::uint64_t* byte_range, std::uint32_t count, std::uint8_t* signature,
                       std::uint32_t* signature_length);

// 25 for an SM2 key, 4 for an RSA key, -1 otherwise.
int _get_crypto_sign_algo(QUENZ_CERT_st* certificate);

// Attaches the certificate's key pair found on the key devices (by
// certificate, then by public key). With a PIN the device holding the key
// is logged in by the search, so a later signing call that takes no PIN
// (the seal signature) can use the key. false when none was found; `code`
// (may be null) then receives the cryptographic library's code.
bool _search_cert_keyPair(QUENZ_CERT_st* certificate, const char* pin, int* code = nullptr);

// "YYYYMMDDhhmmssZ" of a time value.
bool format_utc_time(const QUENZ_TIME* time, char (&text)[16]);

}  // namespace quenz::app::seal

#endif
