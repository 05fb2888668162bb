// Certificate path verification and the private-key operations for TLS,
// over the standard store's CAs, CRLs and keys. OpenSSL's command line
// judges the signatures and makes the ciphertext.
#include <gtest/gtest.h>

#include "crypto_test_util.h"
#include "quenz_stub_control.h"

namespace quenz::test {
namespace {

// Verifies certificate paths against chosen roots, times and options, and checks signing and
// decryption with private keys. check runs one verification on a new handle and gathers the
// answer, the verdict and any revocation details in an outcome, which the tests compare with
// tables. For the key operations keypair_of finds the private key through its certificate, and
// openssl, given the matching public key file, checks the signature or makes the ciphertext. One
// test lets openssl issue a certificate of its own to get an unknown critical extension.
cert_ptr trust_cert(const char* name) {
    return cert_from_bytes(read_file(std_store() + "/trust/" + name));
}
cert_ptr extra_cert(const char* name) {
    return cert_from_file(std_store_root() + "/extra/" + name);
}

// The defaults are values no test expects: when check gives up during setup, rc stays 0 and status
// 99, and the comparison fails instead of passing by chance.
struct outcome {
    int rc = 0;
    int status = 99;
    std::string serial, time;
    int reason = -2;
};

outcome check(QUENZ_CERT_st* root, QUENZ_CERT_st* leaf, int option, const char* time = nullptr,
              const char* ignore = nullptr) {
    // A new handle for each call keeps roots, options and ignored extensions of one case out of
    // the next.
    verify_ptr v(QuenzPKICertNewVerify());
    outcome o;
    if (!v) return o;
    if (time != nullptr && QuenzPKICertVerifySetVerifyTime(v.get(), time) != 1) return o;
    if (QuenzPKICertVerifySetOption(v.get(), option) != 1) return o;
    if (root != nullptr && QuenzPKICertVerifyAddRootCert(v.get(), root) != 1) return o;
    if (ignore != nullptr && QuenzPKICertVerifyAddIgnoreExtension(v.get(), ignore) != 1) return o;
    QUENZ_PKI_REVOKED_CERT_st* rev = nullptr;
    // The return value says whether the check could be carried out, and status holds the verdict.
    // A path without an anchor still returns 1, with status -1.
    o.rc = QuenzPKICertVerify(v.get(), leaf, &o.status, &rev);
    // Filled only when there is a certificate to report on. The texts are copied into the outcome
    // before the record is freed.
    if (rev != nullptr) {
        o.serial = rev->serial_number;
        o.time = rev->revocation_time;
        o.reason = rev->reason;
        EXPECT_EQ(QuenzPKICertFreeRevokedCert(rev), 1);
    }
    return o;
}

TEST(PathVerification, ChainsTimesAndRevocation) {
    cert_ptr ca_rsa = trust_cert("ca-rsa.pem"), ca_sm2 = trust_cert("ca-sm2.pem");
    cert_ptr server = cert_from_file(std_cert_file("QZ-RSA-0002", 1));
    cert_ptr sm2 = cert_from_file(std_cert_file("QZ-SM2-0001", 0));
    cert_ptr rsa_revoked = extra_cert("rsa-revoked.der"), sm2_revoked = extra_cert("sm2-revoked.der");
    // A fixed time keeps the verdicts from changing as the certificates and CRLs of the store age.
    const char* now = "20240307011502Z";
    // The calls to check run while the table is built; the loop below only compares their results.
    struct {
        const char* name;
        outcome got;
        int status;
    } rows[] = {
        {"RSA chain", check(ca_rsa.get(), server.get(), 0, now), 1},
        {"SM2 chain (GM identity)", check(ca_sm2.get(), sm2.get(), 0, now), 1},
        {"no anchor", check(nullptr, server.get(), 0, now), -1},
        {"wrong anchor", check(ca_sm2.get(), server.get(), 0, now), -1},
        {"after expiry", check(ca_rsa.get(), server.get(), 0, "20350101000000Z"), -1},
        {"fraction of a second", check(ca_rsa.get(), server.get(), 0, "20240307011502.25Z"), 1},
        {"strict, leaf CRL, not revoked", check(ca_rsa.get(), server.get(), 72, now), 1},
        {"strict, all CRLs", check(ca_sm2.get(), sm2.get(), 88, now), 1},
        {"RSA revoked", check(ca_rsa.get(), rsa_revoked.get(), 8, now), 0},
        {"SM2 revoked (SM2-signed CRL)", check(ca_sm2.get(), sm2_revoked.get(), 8, now), 0},
        {"revoked only later", check(ca_rsa.get(), rsa_revoked.get(), 8, "20240115000000Z"), 1},
        {"revoked, no CRL check", check(ca_rsa.get(), rsa_revoked.get(), 0, now), 1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.got.rc, 1) << row.name;
        EXPECT_EQ(row.got.status, row.status) << row.name;
    }
    // The indexes follow the order of the table: 8 is the revoked RSA certificate and 9 the SM2
    // one. A row added above them shifts both.
    EXPECT_EQ(rows[8].got.serial, "2003");
    // The revocation date explains two rows: at 20240115 the same certificate still passes with
    // status 1, at 20240307 it is revoked.
    EXPECT_EQ(rows[8].got.time, "20240201000000Z");
    EXPECT_EQ(rows[8].got.reason, 1);
    EXPECT_EQ(rows[9].got.serial, "1003");

    // Without a CRL of the issuer the status is unknown.
    temp_dir empty;
    // Set only after the table is built, because its revocation rows need the CRLs of the standard
    // store. The root is passed in directly, so only the CRL is missing here.
    scoped_env trust("QUENZ_TRUST_DIR", empty.path().c_str());
    const outcome unknown = check(ca_rsa.get(), server.get(), 8, now);
    EXPECT_EQ(unknown.status, -2);
    // The serial names the certificate whose status could not be found; the time stays empty
    // because no revocation is known.
    EXPECT_EQ(unknown.serial, "2002");
    EXPECT_EQ(unknown.time, "");
}

TEST(PathVerification, ArgumentsAndOptions) {
    verify_ptr v(QuenzPKICertNewVerify());
    EXPECT_EQ(QuenzPKICertVerifySetOption(v.get(), 0x01), QUENZ_PKI_ERR_UNSUPPORTED);
    // In turn: a year alone, no Z, a dot without digits, ten digits of fraction, and month 13. The
    // table above shows that a fraction such as .25 is accepted.
    for (const char* bad :
         {"2024", "20240307011502", "20240307011502.Z", "20240307011502.1234567890Z", "20241307011502Z"})
        EXPECT_EQ(QuenzPKICertVerifySetVerifyTime(v.get(), bad), QUENZ_PKI_ERR_INVALID_ARGUMENT) << bad;
    EXPECT_EQ(QuenzPKICertVerifyAddIgnoreExtension(v.get(), "not an oid"), QUENZ_PKI_ERR_INVALID_ARGUMENT);
    // Starts at a value that is no verdict, so the check below proves that a refused call still
    // writes the status.
    int status = 5;
    EXPECT_EQ(QuenzPKICertVerify(v.get(), nullptr, &status, nullptr), QUENZ_PKI_ERR_INVALID_HANDLE);
    EXPECT_EQ(status, QUENZ_PKI_VERIFY_STATUS_INVALID);
}

// A critical extension nobody handles fails the path unless the caller
// names it.
TEST(PathVerification, AnIgnoredCriticalExtension) {
    temp_dir dir;
    const std::string ca = std_store_root() + "/ca/ca-rsa";
    // The OID is one the library cannot know, and critical means a verifier must reject the
    // certificate if it does not understand the extension.
    write_file(dir.path() + "/ext.cnf",
               "[x]\n1.2.3.4=critical,ASN1:UTF8String:custom\nbasicConstraints=CA:FALSE\n");
    // Makes a key and a request, then signs the request with the store's RSA CA. The && chain
    // gives a nonzero status if any step fails.
    const std::string cmd =
        "cd " + quote(dir.path()) +
        " && openssl req -new -newkey rsa:2048 -nodes -keyout k.pem -subj /CN=custom -out r.pem"
        " 2>/dev/null && openssl x509 -req -in r.pem -CA " +
        quote(ca + "/ca.pem") + " -CAkey " + quote(ca + "/ca.key") +
        " -set_serial 77 -days 30 -extfile ext.cnf -extensions x"
        " -outform DER -out c.der 2>/dev/null";
    ASSERT_EQ(run(cmd).status, 0);
    cert_ptr root = trust_cert("ca-rsa.pem");
    cert_ptr leaf = cert_from_file(dir.path() + "/c.der");
    // No time is passed to check, because the certificate is valid for 30 days from the moment the
    // test runs and the fixed date of the other test lies outside that.
    EXPECT_EQ(check(root.get(), leaf.get(), 0).status, -1);
    // Ignoring some other extension must not help; only the OID that is really present lifts the
    // refusal.
    EXPECT_EQ(check(root.get(), leaf.get(), 0, nullptr, "2.5.29.37").status, -1);
    EXPECT_EQ(check(root.get(), leaf.get(), 0, nullptr, "1.2.3.4").status, 1);
}

// The certificate is freed on return while the key pair lives on. No PIN is given, so a device
// that needs one refuses only when the key is used.
keypair_ptr keypair_of(const std::string& serial, int key) {
    cert_ptr cert = cert_from_file(std_cert_file(serial, key));
    return keypair_ptr(
        QuenzPKICertGetCertKeyPair(cert.get(), QUENZ_PKI_SEARCH_BY_CERT, QUENZ_PKI_USAGE_ANY, nullptr));
}

std::string pub_file(const std::string& serial, int key) {
    return std_store() + "/devices/" + serial + "/keys/" + std::to_string(key) + "/pub.pem";
}

// What `openssl pkeyutl -verifyrecover` finds in an RSA signature.
std::string recovered(const std::string& serial, const std::string& signature) {
    temp_dir dir;
    write_file(dir.path() + "/sig", signature);
    // The public key undoes the signature and openssl strips the PKCS#1 padding, leaving the bytes
    // that were signed. If that fails the output is empty and the comparison fails.
    return run("openssl pkeyutl -verifyrecover -pubin -inkey " + quote(pub_file(serial, 0)) + " -in " +
               quote(dir.path() + "/sig") + " 2>/dev/null")
        .out;
}

TEST(PrivateKeyOperations, RsaSignaturesOfTlsDigests) {
    keypair_ptr kp = keypair_of("QZ-RSA-0002", 0);
    ASSERT_TRUE(kp);
    // The DigestInfo prefix names the SHA-2 variant the length tells.
    struct {
        int code;
        size_t length;
        const char* prefix;
    } rows[] = {
        {QUENZ_PKI_DIGEST_SHA2, 32, "3031300d060960864801650304020105000420"},
        {QUENZ_PKI_DIGEST_SHA2, 48, "3041300d060960864801650304020205000430"},
        {QUENZ_PKI_DIGEST_SHA2, 64, "3051300d060960864801650304020305000440"},
        {QUENZ_PKI_DIGEST_SHA2, 28, "302d300d06096086480165030402040500041c"},
        {QUENZ_PKI_DIGEST_SHA1, 20, "3021300906052b0e03021a05000414"},
        {QUENZ_PKI_DIGEST_MD5, 16, "3020300c06082a864886f70d020505000410"},
        {QUENZ_PKI_DIGEST_MD5_SHA1, 36, ""},  // TLS 1.0: no DigestInfo
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        // The digest need not be the hash of anything; the library signs the bytes it gets.
        const std::string digest(row.length, '\x5a');
        unsigned char* sig = nullptr;
        unsigned int n = 0;
        ASSERT_EQ(QuenzPKICryptoSignHash(kp.get(), row.code, 0,
                                         reinterpret_cast<const unsigned char*>(digest.data()),
                                         static_cast<unsigned int>(digest.size()), &sig, &n),
                  1);
        // The comparison covers prefix and digest together, so a missing or wrong DigestInfo is
        // caught. For the 36 bytes of MD5 and SHA-1 the digest must stand alone.
        EXPECT_EQ(hex(recovered("QZ-RSA-0002", take(sig, n))), row.prefix + hex(digest));
    }
    unsigned char digest[32] = {0};
    unsigned char* sig = nullptr;
    unsigned int n = 0;
    // A SHA-1 digest has 20 bytes, so 32 do not fit the named algorithm.
    EXPECT_EQ(QuenzPKICryptoSignHash(kp.get(), QUENZ_PKI_DIGEST_SHA1, 0, digest, 32, &sig, &n),
              QUENZ_PKI_ERR_LENGTH_MISMATCH);
    EXPECT_EQ(QuenzPKICryptoSignHash(kp.get(), 3, 0, digest, 32, &sig, &n), QUENZ_PKI_ERR_UNSUPPORTED);
    EXPECT_EQ(QuenzPKICryptoSignHash(kp.get(), 6, 1, digest, 32, &sig, &n), QUENZ_PKI_ERR_UNSUPPORTED);
    EXPECT_EQ(sig, nullptr);
}

TEST(PrivateKeyOperations, Sm2SignatureOfADigest) {
    keypair_ptr kp = keypair_of("QZ-SM2-0001", 0);
    temp_dir dir;
    const std::string digest(32, '\x11');
    unsigned char* sig = nullptr;
    unsigned int n = 0;
    // Here the 32 bytes are signed as they are, with no identity hashed in, and pkeyutl likewise
    // verifies the raw digest.
    ASSERT_EQ(QuenzPKICryptoSignHash(kp.get(), QUENZ_PKI_DIGEST_SHA2, 0,
                                     reinterpret_cast<const unsigned char*>(digest.data()), 32, &sig, &n),
              1);
    write_file(dir.path() + "/sig", take(sig, n));
    write_file(dir.path() + "/digest", digest);
    EXPECT_EQ(run("openssl pkeyutl -verify -pubin -inkey " + quote(pub_file("QZ-SM2-0001", 0)) + " -in " +
                  quote(dir.path() + "/digest") + " -sigfile " + quote(dir.path() + "/sig") + " >/dev/null")
                  .status,
              0);
}

TEST(PrivateKeyOperations, RsaDecryption) {
    keypair_ptr kp = keypair_of("QZ-RSA-0002", 0);
    temp_dir dir;
    write_file(dir.path() + "/secret", "pre-master secret 48 bytes long.................");
    // pkeyutl encrypts with PKCS#1 v1.5 padding unless told otherwise, which matches the padding
    // passed to the library below.
    ASSERT_EQ(run("openssl pkeyutl -encrypt -pubin -inkey " + quote(pub_file("QZ-RSA-0002", 0)) + " -in " +
                  quote(dir.path() + "/secret") + " -out " + quote(dir.path() + "/ct"))
                  .status,
              0);
    const std::string ct = read_file(dir.path() + "/ct");
    const auto* in = reinterpret_cast<const unsigned char*>(ct.data());
    unsigned char* out = nullptr;
    unsigned int n = 0;
    ASSERT_EQ(QuenzPKICryptoPrivateKeyDecrypt(kp.get(), QUENZ_PKI_RSA_PKCS1_PADDING, 0, in,
                                              static_cast<unsigned int>(ct.size()), &out, &n),
              1);
    EXPECT_EQ(take(out, n), read_file(dir.path() + "/secret"));
    // The same ciphertext is used, so the padding value is the only reason for the refusal.
    EXPECT_EQ(
        QuenzPKICryptoPrivateKeyDecrypt(kp.get(), 1, 0, in, static_cast<unsigned int>(ct.size()), &out, &n),
        QUENZ_PKI_ERR_UNSUPPORTED);
    std::string broken = ct;
    // Flipping the top bit changes the number greatly, so it is no longer a proper encryption of
    // the secret and must be reported as malformed.
    broken[0] ^= 0x80;
    EXPECT_EQ(QuenzPKICryptoPrivateKeyDecrypt(kp.get(), QUENZ_PKI_RSA_PKCS1_PADDING, 0,
                                              reinterpret_cast<const unsigned char*>(broken.data()),
                                              static_cast<unsigned int>(broken.size()), &out, &n),
              QUENZ_PKI_ERR_MALFORMED);
    // The RSA padding has no meaning for an SM2 key, so the call is refused because of the key
    // type.
    keypair_ptr sm2 = keypair_of("QZ-SM2-0001", 0);
    EXPECT_EQ(QuenzPKICryptoPrivateKeyDecrypt(sm2.get(), QUENZ_PKI_RSA_PKCS1_PADDING, 0, in,
                                              static_cast<unsigned int>(ct.size()), &out, &n),
              QUENZ_PKI_ERR_UNSUPPORTED);
    // A device that needs a login refuses without one.
    keypair_ptr hw = keypair_of("QZ-HW-0003", 0);
    const unsigned char digest[32] = {0};
    EXPECT_EQ(QuenzPKICryptoSignHash(hw.get(), 6, 0, digest, 32, &out, &n), QUENZ_PKI_ERR_LOGIN_REQUIRED);
}

}  // namespace
}  // namespace quenz::test
