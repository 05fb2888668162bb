// The shared pieces of the stand-ins: DER walker, base64, fault rules,
// certificate object, trust directory and time texts.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstring>

#include "base64.h"
#include "cert_object.h"
#include "der_walker.h"
#include "fault_points.h"
#include "gm_sm2.h"
#include "stub_clock.h"
#include "test_support.h"
#include "time_text.h"
#include "trust_store.h"

namespace quenz::test {
namespace {

namespace der = platform::der;

// Each int is cut to its low eight bits, so list values must lie within 0 to 255 to arrive
// unchanged.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) v.push_back(static_cast<uint8_t>(b));
    return v;
}

TEST(DerWalker, ReadsExactlyWhatIsThere) {
    struct {
        const char* what;
        std::vector<uint8_t> in;
        bool ok;
        // For tag bytes 9f 81 00 the low five bits of 9f are all ones, so the number follows in
        // base 128: 1 * 128 + 0 = 128.
        uint32_t number;
        // Tag and length octets together: the high tag row has three for the tag and one for the
        // length, hence 4.
        size_t header;
        size_t content;
    } rows[] = {
        {"short form", bytes({0x30, 0x03, 0x02, 0x01, 0x05}), true, 16, 2, 3},
        {"long form",
         [] {
             // 0x81 announces one length octet, and 0x80 is 128, the smallest length that DER
             // writes in the long form. The resize appends that many zero bytes so the content is
             // really there.
             auto v = bytes({0x04, 0x81, 0x80});
             v.resize(3 + 0x80);
             return v;
         }(),
         true, 4, 3, 0x80},
        {"high tag number", bytes({0x9f, 0x81, 0x00, 0x00}), true, 128, 4, 0},
        {"indefinite length", bytes({0x30, 0x80, 0x00, 0x00}), false, 0, 0, 0},
        {"long form for a short length", bytes({0x04, 0x81, 0x05, 1, 2, 3, 4, 5}), false, 0, 0, 0},
        {"leading zero length octet", bytes({0x04, 0x82, 0x00, 0x80}), false, 0, 0, 0},
        {"length beyond the bytes", bytes({0x04, 0x05, 1, 2}), false, 0, 0, 0},
        {"five length octets", bytes({0x04, 0x85, 1, 0, 0, 0, 0}), false, 0, 0, 0},
        {"only a tag", bytes({0x04}), false, 0, 0, 0},
        {"high tag that should be low", bytes({0x1f, 0x05, 0x00}), false, 0, 0, 0},
    };
    for (const auto& row : rows) {
        der::tlv t;
        const bool ok = der::read(row.in.data(), row.in.size(), &t);
        EXPECT_EQ(ok, row.ok) << row.what;
        // The zeros in the rows to be refused are not expectations; numbers and lengths are
        // compared only after a successful read.
        if (!ok || !row.ok) continue;
        EXPECT_EQ(t.number, row.number) << row.what;
        EXPECT_EQ(t.header_length, row.header) << row.what;
        EXPECT_EQ(t.content_length, row.content) << row.what;
    }
    // A SEQUENCE of two INTEGERs, and one with a broken child.
    const auto seq = bytes({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02});
    der::tlv t;
    ASSERT_TRUE(der::read_exact(seq.data(), seq.size(), &t));
    std::vector<der::tlv> kids;
    ASSERT_TRUE(der::children(t, &kids));
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_TRUE(kids[1].is_universal(der::kInteger));
    EXPECT_EQ(kids[1].content[0], 2);
    // The outer length 5 matches the five bytes after it, so read_exact accepts the SEQUENCE
    // without looking inside. The second child claims five content octets with none left, which
    // only children() notices.
    const auto broken = bytes({0x30, 0x05, 0x02, 0x01, 0x01, 0x02, 0x05});
    ASSERT_TRUE(der::read_exact(broken.data(), broken.size(), &t));
    EXPECT_FALSE(der::children(t, &kids));
    EXPECT_FALSE(der::read_exact(seq.data(), seq.size() - 1, &t));
    // Starts past the two header octets, so the reader sees just the six content bytes, the two
    // INTEGERs.
    der::reader r(seq.data() + 2, 6);
    EXPECT_FALSE(r.next_if(der::kUniversal, der::kOctetString, &t));
    EXPECT_TRUE(r.next_if(der::kUniversal, der::kInteger, &t));
}

TEST(Base64, EncodesOneLineAndDecodesBothAlphabets) {
    // The literal is split because a hex escape takes every hex digit that follows: "\xfeab" would
    // be one oversized escape, not three characters.
    const std::string data =
        "\xfb\xff\xfe"
        "ab";
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    // fb ff fe splits into the six-bit values 62, 63, 63, 62, so both characters that differ
    // between the alphabets appear. The two bytes left over need one "=".
    EXPECT_EQ(platform::base64_encode(p, data.size()), "+//+YWI=");
    EXPECT_EQ(platform::base64_encode(p, data.size(), true, false), "-__-YWI");
    // Whitespace and absent padding are accepted, but padding that is present must be exact: "YQ="
    // lacks one sign, "YWJj=" has one too many, and nothing may follow it. A lone "Y" carries six
    // bits, too few for a byte.
    struct {
        const char* in;
        bool ok;
        std::string out;
    } rows[] = {
        {"+//+YWI=", true, data}, {"-__-YWI", true, data}, {" +//+\r\nYWI= ", true, data},
        {"", true, ""},           {"YQ==", true, "a"},     {"YQ", true, "a"},
        {"YQ=", false, ""},       {"Y", false, ""},        {"YQ==YQ==", false, ""},
        {"YQ*=", false, ""},      {"YWJj=", false, ""},
    };
    for (const auto& row : rows) {
        std::vector<uint8_t> out;
        const bool ok = platform::base64_decode(row.in, std::strlen(row.in), &out);
        EXPECT_EQ(ok, row.ok) << row.in;
        if (ok && row.ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), row.out) << row.in;
        }
    }
}

TEST(FaultRules, ParseOrRefuseWhole) {
    std::vector<platform::fault_rule> rules;
    ASSERT_TRUE(platform::parse_fault_rules("A#2=-6, B=0 ,C#10=-99", &rules));
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].name, "A");
    EXPECT_EQ(rules[0].nth, 2);
    EXPECT_EQ(rules[0].code, -6);
    // A rule without "#" gets nth 0. An explicit "A#0" is refused below, so 0 can only mean that
    // no count was written.
    EXPECT_EQ(rules[1].nth, 0);
    EXPECT_EQ(rules[1].code, 0);
    EXPECT_EQ(rules[2].nth, 10);
    // Codes are zero or negative, so "A=1" is refused, and one bad item such as the "B" in
    // "A=-6,B" refuses the whole list.
    for (const char* bad : {"A", "A=", "=5", "A#=3", "A#0=3", "A#x=3", "A=1", "A=-6,B", "A=9999999999"})
        EXPECT_FALSE(platform::parse_fault_rules(bad, &rules)) << bad;
    // An empty text is a valid list of no rules, and the reused vector must not keep earlier ones.
    EXPECT_TRUE(platform::parse_fault_rules("", &rules));
    EXPECT_TRUE(rules.empty());
}

TEST(TimeTexts, FormatAndParse) {
    EXPECT_EQ(platform::format_utc_text(0), "19700101000000Z");
    EXPECT_EQ(platform::format_utc_text(1709774102), "20240307011502Z");
    int64_t s = 0;
    EXPECT_TRUE(platform::parse_utc_text("20240307011502Z", &s));
    EXPECT_EQ(s, 1709774102);
    // Well formed but no real date: February 2024 has 29 days. The next text is one digit short.
    EXPECT_FALSE(platform::parse_utc_text("20240230000000Z", &s));
    EXPECT_FALSE(platform::parse_utc_text("2024030701150Z", &s));
    ASN1_TIME* t = ASN1_TIME_new();
    ASSERT_TRUE(platform::set_asn1_time(t, 4102444800));  // 2100: GeneralizedTime
    EXPECT_EQ(t->type, V_ASN1_GENERALIZEDTIME);
    EXPECT_EQ(platform::asn1_time_text(t), "21000101000000Z");
    // Reusing the same object shows that its type is set anew: years before 2050 go back to
    // UTCTime, whose two-digit year must still be printed with four.
    ASSERT_TRUE(platform::set_asn1_time(t, 1709774102));
    EXPECT_EQ(t->type, V_ASN1_UTCTIME);
    EXPECT_EQ(platform::asn1_time_text(t), "20240307011502Z");
    ASN1_TIME_free(t);
}

TEST(CertificateObject, SharedReferencesAndAnAttachedObject) {
    const std::string der_bytes = read_file(std_store() + "/devices/QZ-SM2-0001/keys/0/certs/0.der");
    QUENZ_CERT_st* cert = nullptr;
    ASSERT_EQ(platform::cert_decode(der_bytes.data(), der_bytes.size(), &cert), platform::kCertOk);
    EXPECT_TRUE(platform::cert_is_live(cert));
    EXPECT_EQ(std::string(cert->der.begin(), cert->der.end()), der_bytes);
    // Static, so that the lambda below can use both without a capture.
    static int released = 0;
    static int token = 0;
    // Counts a release only when the callback receives the very pointer that was attached.
    platform::cert_set_attached(cert, &token, [](void* p) { released += p == &token; });
    QUENZ_CERT_st* second = platform::cert_ref(cert);
    // Decoding gave one reference and cert_ref a second, so this drop must leave the attached
    // object alone; the last one releases it, once.
    platform::cert_unref(cert);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(platform::cert_with_attached(second, [](void* p) { return p; }), &token);
    platform::cert_unref(second);
    EXPECT_EQ(released, 1);

    // A non-null marker that is never dereferenced; finding null afterwards proves that the failed
    // decode wrote to it.
    QUENZ_CERT_st* out = reinterpret_cast<QUENZ_CERT_st*>(1);
    EXPECT_EQ(platform::cert_decode("junk", 4, &out), platform::kCertMalformed);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(platform::cert_is_live(nullptr));
}

TEST(TrustStore, TheStandardTrustAnchorsVerifyTheirSm2Leaf) {
    platform::trust_material trust;
    std::string error;
    ASSERT_TRUE(platform::load_trust_dir(std_store() + "/trust", &trust, &error)) << error;
    EXPECT_EQ(trust.certificates.size(), 2u);
    auto store = platform::make_x509_store(trust);
    ASSERT_TRUE(store);

    QUENZ_CERT_st* leaf = nullptr;
    const std::string der_bytes = read_file(std_store() + "/devices/QZ-SM2-0001/keys/0/certs/0.der");
    ASSERT_EQ(platform::cert_decode(der_bytes.data(), der_bytes.size(), &leaf), platform::kCertOk);
    platform::x509_store_ctx_ptr ctx(X509_STORE_CTX_new());
    ASSERT_TRUE(ctx);
    // No untrusted certificates are passed, so the chain can come only from the store.
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), leaf->x509, nullptr), 1);
    // A fixed time, 2024-03-07 01:15:02 UTC, keeps the result independent of the day the test
    // runs.
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), 1709774102);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    platform::cert_unref(leaf);

    // A missing directory is empty; a broken file is named.
    temp_dir dir;
    // trust still holds the two anchors from above, so this also shows that a load replaces the
    // old content.
    ASSERT_TRUE(platform::load_trust_dir(dir.path() + "/none", &trust, &error));
    EXPECT_TRUE(trust.certificates.empty());
    write_file(dir.path() + "/bad.pem", "not a certificate");
    EXPECT_FALSE(platform::load_trust_dir(dir.path(), &trust, &error));
    EXPECT_NE(error.find("bad.pem"), std::string::npos) << error;
    // OpenSSL's error queue belongs to the thread, so entries left by the failed load could
    // otherwise show up in a later test.
    ERR_clear_error();
}

}  // namespace
}  // namespace quenz::test
