// Owning pointers over the library's handles and small readers for the
// tests of libquenz_crypto.
#ifndef QUENZ_PLATFORM_CRYPTO_TEST_UTIL_H
#define QUENZ_PLATFORM_CRYPTO_TEST_UTIL_H

#include <memory>
#include <string>

#include "quenz_crypto.h"
#include "test_support.h"

namespace quenz::test {

// Ties each handle type of the library to its own free function, so that a test which stops early
// still releases what it opened. free_with takes the function as a template argument and keeps no
// state, and std::unique_ptr calls it only for a pointer that is not null. The readers below turn
// library buffers, attributes and certificate files into strings and owned handles.
template <auto F>
struct free_with {
    template <class T>
    void operator()(T* p) const noexcept {
        F(p);
    }
};

using cert_ptr = std::unique_ptr<QUENZ_CERT_st, free_with<QuenzPKICertFreeCert>>;
using device_set_ptr = std::unique_ptr<QUENZ_PKI_DEVICE_SET_st, free_with<QuenzPKICryptoFreeDeviceSet>>;
using device_ptr = std::unique_ptr<QUENZ_PKI_DEVICE_HANDLE_st, free_with<QuenzPKICryptoFreeDevice>>;
using keypair_ptr = std::unique_ptr<QUENZ_PrivKey_Handle_st, free_with<QuenzPKICryptoFreeKeypair>>;
using pubkey_ptr = std::unique_ptr<QUENZ_PKI_PUBLICKEY_HANDLE_st, free_with<QuenzPKICryptoFreePublicKey>>;
using hash_ptr = std::unique_ptr<QUENZ_PKI_HASH_HANDLE_st, free_with<QuenzPKICryptoFreeHash>>;
using mac_ptr = std::unique_ptr<QUENZ_PKI_MAC_HANDLE_st, free_with<QuenzPKICryptoFreeMac>>;
using cipher_ptr = std::unique_ptr<QUENZ_PKI_CIPHER_HANDLE_st, free_with<QuenzPKICryptoFreeCipher>>;
using verify_ptr = std::unique_ptr<QUENZ_PKI_CERT_VERIFY_st, free_with<QuenzPKICertFreeVerify>>;
using signed_data_ptr = std::unique_ptr<QUENZ_PKI_SIGNED_DATA_st, free_with<QuenzPKIMsgFreeSignedData>>;
using stamp_ptr = std::unique_ptr<QUENZ_PKI_SES_STAMP_st, free_with<QuenzPKISESFreeStamp>>;
using seal_ptr = std::unique_ptr<QUENZ_PKI_SES_SEAL_st, free_with<QuenzPKISESFreeSeal>>;

// A library buffer as bytes, freed at once; empty when the call failed.
inline std::string take(unsigned char* p, unsigned int n) {
    // Copied by length, so NUL bytes survive. The pointer dangles once this returns, and the
    // caller must not use or free it again.
    std::string s = p != nullptr ? std::string(reinterpret_cast<char*>(p), n) : std::string();
    QuenzPKICryptoFreeMemory(p);
    return s;
}
// For text that ends in NUL; otherwise it takes over the buffer as take does.
inline std::string take_text(char* p) {
    std::string s = p != nullptr ? std::string(p) : std::string();
    QuenzPKICryptoFreeMemory(p);
    return s;
}

// The certificate file of a key pair of the standard store.
inline std::string std_cert_file(const std::string& serial, int key, int index = 0) {
    // For serial QZ-RSA-0002 and key 1 this gives devices/QZ-RSA-0002/keys/1/certs/0.der below the
    // store.
    return std_store() + "/devices/" + serial + "/keys/" + std::to_string(key) + "/certs/" +
           std::to_string(index) + ".der";
}

// Takes PEM and DER alike, as the tests pass both. If the library refuses the bytes the result is
// an empty pointer, so a caller that depends on the certificate has to check it.
inline cert_ptr cert_from_bytes(const std::string& bytes) {
    return cert_ptr(QuenzPKICertNewCert(bytes.data(), static_cast<unsigned int>(bytes.size())));
}

inline cert_ptr cert_from_file(const std::string& path) {
    return cert_from_bytes(read_file(path));
}

// A text attribute, or "<error N>".
inline std::string string_attribute(QUENZ_CERT_st* cert, int id) {
    char* text = nullptr;
    const int rc = QuenzPKICertGetCertStringAttribute(cert, id, &text);
    // text is read only after success. The error text lets a failed call show up in a plain string
    // comparison.
    if (rc != QUENZ_PKI_OK) return "<error " + std::to_string(rc) + ">";
    return take_text(text);
}

// The first device of the store with this serial.
inline device_ptr device_by_serial(const std::string& serial) {
    device_set_ptr set(QuenzPKICryptoGetAllDevices(QUENZ_PKI_DEVICE_TYPE_ALL, 0));
    // No device set and no matching serial both end in an empty pointer.
    if (!set) return nullptr;
    const int n = QuenzPKICryptoGetDeviceCount(set.get());
    for (int i = 0; i < n; ++i) {
        // A device that does not match is freed at the end of its pass. The one returned outlives
        // the set, which is freed when the function returns.
        device_ptr d(QuenzPKICryptoGetDevice(set.get(), i));
        char* text = nullptr;
        if (QuenzPKICryptoGetSerialNumber(d.get(), &text) == QUENZ_PKI_OK && take_text(text) == serial)
            return d;
    }
    return nullptr;
}

}  // namespace quenz::test

#endif
