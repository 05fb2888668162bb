// The cryptographic library's calls behind the messages: the MAC of a clear
// payload and the message cipher, both keyed by a key info, and the run of
// an opened cipher that the QR code's password cipher shares. Contexts and
// output buffers are released on every path.
#ifndef MOBILEKEY_PUBLIC_MESSAGE_CRYPTO_H
#define MOBILEKEY_PUBLIC_MESSAGE_CRYPTO_H

#include <string>

#include "Public/MobileKeyKeyInfo.h"
#include "quenz_crypto.h"

namespace message_crypto {

constexpr int kMacAlgorithm = 0x80000;
constexpr int kPadding = 2;

// The 32-byte MAC of `data`; throws -4.
std::string Mac(const MobileKeyKeyInfo& keyInfo, const std::string& data);

// `data` enciphered (throws -5) or deciphered (throws -6) with the key
// info's cipher, key and IV, padding 2.
std::string Encrypt(const MobileKeyKeyInfo& keyInfo, const std::string& data);
std::string Decrypt(const MobileKeyKeyInfo& keyInfo, const std::string& data);

// `data` through `cipher` (opened by the caller, who frees it) with
// padding 2: the updated and the final bytes, the library's buffers wiped
// before they are freed; throws `failure`.
std::string RunCipher(QUENZ_PKI_CIPHER_HANDLE_st* cipher, const std::string& data, int failure);

}  // namespace message_crypto

#endif
