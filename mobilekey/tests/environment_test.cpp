// The host as the service sees it, in namespaces of its own (run through
// tests/support/isolate.sh): lo, and veth0 with the MAC 02:42:ac:11:00:02
// and 172.17.0.2 whose peer veth1 carries its link. The tests change the
// link and the addresses, and restore them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>

#include <chrono>
#include <string>
#include <thread>

#include "Common/Convert.h"
#include "LocalEnvironment/LocalEnvironment.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "message_fixture.h"

namespace {

using mobilekey_test::forced_draws;
using mobilekey_test::install_dir;
using mobilekey_test::shared_keys;

bool isolated() {
    const auto adapters = LocalEnvironment::GetEthernetAdapterInfos();
    return adapters.size() == 1 && strcmp(adapters.front()->name, "veth0") == 0;
}

void ip(const std::string& arguments) {
    ASSERT_EQ(system(("ip " + arguments).c_str()), 0) << "ip " << arguments;
}

size_t open_descriptors() {
    size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// `f` in a new thread: a thread's adapter list is its own, made at its
// first question.
template <class F>
auto in_new_thread(F f) -> decltype(f()) {
    decltype(f()) result{};
    std::thread([&] { result = f(); }).join();
    return result;
}

class MobileKeyEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        if (!isolated()) GTEST_SKIP() << "not in the namespaces of tests/support/isolate.sh";
    }
};

TEST_F(MobileKeyEnvironment, AdaptersAndNames) {
    const auto adapters = LocalEnvironment::GetEthernetAdapterInfos();
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_STREQ(adapters[0]->name, "veth0");
    EXPECT_EQ(Convert::ToHex(adapters[0]->hardwareAddress, 8, true), "0242AC1100020000");
    const unsigned char address[8] = {172, 17, 0, 2, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(adapters[0]->ipv4Address, address, 8), 0);
    // The name field is zero-filled past the name.
    for (size_t i = 5; i < sizeof adapters[0]->name; ++i) ASSERT_EQ(adapters[0]->name[i], 0) << i;
    // A copy each time: changing it changes nothing.
    adapters[0]->name[0] = 'X';
    EXPECT_STREQ(LocalEnvironment::GetEthernetAdapterInfos()[0]->name, "veth0");

    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(LocalEnvironment::GetSystemName(), std::string(names.sysname) + " " + names.machine);
    EXPECT_EQ(LocalEnvironment::GetComputerName(), names.nodename);
}

TEST_F(MobileKeyEnvironment, LinkStateAndDescriptors) {
    EXPECT_TRUE(LocalEnvironment::IsNetworkAlive());
    const size_t before = open_descriptors();
    for (int i = 0; i < 3600; ++i) ASSERT_TRUE(LocalEnvironment::IsNetworkAlive()) << "call " << i;
    EXPECT_EQ(open_descriptors(), before);

    ip("link set veth1 down");
    const auto start = std::chrono::steady_clock::now();
    bool alive = true;
    // Far above the second the network watch allows; a sanity limit only.
    while (alive && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        alive = LocalEnvironment::IsNetworkAlive();
        if (alive) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(alive) << "the link stayed up after its peer went down";
    // The thread keeps its list: veth0 is still the adapter, down.
    EXPECT_EQ(LocalEnvironment::GetEthernetAdapterInfos().size(), 1u);

    ip("link set veth1 up");
    EXPECT_TRUE([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (LocalEnvironment::IsNetworkAlive()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }());
}

// The QR text of the service's usual settings on this host.
TEST_F(MobileKeyEnvironment, QrTextCarriesTheAdapter) {
    install_dir dir;
    shared_keys keys;
    keys.install(dir);
    mobilekey_test::pairing made(0x3039, "the-password");
    ASSERT_EQ(made.result, 1);
    const std::string head = "mk://2|3039|C0A80114:75B|mk/0242AC1100020000|user|";
    EXPECT_EQ(made.text.compare(0, head.size(), head), 0) << made.text;
    EXPECT_EQ(made.text.substr(made.text.size() - 3), "|01");
}

// Only lo left with an address: no adapter, no link, the bare topic.
TEST_F(MobileKeyEnvironment, OnlyLoopback) {
    ip("addr flush dev veth0");
    EXPECT_EQ(in_new_thread([] { return LocalEnvironment::GetEthernetAdapterInfos().size(); }), 0u);
    EXPECT_FALSE(in_new_thread([] { return LocalEnvironment::IsNetworkAlive(); }));
    // A thread without an adapter asks again each time.
    EXPECT_EQ(in_new_thread([] {
                  const size_t none = LocalEnvironment::GetEthernetAdapterInfos().size();
                  ip("addr add 172.17.0.2/16 dev veth0");
                  return none * 10 + LocalEnvironment::GetEthernetAdapterInfos().size();
              }),
              1u);
    ip("addr flush dev veth0");

    install_dir dir;
    shared_keys keys;
    keys.install(dir);
    const std::string text = in_new_thread([] {
        mobilekey_test::pairing made(0x3039, "the-password");
        return made.text;
    });
    EXPECT_EQ(text.rfind("mk://2|3039|C0A80114:75B|mk|user|", 0), 0u) << text;
    ip("addr add 172.17.0.2/16 dev veth0");
}

}  // namespace
