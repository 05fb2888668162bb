/*
 * Converts between a message object and its wire bytes, without any cryptography. One constructor
 * starts a message to send, whose mac and cipherText the caller must fill in before ToBytes; the
 * other parses received bytes through FromBytes, which leaves an encrypted body in cipherText for
 * the caller to decipher.
 */
#include "Public/MobileKeyMessage.h"

#include <stdio.h>

#include "Common/Convert.h"
#include "Public/MobileKeyException.h"
#include "Public/QuenzMobileKeyPublic.h"

// hasMac is initialised from the member encrypted, so encrypted must stay declared before hasMac
// in the class.
MobileKeyMessage::MobileKeyMessage(int32_t messageId, uint8_t messageType, const unsigned char* bytes,
                                   size_t length)
    : id(messageId), type(messageType), encrypted(IsProtectedType(messageType)), hasMac(encrypted) {
    if (bytes != nullptr && length > 0) payload.assign(reinterpret_cast<const char*>(bytes), length);
}

MobileKeyMessage::MobileKeyMessage(const unsigned char* bytes, size_t length) {
    FromBytes(bytes, length);
}

bool MobileKeyMessage::IsValidType(uint8_t value) {
    switch (value) {
        case MobileKeyMessageType::CONNECT:
        case MobileKeyMessageType::DISCONNECT:
        case MobileKeyMessageType::LOST:
        case MobileKeyMessageType::REJECT:
        case MobileKeyMessageType::DATA_REQUEST:
        case MobileKeyMessageType::CONNECTED:
        case MobileKeyMessageType::DATA_RESPONSE:
            return true;
        default:
            return false;
    }
}

void MobileKeyMessage::FromBytes(const unsigned char* bytes, size_t length) {
    if (bytes == nullptr || length < kHeaderLength)
        throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_DECODE);
    type = bytes[0];
    encrypted = bytes[1] != 0;
    hasMac = bytes[2] != 0;
    // Read within the eight bytes, as unsigned values, so a header of
    // other bytes neither runs on into the MAC nor depends on the
    // signedness of char.
    uint32_t value = 0;
    // Digits are taken from the highest down and the first other character ends the number:
    // "0000012c" gives 300, and "12 45678" gives 18. Eight digits fill 32 bits exactly, so
    // "ffffffff" comes back as id -1.
    for (size_t i = 3; i < kHeaderLength; ++i) {
        const int digit = Convert::HexDigitValue(static_cast<char>(bytes[i]));
        if (digit < 0) break;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    id = static_cast<int32_t>(value);
    if (!IsValidType(type)) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_TYPE);

    // FromBytes can be called on a message already in use, so the old contents must go before the
    // new ones are split off.
    mac.clear();
    payload.clear();
    cipherText.clear();
    size_t offset = kHeaderLength;
    // The length check above keeps this subtraction from wrapping. With the MAC flag set, 51 bytes
    // give a 32-byte MAC and an 8-byte body; 31 bytes leave mac empty and put all 20 remaining
    // bytes in the body.
    if (hasMac && length - offset >= kMacLength) {
        mac.assign(reinterpret_cast<const char*>(bytes + offset), kMacLength);
        offset += kMacLength;
    }
    std::string& body = encrypted ? cipherText : payload;
    body.assign(reinterpret_cast<const char*>(bytes + offset), length - offset);
}

std::string MobileKeyMessage::ToBytes() const {
    char header[kHeaderLength + 1];
    header[0] = static_cast<char>(type);
    header[1] = encrypted ? 1 : 0;
    header[2] = hasMac ? 1 : 0;
    // Nine bytes are left for eight digits and the terminator; the terminator is not copied into
    // the wire bytes.
    snprintf(header + 3, sizeof header - 3, "%08x", static_cast<uint32_t>(id));
    std::string bytes(header, kHeaderLength);
    if (hasMac) bytes += mac;
    bytes += encrypted ? cipherText : payload;
    return bytes;
}
