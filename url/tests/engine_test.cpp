// The key-device engine over the cryptographic library stand-in and the
// RSA signing key of QZ-RSA-0002 in a copy of the standard test store.
// OpenSSL's command line judges signatures and makes ciphertexts from the
// key's pub.pem; the handle census counts the key pairs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <mutex>
#include <string>

#include "QUENZ_CRYPTO_Engine.h"
#include "handle_census.h"
#include "quenz_crypto.h"
#include "quenz_url.h"
#include "test_support.h"

using quenz::test::quote;
using quenz::test::run;
namespace url = quenz::url;

// The device calls of the engine, counted in this program ahead of the
// library's definitions (the handle census counts the key pairs).
namespace device_calls {

// Guards the three values below in reset and in the two wrappers. The tests read them without it,
// after the calls they made have returned.
std::mutex mutex;
int signs = 0;
int decrypts = 0;
// -1 means that no signature was asked for since the reset. It has to differ from 0, which is a
// code that really reaches the device for an unknown digest.
int last_digest_code = -1;

void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    signs = decrypts = 0;
    last_digest_code = -1;
}

// Finds the definition of `name` that comes after this program in the loader's search order, which
// is the library's own. A plain call from the wrapper would reach the wrapper again and recurse
// without end. The result is NULL when no later object defines the name.
template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace device_calls

extern "C" {

// Takes the place of the library's function of the same name for the whole process, records the
// call and passes it on unchanged. Counting comes before the real call, so a signature that the
// device refuses is counted as well. The parameter list must stay that of the library's
// declaration, since the real function is called through this one's type.
int QuenzPKICryptoSignHash(QUENZ_PrivKey_Handle_st* keypair, int digest_code, int flags,
                           const unsigned char* digest, unsigned int length, unsigned char** signature,
                           unsigned int* signature_length) {
    // Looked up on the first call only; C++ makes the initialisation of a local static safe
    // between threads.
    static const auto real = device_calls::next<decltype(&QuenzPKICryptoSignHash)>("QuenzPKICryptoSignHash");
    {
        // The inner block ends the lock before the device is called, so a slow device call does
        // not hold up another thread's counting.
        std::lock_guard<std::mutex> lock(device_calls::mutex);
        ++device_calls::signs;
        device_calls::last_digest_code = digest_code;
    }
    const int rc = real(keypair, digest_code, flags, digest, length, signature, signature_length);
    // The engine's own result is just 0 for a failure, so the device's code is printed here, where
    // it is still known.
    if (rc != 1) fprintf(stderr, "SignHash rc=%d %s\n", rc, QuenzPKIGetErrorMsg(rc));
    return rc;
}

// Counts decryptions as the wrapper above counts signatures. The tests use the count to show that
// bad input was turned down before the device was asked.
int QuenzPKICryptoPrivateKeyDecrypt(QUENZ_PrivKey_Handle_st* keypair, int padding, int flags,
                                    const unsigned char* in, unsigned int length, unsigned char** out,
                                    unsigned int* out_length) {
    static const auto real =
        device_calls::next<decltype(&QuenzPKICryptoPrivateKeyDecrypt)>("QuenzPKICryptoPrivateKeyDecrypt");
    {
        std::lock_guard<std::mutex> lock(device_calls::mutex);
        ++device_calls::decrypts;
    }
    return real(keypair, padding, flags, in, length, out, out_length);
}

}  // extern "C"

namespace {

// RSA_free drops one reference. The object, and the key pair that an engine key holds, go only
// with the last one, so an EVP_PKEY sharing the key keeps it alive.
struct rsa_deleter {
    void operator()(RSA* r) const noexcept { RSA_free(r); }
};
using rsa_ptr = std::unique_ptr<RSA, rsa_deleter>;
// Gives back a structural reference; the engine itself stays while OpenSSL's list or a key still
// refers to it.
struct engine_deleter {
    void operator()(ENGINE* e) const noexcept { ENGINE_free(e); }
};
using engine_ptr = std::unique_ptr<ENGINE, engine_deleter>;
struct cert_deleter {
    void operator()(QUENZ_CERT_st* c) const noexcept { quenz_cert_free(c); }
};
using cert_ptr = std::unique_ptr<QUENZ_CERT_st, cert_deleter>;
struct pkey_deleter {
    void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_deleter>;
struct pkey_ctx_deleter {
    void operator()(EVP_PKEY_CTX* c) const noexcept { EVP_PKEY_CTX_free(c); }
};
using pkey_ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, pkey_ctx_deleter>;

// Built with an explicit length, since digests and signatures may contain zero bytes.
std::string bytes_of(const unsigned char* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Loads both the .der files of the devices and the CA's .pem file. The owner is empty when the
// bytes are not accepted as a certificate, so callers assert on it before use.
cert_ptr cert_from_file(const std::string& path) {
    const std::string bytes = quenz::test::read_file(path);
    return cert_ptr(quenz_cert_new(bytes.data(), static_cast<int>(bytes.size()), 0));
}

// The digest of `text` with `md`.
std::string digest(const EVP_MD* md, const std::string& text) {
    // EVP_MAX_MD_SIZE has room for every digest used here; EVP_Digest then reports the real
    // length, for example 32 for SHA-256 and 36 for MD5+SHA-1.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), out, &length, md, nullptr);
    return bytes_of(out, length);
}

// Gives each test its own copy of the store, the certificate of the RSA key and the public half of
// that key. The public half is read from a file and not taken from the engine, so signatures are
// judged by a key that the code under test did not supply.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        // The counters are global to the program, so without these two resets a test would see the
        // calls of the tests before it.
        handle_census::reset();
        device_calls::reset();
        key_dir_ = store_.device_dir("QZ-RSA-0002") + "/keys/0";
        cert_ = cert_from_file(key_dir_ + "/certs/0.der");
        ASSERT_NE(cert_, nullptr);
        BIO* in = BIO_new_file((key_dir_ + "/pub.pem").c_str(), "r");
        ASSERT_NE(in, nullptr);
        public_key_.reset(PEM_read_bio_RSA_PUBKEY(in, nullptr, nullptr, nullptr));
        // Freed before the assertion, because a failed ASSERT returns at once and would leak the
        // BIO.
        BIO_free(in);
        ASSERT_NE(public_key_, nullptr);
    }

    // A key object of a private engine object, as a TLS context makes it.
    rsa_ptr device_key() {
        // This handle is released on return while the key lives on, so the key must hold a
        // reference of its own to the engine. Tests that use the returned key rely on that.
        const engine_ptr engine(url::ENGINE_quenz_crypto());
        if (!engine) return nullptr;
        return rsa_ptr(url::CertToPrivKey(engine.get(), cert_.get(), QUENZ_PKI_USAGE_SIGN, nullptr));
    }

    // Whether OpenSSL's command line accepts `signature` over `digest` with
    // the key's pub.pem.
    bool openssl_verifies(const std::string& digest_name, const std::string& digest,
                          const std::string& signature) {
        const quenz::test::temp_dir dir("url-engine");
        quenz::test::write_file(dir / "digest.bin", digest);
        quenz::test::write_file(dir / "sig.bin", signature);
        // The input file is already the digest, not the message. Naming the digest makes the tool
        // also check the algorithm identifier inside the signature, not only the bytes of the
        // digest. Error output is joined in so that it can be searched too.
        const auto r = run("openssl pkeyutl -verify -pubin -inkey " + quote(key_dir_ + "/pub.pem") +
                           " -pkeyopt digest:" + digest_name + " -in " + quote(dir / "digest.bin") +
                           " -sigfile " + quote(dir / "sig.bin") + " 2>&1");
        // Both the exit status and the verdict are required, so that neither alone passes for an
        // accepted signature.
        return r.status == 0 && r.out.find("Signature Verified Successfully") != std::string::npos;
    }

    quenz::test::store_copy store_;
    std::string key_dir_;
    cert_ptr cert_;
    rsa_ptr public_key_;
};

}  // namespace

// quenz_ssl_init adds the engine to OpenSSL's list, and its key objects can
// be made at once: the key pairs' index exists before any engine was
// initialised.
TEST_F(Engine, KeyObjectsRightAfterSslInit) {
    ASSERT_EQ(quenz_ssl_init(), 1);
    const engine_ptr listed(ENGINE_by_id("quenz_crypto_engine"));
    ASSERT_NE(listed, nullptr);
    EXPECT_STREQ(ENGINE_get_name(listed.get()), "quenz crypto engine support");
    const rsa_ptr key(url::CertToPrivKey(listed.get(), cert_.get(), QUENZ_PKI_USAGE_SIGN, nullptr));
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(RSA_meth_get0_name(RSA_get_method(key.get())), "QUENZ Crypto Engine RSA Method");
    // Same modulus and exponent as pub.pem: the key object belongs to the certificate's key and
    // not to another one in the store. The numbers are borrowed from the RSA objects and must not
    // be freed.
    EXPECT_EQ(BN_cmp(RSA_get0_n(key.get()), RSA_get0_n(public_key_.get())), 0);
    EXPECT_EQ(BN_cmp(RSA_get0_e(key.get()), RSA_get0_e(public_key_.get())), 0);
    // The engine is already listed now, and OpenSSL does not add a second engine with the same id,
    // so the repeated call has to accept that state as success.
    EXPECT_EQ(quenz_ssl_init(), 1);

    // A private engine object still yields a key while another one with the same id is in
    // OpenSSL's list.
    const rsa_ptr second = device_key();
    EXPECT_NE(second, nullptr);
}

// The engine stays out of OpenSSL's defaults even when a host registers
// every listed engine (ENGINE_by_id does): software RSA keys made
// afterwards, the cryptographic library's own included, keep OpenSSL's
// method.
TEST_F(Engine, NeverBecomesTheDefaultRsa) {
    ASSERT_EQ(quenz_ssl_init(), 1);
    ENGINE_register_all_complete();
    const engine_ptr by_id(ENGINE_by_id("quenz_crypto_engine"));
    ASSERT_NE(by_id, nullptr);
    const engine_ptr fallback(ENGINE_get_default_RSA());
    // NULL is a good outcome as well: then no engine serves RSA by default.
    if (fallback) {
        EXPECT_STRNE(ENGINE_get_id(fallback.get()), "quenz_crypto_engine");
    }
    // RSA_new takes the method of a default RSA engine when there is one, so finding OpenSSL's
    // default method shows that none has stepped in.
    const rsa_ptr software(RSA_new());
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(RSA_get_method(software.get()), RSA_get_default_method());

    // The other half of the rule: staying out of the defaults must not stop a key made through the
    // engine from signing on the device.
    const rsa_ptr key = device_key();
    ASSERT_NE(key, nullptr);
    const std::string d = digest(EVP_sha256(), "still the device");
    // A signature is as long as the modulus: 2048 bits / 8 = 256 bytes.
    unsigned char signature[256];
    unsigned int length = 0;
    ASSERT_EQ(RSA_sign(NID_sha256, reinterpret_cast<const unsigned char*>(d.data()), 32, signature, &length,
                       key.get()),
              1);
    EXPECT_EQ(RSA_verify(NID_sha256, reinterpret_cast<const unsigned char*>(d.data()), 32, signature, length,
                         public_key_.get()),
              1);
}

// With a NULL signature buffer the call only asks for the length. It must answer 256 from the
// key's size alone, so the sign counter stays at 0.
TEST_F(Engine, SizeQueryAsksNoDevice) {
    const rsa_ptr key = device_key();
    ASSERT_NE(key, nullptr);
    const std::string d = digest(EVP_sha256(), "size");
    unsigned int length = 0;
    EXPECT_EQ(url::e_quenz_crypto_rsa_sign(NID_sha256, reinterpret_cast<const unsigned char*>(d.data()), 32,
                                           nullptr, &length, key.get()),
              1);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(device_calls::signs, 0);
}

// Each digest goes to the device with its code and the signature verifies
// under the public key (MD5+SHA-1 as the bare 36 bytes of TLS 1.0).
TEST_F(Engine, SignsEachDigestWithItsCode) {
    const rsa_ptr key = device_key();
    ASSERT_NE(key, nullptr);
    // The four SHA-2 digests share code 6, so the recorded code does not tell them apart; that the
    // right one was signed shows only in the verification below.
    const struct {
        int nid;
        const EVP_MD* md;
        int code;
    } cases[] = {
        {NID_md5, EVP_md5(), 1},       {NID_sha1, EVP_sha1(), 2},     {NID_md5_sha1, EVP_md5_sha1(), 21},
        {NID_sha224, EVP_sha224(), 6}, {NID_sha256, EVP_sha256(), 6}, {NID_sha384, EVP_sha384(), 6},
        {NID_sha512, EVP_sha512(), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(OBJ_nid2sn(c.nid));
        const std::string d = digest(c.md, std::string("payload ") + OBJ_nid2sn(c.nid));
        unsigned char signature[256];
        unsigned int length = 0;
        // An ASSERT and not an EXPECT, because the checks after it would read a signature that was
        // never written.
        ASSERT_EQ(RSA_sign(c.nid, reinterpret_cast<const unsigned char*>(d.data()),
                           static_cast<unsigned>(d.size()), signature, &length, key.get()),
                  1);
        EXPECT_EQ(device_calls::last_digest_code, c.code);
        EXPECT_EQ(length, 256u);
        // RSA_verify expects the algorithm identifier of c.nid in front of the digest, so a
        // signature made for another digest type fails even when the digest bytes match. For
        // MD5+SHA-1 it expects the 36 bytes with no identifier.
        EXPECT_EQ(RSA_verify(c.nid, reinterpret_cast<const unsigned char*>(d.data()),
                             static_cast<unsigned>(d.size()), signature, length, public_key_.get()),
                  1);
    }
}

// Hands the signatures to a separate openssl process, so that the verdict does not rest on the
// OpenSSL library loaded in this program, where the engine is at work. The engine's sign function
// is called directly, without RSA_sign in between.
TEST_F(Engine, OpenSslAcceptsSha224AndSha256Signatures) {
    const rsa_ptr key = device_key();
    ASSERT_NE(key, nullptr);
    const struct {
        int nid;
        const EVP_MD* md;
        const char* name;
    } cases[] = {{675, EVP_sha224(), "sha224"}, {672, EVP_sha256(), "sha256"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = digest(c.md, "judged by openssl");
        unsigned char signature[256];
        unsigned int length = 0;
        ASSERT_EQ(
            url::e_quenz_crypto_rsa_sign(c.nid, reinterpret_cast<const unsigned char*>(d.data()),
                                         static_cast<unsigned>(d.size()), signature, &length, key.get()),
            1);
        EXPECT_EQ(device_calls::last_digest_code, 6);
        const std::string sig = bytes_of(signature, length);
        EXPECT_TRUE(openssl_verifies(c.name, d, sig));
        // The judge tells a signature over another digest apart.
        std::string other = d;
        // Flips the lowest bit of the first byte, for example 0x4a to 0x4b. The length stays the
        // same, so only the content can cause the refusal.
        other[0] = static_cast<char>(other[0] ^ 1);
        EXPECT_FALSE(openssl_verifies(c.name, other, sig));
    }
}

TEST_F(Engine, SignRefusals) {
    const rsa_ptr key = device_key();
    ASSERT_NE(key, nullptr);
    // A key object of the engine without a key pair behind it.
    const engine_ptr engine(url::ENGINE_quenz_crypto());
    ASSERT_NE(engine, nullptr);
    // Gets the engine's method but no key pair, since it does not come from CertToPrivKey.
    const rsa_ptr bare(RSA_new_method(engine.get()));
    ASSERT_NE(bare, nullptr);
    // RSA_set0_key takes over the numbers it is given, hence the copies: public_key_ still owns
    // and later frees its own. The private exponent may be left out.
    ASSERT_EQ(RSA_set0_key(bare.get(), BN_dup(RSA_get0_n(public_key_.get())),
                           BN_dup(RSA_get0_e(public_key_.get())), nullptr),
              1);

    const std::string d = digest(EVP_sha256(), "refused");
    const auto* dp = reinterpret_cast<const unsigned char*>(d.data());
    unsigned char signature[256];
    unsigned int length = 0;
    // Each of these four calls has a single wrong argument, so each refusal has one cause.
    EXPECT_EQ(url::e_quenz_crypto_rsa_sign(NID_sha256, nullptr, 32, signature, &length, key.get()), 0);
    EXPECT_EQ(url::e_quenz_crypto_rsa_sign(NID_sha256, dp, 32, signature, nullptr, key.get()), 0);
    EXPECT_EQ(url::e_quenz_crypto_rsa_sign(NID_sha256, dp, 32, signature, &length, nullptr), 0);
    EXPECT_EQ(url::e_quenz_crypto_rsa_sign(NID_sha256, dp, 32, signature, &length, bare.get()), 0);
    // None of the four got as far as the device; the check must stand before the next call, which
    // does reach it.
    EXPECT_EQ(device_calls::signs, 0);
    // A digest the device has no code for reaches it with code 0 and is
    // refused there.
    EXPECT_EQ(url::e_quenz_crypto_rsa_sign(NID_sha3_256, dp, 32, signature, &length, key.get()), 0);
    // The reset value was -1, so 0 proves that the device was really called with that code.
    EXPECT_EQ(device_calls::last_digest_code, 0);
}

TEST_F(Engine, DecryptsPkcs1AndRefusesOtherPaddings) {
    const rsa_ptr key = device_key();
    ASSERT_NE(key, nullptr);
    const quenz::test::temp_dir dir("url-engine");
    const std::string plain = "premaster-secret-42";
    quenz::test::write_file(dir / "plain.bin", plain);
    // The command encrypts with PKCS#1 v1.5 padding unless told otherwise, which is the one
    // padding the key object is to accept.
    ASSERT_EQ(run("openssl pkeyutl -encrypt -pubin -inkey " + quote(key_dir_ + "/pub.pem") + " -in " +
                  quote(dir / "plain.bin") + " -out " + quote(dir / "cipher.bin"))
                  .status,
              0);
    const std::string cipher = quenz::test::read_file(dir / "cipher.bin");
    ASSERT_EQ(cipher.size(), 256u);
    const auto* cp = reinterpret_cast<const unsigned char*>(cipher.data());

    unsigned char out[256];
    // OAEP is refused although the ciphertext has the right length, and in the next call 255 bytes
    // are refused although the padding is right. Both give -1, OpenSSL's failure value for this
    // function.
    EXPECT_EQ(RSA_private_decrypt(256, cp, out, key.get(), RSA_PKCS1_OAEP_PADDING), -1);
    EXPECT_EQ(RSA_private_decrypt(255, cp, out, key.get(), RSA_PKCS1_PADDING), -1);
    // Checked before the good call, to show that both refusals were decided without the device.
    EXPECT_EQ(device_calls::decrypts, 0);
    const int n = RSA_private_decrypt(256, cp, out, key.get(), RSA_PKCS1_PADDING);
    // The result is the length of the text without its padding: 19 bytes out of a block of 256.
    ASSERT_EQ(n, static_cast<int>(plain.size()));
    EXPECT_EQ(bytes_of(out, static_cast<size_t>(n)), plain);
    EXPECT_EQ(device_calls::decrypts, 1);
}

// TLS signs through EVP: PKCS#1 v1.5 goes to the device, RSA-PSS (which a
// TLS server may ask for) fails cleanly instead of ending the process.
TEST_F(Engine, EvpSigningPkcs1WorksAndPssFailsCleanly) {
    rsa_ptr key = device_key();
    ASSERT_NE(key, nullptr);
    const pkey_ptr pkey(EVP_PKEY_new());
    // set1 adds a reference, so `key` keeps its own and can still be used directly at the end of
    // the test.
    ASSERT_EQ(EVP_PKEY_set1_RSA(pkey.get(), key.get()), 1);
    const std::string d = digest(EVP_sha256(), "through evp");
    const auto* dp = reinterpret_cast<const unsigned char*>(d.data());

    const struct {
        int padding;
        bool signs;
    } cases[] = {{RSA_PKCS1_PADDING, true}, {RSA_PKCS1_PSS_PADDING, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.padding);
        const pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
        ASSERT_NE(ctx, nullptr);
        // Has to come first: padding and digest can be set only on a context that is already
        // prepared for an operation.
        ASSERT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
        // Choosing PSS is itself accepted; the refusal is expected only from the signing call.
        ASSERT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), c.padding), 0);
        ASSERT_GT(EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()), 0);
        unsigned char signature[256];
        // Room in the buffer on the way in, length of the signature on the way out, so it is set
        // anew for each case.
        size_t length = sizeof signature;
        const int rc = EVP_PKEY_sign(ctx.get(), signature, &length, dp, d.size());
        if (c.signs) {
            ASSERT_EQ(rc, 1);
            EXPECT_EQ(
                RSA_verify(NID_sha256, dp, 32, signature, static_cast<unsigned>(length), public_key_.get()),
                1);
        } else {
            // EVP reports failure as 0 or as a negative value, so both are accepted.
            EXPECT_LE(rc, 0);
        }
    }
    unsigned char raw[256] = {};
    unsigned char out[256];
    // For PSS, OpenSSL pads the block itself and then asks the key for this raw operation. Called
    // directly, it must return -1 as well.
    EXPECT_EQ(RSA_private_encrypt(256, raw, out, key.get(), RSA_NO_PADDING), -1);
}

TEST_F(Engine, KeyObjectRefusals) {
    const engine_ptr engine(url::ENGINE_quenz_crypto());
    ASSERT_NE(engine, nullptr);
    // A valid engine object with a foreign id, so the case fails for its identity and not for a
    // NULL.
    const engine_ptr other(ENGINE_new());
    ASSERT_EQ(ENGINE_set_id(other.get(), "another_engine"), 1);
    const cert_ptr ca = cert_from_file(quenz::test::std_store_root() + "/ca/ca-rsa/ca.pem");
    const cert_ptr sm2 = cert_from_file(store_.device_dir("QZ-SM2-0001") + "/keys/0/certs/0.der");
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(sm2, nullptr);
    const struct {
        const char* what;
        ENGINE* engine;
        QUENZ_CERT_st* cert;
    } cases[] = {
        {"no engine", nullptr, cert_.get()},
        {"no certificate", engine.get(), nullptr},
        {"another engine", other.get(), cert_.get()},
        {"no key pair for the certificate", engine.get(), ca.get()},
        {"a key pair that is not RSA", engine.get(), sm2.get()},
    };
    for (const auto& c : cases) {
        // Each case starts from zero, so a handle left over is blamed on the right case.
        handle_census::reset();
        const rsa_ptr key(url::CertToPrivKey(c.engine, c.cert, QUENZ_PKI_USAGE_SIGN, nullptr));
        EXPECT_EQ(key, nullptr) << c.what;
        // The SM2 case does obtain a key pair before refusing it, so the refusal path has to
        // release it; the next check shows that it is not released wrongly.
        EXPECT_EQ(handle_census::live_handles(), 0) << c.what;
        EXPECT_EQ(handle_census::bad_releases(), 0) << c.what;
    }
    // The counts were last reset before the SM2 case, so this call is its own. It shows that the
    // key was refused for its type and not because the lookup failed.
    EXPECT_EQ(handle_census::calls("QuenzPKICertGetCertKeyPair"), 1) << "the SM2 case found its key pair";
}

// The key object holds the key pair until its last reference goes.
TEST_F(Engine, FreeingTheKeyObjectReleasesTheKeyPairOnce) {
    rsa_ptr key = device_key();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(handle_census::calls("QuenzPKICertGetCertKeyPair"), 1);
    EXPECT_EQ(handle_census::live_handles(), 1);
    pkey_ptr pkey(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_set1_RSA(pkey.get(), key.get()), 1);
    // Drops the first of two references; the EVP_PKEY still holds the RSA object, so the key pair
    // must stay live and unreleased.
    key.reset();
    EXPECT_EQ(handle_census::live_handles(), 1);
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoFreeKeypair"), 0);
    // The last reference goes, and only now is the key pair freed, exactly once.
    pkey.reset();
    EXPECT_EQ(handle_census::live_handles(), 0);
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoFreeKeypair"), 1);
    EXPECT_EQ(handle_census::bad_releases(), 0);
}
