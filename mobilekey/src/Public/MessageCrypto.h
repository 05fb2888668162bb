// The cryptographic library's calls behind the messages: the MAC of a clear
// payload and the message cipher, both keyed by a key info. Contexts and
// output buffers are released on every path.
#ifndef MOBILEKEY_PUBLIC_MESSAGE_CRYPTO_H
#define MOBILEKEY_PUBLIC_MESSAGE_CRYPTO_H

#include <string>

#include "Public/MobileKeyKeyInfo.h"

namespace message_crypto {

constexpr int kMacAlgorithm = 0x80000;
constexpr int kPadding = 2;

// The 32-byte MAC of `data`; throws -4.
std::string Mac(const MobileKeyKeyInfo& keyInfo, const std::string& data);

// `data` enciphered (throws -5) or deciphered (throws -6) with the key
// info's cipher, key and IV, padding 2.
std::string Encrypt(const MobileKeyKeyInfo& keyInfo, const std::string& data);
std::string Decrypt(const MobileKeyKeyInfo& keyInfo, const std::string& data);

}  // namespace message_crypto

#endif
