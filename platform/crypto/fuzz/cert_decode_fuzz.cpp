// Fuzz target: outside bytes given to the cryptographic library as a
// certificate, a string value or a public-key blob. Only a crash or a
// sanitizer report counts.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "quenz_crypto.h"

namespace {

// Runs the readers over a decoded certificate. A refused call is a normal outcome here, and output
// buffers are freed only after a call that reports success.
void exercise_certificate(QUENZ_CERT_st* cert) {
    static const int kText[] = {9, 15, 16, 18, 20, 30, 31, 33, 62};
    for (int id : kText) {
        char* text = nullptr;
        if (QuenzPKICertGetCertStringAttribute(cert, id, &text) == QUENZ_PKI_OK)
            QuenzPKICryptoFreeMemory(text);
    }
    int value = 0;
    QuenzPKICertGetCertIntegerAttribute(cert, QUENZ_PKI_CERT_ATTR_KEY_BITS, &value);
    QuenzPKICertGetCertIntegerAttribute(cert, QUENZ_PKI_CERT_ATTR_VALID_NOW, &value);
    for (int format = 1; format <= 3; ++format) {
        unsigned char* out = nullptr;
        unsigned int length = 0;
        if (QuenzPKICertGetCertEncode(cert, format, &out, &length) == QUENZ_PKI_OK) {
            QUENZ_CERT_st* back = QuenzPKICertNewCert(out, length);
            // The null test comes first so that a failed decode is never compared. Testing for
            // anything but 1 matters because QuenzPKICertEqual returns an error code in place of
            // its answer when it fails.
            if (back == nullptr || QuenzPKICertEqual(back, cert) != 1)
                __builtin_trap();  // encodings must round-trip
            QuenzPKICertFreeCert(back);
            QuenzPKICryptoFreeMemory(out);
        }
    }
    for (const char* c : {"Algorithm='SM2'", "Algorithm='RSA'", "CertType='Signature'", "CertType='Encrypt'"})
        QuenzPKICertMatch(cert, c);
    // A name and an address literal, because the host matcher sends the two down different paths.
    QuenzPKICertMatchHost(cert, "localhost");
    QuenzPKICertMatchHost(cert, "127.0.0.1");
    int critical = 0;
    unsigned char* value_bytes = nullptr;
    unsigned int value_length = 0;
    if (QuenzPKICertFindExtension(cert, "2.5.29.17", &critical, &value_bytes, &value_length) == QUENZ_PKI_OK)
        QuenzPKICryptoFreeMemory(value_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs above 1 MiB (1048576 bytes) are skipped, which also keeps the narrowing to unsigned
    // int exact.
    if (size > 1 << 20) return 0;
    const auto length = static_cast<unsigned int>(size);
    if (QUENZ_CERT_st* cert = QuenzPKICertNewCert(data, length)) {
        exercise_certificate(cert);
        QuenzPKICertFreeCert(cert);
    }
    char* text = nullptr;
    unsigned int text_length = 0;
    // Kind 0 accepts the widest set of string types, so more inputs get as far as the conversion
    // to UTF-8.
    if (QuenzPKIDecodeStringExtension(0, data, length, &text, &text_length) == QUENZ_PKI_OK)
        QuenzPKICryptoFreeMemory(text);
    unsigned char *a = nullptr, *b = nullptr;
    unsigned int al = 0, bl = 0;
    int curve = 0;
    if (QuenzPKICryptoRSAPubKeyToDER(data, length, &a, &al) == QUENZ_PKI_OK) QuenzPKICryptoFreeMemory(a);
    // a and al are used again here; a buffer from the call above has already been freed.
    if (QuenzPKICryptoDecodeECCPubKey(data, length, &curve, &a, &al, &b, &bl) == QUENZ_PKI_OK) {
        QuenzPKICryptoFreeMemory(a);
        QuenzPKICryptoFreeMemory(b);
    }
    return 0;
}
