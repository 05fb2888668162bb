/*
 * Derives a pairing's key from the QR code text and the shared salt, and clears it from memory at
 * the end. The constructor takes one snapshot of the shared keys, and both salt and IV come from
 * it, so they belong together. Copies share that snapshot but hold their own key bytes.
 */
#include "Public/MobileKeyKeyInfo.h"

#include <limits.h>
#include <openssl/crypto.h>
#include <string.h>

#include "Public/MobileKeyException.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "quenz_crypto.h"

MobileKeyKeyInfo::MobileKeyKeyInfo(int32_t qrCodeId, const unsigned char* text, size_t length)
    : id(qrCodeId), keys(SharedKeys::Current()) {
    // This check comes first because the IV and, inside Assign, the salt are read through keys.
    if (keys == nullptr) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY);
    param = keys->Iv();
    Assign(text, length);
}

MobileKeyKeyInfo::MobileKeyKeyInfo(const MobileKeyKeyInfo& other)
    : id(other.id),
      kdfAlgorithm(other.kdfAlgorithm),
      hashAlgorithm(other.hashAlgorithm),
      encryptAlgorithm(other.encryptAlgorithm),
      keys(other.keys),
      param(other.param) {
    // The copied param stays valid because the copy also holds a reference to the same shared
    // keys.
    memcpy(key, other.key, sizeof key);
}

MobileKeyKeyInfo::~MobileKeyKeyInfo() {
    OPENSSL_cleanse(key, sizeof key);
}

std::string MobileKeyKeyInfo::GetKey() const {
    return std::string(reinterpret_cast<const char*>(key), sizeof key);
}

void MobileKeyKeyInfo::Assign(const unsigned char* text, size_t length) {
    if (text == nullptr || length == 0 || length > UINT_MAX)
        throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY);
    QUENZ_PKI_KDF_PARAM_st parameters{};
    parameters.hash_alg = hashAlgorithm;
    parameters.salt = keys->Salt();
    parameters.salt_len = SharedKeys::kSaltLength;
    parameters.iterations = kIterations;
    if (QuenzPKIKDF(kdfAlgorithm, &parameters, text, static_cast<unsigned>(length), sizeof key, key) !=
        QUENZ_PKI_OK) {
        // When Assign throws, the constructor has not finished and the destructor will not run, so
        // partly written key bytes are wiped here.
        OPENSSL_cleanse(key, sizeof key);
        throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY);
    }
}
