// The HTTP client through the exported interface, against scripted origin
// servers and proxies on loopback that record the exact request bytes and
// answer in scripted segments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "http_script.h"
#include "http_test_support.h"
#include "quenz_url.h"
#include "scripted_server.h"
#include "temp_dir.h"

extern char** environ;

using namespace quenz::url::test;

namespace {

using opt = std::optional<std::string>;

const std::string kAgent = "User-Agent: QUENZ-HTTP-CLIENT/1.0\r\n";

http_ptr handle_to(int port, const std::string& path = "/p", const std::string& host = "127.0.0.1") {
    http_ptr h(quenz_http_new());
    if (!h) return nullptr;
    const ustring_ptr host_text = utf8(host);
    const ustring_ptr path_text = utf8(path);
    if (quenz_http_sethost(h.get(), host_text.get()) != 1 ||
        quenz_http_setpath(h.get(), path_text.get()) != 1 ||
        (port > 0 && quenz_http_setport(h.get(), port) != 1) || quenz_http_settimeout(h.get(), 10) != 1) {
        return nullptr;
    }
    return h;
}

// Connects and sends the request: the first code that is not 1.
int send_request(QUENZ_HTTP* h) {
    const int connected = quenz_http_connect(h, 10);
    if (connected != 1) return connected;
    return quenz_http_requestdata_init(h);
}

// Connects, sends and reads the head.
int exchange(QUENZ_HTTP* h) {
    const int sent = send_request(h);
    if (sent != 1) return sent;
    return quenz_http_requestdata_finish(h);
}

// The whole body in pieces of `piece` bytes; a failure is appended as
// "<error N>".
std::string body_of(QUENZ_HTTP* h, int piece = 5) {
    std::string body;
    std::vector<char> buffer(static_cast<std::size_t>(piece));
    for (int i = 0; i < 100000; ++i) {
        int got = -1;
        const int result = quenz_http_getresponse(h, buffer.data(), piece, &got);
        if (result != 1) return body + "<error " + std::to_string(result) + ">";
        if (got == 0) return body;
        body.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return body + "<endless>";
}

int status_of(QUENZ_HTTP* h) {
    int status = -1;
    return quenz_http_getresponsestatus(h, &status) == 1 ? status : -1;
}

opt header(QUENZ_HTTP* h, const char* name) {
    return taken(quenz_http_findresponseheadervalue(h, name));
}

// Clears the process-wide proxy at the end of a test, whatever happens.
struct global_proxy {
    global_proxy(const std::string& host, int port) {
        const ustring_ptr h = utf8(host);
        EXPECT_EQ(quenz_http_setproxy(nullptr, 1, h.get(), port), 1);
    }
    ~global_proxy() { quenz_http_setproxy(nullptr, 1, nullptr, 0); }
};

std::string host_field(int port) {
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

}  // namespace

// ---- Requests ------------------------------------------------------------

TEST(HttpRequest, NewHandleSendsHostUserAgentConnection) {
    scripted_server server({answer("HTTP/1.1 204 No Content\r\n\r\n")});
    {
        const http_ptr h = handle_to(server.port(), "/a");
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 204);
        EXPECT_EQ(body_of(h.get()), "");
    }
    ASSERT_EQ(server.wait(), 0);
    EXPECT_EQ(server.received(0),
              "GET /a HTTP/1.1\r\n" + host_field(server.port()) + kAgent + "Connection: close\r\n\r\n");
}

// The Host field through a proxy, where the handle's port needs no server.
TEST(HttpRequest, HostFieldHasThePortUnlessItIsTheDefault) {
    const struct {
        int port;
        const char* request_line;
        const char* host;
    } cases[] = {
        {-1, "GET http://h.example/p HTTP/1.1\r\n", "Host: h.example\r\n"},
        {80, "GET http://h.example:80/p HTTP/1.1\r\n", "Host: h.example\r\n"},
        {443, "GET http://h.example:443/p HTTP/1.1\r\n", "Host: h.example:443\r\n"},
        {8080, "GET http://h.example:8080/p HTTP/1.1\r\n", "Host: h.example:8080\r\n"},
    };
    for (const auto& c : cases) {
        scripted_server proxy({answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")});
        {
            const http_ptr h = handle_to(c.port, "/p", "h.example");
            const ustring_ptr proxy_host = utf8("127.0.0.1");
            ASSERT_EQ(quenz_http_setproxy(h.get(), 2, proxy_host.get(), proxy.port()), 1);
            ASSERT_EQ(exchange(h.get()), 1) << c.port;
            EXPECT_EQ(status_of(h.get()), 200);
        }
        ASSERT_EQ(proxy.wait(), 0);
        EXPECT_EQ(proxy.received(0),
                  std::string(c.request_line) + c.host + kAgent + "Connection: close\r\n\r\n")
            << c.port;
    }
}

TEST(HttpRequest, FormParametersGoInTheQueryOrTheBody) {
    const std::string post_response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    scripted_server server({per_connection({answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
                                            steps({recv_head(), recv(9), send(post_response)})}),
                            2});
    for (const int method : {0, 1}) {
        const http_ptr h = handle_to(server.port(), "/p");
        ASSERT_EQ(quenz_http_setmethod(h.get(), method), 1);
        const ustring_ptr a = utf8("a"), one = utf8("1"), b = utf8("b"), xy = utf8("x y");
        ASSERT_EQ(quenz_http_setformrequest(h.get(), a.get(), one.get()), 1);
        ASSERT_EQ(quenz_http_setformrequest(h.get(), b.get(), xy.get()), 1);
        ASSERT_EQ(exchange(h.get()), 1) << method;
        EXPECT_EQ(body_of(h.get()), method == 0 ? "" : "ok");
    }
    ASSERT_EQ(server.wait(), 0);
    EXPECT_EQ(server.received(0), "GET /p?a=1&b=x+y HTTP/1.1\r\n" + host_field(server.port()) + kAgent +
                                      "Connection: close\r\n\r\n");
    EXPECT_EQ(server.received(1), "POST /p HTTP/1.1\r\n" + host_field(server.port()) + kAgent +
                                      "Connection: close\r\n"
                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                      "Content-Length: 9\r\n\r\n"
                                      "a=1&b=x+y");
}

TEST(HttpRequest, FormEncodingByteByByte) {
    const struct {
        const char* charset;
        const char* name;
        const char* value;
        const char* encoded;
    } cases[] = {
        // Letters, digits and !$'()*,-._ stay; a blank is "+"; the rest is
        // escaped in upper case.
        {"UTF-8", "AZaz09!$'()*,-._", "~/ +&=%", "AZaz09!$'()*,-._=%7E%2F+%2B%26%3D%25"},
        {"UTF-8", "n", "你", "n=%E4%BD%A0"},
        {"GBK", "n", "你", "n=%C4%E3"},
        {"utf-8", "n", "é", "n=%C3%A9"},
    };
    std::vector<std::string> scripts;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        scripts.push_back(answer("HTTP/1.1 204 No Content\r\n\r\n"));
    scripted_server server({per_connection(scripts), static_cast<int>(std::size(cases))});
    for (const auto& c : cases) {
        const http_ptr h = handle_to(server.port(), "/f");
        ASSERT_EQ(quenz_http_setrequestcharset(h.get(), c.charset), 1);
        const ustring_ptr n = utf8(c.name), v = utf8(c.value);
        ASSERT_EQ(quenz_http_setformrequest(h.get(), n.get(), v.get()), 1);
        ASSERT_EQ(exchange(h.get()), 1) << c.encoded;
    }
    ASSERT_EQ(server.wait(), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string request = server.received(static_cast<int>(i));
        EXPECT_EQ(request.substr(0, request.find("\r\n")),
                  std::string("GET /f?") + cases[i].encoded + " HTTP/1.1");
    }
}

TEST(HttpRequest, HeadersAreAppendedReplacedOrRefused) {
    scripted_server server({answer("HTTP/1.1 204 No Content\r\n\r\n")});
    {
        const http_ptr h = handle_to(server.port(), "/h");
        const struct {
            const char* name;
            const char* value;
            int want;
        } cases[] = {
            {"HOST", "evil", 0},
            {"host", "evil", 0},
            {"X-A", "1", 1},
            {"X-A", "2", 1},
            {"user-agent", "first", 1},
            {"User-Agent", "second", 1},
            {"X-Empty", "", 1},
            // Line breaks and zero bytes would start a header of their own;
            // names must be tokens.
            {"X-B", "a\r\nInjected: 1", 0},
            {"X-B", "a\nInjected: 1", 0},
            {"X-B", "a\rInjected: 1", 0},
            {"X B", "1", 0},
            {"X-B:", "1", 0},
            {"", "1", 0},
            {"X-\xC3\xA9", "1", 0},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(quenz_http_setrequestheader(h.get(), c.name, c.value), c.want)
                << c.name << ": " << c.value;
        }
        EXPECT_EQ(quenz_http_setrequestheader(h.get(), nullptr, "1"), 0);
        EXPECT_EQ(quenz_http_setrequestheader(h.get(), "X-C", nullptr), 0);
        EXPECT_EQ(quenz_http_setrequestlength(h.get(), -1), 0);
        ASSERT_EQ(exchange(h.get()), 1);
    }
    ASSERT_EQ(server.wait(), 0);
    EXPECT_EQ(server.received(0), "GET /h HTTP/1.1\r\n" + host_field(server.port()) +
                                      "User-Agent: second\r\n"
                                      "Connection: close\r\n"
                                      "X-A: 1\r\n"
                                      "X-A: 2\r\n"
                                      "X-Empty: \r\n\r\n");
}

TEST(HttpRequest, ClearRequestLeavesOnlyTheUserAgent) {
    scripted_server server({answer("HTTP/1.1 204 No Content\r\n\r\n")});
    {
        const http_ptr h = handle_to(server.port(), "/c");
        ASSERT_EQ(quenz_http_setrequestheader(h.get(), "X-A", "1"), 1);
        const ustring_ptr a = utf8("a");
        ASSERT_EQ(quenz_http_setformrequest(h.get(), a.get(), nullptr), 1);
        ASSERT_EQ(quenz_http_clearrequest(h.get()), 1);
        ASSERT_EQ(quenz_http_setrequestlength(h.get(), 0), 1);
        ASSERT_EQ(exchange(h.get()), 1);
    }
    ASSERT_EQ(server.wait(), 0);
    EXPECT_EQ(server.received(0),
              "GET /c HTTP/1.1\r\n" + host_field(server.port()) + kAgent + "Content-Length: 0\r\n\r\n");
}

TEST(HttpRequest, BasicCredentialsWithTheFirstRequest) {
    scripted_server server({answer("HTTP/1.1 204 No Content\r\n\r\n")});
    {
        const http_ptr h = handle_to(server.port(), "/b");
        EXPECT_EQ(quenz_http_setauthinfo(h.get(), 1, "bad:user", "x"), 0);
        EXPECT_EQ(quenz_http_setauthinfo(h.get(), 1, "Aladdin", "open\r\nsesame"), 0);
        EXPECT_EQ(quenz_http_setauthinfo(h.get(), 1, nullptr, "x"), 0);
        ASSERT_EQ(quenz_http_setauthinfo(h.get(), 1, "Aladdin", "open sesame"), 1);
        ASSERT_EQ(exchange(h.get()), 1);
    }
    ASSERT_EQ(server.wait(), 0);
    EXPECT_EQ(server.received(0), "GET /b HTTP/1.1\r\n" + host_field(server.port()) + kAgent +
                                      "Connection: close\r\n"
                                      "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
}

// A path with a line break is refused before anything is sent; blanks and
// other controls go out escaped, bytes above 0x7F raw.
TEST(HttpRequest, PathBytesOnTheWire) {
    const struct {
        const char* path;
        const char* line;  // NULL: refused
    } cases[] = {
        {"/a b\t\x01\x7F", "GET /a%20b%09%01%7F HTTP/1.1"},
        {"/你", "GET /\xE4\xBD\xA0 HTTP/1.1"},
        {"rel", "GET /rel HTTP/1.1"},
        {"", "GET / HTTP/1.1"},
        {"/q?x=1", "GET /q?x=1 HTTP/1.1"},
        {"/a\r\nX: y", nullptr},
        {"/a\nb", nullptr},
    };
    for (const auto& c : cases) {
        scripted_server server({answer("HTTP/1.1 204 No Content\r\n\r\n")});
        {
            const http_ptr h = handle_to(server.port(), c.path);
            ASSERT_EQ(quenz_http_connect(h.get(), 10), 1);
            EXPECT_EQ(quenz_http_requestdata_init(h.get()), c.line ? 1 : 0) << c.path;
            if (c.line) {
                EXPECT_EQ(quenz_http_requestdata_finish(h.get()), 1);
            }
        }
        ASSERT_EQ(server.wait(), 0);
        const std::string request = server.received(0);
        if (c.line) {
            EXPECT_EQ(request.substr(0, request.find("\r\n")), c.line);
        } else {
            EXPECT_EQ(request, "") << "nothing is sent for " << c.path;
        }
    }
}

TEST(HttpRequest, Ipv6LiteralsAreBracketed) {
    scripted_server server({answer("HTTP/1.1 204 No Content\r\n\r\n"), 1, 30, false, "::1"});
    scripted_server proxy({answer("HTTP/1.1 204 No Content\r\n\r\n")});
    {
        const http_ptr direct = handle_to(server.port(), "/6", "::1");
        ASSERT_EQ(exchange(direct.get()), 1);
        const http_ptr proxied = handle_to(8080, "/6", "::1");
        const ustring_ptr proxy_host = utf8("127.0.0.1");
        ASSERT_EQ(quenz_http_setproxy(proxied.get(), 2, proxy_host.get(), proxy.port()), 1);
        ASSERT_EQ(exchange(proxied.get()), 1);
    }
    ASSERT_EQ(server.wait(), 0);
    ASSERT_EQ(proxy.wait(), 0);
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(server.received(0),
              "GET /6 HTTP/1.1\r\nHost: [::1]:" + port + "\r\n" + kAgent + "Connection: close\r\n\r\n");
    EXPECT_EQ(proxy.received(0), "GET http://[::1]:8080/6 HTTP/1.1\r\nHost: [::1]:8080\r\n" + kAgent +
                                     "Connection: close\r\n\r\n");
}

TEST(HttpRequest, ProcessWideProxyTakesEveryHandle) {
    scripted_server proxy({answer("HTTP/1.1 204 No Content\r\n\r\n"), 2});
    {
        const global_proxy guard("127.0.0.1", proxy.port());
        const http_ptr first = handle_to(-1, "/one", "a.example");
        const http_ptr second = handle_to(81, "/two", "b.example");
        ASSERT_EQ(exchange(first.get()), 1);
        ASSERT_EQ(exchange(second.get()), 1);
        // The proxy needs the absolute URI.
        EXPECT_EQ(quenz_http_setabsoluteURI(first.get(), 0), 0);
        EXPECT_EQ(quenz_http_setabsoluteURI(first.get(), 1), 1);
    }
    ASSERT_EQ(proxy.wait(), 0);
    EXPECT_EQ(proxy.received(0), "GET http://a.example/one HTTP/1.1\r\nHost: a.example\r\n" + kAgent +
                                     "Proxy-Connection: close\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(proxy.received(1), "GET http://b.example:81/two HTTP/1.1\r\nHost: b.example:81\r\n" + kAgent +
                                     "Proxy-Connection: close\r\nConnection: close\r\n\r\n");

    // Cleared, a handle goes to its own server again.
    scripted_server server({answer("HTTP/1.1 204 No Content\r\n\r\n")});
    {
        const http_ptr h = handle_to(server.port(), "/direct");
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(quenz_http_setabsoluteURI(h.get(), 0), 1);
    }
    ASSERT_EQ(server.wait(), 0);
    EXPECT_EQ(server.received(0).substr(0, 22), "GET /direct HTTP/1.1\r\n");
}

TEST(HttpRequest, PersistentConnectionThroughAProxy) {
    scripted_server proxy({answer("HTTP/1.1 204 No Content\r\n\r\n")});
    {
        const http_ptr h = handle_to(-1, "/k", "k.example");
        const ustring_ptr proxy_host = utf8("127.0.0.1");
        ASSERT_EQ(quenz_http_setproxy(h.get(), 2, proxy_host.get(), proxy.port()), 1);
        ASSERT_EQ(quenz_http_setpersistentconnection(h.get(), 1), 1);
        ASSERT_EQ(exchange(h.get()), 1);
    }
    ASSERT_EQ(proxy.wait(), 0);
    EXPECT_EQ(proxy.received(0), "GET http://k.example/k HTTP/1.1\r\nHost: k.example\r\n" + kAgent +
                                     "Connection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n\r\n");
}

TEST(HttpRequest, NewFromUrlSplitsTheQueryBeforeDecoding) {
    scripted_server server({answer("HTTP/1.1 204 No Content\r\n\r\n")});
    const std::string text = "http://127.0.0.1:" + std::to_string(server.port()) +
                             "/p%20q?x=1+2&q=a%26b&&e=abc==&flag&=lost&n=%E4%BD%A0#frag";
    const uri_ptr u = uri(text);
    ASSERT_NE(u, nullptr);
    {
        const http_ptr h(quenz_http_newfromurl(u.get()));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(quenz_http_getport(h.get()), server.port());
        EXPECT_EQ(taken(quenz_http_gethost(h.get())), opt("127.0.0.1"));
        ASSERT_EQ(exchange(h.get()), 1);
    }
    ASSERT_EQ(server.wait(), 0);
    const std::string request = server.received(0);
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET /p%20q?x=1+2&q=a%26b&e=abc%3D%3D&flag=&n=%E4%BD%A0 HTTP/1.1");
    // The caller's URI is as it was.
    EXPECT_EQ(taken(quenz_uri_getstring(u.get())), opt(text));
    EXPECT_EQ(taken(quenz_uri_getquery(u.get(), "UTF-8")), opt("x=1+2&q=a&b&&e=abc==&flag&=lost&n=你"));
}

TEST(HttpRequest, NewFromUrlRefusesWhatIsNotHttp) {
    for (const char* text :
         {"ftp://h/p", "mailto:a@b", "http:/p", "/relative", "file:///etc/hosts", "http://h/?bad=%00"}) {
        const uri_ptr u = uri(text);
        ASSERT_NE(u, nullptr) << text;
        EXPECT_EQ(quenz_http_newfromurl(u.get()), nullptr) << text;
    }
    EXPECT_EQ(quenz_http_newfromurl(nullptr), nullptr);
    const uri_ptr upper = uri("HTTP://h.example:81/x");
    const http_ptr h(quenz_http_newfromurl(upper.get()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(quenz_http_getport(h.get()), 81);
}

TEST(HttpRequest, SettingsRefusals) {
    const http_ptr h(quenz_http_new());
    ASSERT_NE(h, nullptr);
    const ustring_ptr host = utf8("h");
    EXPECT_EQ(quenz_http_getport(h.get()), -1);
    EXPECT_EQ(quenz_http_getport(nullptr), 0);
    EXPECT_EQ(quenz_http_gethost(h.get()), nullptr);
    EXPECT_EQ(quenz_http_setport(h.get(), 0), 0);
    EXPECT_EQ(quenz_http_setport(h.get(), -1), 0);
    EXPECT_EQ(quenz_http_setmethod(h.get(), 2), 0);
    EXPECT_EQ(quenz_http_setrequestcharset(h.get(), ""), 0);
    EXPECT_EQ(quenz_http_setrequestcharset(h.get(), nullptr), 0);
    EXPECT_EQ(quenz_http_setformrequest(h.get(), nullptr, host.get()), 0);
    const ustring_ptr empty = utf8("");
    EXPECT_EQ(quenz_http_setformrequest(h.get(), empty.get(), host.get()), 0);
    EXPECT_EQ(quenz_http_setproxy(h.get(), 3, host.get(), 80), 0);
    EXPECT_EQ(quenz_http_setproxy(nullptr, 2, host.get(), 80), 0);
    EXPECT_EQ(quenz_http_setproxy(h.get(), 2, host.get(), 0), 0);
    EXPECT_EQ(quenz_http_sethost(h.get(), nullptr), 0);
    EXPECT_EQ(quenz_http_disconnect(h.get()), 0);
    EXPECT_EQ(quenz_http_requestdata_init(h.get()), 0) << "not connected";
    EXPECT_EQ(quenz_http_requestdata_update(h.get(), "x", 1), 0) << "not connected";
    EXPECT_EQ(quenz_http_requestdata_update(h.get(), "x", 0), 1);
    EXPECT_EQ(quenz_http_requestdata_update(h.get(), "x", -1), 0);
    EXPECT_EQ(quenz_http_requestdata_finish(h.get()), 0) << "not connected";
    EXPECT_EQ(quenz_http_connect(h.get(), 1), 0) << "no host";
    int value = 0;
    char buffer[4];
    EXPECT_EQ(quenz_http_getresponse(h.get(), buffer, 4, &value), 0);
    EXPECT_EQ(quenz_http_getresponsestatus(h.get(), &value), 0);
    EXPECT_EQ(quenz_http_getresponselength(h.get(), &value), 0);
    EXPECT_EQ(quenz_http_getresponseheadercount(h.get()), -1);
    EXPECT_EQ(quenz_http_getresponseheadername(h.get(), 0), nullptr);
    EXPECT_EQ(quenz_http_findresponseheadervalue(h.get(), "X"), nullptr);

    // Null handles.
    EXPECT_EQ(quenz_http_sethost(nullptr, host.get()), 0);
    EXPECT_EQ(quenz_http_setrequestheader(nullptr, "X", "1"), 0);
    EXPECT_EQ(quenz_http_settimeout(nullptr, 1), 0);
    EXPECT_EQ(quenz_http_connect(nullptr, 1), 0);
    EXPECT_EQ(quenz_http_requestdata_finish(nullptr), 0);
    EXPECT_EQ(quenz_http_getresponse(nullptr, buffer, 4, &value), 0);
    EXPECT_EQ(quenz_http_getresponseheadercount(nullptr), -1);
    EXPECT_EQ(quenz_http_gethost(nullptr), nullptr);
    quenz_http_free(nullptr);
}

// ---- Responses -------------------------------------------------------------

TEST(HttpResponse, StatusLines) {
    const struct {
        const char* line;
        int result;
        int status;
    } cases[] = {
        {"HTTP/1.1 200", 1, 200},  // 12 characters, no reason phrase
        {"HTTP/1.1 404 Not Found", 1, 404}, {"HTTP/1.0 201 ", 1, 201},
        {"HTTP/10.25 299 x", 1, 299},       {"HTTP/1.1 20", 0, -1},  // 11 characters
        {"HTTP/1.1 20 OK", 0, -1},          {"HTTP/1.1 2000 OK", 0, -1},
        {"HTTP/1.1 20x OK", 0, -1},         {"HTTP/1.1  200 OK", 0, -1},
        {"HTTP/11 200 OK", 0, -1},          {"HTTP/.1 200 OK", 0, -1},
        {"http/1.1 200 OK", 0, -1},         {"ICY 200 OK here", 0, -1},
    };
    std::vector<std::string> scripts;
    for (const auto& c : cases)
        scripts.push_back(answer(std::string(c.line) + "\r\nContent-Length: 0\r\n\r\n"));
    scripted_server server({per_connection(scripts), static_cast<int>(scripts.size())});
    for (const auto& c : cases) {
        const http_ptr h = handle_to(server.port());
        EXPECT_EQ(exchange(h.get()), c.result) << c.line;
        EXPECT_EQ(status_of(h.get()), c.status) << c.line;
        EXPECT_EQ(quenz_http_getresponseheadercount(h.get()), c.result == 1 ? 1 : -1) << c.line;
        // Whatever happened, the handle can still be disconnected and freed.
        EXPECT_EQ(quenz_http_disconnect(h.get()), 1);
    }
    EXPECT_EQ(server.wait(), 0);
}

TEST(HttpResponse, HeaderLinesFoldingAndGetters) {
    scripted_server server(
        {answer("HTTP/1.1 200 OK\r\n"
                "X: a\r\n"
                " b\r\n"
                "Multi: one  \r\n"
                "\t two\r\n"
                "   three\r\n"
                "Dup: 1\r\n"
                "NoColon\r\n"
                "Spaced  : v \t\r\n"
                "dup:2\r\n"
                "Empty:\r\n"
                "Content-Length: 4\r\n"
                "\r\n"
                "body")});
    const http_ptr h = handle_to(server.port());
    ASSERT_EQ(exchange(h.get()), 1);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"X", "a b"},    {"Multi", "one two three"},
        {"Dup", "1"},    {"NoColon", ""},
        {"Spaced", "v"}, {"dup", "2"},
        {"Empty", ""},   {"Content-Length", "4"},
    };
    ASSERT_EQ(quenz_http_getresponseheadercount(h.get()), static_cast<int>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(taken(quenz_http_getresponseheadername(h.get(), static_cast<int>(i))), opt(want[i].first));
        EXPECT_EQ(taken(quenz_http_getresponseheadervalue(h.get(), static_cast<int>(i))),
                  opt(want[i].second));
    }
    EXPECT_EQ(quenz_http_getresponseheadername(h.get(), static_cast<int>(want.size())), nullptr);
    EXPECT_EQ(quenz_http_getresponseheadervalue(h.get(), -1), nullptr);
    EXPECT_EQ(header(h.get(), "DUP"), opt("1"));
    EXPECT_EQ(header(h.get(), "x"), opt("a b"));
    EXPECT_EQ(header(h.get(), "Missing"), std::nullopt);
    EXPECT_EQ(header(h.get(), nullptr), std::nullopt);
    int length = 0;
    EXPECT_EQ(quenz_http_getresponselength(h.get(), &length), 1);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(body_of(h.get(), 3), "body");
}

TEST(HttpResponse, ResponseLengthGetter) {
    const struct {
        const char* field;
        int result;
        int length;
    } cases[] = {
        {"Content-Length: 0\r\n", 1, 0},          {"Content-Length: 2147483647\r\n", 1, 2147483647},
        {"Content-Length: 2147483648\r\n", 0, 0}, {"Content-Length: 12a\r\n", 0, 0},
        {"Content-Length: \r\n", 0, 0},           {"", 0, 0},
    };
    std::vector<std::string> scripts;
    for (const auto& c : cases) {
        // A body up to the close, so a framing with a huge length never
        // waits.
        scripts.push_back(
            answer(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: x\r\n") + c.field + "\r\n"));
    }
    scripted_server server({per_connection(scripts), static_cast<int>(scripts.size())});
    for (const auto& c : cases) {
        const http_ptr h = handle_to(server.port());
        ASSERT_EQ(exchange(h.get()), 1) << c.field;
        int length = 0;
        EXPECT_EQ(quenz_http_getresponselength(h.get(), &length), c.result) << c.field;
        EXPECT_EQ(length, c.length) << c.field;
        EXPECT_EQ(quenz_http_getresponselength(h.get(), nullptr), 0);
    }
    EXPECT_EQ(server.wait(), 0);
}

// Bodies framed by chunks, by Content-Length, by the close, or absent.
TEST(HttpResponse, BodyFraming) {
    const struct {
        const char* what;
        std::vector<std::string> segments;
        std::string body;  // with "<error N>" where reading fails
    } cases[] = {
        {"chunked",
         {"Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"},
         "hello world"},
        {"Chunked is chunked", {"Transfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, "abc"},
        {"last coding chunked", {"Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, "abc"},
        {"codings over fields",
         {"Transfer-Encoding: gzip\r\nTransfer-Encoding: CHUNKED\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
         "abc"},
        {"chunked wins over a length",
         {"Content-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
         "abc"},
        {"extensions, upper-case digits and trailers",
         {"Transfer-Encoding: chunked\r\n\r\nA;name=value\r\n0123456789\r\n1 \r\nx\r\n0\r\nT: 1\r\nU: "
          "2\r\n\r\n"},
         "0123456789x"},
        {"last-chunk CRLF in a later segment",
         {"Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", "\r\n"},
         "abc"},
        {"every piece in its own segment",
         {"Transfer-Encoding: chunked\r\n\r\n", "1", "0\r", "\n0123456789abcdef", "\r\n", "0", "\r\n", "\r",
          "\n"},
         "0123456789abcdef"},
        {"a byte after the last chunk",
         {"Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\nX"},
         "abc<error 0>"},
        {"chunk size zz", {"Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"}, "<error 0>"},
        {"chunk size followed by junk",
         {"Transfer-Encoding: chunked\r\n\r\n3x\r\nabc\r\n0\r\n\r\n"},
         "<error 0>"},
        {"chunk extension after a blank",
         {"Transfer-Encoding: chunked\r\n\r\n3 ;ext\r\nabc\r\n0\r\n\r\n"},
         "abc"},
        {"nine hex digits", {"Transfer-Encoding: chunked\r\n\r\n000000003\r\nabc\r\n0\r\n\r\n"}, "<error 0>"},
        {"chunk size above INT_MAX", {"Transfer-Encoding: chunked\r\n\r\n80000000\r\nabc"}, "<error 0>"},
        {"no CRLF after the data",
         {"Transfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n"},
         "abc<error 0>"},
        {"close inside a chunk", {"Transfer-Encoding: chunked\r\n\r\n9\r\nabc"}, "abc<error 0>"},
        {"close before the last chunk", {"Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"}, "abc<error 0>"},
        {"another last coding runs to the close",
         {"Transfer-Encoding: chunked, gzip\r\n\r\n3\r\nabc"},
         "3\r\nabc"},
        {"Content-Length", {"Content-Length: 5\r\n\r\nhello"}, "hello"},
        {"Content-Length ends the body", {"Content-Length: 5\r\n\r\nhello, and more"}, "hello"},
        {"Content-Length, a list of one value",
         {"Content-Length: 3, 3\r\nContent-Length: 3\r\n\r\nabc"},
         "abc"},
        {"close before Content-Length", {"Content-Length: 10\r\n\r\nhello"}, "hello<error 0>"},
        {"up to the close", {"\r\nall of it", " and later"}, "all of it and later"},
    };
    std::vector<std::string> scripts;
    for (const auto& c : cases) {
        std::string script = "[" + recv_head() + ", " + send("HTTP/1.1 200 OK\r\n" + c.segments[0]);
        for (std::size_t i = 1; i < c.segments.size(); ++i) script += ", " + send(c.segments[i], 0.05);
        scripts.push_back(script + "]");
    }
    scripted_server server({per_connection(scripts), static_cast<int>(scripts.size())});
    for (const auto& c : cases) {
        const http_ptr h = handle_to(server.port());
        ASSERT_EQ(exchange(h.get()), 1) << c.what;
        EXPECT_EQ(body_of(h.get(), 4), c.body) << c.what;
    }
    EXPECT_EQ(server.wait(), 0);
}

TEST(HttpResponse, InvalidContentLengthFailsTheHead) {
    const char* fields[] = {"Content-Length: 5, 6\r\n", "Content-Length: 5\r\nContent-Length: 6\r\n",
                            "Content-Length: -1\r\n", "Content-Length: 99999999999999999999\r\n"};
    std::vector<std::string> scripts;
    for (const char* field : fields)
        scripts.push_back(answer(std::string("HTTP/1.1 200 OK\r\n") + field + "\r\nhello"));
    scripted_server server({per_connection(scripts), static_cast<int>(scripts.size())});
    for (const char* field : fields) {
        const http_ptr h = handle_to(server.port());
        EXPECT_EQ(exchange(h.get()), 0) << field;
    }
    EXPECT_EQ(server.wait(), 0);
}

TEST(HttpResponse, NoBodyFor204And304) {
    scripted_server server(
        {per_connection({answer("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n"),
                         answer("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n")}),
         2});
    for (const int want : {204, 304}) {
        const http_ptr h = handle_to(server.port());
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), want);
        EXPECT_EQ(body_of(h.get()), "");
    }
    EXPECT_EQ(server.wait(), 0);
}

// The server keeps the connection: the body ends at its length, not at a
// close, and a second request goes over the same connection.
TEST(HttpResponse, KeptAliveResponseEndsAtItsLength) {
    scripted_server server(
        {steps({recv_head(), send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"), recv_head(),
                send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nbye"), recv_all()})});
    {
        const http_ptr h = handle_to(server.port(), "/k");
        ASSERT_EQ(quenz_http_setpersistentconnection(h.get(), 1), 1);
        ASSERT_EQ(quenz_http_settimeout(h.get(), 3), 1);
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(body_of(h.get(), 16), "hello");
        ASSERT_EQ(quenz_http_requestdata_init(h.get()), 1);
        ASSERT_EQ(quenz_http_requestdata_finish(h.get()), 1);
        EXPECT_EQ(body_of(h.get(), 16), "bye");
        EXPECT_EQ(quenz_http_disconnect(h.get()), 1);
    }
    EXPECT_EQ(server.wait(), 0);
}

TEST(HttpResponse, BrokenHeadsFail) {
    const struct {
        const char* what;
        std::string response;
    } cases[] = {
        {"a header line over 2048 bytes", "HTTP/1.1 200 OK\r\nX: " + std::string(2100, 'a') + "\r\n\r\n"},
        {"a close inside the head", "HTTP/1.1 200 OK\r\nX: 1\r\n"},
        {"a close inside the status line", "HTTP/1.1 200 O"},
        {"a line that begins with a colon", "HTTP/1.1 200 OK\r\n: x\r\n\r\n"},
        {"a folded line right after the status line", "HTTP/1.1 200 OK\r\n x\r\n\r\n"},
        {"a CR inside a line", "HTTP/1.1 200 OK\r\nX: a\rb\r\n\r\n"},
        {"a zero byte", std::string("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n", 27)},
        {"nothing", ""},
    };
    std::vector<std::string> scripts;
    for (const auto& c : cases) scripts.push_back(answer(c.response));
    scripted_server server({per_connection(scripts), static_cast<int>(scripts.size())});
    for (const auto& c : cases) {
        const http_ptr h = handle_to(server.port());
        EXPECT_EQ(exchange(h.get()), 0) << c.what;
        EXPECT_EQ(quenz_http_getresponseheadercount(h.get()), -1) << c.what;
        char buffer[4];
        int got = 0;
        EXPECT_EQ(quenz_http_getresponse(h.get(), buffer, 4, &got), 0) << c.what;
        EXPECT_EQ(quenz_http_disconnect(h.get()), 1) << c.what;
    }
    EXPECT_EQ(server.wait(), 0);
}

TEST(HttpResponse, BareLineFeedsEndLines) {
    scripted_server server({answer("HTTP/1.1 200 OK\nX: 1\n\nbody")});
    const http_ptr h = handle_to(server.port());
    ASSERT_EQ(exchange(h.get()), 1);
    EXPECT_EQ(header(h.get(), "X"), opt("1"));
    EXPECT_EQ(body_of(h.get()), "body");
}

TEST(HttpResponse, SilentServerTimesOut) {
    scripted_server server({steps({recv_head(), {R"({"sleep": 3})"}})});
    const http_ptr h = handle_to(server.port());
    ASSERT_EQ(quenz_http_settimeout(h.get(), 1), 1);
    ASSERT_EQ(send_request(h.get()), 1);
    const stopwatch clock;
    EXPECT_EQ(quenz_http_requestdata_finish(h.get()), QUENZ_ERR_TIMEOUT);
    EXPECT_GE(clock.ms(), 1000);
    EXPECT_EQ(quenz_http_disconnect(h.get()), 1);
}

// The time-out bounds the head as a whole, from the request's last byte to
// the head's empty line, however the server spreads it: a byte a second,
// or one interim head a second (each well within the time-out alone).
TEST(HttpResponse, TimeOutBoundsTheWholeHead) {
    const std::string final_response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    std::string interims = "[" + recv_head();
    for (int i = 0; i < 8; ++i) interims += ", " + send("HTTP/1.1 103 Early Hints\r\n\r\n", 1);
    interims += ", " + send(final_response) + "]";
    const struct {
        const char* what;
        std::string script;
    } rows[] = {
        {"a byte a second", steps({recv_head(), trickle(final_response, 1)})},
        {"an interim head a second", interims},
    };
    for (const auto& r : rows) {
        scripted_server server({r.script});
        const http_ptr h = handle_to(server.port());
        ASSERT_EQ(quenz_http_settimeout(h.get(), 2), 1) << r.what;
        ASSERT_EQ(send_request(h.get()), 1) << r.what;
        const stopwatch clock;
        EXPECT_EQ(quenz_http_requestdata_finish(h.get()), QUENZ_ERR_TIMEOUT) << r.what;
        const long long ms = clock.ms();
        EXPECT_GE(ms, 1900) << r.what;
        EXPECT_EQ(quenz_http_getresponseheadercount(h.get()), -1) << r.what;
        EXPECT_EQ(quenz_http_disconnect(h.get()), 1) << r.what;
    }
}

// Body reads keep a time-out each: a body slower as a whole than the
// time-out, each byte within it, is read to its end.
TEST(HttpResponse, BodyReadsWaitTheTimeOutEach) {
    scripted_server server(
        {steps({recv_head(), send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n"), trickle("abcdef", 0.5)})});
    const http_ptr h = handle_to(server.port());
    ASSERT_EQ(quenz_http_settimeout(h.get(), 2), 1);
    const stopwatch clock;
    ASSERT_EQ(exchange(h.get()), 1);
    EXPECT_EQ(body_of(h.get(), 16), "abcdef");
    EXPECT_GE(clock.ms(), 2000) << "longer than the time-out";
    EXPECT_EQ(server.wait(), 0);
}

TEST(HttpResponse, InterimResponses) {
    const std::string final_response = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone";
    scripted_server server(
        {per_connection({
             // 100 without Expect: skipped, the final head in the same segment.
             answer("HTTP/1.1 100 Continue\r\n\r\n" + final_response),
             // 103 Early Hints, then the final head later.
             steps({recv_head(), send("HTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n"),
                    send(final_response, 0.05)}),
             // 100 awaited with Expect: the body goes after it.
             steps({recv_head(), send("HTTP/1.1 100 Continue\r\n\r\n"), recv(4), send(final_response)}),
         }),
         3});
    for (int i = 0; i < 2; ++i) {
        const http_ptr h = handle_to(server.port());
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 200) << i;
        EXPECT_EQ(header(h.get(), "Link"), std::nullopt);
        EXPECT_EQ(body_of(h.get()), "done");
    }
    const http_ptr h = handle_to(server.port());
    ASSERT_EQ(quenz_http_setmethod(h.get(), 1), 1);
    ASSERT_EQ(quenz_http_setrequestheader(h.get(), "Expect", "100-Continue"), 1);
    ASSERT_EQ(quenz_http_setrequestlength(h.get(), 4), 1);
    ASSERT_EQ(exchange(h.get()), 1);
    EXPECT_EQ(status_of(h.get()), 100);
    ASSERT_EQ(quenz_http_requestdata_update(h.get(), "data", 4), 1);
    ASSERT_EQ(quenz_http_requestdata_finish(h.get()), 1);
    EXPECT_EQ(status_of(h.get()), 200);
    EXPECT_EQ(body_of(h.get()), "done");
    EXPECT_EQ(server.wait(), 0);
}

TEST(HttpResponse, EndlessInterimResponsesFail) {
    std::string interim;
    for (int i = 0; i < 20; ++i) interim += "HTTP/1.1 103 Early Hints\r\n\r\n";
    scripted_server server({answer(interim + "HTTP/1.1 200 OK\r\n\r\n")});
    const http_ptr h = handle_to(server.port());
    EXPECT_EQ(exchange(h.get()), 0);
}

// A 401 with a Basic challenge is answered once, on a new connection, with
// the body sent so far; another challenge is returned as it is.
TEST(HttpResponse, BasicChallengeIsRetriedOnceWithTheBody) {
    const std::string challenge =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
        "Content-Length: 6\r\n\r\ndenied";
    scripted_server server({per_connection({steps({recv_head(), recv(8), send(challenge), recv_all()}),
                                            steps({recv_head(), recv(8),
                                                   send("HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\n"
                                                        "Content-Length: 2\r\n\r\nin")})}),
                            2});
    {
        const http_ptr h = handle_to(server.port(), "/up");
        ASSERT_EQ(quenz_http_setmethod(h.get(), 1), 1);
        ASSERT_EQ(quenz_http_setauthinfo(h.get(), 0, "user", "pa:ss"), 1);
        ASSERT_EQ(quenz_http_setrequestlength(h.get(), 8), 1);
        ASSERT_EQ(send_request(h.get()), 1);
        ASSERT_EQ(quenz_http_requestdata_update(h.get(), "abc", 3), 1);
        ASSERT_EQ(quenz_http_requestdata_update(h.get(), "defgh", 5), 1);
        ASSERT_EQ(quenz_http_requestdata_finish(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 200);
        EXPECT_EQ(body_of(h.get()), "in");
    }
    ASSERT_EQ(server.wait(), 0);
    const std::string head = "POST /up HTTP/1.1\r\n" + host_field(server.port()) + kAgent +
                             "Connection: Keep-Alive\r\nContent-Length: 8\r\n";
    EXPECT_EQ(server.received(0), head + "\r\nabcdefgh");
    EXPECT_EQ(server.received(1), head + "Authorization: Basic dXNlcjpwYTpzcw==\r\n\r\nabcdefgh");
}

TEST(HttpResponse, OtherChallengesAndASecond401AreReturned) {
    const std::string digest =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\"\r\n"
        "Content-Length: 0\r\n\r\n";
    const std::string basic =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\nContent-Length: 0\r\n\r\n";
    const std::string basicx =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basicx\r\nContent-Length: 0\r\n\r\n";
    scripted_server server(
        {per_connection({answer(digest), answer(basic), answer(basic), answer(basicx)}), 4});
    {
        // Digest: no retry.
        const http_ptr h = handle_to(server.port());
        ASSERT_EQ(quenz_http_setauthinfo(h.get(), 0, "u", "p"), 1);
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 401);
    }
    {
        // Basic twice: one retry, then the second 401 is the answer.
        const http_ptr h = handle_to(server.port());
        ASSERT_EQ(quenz_http_setauthinfo(h.get(), 0, "u", "p"), 1);
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 401);
    }
    {
        // Without credentials there is nothing to retry with.
        const http_ptr h = handle_to(server.port());
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 401);
    }
    ASSERT_EQ(server.wait(), 0);
    EXPECT_EQ(server.received(1).find("Authorization"), std::string::npos);
    EXPECT_NE(server.received(2).find("Authorization: Basic dTpw\r\n"), std::string::npos);
    EXPECT_EQ(server.received(3).find("Authorization"), std::string::npos);
}

TEST(HttpResponse, UserInformationOfAUrlAnswersAChallenge) {
    scripted_server server(
        {per_connection(
             {answer("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: basic\r\nContent-Length: 0\r\n\r\n"),
              answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}),
         2});
    const uri_ptr u = uri("http://us%40er:p%3A%2Fw@127.0.0.1:" + std::to_string(server.port()) + "/");
    {
        const http_ptr h(quenz_http_newfromurl(u.get()));
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 200);
    }
    ASSERT_EQ(server.wait(), 0);
    // base64("us@er:p:/w")
    EXPECT_NE(server.received(1).find("Authorization: Basic dXNAZXI6cDovdw==\r\n"), std::string::npos);
}

std::string redirect(const std::string& status, const std::string& location, const std::string& more = "") {
    return answer("HTTP/1.1 " + status + "\r\nLocation: " + location + "\r\n" + more +
                  "Content-Length: 0\r\n\r\n");
}

TEST(HttpResponse, FiveRedirectsAreFollowedTheSixthReturned) {
    for (const int redirects : {5, 6}) {
        std::vector<std::string> scripts;
        for (int i = 0; i < redirects; ++i) {
            scripts.push_back(
                redirect(i % 2 ? "302 Found" : "301 Moved Permanently", "/r" + std::to_string(i + 1)));
        }
        if (redirects == 5) scripts.push_back(answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nend"));
        const int connections = 6;
        scripted_server server({per_connection(scripts), connections});
        {
            const http_ptr h = handle_to(server.port(), "/r0");
            ASSERT_EQ(exchange(h.get()), 1);
            EXPECT_EQ(status_of(h.get()), redirects == 5 ? 200 : 302);
            EXPECT_EQ(body_of(h.get()), redirects == 5 ? "end" : "");
        }
        ASSERT_EQ(server.wait(), 0);
        for (int i = 0; i < connections; ++i) {
            const std::string request = server.received(i);
            EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /r" + std::to_string(i) + " HTTP/1.1");
        }
    }
}

TEST(HttpResponse, RedirectLocationsResolveAgainstTheRequest) {
    // The last server, reached through an absolute Location.
    scripted_server last({answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal")});
    const std::string last_port = std::to_string(last.port());
    // Another port: the cookie stays behind.
    scripted_server other({redirect("302 Found", "http://127.0.0.1:" + last_port + "/end?x=1")});
    const std::string other_port = std::to_string(other.port());
    scripted_server first({per_connection({
                               redirect("302 Found", "p?a=1&b", "Set-Cookie: id=1; Path=/; HttpOnly\r\n"),
                               redirect("301 Moved Permanently", "../up%20here"),
                               redirect("302 Found", "//127.0.0.1:" + other_port + "/q#frag"),
                           }),
                           3});
    {
        const http_ptr h = handle_to(first.port(), "/dir/x");
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 200);
        EXPECT_EQ(body_of(h.get()), "final");
        // The handle now describes the last connection.
        EXPECT_EQ(quenz_http_getport(h.get()), last.port());
    }
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(other.wait(), 0);
    ASSERT_EQ(last.wait(), 0);
    const std::string first_host = host_field(first.port());
    const std::string closing = kAgent + "Connection: close\r\n";
    EXPECT_EQ(first.received(0), "GET /dir/x HTTP/1.1\r\n" + first_host + closing + "\r\n");
    EXPECT_EQ(first.received(1),
              "GET /dir/p?a=1&b HTTP/1.1\r\n" + first_host + closing + "Cookie: id=1\r\n\r\n");
    EXPECT_EQ(first.received(2),
              "GET /up%20here HTTP/1.1\r\n" + first_host + closing + "Cookie: id=1\r\n\r\n");
    EXPECT_EQ(other.received(0), "GET /q HTTP/1.1\r\n" + host_field(other.port()) + closing + "\r\n");
    EXPECT_EQ(last.received(0), "GET /end?x=1 HTTP/1.1\r\n" + host_field(last.port()) + closing + "\r\n");
}

TEST(HttpResponse, RedirectsThatAreNotFollowed) {
    scripted_server server(
        {per_connection({
             // POST: returned as it is.
             steps({recv_head(), recv(3),
                    send("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 2\r\n\r\nno")}),
             // No Location.
             answer("HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\n\r\n"),
             // A Location that does not parse.
             redirect("302 Found", "http://h/a//b"),
             // Not http.
             redirect("302 Found", "ftp://127.0.0.1/x"),
             // Nobody listens there.
             redirect("302 Found", "http://127.0.0.1:1/x"),
         }),
         5});
    {
        const http_ptr h = handle_to(server.port());
        ASSERT_EQ(quenz_http_setmethod(h.get(), 1), 1);
        ASSERT_EQ(quenz_http_setrequestlength(h.get(), 3), 1);
        ASSERT_EQ(send_request(h.get()), 1);
        ASSERT_EQ(quenz_http_requestdata_update(h.get(), "a=1", 3), 1);
        ASSERT_EQ(quenz_http_requestdata_finish(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 302);
        EXPECT_EQ(body_of(h.get()), "no");
    }
    for (int i = 0; i < 4; ++i) {
        const http_ptr h = handle_to(server.port());
        EXPECT_EQ(exchange(h.get()), 0) << i;
        // The handle keeps the redirect it could not follow.
        EXPECT_EQ(status_of(h.get()), i == 0 ? 301 : 302) << i;
        EXPECT_EQ(body_of(h.get()), "") << i;
        EXPECT_EQ(quenz_http_disconnect(h.get()), 1) << i;
    }
    EXPECT_EQ(server.wait(), 0);
}

TEST(HttpResponse, CookieIsCutBeforeItsAttributes) {
    const struct {
        const char* set_cookie;
        const char* cookie;
    } cases[] = {
        {"id=1; Path=/; HttpOnly", "id=1"},
        {"a=1; b=2", "a=1; b=2"},
        {"a=1; b=2;  expires=Wed, 21 Oct 2037 07:28:00 GMT", "a=1; b=2"},
        {"s=x;\tDomain=example.com", "s=x"},
        {"t=y; SECURE", "t=y"},
        {"u=z; Max-Age=60", "u=z"},
        {"v=w; HttpOnly; Path=/", "v=w"},
    };
    std::vector<std::string> scripts;
    for (const auto& c : cases) {
        scripts.push_back(answer(std::string("HTTP/1.1 200 OK\r\nSet-Cookie: ") + c.set_cookie +
                                 "\r\nSet-Cookie: second=2\r\n\r\n"));
        scripts.push_back(answer("HTTP/1.1 204 No Content\r\n\r\n"));
    }
    scripted_server server({per_connection(scripts), static_cast<int>(scripts.size())});
    for (const auto& c : cases) {
        const http_ptr h = handle_to(server.port());
        ASSERT_EQ(exchange(h.get()), 1) << c.set_cookie;
        EXPECT_EQ(body_of(h.get()), "");
        ASSERT_EQ(quenz_http_disconnect(h.get()), 1);
        // The next request of the handle carries it; a response without
        // Set-Cookie keeps it.
        ASSERT_EQ(exchange(h.get()), 1);
        ASSERT_EQ(quenz_http_disconnect(h.get()), 1);
    }
    ASSERT_EQ(server.wait(), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(server.received(static_cast<int>(2 * i)).find("Cookie"), std::string::npos);
        const std::string next = server.received(static_cast<int>(2 * i + 1));
        EXPECT_NE(next.find(std::string("\r\nCookie: ") + cases[i].cookie + "\r\n\r\n"), std::string::npos)
            << cases[i].set_cookie << " gave " << next;
    }
}

// The standard library's HTTP server on an ephemeral port of 127.0.0.1,
// serving a directory, ended by the test (and by timeout(1) after 60 s at
// the latest).
class python_http_server {
public:
    explicit python_http_server(const std::string& directory) {
        std::vector<std::string> args = {
            "/usr/bin/timeout", "60",        "/usr/bin/python3", "-u",      "-m", "http.server",
            "--bind",           "127.0.0.1", "--directory",      directory, "0"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(out[0]);
            return;
        }
        // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
        std::string line;
        char c = 0;
        while (line.size() < 512 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        const std::size_t at = line.find(" port ");
        if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 6);
    }
    ~python_http_server() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    python_http_server(const python_http_server&) = delete;
    python_http_server& operator=(const python_http_server&) = delete;

    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A real server of the standard library, which frames its answer by
// Content-Length and closes.
TEST(HttpResponse, GetFromPythonHttpServer) {
    const quenz::test::temp_dir dir("url-http");
    std::string content;
    for (int i = 0; i < 5000; ++i) content += "line " + std::to_string(i) + "\n";
    {
        std::ofstream out(dir / "file.txt", std::ios::binary);
        out << content;
    }
    const python_http_server server(dir.path());
    ASSERT_GT(server.port(), 0);
    {
        const uri_ptr u = uri("http://127.0.0.1:" + std::to_string(server.port()) + "/file.txt");
        const http_ptr h(quenz_http_newfromurl(u.get()));
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 200);
        int length = 0;
        EXPECT_EQ(quenz_http_getresponselength(h.get(), &length), 1);
        EXPECT_EQ(length, static_cast<int>(content.size()));
        EXPECT_EQ(body_of(h.get(), 1000), content);
    }
    {
        const uri_ptr u = uri("http://127.0.0.1:" + std::to_string(server.port()) + "/missing");
        const http_ptr h(quenz_http_newfromurl(u.get()));
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(exchange(h.get()), 1);
        EXPECT_EQ(status_of(h.get()), 404);
    }
}
