// The verification handler's checks, over documents signed through the
// cryptographic library (detached CMS and seal signatures, RSA and SM2).
// One table: (change, level) -> (code, text fragment); every kind of
// signature runs through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "der_walker.h"
#include "outside_signers.h"
#include "pdf_signing_fixture.h"
#include "quenz_stub_control.h"
#include "time_text.h"
#include "verifier.h"

namespace quenz::test {
namespace {

using namespace quenz::pdf_crypto;

constexpr int64_t k2024 = 1704067200;     // 2024-01-01
constexpr int64_t k2034End = 2051222399;  // 2034-12-31 23:59:59
constexpr char kSigningTime[] = "20240307011502Z";

struct kind {
    const char* name;
    bool seal;
    int alg;
    const char* device;
    const char* prefix;  // of the further certificates in extra/
    const char* ca;
    const char* cn;
    int seal_format = platform::ses::kFormatV4;
};

const kind kKinds[] = {
    {"CmsRsa", false, QUENZ_PKI_SIGN_ALG_RSA, "QZ-RSA-0002", "rsa", "ca-rsa", "李四"},
    {"CmsSm2", false, QUENZ_PKI_SIGN_ALG_SM2, "QZ-SM2-0001", "sm2", "ca-sm2", "张三"},
    {"SealSm2", true, QUENZ_PKI_SIGN_ALG_SM2, "QZ-SM2-0001", "sm2", "ca-sm2", "张三"},
    {"SealRsa", true, QUENZ_PKI_SIGN_ALG_RSA, "QZ-RSA-0002", "rsa", "ca-rsa", "李四"},
    // The 2014 layout of seals and seal signatures.
    {"Seal2014Sm2", true, QUENZ_PKI_SIGN_ALG_SM2, "QZ-SM2-0001", "sm2", "ca-sm2", "张三",
     platform::ses::kFormat2014},
    {"Seal2014Rsa", true, QUENZ_PKI_SIGN_ALG_RSA, "QZ-RSA-0002", "rsa", "ca-rsa", "李四",
     platform::ses::kFormat2014},
};

enum class change {
    none,
    document_byte,   // one byte inside the first range
    signature_byte,  // the last byte of the signature value
    padding_byte,    // a non-zero byte after the DER
    range_beyond,    // b2 + b3 one byte past the end
    expired_signer,
    encryption_only,
    empty_trust,
    revoked,
    no_crl,
    all_zero,  // an unsigned placeholder
    seal_lists_other,
    seal_expired,
    seal_maker_broken,
};

struct row {
    change what;
    uint32_t level;
    int code;
    const char* text;
    bool seal_only = false;
};

const row kRows[] = {
    {change::none, 0, 0, ""},
    {change::none, 4, 0, ""},
    {change::document_byte, 0, kDigestMismatch, "document digest mismatch: the signed bytes were changed"},
    {change::signature_byte, 0, kSignatureValue,
     "signature value does not verify with the signer certificate"},
    {change::padding_byte, 0, kTrailingData, "unexpected data after the signature value"},
    {change::range_beyond, 0, kByteRanges, "byte range outside the document"},
    {change::expired_signer, 0, 0, ""},
    {change::expired_signer, 1, kCertificateTime, "signer certificate not valid at 20240307011502Z"},
    {change::encryption_only, 1, 0, ""},
    {change::encryption_only, 2, kKeyUsage, "key usage of the signer certificate does not allow signatures"},
    {change::empty_trust, 2, 0, ""},
    {change::empty_trust, 3, kTrust, "certificate chain not trusted: unable to get local issuer certificate"},
    {change::revoked, 3, 0, ""},
    {change::revoked, 4, kRevoked, "certificate revoked"},
    {change::no_crl, 3, 0, ""},
    {change::no_crl, 4, kRevocationUnknown, "revocation status unknown (no CRL for CN=Quenz Test CA"},
    {change::none, 5, kLevel, "unsupported verification level 5"},
    {change::all_zero, 0, kUnsupportedFormat, "unsupported signature format"},
    {change::seal_lists_other, 0, kSignerNotInSeal, "signer certificate not listed in the seal", true},
    {change::seal_expired, 0, 0, "", true},
    {change::seal_expired, 1, kSealValidity, "seal not valid at 20240307011502Z", true},
    {change::seal_maker_broken, 0, kSealMakerSignature, "the seal maker's signature of the embedded seal",
     true},
};

class VerifierTable : public ::testing::TestWithParam<kind> {
protected:
    void SetUp() override { QuenzStubSetNow(1709774102, 0); }  // the signing time, 2024-03-07 01:15:02 UTC
    void TearDown() override { QuenzStubSetNow(-1, 0); }

    std::string extra(const char* what) const {
        return std_store_root() + "/extra/" + GetParam().prefix + "-" + what + ".der";
    }

    // A document signed with the given certificate (for seal signatures,
    // through a seal that lists it).
    signed_document signed_with(const std::string& cert_file, int64_t seal_from = k2024,
                                int64_t seal_to = k2034End) {
        const kind& k = GetParam();
        const std::string der = read_file(cert_file);
        cert_ptr cert = cert_from_bytes(der);
        if (!k.seal) return sign_cms(cert.get(), k.alg);
        return sign_seal(make_test_seal(k.ca, {der}, seal_from, seal_to, k.seal_format), cert.get(), k.alg,
                         kSigningTime);
    }

    signed_document document_for(change what) {
        const kind& k = GetParam();
        const std::string good = std_cert_file(k.device, 0);
        switch (what) {
            case change::expired_signer:
                return signed_with(extra("expired"));
            case change::encryption_only:
                return signed_with(extra("enc"));
            case change::revoked:
                return signed_with(extra("revoked"));
            case change::seal_expired:
                return signed_with(good, k2024 - 365 * 86400, k2024 - 1);
            case change::seal_lists_other: {
                const std::string other = read_file(std_cert_file("QZ-HW-0003", 0));
                return sign_seal_by_hand(
                    make_test_seal(k.ca, {other}, k2024, k2034End, k.seal_format), read_file(good),
                    std_store() + "/devices/" + k.device + "/keys/0/key.pem", kSigningTime, k.seal_format);
            }
            case change::seal_maker_broken: {
                std::string seal = make_test_seal(k.ca, {read_file(good)}, k2024, k2034End, k.seal_format);
                seal.back() ^= 0x01;  // the maker's signature ends the seal
                cert_ptr cert = cert_from_file(good);
                return sign_seal(seal, cert.get(), k.alg, kSigningTime);
            }
            default:
                return signed_with(good);
        }
    }
};

TEST_P(VerifierTable, EachChangeAtEachLevel) {
    const kind& k = GetParam();
    std::map<change, signed_document> documents;
    temp_dir no_crl;
    for (const char* ca : {"ca-sm2.pem", "ca-rsa.pem"})
        write_file(no_crl.path() + "/" + ca, read_file(std_store() + "/trust/" + ca));
    temp_dir empty;

    for (const row& r : kRows) {
        if (r.seal_only && !k.seal) continue;
        SCOPED_TRACE("change " + std::to_string(static_cast<int>(r.what)) + " level " +
                     std::to_string(r.level));
        auto it = documents.find(r.what);
        if (it == documents.end()) it = documents.emplace(r.what, document_for(r.what)).first;
        signed_document d = it->second;
        ASSERT_EQ(d.rc, 1) << d.where;
        std::array<uint64_t, 4> range = d.range;
        switch (r.what) {
            case change::document_byte:
                d.bytes[100] ^= 0x20;
                break;
            case change::signature_byte: {
                size_t end = d.signature.find_last_not_of('\0');
                d.signature[end] ^= 0x01;
                break;
            }
            case change::padding_byte:
                d.signature[kSignatureCapacity - 1] = 0x01;
                break;
            case change::range_beyond:
                range[3] += 1;
                break;
            case change::all_zero:
                d.signature.assign(kSignatureCapacity, '\0');
                break;
            default:
                break;
        }
        const char* trust = r.what == change::empty_trust ? empty.path().c_str()
                            : r.what == change::no_crl    ? no_crl.path().c_str()
                                                          : "";
        scoped_env trust_dir("QUENZ_TRUST_DIR", trust);

        memory_source source(d.bytes);
        const verification v = verify_signature(source, r.level, range.data(), 4,
                                                reinterpret_cast<const uint8_t*>(d.signature.data()),
                                                static_cast<uint32_t>(d.signature.size()));
        EXPECT_EQ(v.code, r.code) << v.error;
        if (r.code != 0) {
            EXPECT_NE(v.error.find(r.text), std::string::npos) << v.error;
            EXPECT_TRUE(v.certificate.empty());
            EXPECT_TRUE(v.time_text.empty());
            continue;
        }
        EXPECT_EQ(v.time_kind, kTimeSigningTime);
        EXPECT_EQ(v.time_text, kSigningTime);
        EXPECT_TRUE(v.covers_document_end);
        cert_ptr signer = cert_from_bytes(std::string(v.certificate.begin(), v.certificate.end()));
        ASSERT_TRUE(signer);
        EXPECT_NE(string_attribute(signer.get(), QUENZ_PKI_CERT_ATTR_CN).find(k.cn), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, VerifierTable, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<kind>& p) { return p.param.name; });

// The DER object re-encoded as BER the way streaming encoders write CMS:
// the outer `depth` levels of constructed elements get indefinite lengths
// and end-of-contents octets.
std::string indefinite_lengths(const std::string& der, int depth) {
    namespace der_ns = quenz::platform::der;
    der_ns::tlv t;
    const auto* p = reinterpret_cast<const uint8_t*>(der.data());
    if (!der_ns::read_exact(p, der.size(), &t)) return der;
    if (!t.constructed || depth == 0) return der;
    std::vector<der_ns::tlv> kids;
    if (!der_ns::children(t, &kids)) return der;
    // The identifiers of CMS are one octet long.
    std::string out(reinterpret_cast<const char*>(t.start), 1);
    out.push_back('\x80');
    for (const der_ns::tlv& kid : kids)
        out += indefinite_lengths(std::string(reinterpret_cast<const char*>(kid.start), kid.total_length()),
                                  depth - 1);
    out.append(2, '\0');
    return out;
}

class Verifier : public ::testing::Test {
protected:
    void SetUp() override { QuenzStubSetNow(1709774102, 0); }
    void TearDown() override { QuenzStubSetNow(-1, 0); }

    verification verify(const signed_document& d, uint32_t level, const uint64_t* range = nullptr,
                        uint32_t count = 4) {
        memory_source source(d.bytes);
        return verify_signature(source, level, range != nullptr ? range : d.range.data(), count,
                                reinterpret_cast<const uint8_t*>(d.signature.data()),
                                static_cast<uint32_t>(d.signature.size()));
    }
};

// Signatures made by OpenSSL's own CMS code: with signed attributes, and
// without (the signature then covers the content itself and no signing
// time is known: none is reported), in DER and streamed as BER with
// indefinite lengths (as other signing programs write it).
TEST_F(Verifier, CmsMadeByOpenSsl) {
    signed_document d = unsigned_document();
    temp_dir dir;
    write_file(dir.path() + "/content", d.signed_bytes());
    const std::string key = std_store() + "/devices/QZ-RSA-0002/keys/0/key.pem";
    const std::string cert = dir.path() + "/cert.pem";
    ASSERT_EQ(
        run("openssl x509 -inform DER -in " + quote(std_cert_file("QZ-RSA-0002", 0)) + " -out " + quote(cert))
            .status,
        0);
    const std::string std_cert_bytes = read_file(std_cert_file("QZ-RSA-0002", 0));
    for (const char* form : {"", " -noattr", "BER", "BER -noattr"}) {
        SCOPED_TRACE(form);
        const bool ber = std::strncmp(form, "BER", 3) == 0;
        const char* attributes = ber ? form + 3 : form;
        const bool with_attributes = *attributes == '\0';
        ASSERT_EQ(run("openssl cms -sign -binary -md sha256 -outform DER -signer " + quote(cert) +
                      " -inkey " + quote(key) + attributes + " -in " + quote(dir.path() + "/content") +
                      " -out " + quote(dir.path() + "/sig.der"))
                      .status,
                  0);
        std::string value = read_file(dir.path() + "/sig.der");
        if (ber) {
            value = indefinite_lengths(value, 3);
            ASSERT_EQ(value.substr(0, 2), std::string("\x30\x80", 2));
        }
        ASSERT_TRUE(d.place(value));
        const verification v = verify(d, 2);
        EXPECT_EQ(v.code, 0) << v.error;
        EXPECT_EQ(v.time_kind, with_attributes ? kTimeSigningTime : 0);
        EXPECT_EQ(v.time_text.size(), with_attributes ? 15u : 0u) << "never the clock";
        EXPECT_EQ(v.certificate, std::vector<uint8_t>(std_cert_bytes.begin(), std_cert_bytes.end()));
        signed_document changed = d;
        changed.bytes[d.range[2] + 10] ^= 1;  // inside the second range
        EXPECT_EQ(verify(changed, 0).code, with_attributes ? kDigestMismatch : kSignatureValue);
        // A changed signed attribute or a trailing byte is found in BER too.
        if (with_attributes) {
            const std::string digest_attribute("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x04", 11);
            const size_t at = value.find(digest_attribute);
            ASSERT_NE(at, std::string::npos);
            signed_document forged = d;
            std::string other = value;
            other[at + digest_attribute.size() + 6] ^= 1;  // inside the messageDigest value
            ASSERT_TRUE(forged.place(other));
            EXPECT_NE(verify(forged, 0).code, 0);
        }
        signed_document trailing = d;
        ASSERT_TRUE(trailing.place(value + "\x01"));
        EXPECT_EQ(verify(trailing, 0).code, kTrailingData);
    }
}

// Signatures in the algorithms other signing programs use (openssl cms;
// EdDSA assembled from OpenSSL's pieces, which its CMS code cannot sign):
// each verifies at level 2 and names its signer; a flipped byte of the
// document is a digest mismatch, one of the signature value does not
// verify. Without signed attributes the signature covers the ranges
// themselves (EdDSA then cannot be checked, as it would need them whole).
// A digest algorithm OpenSSL does not know cannot be checked either:
// neither valid nor tampered.
// A document in memory that names itself, and counts the bytes read.
class named_source : public memory_source {
public:
    named_source(std::string bytes, std::shared_ptr<const void> name)
        : memory_source(std::move(bytes)), name_(std::move(name)) {}
    int read(uint64_t offset, uint8_t* buffer, uint32_t count) override {
        bytes_read += count;
        return memory_source::read(offset, buffer, count);
    }
    std::shared_ptr<const void> identity() override { return name_; }
    uint64_t bytes_read = 0;

private:
    std::shared_ptr<const void> name_;
};

// The signatures of one document share their first bytes: a second
// verification of the same named bytes starts where the first range
// ended; other bytes under another name are read again, and a change in
// them is found.
TEST_F(Verifier, KeptPrefixDigests) {
    for (int alg : {QUENZ_PKI_SIGN_ALG_RSA, QUENZ_PKI_SIGN_ALG_SM2}) {
        SCOPED_TRACE(alg);
        cert_ptr cert =
            cert_from_file(std_cert_file(alg == QUENZ_PKI_SIGN_ALG_SM2 ? "QZ-SM2-0001" : "QZ-RSA-0002", 0));
        const signed_document d = sign_cms(cert.get(), alg);
        ASSERT_EQ(d.rc, 1) << d.where;
        auto run = [&](named_source& source) {
            return verify_signature(source, 0, d.range.data(), 4,
                                    reinterpret_cast<const uint8_t*>(d.signature.data()),
                                    static_cast<uint32_t>(d.signature.size()));
        };
        const auto name = std::make_shared<int>(0);
        named_source first(d.bytes, name);
        EXPECT_EQ(run(first).code, 0);
        EXPECT_GE(first.bytes_read, d.range[1] + d.range[3]);
        named_source again(d.bytes, name);
        EXPECT_EQ(run(again).code, 0);
        EXPECT_LT(again.bytes_read, d.range[1]);

        std::string changed = d.bytes;
        changed[100] ^= 0x20;
        named_source other(changed, std::make_shared<int>(1));
        EXPECT_EQ(run(other).code, kDigestMismatch);
        EXPECT_GE(other.bytes_read, d.range[1] + d.range[3]);
    }
}

// The trust directory is kept from one verification to the next only while
// it stays as it was: an anchor added, removed or replaced in place and a
// CRL added all count at the next signature.
TEST_F(Verifier, TrustFollowsItsDirectory) {
    cert_ptr cert = cert_from_file(std_cert_file("QZ-RSA-0002", 0));
    const signed_document d = sign_cms(cert.get(), QUENZ_PKI_SIGN_ALG_RSA);
    ASSERT_EQ(d.rc, 1) << d.where;
    temp_dir trust;
    scoped_env trust_dir("QUENZ_TRUST_DIR", trust.path().c_str());
    const std::string ca = trust.path() + "/ca-rsa.pem", crl = trust.path() + "/ca-rsa.crl";
    const std::string rsa_ca = read_file(std_store() + "/trust/ca-rsa.pem");
    struct step {
        const char* what;
        std::function<void()> change;
        uint32_t level;
        int code;
    } steps[] = {
        {"no anchor", [] {}, 3, kTrust},
        {"its CA added", [&] { write_file(ca, rsa_ca); }, 3, kOk},
        {"no CRL", [] {}, 4, kRevocationUnknown},
        {"its CRL added", [&] { write_file(crl, read_file(std_store() + "/trust/ca-rsa.crl")); }, 4, kOk},
        {"another CA in its file", [&] { write_file(ca, read_file(std_store() + "/trust/ca-sm2.pem")); }, 3,
         kTrust},
        {"its CA back", [&] { write_file(ca, rsa_ca); }, 3, kOk},
        {"its CA removed", [&] { std::remove(ca.c_str()); }, 3, kTrust},
    };
    for (const step& s : steps) {
        s.change();
        for (int twice = 0; twice < 2; ++twice)
            EXPECT_EQ(verify(d, s.level).code, s.code) << s.what << (twice ? ", again" : "");
    }
}

TEST_F(Verifier, OtherAlgorithms) {
    temp_dir dir;
    signed_document d = unsigned_document();
    const key_kind kinds[] = {key_kind::rsa_pss, key_kind::ec_p256, key_kind::ec_p384, key_kind::ec_p521,
                              key_kind::ed25519, key_kind::ed448,   key_kind::dsa};
    for (key_kind kind : kinds) {
        SCOPED_TRACE(key_kind_name(kind));
        const outside_signer s = make_outside_signer(dir.path(), kind);
        ASSERT_FALSE(s.certificate.empty());
        for (bool attributes : {true, false}) {
            SCOPED_TRACE(attributes ? "signed attributes" : "no signed attributes");
            cms_request request;
            request.signed_attributes = attributes;
            const std::string der = cms_sign(d.signed_bytes(), s, request);
            ASSERT_FALSE(der.empty());
            ASSERT_TRUE(d.place(der));
            const verification v = verify(d, 2);
            const bool eddsa = kind == key_kind::ed25519 || kind == key_kind::ed448;
            if (eddsa && !attributes) {
                EXPECT_EQ(v.code, kCannotCheck) << v.error;
                EXPECT_EQ(v.error, "cannot be checked: EdDSA over the content without signed attributes");
                continue;
            }
            EXPECT_EQ(v.code, 0) << v.error;
            EXPECT_EQ(std::string(v.certificate.begin(), v.certificate.end()), s.certificate);
            EXPECT_EQ(v.time_kind, attributes ? kTimeSigningTime : 0);
            signed_document changed = d;
            changed.bytes[100] ^= 0x20;
            EXPECT_EQ(verify(changed, 0).code, attributes ? kDigestMismatch : kSignatureValue);
            signed_document forged = d;
            forged.signature[der.size() - 1] ^= 0x01;  // the signature value ends the DER
            const verification f = verify(forged, 0);
            EXPECT_EQ(f.code, kSignatureValue) << f.error;
            EXPECT_EQ(f.error, "signature value does not verify with the signer certificate");
        }
    }

    const outside_signer ec = make_outside_signer(dir.path(), key_kind::ec_p256);
    ASSERT_TRUE(d.place(with_unknown_digest(cms_sign(d.signed_bytes(), ec))));
    const verification v = verify(d, 0);
    EXPECT_EQ(v.code, kCannotCheck);
    EXPECT_EQ(v.error, "cannot be checked: digest algorithm 2.16.840.1.101.3.4.2.127 is not supported");
    EXPECT_TRUE(v.certificate.empty());
}

// A digest algorithm goes only with the signature algorithms whose
// standard allows it: Ed25519 with SHA-512 and Ed448 with SHAKE256 (RFC
// 8419), RSASSA-PSS over the digest it names, ECDSA over the hash its
// algorithm names, and a messageDigest exactly as long as the digest (not
// shorter, nor longer with the digest in front). Any other
// pair is not valid, even where the value verifies over what it signs.
TEST_F(Verifier, DigestAndSignatureAlgorithmsGoTogether) {
    temp_dir dir;
    signed_document d = unsigned_document();
    struct pair_row {
        const char* what;
        key_kind kind;
        cms_request request;
        int code;
        const char* error;
    };
    auto request = [](const char* digest, const char* pss_hash = "", int message_digest_length = -1) {
        cms_request r;
        r.digest = digest;
        r.pss_hash = pss_hash;
        r.message_digest_length = message_digest_length;
        return r;
    };
    const pair_row rows[] = {
        {"Ed25519 with SHA-512", key_kind::ed25519, request("SHA512"), 0, ""},
        {"Ed448 with SHAKE256", key_kind::ed448, request("SHAKE256"), 0, ""},
        {"RSA-PSS over its digest", key_kind::rsa_pss, request("sha384"), 0, ""},
        {"ECDSA with SHA-384", key_kind::ec_p256, request("sha384"), 0, ""},
        {"Ed448 with SHA-512", key_kind::ed448, request("SHA512"), kDigestNotAllowed,
         "the signature's digest algorithm SHA512 is not allowed with Ed448"},
        {"Ed25519 with SHA-256", key_kind::ed25519, request("SHA256"), kDigestNotAllowed,
         "the signature's digest algorithm SHA256 is not allowed with Ed25519"},
        {"Ed448 with SHA3-512", key_kind::ed448, request("SHA3-512"), kDigestNotAllowed,
         "the signature's digest algorithm SHA3-512 is not allowed with Ed448"},
        {"RSA-PSS whose parameters name another digest", key_kind::rsa_pss, request("sha256", "SHA384"),
         kDigestNotAllowed,
         "the signature's digest algorithm SHA256 is not allowed with RSASSA-PSS over SHA384"},
        {"a messageDigest shorter than its digest", key_kind::ed25519, request("SHA512", "", 32),
         kDigestNotAllowed,
         "the signature's digest algorithm SHA512 is not allowed with a messageDigest of 32 bytes"},
        // Its first 64 bytes are the digest.
        {"a messageDigest longer than its digest", key_kind::ed25519, request("SHA512", "", 80),
         kDigestNotAllowed,
         "the signature's digest algorithm SHA512 is not allowed with a messageDigest of 80 bytes"},
    };
    std::map<key_kind, outside_signer> signers;
    for (const pair_row& r : rows) {
        SCOPED_TRACE(r.what);
        if (!signers.count(r.kind)) signers[r.kind] = make_outside_signer(dir.path(), r.kind);
        const outside_signer& s = signers[r.kind];
        ASSERT_FALSE(s.certificate.empty());
        const std::string der = cms_sign(d.signed_bytes(), s, r.request);
        ASSERT_FALSE(der.empty());
        ASSERT_TRUE(d.place(der));
        for (uint32_t level : {0u, 2u}) {
            const verification v = verify(d, level);
            EXPECT_EQ(v.code, r.code) << v.error;
            EXPECT_EQ(v.error, r.error);
            EXPECT_EQ(v.certificate.empty(), r.code != 0);
        }
    }
}

// Time stamps of a local authority run through openssl ts. A document time
// stamp (SubFilter ETSI.RFC3161) verifies over the ranges and gives the
// authority and its genTime; the document changed does not verify. The
// signing time is the signer's signingTime, else the genTime of a
// signature time-stamp token, else the dictionary's M, else none - never
// the clock. A token that stamps another value makes the signature fail.
TEST_F(Verifier, TimeStampsAndSigningTimes) {
    temp_dir dir;
    const time_stamp_authority tsa(dir.path());
    ASSERT_TRUE(tsa.ready());
    const outside_signer signer = make_outside_signer(dir.path(), key_kind::ec_p256);
    signed_document d = unsigned_document();
    auto run_with = [&](const std::string& der, const signature_context& context, uint32_t level = 2) {
        EXPECT_TRUE(d.place(der));
        memory_source source(d.bytes);
        return verify_signature(source, level, d.range.data(), 4,
                                reinterpret_cast<const uint8_t*>(d.signature.data()),
                                static_cast<uint32_t>(d.signature.size()), context);
    };

    signature_context stamp;
    stamp.document_timestamp = true;
    const std::string token = tsa.token_for(d.signed_bytes());
    ASSERT_FALSE(token.empty());
    verification v = run_with(token, stamp, 2);
    EXPECT_EQ(v.code, 0) << v.error;
    EXPECT_EQ(v.time_kind, kTimeTimestamp);
    EXPECT_EQ(v.time_text, token_time(token));
    EXPECT_EQ(std::string(v.certificate.begin(), v.certificate.end()), tsa.certificate());
    d.bytes[100] ^= 0x20;
    v = run_with(token, stamp, 0);
    EXPECT_EQ(v.code, kDigestMismatch) << v.error;
    d.bytes[100] ^= 0x20;
    EXPECT_EQ(run_with(token, signature_context(), 0).code, kMalformed) << "a token is no detached signature";

    signature_context with_m;
    with_m.has_dictionary_time = true;
    ASSERT_TRUE(parse_pdf_date("D:20240307091502+08'00'", 23, &with_m.dictionary_time));
    cms_request bare;
    bare.signed_attributes = false;
    const std::string plain = cms_sign(d.signed_bytes(), signer, bare);
    const std::string attributed = cms_sign(d.signed_bytes(), signer);
    const std::string stamped = with_signature_timestamp(plain, tsa);
    const std::string stamped_other = with_signature_timestamp(plain, tsa, true);
    const std::string attributed_stamped = with_signature_timestamp(attributed, tsa);
    ASSERT_FALSE(stamped.empty() || stamped_other.empty() || attributed_stamped.empty());
    struct time_row {
        const char* what;
        std::string der;
        bool m;
        int code, kind;
        std::string time;  // "" none, "*" a time of now
    } rows[] = {
        {"signingTime", attributed, true, 0, kTimeSigningTime, "*"},
        {"signingTime before a token", attributed_stamped, true, 0, kTimeSigningTime, "*"},
        {"a signature time-stamp token", stamped, true, 0, kTimeTimestamp, "*"},
        {"M only", plain, true, 0, kTimeDictionary, "20240307011502Z"},
        {"nothing", plain, false, 0, 0, ""},
        {"a token of another value", stamped_other, true, kTimestampToken, 0, ""},
    };
    for (const time_row& r : rows) {
        SCOPED_TRACE(r.what);
        v = run_with(r.der, r.m ? with_m : signature_context());
        EXPECT_EQ(v.code, r.code) << v.error;
        EXPECT_EQ(v.time_kind, r.kind);
        if (r.time == "*") {
            EXPECT_EQ(v.time_text.size(), 15u);
            EXPECT_GT(v.time_text, "2025");
        } else if (r.time == "") {
            EXPECT_EQ(v.time_text, "");
        } else {
            EXPECT_EQ(v.time_text, r.time);
        }
        if (r.code == kTimestampToken) {
            EXPECT_EQ(v.error,
                      "signature time-stamp token does not verify: it does not stamp the signature value");
        }
    }
}

TEST(PdfDate, ReadsToUtc) {
    struct date_row {
        const char* text;
        bool ok;
        const char* utc;
    } rows[] = {
        {"D:20240307091502+08'00'", true, "20240307011502Z"},
        {"D:20240307011502Z", true, "20240307011502Z"},
        {"D:20240307011502Z00'00'", true, "20240307011502Z"},
        {"20240306203002-04'45'", true, "20240307011502Z"},
        {"D:20240307011502", true, "20240307011502Z"},
        {"D:2024", true, "20240101000000Z"},
        {"D:202403", true, "20240301000000Z"},
        {"D:20240307011502+08", true, "20240306171502Z"},
        {"D:202", false, ""},
        {"D:2024030", false, ""},
        {"D:20241307011502Z", false, ""},
        {"D:20240307011502+99'00'", false, ""},
        {"D:20240307011502 ", false, ""},
        {"", false, ""},
    };
    for (const date_row& r : rows) {
        int64_t seconds = 0;
        EXPECT_EQ(parse_pdf_date(r.text, std::strlen(r.text), &seconds), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(platform::format_utc_text(seconds), r.utc) << r.text;
        }
    }
}

TEST_F(Verifier, FramingAndArguments) {
    cert_ptr cert = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    const signed_document d = sign_cms(cert.get(), QUENZ_PKI_SIGN_ALG_SM2);
    ASSERT_EQ(d.rc, 1);
    const uint64_t* r = d.range.data();
    const uint64_t not_from_zero[4] = {1, r[1], r[2], r[3]};
    const uint64_t overlapping[4] = {0, r[2] + 1, r[2], r[3]};
    const uint64_t huge[4] = {0, r[1], UINT64_MAX - 2, 8};
    EXPECT_EQ(verify(d, 0, r, 3).code, kByteRanges);
    EXPECT_EQ(verify(d, 0, not_from_zero).code, kByteRanges);
    EXPECT_EQ(verify(d, 0, overlapping).code, kByteRanges);
    EXPECT_EQ(verify(d, 0, huge).code, kByteRanges);  // no overflow
    // Fail closed on every other shape: an empty first range, no gap, a gap
    // that is not the "<...>" of the value (odd, or moved by two digits).
    const uint64_t empty_first[4] = {0, 0, r[2], r[3]};
    const uint64_t no_gap[4] = {0, r[2], r[2], r[3]};
    const uint64_t odd_gap[4] = {0, r[1], r[2] + 1, r[3] - 1};
    const uint64_t moved[4] = {0, r[1] + 2, r[2], r[3]};
    for (const uint64_t* shape : {empty_first, no_gap, odd_gap, moved}) {
        const verification v = verify(d, 0, shape);
        EXPECT_EQ(v.code, kByteRanges) << shape[1] << " " << shape[2];
        EXPECT_TRUE(v.certificate.empty());
    }
    EXPECT_EQ(verify(d, 0, moved).error,
              "the gap of the byte range is not the signature's hexadecimal string");
    memory_source source(d.bytes);
    EXPECT_EQ(verify_signature(source, 0, nullptr, 4, nullptr, 0).code, kBadArguments);

    // The ranges stop before the end: valid, and reported.
    signed_document appended = d;
    appended.bytes += "% appended later\n";
    const verification v = verify(appended, 0);
    EXPECT_EQ(v.code, 0) << v.error;
    EXPECT_FALSE(v.covers_document_end);

    // A CMS that is not signed data, and one that is cut short.
    signed_document other = d;
    other.signature = std::string("\x30\x0d\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01\xa0\x00", 15);
    EXPECT_EQ(verify(other, 0).code, kUnsupportedFormat);
    const size_t end = d.signature.find_last_not_of('\0') + 1;
    other.signature = d.signature.substr(0, end - 10);
    EXPECT_EQ(verify(other, 0).code, kMalformed);

    EXPECT_TRUE(sub_filter_supported("adbe.pkcs7.detached"));
    EXPECT_TRUE(sub_filter_supported("ETSI.CAdES.detached"));
    EXPECT_TRUE(sub_filter_supported("GM.sm2cms.detached"));
    EXPECT_FALSE(sub_filter_supported("adbe.pkcs7.detached.x"));
    EXPECT_FALSE(sub_filter_supported(nullptr));
}

}  // namespace
}  // namespace quenz::test
