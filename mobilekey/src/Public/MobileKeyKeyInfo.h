// The key of one pairing: 32 bytes derived from the whole QR code text with
// the shared salt, and the shared IV that the message cipher and MAC take
// as their parameter. Wiped when it goes.
#ifndef MOBILEKEY_PUBLIC_MOBILE_KEY_KEY_INFO_H
#define MOBILEKEY_PUBLIC_MOBILE_KEY_KEY_INFO_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "Configuration/SharedKeys.h"

class MobileKeyKeyInfo {
public:
    static constexpr size_t kKeyLength = 32;
    static constexpr int32_t kKdfAlgorithm = 2;              // password-based key derivation
    static constexpr int32_t kHashAlgorithm = 0x4000;        // SHA-256
    static constexpr int32_t kEncryptAlgorithm = 0x2800000;  // the message cipher
    static constexpr unsigned kIterations = 2000;

    // Derives the key of QR code `id` from its text. Throws -9 when the
    // process has no shared keys or the derivation fails: no key info ever
    // holds the all-zero key.
    MobileKeyKeyInfo(int32_t id, const unsigned char* text, size_t length);
    MobileKeyKeyInfo(const MobileKeyKeyInfo& other);
    MobileKeyKeyInfo& operator=(const MobileKeyKeyInfo&) = delete;
    ~MobileKeyKeyInfo();

    int32_t GetId() const { return id; }
    int32_t GetEncryptAlgorithm() const { return encryptAlgorithm; }
    // A copy of the 32 key bytes.
    std::string GetKey() const;
    // The key bytes in place (32).
    const unsigned char* KeyBytes() const { return key; }
    // The shared IV (16 bytes), kept alive by this key info.
    const unsigned char* GetParam() const { return param; }

private:
    void Assign(const unsigned char* text, size_t length);

    int32_t id;
    int32_t kdfAlgorithm = kKdfAlgorithm;
    int32_t hashAlgorithm = kHashAlgorithm;
    int32_t encryptAlgorithm = kEncryptAlgorithm;
    unsigned char key[kKeyLength] = {};
    // The keys the IV belongs to: a reload of the keys file does not pull
    // it away from a living pairing.
    std::shared_ptr<const SharedKeys> keys;
    const unsigned char* param = nullptr;
};

#endif
