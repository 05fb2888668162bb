// The HTTP client over TLS, through the exported interface: scripted TLS
// servers and proxies with the PKI of the TLS tests' fixture
// (url_tls.make_fixture).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http_script.h"
#include "http_test_support.h"
#include "quenz_url.h"
#include "scripted_server.h"
#include "test_support.h"
#include "tls_test_support.h"

using namespace quenz::url::test;
using quenz::test::scoped_env;

namespace {

using opt = std::optional<std::string>;

const std::string kAgent = "User-Agent: QUENZ-HTTP-CLIENT/1.0\r\n";
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// For its life, the system trust store a new context reads at its first
// connect is `file` alone.
class system_trust {
public:
    explicit system_trust(const std::string& file)
        : file_("SSL_CERT_FILE", file.c_str()), dir_("SSL_CERT_DIR", "") {}

private:
    scoped_env file_;
    scoped_env dir_;
};

// A store that trusts nobody, as the system store trusts none of the test
// certificates.
std::string no_trust() {
    return pki("missing-trust-store.pem");
}

int status_of(QUENZ_HTTP* h) {
    int status = -1;
    return quenz_http_getresponsestatus(h, &status) == 1 ? status : -1;
}

std::string body_of(QUENZ_HTTP* h) {
    std::string body;
    char buffer[64];
    for (;;) {
        int got = 0;
        const int result = quenz_http_getresponse(h, buffer, sizeof buffer, &got);
        if (result != 1) return body + "<error " + std::to_string(result) + ">";
        if (got == 0) return body;
        body.append(buffer, static_cast<std::size_t>(got));
    }
}

int exchange(QUENZ_HTTP* h) {
    int result = quenz_http_connect(h, 10);
    if (result == 1) result = quenz_http_requestdata_init(h);
    if (result == 1) result = quenz_http_requestdata_finish(h);
    return result;
}

http_ptr from_url(const std::string& text) {
    const uri_ptr u = uri(text);
    return http_ptr(u ? quenz_http_newfromurl(u.get()) : nullptr);
}

std::string https_url(int port, const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

// A context in mode 2 that trusts the test CA.
sslctx_ptr checking_context() {
    sslctx_ptr ctx(quenz_socket_sslctx_new());
    const cert_ptr ca = cert_file(pki("ca.pem"));
    QUENZ_CERT_st* trusted[] = {ca.get()};
    if (!ctx || !ca || quenz_socket_sslctx_setverifyparam(ctx.get(), 2, nullptr, 0, trusted, 1) != 1)
        return nullptr;
    return ctx;
}

}  // namespace

// Through a TLS proxy: the absolute URI says https, and 443 is the default
// port of the Host field.
TEST(Https, HostFieldAndAbsoluteUriWithTls) {
    const struct {
        int port;
        const char* request_line;
        const char* host;
    } cases[] = {
        {443, "GET https://h.example:443/p HTTP/1.1\r\n", "Host: h.example\r\n"},
        {-1, "GET https://h.example/p HTTP/1.1\r\n", "Host: h.example\r\n"},
        {80, "GET https://h.example:80/p HTTP/1.1\r\n", "Host: h.example:80\r\n"},
    };
    const system_trust trust(pki("ca.pem"));
    for (const auto& c : cases) {
        scripted_server proxy(script(answer("HTTP/1.1 204 No Content\r\n\r\n")),
                              serving("server.pem", "server.key"));
        {
            const http_ptr h(quenz_http_new());
            const ustring_ptr host = utf8("h.example"), path = utf8("/p"), proxy_host = utf8("127.0.0.1");
            ASSERT_EQ(quenz_http_sethost(h.get(), host.get()), 1);
            ASSERT_EQ(quenz_http_setpath(h.get(), path.get()), 1);
            if (c.port > 0) {
                ASSERT_EQ(quenz_http_setport(h.get(), c.port), 1);
            }
            const sslctx_ptr ctx(quenz_socket_sslctx_new());
            ASSERT_EQ(quenz_http_setssl(h.get(), ctx.get()), 1);
            ASSERT_EQ(quenz_http_setproxy(h.get(), 2, proxy_host.get(), proxy.port()), 1);
            ASSERT_EQ(exchange(h.get()), 1) << c.port;
            EXPECT_EQ(status_of(h.get()), 204);
        }
        ASSERT_EQ(proxy.wait(), 0);
        EXPECT_EQ(proxy.received(0),
                  std::string(c.request_line) + c.host + kAgent + "Connection: close\r\n\r\n");
    }
}

// A handle made from an https URL checks the server against the system
// trust store until the caller changes its context.
TEST(Https, NewFromUrlVerifiesByDefault) {
    scripted_server server(script(per_connection({answer(kOk), answer(kOk), answer(kOk)}), 3),
                           serving("server.pem", "server.key"));
    {
        const system_trust trust(no_trust());
        const http_ptr h = from_url(https_url(server.port(), "/untrusted"));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(exchange(h.get()), QUENZ_ERR_SERVER_CERT);
        // Told to check nothing, it connects.
        const sslctx_ptr ctx(quenz_http_getsslctx(h.get()));
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(quenz_socket_sslctx_setverifyparam(ctx.get(), 0, nullptr, 0, nullptr, 0), 1);
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(body_of(h.get()), "ok");
    }
    {
        const system_trust trust(pki("ca.pem"));
        const http_ptr h = from_url(https_url(server.port(), "/trusted"));
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 200);
        const cert_ptr served(quenz_http_getsslservercert(h.get()));
        ASSERT_NE(served, nullptr);
        const cert_ptr expected = cert_file(pki("server.der"));
        EXPECT_EQ(quenz_cert_cmp(served.get(), expected.get()), 0);
        EXPECT_EQ(body_of(h.get()), "ok");
    }
    ASSERT_EQ(server.wait(), 0);
    EXPECT_EQ(server.received(1).substr(0, 22), "GET /untrusted HTTP/1.");
    EXPECT_EQ(server.received(2).substr(0, 20), "GET /trusted HTTP/1.");
}

// A redirect from https keeps the caller's context: its checks hold for the
// next server too (mode 2: a certificate for another host is refused), and
// its trust carries the chain to a server the system store does not know.
TEST(Https, RedirectKeepsTheCallersContext) {
    const system_trust trust(no_trust());
    scripted_server right(script(answer(kOk)), serving("server.pem", "server.key"));
    scripted_server other_host(script(answer(kOk)), serving("other.pem", "other.key"));
    scripted_server first(
        script(per_connection({
                   answer("HTTP/1.1 302 Found\r\nLocation: " + https_url(right.port(), "/r") +
                          "\r\nContent-Length: 0\r\n\r\n"),
                   answer("HTTP/1.1 302 Found\r\nLocation: " + https_url(other_host.port(), "/o") +
                          "\r\nContent-Length: 0\r\n\r\n"),
               }),
               2),
        serving("server.pem", "server.key"));
    const sslctx_ptr ctx = checking_context();
    ASSERT_NE(ctx, nullptr);
    for (const int want : {1, QUENZ_ERR_SERVER_CERT}) {
        const http_ptr h(quenz_http_new());
        const ustring_ptr host = utf8("127.0.0.1"), path = utf8("/start");
        ASSERT_EQ(quenz_http_sethost(h.get(), host.get()), 1);
        ASSERT_EQ(quenz_http_setpath(h.get(), path.get()), 1);
        ASSERT_EQ(quenz_http_setport(h.get(), first.port()), 1);
        ASSERT_EQ(quenz_http_setssl(h.get(), ctx.get()), 1);
        EXPECT_EQ(exchange(h.get()), want);
        if (want == 1) {
            EXPECT_EQ(status_of(h.get()), 200);
            EXPECT_EQ(body_of(h.get()), "ok");
        } else {
            // The handle keeps the redirect it could not follow.
            EXPECT_EQ(status_of(h.get()), 302);
        }
    }
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(right.wait(), 0);
    EXPECT_EQ(right.received(0).substr(0, 15), "GET /r HTTP/1.1");
}

// From http to https the new connection gets a new context, which verifies.
TEST(Https, RedirectFromHttpGetsAVerifyingContext) {
    // The first connection is refused by the client during the handshake.
    scripted_server secure(script(answer(kOk), 2), serving("server.pem", "server.key"));
    const std::string location =
        "HTTP/1.1 301 Moved Permanently\r\nLocation: " + https_url(secure.port(), "/s") +
        "\r\nSet-Cookie: plain=1\r\nContent-Length: 0\r\n\r\n";
    scripted_server plain(script(per_connection({answer(location), answer(location)}), 2));
    for (const bool trusted : {false, true}) {
        const system_trust trust(trusted ? pki("ca.pem") : no_trust());
        const http_ptr h(quenz_http_new());
        const ustring_ptr host = utf8("127.0.0.1"), path = utf8("/p");
        ASSERT_EQ(quenz_http_sethost(h.get(), host.get()), 1);
        ASSERT_EQ(quenz_http_setpath(h.get(), path.get()), 1);
        ASSERT_EQ(quenz_http_setport(h.get(), plain.port()), 1);
        EXPECT_EQ(exchange(h.get()), trusted ? 1 : QUENZ_ERR_SERVER_CERT);
        if (trusted) {
            EXPECT_EQ(body_of(h.get()), "ok");
            // The handle is now the https one.
            const sslctx_ptr ctx(quenz_http_getsslctx(h.get()));
            EXPECT_NE(ctx, nullptr);
        }
    }
    ASSERT_EQ(plain.wait(), 0);
    ASSERT_EQ(secure.wait(), 0);
    // The scheme changed: the cookie stays behind.
    const std::string request = secure.received(1);
    EXPECT_EQ(request, "GET /s HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(secure.port()) + "\r\n" +
                           kAgent + "Connection: close\r\n\r\n");
}

TEST(Https, ContextReferences) {
    const http_ptr h(quenz_http_new());
    EXPECT_EQ(quenz_http_getsslctx(h.get()), nullptr);
    EXPECT_EQ(quenz_http_setssl(h.get(), nullptr), 0);
    EXPECT_EQ(quenz_http_getsslservercert(h.get()), nullptr);
    {
        const sslctx_ptr ctx(quenz_socket_sslctx_new());
        ASSERT_EQ(quenz_http_setssl(h.get(), ctx.get()), 1);
    }
    // The handle holds a reference of its own; the caller's is one more.
    const sslctx_ptr held(quenz_http_getsslctx(h.get()));
    ASSERT_NE(held, nullptr);
    const sslctx_ptr again(quenz_http_getsslctx(h.get()));
    EXPECT_EQ(held.get(), again.get());
}
