// The developer tool's signing callback: detached CMS signed data made with
// OpenSSL from a certificate and key in PEM files. For tests and debugging
// only; the suite signs through the seal engine's own callback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "quenz_pdf.h"

namespace quenz::pdf::tool {

class cms_signer {
public:
    // Throws std::runtime_error when a file cannot be read.
    cms_signer(const std::string& certificate_pem, const std::string& key_pem);
    ~cms_signer();
    cms_signer(const cms_signer&) = delete;
    cms_signer& operator=(const cms_signer&) = delete;

    // A QuenzPdfSignCallback; userData is the signer. It reads the two
    // ranges from the stream and signs them.
    static int callback(void* userData, QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                        const char* subFilter, QuenzPdfInputStream_st* signedBytes, const uint64_t* byteRange,
                        uint32_t count, uint8_t* signature, uint32_t* signatureLength, uint32_t capacity);

    // Why the last callback failed.
    const std::string& failure() const { return failure_; }

private:
    struct keys;
    std::unique_ptr<keys> keys_;
    std::string failure_;
};

// The SHA-256 of bytes as lowercase hexadecimal digits.
std::string sha256_hex(const uint8_t* data, uint64_t length);

}  // namespace quenz::pdf::tool
