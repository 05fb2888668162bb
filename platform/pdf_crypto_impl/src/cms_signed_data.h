// One CMS SignedData with one signer: the detached signature of a PDF, or
// a time-stamp token (whose content, a TSTInfo, it carries). The
// signature is checked over the raw signedAttrs cut out of the original
// bytes: OpenSSL 3.0's CMS_SignerInfo_verify cannot be given the SM2
// identity nor verify EdDSA, and one path for every key kind keeps each of
// them honest.
#ifndef QUENZ_PDF_CRYPTO_CMS_SIGNED_DATA_H
#define QUENZ_PDF_CRYPTO_CMS_SIGNED_DATA_H

#include <openssl/cms.h>

#include <memory>

#include "verifier_internal.h"

namespace quenz::pdf_crypto {

class cms_signed_data {
public:
    // Decodes the DER ContentInfo; fails when it is not signed data with
    // exactly one signer.
    cms_signed_data(const uint8_t* der, size_t length);
    ~cms_signed_data();
    cms_signed_data(const cms_signed_data&) = delete;
    cms_signed_data& operator=(const cms_signed_data&) = delete;

    // The encapsulated content type and content (none for a detached
    // signature).
    int content_type() const;
    const ASN1_OCTET_STRING* encapsulated() const;

    // Checks the signature over `content`: its digest in the signed
    // attributes (whose content type must be `content_type`), or the
    // content itself without them. Learns the signer from the certificate
    // set. Fails with the code and text of what does not hold.
    void check(const signed_content& content, uint32_t level, int content_type);

    // After check():
    signer_facts& signer() { return facts_; }
    bool has_attributes() const { return has_attributes_; }
    // The signingTime attribute, when there is one.
    bool signing_time(int64_t* seconds) const;
    // The signature value's octets.
    const ASN1_OCTET_STRING* signature_value() const;
    // The first unsigned attribute of that type, as DER of its value.
    bool unsigned_attribute(int nid, std::vector<uint8_t>* der) const;
    // Levels 1 to 4 for the signer certificate at `at`: validity, key
    // usage and the ESS signing-certificate attribute, chain, revocation.
    void check_signer(uint32_t level, int64_t at, const char* role);

private:
    struct cms_free {
        void operator()(CMS_ContentInfo* p) const noexcept { CMS_ContentInfo_free(p); }
    };
    struct x509_stack_free {
        void operator()(STACK_OF(X509) * s) const noexcept { sk_X509_pop_free(s, X509_free); }
    };

    void check_ess();

    const uint8_t* der_;
    size_t length_;
    std::unique_ptr<CMS_ContentInfo, cms_free> cms_;
    CMS_SignerInfo* si_ = nullptr;
    std::unique_ptr<STACK_OF(X509), x509_stack_free> certs_;
    signer_facts facts_;
    bool has_attributes_ = false;
};

}  // namespace quenz::pdf_crypto

#endif
