// SM2 with the GM distinguishing identity. OpenSSL 3.0 uses an empty
// identity by default, while signatures and certificates of the GM world use
// "1234567812345678"; every SM2 operation of the stand-ins sets it explicitly.
#ifndef QUENZ_PLATFORM_GM_SM2_H
#define QUENZ_PLATFORM_GM_SM2_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <vector>

namespace quenz::platform {

inline constexpr char kSm2Id[] = "1234567812345678";
inline constexpr size_t kSm2IdLength = sizeof(kSm2Id) - 1;

// An SM2 key: key type SM2, or an EC key on the SM2 curve.
bool is_sm2_key(const EVP_PKEY* key);
// An RSA key (PKCS#1 or PSS type).
bool is_rsa_key(const EVP_PKEY* key);
// Any elliptic-curve key, SM2 included.
bool is_ec_key(const EVP_PKEY* key);

// The certificate (or CRL) is signed with SM2-with-SM3.
bool is_sm2_signed(const X509* cert);
bool is_sm2_signed(const X509_CRL* crl);

// Gives an SM2-signed certificate the GM identity, so that OpenSSL verifies
// its signature with it (path validation, X509_verify). Other certificates
// are left alone. Answers false only when memory runs out.
bool attach_sm2_id(X509* cert);

// The digest that goes with a key: SM3 for SM2, SHA-256 otherwise.
const EVP_MD* default_digest_for(const EVP_PKEY* key);

// A digest-sign or digest-verify context for the key; for SM2 keys the GM
// identity is set. False on failure.
bool digest_sign_init(EVP_MD_CTX* ctx, EVP_PKEY* key, const EVP_MD* md);
bool digest_verify_init(EVP_MD_CTX* ctx, EVP_PKEY* key, const EVP_MD* md);

// Signs bytes with the key (SM2 with SM3 and the identity, else the given
// digest, SHA-256 when md is null).
bool sign_bytes(EVP_PKEY* key, const EVP_MD* md, const unsigned char* data, size_t length,
                std::vector<unsigned char>* signature);
// 1 valid, 0 invalid, -1 could not check.
int verify_bytes(EVP_PKEY* key, const EVP_MD* md, const unsigned char* data, size_t length,
                 const unsigned char* signature, size_t signature_length);

// Signs a certificate or CRL with the issuer's key: SM2 keys with SM3 and
// the identity, RSA keys with SHA-256 (PKCS#1 v1.5), other keys with
// SHA-256. The certificate also gets the identity attached.
bool sign_certificate(X509* cert, EVP_PKEY* issuer_key);
bool sign_crl(X509_CRL* crl, EVP_PKEY* issuer_key);

// Checks a certificate's signature with the issuer's public key, with the
// identity for SM2. 1 valid, 0 invalid, -1 could not check.
int verify_certificate_signature(X509* cert, EVP_PKEY* issuer_key);

}  // namespace quenz::platform

#endif
