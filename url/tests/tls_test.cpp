// TLS contexts and TLS sockets through the exported interface, against the
// scripted peer in TLS mode and `openssl s_server`, with the PKI and key
// devices of the shared fixture (url_tls.make_fixture).
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "openssl_server.h"
#include "quenz_crypto.h"
#include "quenz_stub_control.h"
#include "quenz_url.h"
#include "scripted_server.h"
#include "test_support.h"
#include "test_wait.h"
#include "tls_test_support.h"
#include "url_test_support.h"

using namespace quenz::url::test;
using quenz::test::scoped_env;
using quenz::test::slowdown;
using quenz::test::wait_bound_ms;

namespace {

constexpr int kAccepted = 1;
constexpr int kRejected = QUENZ_ERR_SERVER_CERT;

// 2020-06-01 00:00:00.25 UTC: inside the validity of pki/expired.pem.
constexpr int64_t kInsideExpiredValidity = 1590969600;
constexpr int32_t kQuarterSecondNs = 250000000;

// Connects a new socket with ctx: the code of the connect; the socket is
// handed out when `keep` is given. Unless a case gives the budget it
// checks, the budget is the suite's wait bound: a context's first connect
// may read the system's trust store, which took a loaded machine under
// valgrind longer than ten seconds, and a budget used up by it would
// answer a time-out in place of the server check's answer.
int tls_connect(QUENZ_SOCKET_SSLCTX* ctx, const std::string& host, int port, socket_ptr* keep = nullptr,
                int ms = wait_bound_ms()) {
    socket_ptr s = new_socket();
    if (!s || quenz_socket_setssl(s.get(), ctx) != 1) return -1;
    const int rc = quenz_socket_connect(s.get(), utf8(host).get(), port, ms);
    if (keep != nullptr) *keep = std::move(s);
    return rc;
}

// For its life, the system trust store that a context reads at its first
// connect is the test CA alone.
class system_trust_is_the_test_ca {
public:
    system_trust_is_the_test_ca()
        : file_("SSL_CERT_FILE", pki("ca.pem").c_str()), dir_("SSL_CERT_DIR", nullptr) {}

private:
    scoped_env file_;
    scoped_env dir_;
};

// Sends text and reads the reply of `expected`'s length.
void exchange(QUENZ_SOCKET* s, const std::string& text, const std::string& expected) {
    ASSERT_EQ(quenz_socket_writen(s, text.data(), static_cast<int>(text.size())), 1);
    std::string reply(expected.size(), '\0');
    ASSERT_EQ(quenz_socket_readn(s, reply.data(), static_cast<int>(reply.size())), 1);
    EXPECT_EQ(reply, expected);
}

// ---------------------------------------------------------------------------
// The server check of every mode

// The names in a text separated by blanks.
std::vector<std::string> names(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string name; in >> name;) out.push_back(name);
    return out;
}

struct check_case {
    const char* what;
    const char* served;  // PEM in pki/, its chain after it
    const char* key;
    const char* host;
    const char* trusted;    // files in pki/
    const char* cas;        // files in pki/
    const char* trust_dir;  // the cryptographic library's CRLs (fixture directory)
    // "at its time": verified at 2020-06-01 00:00:00.25Z; else a call of the
    // cryptographic library that fails with a device error, or "".
    const char* condition;
    // Per column, the system-trust default and then modes 0 to 5: 'A'
    // accepted (1), 'R' rejected (0x10007).
    const char* expected;
};

TEST(TlsServerCheck, EveryModeAgainstEveryKindOfServer) {
    const check_case cases[] = {
        {"right host", "server.pem", "server.key", "127.0.0.1", "ca.pem", "", "trust-crl", "", "AAAAAAA"},
        {"right host by name", "server.pem", "server.key", "localhost", "ca.pem", "", "trust-crl", "",
         "AAAAAAA"},
        {"other host", "other.pem", "other.key", "127.0.0.1", "ca.pem", "", "trust-crl", "", "RAARRRR"},
        {"other host by name", "other.pem", "other.key", "localhost", "ca.pem", "", "trust-crl", "",
         "RAARRRR"},
        {"clientAuth only", "clientauth.pem", "clientauth.key", "127.0.0.1", "ca.pem", "", "trust-crl", "",
         "RAARRRR"},
        // The key usage is checked before the trusted list is looked at.
        {"clientAuth only, trusted itself", "clientauth.pem", "clientauth.key", "127.0.0.1", "clientauth.pem",
         "", "trust-none", "", "RAARRRR"},
        {"no extended key usage", "noeku.pem", "noeku.key", "127.0.0.1", "ca.pem", "", "trust-crl", "",
         "AAAAAAA"},
        // Trusted itself: no chain check, so no CRL is needed in modes 4, 5.
        {"trusted itself", "server.pem", "server.key", "127.0.0.1", "server.pem", "", "trust-none", "",
         "AAAAAAA"},
        {"no CRL for modes 4 and 5", "server.pem", "server.key", "127.0.0.1", "ca.pem", "", "trust-none", "",
         "AAAAARR"},
        {"revoked", "server.pem", "server.key", "127.0.0.1", "ca.pem", "", "trust-server-revoked", "",
         "AAAAARR"},
        {"expired", "expired.pem", "expired.key", "127.0.0.1", "ca.pem", "", "trust-crl", "", "RARRRRR"},
        // The verification time is the caller's own check (modes 1 to 5).
        {"expired, verified at its time", "expired.pem", "expired.key", "127.0.0.1", "ca.pem", "",
         "trust-crl", "at its time", "RAAAAAA"},
        {"intermediate sent by the server", "subserver-chain.pem", "subserver.key", "127.0.0.1", "ca.pem", "",
         "trust-crl", "", "AAAAAAA"},
        // Mode 5 checks the CRLs of the whole chain, mode 4 the leaf's.
        {"intermediate revoked", "subserver-chain.pem", "subserver.key", "127.0.0.1", "ca.pem", "",
         "trust-subca-revoked", "", "AAAAAAR"},
        {"intermediate from the caller", "subserver.pem", "subserver.key", "127.0.0.1", "ca.pem", "subca.pem",
         "trust-crl", "", "RAAAAAA"},
        {"intermediate missing", "subserver.pem", "subserver.key", "127.0.0.1", "ca.pem", "", "trust-crl", "",
         "RARRRRR"},
        // Mode 2 wants a sure match; modes 3 to 5 reject a sure mismatch.
        {"host check undecided", "server.pem", "server.key", "127.0.0.1", "ca.pem", "", "trust-crl",
         "QuenzPKICertMatchHost", "AAARAAA"},
        // A key usage that cannot be read cannot show serverAuth.
        {"extended key usage unreadable", "server.pem", "server.key", "127.0.0.1", "ca.pem", "", "trust-crl",
         "QuenzPKICertGetCertStringAttribute", "AAARRRR"},
    };
    const system_trust_is_the_test_ca system_trust;
    const time_ptr verification_time = time_at(kInsideExpiredValidity, kQuarterSecondNs);
    ASSERT_NE(verification_time, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const scoped_env trust("QUENZ_TRUST_DIR", tls_fixture(c.trust_dir).c_str());
        scripted_server server(script("[]", 7), serving(c.served, c.key));
        std::vector<ctx_ptr> contexts;
        contexts.emplace_back(quenz_socket_sslctx_new());
        for (int mode = 0; mode <= 5; ++mode) {
            contexts.push_back(mode == 0 ? ctx_ptr(quenz_socket_sslctx_new())
                                         : mode_context(mode, names(c.trusted), names(c.cas)));
            ASSERT_NE(contexts.back(), nullptr) << "mode " << mode;
            if (mode == 0) {
                ASSERT_EQ(
                    quenz_socket_sslctx_setverifyparam(contexts.back().get(), 0, nullptr, 0, nullptr, 0), 1);
            }
            if (std::strcmp(c.condition, "at its time") == 0) {
                ASSERT_EQ(quenz_socket_sslctx_setverifytime(contexts.back().get(), verification_time.get()),
                          1);
            }
        }
        const bool failing = *c.condition != '\0' && std::strcmp(c.condition, "at its time") != 0;
        if (failing) QuenzStubSetFault(c.condition, 0, QUENZ_PKI_ERR_DEVICE);
        for (int column = 0; column < 7; ++column) {
            const auto before = open_descriptors();
            socket_ptr s;
            const int rc = tls_connect(contexts[column].get(), c.host, server.port(), &s);
            const int expected = c.expected[column] == 'A' ? kAccepted : kRejected;
            const std::string name = column == 0 ? "system trust" : "mode " + std::to_string(column - 1);
            EXPECT_EQ(rc, expected) << name;
            if (rc != kAccepted) {
                EXPECT_EQ(open_descriptors(), before) << name << ": the descriptor is closed";
            }
            EXPECT_EQ(ERR_peek_error(), 0u) << name << ": OpenSSL's error queue is left empty";
        }
        QuenzStubClearFaults();
        EXPECT_EQ(server.wait(), 0);
    }
}

TEST(TlsServerCheck, DefaultContextUsesTheSystemTrustStore) {
    scripted_server right(script("[]", 3), serving("server.pem", "server.key"));
    scripted_server other(script("[]", 2), serving("other.pem", "other.key"));
    {
        const system_trust_is_the_test_ca system_trust;
        const ctx_ptr ctx(quenz_socket_sslctx_new());
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(tls_connect(ctx.get(), "127.0.0.1", right.port()), kAccepted);
        EXPECT_EQ(tls_connect(ctx.get(), "127.0.0.1", other.port()), kRejected);
        // Mode 0 is the caller's explicit choice of no check.
        ASSERT_EQ(quenz_socket_sslctx_setverifyparam(ctx.get(), 0, nullptr, 0, nullptr, 0), 1);
        EXPECT_EQ(tls_connect(ctx.get(), "127.0.0.1", other.port()), kAccepted);
    }
    {
        // The machine's own store does not know the test CA.
        const ctx_ptr ctx(quenz_socket_sslctx_new());
        ASSERT_NE(ctx, nullptr);
        {
            const scoped_env file("SSL_CERT_FILE", nullptr);
            const scoped_env dir("SSL_CERT_DIR", nullptr);
            EXPECT_EQ(tls_connect(ctx.get(), "127.0.0.1", right.port()), kRejected);
        }
        // A context reads the store once, at its first connect.
        const system_trust_is_the_test_ca system_trust;
        EXPECT_EQ(tls_connect(ctx.get(), "127.0.0.1", right.port()), kRejected);
    }
}

TEST(TlsServerCheck, ModeWithoutTrustedCertificatesRejectsEveryServer) {
    scripted_server right(script("[]", 1), serving("server.pem", "server.key"));
    scripted_server other(script("[]", 1), serving("other.pem", "other.key"));
    const ctx_ptr empty(quenz_socket_sslctx_new());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(quenz_socket_sslctx_setverifyparam(empty.get(), 1, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(tls_connect(empty.get(), "127.0.0.1", right.port()), kRejected);

    // Mode 1 is stored even so, and the earlier lists stay: the other host
    // passes mode 1 (no host check) with the CA trusted from before.
    const ctx_ptr kept = mode_context(2, {"ca.pem"});
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(quenz_socket_sslctx_setverifyparam(kept.get(), 1, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(tls_connect(kept.get(), "127.0.0.1", other.port()), kAccepted);
}

TEST(TlsServerCheck, RefusedArgumentsChangeNothing) {
    scripted_server right(script("[]", 1), serving("server.pem", "server.key"));
    scripted_server other(script("[]", 1), serving("other.pem", "other.key"));
    const ctx_ptr ctx = mode_context(2, {"ca.pem"});
    ASSERT_NE(ctx, nullptr);
    const cert_ptr ca = cert_file(pki("ca.pem"));
    const cert_ptr client = cert_file(tls_fixture("client-sign.der"));
    QUENZ_CERT_st* one[] = {ca.get()};
    QUENZ_CERT_st* with_null[] = {ca.get(), nullptr};
    const time_ptr now = time_at(kInsideExpiredValidity, 0);
    struct refusal {
        const char* what;
        int rc;
    };
    const refusal refusals[] = {
        {"null context", quenz_socket_sslctx_setverifyparam(nullptr, 1, nullptr, 0, one, 1)},
        {"mode -1", quenz_socket_sslctx_setverifyparam(ctx.get(), -1, nullptr, 0, one, 1)},
        {"mode 6", quenz_socket_sslctx_setverifyparam(ctx.get(), 6, nullptr, 0, one, 1)},
        {"negative CA count", quenz_socket_sslctx_setverifyparam(ctx.get(), 1, one, -1, one, 1)},
        {"negative trusted count", quenz_socket_sslctx_setverifyparam(ctx.get(), 1, nullptr, 0, one, -1)},
        {"null CA array", quenz_socket_sslctx_setverifyparam(ctx.get(), 1, nullptr, 1, one, 1)},
        {"null trusted array", quenz_socket_sslctx_setverifyparam(ctx.get(), 1, nullptr, 0, nullptr, 1)},
        {"null trusted element", quenz_socket_sslctx_setverifyparam(ctx.get(), 1, nullptr, 0, with_null, 2)},
        {"null CA element", quenz_socket_sslctx_setverifyparam(ctx.get(), 0, with_null, 2, one, 1)},
        {"time, null context", quenz_socket_sslctx_setverifytime(nullptr, now.get())},
        {"client, null context", quenz_socket_sslctx_setclientcert(nullptr, client.get(), nullptr)},
        {"client, null certificate", quenz_socket_sslctx_setclientcert(ctx.get(), nullptr, nullptr)},
        {"setssl, null socket", quenz_socket_setssl(nullptr, ctx.get())},
        {"setssl, null context", quenz_socket_setssl(new_socket().get(), nullptr)},
    };
    for (const auto& r : refusals) EXPECT_EQ(r.rc, 0) << r.what;
    EXPECT_EQ(quenz_socket_sslctx_dup(nullptr), nullptr);
    EXPECT_EQ(quenz_socket_getsslservercert(nullptr), nullptr);
    quenz_socket_sslctx_free(nullptr);

    // Still mode 2 with the CA.
    EXPECT_EQ(tls_connect(ctx.get(), "127.0.0.1", right.port()), kAccepted);
    EXPECT_EQ(tls_connect(ctx.get(), "127.0.0.1", other.port()), kRejected);
}

// ---------------------------------------------------------------------------
// TLS sockets

// A context of the test CA, which reads no trust store: the budget is
// spent in the handshake, under valgrind too (where the default context's
// read of the system's store took more than the whole budget, so the
// handshake was never reached). The limit, and the server's silence
// beyond it, grow by what the tool costs.
TEST(TlsSocket, SilentHandshakeEndsWithTheBudget) {
    const int slower = slowdown();
    server_options o = script(R"([{"sleep": )" + std::to_string(6 * slower) + R"(}, {"handshake": true}])");
    o.time_limit = 10 * slower;
    scripted_server server(o, serving("server.pem", "server.key"));
    const ctx_ptr ctx = mode_context(2, {"ca.pem"});
    ASSERT_NE(ctx, nullptr);
    const auto before = open_descriptors();
    const stopwatch clock;
    socket_ptr s;
    EXPECT_EQ(tls_connect(ctx.get(), "127.0.0.1", server.port(), &s, 500), QUENZ_ERR_TIMEOUT);
    const long long ms = clock.ms();
    EXPECT_GE(ms, 500);
    EXPECT_EQ(open_descriptors(), before);
}

TEST(TlsSocket, SessionTicketsAloneDoNotStretchARead) {
    openssl_server server({"-tls1_3", "-cert", pki("server.pem"), "-key", pki("server.key")});
    const ctx_ptr ctx = mode_context(2, {"ca.pem"});
    socket_ptr s;
    ASSERT_EQ(tls_connect(ctx.get(), "127.0.0.1", server.port(), &s), 1);
    ASSERT_EQ(quenz_socket_settimeout(s.get(), 1000), 1);
    char buffer[64];
    int got = -1;
    const stopwatch clock;
    EXPECT_EQ(quenz_socket_read(s.get(), buffer, sizeof buffer, &got), QUENZ_ERR_TIMEOUT);
    const long long ms = clock.ms();
    EXPECT_GE(ms, 1000);
    EXPECT_EQ(got, -1);
}

TEST(TlsSocket, ServerNameGoesOutForHostNamesOnly) {
    struct name_case {
        const char* host;
        const char* listen;
        const char* expected;  // nullptr: none
    };
    const name_case cases[] = {
        {"localhost", "127.0.0.1", "localhost"},
        {"127.0.0.1", "127.0.0.1", nullptr},
        {"::1", "::1", nullptr},
    };
    const ctx_ptr ctx(quenz_socket_sslctx_new());
    ASSERT_EQ(quenz_socket_sslctx_setverifyparam(ctx.get(), 0, nullptr, 0, nullptr, 0), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        server_options o = script("[]");
        o.host = c.listen;
        scripted_server server(o, serving("server.pem", "server.key"));
        EXPECT_EQ(tls_connect(ctx.get(), c.host, server.port()), 1);
        ASSERT_EQ(server.wait(), 0);
        const auto name = server.server_name(0);
        if (c.expected == nullptr) {
            EXPECT_FALSE(name.has_value()) << *name;
        } else {
            ASSERT_TRUE(name.has_value());
            EXPECT_EQ(*name, c.expected);
        }
    }
}

// The peer goes before or while a large write is under way: the writes
// answer 0 and the process gets no SIGPIPE (its action stays the default,
// which would end it), nor one left pending, nor SIGPIPE left blocked. A
// peer that closed cleanly before makes the kernel answer EPIPE and raise
// SIGPIPE; one that closes with data unread resets the connection.
TEST(TlsSocket, PeerGoingDuringAWriteCostsNoSignal) {
    struct going_case {
        const char* what;
        const char* steps;
        int wait_ms;  // before the write
    };
    const going_case cases[] = {
        {"closed before", "[]", 300},
        {"closes during", R"([{"recv": 1}, {"close": true}])", 0},
        {"resets during", R"([{"recv": 1}, {"close": true, "reset": true}])", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct sigaction action {};
        ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
        ASSERT_EQ(action.sa_handler, SIG_DFL);
        scripted_server server(script(c.steps), serving("server.pem", "server.key"));
        const ctx_ptr ctx = mode_context(2, {"ca.pem"});
        socket_ptr s;
        ASSERT_EQ(tls_connect(ctx.get(), "127.0.0.1", server.port(), &s), 1);
        ASSERT_EQ(quenz_socket_settimeout(s.get(), wait_bound_ms()), 1);
        ::usleep(static_cast<useconds_t>(c.wait_ms) * 1000);
        const std::string big(8 << 20, 'x');
        EXPECT_EQ(quenz_socket_writen(s.get(), big.data(), static_cast<int>(big.size())), 0);
        int written = -1;
        EXPECT_EQ(quenz_socket_write(s.get(), "more", 4, &written), 0);
        EXPECT_EQ(quenz_socket_disconnect(s.get()), 1);

        ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL);
        sigset_t pending, mask;
        sigpending(&pending);
        EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
    }
}

TEST(TlsSocket, ExchangesAndSeesThePeerClose) {
    // TLS 1.2 and 1.3; the peer closes with the TLS close alert, or without
    // it (a plain close).
    for (const char* version : {"1.2", "1.3"}) {
        for (const bool alert : {true, false}) {
            SCOPED_TRACE(std::string("TLS ") + version + (alert ? ", close alert" : ", plain close"));
            const std::string steps =
                std::string(R"([{"recv_until": "END"}, {"send": "OK"}, {"send": "bye"}, )") +
                (alert ? R"({"unwrap": true}, )" : "") + R"({"close": true}])";
            tls_options tls = serving("server.pem", "server.key");
            tls.version = version;
            scripted_server server(script(steps), tls);
            const ctx_ptr ctx = mode_context(2, {"ca.pem"});
            socket_ptr s;
            ASSERT_EQ(tls_connect(ctx.get(), "localhost", server.port(), &s), 1);
            // Larger than a TLS record and the socket buffers, made of
            // distinct bytes so a lost or doubled piece shows.
            std::string data(300000, '\0');
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
            exchange(s.get(), data + "END", "OK");
            char buffer[16];
            int got = -1;
            std::string rest;
            for (;;) {
                ASSERT_EQ(quenz_socket_read(s.get(), buffer, sizeof buffer, &got), 1);
                if (got == 0) break;
                rest.append(buffer, static_cast<size_t>(got));
            }
            EXPECT_EQ(rest, "bye");
            // Our close alert answers the server's, which waits for it.
            EXPECT_EQ(quenz_socket_disconnect(s.get()), 1);
            ASSERT_EQ(server.wait(), 0);
            EXPECT_EQ(server.received(0), data + "END");
        }
    }
}

TEST(TlsSocket, ConnectsAndReadsWithoutLimits) {
    scripted_server server(script(R"([{"send": "hello", "delay": 0.2}])"),
                           serving("server.pem", "server.key"));
    const ctx_ptr ctx = mode_context(3, {"ca.pem"});
    socket_ptr s;
    ASSERT_EQ(tls_connect(ctx.get(), "127.0.0.1", server.port(), &s, -1), 1);
    ASSERT_EQ(quenz_socket_settimeout(s.get(), -1), 1);
    char buffer[5];
    ASSERT_EQ(quenz_socket_readn(s.get(), buffer, 5), 1);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST(TlsSocket, EveryConnectStartsAfresh) {
    scripted_server other(script("[]"), serving("other.pem", "other.key"));
    scripted_server right(script(R"([{"send": "one"}])", 2), serving("server.pem", "server.key"));
    const ctx_ptr ctx = mode_context(2, {"ca.pem"});
    socket_ptr s = new_socket();
    ASSERT_EQ(quenz_socket_setssl(s.get(), ctx.get()), 1);
    // A rejected server leaves nothing behind for the next connect of the
    // same socket.
    EXPECT_EQ(quenz_socket_connect(s.get(), utf8("127.0.0.1").get(), other.port(), wait_bound_ms()),
              kRejected);
    EXPECT_EQ(quenz_socket_getsslservercert(s.get()), nullptr);
    ASSERT_EQ(quenz_socket_connect(s.get(), utf8("127.0.0.1").get(), right.port(), wait_bound_ms()), 1);
    exchange(s.get(), "", "one");
    ASSERT_EQ(quenz_socket_disconnect(s.get()), 1);
    ASSERT_EQ(quenz_socket_reconnect(s.get(), wait_bound_ms()), 1);
    exchange(s.get(), "", "one");
}

TEST(TlsSocket, ServerCertificateIsTheServedOne) {
    scripted_server server(script("[]"), serving("server-chain.pem", "server.key"));
    const ctx_ptr ctx = mode_context(2, {"ca.pem"});
    socket_ptr s = new_socket();
    EXPECT_EQ(quenz_socket_getsslservercert(s.get()), nullptr) << "no TLS yet";
    ASSERT_EQ(quenz_socket_setssl(s.get(), ctx.get()), 1);
    EXPECT_EQ(quenz_socket_getsslservercert(s.get()), nullptr) << "not connected yet";
    ASSERT_EQ(quenz_socket_connect(s.get(), utf8("127.0.0.1").get(), server.port(), wait_bound_ms()), 1);
    for (const char* when : {"connected", "disconnected"}) {
        const cert_ptr cert(quenz_socket_getsslservercert(s.get()));
        ASSERT_NE(cert, nullptr) << when;
        struct blob_deleter {
            void operator()(QUENZ_DATA_BLOB* b) const noexcept { quenz_data_blob_free(b); }
        };
        const std::unique_ptr<QUENZ_DATA_BLOB, blob_deleter> der(quenz_cert_encode(cert.get()));
        ASSERT_NE(der, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(der->data), der->length),
                  bytes_of_file(pki("server.der")))
            << when;
        quenz_socket_disconnect(s.get());
    }
}

TEST(TlsSocket, SetsslOnlyBeforeAConnectAndOnlyOverTcp) {
    const ctx_ptr ctx = mode_context(2, {"ca.pem"});
    const ctx_ptr other_ctx(quenz_socket_sslctx_new());
    {
        // A plain connection stays plain.
        scripted_server plain(script(R"([{"recv_until": "ping"}, {"send": "pong"}])"));
        socket_ptr s = connected("127.0.0.1", plain.port());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(quenz_socket_setssl(s.get(), ctx.get()), 0);
        exchange(s.get(), "ping", "pong");
    }
    {
        // A TLS connection keeps its context.
        scripted_server tls(script(R"([{"recv_until": "ping"}, {"send": "pong"}])"),
                            serving("server.pem", "server.key"));
        socket_ptr s;
        ASSERT_EQ(tls_connect(ctx.get(), "127.0.0.1", tls.port(), &s), 1);
        EXPECT_EQ(quenz_socket_setssl(s.get(), other_ctx.get()), 0);
        exchange(s.get(), "ping", "pong");
    }
    socket_ptr udp = new_socket(QUENZ_SOCKET_UDP);
    EXPECT_EQ(quenz_socket_setssl(udp.get(), ctx.get()), 0);
}

TEST(TlsContext, ReferencesKeepItAlive) {
    scripted_server server(script("[]", 2), serving("server.pem", "server.key"));
    QUENZ_SOCKET_SSLCTX* ctx = quenz_socket_sslctx_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(quenz_socket_sslctx_dup(ctx), ctx);
    socket_ptr first = new_socket();
    socket_ptr second = new_socket();
    ASSERT_EQ(quenz_socket_setssl(first.get(), ctx), 1);
    ASSERT_EQ(quenz_socket_setssl(second.get(), ctx), 1);
    ASSERT_EQ(quenz_socket_sslctx_setverifyparam(ctx, 0, nullptr, 0, nullptr, 0), 1);
    quenz_socket_sslctx_free(ctx);
    quenz_socket_sslctx_free(ctx);  // the caller's references are gone; the sockets hold theirs
    EXPECT_EQ(quenz_socket_connect(first.get(), utf8("127.0.0.1").get(), server.port(), wait_bound_ms()), 1);
    first.reset();
    EXPECT_EQ(quenz_socket_connect(second.get(), utf8("127.0.0.1").get(), server.port(), wait_bound_ms()), 1);
}

// ---------------------------------------------------------------------------
// Client certificates with keys on key devices

std::vector<std::string> client_auth_server(std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "-cert",       pki("server.pem"), "-key", pki("server.key"),     "-CAfile",
        pki("ca.pem"), "-Verify",         "1",    "-verify_return_error"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(TlsClientCertificate, DeviceKeyAuthenticatesTheClient) {
    struct key_case {
        const char* what;
        const char* cert;
        const char* password;
        const char* subject;
        std::vector<std::string> server;
    };
    const key_case cases[] = {
        {"TLS 1.2 or 1.3 offered", "client-sign.der", nullptr, "Quenz TLS Client", {}},
        {"TLS 1.2 only", "client-sign.der", nullptr, "Quenz TLS Client", {"-tls1_2"}},
        {"device that signs with its PIN", "client-pin.der", "246810", "Quenz TLS PIN Client", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openssl_server server(client_auth_server(c.server));
        const ctx_ptr ctx = mode_context(2, {"ca.pem"});
        const cert_ptr cert = cert_file(tls_fixture(c.cert));
        ASSERT_EQ(quenz_socket_sslctx_setclientcert(ctx.get(), cert.get(), c.password), 1);
        socket_ptr s;
        ASSERT_EQ(tls_connect(ctx.get(), "127.0.0.1", server.port(), &s), 1);
        ASSERT_EQ(quenz_socket_writen(s.get(), "hello\n", 6), 1);
        ASSERT_EQ(quenz_socket_disconnect(s.get()), 1);
        EXPECT_EQ(server.wait(), 0);
        const std::string out = server.output();
        EXPECT_NE(out.find(std::string("subject=O = Quenz Test, CN = ") + c.subject), std::string::npos)
            << out;
        // The device signs PKCS#1 v1.5 only, which TLS 1.3 does not allow:
        // a TLS 1.2 suite, and a PKCS#1 signature of the client.
        EXPECT_NE(out.find("CIPHER is ECDHE-RSA-"), std::string::npos) << out;
        EXPECT_NE(out.find("Peer signature type: RSA\n"), std::string::npos) << out;
    }
}

// The device cannot make the RSA-PSS signature the server asks for: the
// client shows no certificate and the server ends the handshake.
TEST(TlsClientCertificate, PssOnlyServerFailsTheHandshakeCleanly) {
    openssl_server server(client_auth_server({"-client_sigalgs", "RSA-PSS+SHA256"}));
    const ctx_ptr ctx = mode_context(2, {"ca.pem"});
    const cert_ptr cert = cert_file(tls_fixture("client-sign.der"));
    ASSERT_EQ(quenz_socket_sslctx_setclientcert(ctx.get(), cert.get(), nullptr), 1);
    const auto before = open_descriptors();
    EXPECT_EQ(tls_connect(ctx.get(), "127.0.0.1", server.port()), 0);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(ERR_peek_error(), 0u) << "OpenSSL's error queue is left empty";
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.output().find("Quenz TLS Client"), std::string::npos) << server.output();
}

// The server is checked while the handshake runs, before the client's
// certificate goes out: a server for another host never learns who the
// client is.
TEST(TlsClientCertificate, RejectedServerNeverSeesTheClientCertificate) {
    for (const bool tls12_only : {false, true}) {
        SCOPED_TRACE(tls12_only ? "TLS 1.2 only" : "TLS 1.2 or 1.3 offered");
        std::vector<std::string> args = {
            "-cert",       pki("other.pem"), "-key", pki("other.key"),      "-CAfile",
            pki("ca.pem"), "-Verify",        "1",    "-verify_return_error"};
        if (tls12_only) args.emplace_back("-tls1_2");
        openssl_server server(args);
        const ctx_ptr ctx = mode_context(2, {"ca.pem"});
        const cert_ptr cert = cert_file(tls_fixture("client-sign.der"));
        ASSERT_EQ(quenz_socket_sslctx_setclientcert(ctx.get(), cert.get(), nullptr), 1);
        const auto before = open_descriptors();
        EXPECT_EQ(tls_connect(ctx.get(), "127.0.0.1", server.port()), kRejected);
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_EQ(ERR_peek_error(), 0u) << "OpenSSL's error queue is left empty";
        server.wait();
        const std::string out = server.output();
        EXPECT_EQ(out.find("Quenz TLS Client"), std::string::npos) << out;
        EXPECT_EQ(out.find("Client certificate"), std::string::npos) << out;
    }
}

TEST(TlsClientCertificate, CertificatesWithoutAUsableDeviceKeyAreRefused) {
    // A copy of the store: a wrong PIN counts against the device.
    quenz::test::temp_dir dir("url-tls-store");
    ASSERT_EQ(quenz::test::run("cp -a " + quenz::test::quote(tls_fixture("store")) + " " +
                               quenz::test::quote(dir / "store"))
                  .status,
              0);
    const scoped_env store("QUENZ_SOFTTOKEN_DIR", (dir / "store").c_str());
    struct refusal {
        const char* what;
        std::string cert;
        const char* password;
    };
    const refusal refusals[] = {
        {"key usage for encryption only", tls_fixture("client-enc.der"), nullptr},
        {"no key on any device", pki("server.pem"), nullptr},
        {"not an RSA key", tls_fixture("client-ec.der"), nullptr},
        {"wrong PIN", tls_fixture("client-pin.der"), "246811"},
    };
    const ctx_ptr ctx(quenz_socket_sslctx_new());
    for (const auto& r : refusals) {
        const cert_ptr cert = cert_file(r.cert);
        ASSERT_NE(cert, nullptr) << r.what;
        EXPECT_EQ(quenz_socket_sslctx_setclientcert(ctx.get(), cert.get(), r.password), 0) << r.what;
    }
    const cert_ptr pin = cert_file(tls_fixture("client-pin.der"));
    EXPECT_EQ(quenz_socket_sslctx_setclientcert(ctx.get(), pin.get(), "246810"), 1) << "the right PIN";
}

}  // namespace
