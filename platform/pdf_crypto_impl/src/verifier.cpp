#include "verifier.h"

#include <openssl/cms.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "der_walker.h"
#include "prefix_digests.h"
#include "time_text.h"
#include "verifier_internal.h"

namespace quenz::pdf_crypto {
namespace {

constexpr uint32_t kBlock = 256 * 1024;
constexpr uint8_t kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

// Whether the signed ranges reach the end of the document. What follows
// them is the PDF library's to judge (it compares the later revisions with
// the signed one before a handler is called); here it is only logged.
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

void fail(int code, std::string text) {
    throw failure{code, std::move(text)};
}

std::string format_text(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

std::vector<uint8_t> digest_content(const signed_content& content, const EVP_MD* md, EVP_MD_CTX* verify_ctx) {
    platform::evp_md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) fail(kNoMemory, "out of memory");
    auto update = [&](const uint8_t* data, size_t n) {
        if (EVP_DigestUpdate(ctx.get(), data, n) != 1 ||
            (verify_ctx != nullptr && EVP_DigestVerifyUpdate(verify_ctx, data, n) != 1))
            fail(kNoMemory, "digest failed");
    };
    if (content.ranges != nullptr) {
        const signed_ranges& ranges = *content.ranges;
        // The first range starts at the document's first byte: a state kept
        // by an earlier signature's verification may cover part of it, and
        // its end is kept for the next. A signature verified with the
        // content itself (no signed attributes) reads it all.
        const std::shared_ptr<const void> document =
            verify_ctx == nullptr && ranges.first_offset == 0 ? content.document->identity() : nullptr;
        prefix_digests& kept = handler_prefix_digests();
        const uint64_t resumed = kept.resume(document, md, ranges.first_length, ctx.get());
        std::vector<uint8_t> block(kBlock);
        auto feed = [&](uint64_t offset, uint64_t length) {
            for (uint64_t done = 0; done < length;) {
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, length - done));
                const int rc = content.document->read(offset + done, block.data(), n);
                if (rc != 0) fail(kByteRanges, format_text("cannot read signed bytes (error %d)", rc));
                update(block.data(), n);
                done += n;
            }
        };
        feed(ranges.first_offset + resumed, ranges.first_length - resumed);
        kept.keep(document, md, ranges.first_length, ctx.get());
        feed(ranges.second_offset, ranges.second_length);
    } else if (content.length > 0) {
        update(content.bytes, content.length);
    }
    std::vector<uint8_t> out(digest_length(md));
    unsigned int n = static_cast<unsigned int>(out.size());
    const bool xof = (EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) != 0;
    if ((xof ? EVP_DigestFinalXOF(ctx.get(), out.data(), out.size())
             : EVP_DigestFinal_ex(ctx.get(), out.data(), &n)) != 1)
        fail(kNoMemory, "digest failed");
    out.resize(n);
    return out;
}

std::vector<uint8_t> digest_ranges(byte_source& document, const signed_ranges& ranges, const EVP_MD* md,
                                   EVP_MD_CTX* verify_ctx) {
    signed_content content;
    content.document = &document;
    content.ranges = &ranges;
    return digest_content(content, md, verify_ctx);
}

bool parse_pdf_date(const char* text, size_t length, int64_t* seconds) {
    std::string t(text, length);
    if (t.compare(0, 2, "D:") == 0) t.erase(0, 2);
    // YYYY, then optional MM DD HH mm SS (defaults 01 01 00 00 00).
    size_t digits = 0;
    while (digits < t.size() && digits < 14 && t[digits] >= '0' && t[digits] <= '9') ++digits;
    if (digits < 4 || digits % 2 != 0) return false;
    std::string utc = t.substr(0, digits) + std::string("0101000000").substr(digits - 4);
    std::string rest = t.substr(digits);
    // O is +, - or Z, then HH'mm' (the apostrophes and minutes optional).
    int64_t offset = 0;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        const int sign = rest[0] == '-' ? -1 : 1;
        int hh = 0, mm = 0;
        if (rest.size() < 3 || std::sscanf(rest.c_str() + 1, "%2d", &hh) != 1 || hh > 23) return false;
        if (rest.size() >= 6 && rest[3] == '\'' && std::sscanf(rest.c_str() + 4, "%2d", &mm) == 1 && mm > 59)
            return false;
        offset = sign * (hh * 3600 + mm * 60);
    } else if (!rest.empty() && rest[0] != 'Z') {
        return false;
    }
    platform::asn1_time_ptr time(ASN1_GENERALIZEDTIME_new());
    if (!time || ASN1_GENERALIZEDTIME_set_string(time.get(), (utc + "Z").c_str()) != 1 ||
        !platform::asn1_time_seconds(time.get(), seconds)) {
        ERR_clear_error();
        return false;
    }
    *seconds -= offset;
    return true;
}

bool sub_filter_supported(const char* sub_filter) {
    if (sub_filter == nullptr) return false;
    return std::strcmp(sub_filter, "adbe.pkcs7.detached") == 0 ||
           std::strcmp(sub_filter, "ETSI.CAdES.detached") == 0 ||
           std::strcmp(sub_filter, "GM.sm2cms.detached") == 0 || std::strcmp(sub_filter, "ETSI.RFC3161") == 0;
}

verification verify_signature(byte_source& document, uint32_t level, const uint64_t* byte_range,
                              uint32_t byte_range_count, const uint8_t* signature, uint32_t signature_length,
                              const signature_context& context) {
    verification out;
    try {
        if (byte_range == nullptr || signature == nullptr || signature_length == 0)
            fail(kBadArguments, "bad arguments");
        if (level > 4) fail(kLevel, format_text("unsupported verification level %u", level));

        // The PDF library checks that the ranges frame Contents, not that
        // they stay within the document.
        if (byte_range_count != 4 || byte_range[0] != 0) fail(kByteRanges, "byte range is not [0 b1 b2 b3]");
        uint64_t length = 0;
        const int rc = document.length(&length);
        if (rc != 0) fail(kByteRanges, format_text("cannot read signed bytes (error %d)", rc));
        const uint64_t b1 = byte_range[1], b2 = byte_range[2], b3 = byte_range[3];
        if (b1 == 0 || b1 >= b2) fail(kByteRanges, "byte range is not [0 b1 b2 b3] with 0 < b1 < b2");
        if (b2 > length || b3 > length - b2) fail(kByteRanges, "byte range outside the document");
        // The gap is the hexadecimal string of the signature value, "<" to
        // ">": ranges around anything else sign a document that shows
        // what they leave out.
        uint8_t open = 0, close = 0;
        if ((b2 - b1) % 2 != 0 || document.read(b1, &open, 1) != 0 || document.read(b2 - 1, &close, 1) != 0 ||
            open != '<' || close != '>')
            fail(kByteRanges, "the gap of the byte range is not the signature's hexadecimal string");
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
        // The padding is most of a mebibyte per signature: all zero when
        // its first byte is and every byte equals the next, which memcmp
        // (run by the C library on vector registers) tells at a fraction of
        // a byte-by-byte loop's cost.
        const uint8_t* p = outer.end();
        const size_t padding = static_cast<size_t>(signature + signature_length - p);
        if (padding != 0 && (*p != 0 || std::memcmp(p, p + 1, padding - 1) != 0))
            fail(kTrailingData, "unexpected data after the signature value");

        platform::der::tlv first;
        if (!outer.is_universal(platform::der::kSequence) || !outer.constructed ||
            !platform::der::read(outer.content, outer.content_length, &first))
            fail(kUnsupportedFormat, "unsupported signature format");
        verification found;
        const bool cms = first.is_universal(platform::der::kObjectId);
        if (cms && (first.content_length != sizeof kSignedDataOid ||
                    std::memcmp(first.content, kSignedDataOid, sizeof kSignedDataOid) != 0))
            fail(kUnsupportedFormat, "unsupported signature format: CMS content is not signed data");
        if (context.document_timestamp) {
            if (!cms)
                fail(kUnsupportedFormat,
                     "unsupported signature format: a document time stamp is not a token");
            found = verify_document_timestamp(document, ranges, level, outer.start, outer.total_length());
        } else if (cms) {
            found = verify_cms(document, ranges, level, outer.start, outer.total_length(), context);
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
