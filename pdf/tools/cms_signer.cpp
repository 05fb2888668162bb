/*
 * Signs the two byte ranges of a PDF signature with a detached CMS structure made by OpenSSL, and
 * turns SHA-256 digests into hexadecimal text. The certificate and key are loaded once, when the
 * signer is built; each callback then gathers the ranges in memory, signs them and copies the DER
 * result to the caller's buffer. A success does not clear the failure text, so read it only after
 * a callback that returned -1.
 */
#include "cms_signer.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>

#include "openssl_ranges.h"

namespace quenz::pdf::tool {

// Owns both OpenSSL objects. Either may still be null, which the free functions accept.
struct cms_signer::keys {
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    ~keys() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

namespace {

// The caller owns the result. The reader gets no passphrase callback, so OpenSSL's default one
// asks on the terminal for an encrypted key.
template <class T, class F>
T* read_pem(const std::string& path, F read) {
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (!bio) throw std::runtime_error("cannot read " + path);
    T* value = read(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!value)
        throw std::runtime_error("no PEM object in " + path + ": " + openssl_error("no OpenSSL error"));
    return value;
}

}  // namespace

cms_signer::cms_signer(const std::string& certificate_pem, const std::string& key_pem) : keys_(new keys) {
    keys_->certificate = read_pem<X509>(certificate_pem, PEM_read_bio_X509);
    // If this throws, keys_ is already built and frees the certificate.
    keys_->key = read_pem<EVP_PKEY>(key_pem, PEM_read_bio_PrivateKey);
}

// Defined here because unique_ptr needs the complete keys type to delete it.
cms_signer::~cms_signer() = default;

int cms_signer::callback(void* userData, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, const char*,
                         QuenzPdfInputStream_st* signedBytes, const uint64_t* byteRange, uint32_t count,
                         uint8_t* signature, uint32_t* signatureLength, uint32_t capacity) {
    auto* self = static_cast<cms_signer*>(userData);
    // Two pairs of offset and length: 0 100 300 50 covers bytes 0 to 99 and 300 to 349.
    if (count != 4) {
        self->failure_ = "expected four byte-range numbers";
        return -1;
    }
    BIO* data = BIO_new(BIO_s_mem());
    bool ok = data && append_range(signedBytes, byteRange[0], byteRange[1], data) &&
              append_range(signedBytes, byteRange[2], byteRange[3], data);
    CMS_ContentInfo* cms = nullptr;
    if (ok) {
        // CMS_BINARY keeps line ends from being converted, which would change the signed bytes.
        cms = CMS_sign(self->keys_->certificate, self->keys_->key, nullptr, data, CMS_DETACHED | CMS_BINARY);
        ok = cms != nullptr;
        if (!ok) self->failure_ = "CMS_sign: " + openssl_error("no OpenSSL error");
    } else {
        self->failure_ = "reading the signed ranges";
    }
    unsigned char* der = nullptr;
    int length = ok ? i2d_CMS_ContentInfo(cms, &der) : -1;
    int rc = -1;
    // The caller's buffer is written only when the whole signature fits.
    if (length > 0 && static_cast<uint64_t>(length) <= capacity) {
        std::copy(der, der + length, signature);
        *signatureLength = static_cast<uint32_t>(length);
        rc = 0;
    } else if (ok) {
        self->failure_ = "the signature does not fit in " + std::to_string(capacity) + " bytes";
    }
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    BIO_free(data);
    return rc;
}

std::string sha256_hex(const uint8_t* data, uint64_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // An empty result means the digest failed; a success gives 64 digits.
    if (!EVP_Digest(data, length, digest, &n, EVP_sha256(), nullptr)) return "";
    std::string hex;
    char pair[3];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace quenz::pdf::tool
