// A verification handler library for the tests, loaded by file name: it
// checks detached CMS signed data (adbe.pkcs7.detached) over the two byte
// ranges it reads from the signed-bytes stream, and hands out the signer's
// certificate (DER) and the signed signing time. Certificates are not
// checked against any trust store: the tests sign with a self-signed one.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "openssl_ranges.h"
#include "quenz_pdf.h"

namespace {

constexpr int k_invalid = -1000;    // the signature does not verify
constexpr int k_malformed = -1001;  // not CMS signed data, or unreadable ranges

char* library_text(const std::string& text) {
    auto* copy = static_cast<char*>(QuenzPdfMalloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

using quenz::pdf::tool::append_range;
using quenz::pdf::tool::openssl_error;

// The signingTime attribute of the first signer as text, or "".
std::string signing_time(CMS_ContentInfo* cms) {
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    if (!infos || sk_CMS_SignerInfo_num(infos) < 1) return "";
    CMS_SignerInfo* info = sk_CMS_SignerInfo_value(infos, 0);
    int at = CMS_signed_get_attr_by_NID(info, NID_pkcs9_signingTime, -1);
    if (at < 0) return "";
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(info, at), 0);
    if (!value) return "";
    const ASN1_TIME* t = value->type == V_ASN1_UTCTIME           ? value->value.utctime
                         : value->type == V_ASN1_GENERALIZEDTIME ? value->value.generalizedtime
                                                                 : nullptr;
    if (!t) return "";
    BIO* text = BIO_new(BIO_s_mem());
    std::string out;
    if (text && ASN1_TIME_print(text, t)) {
        char* data = nullptr;
        long n = BIO_get_mem_data(text, &data);
        out.assign(data, static_cast<size_t>(n));
    }
    BIO_free(text);
    return out;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int VerifySignatureIsSupport(void*, QuenzPdfFile_st*,
                                                                    QuenzPdfSignatureField_st*, uint32_t,
                                                                    const char* subFilter) {
    return subFilter && std::strcmp(subFilter, "adbe.pkcs7.detached") == 0;
}

__attribute__((visibility("default"))) int VerifySignature(
    void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*,
    QuenzPdfInputStream_st* signedBytes, const uint64_t* byteRange, uint32_t byteRangeCount,
    const uint8_t* signature, uint32_t signatureLength, uint8_t** certificate, uint32_t* certificateLength,
    int* signingTimeKind, char** signingTime, char** errorText) {
    if (byteRangeCount != 4) {
        *errorText = library_text("expected four byte-range numbers");
        return k_malformed;
    }
    // The value may carry zero padding behind the DER.
    const unsigned char* p = signature;
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, signatureLength);
    if (!cms) {
        *errorText = library_text("not CMS signed data: " + openssl_error("unknown error"));
        return k_malformed;
    }
    BIO* data = BIO_new(BIO_s_mem());
    int rc = 0;
    if (!data || !append_range(signedBytes, byteRange[0], byteRange[1], data) ||
        !append_range(signedBytes, byteRange[2], byteRange[3], data)) {
        *errorText = library_text("cannot read the signed byte ranges");
        rc = k_malformed;
    } else if (CMS_verify(cms, nullptr, nullptr, data, nullptr,
                          CMS_DETACHED | CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        *errorText = library_text("CMS verification failed: " + openssl_error("unknown error"));
        rc = k_invalid;
    }
    STACK_OF(X509)* signers = rc == 0 ? CMS_get0_signers(cms) : nullptr;
    if (rc == 0 && signers && sk_X509_num(signers) > 0) {
        unsigned char* der = nullptr;
        int n = i2d_X509(sk_X509_value(signers, 0), &der);
        if (n > 0) {
            *certificate = static_cast<uint8_t*>(QuenzPdfMalloc(static_cast<uint64_t>(n)));
            if (*certificate) {
                std::memcpy(*certificate, der, static_cast<size_t>(n));
                *certificateLength = static_cast<uint32_t>(n);
            }
        }
        OPENSSL_free(der);
        std::string when = signing_time(cms);
        *signingTimeKind = when.empty() ? 0 : 1;
        *signingTime = library_text(when);
    }
    sk_X509_free(signers);
    BIO_free(data);
    CMS_ContentInfo_free(cms);
    return rc;
}

}  // extern "C"
