// Export form of public keys: the public-key blobs of the GM/T 0016 key
// device interface, integers little-endian.
//
//   RSA: u32 AlgID (0x00010000), u32 BitLen, Modulus, u8 PublicExponent[4]
//        Modulus is 256 bytes for keys up to 2048 bits (the blob's fixed
//        size), BitLen/8 bytes for larger keys; right-aligned, big-endian.
//   ECC: u32 BitLen, u8 X[64], u8 Y[64], right-aligned, big-endian.
#ifndef QUENZ_CRYPTO_PUBKEY_BLOB_H
#define QUENZ_CRYPTO_PUBKEY_BLOB_H

#include <cstdint>
#include <vector>

#include "pki_types.h"

namespace quenz::pki {

// Throws pki_error(-4) for key types or sizes the blobs cannot hold.
std::vector<uint8_t> export_public_key(EVP_PKEY* key);

// An RSA blob as DER SubjectPublicKeyInfo; throws -5 for a bad blob.
std::vector<uint8_t> rsa_blob_to_spki(const uint8_t* blob, size_t length);

// An ECC blob as (curve id, X, Y); the curve is the known curve the point
// lies on. Throws -5 for a bad blob or a point on no known curve.
void decode_ecc_blob(const uint8_t* blob, size_t length, int* curve, std::vector<uint8_t>* x,
                     std::vector<uint8_t>* y);

// Library curve id of an EC key (QUENZ_PKI_CURVE_*); throws -4 for keys
// that are not EC.
int curve_of(EVP_PKEY* key);

// Same public key: equal DER SubjectPublicKeyInfo.
bool same_public_key(EVP_PKEY* a, EVP_PKEY* b);

}  // namespace quenz::pki

#endif
