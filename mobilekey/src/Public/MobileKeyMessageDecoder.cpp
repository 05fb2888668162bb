/*
 * Parses received bytes into a message and, as its flags demand, deciphers the body and checks the
 * MAC. Deciphering must come first, because the MAC covers the clear payload. The decoder works
 * from its own copy of the key info, so the caller's may go away.
 */
#include "Public/MobileKeyMessageDecoder.h"

#include <openssl/crypto.h>

#include "Public/MessageCrypto.h"
#include "Public/MobileKeyException.h"
#include "Public/QuenzMobileKeyPublic.h"

MobileKeyMessageDecoder::MobileKeyMessageDecoder(const MobileKeyKeyInfo& keyInfo)
    : m_keyInfo(std::make_unique<const MobileKeyKeyInfo>(keyInfo)) {}

MobileKeyMessage MobileKeyMessageDecoder::Decode(const unsigned char* bytes, size_t length) const {
    MobileKeyMessage message(bytes, length);
    // The steps below follow the flags from the sender, so without this check a message of kind 5
    // with both flags 0 would pass as clear and unchecked.
    if (MobileKeyMessage::IsProtectedType(message.type) && !(message.encrypted && message.hasMac))
        throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_MAC);
    if (message.encrypted && !message.cipherText.empty()) {
        if (m_keyInfo == nullptr) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY);
        message.payload = message_crypto::Decrypt(*m_keyInfo, message.cipherText);
    }
    if (message.hasMac && !message.payload.empty()) {
        if (m_keyInfo == nullptr) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY);
        const std::string expected = message_crypto::Mac(*m_keyInfo, message.payload);
        // The sizes are compared first because the comparison reads expected.size() bytes from
        // both. A MAC that was too short to be split off is empty here and is refused.
        if (expected.size() != message.mac.size() ||
            CRYPTO_memcmp(expected.data(), message.mac.data(), expected.size()) != 0)
            throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_MAC);
    }
    return message;
}
