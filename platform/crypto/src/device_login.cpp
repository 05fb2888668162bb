/*
 * Remembers a PIN that was already checked, as an HMAC under a random key, so that the same PIN
 * can be recognised cheaply. The constructor stores that digest with the salt, hash and iteration
 * count of the record checked. admits first compares those with the current record and then the
 * digest of the PIN it is given.
 */
#include "device_login.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "edge.h"

namespace quenz::pki {

device_login::device_login(const char* pin, size_t length, const pin_record& checked)
    : salt_hex_(checked.salt_hex), hash_hex_(checked.hash_hex), iterations_(checked.iterations) {
    if (RAND_bytes(key_, sizeof key_) != 1 || !digest(pin, length, digest_)) {
        // A constructor that throws never reaches the destructor, so the key has to be wiped here.
        OPENSSL_cleanse(key_, sizeof key_);
        fail(QUENZ_PKI_ERR_FAILURE);
    }
}

device_login::~device_login() {
    OPENSSL_cleanse(key_, sizeof key_);
    OPENSSL_cleanse(digest_, sizeof digest_);
}

bool device_login::digest(const char* pin, size_t length, unsigned char (&out)[kDigestLength]) const {
    unsigned int n = 0;
    return HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char*>(pin), length, out,
                &n) != nullptr &&
           n == kDigestLength;
}

bool device_login::admits(const char* pin, size_t length, const device_record& now) const {
    const pin_record& current = now.user_pin;
    if (!current.is_set() || current.iterations != iterations_ || current.salt_hex != salt_hex_ ||
        current.hash_hex != hash_hex_ || now.retries_left != now.max_retries)
        return false;
    // Refusing here spends no try, since this method changes nothing.
    if (pin == nullptr || length == 0 || length > kPinMaxLength) return false;
    unsigned char given[kDigestLength];
    const bool same = digest(pin, length, given) && CRYPTO_memcmp(given, digest_, kDigestLength) == 0;
    OPENSSL_cleanse(given, sizeof given);
    return same;
}

}  // namespace quenz::pki
