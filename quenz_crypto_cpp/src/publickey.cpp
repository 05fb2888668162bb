/*
 * Compares and encodes a public key through its library handle. Each encoding starts from the
 * library's own export, and the key's algorithm and curve then choose how the standard form is
 * made from it.
 */
#include "quenz/crypto/publickey.h"

#include "library_memory.h"

namespace quenz::crypto {

publickey::publickey(std::weak_ptr<keypair> parent, QUENZ_PKI_PUBLICKEY_HANDLE_st* handle, bool dup)
    : publickey(std::move(parent),
                adopt_or_dup<QuenzPKICryptoFreePublicKey, QuenzPKICryptoDupPublicKey>(handle, dup)) {}

publickey::publickey(std::weak_ptr<keypair> parent, std::shared_ptr<QUENZ_PKI_PUBLICKEY_HANDLE_st> handle)
    : basic_object(std::move(handle)), parent_(std::move(parent)) {}

publickey::~publickey() = default;

int publickey::get_algo() const {
    return QuenzPKICryptoGetPublicKeyAlgorithm(handle());
}

bool publickey::is_rsa() const {
    return get_algo() == QUENZ_PKI_PUBKEY_RSA;
}

bool publickey::is_sm2() const {
    // The curve is asked only once the key is known to be ECC.
    return get_algo() == QUENZ_PKI_PUBKEY_ECC &&
           QuenzPKICryptoGetPublicKeyECCCurve(handle()) == QUENZ_PKI_CURVE_SM2;
}

bool publickey::equals(const publickey& other) const {
    // Two null handles count as equal without a library call.
    if (this == &other || handle() == other.handle()) return true;
    return QuenzPKICryptoPublicKeyEqual(handle(), other.handle()) == 1;
}

std::string publickey::get_encode(encode_format format) const {
    pki_buffer<unsigned char> blob;
    unsigned int blob_length = 0;
    // Runs before the format is looked at, because both standard forms are converted from this
    // blob. It must stay alive until the conversion has read it.
    if (QuenzPKICryptoExportPublicKey(handle(), blob.out(), &blob_length, QUENZ_PKI_PUBKEY_EXPORT_BLOB) !=
        QUENZ_PKI_OK)
        return std::string();
    if (format == library_export) return blob.bytes(blob_length);
    if (format != standard) return std::string();
    if (is_rsa()) {
        pki_buffer<unsigned char> der;
        unsigned int der_length = 0;
        if (QuenzPKICryptoRSAPubKeyToDER(blob.get(), blob_length, der.out(), &der_length) != QUENZ_PKI_OK)
            return std::string();
        return der.bytes(der_length);
    }
    // ECC keys on other curves fall through to the empty string. For SM2, coordinates of 32 bytes
    // each give 1 + 32 + 32 = 65 bytes.
    if (is_sm2()) {
        int curve = 0;
        pki_buffer<unsigned char> x;
        pki_buffer<unsigned char> y;
        unsigned int x_length = 0;
        unsigned int y_length = 0;
        if (QuenzPKICryptoDecodeECCPubKey(blob.get(), blob_length, &curve, x.out(), &x_length, y.out(),
                                          &y_length) != QUENZ_PKI_OK)
            return std::string();
        // SEC 1 uncompressed point.
        return std::string(1, '\x04') + x.bytes(x_length) + y.bytes(y_length);
    }
    return std::string();
}

}  // namespace quenz::crypto
