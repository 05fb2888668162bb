// Certificates of libquenz_crypto, judged by the OpenSSL command line.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "crypto_test_util.h"
#include "quenz_stub_control.h"

namespace quenz::test {
namespace {

// Runs the OpenSSL command line on a DER file and returns its trimmed output, the reference that
// the library's answers are compared with. The -noout option leaves out the encoded certificate,
// so just the requested fields remain. The file name is quoted for the shell, but options are
// pasted in as they are and must already be plain shell words. The exit status is not looked at,
// so a command that fails shows up as a text mismatch in the caller.
std::string openssl_x509(const std::string& der_file, const std::string& options) {
    return trim(run("openssl x509 -inform DER -in " + quote(der_file) + " -noout " + options).out);
}

// Cuts at the first equals sign only, because distinguished names contain more of them:
// "subject=CN=x,C=CN" gives "CN=x,C=CN". A line without an equals sign comes back whole, so an
// unexpected message from the command stays visible in the failed comparison.
std::string after_equals(const std::string& line) {
    const size_t eq = line.find('=');
    return eq == std::string::npos ? line : line.substr(eq + 1);
}

// "notBefore=2024-01-01 00:00:00Z" -> "20240101000000Z"
std::string iso_to_compact(const std::string& line) {
    std::string out;
    // The label is cut off first, then the separators are dropped, which leaves the digits and the
    // final Z. No time zone is converted here, so both sides of a comparison must already be in
    // UTC.
    for (char c : after_equals(line))
        if (c != '-' && c != ' ' && c != ':') out += c;
    return out;
}

// One parameter of the suite below: a device serial of the standard store and the number of a key
// on that device. Together they select the certificate file through std_cert_file.
struct cert_case {
    const char* serial;
    int key;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// cert_case. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const cert_case& c, std::ostream* os) {
    *os << c.serial << " key " << c.key;
}

// GoogleTest accepts only ASCII letters, digits and underscores in parameter names, so the dashes
// of the serial are replaced: QZ-SM2-0001 with key 0 becomes QZ_SM2_0001_key0. Names must also be
// unique within the suite, which is why the key number is appended to the serial.
std::string case_name(const ::testing::TestParamInfo<cert_case>& info) {
    std::string name = std::string(info.param.serial) + "_key" + std::to_string(info.param.key);
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

// Needs no state of its own: the base class supplies GetParam, and every case opens its own
// certificate.
class CertificateAttributes : public ::testing::TestWithParam<cert_case> {};

// Reads one certificate through the library and through OpenSSL from the same file, so a
// difference can only come from how the two decode or format it.
TEST_P(CertificateAttributes, EqualTheOpenSslCommandLine) {
    const std::string file = std_cert_file(GetParam().serial, GetParam().key);
    cert_ptr cert = cert_from_file(file);
    ASSERT_TRUE(cert) << file;
    const cert_case c = GetParam();
    SCOPED_TRACE(std::string(c.serial) + " key " + std::to_string(c.key));

    // RFC2253 prints the name parts in reverse of their encoded order, for example CN first and C
    // last. The -esc_msb option switches off the escaping of bytes above 127, so Chinese names
    // compare as plain UTF-8 instead of backslash sequences.
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_DN),
              after_equals(openssl_x509(file, "-subject -nameopt RFC2253,-esc_msb")));
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_ISSUER),
              after_equals(openssl_x509(file, "-issuer -nameopt RFC2253,-esc_msb")));
    // SUBJECT is the same name as DN in another layout: oneline keeps the encoded order and puts
    // spaces around the equals signs. The two attributes are therefore not interchangeable as
    // strings.
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_SUBJECT),
              after_equals(openssl_x509(file, "-subject -nameopt oneline,-esc_msb")));
    // The library reports times without separators, so OpenSSL's ISO form is squeezed to the same
    // fourteen digits and Z before comparing.
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_NOT_BEFORE),
              iso_to_compact(openssl_x509(file, "-startdate -dateopt iso_8601")));
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_NOT_AFTER),
              iso_to_compact(openssl_x509(file, "-enddate -dateopt iso_8601")));
    // OpenSSL prints the serial number in hexadecimal, so the attribute has to use the same base
    // and the same letter case.
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_SERIAL),
              after_equals(openssl_x509(file, "-serial")));

    int bits = 0;
    ASSERT_EQ(QuenzPKICertGetCertIntegerAttribute(cert.get(), QUENZ_PKI_CERT_ATTR_KEY_BITS, &bits), 1);
    // The key size is looked up in the full text dump: 256 bits searches for "Public-Key: (256
    // bit)". The opening bracket is part of the search so that a wrong size such as 48 cannot
    // match inside 2048.
    const std::string text = openssl_x509(file, "-text");
    EXPECT_NE(text.find("Public-Key: (" + std::to_string(bits) + " bit)"), std::string::npos) << bits;
}

// Three devices with two keys each give six cases, and case_name turns each into a readable suffix
// that can be used in a test filter.
INSTANTIATE_TEST_SUITE_P(StandardStore, CertificateAttributes,
                         ::testing::Values(cert_case{"QZ-SM2-0001", 0}, cert_case{"QZ-SM2-0001", 1},
                                           cert_case{"QZ-RSA-0002", 0}, cert_case{"QZ-RSA-0002", 1},
                                           cert_case{"QZ-OLD-0004", 0}, cert_case{"QZ-OLD-0004", 1}),
                         case_name);

// Compares with fixed literals instead of OpenSSL output, so these values are pinned independently
// of how the command prints them. The literals are UTF-8, so this source file must be saved in
// that encoding.
TEST(Certificates, NamesAreUtf8AndTheFirstEntry) {
    cert_ptr cert = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    ASSERT_TRUE(cert);
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_DN), "CN=张三,O=测试单位,C=CN");
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_CN), "张三");
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_O), "测试单位");
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_SERIAL), "1001");
    // On failure string_attribute yields the error code as text. An attribute number that the
    // library does not know and a known attribute that this certificate lacks must give different
    // codes, here -4 and -7.
    EXPECT_EQ(string_attribute(cert.get(), 99), "<error -4>");
    // No extended key usage: absent, so callers skip their check.
    EXPECT_EQ(string_attribute(cert.get(), QUENZ_PKI_CERT_ATTR_EKU), "<error -7>");
}

// Calls the library directly, because the bytes behind the first terminator matter here and an
// ordinary C string comparison stops before them.
TEST(Certificates, ExtendedKeyUsageIsANulSeparatedList) {
    cert_ptr cert = cert_from_file(std_cert_file("QZ-RSA-0002", 1));
    ASSERT_TRUE(cert);
    char* text = nullptr;
    ASSERT_EQ(QuenzPKICertGetCertStringAttribute(cert.get(), QUENZ_PKI_CERT_ATTR_EKU, &text), 1);
    EXPECT_STREQ(text, "1.3.6.1.5.5.7.3.1");
    // The single identifier has 17 characters, so index 17 holds its own terminator and index 18
    // must hold the second one. A caller walks the list by stepping over each text until it meets
    // an empty one.
    EXPECT_EQ(text[std::strlen(text) + 1], '\0');  // the empty text that ends the list
    QuenzPKICryptoFreeMemory(text);
}

// Both ends of the validity period count as valid, and the rows step one second across each end to
// show it.
TEST(Certificates, ValidityFlagFollowsTheStubClock) {
    cert_ptr old = cert_from_file(std_cert_file("QZ-OLD-0004", 0));  // 2020-01-01 .. 2021-12-31
    ASSERT_TRUE(old);
    struct {
        const char* now;
        int valid;
    } rows[] = {
        {"20191231235959Z", 0},  // a second before notBefore
        {"20200101000000Z", 1},  // notBefore itself
        {"20211231235959Z", 1},  // notAfter itself
        {"20220101000000Z", 0},  // a second after notAfter
        {"20240307011502Z", 0},
    };
    for (const auto& row : rows) {
        // Declared inside the loop so that each row has its own clock setting, which ends with the
        // pass.
        scoped_env now("QUENZ_STUB_NOW", row.now);
        // Starts at -1, which is neither valid nor invalid, so a call that reports success without
        // writing the flag still fails the comparison.
        int value = -1;
        ASSERT_EQ(QuenzPKICertGetCertIntegerAttribute(old.get(), QUENZ_PKI_CERT_ATTR_VALID_NOW, &value), 1);
        EXPECT_EQ(value, row.valid) << row.now;
    }
    // The in-process control overrides the environment until it is cleared.
    scoped_env now("QUENZ_STUB_NOW", "20240307011502Z");
    // The environment still says 2024, when this certificate has expired, so a flag of 1 can only
    // come from the in-process clock.
    QuenzStubSetNow(1609459200, 0);  // 2021-01-01
    int value = -1;
    ASSERT_EQ(QuenzPKICertGetCertIntegerAttribute(old.get(), QUENZ_PKI_CERT_ATTR_VALID_NOW, &value), 1);
    EXPECT_EQ(value, 1);
    // A time of -1 clears the control and the environment's 2024 counts again, so the flag drops
    // to 0. Clearing also keeps the 2021 clock from reaching later tests in this process.
    QuenzStubSetNow(-1, 0);
    ASSERT_EQ(QuenzPKICertGetCertIntegerAttribute(old.get(), QUENZ_PKI_CERT_ATTR_VALID_NOW, &value), 1);
    EXPECT_EQ(value, 0);
}

// The thumbprint is the digest of the whole DER encoding. The file holds exactly those bytes, so
// hashing the file with OpenSSL gives the reference.
TEST(Certificates, ThumbprintsEqualOpenSslDigests) {
    const std::string file = std_cert_file("QZ-SM2-0001", 0);
    cert_ptr cert = cert_from_file(file);
    ASSERT_TRUE(cert);
    struct {
        int alg;
        const char* openssl;
    } rows[] = {
        {QUENZ_PKI_HASH_SHA1, "sha1"}, {QUENZ_PKI_HASH_SHA256, "sha256"}, {QUENZ_PKI_HASH_SM3, "sm3"}};
    for (const auto& row : rows) {
        unsigned char* digest = nullptr;
        unsigned int length = 0;
        ASSERT_EQ(QuenzPKICertGetCertHashAttribute(cert.get(), QUENZ_PKI_CERT_ATTR_THUMBPRINT, row.alg,
                                                   &digest, &length),
                  1);
        const std::string ours = hex(take(digest, length));
        // With -r the command prints the digest first and the file name after a space, so cutting
        // at the first space leaves the bare hex digits.
        const std::string theirs = trim(
            run("openssl dgst -" + std::string(row.openssl) + " -r " + quote(file) + " | cut -d' ' -f1").out);
        EXPECT_EQ(ours, theirs) << row.openssl;
    }
    // The two selectors are refused separately: first an unknown algorithm with a valid attribute,
    // then an unknown attribute with a valid algorithm. The output pointer starts as null and must
    // still be null after the refusal.
    unsigned char* digest = nullptr;
    unsigned int length = 0;
    EXPECT_EQ(QuenzPKICertGetCertHashAttribute(cert.get(), QUENZ_PKI_CERT_ATTR_THUMBPRINT, 0x1000, &digest,
                                               &length),
              QUENZ_PKI_ERR_UNSUPPORTED);
    EXPECT_EQ(digest, nullptr);
    EXPECT_EQ(QuenzPKICertGetCertHashAttribute(cert.get(), 45, QUENZ_PKI_HASH_SM3, &digest, &length),
              QUENZ_PKI_ERR_UNSUPPORTED);
}

// Returns the encoded bytes and, if the caller asks for it, the result code through rc. The
// outputs start as null and zero, so a refused call that leaves them alone ends as an empty
// string. Callers that pass no rc see a failure only as that empty string.
std::string encode(QUENZ_CERT_st* cert, int format, int* rc = nullptr) {
    unsigned char* out = nullptr;
    unsigned int length = 0;
    const int r = QuenzPKICertGetCertEncode(cert, format, &out, &length);
    if (rc != nullptr) *rc = r;
    return take(out, length);
}

// Each encoding is first compared with an outside reference, then fed back to the decoder, so an
// error shared by encoder and decoder cannot hide.
TEST(Certificates, EncodingsRoundTripThroughNewCert) {
    const std::string file = std_cert_file("QZ-SM2-0001", 0);
    const std::string der = read_file(file);
    cert_ptr cert = cert_from_bytes(der);
    ASSERT_TRUE(cert);

    EXPECT_EQ(encode(cert.get(), QUENZ_PKI_CERT_ENCODE_DER), der);
    const std::string pem = encode(cert.get(), QUENZ_PKI_CERT_ENCODE_PEM);
    // Compared without trimming, so the line width and the final newline have to match OpenSSL's
    // PEM as well.
    EXPECT_EQ(pem, run("openssl x509 -inform DER -in " + quote(file) + " -outform PEM").out);
    const std::string text = encode(cert.get(), QUENZ_PKI_CERT_ENCODE_BASE64);
    // One line of standard, padded base64: it travels unchanged in JSON.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // Padding fills the last group, so the length is a multiple of four. Together with the
    // alphabet check, which lets no line break through, this describes the single-line form.
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(text, trim(run("base64 -w0 " + quote(file)).out));

    for (int format : {QUENZ_PKI_CERT_ENCODE_DER, QUENZ_PKI_CERT_ENCODE_PEM, QUENZ_PKI_CERT_ENCODE_BASE64}) {
        const std::string bytes = encode(cert.get(), format);
        cert_ptr back = cert_from_bytes(bytes);
        ASSERT_TRUE(back) << "format " << format;
        // Compares by content: the decoded certificate is a different object from the one it was
        // encoded from.
        EXPECT_EQ(QuenzPKICertEqual(back.get(), cert.get()), 1) << "format " << format;
        // Text forms are also accepted with the C string's terminator.
        cert_ptr with_nul(QuenzPKICertNewCert(bytes.c_str(), static_cast<unsigned int>(bytes.size() + 1)));
        // The length passed includes the terminator that std::string keeps behind its last
        // character. For the text forms it is tolerated, but for DER the zero byte is data after
        // the certificate, so decoding must fail. The double negation turns the smart pointer into
        // a bool for the comparison.
        EXPECT_EQ(!!with_nul, format != QUENZ_PKI_CERT_ENCODE_DER) << "format " << format;
    }
    int rc = 0;
    // 4 is no known format: the code must say so and no bytes may come back.
    EXPECT_EQ(encode(cert.get(), 4, &rc), "");
    EXPECT_EQ(rc, QUENZ_PKI_ERR_UNSUPPORTED);
}

TEST(Certificates, NewCertAcceptsTextFormsAndRefusesTheRest) {
    const std::string der = read_file(std_cert_file("QZ-RSA-0002", 0));
    const std::string b64 = trim(run("base64 -w0 " + quote(std_cert_file("QZ-RSA-0002", 0))).out);
    // Built from the standard form by swapping the two characters that differ, + to - and / to _,
    // and then dropping the = padding at the end.
    std::string url_safe = b64;
    for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!url_safe.empty() && url_safe.back() == '=') url_safe.pop_back();
    // Wrapped at 76 columns and ending with a newline, so the PEM end marker added below starts on
    // its own line. PEM usually breaks at 64 columns, so the row also covers longer lines.
    const std::string wrapped = run("base64 -w 76 " + quote(std_cert_file("QZ-RSA-0002", 0))).out;
    const std::string pem = "-----BEGIN CERTIFICATE-----\n" + wrapped + "-----END CERTIFICATE-----\n";
    // Every accepted row is another spelling of the same certificate. The refused rows separate
    // malformed input, where there are bytes but not exactly one certificate, from empty input,
    // which counts as an argument error.
    struct {
        const char* what;
        std::string bytes;
        int expect;  // 1 decodes, else the last error
    } rows[] = {
        {"DER", der, 1},
        {"PEM", pem, 1},
        {"PEM after other text", "Bag Attributes\n    friendlyName: x\n" + pem, 1},
        {"standard base64", b64, 1},
        {"URL-safe base64 without padding", url_safe, 1},
        {"base64 with line breaks and blanks", " " + wrapped + "\r\n", 1},
        {"DER with a byte after it", der + std::string(1, '\0'), QUENZ_PKI_ERR_MALFORMED},
        {"truncated DER", der.substr(0, der.size() - 1), QUENZ_PKI_ERR_MALFORMED},
        {"two PEM certificates", pem + pem, QUENZ_PKI_ERR_MALFORMED},
        {"PEM without its end line", "-----BEGIN CERTIFICATE-----\n" + wrapped, QUENZ_PKI_ERR_MALFORMED},
        {"base64 of something else", "SGVsbG8sIHdvcmxkIQ==", QUENZ_PKI_ERR_MALFORMED},
        {"base64 with a bad character", b64.substr(0, 40) + "*" + b64.substr(40), QUENZ_PKI_ERR_MALFORMED},
        {"a GIF picture", "GIF89a\x01\x00\x01\x00", QUENZ_PKI_ERR_MALFORMED},
        {"nothing", "", QUENZ_PKI_ERR_INVALID_ARGUMENT},
    };
    for (const auto& row : rows) {
        cert_ptr cert = cert_from_bytes(row.bytes);
        if (row.expect == 1) {
            ASSERT_TRUE(cert) << row.what << ": " << QuenzPKIGetLastError();
            // Encoding back to DER shows that the whole certificate was decoded correctly, not
            // merely that something was accepted.
            EXPECT_EQ(encode(cert.get(), QUENZ_PKI_CERT_ENCODE_DER), der) << row.what;
        } else {
            EXPECT_FALSE(cert) << row.what;
            // NewCert returns only a pointer, so the reason for a refusal is in the last error. It
            // is read before any other library call can replace it.
            EXPECT_EQ(QuenzPKIGetLastError(), row.expect) << row.what;
        }
    }
    // A null pointer with a nonzero length is refused for the pointer itself, while the empty row
    // above covers a length of zero.
    EXPECT_EQ(QuenzPKICertNewCert(nullptr, 10), nullptr);
    EXPECT_EQ(QuenzPKIGetLastError(), QUENZ_PKI_ERR_INVALID_ARGUMENT);
}

TEST(Certificates, EqualityDuplicatesAndRelease) {
    cert_ptr a = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    // Loaded a second time from the same file, so that equality has to come from the content and
    // not from the same handle.
    cert_ptr b = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    cert_ptr other = cert_from_file(std_cert_file("QZ-SM2-0001", 1));
    ASSERT_TRUE(a && b && other);
    EXPECT_EQ(QuenzPKICertEqual(a.get(), b.get()), 1);
    EXPECT_EQ(QuenzPKICertEqual(a.get(), other.get()), 0);
    // The result has three outcomes: 1 for equal, 0 for different and an error code for a missing
    // handle. A caller must compare with 1, because testing for nonzero would take the error for
    // equality.
    EXPECT_EQ(QuenzPKICertEqual(a.get(), nullptr), QUENZ_PKI_ERR_INVALID_HANDLE);

    // A duplicate is released on its own; the original stays usable.
    QUENZ_CERT_st* dup = QuenzPKICertDupCert(a.get());
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(QuenzPKICertEqual(dup, b.get()), 1);
    EXPECT_EQ(QuenzPKICertFreeCert(dup), 1);
    EXPECT_EQ(string_attribute(a.get(), QUENZ_PKI_CERT_ATTR_CN), "张三");
    EXPECT_EQ(QuenzPKICertFreeCert(nullptr), 1);
}

// Conditions have the form Name='value', joined by "and", and all parts must hold. The rows show
// that the keyword and the algorithm and type values ignore letter case, that leading zeros of a
// serial number do not count, and that an empty condition matches. Unknown names, missing quotes,
// "or" and a dangling "and" are errors instead of a plain 0.
TEST(Certificates, ConditionsAsATable) {
    cert_ptr sm2_sign = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    cert_ptr sm2_enc = cert_from_file(std_cert_file("QZ-SM2-0001", 1));
    cert_ptr rsa = cert_from_file(std_cert_file("QZ-RSA-0002", 0));
    cert_ptr p256 = cert_from_file(std_cert_file("QZ-OLD-0004", 1));
    ASSERT_TRUE(sm2_sign && sm2_enc && rsa && p256);
    struct {
        QUENZ_CERT_st* cert;
        const char* condition;
        int expect;
    } rows[] = {
        // the four texts the callers use
        {sm2_sign.get(), "Algorithm='SM2'", 1},
        {sm2_sign.get(), "Algorithm='RSA'", 0},
        {rsa.get(), "Algorithm='RSA'", 1},
        {rsa.get(), "Algorithm='SM2'", 0},
        {p256.get(), "Algorithm='SM2'", 0},  // ECC, but not SM2
        {p256.get(), "Algorithm='ECC'", 1},
        {sm2_sign.get(), "CertType='Signature'", 1},
        {sm2_sign.get(), "CertType='Encrypt'", 0},
        {sm2_enc.get(), "CertType='Encrypt'", 1},
        {sm2_enc.get(), "CertType='Signature'", 0},
        // the rest of the language
        {sm2_sign.get(), "CN='张三'", 1},
        {sm2_sign.get(), "O='测试单位' and CN='张三'", 1},
        {sm2_sign.get(), "Algorithm='sm2'  AND  CertType='signature'", 1},
        {sm2_sign.get(), "CN='张三' and CN='李四'", 0},
        {sm2_sign.get(), "Issuer='CN=Quenz Test CA SM2,O=Quenz Test,C=CN'", 1},
        {sm2_sign.get(), "SN='001001'", 1},
        {sm2_sign.get(), "SN='1002'", 0},
        {sm2_sign.get(), "DeviceSN='QZ-SM2-0001'", 0},  // not read from a device
        {sm2_sign.get(), "", 1},
        // errors: the callers read them as false
        {sm2_sign.get(), "Colour='red'", QUENZ_PKI_ERR_UNSUPPORTED},
        {sm2_sign.get(), "CN='张三", QUENZ_PKI_ERR_UNSUPPORTED},
        {sm2_sign.get(), "CN='张三' or CN='x'", QUENZ_PKI_ERR_UNSUPPORTED},
        {sm2_sign.get(), "CN=张三", QUENZ_PKI_ERR_UNSUPPORTED},
        {sm2_sign.get(), "CN='a' and", QUENZ_PKI_ERR_UNSUPPORTED},
        {nullptr, "Algorithm='SM2'", QUENZ_PKI_ERR_INVALID_HANDLE},
    };
    // A caller has to compare with 1, because an error code is nonzero too and would otherwise
    // pass for a match.
    for (const auto& row : rows)
        EXPECT_EQ(QuenzPKICertMatch(row.cert, row.condition), row.expect) << row.condition;
    // Null is not the same as the empty text: the empty condition matches, a null one is an
    // argument error.
    EXPECT_EQ(QuenzPKICertMatch(sm2_sign.get(), nullptr), QUENZ_PKI_ERR_INVALID_ARGUMENT);
}

TEST(Certificates, HostNamesAndAddresses) {
    cert_ptr server = cert_from_file(std_cert_file("QZ-RSA-0002", 1));  // SAN localhost, 127.0.0.1
    cert_ptr person = cert_from_file(std_cert_file("QZ-RSA-0002", 0));
    ASSERT_TRUE(server && person);
    struct {
        QUENZ_CERT_st* cert;
        const char* host;
        int expect;
    } rows[] = {
        {server.get(), "localhost", 1}, {server.get(), "LOCALHOST", 1},   {server.get(), "127.0.0.1", 1},
        {server.get(), "127.0.0.2", 0}, {server.get(), "example.com", 0}, {server.get(), "::1", 0},
        {person.get(), "localhost", 0}, {server.get(), "", -1},           {server.get(), nullptr, -1},
        {nullptr, "localhost", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(QuenzPKICertMatchHost(row.cert, row.host), row.expect) << (row.host ? row.host : "(null)");
}

// Covers the two steps of reading an extension: finding its raw value by object identifier, and
// decoding a value that holds an ASN.1 string.
TEST(Certificates, ExtensionsAndStringValues) {
    cert_ptr cert = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    ASSERT_TRUE(cert);
    int critical = -1;
    unsigned char* value = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(QuenzPKICertFindExtension(cert.get(), "2.5.29.15", &critical, &value, &length), 1);
    // The value is still DER: tag 03 for a bit string, length 02, then 06 unused bits, and c0,
    // whose two top bits are set. Those are key usage bits 0 and 1.
    EXPECT_EQ(hex(take(value, length)), "030206c0");  // digitalSignature, nonRepudiation
    EXPECT_EQ(critical, 1);
    EXPECT_EQ(QuenzPKICertFindExtension(cert.get(), "2.5.29.17", &critical, &value, &length),
              QUENZ_PKI_ERR_NOT_FOUND);
    // A failed lookup must leave null here, so that a caller that reuses its variables does not
    // pick up a pointer from an earlier call.
    EXPECT_EQ(value, nullptr);
    // Only dotted identifiers are accepted. A name is an argument error, which differs from a
    // valid identifier that the certificate does not contain.
    EXPECT_EQ(QuenzPKICertFindExtension(cert.get(), "keyUsage", &critical, &value, &length),
              QUENZ_PKI_ERR_INVALID_ARGUMENT);

    struct {
        // The ASN.1 tag number that the value must have, such as 12 for tag 0c, or 0 to accept
        // whichever string type the data names.
        int kind;
        // Tag, length and contents. Some literals are split because a \x escape swallows all hex
        // digits that follow: "\x02" and "ab" written together would be one escape. Rows with zero
        // bytes give their size, because a plain literal would end at the first one.
        std::string der;
        int expect;
        // The expected text in UTF-8, whatever the source encoding: the BMPString bytes 5f 20 4e
        // 09 are two 16-bit characters that become six bytes. Null on the rows that fail, where it
        // is not compared.
        const char* text;
    } rows[] = {
        {0, "\x0c\x06\xe5\xbc\xa0\xe4\xb8\x89", 1, "张三"},  // UTF8String
        {0,
         "\x13\x02"
         "CN",
         1, "CN"},  // PrintableString
        {0,
         "\x16\x03"
         "a@b",
         1, "a@b"},                                                  // IA5String
        {0, std::string("\x1e\x04\x5f\x20\x4e\x09", 6), 1, "张三"},  // BMPString
        {0,
         "\x14\x02"
         "ab",
         1, "ab"},  // T61String
        {12,
         "\x0c\x02"
         "ok",
         1, "ok"},
        {19,
         "\x13\x02"
         "CN",
         1, "CN"},
        {22,
         "\x16\x01"
         "x",
         1, "x"},
        {30, std::string("\x1e\x02\x00\x41", 4), 1, "A"},
        {12,
         "\x13\x02"
         "CN",
         QUENZ_PKI_ERR_MALFORMED, nullptr},  // another type than asked
        {0,
         "\x04\x02"
         "ab",
         QUENZ_PKI_ERR_MALFORMED, nullptr},  // not a string type
        {0,
         "\x0c\x02"
         "okX",
         QUENZ_PKI_ERR_MALFORMED, nullptr},  // a byte after the value
        {0,
         "\x0c\x05"
         "ok",
         QUENZ_PKI_ERR_MALFORMED, nullptr},  // truncated
        {5,
         "\x0c\x02"
         "ok",
         QUENZ_PKI_ERR_UNSUPPORTED, nullptr},
    };
    for (const auto& row : rows) {
        char* text = nullptr;
        unsigned int text_length = 0;
        const int rc =
            QuenzPKIDecodeStringExtension(row.kind, reinterpret_cast<const unsigned char*>(row.der.data()),
                                          static_cast<unsigned int>(row.der.size()), &text, &text_length);
        EXPECT_EQ(rc, row.expect) << hex(row.der);
        if (rc == 1) {
            // Built from the pointer and the reported length, so a wrong length fails too. The
            // terminator checked next lies behind that length and is not counted in it.
            EXPECT_EQ(std::string(text, text_length), row.text) << hex(row.der);
            EXPECT_EQ(text[text_length], '\0');
        } else {
            EXPECT_EQ(text, nullptr);
        }
        // Reached on the failing rows too, where text is null.
        QuenzPKICryptoFreeMemory(text);
    }
}

}  // namespace
}  // namespace quenz::test
