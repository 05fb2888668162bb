// Seal structures and seal signatures of libquenz_crypto, over the seals of
// the standard store, judged by `openssl asn1parse` (their shape) and
// `openssl dgst -sm3 -verify` with the GM identity (the signatures, on
// slices cut at the offsets asn1parse reports).
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "crypto_test_util.h"
#include "quenz_stub_control.h"
#include "ses_structures.h"

namespace quenz::test {
namespace {

// Stored seals are decoded and new seal signatures are made through the library, and openssl
// judges the bytes from outside. asn1parse reports where each element lies; slice and bits cut the
// signed element and the signature value out of the DER at those offsets, and dgst_sm3_verifies
// checks one against the other with a public key. The fixture sets the stub's clock before each
// test and resets it afterwards. Refusals are checked by return code, or by a null result together
// with the last error.
std::string seal_file(const std::string& name) {
    return std_store_root() + "/seals/" + name;
}

stamp_ptr decode(const std::string& bytes) {
    return stamp_ptr(QuenzPKISESStampDecode(bytes.data(), static_cast<unsigned int>(bytes.size())));
}

// One line of `openssl asn1parse`: offset, depth, header and content length,
// and the rest of the line.
struct asn1_line {
    // The content starts at offset + header, and the whole element takes header + length bytes.
    size_t offset, depth, header, length;
    std::string text;
};

std::vector<asn1_line> asn1parse(const std::string& file) {
    std::vector<asn1_line> lines;
    const std::string out = run("openssl asn1parse -inform DER -in " + quote(file)).out;
    // Only the line's head goes through the regex: the rest can be a hex
    // dump of thousands of characters, which std::regex would walk
    // recursively, one stack frame a character.
    static const std::regex re(R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+)\s+)");
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // The match has to begin at the line's first character, so other output is skipped. A line
        // "4:d=1  hl=4 l= 300 cons: SEQUENCE" becomes offset 4, depth 1, header 4, length 300, and
        // the text from "cons:" on.
        if (std::regex_search(line, m, re, std::regex_constants::match_continuous))
            lines.push_back(
                {std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3]), std::stoul(m[4]), m.suffix().str()});
    }
    return lines;
}

// Tag and length octets are included, because the signatures checked here cover the element's
// complete encoding. Offset 4, header 4 and length 300 give the 304 bytes from 4 on.
std::string slice(const std::string& bytes, const asn1_line& l) {
    return bytes.substr(l.offset, l.header + l.length);
}

// The BIT STRING's bits, without the unused-bits octet.
std::string bits(const std::string& bytes, const asn1_line& l) {
    // An element at offset 500 with header 2 and length 71 gives the 70 bytes from 503 on.
    return bytes.substr(l.offset + l.header + 1, l.length - 1);
}

// Gives the raw digest bytes, not hex, because they go into the seal signature as its data hash
// and are later searched for in its DER.
std::string sm3_of(const std::string& data) {
    unsigned char* d = nullptr;
    unsigned int n = 0;
    QuenzPKICryptoHash(QUENZ_PKI_HASH_SM3, data.data(), static_cast<unsigned int>(data.size()), &d, &n);
    return take(d, n);
}

bool dgst_sm3_verifies(const std::string& pub_pem_file, const std::string& signature,
                       const std::string& data) {
    temp_dir dir;
    write_file(dir.path() + "/sig", signature);
    write_file(dir.path() + "/data", data);
    // SM2 mixes an identity of the signer into the digest before the data, so the verifier has to
    // name the same identity as the signer did; with another one a good signature would fail. The
    // exit status alone carries the verdict, so the output is dropped.
    return run("openssl dgst -sm3 -verify " + quote(pub_pem_file) +
               " -sigopt distid:1234567812345678 -signature " + quote(dir.path() + "/sig") + " " +
               quote(dir.path() + "/data") + " >/dev/null 2>&1")
               .status == 0;
}

std::string ca_pub(const char* ca) {
    // dgst -verify takes a public key and not a certificate, so the key is extracted here as PEM
    // text for the caller to write to a file.
    return run("openssl x509 -noout -pubkey -in " + quote(std_store_root() + "/ca/" + ca + "/ca.pem")).out;
}

class Seals : public ::testing::Test {
protected:
    // This is the same second as the text 20240307011502Z, which the tests below pass as
    // verification and signing time.
    void SetUp() override { QuenzStubSetNow(1709774102, 0); }  // 2024-03-07 01:15:02 UTC
    void TearDown() override { QuenzStubSetNow(-1, 0); }
    temp_dir dir_;
};

TEST_F(Seals, ShapeAndMakerSignatureAsOpenSslSeesThem) {
    const std::string file = seal_file("seal_v4_list1.der");
    const std::string der = read_file(file);
    const auto lines = asn1parse(file);
    ASSERT_GT(lines.size(), 20u);
    std::string shape;
    for (const auto& l : lines) shape += l.text + "\n";
    // The line end in the pattern pins the whole value: a longer string that merely begins with ES
    // would not match.
    EXPECT_NE(shape.find("IA5STRING         :ES\n"), std::string::npos);
    EXPECT_NE(shape.find("INTEGER           :04\n"), std::string::npos);
    EXPECT_NE(shape.find("GENERALIZEDTIME   :20240101000000Z"), std::string::npos);
    EXPECT_NE(shape.find("GENERALIZEDTIME   :20341231235959Z"), std::string::npos);
    EXPECT_NE(shape.find("IA5STRING         :gif"), std::string::npos);
    EXPECT_NE(shape.find("OBJECT            :SM2-with-SM3"), std::string::npos);

    // eSealInfo is the first element of the seal; the maker's signature the
    // last (a BIT STRING at depth 1).
    const asn1_line& info = lines.at(1);
    const asn1_line& signature = lines.back();
    // Entry 0 is the outer SEQUENCE at depth 0, which is why eSealInfo has index 1. The depths are
    // checked first because a nested element in either place would make the verification below run
    // over the wrong bytes.
    ASSERT_EQ(info.depth, 1u);
    ASSERT_EQ(signature.depth, 1u);
    ASSERT_NE(signature.text.find("BIT STRING"), std::string::npos);
    write_file(dir_.path() + "/ca.pub", ca_pub("ca-sm2"));
    EXPECT_TRUE(dgst_sm3_verifies(dir_.path() + "/ca.pub", bits(der, signature), slice(der, info)));
    std::string changed = slice(der, info);
    // A single flipped bit in the signed element has to make the verification fail, which shows
    // that the success above depends on the content.
    changed[40] ^= 1;
    EXPECT_FALSE(dgst_sm3_verifies(dir_.path() + "/ca.pub", bits(der, signature), changed));

    stamp_ptr s = decode(der);
    ASSERT_TRUE(s);
    EXPECT_EQ(QuenzPKISESStampGetFormat(s.get()), QUENZ_PKI_SES_FORMAT_V4);
    char* type = nullptr;
    unsigned char* picture = nullptr;
    unsigned int length = 0;
    int w = 0, h = 0;
    ASSERT_EQ(QuenzPKISESStampGetPicture(s.get(), &type, &picture, &length, &w, &h), 1);
    EXPECT_EQ(take_text(type), "gif");
    EXPECT_EQ(take(picture, length), read_file(std_store_root() + "/files/seal_picture.gif"));
    EXPECT_EQ(w, 42);
    EXPECT_EQ(h, 42);
}

TEST_F(Seals, TheOlderLayoutDecodesAsFormatOne) {
    for (const char* name : {"seal_v1.der", "seal_v1_rsa.der"}) {
        SCOPED_TRACE(name);
        const std::string der = read_file(seal_file(name));
        EXPECT_NE(run("openssl asn1parse -inform DER -in " + quote(seal_file(name))).out.find("UTCTIME"),
                  std::string::npos);
        stamp_ptr s = decode(der);
        ASSERT_TRUE(s);
        EXPECT_EQ(QuenzPKISESStampGetFormat(s.get()), QUENZ_PKI_SES_FORMAT_2014);
        EXPECT_EQ(QuenzPKISESStampGetCertListType(s.get()), QUENZ_PKI_SES_CERT_LIST_CERTS);
        // The verification time is written with a four-digit year for the older layout too.
        EXPECT_EQ(QuenzPKISESStampVerify(s.get(), "20240307011502Z"), 1);
    }
}

// Verification at a time: maker signature, seal validity, maker
// certificate; one row per outcome.
TEST_F(Seals, VerifyAtATime) {
    const std::string good = read_file(seal_file("seal_v4_list1.der"));
    std::string tampered = good;
    // Only one character of a text changes and all lengths stay the same, so the seal still
    // decodes and the signature check is what refuses it.
    tampered[tampered.find("QZ-TEST-0001")] = 'X';
    // Valid until 2040, made by a CA whose certificate ends with 2034.
    const std::string outlives = dir_.path() + "/outlives.der";
    // The tool signs with the stored CA key. In 2036 the seal is still within its own validity, so
    // the maker's ended certificate is what decides that row.
    ASSERT_EQ(
        run(quote(token_tool()) + " make-seal --maker-key " + quote(std_store_root() + "/ca/ca-sm2/ca.key") +
            " --maker-cert " + quote(std_store_root() + "/ca/ca-sm2/ca.pem") + " --signer-cert " +
            quote(std_cert_file("QZ-SM2-0001", 0)) + " --picture " +
            quote(std_store_root() + "/files/seal_picture.gif") +
            " --valid-from 20240101000000Z --valid-to 20401231000000Z --out " + quote(outlives))
            .status,
        0);
    // The two rows outside the good seal's validity miss it by one second: it starts at
    // 20240101000000Z and ends at 20341231235959Z. Each row decodes its own bytes, so a refusal
    // comes from verification and not from decoding.
    struct {
        const char* name;
        std::string bytes;
        const char* time;
        int rc;
    } rows[] = {
        {"valid", good, "20240307011502Z", 1},
        {"maker signs SEQUENCE {info, cert, alg}", read_file(seal_file("seal_v4_sequence.der")),
         "20240307011502Z", 1},
        {"RSA maker", read_file(seal_file("seal_v4_rsa.der")), "20240307011502Z", 1},
        {"after the seal's end", good, "20350101000000Z", QUENZ_PKI_ERR_SEAL_TIME},
        {"before its start", good, "20231231235959Z", QUENZ_PKI_ERR_SEAL_TIME},
        {"expired seal", read_file(seal_file("seal_expired.der")), "20240307011502Z",
         QUENZ_PKI_ERR_SEAL_TIME},
        {"maker certificate ended", read_file(outlives), "20360101000000Z", QUENZ_PKI_ERR_CERT_TIME},
        {"changed seal info", tampered, "20240307011502Z", QUENZ_PKI_ERR_BAD_SIGNATURE},
        {"bad time text", good, "2024-03-07", QUENZ_PKI_ERR_INVALID_ARGUMENT},
    };
    for (const auto& row : rows) {
        stamp_ptr s = decode(row.bytes);
        ASSERT_TRUE(s) << row.name;
        EXPECT_EQ(QuenzPKISESStampVerify(s.get(), row.time), row.rc) << row.name;
    }
    stamp_ptr s = decode(good);
    // A missing time is an error; it does not stand for the current time.
    EXPECT_EQ(QuenzPKISESStampVerify(s.get(), nullptr), QUENZ_PKI_ERR_INVALID_ARGUMENT);
}

TEST_F(Seals, WhatIsNotASealIsRefused) {
    const std::string good = read_file(seal_file("seal_v4_list1.der"));
    std::string not_es = good;
    // The first ES becomes XS with the length unchanged, so the encoding stays well formed and the
    // refusal has to come from the header id.
    not_es[not_es.find("ES")] = 'X';
    // The last row is a certificate, which is sound DER of another structure, so the decoder has
    // to check the layout as well as the encoding.
    const std::string rows[] = {
        read_file(std_store_root() + "/files/seal_8130.gif"),  // a picture never decodes
        good + std::string(1, '\0'),                           // trailing bytes
        good.substr(0, good.size() - 1),                       // cut short
        not_es,                                                // header id other than "ES"
        read_file(std_cert_file("QZ-SM2-0001", 0)),
    };
    for (const auto& bytes : rows) {
        EXPECT_FALSE(decode(bytes));
        EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_MALFORMED);
    }
    EXPECT_EQ(QuenzPKISESStampDecode(nullptr, 10), nullptr);
    EXPECT_EQ(QuenzPKISESStampDecode(good.data(), 0), nullptr);
}

TEST_F(Seals, CertificateListsAndDigestsAsStored) {
    const std::string signer = read_file(std_cert_file("QZ-SM2-0001", 0));
    stamp_ptr list = decode(read_file(seal_file("seal_v4_list1.der")));
    ASSERT_TRUE(list);
    EXPECT_EQ(QuenzPKISESStampGetCertListType(list.get()), QUENZ_PKI_SES_CERT_LIST_CERTS);
    ASSERT_EQ(QuenzPKISESStampGetCertCount(list.get()), 2);
    cert_ptr first(QuenzPKISESStampGetCert(list.get(), 0));
    cert_ptr listed = cert_from_bytes(signer);
    EXPECT_EQ(QuenzPKICertEqual(first.get(), listed.get()), 1);
    // Two certificates have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(QuenzPKISESStampGetCert(list.get(), 2), nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_NOT_FOUND);
    // Asking a seal that lists certificates for its digests is no error; the count is simply 0,
    // and the same holds the other way round below.
    EXPECT_EQ(QuenzPKISESStampGetCertDigestCount(list.get()), 0);

    // The name column is the algorithm name exactly as the seal stores it, and the library returns
    // it without changing its case: SHA256 and sha256 stay distinct although openssl computes the
    // same digest for both.
    struct {
        const char* file;
        const char* name;
        const char* openssl;
    } rows[] = {{"seal_v4_sha256.der", "SHA256", "sha256"},
                {"seal_v4_lc.der", "sha256", "sha256"},
                {"seal_v4_sm3.der", "SM3", "sm3"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        stamp_ptr s = decode(read_file(seal_file(row.file)));
        ASSERT_TRUE(s);
        EXPECT_EQ(QuenzPKISESStampGetCertListType(s.get()), QUENZ_PKI_SES_CERT_LIST_DIGESTS);
        EXPECT_EQ(QuenzPKISESStampGetCertCount(s.get()), 0);
        ASSERT_EQ(QuenzPKISESStampGetCertDigestCount(s.get()), 1);
        char* name = nullptr;
        unsigned char* digest = nullptr;
        unsigned int length = 0;
        ASSERT_EQ(QuenzPKISESStampGetCertDigest(s.get(), 0, &name, &digest, &length), 1);
        EXPECT_EQ(take_text(name), row.name);
        // The listed digest covers the signer's whole certificate file, so openssl can compute it
        // directly from that file.
        EXPECT_EQ(hex(take(digest, length)),
                  trim(run(std::string("openssl dgst -") + row.openssl + " -r " +
                           quote(std_cert_file("QZ-SM2-0001", 0)) + " | cut -d' ' -f1")
                           .out));
        EXPECT_EQ(QuenzPKISESStampGetCertDigest(s.get(), 1, &name, &digest, &length),
                  QUENZ_PKI_ERR_NOT_FOUND);
        // A refused call hands back no name, so the caller has nothing to free.
        EXPECT_EQ(name, nullptr);
    }
}

// The seal engine's sequence for a seal signature.
struct sealing {
    // Stays 0 when the seal object or the stamp cannot be made; success is 1, as in the library.
    int rc = 0;
    std::string der;
};

// The stamp, time, data hash and property are set before the signing call, and kind is the format
// of the signature, 1 or 2. If the stamp is refused, the sequence ends there and that code is the
// result, as for a format-1 seal in a format-2 signature. With set_all false the property is left
// out, so that signing itself has to notice the gap.
sealing seal_signature(int kind, const std::string& seal_bytes, QUENZ_CERT_st* cert, int alg,
                       const std::string& hash, const char* time = "20240307011502Z", bool set_all = true) {
    sealing out;
    seal_ptr seal(QuenzPKISESNewSeal(kind));
    stamp_ptr stamp = decode(seal_bytes);
    if (!seal || !stamp) return out;
    out.rc = QuenzPKISESSealSetStamp(seal.get(), stamp.get());
    if (out.rc != 1) return out;
    if (QuenzPKISESSealSetTime(seal.get(), time) != 1 ||
        QuenzPKISESSealSetDataHash(seal.get(), reinterpret_cast<const unsigned char*>(hash.data()),
                                   static_cast<unsigned int>(hash.size())) != 1)
        return out;
    if (set_all && QuenzPKISESSealSetProperty(seal.get(), "sign pdf") != 1) return out;
    unsigned char* der = nullptr;
    unsigned int length = 0;
    out.rc = QuenzPKISESSealSign(seal.get(), cert, alg, 0, &der, &length);
    out.der = take(der, length);
    return out;
}

TEST_F(Seals, SealSignatureShapeAndSignature) {
    const std::string seal_bytes = read_file(seal_file("seal_v4_list1.der"));
    cert_ptr cert = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    const std::string hash = sm3_of("document");
    const sealing s = seal_signature(2, seal_bytes, cert.get(), QUENZ_PKI_SIGN_ALG_SM2, hash);
    ASSERT_EQ(s.rc, 1);
    const std::string file = dir_.path() + "/sig.der";
    write_file(file, s.der);
    const auto lines = asn1parse(file);
    std::string shape;
    for (const auto& l : lines) shape += l.text + "\n";
    EXPECT_NE(shape.find("GENERALIZEDTIME   :20240307011502Z"), std::string::npos);
    EXPECT_NE(shape.find("IA5STRING         :sign pdf"), std::string::npos);
    EXPECT_NE(s.der.find(seal_bytes), std::string::npos);  // the seal embedded unchanged
    EXPECT_NE(s.der.find(hash), std::string::npos);

    // toSign is the first element; the signature the BIT STRING at depth 1.
    const asn1_line& to_sign = lines.at(1);
    ASSERT_EQ(to_sign.depth, 1u);
    const asn1_line* signature = nullptr;
    // The signature is found by depth and type here, not by position, and the depth keeps out BIT
    // STRINGs nested deeper. If several matched, the last would be kept. The pointer stays valid
    // because lines is not changed afterwards.
    for (const auto& l : lines)
        if (l.depth == 1 && l.text.find("BIT STRING") != std::string::npos) signature = &l;
    ASSERT_NE(signature, nullptr);
    const std::string pub = std_store() + "/devices/QZ-SM2-0001/keys/0/pub.pem";
    // Verifying with the public key stored for the device's key 0 shows that its private key made
    // the signature.
    EXPECT_TRUE(dgst_sm3_verifies(pub, bits(s.der, *signature), slice(s.der, to_sign)));

    platform::ses::seal_signature decoded;
    // The platform's own decoder reads the same bytes as a second check. Format 2 is the kind
    // given to the new seal, while the version it reports is 4, so the two numbers must not be
    // mixed up.
    ASSERT_TRUE(platform::ses::decode_seal_signature(reinterpret_cast<const uint8_t*>(s.der.data()),
                                                     s.der.size(), &decoded));
    EXPECT_EQ(decoded.format, 2);
    EXPECT_EQ(decoded.version, 4);
    EXPECT_EQ(std::string(decoded.signer_certificate.begin(), decoded.signer_certificate.end()),
              read_file(std_cert_file("QZ-SM2-0001", 0)));
}

TEST_F(Seals, SealSignatureRefusals) {
    // Checking a PIN can change the retry count kept in the store, so the test works on a copy. It
    // is declared first and therefore destroyed last, after the certificates and the key pair.
    store_copy store;  // a PIN is checked below
    const std::string list1 = read_file(seal_file("seal_v4_list1.der"));
    cert_ptr sm2 = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    cert_ptr rsa = cert_from_file(std_cert_file("QZ-RSA-0002", 0));
    cert_ptr hw = cert_from_file(std_cert_file("QZ-HW-0003", 0));
    const std::string hash = sm3_of("document");
    // The signatures are made while this table is being filled, and the loop below only compares
    // codes. The row for the device that needs a PIN therefore has to run before the key pair is
    // attached to the same certificate further down.
    struct {
        const char* name;
        sealing result;
        int rc;
    } rows[] = {
        {"RSA seal signature",
         seal_signature(2, read_file(seal_file("seal_v4_rsa.der")), rsa.get(), QUENZ_PKI_SIGN_ALG_RSA, hash),
         1},
        {"listed by SM3 digest",
         seal_signature(2, read_file(seal_file("seal_v4_sm3.der")), sm2.get(), QUENZ_PKI_SIGN_ALG_SM2, hash),
         1},
        {"listed under the name sha256",
         seal_signature(2, read_file(seal_file("seal_v4_lc.der")), sm2.get(), QUENZ_PKI_SIGN_ALG_SM2, hash),
         QUENZ_PKI_ERR_SIGNER_NOT_IN_SEAL},
        {"not listed",
         seal_signature(2, read_file(seal_file("seal_v4_other.der")), sm2.get(), QUENZ_PKI_SIGN_ALG_SM2,
                        hash),
         QUENZ_PKI_ERR_SIGNER_NOT_IN_SEAL},
        {"RSA algorithm for an SM2 key", seal_signature(2, list1, sm2.get(), QUENZ_PKI_SIGN_ALG_RSA, hash),
         QUENZ_PKI_ERR_UNSUPPORTED},
        {"no property",
         seal_signature(2, list1, sm2.get(), QUENZ_PKI_SIGN_ALG_SM2, hash, "20240307011502Z", false),
         QUENZ_PKI_ERR_OUT_OF_ORDER},
        {"format-1 seal in a format-2 signature",
         seal_signature(2, read_file(seal_file("seal_v1.der")), sm2.get(), QUENZ_PKI_SIGN_ALG_SM2, hash),
         QUENZ_PKI_ERR_UNSUPPORTED},
        {"format-1 signature",
         seal_signature(1, read_file(seal_file("seal_v1.der")), sm2.get(), QUENZ_PKI_SIGN_ALG_SM2, hash), 1},
        // The seal signature call has no PIN; such a device signs only
        // through a key pair attached with its PIN.
        {"a device that needs a PIN",
         seal_signature(2, read_file(seal_file("seal_v4_other.der")), hw.get(), QUENZ_PKI_SIGN_ALG_SM2, hash),
         QUENZ_PKI_ERR_LOGIN_REQUIRED},
    };
    // seal_v4_lc.der holds the correct SHA-256 digest of this certificate, as the digest test
    // above shows, and is still refused: a right digest value is not enough. The seal that lists
    // it under the name SM3 is accepted.
    for (const auto& row : rows) EXPECT_EQ(row.result.rc, row.rc) << row.name;

    keypair_ptr kp(
        QuenzPKICertGetCertKeyPair(hw.get(), QUENZ_PKI_SEARCH_BY_CERT, QUENZ_PKI_USAGE_SIGN, "123456"));
    ASSERT_TRUE(kp);
    // Attaching changes the certificate object itself: the call that answered login required in
    // the table now succeeds, because the key pair was obtained with the PIN.
    ASSERT_EQ(QuenzPKICertSetCertKeyPair(hw.get(), kp.get()), 1);
    EXPECT_EQ(
        seal_signature(2, read_file(seal_file("seal_v4_other.der")), hw.get(), QUENZ_PKI_SIGN_ALG_SM2, hash)
            .rc,
        1);

    seal_ptr seal(QuenzPKISESNewSeal(2));
    EXPECT_EQ(QuenzPKISESSealSetTime(seal.get(), "yesterday"), QUENZ_PKI_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(QuenzPKISESSealSetDataHash(seal.get(), nullptr, 0), QUENZ_PKI_ERR_INVALID_ARGUMENT);
    // An IA5String holds 7-bit characters only, so this text cannot be stored as the property.
    EXPECT_EQ(QuenzPKISESSealSetProperty(seal.get(), "签名"), QUENZ_PKI_ERR_INVALID_ARGUMENT);  // IA5String
    unsigned char* out = nullptr;
    unsigned int length = 0;
    // The setters above were all refused and no stamp was set, so the seal is still empty and
    // signing is out of order.
    EXPECT_EQ(QuenzPKISESSealSign(seal.get(), sm2.get(), QUENZ_PKI_SIGN_ALG_SM2, 0, &out, &length),
              QUENZ_PKI_ERR_OUT_OF_ORDER);
    // The seal is as incomplete as before, yet the answer differs: a fourth argument of 1 is
    // refused before the order of calls is looked at.
    EXPECT_EQ(QuenzPKISESSealSign(seal.get(), sm2.get(), QUENZ_PKI_SIGN_ALG_SM2, 1, &out, &length),
              QUENZ_PKI_ERR_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace quenz::test
