/*
 * Builds the wire bytes of one message, taking the user id and key from a private copy of the key
 * info. MAC and cipher text are both computed from the clear payload before ToBytes joins them
 * behind the header.
 */
#include "Public/MobileKeyMessageEncoder.h"

#include "Public/MessageCrypto.h"
#include "Public/MobileKeyException.h"
#include "Public/MobileKeyMessage.h"
#include "Public/QuenzMobileKeyPublic.h"

MobileKeyMessageEncoder::MobileKeyMessageEncoder(const MobileKeyKeyInfo* keyInfo)
    : m_keyInfo(keyInfo != nullptr ? std::make_unique<const MobileKeyKeyInfo>(*keyInfo) : nullptr) {}

std::string MobileKeyMessageEncoder::Encode(uint8_t type, const unsigned char* payload, size_t length) const {
    MobileKeyMessage message(m_keyInfo != nullptr ? m_keyInfo->GetId() : 0, type, payload, length);
    // A protected kind with an empty payload skips both steps and needs no key: the result is the
    // 11-byte header with both flags still set.
    if (message.hasMac && !message.payload.empty()) {
        if (m_keyInfo == nullptr) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY);
        message.mac = message_crypto::Mac(*m_keyInfo, message.payload);
    }
    if (message.encrypted && !message.payload.empty()) {
        if (m_keyInfo == nullptr) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_NO_KEY);
        message.cipherText = message_crypto::Encrypt(*m_keyInfo, message.payload);
    }
    return message.ToBytes();
}
