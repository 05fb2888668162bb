// Name resolution of the sockets, run in namespaces of their own
// (tests/support/isolate.sh) over a hosts file of the test's:
//   ::1        localhost             (listed first)
//   127.0.0.1  localhost
//   127.0.0.1  xn--0zwm56d.example   (the IDN form of 测试.example only)
// and no other way to resolve a name.
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <string>

#include "quenz_url.h"
#include "scripted_server.h"
#include "url_test_support.h"

using namespace quenz::url::test;

namespace {

// The family of the first address the resolver gives for a name; 0 when
// it gives none.
int first_family(const char* name) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, "80", &hints, &list) != 0) return 0;
    const int family = list->ai_family;
    freeaddrinfo(list);
    return family;
}

void exchange(QUENZ_SOCKET* s, const std::string& text, const std::string& expected) {
    ASSERT_EQ(quenz_socket_writen(s, text.data(), static_cast<int>(text.size())), 1);
    std::string reply(expected.size(), '\0');
    ASSERT_EQ(quenz_socket_readn(s, reply.data(), static_cast<int>(reply.size())), 1);
    EXPECT_EQ(reply, expected);
}

}  // namespace

// "localhost" resolves to ::1 first, where nothing listens; the connect
// goes on to 127.0.0.1 within the same budget.
TEST(IsolatedSocket, LocalhostTriesEveryAddress) {
    ASSERT_EQ(first_family("localhost"), AF_INET6) << "the hosts file must list ::1 first";
    scripted_server server({R"([{"recv": 4}, {"send": "v4v4"}])", 2});
    for (const int ms : {3000, -1}) {
        const socket_ptr s = connected("localhost", server.port(), ms);
        ASSERT_NE(s, nullptr) << "budget " << ms;
        exchange(s.get(), "ping", "v4v4");
    }
    EXPECT_EQ(server.wait(), 0);
}

TEST(IsolatedSocket, NonAsciiHostResolvesInItsIdnForm) {
    ASSERT_EQ(first_family("测试.example"), 0) << "the UTF-8 form must not resolve by itself";
    scripted_server server({R"([{"recv": 4}, {"send": "idn!"}])"});
    const socket_ptr s = connected("测试.example", server.port());
    ASSERT_NE(s, nullptr);
    exchange(s.get(), "ping", "idn!");
}

TEST(IsolatedSocket, UnknownHostsFailAndLeaveNothingOpen) {
    scripted_server server({R"([{"recv_all": true}])"});
    const auto before = open_descriptors();
    const socket_ptr s = new_socket();
    for (const char* name : {"nosuch.example", "\xE2\x98\x83.example"}) {
        const ustring_ptr host = utf8(name);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(quenz_socket_connect(s.get(), host.get(), server.port(), 2000), 0) << name;
    }
    EXPECT_EQ(open_descriptors(), before);
    const ustring_ptr host = utf8("localhost");
    EXPECT_EQ(quenz_socket_connect(s.get(), host.get(), server.port(), 2000), 1);
}
