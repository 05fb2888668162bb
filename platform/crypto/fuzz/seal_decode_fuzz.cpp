// Fuzz target: outside bytes given to the cryptographic library as a seal
// structure (a seal read from a key device or a request), and to the seal
// signature decoder the verification handler uses. Only a crash or a
// sanitizer report counts.
#include <cstddef>
#include <cstdint>

#include "quenz_crypto.h"
#include "ses_structures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    if (QUENZ_PKI_SES_STAMP_st* stamp = QuenzPKISESStampDecode(data, static_cast<unsigned int>(size))) {
        const int format = QuenzPKISESStampGetFormat(stamp);
        if (format != 1 && format != 2) __builtin_trap();
        QuenzPKISESStampVerify(stamp, "20240307011502Z");
        QuenzPKISESStampGetCertListType(stamp);
        for (int i = 0; i < QuenzPKISESStampGetCertCount(stamp); ++i)
            QuenzPKICertFreeCert(QuenzPKISESStampGetCert(stamp, i));
        for (int i = 0; i < QuenzPKISESStampGetCertDigestCount(stamp); ++i) {
            char* name = nullptr;
            unsigned char* digest = nullptr;
            unsigned int length = 0;
            if (QuenzPKISESStampGetCertDigest(stamp, i, &name, &digest, &length) == QUENZ_PKI_OK) {
                QuenzPKICryptoFreeMemory(name);
                QuenzPKICryptoFreeMemory(digest);
            }
        }
        char* type = nullptr;
        unsigned char* picture = nullptr;
        unsigned int length = 0;
        int w = 0, h = 0;
        if (QuenzPKISESStampGetPicture(stamp, &type, &picture, &length, &w, &h) == QUENZ_PKI_OK) {
            QuenzPKICryptoFreeMemory(type);
            QuenzPKICryptoFreeMemory(picture);
        }
        QuenzPKISESFreeStamp(stamp);
    }
    quenz::platform::ses::seal_signature signature;
    quenz::platform::ses::decode_seal_signature(data, size, &signature);
    return 0;
}
