// Owning pointers for the OpenSSL objects the stand-ins handle.
#ifndef QUENZ_PLATFORM_OSSL_PTR_H
#define QUENZ_PLATFORM_OSSL_PTR_H

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace quenz::platform {

// Ties OpenSSL objects to std::unique_ptr, so that each is released by its own free function on
// every return path. The free function is a template argument rather than a stored pointer, which
// keeps the deleter without state and makes two object types with different free functions
// distinct at compile time. Where an OpenSSL call takes ownership, the holder must give the object
// up with release(), or it is freed twice.
template <auto F>
struct ossl_free {
    template <class T>
    void operator()(T* p) const noexcept {
        F(p);
    }
};

using bio_ptr = std::unique_ptr<BIO, ossl_free<BIO_free_all>>;
using x509_ptr = std::unique_ptr<X509, ossl_free<X509_free>>;
using x509_crl_ptr = std::unique_ptr<X509_CRL, ossl_free<X509_CRL_free>>;
using x509_name_ptr = std::unique_ptr<X509_NAME, ossl_free<X509_NAME_free>>;
using x509_ext_ptr = std::unique_ptr<X509_EXTENSION, ossl_free<X509_EXTENSION_free>>;
using x509_store_ptr = std::unique_ptr<X509_STORE, ossl_free<X509_STORE_free>>;
using x509_store_ctx_ptr = std::unique_ptr<X509_STORE_CTX, ossl_free<X509_STORE_CTX_free>>;
using evp_pkey_ptr = std::unique_ptr<EVP_PKEY, ossl_free<EVP_PKEY_free>>;
using evp_pkey_ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, ossl_free<EVP_PKEY_CTX_free>>;
using evp_md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, ossl_free<EVP_MD_CTX_free>>;
using asn1_octet_ptr = std::unique_ptr<ASN1_OCTET_STRING, ossl_free<ASN1_OCTET_STRING_free>>;
using asn1_bit_string_ptr = std::unique_ptr<ASN1_BIT_STRING, ossl_free<ASN1_BIT_STRING_free>>;
using asn1_integer_ptr = std::unique_ptr<ASN1_INTEGER, ossl_free<ASN1_INTEGER_free>>;
using asn1_object_ptr = std::unique_ptr<ASN1_OBJECT, ossl_free<ASN1_OBJECT_free>>;
using asn1_type_ptr = std::unique_ptr<ASN1_TYPE, ossl_free<ASN1_TYPE_free>>;
using asn1_time_ptr = std::unique_ptr<ASN1_TIME, ossl_free<ASN1_TIME_free>>;
using bignum_ptr = std::unique_ptr<BIGNUM, ossl_free<BN_free>>;

// Frees memory that OpenSSL allocated (OPENSSL_malloc and friends).
struct ossl_mem_free {
    // OPENSSL_free is a macro and cannot be a template argument, so it needs a deleter of its own.
    void operator()(void* p) const noexcept { OPENSSL_free(p); }
};
// For plain buffers, such as those an i2d function allocates.
template <class T>
using ossl_mem_ptr = std::unique_ptr<T, ossl_mem_free>;

}  // namespace quenz::platform

#endif
