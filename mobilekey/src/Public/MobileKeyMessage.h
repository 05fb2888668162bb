// One message between the service and a phone: the whole MQTT payload.
//
//   offset  size  content
//   0       1     kind
//   1       1     encrypted flag (written 1 for protected kinds, read as set when not 0)
//   2       1     MAC flag (same rule)
//   3       8     user id, "%08x"
//   11      32    MAC, only when the MAC flag is set and 32 bytes or more follow
//   11/43   rest  the cipher text when encrypted, else the clear payload
//
// Protected kinds (5 and 21: kind AND 0xEF equals 5) carry a MAC of the
// clear payload and the enciphered payload; a protected message with an
// empty payload is the bare header.
#ifndef MOBILEKEY_PUBLIC_MOBILE_KEY_MESSAGE_H
#define MOBILEKEY_PUBLIC_MOBILE_KEY_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace MobileKeyMessageType {
enum : uint8_t {
    CONNECT = 1,         // phone -> service: joins on its topic
    DISCONNECT = 2,      // both ways: the phone leaves, or is removed
    LOST = 3,            // a connection was lost (the service's will too)
    REJECT = 4,          // service -> phone: the QR code is taken
    DATA_REQUEST = 5,    // service -> phone, protected
    CONNECTED = 17,      // service -> phone: the answer to CONNECT
    DATA_RESPONSE = 21,  // phone -> service, protected
};
}  // namespace MobileKeyMessageType

class MobileKeyMessage {
public:
    static constexpr size_t kHeaderLength = 11;
    static constexpr size_t kMacLength = 32;

    // A message to send: both flags set exactly for protected kinds; the
    // payload copied (none for a null pointer or length 0).
    MobileKeyMessage(int32_t id, uint8_t type, const unsigned char* payload, size_t length);
    // A received message, through FromBytes.
    MobileKeyMessage(const unsigned char* bytes, size_t length);

    static bool IsProtectedType(uint8_t type) { return (type & 0xEF) == 5; }
    static bool IsValidType(uint8_t type);

    // Parses the header and splits the rest (no key needed): throws -11 for
    // null bytes or 10 bytes or fewer, -1 for an invalid kind. The id is
    // the hexadecimal number at the start of bytes 3-10 (no digits: 0).
    void FromBytes(const unsigned char* bytes, size_t length);
    // The wire bytes: the header, the MAC when the MAC flag is set, then the
    // cipher text when encrypted, else the payload.
    std::string ToBytes() const;

    int32_t id = 0;
    uint8_t type = 0;
    bool encrypted = false;
    bool hasMac = false;
    std::string mac;
    std::string payload;
    std::string cipherText;
};

#endif
