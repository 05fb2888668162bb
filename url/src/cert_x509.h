// A certificate of the cryptographic library as an OpenSSL X509, for the
// parts of the library that hand it to OpenSSL: the TLS context's own
// certificate and the key engine's public key.
#ifndef QUENZ_URL_CERT_X509_H
#define QUENZ_URL_CERT_X509_H

#include <openssl/x509.h>

#include <memory>

#include "quenz_crypto.h"

namespace quenz::url {

struct x509_deleter {
    void operator()(X509* x) const noexcept { X509_free(x); }
};
struct blob_deleter {
    void operator()(QUENZ_DATA_BLOB* b) const noexcept { quenz_data_blob_free(b); }
};
using x509_ptr = std::unique_ptr<X509, x509_deleter>;

// The certificate decoded from its DER form, or NULL when it has none or
// OpenSSL cannot read it.
inline x509_ptr x509_of(const QUENZ_CERT_st* cert) {
    const std::unique_ptr<QUENZ_DATA_BLOB, blob_deleter> der(quenz_cert_encode(cert));
    if (!der || der->data == nullptr) return nullptr;
    const unsigned char* p = der->data;
    return x509_ptr(d2i_X509(nullptr, &p, static_cast<long>(der->length)));
}

}  // namespace quenz::url

#endif
