// Key pairs and public keys of the full build over the real stand-in, each
// test on a fresh store copy; the OpenSSL command line judges the public
// key encodings.
#include <gtest/gtest.h>

#include <string>

#include "quenz/crypto/keypair.h"
#include "wrapper_test_support.h"

namespace {

using quenz::crypto::certificate;
using quenz::crypto::keypair;
using quenz::crypto::publickey;
using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;

// Fixture that loads key pairs straight from library handles, without listing devices, and fetches
// the reference values from the store's files.
class KeypairTest : public wrapper_test::fresh_store {
protected:
    // Key pair `index` of the device, loaded, with the device kept alive.
    std::shared_ptr<keypair> loaded_keypair(const std::string& serial, int index) {
        device_ = wrapper_test::unloaded_device(serial);
        // A fatal ASSERT returns void and cannot be used in a helper with a result, so this one
        // only records the failure.
        EXPECT_TRUE(device_) << serial;
        auto kp =
            std::make_shared<keypair>(device_, QuenzPKICryptoGetKeypair(device_->handle(), index), false);
        kp->load();
        return kp;
    }
    // The public key as DER SubjectPublicKeyInfo, by OpenSSL.
    std::string openssl_spki(const std::string& serial, int index) {
        quenz::test::temp_dir dir;
        const std::string out = dir.path() + "/pub.der";
        // Error output is merged into the captured text so that the failure message below can show
        // it.
        const auto r = run("openssl pkey -pubin -in " +
                           quote(device_dir(serial) + "/keys/" + std::to_string(index) + "/pub.pem") +
                           " -outform DER -out " + quote(out) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(out);
    }
    certificate cert_of(const std::string& serial, int key) const {
        const std::string der =
            read_file(device_dir(serial) + "/keys/" + std::to_string(key) + "/certs/0.der");
        return certificate(der.data(), der.size());
    }

    // Key pairs refer to their device through a weak pointer, so the fixture has to hold it.
    // Another call of loaded_keypair replaces the device held here.
    std::shared_ptr<quenz::crypto::device> device_;
};

TEST_F(KeypairTest, UnreadableCertificatesAreSkipped) {
    for (const char* serial : {"1003", "1004"})
        tool("issue-cert --device QZ-SM2-0001 --key 0 --ca " + quote(ca("ca-sm2")) +
             " --subject '/C=CN/O=测试单位/CN=张三' --usage sign --serial " + serial);
    {
        // A first load without faults proves that all three certificates are readable. It ends
        // before the log capture starts, so its own count line cannot disturb the match below.
        auto kp = loaded_keypair("QZ-SM2-0001", 0);
        ASSERT_EQ(kp->get_certificates().size(), 3u) << "the key pair holds three certificates";
    }
    wrapper_test::log_capture log;
    // The 2 selects the second certificate read: of 1001, 1003 and 1004, the middle one is missing
    // afterwards and the load goes on to the third.
    QuenzStubSetFault("QuenzPKICryptoGetCertificate", 2, QUENZ_PKI_ERR_MALFORMED);
    auto kp = loaded_keypair("QZ-SM2-0001", 0);
    ASSERT_EQ(kp->get_certificates().size(), 2u);
    EXPECT_EQ(kp->get_certificates()[0]->get_sn(), "1001");
    EXPECT_EQ(kp->get_certificates()[1]->get_sn(), "1004");
    EXPECT_EQ(log.matching("[load] certificate count : 2").size(), 1u) << log.all();
    EXPECT_EQ(log.matching("[ERROR]").size(), 0u) << "a skipped certificate is not logged";
    // Both own library handles, so both must go before the census can show zero.
    kp.reset();
    device_.reset();
    EXPECT_EQ(handle_census::live_handles(), 0);
    EXPECT_EQ(handle_census::bad_releases(), 0);
}

TEST_F(KeypairTest, KeypairWithoutPublicKey) {
    // The fault is set before loading: a key pair that yields no public key still loads, with a
    // null public key and its certificates in place.
    QuenzStubSetFault("QuenzPKICryptoGetPublicKeyFromKeypair", 0, QUENZ_PKI_ERR_NOT_FOUND);
    auto kp = loaded_keypair("QZ-RSA-0002", 0);
    EXPECT_EQ(kp->get_publickey(), nullptr);
    EXPECT_EQ(kp->get_certificates().size(), 1u);
}

TEST_F(KeypairTest, FindsItsCertificates) {
    auto kp = loaded_keypair("QZ-SM2-0001", 1);
    EXPECT_TRUE(kp->has_certificate(cert_of("QZ-SM2-0001", 1)));
    EXPECT_FALSE(kp->has_certificate(cert_of("QZ-SM2-0001", 0))) << "the other key pair's certificate";
    // Bytes that are no certificate must give a plain false, not an exception.
    const std::string junk = "junk";
    EXPECT_FALSE(kp->has_certificate(certificate(junk.data(), junk.size())));
    // A failing count leaves the new key pair without certificates instead of making load throw.
    // The one loaded above is not involved.
    QuenzStubSetFault("QuenzPKICryptoGetCertificateCount", 0, QUENZ_PKI_ERR_DEVICE);
    auto empty = loaded_keypair("QZ-SM2-0001", 1);
    EXPECT_TRUE(empty->get_certificates().empty());
    EXPECT_FALSE(empty->has_certificate(cert_of("QZ-SM2-0001", 1))) << "no certificates, no match";
}

TEST_F(KeypairTest, PublicKeyEncodings) {
    struct row {
        const char* serial;
        int key;
        int algo;
        bool rsa, sm2;
        size_t export_length;  // the library's blob
    };
    // The SM2 and P-256 rows share the algorithm and the export length of 132, so neither value
    // can tell them apart; only the curve decides is_sm2 and whether a standard form exists.
    const row rows[] = {
        {"QZ-SM2-0001", 0, QUENZ_PKI_PUBKEY_ECC, false, true, 132},
        {"QZ-RSA-0002", 0, QUENZ_PKI_PUBKEY_RSA, true, false, 268},
        {"QZ-OLD-0004", 1, QUENZ_PKI_PUBKEY_ECC, false, false, 132},  // P-256
    };
    for (const row& r : rows) {
        auto kp = loaded_keypair(r.serial, r.key);
        const auto& key = kp->get_publickey();
        ASSERT_NE(key, nullptr) << r.serial;
        EXPECT_EQ(key->get_parent().lock(), kp);
        EXPECT_EQ(key->get_algo(), r.algo) << r.serial;
        EXPECT_EQ(key->is_rsa(), r.rsa) << r.serial;
        EXPECT_EQ(key->is_sm2(), r.sm2) << r.serial;
        EXPECT_EQ(key->get_encode(publickey::library_export).size(), r.export_length) << r.serial;
        const std::string standard = key->get_encode(publickey::standard);
        const std::string spki = openssl_spki(r.serial, r.key);
        if (r.rsa) {
            EXPECT_EQ(standard, spki) << "RSA: the DER SubjectPublicKeyInfo";
        } else if (r.sm2) {
            // The uncompressed point is one marker byte plus two 32-byte coordinates, 1 + 32 + 32
            // = 65. It closes the SubjectPublicKeyInfo, hence the comparison with its last 65
            // bytes. The size is asserted first because the next line reads byte 0.
            ASSERT_EQ(standard.size(), 65u) << "SM2: 04, X and Y";
            EXPECT_EQ(standard[0], '\x04');
            EXPECT_EQ(standard, spki.substr(spki.size() - 65)) << "the point of the SubjectPublicKeyInfo";
        } else {
            EXPECT_EQ(standard, "") << "ECC on another curve has no standard form here";
        }
        EXPECT_EQ(key->get_encode(static_cast<publickey::encode_format>(7)), "") << "an unknown format";
    }
}

TEST_F(KeypairTest, PublicKeyEqualityAndFailures) {
    // Each call opens the device anew, so a and b hold separate handles to one key and equality
    // cannot rest on the handle's address.
    auto a = loaded_keypair("QZ-SM2-0001", 0);
    auto b = loaded_keypair("QZ-SM2-0001", 0);
    auto other = loaded_keypair("QZ-SM2-0001", 1);
    EXPECT_TRUE(*a->get_publickey() == *b->get_publickey()) << "one key, two handles";
    EXPECT_TRUE(*a->get_publickey() != *other->get_publickey());
    EXPECT_TRUE(a->get_publickey()->equals(*a->get_publickey()));

    // Both formats come back empty, which shows that the standard form is built from the library's
    // export too.
    QuenzStubSetFault("QuenzPKICryptoExportPublicKey", 0, QUENZ_PKI_ERR_DEVICE);
    EXPECT_EQ(a->get_publickey()->get_encode(publickey::library_export), "");
    EXPECT_EQ(a->get_publickey()->get_encode(publickey::standard), "");
    // Without clearing, the export would still fail and the next check would pass without reaching
    // the decoding step.
    QuenzStubClearFaults();
    QuenzStubSetFault("QuenzPKICryptoDecodeECCPubKey", 0, QUENZ_PKI_ERR_MALFORMED);
    EXPECT_EQ(a->get_publickey()->get_encode(publickey::standard), "");
    QuenzStubClearFaults();
    // The key was loaded before this fault was set, so is_sm2 must ask for the curve when called;
    // a failed query counts as not SM2.
    QuenzStubSetFault("QuenzPKICryptoGetPublicKeyECCCurve", 0, QUENZ_PKI_ERR_DEVICE);
    EXPECT_FALSE(a->get_publickey()->is_sm2());
}

TEST_F(KeypairTest, DuplicateFlag) {
    auto d = wrapper_test::unloaded_device("QZ-RSA-0002");
    QUENZ_PrivKey_Handle_st* mine = QuenzPKICryptoGetKeypair(d->handle(), 0);
    {
        // With true the key pair works on a reference of its own and leaves the caller's alone.
        // The empty weak pointer shows that loading needs no parent.
        auto kp = std::make_shared<keypair>(std::weak_ptr<quenz::crypto::device>(), mine, true);
        kp->load();
        EXPECT_EQ(kp->get_certificates().size(), 1u);
        EXPECT_TRUE(kp->get_parent().expired()) << "built by the caller: no parent";
    }
    // Runs after the key pair is gone, so it succeeds only if its destructor did not give up the
    // caller's reference. The test then frees that one itself.
    EXPECT_EQ(QuenzPKICryptoGetCertificateCount(mine), 1) << "the caller's handle stays valid";
    QuenzPKICryptoFreeKeypair(mine);
    d.reset();
    EXPECT_EQ(handle_census::live_handles(), 0);
    EXPECT_EQ(handle_census::bad_releases(), 0);
}

}  // namespace
