// Detached signed data of libquenz_crypto, judged by OpenSSL: RSA by
// `openssl cms -verify`, SM2 by `openssl dgst -sm3 -verify` with the GM
// identity over the signedAttrs cut from the signature.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/rand.h>

#include "cms_slices.h"
#include "crypto_test_util.h"
#include "quenz_stub_control.h"

namespace quenz::test {
namespace {

// Builds CMS signed data through the library's streaming builder and has OpenSSL judge the result.
// sign_detached sets the options, then calls Init, Update for each block and Final, and joins the
// returned pieces into one DER string; signing carries that string, or the step that refused and
// its code. The tests write the DER, the content and parts cut from the signature into a temporary
// directory and run openssl over them. The fixture fixes the library's clock so that the signing
// time can be compared as text. Later tests fix the refusal codes, including those for calls out
// of order.
struct signing {
    int rc = 0;         // first failing answer, or 1
    std::string where;  // the step that failed
    std::string der;    // Init + Update pieces + Final
};

// Signs as the seal engine's callback does: the attributes in its order,
// then the content in 8192-byte blocks.
signing sign_detached(QUENZ_CERT_st* cert, int alg, const std::string& data, int ess_hash,
                      const char* pin = nullptr, bool detached = true) {
    signing s;
    signed_data_ptr b(QuenzPKIMsgNewSignedData(QUENZ_PKI_MSG_SIGNING_BUILDER));
    auto step = [&](const char* where, int rc) {
        // While s.rc is 0 nothing has been refused yet. A nonzero refusal such as -1 is stored
        // with its step name and a later answer cannot replace it.
        if (s.rc == 0 && rc != 1) {
            s.rc = rc;
            s.where = where;
        }
        return s.rc == 0;
    };
    // Each call hands over a new buffer in out. take copies and frees it, so a piece must be taken
    // before the next call overwrites the pointer.
    auto take_piece = [&](unsigned char* p, unsigned int n) {
        EXPECT_NE(p, nullptr);  // never NULL, even when empty
        s.der += take(p, n);
    };
    unsigned char* out = nullptr;
    unsigned int length = 0;
    // The || chain stops at the first refusal, so later setters are not called on a builder that
    // already failed. DETACHED is set with index -1 because it belongs to the whole message; the
    // other attributes use index 0, the single signer.
    if (!step("new", b ? 1 : QuenzPKIGetLastError()) ||
        !step("detached", QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), QUENZ_PKI_MSG_ATTR_DETACHED, -1,
                                                                   detached ? 1 : 0)) ||
        !step("cert", QuenzPKIMsgSignedDataSetSignCert(b.get(), cert, pin)) ||
        !step("alg",
              QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), QUENZ_PKI_MSG_ATTR_SIGN_ALG, 0, alg)) ||
        !step("time",
              QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), QUENZ_PKI_MSG_ATTR_SIGNING_TIME, 0, 0)) ||
        !step("ess", QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), QUENZ_PKI_MSG_ATTR_SIGNING_CERT_V2, 0,
                                                              ess_hash)))
        return s;
    if (!step("init", QuenzPKIMsgSignedDataSignInit(b.get(), &out, &length))) return s;
    take_piece(out, length);
    // The last block is the remainder: 20000 bytes go in as 8192, 8192 and 3616. Empty content
    // makes no Update at all, and Final then follows Init directly.
    for (size_t pos = 0; pos < data.size(); pos += 8192) {
        const size_t n = std::min<size_t>(8192, data.size() - pos);
        if (!step("update", QuenzPKIMsgSignedDataSignUpdate(b.get(), data.data() + pos,
                                                            static_cast<unsigned int>(n), &out, &length)))
            return s;
        take_piece(out, length);
    }
    if (!step("final", QuenzPKIMsgSignedDataSignFinal(b.get(), &out, &length))) return s;
    take_piece(out, length);
    // Success is stored only here, after Final, so an rc of 1 means that der holds the complete
    // encoding.
    s.rc = 1;
    return s;
}

// The result may hold NUL bytes, so it has to be passed on by size and not as a C string.
std::string random_bytes(size_t n) {
    std::string s(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
    return s;
}

// googletest builds a new fixture object for each test, so every test gets its own dir_ and the
// same file names can be reused without clashes.
class SignedData : public ::testing::Test {
protected:
    void SetUp() override { QuenzStubSetNow(1709774102, 0); }  // 2024-03-07 01:15:02 UTC
    void TearDown() override { QuenzStubSetNow(-1, 0); }
    temp_dir dir_;
};

TEST_F(SignedData, RsaVerifiesWithOpenSslCmsAndFailsAfterOneChangedByte) {
    cert_ptr cert = cert_from_file(std_cert_file("QZ-RSA-0002", 0));
    // 24676 bytes make three full blocks and one of 100, so both the full and the short Update are
    // exercised.
    const std::string data = random_bytes(3 * 8192 + 100);
    const signing s = sign_detached(cert.get(), QUENZ_PKI_SIGN_ALG_RSA, data, QUENZ_PKI_HASH_SHA256);
    ASSERT_EQ(s.rc, 1) << s.where;
    // The content alone is 24676 bytes, so a DER below 4096 bytes cannot have it embedded.
    EXPECT_LT(s.der.size(), 4096u);
    write_file(dir_.path() + "/sig.der", s.der);
    write_file(dir_.path() + "/data.bin", data);
    // -content supplies the detached bytes and -binary keeps openssl from translating line ends in
    // them. -noverify skips the signer's certificate chain, so only the digest and the signature
    // decide the status.
    const std::string verify = "openssl cms -verify -binary -inform DER -in " +
                               quote(dir_.path() + "/sig.der") + " -content " +
                               quote(dir_.path() + "/data.bin") + " -noverify -out /dev/null 2>&1";
    const run_result ok = run(verify);
    EXPECT_EQ(ok.status, 0) << ok.out;
    std::string changed = data;
    // One flipped bit is enough. data.bin is overwritten in place so that the very same command
    // can be run again and must now fail.
    changed[5000] ^= 0x01;
    write_file(dir_.path() + "/data.bin", changed);
    EXPECT_NE(run(verify).status, 0);

    // What the signature carries: the signer certificate, signingTime from
    // the library's clock, the ESS attribute.
    const std::string printed =
        run("openssl cms -cmsout -print -inform DER -in " + quote(dir_.path() + "/sig.der")).out;
    EXPECT_NE(printed.find("signingTime"), std::string::npos);
    EXPECT_NE(printed.find("Mar  7 01:15:02 2024 GMT"), std::string::npos) << printed;
    EXPECT_NE(printed.find("id-smime-aa-signingCertificateV2"), std::string::npos);
    EXPECT_EQ(printed.find("eContent:"), printed.find("eContent: <ABSENT>"));  // detached
}

TEST_F(SignedData, Sm2SignedAttributesVerifyWithTheGmIdentity) {
    cert_ptr cert = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    const std::string data = random_bytes(20000);
    const signing s = sign_detached(cert.get(), QUENZ_PKI_SIGN_ALG_SM2, data, QUENZ_PKI_HASH_SM3);
    ASSERT_EQ(s.rc, 1) << s.where;

    // The SM2 signature covers the encoded attributes and not the content, so these bytes are what
    // openssl has to verify. The content is tied in through the messageDigest attribute, checked
    // separately below.
    std::vector<uint8_t> attrs;
    bool present = false;
    ASSERT_TRUE(platform::cms_signed_attributes(reinterpret_cast<const uint8_t*>(s.der.data()), s.der.size(),
                                                &attrs, &present));
    ASSERT_TRUE(present);
    // d2i_CMS_ContentInfo moves the pointer it is given past the parsed bytes, so it gets a copy
    // of its own.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.der.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(s.der.size()));
    ASSERT_NE(cms, nullptr);
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    const ASN1_OCTET_STRING* sig = CMS_SignerInfo_get0_signature(si);
    // With -3 OpenSSL returns null unless the attribute occurs exactly once and has exactly one
    // value, so the check for null below also rules out duplicates.
    const auto* md = static_cast<const ASN1_OCTET_STRING*>(
        CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    ASSERT_NE(md, nullptr);
    X509_ALGOR* sig_alg = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &sig_alg);
    char oid[64];
    // The final 1 asks for the dotted number even when OpenSSL has a name for the object, which
    // keeps the comparison independent of its name table.
    OBJ_obj2txt(oid, sizeof oid, sig_alg->algorithm, 1);
    EXPECT_STREQ(oid, "1.2.156.10197.1.301.1");
    write_file(dir_.path() + "/attrs.der", std::string(attrs.begin(), attrs.end()));
    write_file(dir_.path() + "/sig.bin",
               std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(sig)),
                           static_cast<size_t>(ASN1_STRING_length(sig))));
    write_file(dir_.path() + "/data.bin", data);
    // md and sig point into cms, so the digest is copied to hex and the signature written to its
    // file before cms is freed.
    const std::string digest = hex(ASN1_STRING_get0_data(md), static_cast<size_t>(ASN1_STRING_length(md)));
    CMS_ContentInfo_free(cms);

    // messageDigest is the plain SM3 of the content, without the identity. With -r openssl prints
    // the digest first, and cut keeps that field.
    EXPECT_EQ(digest,
              trim(run("openssl dgst -sm3 -r " + quote(dir_.path() + "/data.bin") + " | cut -d' ' -f1").out));
    const std::string pub = std_store() + "/devices/QZ-SM2-0001/keys/0/pub.pem";
    // SM2 hashes the signer's identity together with the message, so the same signature must pass
    // with the right distid and fail without it.
    const std::string verify =
        "openssl dgst -sm3 -verify " + quote(pub) + " -signature " + quote(dir_.path() + "/sig.bin");
    const std::string file = " " + quote(dir_.path() + "/attrs.der");
    EXPECT_EQ(run(verify + " -sigopt distid:1234567812345678" + file).status, 0);
    EXPECT_NE(run(verify + file + " >/dev/null 2>&1").status, 0);  // the GM identity is in use
}

TEST_F(SignedData, AttachedContentTravelsInTheSignature) {
    cert_ptr cert = cert_from_file(std_cert_file("QZ-RSA-0002", 0));
    // The last argument turns DETACHED off, so the builder puts the content into the DER itself.
    const signing s = sign_detached(cert.get(), QUENZ_PKI_SIGN_ALG_RSA, "attached text", 0, nullptr, false);
    ASSERT_EQ(s.rc, 1) << s.where;
    write_file(dir_.path() + "/sig.der", s.der);
    // No -content is given, so openssl has to find the content in the signature and prints it. Its
    // messages are dropped to leave only the content in r.out.
    const run_result r = run("openssl cms -verify -binary -inform DER -in " +
                             quote(dir_.path() + "/sig.der") + " -noverify 2>/dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "attached text");
}

// Every refusal, with the step where it comes.
TEST_F(SignedData, RefusalsAndTheirCodes) {
    cert_ptr rsa = cert_from_file(std_cert_file("QZ-RSA-0002", 0));
    cert_ptr sm2 = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    cert_ptr hw = cert_from_file(std_cert_file("QZ-HW-0003", 0));
    cert_ptr ca = cert_from_bytes(read_file(std_store() + "/trust/ca-sm2.pem"));
    // where names the step at which sign_detached stopped. It is empty for the row that succeeds,
    // since no step is recorded then.
    struct row {
        const char* name;
        QUENZ_CERT_st* cert;
        int alg;
        const char* pin;
        int rc;
        const char* where;
    } rows[] = {
        // The algorithm must fit the key; "GM.sm2cms.detached" with an RSA
        // certificate fails instead of producing a mislabelled signature.
        {"SM2 with an RSA certificate", rsa.get(), QUENZ_PKI_SIGN_ALG_SM2, nullptr, QUENZ_PKI_ERR_UNSUPPORTED,
         "init"},
        {"RSA with an SM2 certificate", sm2.get(), QUENZ_PKI_SIGN_ALG_RSA, nullptr, QUENZ_PKI_ERR_UNSUPPORTED,
         "init"},
        {"unknown algorithm", sm2.get(), 7, nullptr, QUENZ_PKI_ERR_UNSUPPORTED, "alg"},
        {"no key on any device", ca.get(), QUENZ_PKI_SIGN_ALG_SM2, nullptr, QUENZ_PKI_ERR_NO_PRIVATE_KEY,
         "cert"},
        {"a device that needs a PIN", hw.get(), QUENZ_PKI_SIGN_ALG_SM2, nullptr, QUENZ_PKI_ERR_LOGIN_REQUIRED,
         "cert"},
        {"its wrong PIN", hw.get(), QUENZ_PKI_SIGN_ALG_SM2, "000000", QUENZ_PKI_ERR_PIN_INCORRECT, "cert"},
        {"its PIN", hw.get(), QUENZ_PKI_SIGN_ALG_SM2, "123456", 1, ""},
    };
    store_copy store;  // the wrong PIN counts
    // The order of the rows matters for the device with a PIN: the right PIN comes after a wrong
    // one and must still be accepted.
    for (const row& r : rows) {
        const signing s = sign_detached(r.cert, r.alg, "data", 0, r.pin);
        EXPECT_EQ(s.rc, r.rc) << r.name;
        EXPECT_EQ(s.where, r.where) << r.name;
    }

    signed_data_ptr b(QuenzPKIMsgNewSignedData(1));
    unsigned char* out = nullptr;
    unsigned int length = 0;
    // The index is checked as well as the value: a signer attribute is refused for index 1, and
    // DETACHED, which takes -1, is refused for index 0.
    EXPECT_EQ(QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), QUENZ_PKI_MSG_ATTR_SIGN_ALG, 1, 25),
              -1);  // one signer
    EXPECT_EQ(QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), QUENZ_PKI_MSG_ATTR_DETACHED, 0, 1), -1);
    // Only the value differs from the accepted call in sign_detached, which passes 0 for the
    // signing time.
    EXPECT_EQ(QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), QUENZ_PKI_MSG_ATTR_SIGNING_TIME, 0, 1), -4);
    EXPECT_EQ(
        QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), QUENZ_PKI_MSG_ATTR_SIGNING_CERT_V2, 0, 0x1234), -4);
    EXPECT_EQ(QuenzPKIMsgSignedDataSetIntegerAttribute(b.get(), 99, 0, 0), -4);
    EXPECT_EQ(QuenzPKIMsgSignedDataSignUpdate(b.get(), "x", 1, &out, &length), QUENZ_PKI_ERR_OUT_OF_ORDER);
    // This refusal must leave the builder usable, because the same builder gets its signer and
    // passes Init just below.
    EXPECT_EQ(QuenzPKIMsgSignedDataSignInit(b.get(), &out, &length),
              QUENZ_PKI_ERR_OUT_OF_ORDER);  // no signer
    ASSERT_EQ(QuenzPKIMsgSignedDataSetSignCert(b.get(), sm2.get(), nullptr), 1);
    ASSERT_EQ(QuenzPKIMsgSignedDataSignInit(b.get(), &out, &length), 1);
    // Init may have nothing to give yet, but it still returns a buffer, which has to be freed
    // although its length is 0.
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(length, 0u);
    QuenzPKICryptoFreeMemory(out);
    // Once Init has run the signer is fixed, and a second Init is refused too.
    EXPECT_EQ(QuenzPKIMsgSignedDataSetSignCert(b.get(), sm2.get(), nullptr), QUENZ_PKI_ERR_OUT_OF_ORDER);
    EXPECT_EQ(QuenzPKIMsgSignedDataSignInit(b.get(), &out, &length), QUENZ_PKI_ERR_OUT_OF_ORDER);
    // Final directly after Init is valid and signs empty content.
    ASSERT_EQ(QuenzPKIMsgSignedDataSignFinal(b.get(), &out, &length), 1);
    QuenzPKICryptoFreeMemory(out);
    EXPECT_EQ(QuenzPKIMsgSignedDataSignFinal(b.get(), &out, &length), QUENZ_PKI_ERR_OUT_OF_ORDER);
    // out still held the freed buffer of the first Final, so this shows that a refused Final
    // clears it.
    EXPECT_EQ(out, nullptr);
}

// A key pair attached to the certificate is used as it is, also one whose
// usage is not signing; one that belongs to another certificate is refused.
TEST_F(SignedData, AnAttachedKeyPairIsUsed) {
    cert_ptr enc = cert_from_file(std_cert_file("QZ-SM2-0001", 1));
    // With no key pair attached the library looks for one itself and does not accept the pair of
    // this certificate, although the device holds it.
    EXPECT_EQ(sign_detached(enc.get(), QUENZ_PKI_SIGN_ALG_SM2, "x", 0).rc, QUENZ_PKI_ERR_NO_PRIVATE_KEY);
    // USAGE_ANY lifts the limit on usage, so this search finds the pair that signing alone did
    // not.
    keypair_ptr kp(
        QuenzPKICertGetCertKeyPair(enc.get(), QUENZ_PKI_SEARCH_BY_CERT, QUENZ_PKI_USAGE_ANY, nullptr));
    ASSERT_TRUE(kp);
    ASSERT_EQ(QuenzPKICertSetCertKeyPair(enc.get(), kp.get()), 1);
    EXPECT_EQ(sign_detached(enc.get(), QUENZ_PKI_SIGN_ALG_SM2, "x", 0).rc, 1);

    cert_ptr other = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    // Attaching a foreign pair is accepted here; the mismatch is reported only when signing is
    // tried.
    ASSERT_EQ(QuenzPKICertSetCertKeyPair(other.get(), kp.get()), 1);
    EXPECT_EQ(sign_detached(other.get(), QUENZ_PKI_SIGN_ALG_SM2, "x", 0).rc, QUENZ_PKI_ERR_NO_PRIVATE_KEY);
}

}  // namespace
}  // namespace quenz::test
