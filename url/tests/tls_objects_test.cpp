// The TLS context and the server check from inside: the OpenSSL settings a
// context makes, what the check hands the cryptographic library in each
// mode (recorded here ahead of the library's definitions), the texts it
// makes, and the device key pair's life with the context (handle census).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "QUENZ_SSL_Context.h"
#include "QUENZ_SSL_ServerCheck.h"
#include "handle_census.h"
#include "openssl_server.h"
#include "quenz_crypto.h"
#include "quenz_stub_control.h"
#include "quenz_url.h"
#include "test_support.h"
#include "test_wait.h"
#include "tls_test_support.h"
#include "url_test_support.h"

using namespace quenz::url::test;
using quenz::test::scoped_env;
using quenz::test::wait_bound_ms;
namespace url = quenz::url;

// What the server check asked of the path verification.
namespace verify_calls {

// Guards the records below. It is not recursive, so a test must not hold it while it calls reset()
// or the server check, whose recorded calls lock it too.
std::mutex mutex;
// One text per call that sets a verification time, in call order; a check without a time adds
// none.
std::vector<std::string> times;
// The option of each call, in call order. The chain check sets one each time, so an empty list
// shows that no chain check ran.
std::vector<int> options;
int roots = 0;
int cas = 0;
std::vector<std::string> ignored;

// Call it right before the check under test, or the counts include earlier checks.
void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    times.clear();
    options.clear();
    roots = cas = 0;
    ignored.clear();
}

// Looks up the definition that follows this program's own in the loader's search order. A default
// lookup could find the recorder itself, which would then call itself without end.
template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace verify_calls

extern "C" {

// Has the library function's own name and C linkage, so that calls bind here first; it records the
// argument and passes the call on unchanged. The real function is looked up once, at the first
// call.
int QuenzPKICertVerifySetVerifyTime(QUENZ_PKI_CERT_VERIFY_st* ctx, const char* time) {
    static const auto real =
        verify_calls::next<decltype(&QuenzPKICertVerifySetVerifyTime)>("QuenzPKICertVerifySetVerifyTime");
    {
        // The inner block releases the lock before the real function runs, so library code never
        // runs under it.
        std::lock_guard<std::mutex> lock(verify_calls::mutex);
        // A null pointer cannot be made into a std::string, so it is recorded as a visible word.
        verify_calls::times.emplace_back(time != nullptr ? time : "(null)");
    }
    return real(ctx, time);
}

int QuenzPKICertVerifySetOption(QUENZ_PKI_CERT_VERIFY_st* ctx, int option) {
    static const auto real =
        verify_calls::next<decltype(&QuenzPKICertVerifySetOption)>("QuenzPKICertVerifySetOption");
    {
        std::lock_guard<std::mutex> lock(verify_calls::mutex);
        // Recorded before the library answers, so an option it refuses would show as well.
        verify_calls::options.push_back(option);
    }
    return real(ctx, option);
}

int QuenzPKICertVerifyAddRootCert(QUENZ_PKI_CERT_VERIFY_st* ctx, QUENZ_CERT_st* cert) {
    static const auto real =
        verify_calls::next<decltype(&QuenzPKICertVerifyAddRootCert)>("QuenzPKICertVerifyAddRootCert");
    {
        std::lock_guard<std::mutex> lock(verify_calls::mutex);
        // Counts calls, not distinct certificates: the same root added twice counts as two.
        ++verify_calls::roots;
    }
    return real(ctx, cert);
}

int QuenzPKICertVerifyAddCACert(QUENZ_PKI_CERT_VERIFY_st* ctx, QUENZ_CERT_st* cert) {
    static const auto real =
        verify_calls::next<decltype(&QuenzPKICertVerifyAddCACert)>("QuenzPKICertVerifyAddCACert");
    {
        std::lock_guard<std::mutex> lock(verify_calls::mutex);
        // Kept apart from the roots, so a certificate handed over in the wrong role changes both
        // counts.
        ++verify_calls::cas;
    }
    return real(ctx, cert);
}

int QuenzPKICertVerifyAddIgnoreExtension(QUENZ_PKI_CERT_VERIFY_st* ctx, const char* oid) {
    static const auto real = verify_calls::next<decltype(&QuenzPKICertVerifyAddIgnoreExtension)>(
        "QuenzPKICertVerifyAddIgnoreExtension");
    {
        std::lock_guard<std::mutex> lock(verify_calls::mutex);
        verify_calls::ignored.emplace_back(oid != nullptr ? oid : "(null)");
    }
    return real(ctx, oid);
}

}  // extern "C"

namespace {

struct x509_deleter {
    void operator()(X509* x) const noexcept { X509_free(x); }
};
using x509_ptr = std::unique_ptr<X509, x509_deleter>;
// Reads the first certificate of a PEM file; null when the file cannot be opened or holds none.
// The BIO is freed either way, as the parsed certificate does not need it.
x509_ptr x509_file(const std::string& path) {
    BIO* in = BIO_new_file(path.c_str(), "r");
    if (in == nullptr) return nullptr;
    x509_ptr x(PEM_read_bio_X509(in, nullptr, nullptr, nullptr));
    BIO_free(in);
    return x;
}

TEST(TlsObjects, VerificationTimeTexts) {
    struct time_case {
        int64_t seconds;
        int32_t ns;
        const char* text;
    };
    // The fraction is the nanoseconds as nine digits without the trailing zeros: 120000 is
    // .000120000 and so .00012. The second moment has a one-digit day, hour, minute and second,
    // which shows that each is padded to two digits.
    const time_case cases[] = {
        {1590969600, 250000000, "20200601000000.25Z"},  // a quarter second: two digits
        {1590969600, 0, "20200601000000Z"},             // no fraction, no point
        {1951974303, 0, "20311109070503Z"},             // every field apart
        {1951974303, 1, "20311109070503.000000001Z"},
        {1951974303, 123456789, "20311109070503.123456789Z"},
        {1951974303, 100000000, "20311109070503.1Z"},
        {1951974303, 120000, "20311109070503.00012Z"},  // inner zeros stay
    };
    for (const auto& c : cases) {
        const time_ptr t = time_at(c.seconds, c.ns);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(url::verify_time_text(t.get()), c.text);
    }
}

TEST(TlsObjects, IpLiterals) {
    // The whole text must be an address: "1.2.3" has too few parts, and "127.0.0.1.example" only
    // begins like one.
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},          {"::1", true},    {"fe80::1", true},
        {"localhost", false},         {"1.2.3", false}, {"xn--0zwm56d.example", false},
        {"127.0.0.1.example", false},
    };
    for (const auto& [host, literal] : cases) EXPECT_EQ(url::is_ip_literal(host), literal) << host;
}

TEST(TlsObjects, NewContextSettings) {
    // The empty value counts as set and selects the same list as "1". The list has to follow the
    // variable at each call, since all three cases run in one process.
    for (const char* high : {static_cast<const char*>(nullptr), "", "1"}) {
        SCOPED_TRACE(high == nullptr ? "QUENZ_URL_TLS_HIGH unset"
                                     : std::string("QUENZ_URL_TLS_HIGH=") + high);
        const scoped_env env("QUENZ_URL_TLS_HIGH", high);
        EXPECT_STREQ(url::cipher_list(), high == nullptr ? "AES:3DES:!aNULL:!MD5" : "HIGH");
        const ctx_ptr ctx(quenz_socket_sslctx_new());
        ASSERT_NE(ctx, nullptr);
        SSL_CTX* ssl_ctx = ctx->ssl_ctx;
        EXPECT_EQ(ctx->mode, url::kVerifySystemTrust);
        EXPECT_EQ(SSL_CTX_get_min_proto_version(ssl_ctx), TLS1_2_VERSION);
        // 0 means no upper limit of the context's own.
        EXPECT_EQ(SSL_CTX_get_max_proto_version(ssl_ctx), 0) << "TLS 1.3 allowed";
        EXPECT_GE(SSL_CTX_get_security_level(ssl_ctx), 2);
        // With automatic retry, a blocking SSL_read would go on waiting after a record without
        // application data, such as a session ticket, instead of returning to its caller.
        EXPECT_EQ(SSL_CTX_get_mode(ssl_ctx) & SSL_MODE_AUTO_RETRY, 0u);
        EXPECT_EQ(SSL_CTX_get_verify_mode(ssl_ctx), SSL_VERIFY_PEER);
        // Neither list admits an anonymous or a 3DES suite at this level.
        SSL* ssl = SSL_new(ssl_ctx);
        ASSERT_NE(ssl, nullptr);
        // Asks for the suites the connection would really offer, after the security level and
        // protocol versions are applied, and not the list as configured. The caller owns the
        // returned stack.
        STACK_OF(SSL_CIPHER)* ciphers = SSL_get1_supported_ciphers(ssl);
        ASSERT_NE(ciphers, nullptr);
        // An empty list would let the loop below pass without checking a suite.
        EXPECT_GT(sk_SSL_CIPHER_num(ciphers), 0);
        for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
            const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
            const std::string name = SSL_CIPHER_get_name(cipher);
            // OpenSSL's suite names spell 3DES as DES-CBC3, though the cipher list's keyword is
            // 3DES.
            EXPECT_EQ(name.find("DES-CBC3"), std::string::npos) << name;
            EXPECT_NE(SSL_CIPHER_get_auth_nid(cipher), NID_auth_null) << name;
        }
        sk_SSL_CIPHER_free(ciphers);
        SSL_free(ssl);
    }
}

// Each mode's chain check: the verification time as text, the option, the
// trusted certificates as roots, the caller's intermediates and the one the
// server sent (not the server's own certificate), and the extended key
// usage left to the check before it.
TEST(TlsObjects, ChainCheckCallsOfEveryMode) {
    const scoped_env trust("QUENZ_TRUST_DIR", tls_fixture("trust-crl").c_str());
    const x509_ptr leaf = x509_file(pki("subserver.pem"));
    const x509_ptr sub = x509_file(pki("subca.pem"));
    ASSERT_TRUE(leaf && sub);
    // The stack only borrows the two certificates: pushing takes no reference, and sk_X509_free
    // below frees the stack alone. The server's own certificate comes first, as in a chain
    // received from a peer.
    STACK_OF(X509)* chain = sk_X509_new_null();
    sk_X509_push(chain, leaf.get());
    sk_X509_push(chain, sub.get());
    const time_ptr at = time_at(1951974303, 250000000);
    // Indexed by mode. The first entry only fills the place of mode 0, which the loop leaves out;
    // modes 1 to 3 expect 0, mode 4 expects 72 and mode 5 expects 88.
    const int options[] = {-1, 0, 0, 0, 72, 88};
    for (int mode = 1; mode <= 5; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const ctx_ptr ctx = mode_context(mode, {"ca.pem", "other.pem"}, {"clientauth.pem"});
        ASSERT_NE(ctx, nullptr);
        for (const bool timed : {false, true}) {
            // A null time leaves the check without one, so the first round expects no recorded
            // text.
            ASSERT_EQ(quenz_socket_sslctx_setverifytime(ctx.get(), timed ? at.get() : nullptr), 1);
            verify_calls::reset();
            EXPECT_EQ(url::check_server(ctx.get(), "127.0.0.1", leaf.get(), chain), 1);
            // Taken only after the check has returned, since the recorders need the same mutex,
            // and released at the end of each round, before the next reset().
            std::lock_guard<std::mutex> lock(verify_calls::mutex);
            EXPECT_EQ(verify_calls::times,
                      timed ? std::vector<std::string>{"20311109070503.25Z"} : std::vector<std::string>{});
            EXPECT_EQ(verify_calls::options, std::vector<int>{options[mode]});
            // The roots are ca.pem and other.pem, both from the trusted list.
            EXPECT_EQ(verify_calls::roots, 2);
            EXPECT_EQ(verify_calls::cas, 2) << "clientauth.pem from the caller, subca.pem from the server";
            EXPECT_EQ(verify_calls::ignored, std::vector<std::string>{"2.5.29.37"});
        }
    }
    sk_X509_free(chain);

    // Mode 0 and a server that is trusted itself ask for no chain check.
    verify_calls::reset();
    const ctx_ptr none = mode_context(0, {}, {});
    EXPECT_EQ(url::check_server(none.get(), "127.0.0.1", leaf.get(), nullptr), 1);
    // Mode 5 would otherwise set an option, so the empty list below shows that finding the
    // server's certificate in the trusted list ends the check early.
    const ctx_ptr itself = mode_context(5, {"subserver.pem"}, {});
    EXPECT_EQ(url::check_server(itself.get(), "127.0.0.1", leaf.get(), nullptr), 1);
    std::lock_guard<std::mutex> lock(verify_calls::mutex);
    EXPECT_TRUE(verify_calls::options.empty());
}

TEST(TlsObjects, DeviceKeyPairLivesWithTheContext) {
    // The census is shared by the tests of the process, so each one starts it afresh.
    handle_census::reset();
    openssl_server server({"-cert", pki("server.pem"), "-key", pki("server.key"), "-CAfile", pki("ca.pem"),
                           "-Verify", "1", "-verify_return_error"});
    // A plain pointer, because the test gives up its own reference halfway through.
    QUENZ_SOCKET_SSLCTX* ctx = quenz_socket_sslctx_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(quenz_socket_sslctx_setverifyparam(ctx, 0, nullptr, 0, nullptr, 0), 1);
    {
        // The caller's certificate is freed at the end of this block, before the connect, so the
        // handshake shows that the context does not need the caller's handle.
        const cert_ptr cert = cert_file(tls_fixture("client-sign.der"));
        ASSERT_EQ(quenz_socket_sslctx_setclientcert(ctx, cert.get(), nullptr), 1);
    }
    EXPECT_EQ(handle_census::calls("QuenzPKICertGetCertKeyPair"), 1);
    EXPECT_EQ(handle_census::live_handles(), 1);
    // A device key caps the context at TLS 1.2.
    EXPECT_EQ(SSL_CTX_get_max_proto_version(ctx->ssl_ctx), TLS1_2_VERSION);

    socket_ptr s = new_socket();
    ASSERT_EQ(quenz_socket_setssl(s.get(), ctx), 1);
    quenz_socket_sslctx_free(ctx);  // the socket holds the last reference
    ASSERT_EQ(quenz_socket_connect(s.get(), utf8("127.0.0.1").get(), server.port(), wait_bound_ms()), 1);
    ASSERT_EQ(quenz_socket_writen(s.get(), "hello\n", 6), 1);
    ASSERT_EQ(quenz_socket_disconnect(s.get()), 1);
    EXPECT_EQ(server.wait(), 0);
    // Disconnecting releases nothing: the socket still holds the context, and the context its key
    // pair.
    EXPECT_EQ(handle_census::live_handles(), 1);
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoFreeKeypair"), 0);

    // Freeing the socket drops the last reference to the context, which must release the key pair
    // exactly once.
    s.reset();
    EXPECT_EQ(handle_census::live_handles(), 0);
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoFreeKeypair"), 1);
    EXPECT_EQ(handle_census::bad_releases(), 0);
}

TEST(TlsObjects, ReplacingTheClientCertificateReleasesTheOldKeyPair) {
    handle_census::reset();
    {
        const ctx_ptr ctx(quenz_socket_sslctx_new());
        const cert_ptr cert = cert_file(tls_fixture("client-sign.der"));
        ASSERT_EQ(quenz_socket_sslctx_setclientcert(ctx.get(), cert.get(), nullptr), 1);
        // The same certificate again is not a shortcut: a second key pair is fetched and the first
        // released, so two fetches leave one live handle.
        ASSERT_EQ(quenz_socket_sslctx_setclientcert(ctx.get(), cert.get(), nullptr), 1);
        EXPECT_EQ(handle_census::calls("QuenzPKICertGetCertKeyPair"), 2);
        EXPECT_EQ(handle_census::live_handles(), 1);
    }
    // The block has freed the context and with it the second pair, so releases now equal fetches,
    // two each.
    EXPECT_EQ(handle_census::live_handles(), 0);
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoFreeKeypair"), 2);
    EXPECT_EQ(handle_census::bad_releases(), 0);
}

}  // namespace
