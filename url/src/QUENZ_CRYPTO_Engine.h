// The key-device engine: an OpenSSL ENGINE whose RSA method leaves the
// public-key operations to OpenSSL and hands the private ones (signing a
// digest, decrypting) to the cryptographic library's key pair of a
// certificate. A TLS context installs the RSA key object that CertToPrivKey
// makes, so the private key never leaves its key device.
//
// Built on OpenSSL's ENGINE and RSA_METHOD interface, which OpenSSL 3 keeps
// but deprecates; this file and its source are the only place that uses it.
#ifndef QUENZ_URL_CRYPTO_ENGINE_H
#define QUENZ_URL_CRYPTO_ENGINE_H

#include <openssl/types.h>

#include "quenz_util.h"

namespace quenz::url {

// "quenz_crypto_engine" and "quenz crypto engine support".
extern const char* const engine_quenz_crypto_id;
extern const char* const engine_quenz_crypto_name;

// A new engine object (released with ENGINE_free), or NULL. Making the
// first one also makes the RSA method and the key objects' ex-data index,
// so key objects can be made right away.
ENGINE* ENGINE_quenz_crypto();
// Adds an engine to OpenSSL's engine list (found by its id with
// ENGINE_by_id); once, from quenz_ssl_init.
void ENGINE_load_quenz_crypto();

// The engine's init function: 1 when the ex-data index exists.
int quenz_crypto_engine_init(ENGINE* engine);

// A key object of `engine` for the certificate's key pair on the key
// devices (usage flags as QuenzPKICertGetCertKeyPair, a PIN or NULL), with
// the certificate's public modulus and exponent; released with RSA_free,
// which releases the key pair. NULL when the engine is not this one, the
// certificate has no key pair or no RSA public key.
RSA* CertToPrivKey(ENGINE* engine, QUENZ_CERT_st* cert, int flags, const char* password);

// The certificate's device key as OpenSSL installs it in a TLS context: a
// key object of a private engine object (released once the key object
// holds its own reference) in an EVP_PKEY; NULL as for CertToPrivKey.
// EVP_PKEY_free of the last reference releases the key pair.
EVP_PKEY* device_private_key(QUENZ_CERT_st* cert, int flags, const char* password);

// The RSA method's slots (see the source for what each refuses).
int e_quenz_crypto_rsa_sign(int digest_nid, const unsigned char* digest, unsigned int digest_length,
                            unsigned char* signature, unsigned int* signature_length, const RSA* rsa);
int e_quenz_crypto_rsa_priv_dec(int length, const unsigned char* from, unsigned char* to, RSA* rsa,
                                int padding);
int e_quenz_crypto_rsa_priv_enc(int length, const unsigned char* from, unsigned char* to, RSA* rsa,
                                int padding);

}  // namespace quenz::url

#endif
