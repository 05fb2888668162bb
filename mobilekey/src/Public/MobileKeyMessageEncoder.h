// Builds the bytes of a message for one pairing: the MAC over the clear
// payload first, then the enciphered payload, both keyed by the pairing's
// key info.
#ifndef MOBILEKEY_PUBLIC_MOBILE_KEY_MESSAGE_ENCODER_H
#define MOBILEKEY_PUBLIC_MOBILE_KEY_MESSAGE_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "Public/MobileKeyKeyInfo.h"

class MobileKeyMessageEncoder {
public:
    // Keeps a copy of `keyInfo` (null: an encoder for clear kinds, id 0).
    explicit MobileKeyMessageEncoder(const MobileKeyKeyInfo* keyInfo);

    // The wire bytes of a message of `type` over the payload. Throws -9
    // for a protected kind with a payload but no key info, -4 when the MAC
    // cannot be computed, -5 when the payload cannot be enciphered.
    std::string Encode(uint8_t type, const unsigned char* payload, size_t length) const;

private:
    std::unique_ptr<const MobileKeyKeyInfo> m_keyInfo;
};

#endif
