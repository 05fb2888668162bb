/*
 * Runs message payloads through the library's keyed cipher and MAC and returns the results as
 * strings. Encrypt and Decrypt both go through _cipher, which opens a handle from the key info and
 * passes it to RunCipher; a caller that has opened its own handle enters at RunCipher. The library
 * needs the order open, update, final. A step that reports failure ends the call with a
 * MobileKeyException, so a caller gets the complete result or none, and scope guards release what
 * was opened.
 */
#include "Public/MessageCrypto.h"

#include <limits.h>
#include <openssl/crypto.h>

#include "Common/Raii.h"
#include "Public/MobileKeyException.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "quenz_crypto.h"

namespace message_crypto {
namespace {

void _append(std::string& to, const unsigned char* bytes, unsigned length) {
    if (bytes != nullptr && length > 0) to.append(reinterpret_cast<const char*>(bytes), length);
}

// Encrypt passes 1 and Decrypt passes 0; apart from that and the failure code the two directions
// are identical, because algorithm, key and IV come from the key info. Both sides must therefore
// hold equal key infos to read each other.
std::string _cipher(const MobileKeyKeyInfo& keyInfo, int encrypt, const std::string& data, int failure) {
    QUENZ_PKI_CIPHER_HANDLE_st* cipher =
        QuenzPKICryptoGetCipherHandle(encrypt, keyInfo.GetEncryptAlgorithm(), keyInfo.KeyBytes(),
                                      MobileKeyKeyInfo::kKeyLength, keyInfo.GetParam());
    if (cipher == nullptr) throw MobileKeyException(failure);
    common::raii::scope_stdcall_function_ex release_cipher(QuenzPKICryptoFreeCipher, cipher);
    return RunCipher(cipher, data, failure);
}

}  // namespace

std::string RunCipher(QUENZ_PKI_CIPHER_HANDLE_st* cipher, const std::string& data, int failure) {
    // The library takes the length as unsigned, so the cast below would cut a larger size: with a
    // 64-bit size_t, 0x100000001 bytes would be processed as 1 byte.
    if (data.size() > UINT_MAX) throw MobileKeyException(failure);
    if (QuenzPKICryptoCipherSetPadding(cipher, kPadding) != QUENZ_PKI_OK) throw MobileKeyException(failure);

    unsigned char* updated = nullptr;
    unsigned updated_length = 0;
    const int update = QuenzPKICryptoCipherUpdate(cipher, data.data(), static_cast<unsigned>(data.size()),
                                                  &updated, &updated_length);
    // The guard is set before the result is checked, so a buffer that came with a failed update is
    // still released.
    common::raii::scope_stdcall_function_ex release_updated(QuenzPKICryptoFreeMemory, updated);
    if (update != QUENZ_PKI_OK) throw MobileKeyException(failure);

    unsigned char* last = nullptr;
    unsigned last_length = 0;
    const int final = QuenzPKICryptoCipherFinal(cipher, &last, &last_length);
    common::raii::scope_stdcall_function_ex release_last(QuenzPKICryptoFreeMemory, last);
    if (final != QUENZ_PKI_OK) throw MobileKeyException(failure);

    // The update's bytes must come before the final ones, which complete the output. Either part
    // may be null or empty, and _append skips it. The copies are taken before the wipe, and the
    // wipe comes before the guards free the buffers on return.
    std::string out;
    _append(out, updated, updated_length);
    _append(out, last, last_length);
    // The library's buffers may hold a clear payload.
    if (updated != nullptr) OPENSSL_cleanse(updated, updated_length);
    if (last != nullptr) OPENSSL_cleanse(last, last_length);
    return out;
}

std::string Mac(const MobileKeyKeyInfo& keyInfo, const std::string& data) {
    if (data.size() > UINT_MAX) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_MAC);
    QUENZ_PKI_MAC_HANDLE_st* mac = QuenzPKICryptoGetMacHandle(
        kMacAlgorithm, keyInfo.KeyBytes(), MobileKeyKeyInfo::kKeyLength, keyInfo.GetParam());
    if (mac == nullptr) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_MAC);
    common::raii::scope_stdcall_function_ex release_mac(QuenzPKICryptoFreeMac, mac);
    if (QuenzPKICryptoMacUpdate(mac, data.data(), static_cast<unsigned>(data.size())) != QUENZ_PKI_OK)
        throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_MAC);
    unsigned char* value = nullptr;
    unsigned length = 0;
    const int final = QuenzPKICryptoMacFinal(mac, &value, &length);
    // Guards run in reverse order of declaration, so the value is released before the MAC handle
    // that produced it.
    common::raii::scope_stdcall_function_ex release_value(QuenzPKICryptoFreeMemory, value);
    if (final != QUENZ_PKI_OK) throw MobileKeyException(QUENZ_MOBILEKEY_PUBLIC_ERR_MAC);
    std::string out;
    _append(out, value, length);
    return out;
}

std::string Encrypt(const MobileKeyKeyInfo& keyInfo, const std::string& data) {
    return _cipher(keyInfo, 1, data, QUENZ_MOBILEKEY_PUBLIC_ERR_ENCRYPT);
}

std::string Decrypt(const MobileKeyKeyInfo& keyInfo, const std::string& data) {
    return _cipher(keyInfo, 0, data, QUENZ_MOBILEKEY_PUBLIC_ERR_DECRYPT);
}

}  // namespace message_crypto
