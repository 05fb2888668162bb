// The broker connection in process: its pieces (time-outs, cache keys, the
// CONNECTED payload), what it makes of arrivals without a broker, and, with
// a real broker (tools/broker.sh), its connection requests and losses.
//
// Each test runs in namespaces of its own (isolated_gtest.sh), where the
// first adapter is veth0 with the MAC 02:42:ac:11:00:02.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LocalEnvironment/LocalEnvironment.h"
#include "Public/MobileKeyMessage.h"
#include "Public/QuenzMobileKeyPublic.h"
#include "QuenzMobileKey/MqttCommunication.h"
#include "QuenzMobileKey/User.h"
#include "log_capture.h"
#include "message_fixture.h"
#include "qv/base/json_reader.h"

using namespace mobilekey_test;

namespace {

// The topic base is the configured topic "mk" plus the hardware address of veth0 in upper-case
// hex, padded with two zero bytes: 02 42 ac 11 00 02 00 00 gives 0242AC1100020000. The topic
// checks therefore hold only where that adapter comes first.
const std::string kBase = "mk/0242AC1100020000";
// One value serves the broker's command line, the clients and the configuration file, and it is
// also the text TearDown looks for in the log.
const std::string kPassword = "Svc-Broker-Pw-5e2a";
const std::string kBrokerUser = "mk-service";

// All eight bytes of the address field are compared, so the two bytes behind the six of the MAC
// must be zero. Only the first adapter counts, and the test for an empty list has to precede
// front().
bool in_namespaces() {
    const auto adapters = LocalEnvironment::GetEthernetAdapterInfos();
    static const unsigned char veth0[8] = {0x02, 0x42, 0xac, 0x11, 0x00, 0x02, 0, 0};
    return !adapters.empty() && std::string(adapters.front()->name) == "veth0" &&
           memcmp(adapters.front()->hardwareAddress, veth0, sizeof veth0) == 0;
}

// The broker connections of the tests: like the service's, never
// destroyed (the client's threads call back into them until the end).
MqttCommunication* make_connection(const std::string& address, bool useSSL = false,
                                   const std::string& password = kPassword) {
    return new MqttCommunication(address, "mk", kBrokerUser, password, useSSL);
}

// A message as the phone of `user` would write it.
std::string phone_message(const User& user, uint8_t kind, const std::string& payload = "") {
    // The user's own encoder puts that user's id in the header and protects the payload with that
    // user's key, so HandleMessage can find the user and decipher the message.
    unsigned char* out = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(QuenzMobileKeyPublicEncodeMessage(user.GetEncoder(), kind,
                                                reinterpret_cast<const unsigned char*>(payload.data()),
                                                static_cast<uint32_t>(payload.size()), &out, &length),
              QUENZ_MOBILEKEY_PUBLIC_OK);
    // The copy takes an explicit length because a message can hold zero bytes, as in the flags of
    // a clear one. It must be made before the library's buffer is freed.
    std::string message(reinterpret_cast<const char*>(out), length);
    QuenzMobileKeyPublicFreeMemory(out);
    return message;
}

// Polls about every 20 ms until the predicate holds or the time is up. The last call after the
// deadline counts a condition that came true during the final sleep, and it means the predicate
// runs at least once even with zero seconds.
template <class Predicate>
bool eventually(Predicate predicate, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return predicate();
}

// tools/broker.sh: a mosquitto of the test's own on free ports.
class broker {
public:
    // Runs the script and reads its output to the end. A line such as "plain 18830" sets the port
    // to 18830; lines of another form leave it as it was. If popen fails, status_ stays -1 and
    // started() is false.
    explicit broker(const std::string& dir) : dir_(dir) {
        const std::string command =
            std::string(BROKER_SH) + " start " + dir_ + " --user " + kBrokerUser + " --password " + kPassword;
        FILE* out = popen(command.c_str(), "r");
        if (out == nullptr) return;
        char line[128];
        while (fgets(line, sizeof line, out) != nullptr) sscanf(line, "plain %d", &port_);
        // pclose waits for the script to finish and returns its exit status, so a script that
        // prints a port but then fails does not count as started.
        status_ = pclose(out);
    }
    bool started() const { return status_ == 0 && port_ > 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Applies another action of the script, such as "kill" or "restart", to the same directory.
    // The result is that of system(): 0 means success.
    int run(const std::string& what) const {
        return system((std::string(BROKER_SH) + " " + what + " " + dir_).c_str());
    }
    std::string log() const { return read_file(dir_ + "/mosquitto.log"); }

private:
    std::string dir_;
    int port_ = 0;
    int status_ = -1;
};

// Counts occurrences that do not overlap: "aa" is found twice in "aaaa". The text sought must not
// be empty, since the search would then advance by nothing and never end.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Gives each broker test its own directory, configuration, keys and log. The order of the members
// matters: log is built from a path inside dir, so dir has to be declared first.
class MobileKeyBroker : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_namespaces()) GTEST_SKIP() << "not in the namespaces of tests/support/isolate.sh";
        // The tests hand the address to connect to straight to the constructor, so DisplayAddress
        // differs from it without harm. Configuration and keys are in place before a test body
        // creates its first user.
        dir.write(
            "{\"Log\": {\"Enabled\": false}, \"MQTT\": {\"DisplayAddress\": \"192.168.1.20:1883\", "
            "\"Topic\": "
            "\"mk\", \"UserName\": \"" +
            kBrokerUser + "\", \"Password\": \"" + kPassword + "\"}, \"Global\": {\"SignTimeOut\": 7}}");
        keys.install(dir);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp has skipped the test, so the same condition is
        // asked again here.
        if (!in_namespaces()) return;
        EXPECT_EQ(log.text().find(kPassword), std::string::npos) << "the log holds the broker password";
    }

    install_dir dir;
    shared_keys keys;
    log_capture log{dir / "mobilekey.log"};
};

// ---- pieces ------------------------------------------------------------------

TEST(MobileKeyBrokerPieces, ConnectedPayload) {
    struct row {
        const char* why;
        std::string name, type, expected;
    } rows[] = {
        {"ordinary names, the bytes phones know", "vm-01", "Linux x86_64",
         R"({"system":{"name":"vm-01","type":"Linux x86_64"}})"},
        {"a quote and a backslash stay JSON", "pc\"7", "a\\b",
         R"({"system":{"name":"pc\"7","type":"a\\b"}})"},
        {"UTF-8 kept as it is", "工作站-甲", "Linux aarch64",
         "{\"system\":{\"name\":\"工作站-甲\",\"type\":\"Linux aarch64\"}}"},
        {"control characters escaped", "a\nb", "c\td", R"({"system":{"name":"a\nb","type":"c\td"}})"},
        {"empty names", "", "", R"({"system":{"name":"","type":""}})"},
    };
    // Each payload is checked twice: byte for byte, which fixes the order of the members and the
    // absence of spaces, and by a strict parse, which must give back the original names. The name
    // pc"7, for instance, is written with a backslash before the quote and read back without it.
    for (const row& r : rows) {
        const std::string payload = MqttCommunication::ConnectedPayload(r.name, r.type);
        EXPECT_EQ(payload, r.expected) << r.why;
        Json::Value value;
        std::string errors;
        ASSERT_TRUE(qv::base::read_json(payload, value, errors, qv::base::json_reading::strict())) << r.why;
        EXPECT_EQ(value["system"]["name"].asString(), r.name) << r.why;
        EXPECT_EQ(value["system"]["type"].asString(), r.type) << r.why;
    }
}

// The rows follow one rule: a positive request counts, otherwise a positive SignTimeOut, otherwise
// 60, and the result is capped at 3600. So -1 with -4 gives 60, and 0 with 7200 first takes 7200
// and is then cut to 3600.
TEST(MobileKeyBrokerPieces, EffectiveTimeOut) {
    struct row {
        int32_t requested, sign, expected;
    } rows[] = {
        {3, 60, 3},       {1, 60, 1},        {0, 60, 60},
        {0, 2, 2},  // 0 means Global.SignTimeOut, not "at once"
        {-5, 9, 9},       {INT32_MIN, 9, 9}, {0, 0, 60},
        {-1, -4, 60},  // a SignTimeOut of 0 or less: its default
        {3600, 60, 3600}, {3601, 60, 3600},  {INT32_MAX, 60, 3600},
        {0, 7200, 3600},
    };
    for (const row& r : rows)
        EXPECT_EQ(MqttCommunication::EffectiveTimeOut(r.requested, r.sign), r.expected)
            << "requested " << r.requested << ", SignTimeOut " << r.sign;
}

TEST(MobileKeyBrokerPieces, CacheKeyIsTheSm3OfTheRequest) {
    // The two examples of the SM3 standard.
    const std::string abc = "abc";
    EXPECT_EQ(MqttCommunication::CacheKey(reinterpret_cast<const unsigned char*>(abc.data()), 3),
              "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
    // Sixteen times four characters make 64 bytes, exactly one SM3 block, so the padding has to go
    // into a second block. The three bytes of "abc" need only one.
    std::string abcd;
    for (int i = 0; i < 16; ++i) abcd += "abcd";
    EXPECT_EQ(MqttCommunication::CacheKey(reinterpret_cast<const unsigned char*>(abcd.data()), 64),
              "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732");
    // One byte less is another key.
    EXPECT_NE(MqttCommunication::CacheKey(reinterpret_cast<const unsigned char*>(abcd.data()), 63),
              MqttCommunication::CacheKey(reinterpret_cast<const unsigned char*>(abcd.data()), 64));
}

// ---- without a broker --------------------------------------------------------------

TEST_F(MobileKeyBroker, ConstructionTopicsWillAndLog) {
    // Neither connection is started: URL, topics, will and client id must be complete after
    // construction alone. Two connections are needed to compare the schemes and to see that the
    // client ids differ.
    MqttCommunication* plain = make_connection("127.0.0.1:1883");
    MqttCommunication* tls = make_connection("broker.example:8883", true);
    ASSERT_TRUE(plain->HasClient());
    ASSERT_TRUE(tls->HasClient());
    EXPECT_EQ(plain->GetUrl(), "tcp://127.0.0.1:1883");
    EXPECT_EQ(tls->GetUrl(), "ssl://broker.example:8883");
    // In MQTT "+" stands for exactly one level, so the subscription covers the base followed by
    // "/phone1" but nothing deeper.
    EXPECT_EQ(plain->GetTopic(), kBase + "/+");
    EXPECT_EQ(plain->GetWillTopic(), kBase + "/pc-will");
    // Kind 3, both flags 0 and eight zero digits for the id: the will is a bare clear header that
    // names no user and needs no key.
    EXPECT_EQ(plain->GetWillPayload(), std::string("\x03\x00\x00", 3) + "00000000");
    const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(plain->GetClientId(), guid)) << plain->GetClientId();
    // The ids must differ because an MQTT broker drops an existing client when another connects
    // under the same id.
    EXPECT_NE(plain->GetClientId(), tls->GetClientId());
    EXPECT_FALSE(plain->IsStarted());
    EXPECT_FALSE(plain->IsConnected());

    const std::string text = log.text();
    // Each construction writes one block to the log, so the lines common to both appear twice and
    // each URL once.
    EXPECT_EQ(count_of(text, "========== MQTT Configurations =========="), 2u);
    EXPECT_EQ(count_of(text, "QoS:      2"), 2u);
    EXPECT_EQ(count_of(text, "URL:      tcp://127.0.0.1:1883"), 1u);
    EXPECT_EQ(count_of(text, "URL:      ssl://broker.example:8883"), 1u);
    EXPECT_EQ(count_of(text, "UserName: " + kBrokerUser), 2u);
    EXPECT_EQ(count_of(text, "========================================="), 2u);
}

TEST_F(MobileKeyBroker, ArrivalsWithoutABroker) {
    // This connection is never started. Arrivals are fed to HandleMessage directly, which leaves
    // the order of events entirely to the test.
    MqttCommunication* connection = make_connection("127.0.0.1:1");
    const auto user = User::Create("", "");
    ASSERT_TRUE(user->IsValid());
    const int32_t id = user->GetId();
    char hex[16];
    // The log shows ids as eight upper-case hex digits, whereas the message header carries them in
    // lower case.
    snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(id));
    const std::string phone1 = kBase + "/phone1", phone2 = kBase + "/phone2";

    // What does not pre-decode, or names nobody, is dropped.
    connection->HandleMessage(kBase + "/junk", "short");
    // Five bytes are fewer than the 11 of a header, so pre-decoding fails with -11 before any user
    // is looked up.
    EXPECT_EQ(
        log.count("Fail to predecode message from " + kBase + "/junk, because: 解码消息失败, errcode: -11."),
        1u);
    // This one is a complete bare header of kind 1 and does pre-decode. It is dropped later,
    // because no user has the id 0xFFFE.
    connection->HandleMessage(kBase + "/junk", std::string("\x01\x00\x00", 3) + "0000fffe");
    EXPECT_EQ(log.count("No this user, mobileId: 0000FFFE."), 1u);
    // An arrival shows the connection is up.
    EXPECT_TRUE(connection->IsConnected());

    // CONNECT: the topic is the user's; CONNECTED cannot be delivered here,
    // so the user stays offline and a request is refused.
    connection->HandleMessage(phone1, phone_message(*user, MobileKeyMessageType::CONNECT));
    EXPECT_EQ(log.count(std::string("CONNECT message from user(") + hex + ")."), 1u);
    EXPECT_EQ(log.count(std::string("User(") + hex + ") connects, pushing CONNECTED message"), 1u);
    // The topic is bound on arrival of CONNECT, while the online status waits for CONNECTED to be
    // delivered. A user can thus hold a topic and still be offline.
    EXPECT_EQ(user->GetSubscribeTopic(), phone1);
    EXPECT_FALSE(user->IsConnected());
    std::string reply = "untouched";
    EXPECT_EQ(connection->Send(id, reinterpret_cast<const unsigned char*>("abc"), 3, &reply, 5, false), -1);
    EXPECT_EQ(log.count(std::string("User ") + hex + " is offline."), 1u);
    EXPECT_EQ(reply, "untouched");

    // Another topic for the same user: rejected, nothing changes.
    connection->HandleMessage(phone2, phone_message(*user, MobileKeyMessageType::CONNECT));
    EXPECT_EQ(log.count(std::string("This QR code has been connected by another client, mobileId: ") + hex +
                        ", connected topic: " + phone1 + ", trying topic: " + phone2),
              1u);
    EXPECT_EQ(user->GetSubscribeTopic(), phone1);

    // An answer of an offline user is dropped.
    const std::string answer = "answer-" + random_bytes(9);
    connection->HandleMessage(phone1, phone_message(*user, MobileKeyMessageType::DATA_RESPONSE, answer));
    EXPECT_EQ(log.count(std::string("User(") + hex + ") is offline, its answer is dropped."), 1u);
    // Wait(0) does not block. In this test -2 means that nothing has woken the event, 0 that an
    // answer is there, and -1 that the request was broken off.
    EXPECT_EQ(user->GetEvent().Wait(0), -2);

    // Online (as the broker's confirmation would make it): an answer with
    // no request waiting is dropped as well, and cannot answer the next
    // request.
    user->ChangeStatus(true);
    connection->HandleMessage(phone1, phone_message(*user, MobileKeyMessageType::DATA_RESPONSE, answer));
    EXPECT_EQ(
        log.count(std::string("No request of user(") + hex + ") waits for an answer, the answer is dropped."),
        1u);
    EXPECT_EQ(user->GetEvent().Wait(0), -2);
    EXPECT_EQ(user->GetLastReceived(), "");

    // A waiting request takes the first answer only.
    user->BeginRequest();
    const std::string second = "other-" + random_bytes(5);
    connection->HandleMessage(phone1, phone_message(*user, MobileKeyMessageType::DATA_RESPONSE, answer));
    connection->HandleMessage(phone1, phone_message(*user, MobileKeyMessageType::DATA_RESPONSE, second));
    EXPECT_EQ(user->GetEvent().Wait(0), 0);
    // Taking the answer also empties the store, so the next request cannot pick up an old one.
    EXPECT_EQ(user->TakeLastReceived(), answer);
    EXPECT_EQ(user->GetLastReceived(), "");
    EXPECT_EQ(log.count(std::string("No request of user(") + hex + ") waits for an answer"), 2u);

    // A tampered answer never wakes the waiter.
    user->BeginRequest();
    std::string tampered = phone_message(*user, MobileKeyMessageType::DATA_RESPONSE, answer);
    // The changed byte lies in the MAC, behind the header. The message therefore still pre-decodes
    // and finds its user, and fails only at the integrity check with -4.
    tampered[MobileKeyMessage::kHeaderLength + 5] ^= 0x20;
    connection->HandleMessage(phone1, tampered);
    EXPECT_EQ(log.count("Fail to decode message, because: 计算HMAC失败, errcode: -4."), 1u);
    EXPECT_EQ(user->GetEvent().Wait(0), -2);
    // The request stays open after the bad message, so the DISCONNECT that follows has a waiter to
    // wake.
    EXPECT_TRUE(user->IsWaiting());

    // The phone leaves: the waiting request wakes with -1, the topic goes.
    connection->HandleMessage(phone1, phone_message(*user, MobileKeyMessageType::DISCONNECT));
    EXPECT_EQ(log.count(std::string("User(") + hex + ") actively disconnected from topic: " + phone1 + "."),
              1u);
    EXPECT_EQ(user->GetEvent().Wait(0), -1);
    EXPECT_FALSE(user->IsConnected());
    EXPECT_EQ(user->GetSubscribeTopic(), "");
    user->EndRequest();

    // Remove: nobody, or an offline user, gets no DISCONNECT.
    connection->Remove(0x7FFF0001);
    EXPECT_EQ(log.count("No this user, mobileId: 7FFF0001"), 1u);
    connection->Remove(id);
    // Counts run over the whole log of the test: the first of these two lines came from the
    // refused Send above, the second from this Remove.
    EXPECT_EQ(log.count(std::string("User ") + hex + " is offline."), 2u);
    EXPECT_EQ(log.count("Pushing DISCONNECT"), 0u);
    EXPECT_EQ(
        connection->Send(0x7FFF0001, reinterpret_cast<const unsigned char*>("abc"), 3, nullptr, 5, false),
        -1);
    EXPECT_EQ(log.count("No this user, mobileId: 7FFF0001."), 1u);
}

// ---- with a broker ----------------------------------------------------------

TEST_F(MobileKeyBroker, StartUpRequestsOneConnection) {
    broker b(dir / "broker");
    ASSERT_TRUE(b.started());
    MqttCommunication* connection = make_connection(b.address());
    connection->StartUp();
    // The second call comes right after the first, most likely while the connection is still being
    // made; the third, further down, comes when it is up. Both must leave the one request alone.
    connection->StartUp();
    EXPECT_TRUE(connection->IsStarted());
    ASSERT_TRUE(eventually(
        [&] { return log.count("Subscribe to news topic \"" + kBase + "/+\" successfully.") == 1; }));
    // A surplus connection would need a moment to show in either log, so the counts are taken only
    // after this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    connection->StartUp();
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(log.count("Connect broker successfully"), 1u);
    // Later calls ask the client for nothing (it would refuse, or connect
    // again).
    EXPECT_EQ(log.count("MQTTAsync_connect fail"), 0u);
    // The broker's own log is the independent witness: the client id between " as " and a space
    // must occur once, for a single accepted connection.
    EXPECT_EQ(count_of(b.log(), " as " + connection->GetClientId() + " "), 1u) << b.log();
}

TEST_F(MobileKeyBroker, EachLossIsHandledOnce) {
    broker b(dir / "broker");
    ASSERT_TRUE(b.started());
    MqttCommunication* connection = make_connection(b.address());
    connection->StartUp();
    // The loss is only meaningful on a connection that is up, and the subscription is the last
    // step of getting there.
    ASSERT_TRUE(eventually([&] { return log.count("Subscribe to news topic") == 1; }));
    const auto user = User::Create("", "");
    ASSERT_TRUE(user->IsValid());
    // The user is put online with an open request by hand, so that the loss has a status to reset
    // and a waiter to wake.
    user->ChangeStatus(true);
    user->BeginRequest();

    // The network watch and the client report the same loss at once.
    static char network[] = "Current network adapter is unavailable.";
    static char client[] = "connection lost";
    std::vector<std::thread> reporters;
    // Four threads report each reason at the same time and any of them may win, so the checks
    // count only the part of the log line before the reason.
    for (int i = 0; i < 8; ++i)
        reporters.emplace_back(MqttCommunication::OnLostConnect, connection, i % 2 ? network : client);
    for (auto& t : reporters) t.join();
    EXPECT_EQ(log.count("Disconnect with broker, because: "), 1u);
    EXPECT_EQ(log.count("All users turn to offline status."), 1u);
    EXPECT_FALSE(user->IsConnected());
    EXPECT_EQ(user->GetEvent().Wait(0), -1) << "the waiting request is woken with -1";
    user->EndRequest();
    EXPECT_FALSE(connection->IsConnected());

    // The broker goes: the client's own report of it finds the loss
    // handled.
    ASSERT_EQ(b.run("kill"), 0);
    // The loss reported by hand already satisfies this wait. The sleep after it is what gives the
    // client time to report the real one, which must leave the count at 1.
    ASSERT_TRUE(eventually([&] { return log.count("Disconnect with broker, because: ") >= 1; }));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a second report would come meanwhile
    EXPECT_EQ(log.count("Disconnect with broker, because: "), 1u);

    // Back by itself (a new subscription); the next loss counts again.
    ASSERT_EQ(b.run("restart"), 0);
    // No StartUp is called here: a second subscription shows that the connection came back
    // unaided. The longer limit leaves room for the pauses between its attempts.
    ASSERT_TRUE(eventually([&] { return log.count("Subscribe to news topic") == 2; }, 90));
    EXPECT_TRUE(connection->IsConnected());
    // The first loss turned the user offline, so the status is set again to give the next loss
    // something to change.
    user->ChangeStatus(true);
    ASSERT_EQ(b.run("kill"), 0);
    ASSERT_TRUE(eventually([&] { return log.count("Disconnect with broker, because: ") == 2; }));
    // The log line and the change of status are separate steps on another thread, so the status is
    // polled rather than read once.
    EXPECT_TRUE(eventually([&] { return !user->IsConnected(); }));
}

TEST_F(MobileKeyBroker, RefusedLoginIsLogged) {
    broker b(dir / "broker");
    ASSERT_TRUE(b.started());
    // Only the first four characters of the real password are used, so TearDown's search for the
    // whole of it stays meaningful.
    MqttCommunication* connection = make_connection(b.address(), false, "wrong-" + kPassword.substr(0, 4));
    connection->StartUp();
    // Started means that a connection was requested, not that the broker accepted it, so it holds
    // even for a login that is refused.
    EXPECT_TRUE(connection->IsStarted());
    // The broker's CONNACK code 5: not authorised.
    ASSERT_TRUE(eventually([&] { return log.count("Fail to connect to broker, because: ") >= 1; }, 60));
    // The client may try more than once, so no fixed number is expected; instead every logged
    // failure must carry code 5.
    EXPECT_EQ(log.count("errcode: 5."), log.count("Fail to connect to broker, because: "));
    EXPECT_EQ(log.count("Connect broker successfully"), 0u);
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_NE(b.log().find("not authorised"), std::string::npos) << b.log();
}

}  // namespace

// Ends without running static destructors, as the service does: the
// clients' threads still run and call back.
int main(int argc, char** argv) {
    // Set before any test runs, so that code reading the variable finds it; the 1 replaces a value
    // inherited from the environment.
    setenv("QUENZ_MOBILEKEY_UI", "headless", 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // _exit does not flush the stdio buffers, so without these two calls the end of the test
    // report could be lost when output goes to a file or pipe.
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}
