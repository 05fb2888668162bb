// The signing callback over a memory stream laid out as the PDF library
// lays out a signed document: bytes, a zero-filled hexadecimal placeholder,
// bytes. The cryptographic library stand-in signs for real with the keys of
// the standard store; OpenSSL judges the result.
#include "signers/sign_callbacks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fields/ses_stamp_check.h"
#include "quenz_crypto.h"
#include "quenz_pdf.h"
#include "quenz_util.h"
#include "test_support.h"

namespace {

// The signer's algorithms in `openssl asn1parse` output: the digest SM3 and
// an SM2 signature (the SM2 signing OID or SM2-with-SM3).
bool sm2_with_sm3(const std::string& parsed) {
    const size_t last = parsed.rfind("prim: OBJECT");
    if (last == std::string::npos || parsed.find(":sm3") == std::string::npos) return false;
    const std::string line = parsed.substr(last, parsed.find('\n', last) - last);
    return line.find(":1.2.156.10197.1.301.1") != std::string::npos ||
           line.find(":SM2-with-SM3") != std::string::npos ||
           line.find(":1.2.156.10197.1.501") != std::string::npos;
}

using namespace quenz::app::seal;
using quenz::test::quote;
using quenz::test::run;
using quenz::test::store_copy;
using quenz::test::temp_dir;
using quenz::test::write_file;

struct cert_deleter {
    void operator()(QUENZ_CERT_st* c) const { QuenzPKICertFreeCert(c); }
};
using cert_ptr = std::unique_ptr<QUENZ_CERT_st, cert_deleter>;
struct stream_deleter {
    void operator()(QuenzPdfInputStream_st* s) const { QuenzPdfFreeInputStream(s); }
};
using stream_ptr = std::unique_ptr<QuenzPdfInputStream_st, stream_deleter>;
struct time_deleter {
    void operator()(QUENZ_TIME* t) const { quenz_time_free(t); }
};

cert_ptr store_certificate(const store_copy& store, const std::string& serial, int key) {
    const std::string der =
        quenz::test::read_file(store.device_dir(serial) + "/keys/" + std::to_string(key) + "/certs/0.der");
    return cert_ptr(QuenzPKICertNewCert(der.data(), static_cast<unsigned>(der.size())));
}

// A document of `before` bytes, a placeholder, and `after` bytes; the
// ranges cover everything but the placeholder.
struct layout {
    std::string bytes;
    uint64_t ranges[4];
    std::string signed_bytes() const {
        return bytes.substr(0, ranges[1]) + bytes.substr(ranges[2], ranges[3]);
    }
};

layout make_layout(uint64_t before, uint64_t after) {
    layout l;
    for (uint64_t i = 0; i < before; ++i) l.bytes.push_back(static_cast<char>('A' + i % 26));
    l.bytes += "<" + std::string(64, '0') + ">";
    for (uint64_t i = 0; i < after; ++i) l.bytes.push_back(static_cast<char>('a' + i % 23));
    l.ranges[0] = 0;
    l.ranges[1] = before;
    l.ranges[2] = before + 66;
    l.ranges[3] = after;
    return l;
}

struct signed_result {
    int rc = 0;
    std::string signature;
};

signed_result sign_layout(const layout& l, SignContext_st& context, const char* sub_filter,
                          uint32_t capacity = 1048576) {
    stream_ptr stream(QuenzPdfNewMemoryInputStream(l.bytes.data(), 0, l.bytes.size(), 0));
    std::vector<uint8_t> buffer(capacity, 0);
    uint32_t length = capacity;
    signed_result r;
    r.rc = _sign_callback(&context, nullptr, nullptr, sub_filter, stream.get(), l.ranges, 4, buffer.data(),
                          &length, capacity);
    if (r.rc == 0) r.signature.assign(reinterpret_cast<const char*>(buffer.data()), length);
    return r;
}

TEST(SignCallback, SubFiltersOtherThanTheThreeAreRefused) {
    // Refused before anything reaches the cryptographic library.
    const layout l = make_layout(10, 10);
    SignContext_st context;
    context.certificate = reinterpret_cast<QUENZ_CERT_st*>(0x1);  // never used
    for (const char* sub_filter : {"adbe.pkcs7.sha1", "adbe.pkcs7.detachedX", "adbe.pkcs7", "", "GM.sm2cms"})
        EXPECT_EQ(sign_layout(l, context, sub_filter).rc, -161) << sub_filter;
    EXPECT_EQ(sign_layout(l, context, nullptr).rc, -161);
}

TEST(SignCallback, MissingContextIsRefused) {
    const layout l = make_layout(10, 10);
    stream_ptr stream(QuenzPdfNewMemoryInputStream(l.bytes.data(), 0, l.bytes.size(), 0));
    uint8_t buffer[100];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(_sign_callback(nullptr, nullptr, nullptr, "adbe.pkcs7.detached", stream.get(), l.ranges, 4,
                             buffer, &length, sizeof buffer),
              -1);
}

TEST(SignCallback, DigestNamesOfSealSignerLists) {
    struct row {
        const char* name;
        int hash;
    } rows[] = {
        {"SM3", 0x7000},
        {"1.2.156.10197.1.401", 0x7000},
        {"SHA-256", 0x4000},
        {"SHA256", 0x4000},
        {"2.16.840.1.101.3.4.2.1", 0x4000},
        {"SHA-1", 0x2000},
        {"SHA1", 0x2000},
        {"1.3.14.3.2.26", 0x2000},
        {"sha256", 0},
        {"sm3", 0},
        {"SHA-384", 0},
        {"", 0},
    };
    for (const row& r : rows) EXPECT_EQ(ses_digest_hash_id(r.name), r.hash) << r.name;
    EXPECT_EQ(ses_digest_hash_id(nullptr), 0);
}

class SignedData : public ::testing::Test {
protected:
    store_copy store_;
    temp_dir dir_;
};

// RSA signatures over several range layouts (blocks of 8192 bytes: less
// than one, exactly one, one and a bit, many, an empty second range),
// verified by OpenSSL over the signed bytes.
TEST_F(SignedData, RsaOverRangesVerifiesWithOpenSsl) {
    cert_ptr cert = store_certificate(store_, "QZ-RSA-0002", 0);
    ASSERT_TRUE(cert);
    SignContext_st context;
    context.certificate = cert.get();
    struct row {
        uint64_t before, after;
    } rows[] = {{1000, 500}, {8192, 8192}, {8193, 1}, {40000, 0}, {3, 70000}};
    for (const row& r : rows) {
        const layout l = make_layout(r.before, r.after);
        const signed_result s = sign_layout(l, context, "adbe.pkcs7.detached");
        ASSERT_EQ(s.rc, 0) << r.before << "/" << r.after;
        const std::string sig = dir_.path() + "/sig.der", data = dir_.path() + "/data.bin";
        write_file(sig, s.signature);
        write_file(data, l.signed_bytes());
        EXPECT_EQ(run("openssl cms -verify -binary -inform DER -in " + quote(sig) + " -content " +
                      quote(data) + " -noverify -out /dev/null 2>/dev/null")
                      .status,
                  0)
            << r.before << "/" << r.after;
        // One changed byte of the signed part makes OpenSSL refuse it.
        std::string changed = l.signed_bytes();
        changed[changed.size() / 2] ^= 1;
        write_file(data, changed);
        EXPECT_NE(run("openssl cms -verify -binary -inform DER -in " + quote(sig) + " -content " +
                      quote(data) + " -noverify -out /dev/null 2>/dev/null")
                      .status,
                  0);
    }
    // The same signed data for the CAdES sub-filter.
    const layout l = make_layout(100, 100);
    EXPECT_EQ(sign_layout(l, context, "ETSI.CAdES.detached").rc, 0);
}

// SM2 with SM3: the digest of the signed bytes is the messageDigest in the
// signed attributes, and the algorithm is SM2-with-SM3.
TEST_F(SignedData, Sm2CarriesTheSm3DigestOfTheRanges) {
    cert_ptr cert = store_certificate(store_, "QZ-SM2-0001", 0);
    ASSERT_TRUE(cert);
    SignContext_st context;
    context.certificate = cert.get();
    const layout l = make_layout(9000, 1234);
    const signed_result s = sign_layout(l, context, "adbe.pkcs7.detached");
    ASSERT_EQ(s.rc, 0);
    const std::string sig = dir_.path() + "/sig.der", data = dir_.path() + "/data.bin";
    write_file(sig, s.signature);
    write_file(data, l.signed_bytes());
    const std::string digest =
        quenz::test::trim(run("openssl dgst -sm3 -r " + quote(data) + " | cut -d' ' -f1").out);
    ASSERT_EQ(digest.size(), 64u);
    const std::string parsed = run("openssl asn1parse -inform DER -in " + quote(sig)).out;
    EXPECT_TRUE(sm2_with_sm3(parsed)) << parsed;
    std::string upper;
    for (char c : digest) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    EXPECT_NE(parsed.find(upper), std::string::npos) << "messageDigest " << upper;
}

TEST_F(SignedData, FailuresAnswerCodes) {
    const layout l = make_layout(100, 100);
    cert_ptr rsa = store_certificate(store_, "QZ-RSA-0002", 0);
    SignContext_st context;
    context.certificate = rsa.get();
    EXPECT_EQ(sign_layout(l, context, "adbe.pkcs7.detached", 100).rc, -85) << "no room for the signature";
    EXPECT_EQ(sign_layout(l, context, "GM.sm2cms.detached").rc, -1) << "SM2 forced on an RSA key";
    cert_ptr p256 = store_certificate(store_, "QZ-OLD-0004", 1);
    context.certificate = p256.get();
    EXPECT_EQ(sign_layout(l, context, "adbe.pkcs7.detached").rc, -1) << "neither SM2 nor RSA";
    cert_ptr hw = store_certificate(store_, "QZ-HW-0003", 0);
    context.certificate = hw.get();
    context.pin = "000000";
    EXPECT_EQ(sign_layout(l, context, "adbe.pkcs7.detached").rc, -1) << "wrong PIN";
    context.pin = "123456";
    EXPECT_EQ(sign_layout(l, context, "adbe.pkcs7.detached").rc, 0) << "right PIN";
    // A range the stream cannot give: the stream's code.
    layout bad = l;
    bad.ranges[3] = 10000;
    context.certificate = rsa.get();
    context.pin = "";
    EXPECT_EQ(sign_layout(bad, context, "adbe.pkcs7.detached").rc, QUENZ_PDF_E_END_OF_STREAM);
}

}  // namespace

namespace {

// The suite's verification handler, called directly over the memory stream.
class handler {
public:
    handler() {
        library_ = ::dlopen(SEAL_TEST_HANDLER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library_ != nullptr) verify_ = reinterpret_cast<verify_fn>(::dlsym(library_, "VerifySignature"));
    }
    ~handler() {
        if (library_ != nullptr) ::dlclose(library_);
    }
    bool loaded() const { return verify_ != nullptr; }
    // 0 when valid; the signer certificate's DER in `signer`.
    int verify(const layout& l, const std::string& signature, std::string* signer = nullptr,
               std::string* error = nullptr) const {
        stream_ptr stream(QuenzPdfNewMemoryInputStream(l.bytes.data(), 0, l.bytes.size(), 0));
        // The value with its zero padding, as it sits in the document.
        std::string padded = signature;
        padded.resize(4096 + signature.size(), '\0');
        uint8_t* cert = nullptr;
        uint32_t cert_length = 0;
        int kind = 0;
        char* time = nullptr;
        char* text = nullptr;
        const int rc =
            verify_(nullptr, nullptr, nullptr, 0, "adbe.pkcs7.detached", stream.get(), l.ranges, 4,
                    reinterpret_cast<const uint8_t*>(padded.data()), static_cast<uint32_t>(padded.size()),
                    &cert, &cert_length, &kind, &time, &text);
        if (signer != nullptr && cert != nullptr) signer->assign(reinterpret_cast<char*>(cert), cert_length);
        if (error != nullptr && text != nullptr) *error = text;
        QuenzPdfFreeMemory(cert);
        QuenzPdfFreeMemory(time);
        QuenzPdfFreeMemory(text);
        return rc;
    }

private:
    using verify_fn = int (*)(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*,
                              QuenzPdfInputStream_st*, const uint64_t*, uint32_t, const uint8_t*, uint32_t,
                              uint8_t**, uint32_t*, int*, char**, char**);
    void* library_ = nullptr;
    verify_fn verify_ = nullptr;
};

struct stamp_deleter {
    void operator()(QUENZ_PKI_SES_STAMP_st* s) const { QuenzPKISESFreeStamp(s); }
};
using stamp_ptr = std::unique_ptr<QUENZ_PKI_SES_STAMP_st, stamp_deleter>;

stamp_ptr std_seal(const std::string& name) {
    const std::string bytes = quenz::test::read_file(quenz::test::std_store_root() + "/seals/" + name);
    return stamp_ptr(QuenzPKISESStampDecode(bytes.data(), static_cast<unsigned>(bytes.size())));
}

class SealStructures : public SignedData {};

// Which seal structures pass the checks before a seal, for which signer.
TEST_F(SealStructures, ChecksBeforeSealing) {
    std::unique_ptr<QUENZ_TIME, time_deleter> now(quenz_time_nowutctime());
    cert_ptr sm2 = store_certificate(store_, "QZ-SM2-0001", 0);
    cert_ptr rsa = store_certificate(store_, "QZ-RSA-0002", 0);
    struct row {
        const char* seal;
        QUENZ_CERT_st* signer;
        bool valid_now;
        bool lists_signer;
    } rows[] = {
        {"seal_v4_list1.der", sm2.get(), true, true},   // certificate list
        {"seal_v4_sha256.der", sm2.get(), true, true},  // digest list, "SHA256"
        {"seal_v4_sm3.der", sm2.get(), true, true},     // digest list, "SM3"
        {"seal_v4_lc.der", sm2.get(), true, false},     // "sha256" is no name we know
        {"seal_v4_other.der", sm2.get(), true, false},  // lists another signer
        {"seal_v4_rsa.der", rsa.get(), true, true},      {"seal_v4_rsa.der", sm2.get(), true, false},
        {"seal_v4_sequence.der", sm2.get(), true, true},  // the maker signed another covering
        {"seal_v1.der", sm2.get(), false, true},          // format 1 is refused
        {"seal_expired.der", sm2.get(), false, true},     // valid in January 2024 only
    };
    for (const row& r : rows) {
        stamp_ptr stamp = std_seal(r.seal);
        ASSERT_TRUE(stamp) << r.seal;
        EXPECT_EQ(_verify_ses_stamp(stamp.get(), now.get()), r.valid_now) << r.seal;
        EXPECT_EQ(_check_cert_in_ses_stamp(stamp.get(), r.signer), r.lists_signer) << r.seal;
    }
}

// Seal signatures over the ranges, accepted by the suite's verification
// handler, which names the signer.
TEST_F(SealStructures, SealSignatureVerifiesInTheHandler) {
    handler h;
    ASSERT_TRUE(h.loaded()) << SEAL_TEST_HANDLER_LIBRARY;
    std::unique_ptr<QUENZ_TIME, time_deleter> now(quenz_time_nowutctime());
    struct row {
        const char* device;
        const char* seal;
    } rows[] = {{"QZ-SM2-0001", "seal_v4_list1.der"}, {"QZ-RSA-0002", "seal_v4_rsa.der"}};
    for (const row& r : rows) {
        cert_ptr signer = store_certificate(store_, r.device, 0);
        stamp_ptr stamp = std_seal(r.seal);
        SignContext_st context;
        context.certificate = signer.get();
        context.stamp = stamp.get();
        context.time = now.get();
        const layout l = make_layout(20000, 777);
        // The seal structure decides, whatever the sub-filter.
        const signed_result s = sign_layout(l, context, "no.such.subfilter");
        ASSERT_EQ(s.rc, 0) << r.device;
        std::string who, error;
        EXPECT_EQ(h.verify(l, s.signature, &who, &error), 0) << r.device << ": " << error;
        const std::string der = quenz::test::read_file(store_.device_dir(r.device) + "/keys/0/certs/0.der");
        EXPECT_EQ(who, der) << r.device;
        layout changed = l;
        changed.bytes[5] ^= 1;
        EXPECT_NE(h.verify(changed, s.signature), 0) << r.device << ": a changed byte";
    }
    // The picture-seal signature of the same handler.
    cert_ptr rsa = store_certificate(store_, "QZ-RSA-0002", 0);
    SignContext_st context;
    context.certificate = rsa.get();
    const layout l = make_layout(3000, 3000);
    const signed_result s = sign_layout(l, context, "adbe.pkcs7.detached");
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(h.verify(l, s.signature), 0);
}

// A seal structure on a device that needs a PIN: the PIN given with the
// certificate is used; without it, or with a wrong one, the seal fails.
TEST_F(SealStructures, PinOfTheSignersDevice) {
    std::unique_ptr<QUENZ_TIME, time_deleter> now(quenz_time_nowutctime());
    cert_ptr hw = store_certificate(store_, "QZ-HW-0003", 0);
    stamp_ptr stamp = std_seal("seal_v4_other.der");  // lists the hardware-like device's signer
    ASSERT_TRUE(_check_cert_in_ses_stamp(stamp.get(), hw.get()));
    const layout l = make_layout(100, 100);
    SignContext_st context;
    context.certificate = hw.get();
    context.stamp = stamp.get();
    context.time = now.get();
    context.pin = "";
    EXPECT_EQ(sign_layout(l, context, "adbe.pkcs7.detached").rc, -1) << "no PIN";
    context.pin = "654321";
    EXPECT_EQ(sign_layout(l, context, "adbe.pkcs7.detached").rc, -1) << "wrong PIN";
    context.pin = "123456";
    const signed_result s = sign_layout(l, context, "adbe.pkcs7.detached");
    EXPECT_EQ(s.rc, 0) << "right PIN";
    handler h;
    if (h.loaded()) {
        EXPECT_EQ(h.verify(l, s.signature), 0);
    }
}

}  // namespace
