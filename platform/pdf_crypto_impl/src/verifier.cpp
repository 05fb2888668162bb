#include "verifier.h"

#include "der_walker.h"
#include "verifier_internal.h"

#include <openssl/cms.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quenz::pdf_crypto {
namespace {

constexpr uint32_t kBlock = 64 * 1024;
constexpr uint8_t kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

// Whether the signed ranges reach the end of the document is the basis of
// the later integrity work; until that exists it is only logged.
void log_coverage(bool covers, uint64_t end, uint64_t length) {
    const char* v = std::getenv("QUENZ_PDF_CRYPTO_LOG");
    if (v == nullptr || *v == '\0') return;
    std::fprintf(stderr, "libQuenzPdfCryptoImpl: signed ranges end at %llu of %llu bytes (%s)\n",
                 static_cast<unsigned long long>(end), static_cast<unsigned long long>(length),
                 covers ? "whole document" : "later bytes not signed");
}

// CMS written by a streaming encoder is BER with indefinite lengths (other
// signing programs write it so). It is read by OpenSSL and checked in its
// DER form: signed attributes are DER in either form, so the signature
// value still covers exactly what the signer signed. Only zero bytes may
// follow the object.
std::vector<uint8_t> cms_in_der_form(const uint8_t* signature, uint32_t signature_length) {
    const unsigned char* p = signature;
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(signature_length));
    ERR_clear_error();
    if (cms == nullptr) fail(kMalformed, "malformed signature: no DER object");
    for (const uint8_t* q = p; q < signature + signature_length; ++q)
        if (*q != 0) {
            CMS_ContentInfo_free(cms);
            fail(kTrailingData, "unexpected data after the signature value");
        }
    unsigned char* der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &der);
    CMS_ContentInfo_free(cms);
    ERR_clear_error();
    if (n <= 0 || der == nullptr) fail(kMalformed, "malformed signature: no DER object");
    std::vector<uint8_t> out(der, der + n);
    OPENSSL_free(der);
    return out;
}

}  // namespace

void fail(int code, std::string text) { throw failure{code, std::move(text)}; }

std::string format_text(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

std::vector<uint8_t> digest_ranges(byte_source& document, const signed_ranges& ranges, const EVP_MD* md,
                                   EVP_MD_CTX* verify_ctx) {
    platform::evp_md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) fail(kNoMemory, "out of memory");
    std::vector<uint8_t> block(kBlock);
    const std::pair<uint64_t, uint64_t> parts[] = {{ranges.first_offset, ranges.first_length},
                                                   {ranges.second_offset, ranges.second_length}};
    for (const auto& [offset, length] : parts) {
        for (uint64_t done = 0; done < length;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, length - done));
            const int rc = document.read(offset + done, block.data(), n);
            if (rc != 0) fail(kByteRanges, format_text("cannot read signed bytes (error %d)", rc));
            if (EVP_DigestUpdate(ctx.get(), block.data(), n) != 1 ||
                (verify_ctx != nullptr && EVP_DigestVerifyUpdate(verify_ctx, block.data(), n) != 1))
                fail(kNoMemory, "digest failed");
            done += n;
        }
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out, &n) != 1) fail(kNoMemory, "digest failed");
    return std::vector<uint8_t>(out, out + n);
}

bool sub_filter_supported(const char* sub_filter) {
    if (sub_filter == nullptr) return false;
    return std::strcmp(sub_filter, "adbe.pkcs7.detached") == 0 || std::strcmp(sub_filter, "ETSI.CAdES.detached") == 0 ||
           std::strcmp(sub_filter, "GM.sm2cms.detached") == 0;
}

verification verify_signature(byte_source& document, uint32_t level, const uint64_t* byte_range,
                              uint32_t byte_range_count, const uint8_t* signature, uint32_t signature_length) {
    verification out;
    try {
        if (byte_range == nullptr || signature == nullptr || signature_length == 0)
            fail(kBadArguments, "bad arguments");
        if (level > 4) fail(kLevel, format_text("unsupported verification level %u", level));

        // The PDF library checks that the ranges frame Contents, not that
        // they stay within the document.
        if (byte_range_count != 4 || byte_range[0] != 0)
            fail(kByteRanges, "byte range is not [0 b1 b2 b3]");
        uint64_t length = 0;
        const int rc = document.length(&length);
        if (rc != 0) fail(kByteRanges, format_text("cannot read signed bytes (error %d)", rc));
        const uint64_t b1 = byte_range[1], b2 = byte_range[2], b3 = byte_range[3];
        if (b1 > b2 || b2 > length || b3 > length - b2) fail(kByteRanges, "byte range outside the document");
        const signed_ranges ranges{0, b1, b2, b3};
        out.covers_document_end = b2 + b3 == length;
        log_coverage(out.covers_document_end, b2 + b3, length);

        // One DER object, then nothing but the zero padding of Contents.
        std::vector<uint8_t> der_form;
        if (signature_length >= 2 && signature[0] == 0x30 && signature[1] == 0x80) {
            der_form = cms_in_der_form(signature, signature_length);
            signature = der_form.data();
            signature_length = static_cast<uint32_t>(der_form.size());
        }
        platform::der::tlv outer;
        if (!platform::der::read(signature, signature_length, &outer))
            fail(kMalformed, "malformed signature: no DER object");
        for (const uint8_t* p = outer.end(); p < signature + signature_length; ++p)
            if (*p != 0) fail(kTrailingData, "unexpected data after the signature value");

        platform::der::tlv first;
        if (!outer.is_universal(platform::der::kSequence) || !outer.constructed ||
            !platform::der::read(outer.content, outer.content_length, &first))
            fail(kUnsupportedFormat, "unsupported signature format");
        verification found;
        if (first.is_universal(platform::der::kObjectId)) {
            if (first.content_length != sizeof kSignedDataOid ||
                std::memcmp(first.content, kSignedDataOid, sizeof kSignedDataOid) != 0)
                fail(kUnsupportedFormat, "unsupported signature format: CMS content is not signed data");
            found = verify_cms(document, ranges, level, outer.start, outer.total_length());
        } else if (first.is_universal(platform::der::kSequence)) {
            found = verify_seal_signature(document, ranges, level, outer.start, outer.total_length());
        } else {
            fail(kUnsupportedFormat, "unsupported signature format");
        }
        found.covers_document_end = out.covers_document_end;
        out = std::move(found);
    } catch (const failure& f) {
        out = verification{};
        out.code = f.code;
        out.error = f.text;
    } catch (const std::bad_alloc&) {
        out = verification{};
        out.code = kNoMemory;
        out.error = "out of memory";
    } catch (...) {
        out = verification{};
        out.code = kMalformed;
        out.error = "malformed signature";
    }
    ERR_clear_error();
    return out;
}

}  // namespace quenz::pdf_crypto
