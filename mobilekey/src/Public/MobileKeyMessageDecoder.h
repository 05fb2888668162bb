// Reads the bytes of a message for one pairing: deciphers the body, then
// checks the MAC over the clear payload (compared in constant time).
#ifndef MOBILEKEY_PUBLIC_MOBILE_KEY_MESSAGE_DECODER_H
#define MOBILEKEY_PUBLIC_MOBILE_KEY_MESSAGE_DECODER_H

#include <stddef.h>

#include <memory>

#include "Public/MobileKeyKeyInfo.h"
#include "Public/MobileKeyMessage.h"

class MobileKeyMessageDecoder {
public:
    // Keeps a copy of `keyInfo`, which must not be null.
    explicit MobileKeyMessageDecoder(const MobileKeyKeyInfo& keyInfo);

    // The message with its clear payload. Throws -11 (null or 10 bytes or
    // fewer), -1 (invalid kind), -4 (a protected kind without both flags, a
    // MAC that is missing, of another length or not matching), -6 (a body
    // that does not decipher), -9 (no key).
    MobileKeyMessage Decode(const unsigned char* bytes, size_t length) const;

private:
    std::unique_ptr<const MobileKeyKeyInfo> m_keyInfo;
};

#endif
