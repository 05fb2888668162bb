// Users and their maps, the keys file and the display address that decide
// whether a QR code can be made, the response cache, the cache settings of
// start-up, the notifier that closes the QR-code window, and two threads on
// the cache and on one user. Every test's log is searched for the QR texts,
// the broker password and the shared keys afterwards.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QuenzMobileKey/LudorNotifier.h"
#include "QuenzMobileKey/MessageCacheManager.h"
#include "QuenzMobileKey/ServiceStartup.h"
#include "QuenzMobileKey/User.h"
#include "log_capture.h"
#include "message_fixture.h"
#include "quenz_mobilekey_ui.h"

namespace {

using mobilekey_test::forced_draws;
using mobilekey_test::install_dir;
using mobilekey_test::log_capture;
using mobilekey_test::shared_keys;
using mobilekey_test::wait_until;

// The password mixes ASCII with multi-byte UTF-8, and it goes both into the settings and into the
// list that TearDown searches for, so it must stay one and the same constant.
const char kPassword[] = "broker-secret-密码-42";

// Builds the JSON by plain concatenation with no escaping, so an argument holding a quote or a
// backslash would break the document. `extra` lands between the "Log" and "MQTT" objects and has
// to bring its own trailing comma, as in `"Global": {"PairingTimeOut": 60}, `.
std::string settings(const std::string& display_address = "192.168.1.20:1883",
                     const std::string& user_name = "user-7", const std::string& extra = "") {
    return R"({"Log": {"Enabled": false}, )" + extra + R"("MQTT": {"DisplayAddress": ")" + display_address +
           R"(", "Topic": "mk", "UserName": ")" + user_name + R"(", "Password": ")" + kPassword + R"("}})";
}

// An id no user has yet.
int32_t free_id(int32_t from) {
    while (User::FindById(from)->IsValid()) ++from;
    // The id is free at this moment but nothing reserves it. A test that needs several ids
    // therefore starts the next search above the previous result, or it would get the same number
    // twice.
    return from;
}

// Eight upper-case digits padded with zeros, the form in which the user's log lines show an id:
// 201 becomes 000000C9. The cast matches what %X expects.
std::string hex_id(int32_t id) {
    char text[16];
    snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
    return text;
}

// Gives a test a directory with valid settings and a valid keys file, so create() succeeds unless
// the test spoils one of them. The maps of User are static and outlive the fixture, so a test can
// meet users left by earlier ones and must not assume empty maps at its start.
class MobileKeyUsers : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write(settings());
        // The list is filled before the test body runs, so the search in TearDown covers the
        // password and the keys even when a test stops early at a failed ASSERT.
        secrets = {kPassword, keys.salt, keys.iv, keys.sm4_key, keys.sm4_iv};
        keys.install(dir);
    }
    // Nothing secret reached the log: no QR text, no password, no key.
    void TearDown() override {
        const std::string text = earlier_lines + log.text();
        for (const std::string& secret : secrets) {
            EXPECT_EQ(text.find(secret), std::string::npos) << "the log holds a secret";
            // The keys are hexadecimal text, and a log line could print the same bytes in
            // capitals, so the upper-case form is searched for as well. The cast to unsigned char
            // is needed because toupper is undefined for negative values, which the UTF-8 bytes of
            // the password can be.
            std::string upper = secret;
            for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(text.find(upper), std::string::npos) << "the log holds a secret";
        }
    }

    // Empties the log for counting; what it held is still searched.
    void clear_log() {
        // The copy has to come before the clear; in the other order the lines would escape the
        // search in TearDown.
        earlier_lines += log.text();
        log.clear();
    }

    // A user; its QR text joins the secrets.
    std::shared_ptr<User> create(const std::string& code = "", const std::string& info = "") {
        auto user = User::Create(code, info);
        // An invalid user has an empty QR text. Joining it to the secrets would fail the test,
        // because find() of an empty string succeeds at position 0 in whatever log there is.
        if (user->IsValid()) secrets.push_back(user->GetQrcodeData());
        return user;
    }

    // Members are built in the order of declaration, and the log's path is made from `dir`, so
    // `dir` has to stay above `log`. On the way out the log goes first, while the directory still
    // exists.
    install_dir dir;
    shared_keys keys;
    log_capture log{dir / "mobilekey.log"};
    std::vector<std::string> secrets;
    std::string earlier_lines;
};

TEST_F(MobileKeyUsers, CreateFindAndChangeStatus) {
    const auto user = create();
    ASSERT_TRUE(user->IsValid());
    // Ids are drawn from 1 to 0xFFFF, which leaves 0 and the negative numbers free to mean no
    // user.
    EXPECT_GE(user->GetId(), 1);
    EXPECT_LE(user->GetId(), 0xFFFF);
    // rfind with position 0 can match at the start alone, so this is a test for the prefix.
    EXPECT_EQ(user->GetQrcodeData().rfind("mk://2|", 0), 0u);
    EXPECT_EQ(User::FindById(user->GetId()), user);
    EXPECT_FALSE(user->IsConnected());
    EXPECT_EQ(User::GetAllOnlineUsers().count(user->GetId()), 0u);
    // A new user is entered in the offline map at once; ChangeStatus later moves it between the
    // two maps, and FindById finds it in either.
    EXPECT_EQ(User::g_offlineUsers.count(user->GetId()), 1u);

    // Its encoder and decoder speak with each other.
    unsigned char* message = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(QuenzMobileKeyPublicEncodeMessage(
                  user->GetEncoder(), 21, reinterpret_cast<const unsigned char*>("abc"), 3, &message, &size),
              1);
    // The encoder and the decoder hand out buffers of their own, which go back through
    // QuenzMobileKeyPublicFreeMemory and not through free or delete. The sizes are passed
    // separately because the payload is bytes without a terminating zero.
    unsigned char* payload = nullptr;
    uint32_t payload_size = 0;
    EXPECT_EQ(QuenzMobileKeyPublicDecodeMessage(user->GetDecoder(), message, size, nullptr, &payload,
                                                &payload_size),
              1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(payload), payload_size), "abc");
    QuenzMobileKeyPublicFreeMemory(message);
    QuenzMobileKeyPublicFreeMemory(payload);

    // Empties the log so that the count below sees the line of this one change of status.
    clear_log();
    user->ChangeStatus(true);
    EXPECT_TRUE(user->IsConnected());
    EXPECT_EQ(User::GetAllOnlineUsers().at(user->GetId()), user);
    EXPECT_EQ(User::g_offlineUsers.count(user->GetId()), 0u);
    EXPECT_EQ(User::FindById(user->GetId()), user);
    EXPECT_EQ(log.count("Count of current online users: " + std::to_string(User::GetAllOnlineUsers().size())),
              1u);

    // One topic is stored and the other derived from it: the publish topic is the subscribe topic
    // with "/data" appended.
    user->SetTopic("mk/0242AC1100020000/phone1");
    user->SetLastReceived("answer");
    user->SetLastReceived("");  // ignored
    EXPECT_EQ(user->GetSubscribeTopic(), "mk/0242AC1100020000/phone1");
    EXPECT_EQ(user->GetPublishTopic(), "mk/0242AC1100020000/phone1/data");
    EXPECT_EQ(user->GetLastReceived(), "answer");
    user->UpdateLastCommuniteTime();
    // The time is taken from the wall clock, so a few seconds are allowed between the update and
    // the check on a slow machine.
    EXPECT_LE(std::abs(user->GetLastCommuniteTime() - static_cast<int64_t>(time(nullptr))), 5);

    // Going offline does more than move the user to the other map: it clears the topic and the
    // last answer and notifies the event, so that nothing of the old connection is taken for the
    // next one. Wait(0) then reads the -1 without blocking.
    user->ChangeStatus(false);
    EXPECT_FALSE(user->IsConnected());
    EXPECT_EQ(user->GetSubscribeTopic(), "");
    EXPECT_EQ(user->GetLastReceived(), "");
    EXPECT_EQ(user->GetEvent().Wait(0), -1) << "going offline wakes a data request with -1";
    EXPECT_EQ(User::FindById(user->GetId()), user) << "users stay in the maps";

    // Unknown ids: the shared invalid user.
    const auto nobody = User::FindById(free_id(0x10000));
    // The search began at 0x10000, just above the range ids are drawn from. FindById returns an
    // object even for an unknown id, so callers test IsValid() and not for null; the comparisons
    // below are of pointers and show that one object is shared.
    EXPECT_FALSE(nobody->IsValid());
    EXPECT_FALSE(nobody->IsConnected());
    EXPECT_EQ(nobody->GetQrcodeData(), "");
    EXPECT_EQ(User::FindById(0), nobody);
    EXPECT_EQ(User::FindById(-5), nobody);
}

TEST_F(MobileKeyUsers, OfflineAgainStillWakesTheWaiter) {
    const auto user = create();
    ASSERT_TRUE(user->IsValid());
    user->SetTopic("t/phone");
    // 99 is a value nobody sends in this test, so it would show a waiter that did not store a
    // result.
    int result = 99;
    std::thread waiter([&] { result = user->GetEvent().Wait(60); });
    // Gives the waiter time to block, which is the case of interest. Should it come late, the
    // result is the same, since the event keeps the -1 until a Wait takes it. The result is read
    // after join(), so it needs no lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    user->ChangeStatus(false);  // already offline
    waiter.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(user->GetSubscribeTopic(), "");
}

TEST_F(MobileKeyUsers, ChangeAllUserStatus) {
    const auto a = create();
    const auto b = create();
    ASSERT_TRUE(a->IsValid() && b->IsValid());
    User::ChangeAllUserStatus(true);
    EXPECT_TRUE(a->IsConnected());
    EXPECT_TRUE(b->IsConnected());
    // This covers every user in the process, including those earlier tests left behind, because
    // the call moves the whole offline map to the online one.
    EXPECT_TRUE(User::g_offlineUsers.empty());
    a->SetTopic("t/a");
    b->SetLastReceived("b's answer");
    User::ChangeAllUserStatus(false);
    EXPECT_FALSE(a->IsConnected());
    EXPECT_FALSE(b->IsConnected());
    EXPECT_TRUE(User::GetAllOnlineUsers().empty());
    EXPECT_EQ(a->GetSubscribeTopic(), "");
    EXPECT_EQ(b->GetLastReceived(), "");
    // Each user has an event of its own, so a request waiting on one of them would hang if the
    // bulk change notified just the first.
    EXPECT_EQ(a->GetEvent().Wait(0), -1);
    EXPECT_EQ(b->GetEvent().Wait(0), -1);
}

TEST_F(MobileKeyUsers, BusinessFieldsOnlyWithInformation) {
    const auto both = create("AB", "order-1");
    ASSERT_TRUE(both->IsValid());
    const std::string text = both->GetQrcodeData();
    // The expected tail is 14 characters long: 1 + 2 for "|01", 1 + 2 for "|AB" and 1 + 7 for
    // "|order-1". On a failure the message gives the size and not the text, which counts as a
    // secret.
    EXPECT_EQ(text.substr(text.size() - 14), "|01|AB|order-1") << "QR text of " << text.size() << " bytes";
    const auto code_only = create("AB", "");
    ASSERT_TRUE(code_only->IsValid());
    const std::string plain = code_only->GetQrcodeData();
    EXPECT_EQ(plain.substr(plain.size() - 3), "|01");
    // Seven separators prove that a code without information adds no field, not even an empty one;
    // a trailing "|" would make eight.
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '|'), 7);
}

TEST_F(MobileKeyUsers, SettingsThatMakeNoUser) {
    // A bad address is logged as an ERROR and missing broker credentials as a WARN. The flag picks
    // which of the two a row must produce.
    struct row {
        const char* why;
        std::string settings;
        bool error_line;  // else a WARN line
    };
    const row rows[] = {
        {"a host name", settings("broker.local:1883"), true},
        {"0.0.0.0", settings("0.0.0.0:1883"), true},
        {"the default 0.0.0.0:0", settings("0.0.0.0:0"), true},
        {"an octet above 255", settings("192.168.1.256:1883"), true},
        {"port 0", settings("192.168.1.20:0"), true},
        {"port 65536", settings("192.168.1.20:65536"), true},
        {"no port", settings("192.168.1.20"), true},
        {"three octets", settings("192.168.1:1883"), true},
        {"a blank before", settings(" 192.168.1.20:1883"), true},
        {"text after the port", settings("192.168.1.20:1883x"), true},
        {"a sign", settings("+192.168.1.20:1883"), true},
        {"no broker user name", settings("192.168.1.20:1883", ""), false},
        {"no password", R"({"MQTT": {"DisplayAddress": "10.1.2.3:8883", "UserName": "u"}})", false},
    };
    for (const row& r : rows) {
        // The settings are rewritten between users in the same process, so a new user has to go by
        // the file as it is now and not by values kept from the row before.
        dir.write(r.settings);
        clear_log();
        const auto user = create();
        EXPECT_FALSE(user->IsValid()) << r.why;
        // The count is exact: one refusal gives one line, and the credential rows must not give an
        // ERROR at all.
        EXPECT_EQ(log.count("[ERROR]"), r.error_line ? 1u : 0u) << r.why << "\n" << log.text();
        if (!r.error_line) {
            EXPECT_EQ(log.count("[WARN]"), 1u) << r.why << "\n" << log.text();
        }
    }
    // Good addresses: the edges.
    for (const char* address : {"255.255.255.255:65535", "0.0.0.1:1", "010.001.000.001:00080"}) {
        dir.write(settings(address));
        EXPECT_TRUE(create()->IsValid()) << address;
    }
}

TEST_F(MobileKeyUsers, KeysFileThatIsNotUsed) {
    const std::string path = SharedKeys::GetKeysFilePath();
    const std::string good = keys.json();
    shared_keys short_salt;
    // Two hexadecimal digits make a byte, so 62 digits are one byte short of 32. The long IV goes
    // the other way, with one byte too many.
    short_salt.salt.resize(62);  // 31 bytes
    shared_keys long_iv;
    long_iv.iv += "00";
    shared_keys not_hex;
    // 'g' is the first letter past the hexadecimal digits. The length stays right, so a check of
    // the length alone would let this key through.
    not_hex.sm4_key[5] = 'g';
    for (const shared_keys* k : {&short_salt, &long_iv, &not_hex}) {
        // An error line might quote the value it refuses, so the spoiled keys are searched for in
        // the log too.
        secrets.push_back(k->salt);
        secrets.push_back(k->sm4_key);
    }
    // `make` puts the spoiled file in place and `reason` is the text its ERROR line must hold. The
    // functions capture local variables by reference and so must not outlive this test.
    struct row {
        const char* why;
        std::function<void()> make;
        const char* reason;
    };
    const row rows[] = {
        {"no file", [&] { unlink(path.c_str()); }, "cannot be opened"},
        {"mode 0644", [&] { mobilekey_test::write_file(path, good, 0644); }, "0644"},
        {"mode 0640", [&] { mobilekey_test::write_file(path, good, 0640); }, "0640"},
        {"mode 0602", [&] { mobilekey_test::write_file(path, good, 0602); }, "0602"},
        {"a 31-byte salt", [&] { mobilekey_test::write_file(path, short_salt.json()); }, "\"Salt\""},
        {"a 17-byte IV", [&] { mobilekey_test::write_file(path, long_iv.json()); }, "\"IV\""},
        {"not hexadecimal", [&] { mobilekey_test::write_file(path, not_hex.json()); }, "\"SM4Key\""},
        {"a key missing", [&] { mobilekey_test::write_file(path, R"({"Salt": ")" + keys.salt + R"("})"); },
         "\"IV\""},
        {"not JSON", [&] { mobilekey_test::write_file(path, good.substr(0, good.size() / 2)); }, "JSON"},
        {"a JSON array", [&] { mobilekey_test::write_file(path, "[" + good + "]"); }, "JSON"},
        {"a link to a good file",
         [&] {
             // The target is a good file with the default mode 0600, so the link itself is the one
             // thing left to refuse.
             const std::string target = dir / "elsewhere.keys";
             mobilekey_test::write_file(target, good);
             unlink(path.c_str());
             EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
         },
         "symbolic link"},
        {"a directory",
         [&] {
             unlink(path.c_str());
             mkdir(path.c_str(), 0700);
         },
         "not a regular file"},
    };
    for (const row& r : rows) {
        // The row before may have left a file, a link or a directory. unlink removes the first
        // two, and for a link the link and not its target; rmdir removes the third. The call that
        // does not fit fails without effect.
        unlink(path.c_str());
        rmdir(path.c_str());
        r.make();
        clear_log();
        // A failed load must also drop the keys loaded earlier: Current() is null afterwards and
        // no user can be made. The single ERROR line below covers all three calls, so the failed
        // create() does not report the same cause again.
        EXPECT_FALSE(SharedKeys::Load()) << r.why;
        EXPECT_EQ(SharedKeys::Current(), nullptr) << r.why;
        EXPECT_FALSE(create()->IsValid()) << r.why;
        EXPECT_EQ(log.count("[ERROR]"), 1u) << r.why << "\n" << log.text();
        EXPECT_EQ(log.count(path), 1u) << r.why << ": the line names the file";
        EXPECT_EQ(log.count(r.reason), 1u) << r.why << "\n" << log.text();
    }
    unlink(path.c_str());
    rmdir(path.c_str());

    // Giving a file to another owner takes root's rights, so this part runs for root alone. The
    // mode is still 0600, which leaves the owner as the reason for the refusal.
    if (geteuid() == 0) {
        // Another user's file.
        mobilekey_test::write_file(path, good);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        clear_log();
        EXPECT_FALSE(SharedKeys::Load());
        EXPECT_EQ(log.count("belongs to user 65534"), 1u) << log.text();
        unlink(path.c_str());
    }

    // The file mended: QR codes again.
    keys.install(dir);
    // The same process makes users again once the file is good, so a failed load is not remembered
    // for good.
    EXPECT_TRUE(create()->IsValid());
}

TEST_F(MobileKeyUsers, ACollidingIdIsDrawnAgain) {
    // The second search starts 1000 higher, so the two ids differ even when the first one is the
    // next free number.
    const int32_t first_id = free_id(101);
    const int32_t second_id = free_id(first_id + 1000);
    // for_id turns an id into the raw draw that yields it. The first user takes one draw; the
    // second meets the taken id with the next draw and gets its own with the last.
    forced_draws draws(
        {forced_draws::for_id(first_id), forced_draws::for_id(first_id), forced_draws::for_id(second_id)});
    const auto first = create();
    ASSERT_TRUE(first->IsValid());
    EXPECT_EQ(first->GetId(), first_id);
    // The first user goes online because its id must be one that may not be reused. The id of an
    // offline user that had been online would be handed to the new user.
    first->ChangeStatus(true);
    const auto second = create();
    ASSERT_TRUE(second->IsValid());
    EXPECT_EQ(second->GetId(), second_id) << "the taken id was not drawn again";
    EXPECT_EQ(User::FindById(first_id), first);
    EXPECT_TRUE(first->IsConnected());

    // Sixteen taken ids in a row: no user, an ERROR line.
    std::vector<uint32_t> taken(16, forced_draws::for_id(first_id));
    forced_draws always(taken);
    clear_log();
    EXPECT_FALSE(create()->IsValid());
    EXPECT_EQ(log.count("No free QR code id after 16 draws"), 1u) << log.text();
    // Users stay in the static maps after the test, so this one is put back offline and does not
    // count as online in later tests.
    first->ChangeStatus(false);
}

// The cache and the pending users with a clock of the test's.
int64_t g_now = 1000000;
// One clock serves both User and MessageCacheManager, as a plain function. Time stands still until
// a test adds seconds to g_now, so lifetimes are checked to the second without sleeping.
int64_t test_clock() {
    return g_now;
}

// The pending users' clock is the test's while it lives.
struct pending_clock {
    pending_clock() {
        g_now = 1000000;
        User::SetClockForTesting(&test_clock);
    }
    // Running this from a destructor takes the test's clock away even when a failed ASSERT leaves
    // the test early.
    ~pending_clock() { User::SetClockForTesting(nullptr); }
};

TEST_F(MobileKeyUsers, PendingUsersEndAfterTheirTime) {
    pending_clock clock;
    struct row {
        const char* why;
        // The text is pasted into the JSON as it stands, so the row with inner quotes yields a
        // string and not a number. A value that is no positive number falls back to 600.
        const char* setting;  // JSON of Global.PairingTimeOut, or none
        int64_t lifetime;
    } rows[] = {
        {"30 seconds", "30", 30}, {"2 seconds", "2", 2},        {"none: 600", nullptr, 600},
        {"0: 600", "0", 600},     {"negative: 600", "-5", 600}, {"a string: 600", "\"30\"", 600},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        const std::string global =
            r.setting != nullptr ? std::string(R"("Global": {"PairingTimeOut": )") + r.setting + "}, " : "";
        dir.write(settings("192.168.1.20:1883", "user-7", global));
        clear_log();
        const auto old = create();
        // With a lifetime of 30, `old` is made at 0 and `young` at 15. The clock then goes to 29,
        // where `old` is still found, and to 30, where it is gone while `young` is 15 seconds old.
        g_now += r.lifetime / 2;
        const auto young = create();
        ASSERT_TRUE(old->IsValid() && young->IsValid());
        // The second half is computed as the rest and not as another lifetime / 2, so that an odd
        // lifetime would also come out one second short of the end.
        g_now += r.lifetime - r.lifetime / 2 - 1;
        EXPECT_EQ(User::FindById(old->GetId()), old) << "a second before its end";
        g_now += 1;
        EXPECT_FALSE(User::FindById(old->GetId())->IsValid()) << "at its end";
        EXPECT_EQ(User::FindById(young->GetId()), young);
        EXPECT_EQ(log.count("Pending user(" + hex_id(old->GetId()) + ") ends: no phone connected within " +
                            std::to_string(r.lifetime) + " seconds."),
                  1u)
            << log.text();
        g_now += r.lifetime;
        EXPECT_FALSE(User::FindById(young->GetId())->IsValid());
        // Both have ended, so the count is back at zero and the next row starts without pending
        // users.
        EXPECT_EQ(User::GetPendingUserCount(), 0u);
    }

    // A user that was online once stays, offline, past any time.
    const auto paired = create();
    ASSERT_TRUE(paired->IsValid());
    // Being online once takes the user off the pending list for good, so going offline later does
    // not start the pairing time again.
    paired->ChangeStatus(true);
    g_now += 10000;
    EXPECT_EQ(User::FindById(paired->GetId()), paired);
    paired->ChangeStatus(false);
    g_now += 10000;
    EXPECT_EQ(User::FindById(paired->GetId()), paired);
    EXPECT_FALSE(paired->IsConnected());

    // The user of an open QR window stays while the window is open, and
    // does not hold up the end of the others.
    const auto shown = create();
    const auto other = create();
    ASSERT_TRUE(shown->IsValid() && other->IsValid());
    // This global names the user whose QR window is open. Nothing opens a window here; the id
    // alone protects the user. `shown` is the older of the two, so the clean-up has to step over
    // it to reach `other`.
    g_current_waiting_user_id = shown->GetId();
    g_now += 10000;
    EXPECT_EQ(User::FindById(shown->GetId()), shown);
    EXPECT_FALSE(User::FindById(other->GetId())->IsValid());
    g_current_waiting_user_id = 0;
    EXPECT_FALSE(User::FindById(shown->GetId())->IsValid()) << "once the window is closed";
}

TEST_F(MobileKeyUsers, AtMostAThousandPendingUsers) {
    pending_clock clock;
    std::vector<std::shared_ptr<User>> users;
    // The clock does not move in this loop, so the users share one time and the oldest is decided
    // by the order of creation.
    for (size_t i = 0; i < User::kMostPendingUsers; ++i) {
        users.push_back(create());
        ASSERT_TRUE(users.back()->IsValid());
    }
    EXPECT_EQ(User::GetPendingUserCount(), User::kMostPendingUsers);
    clear_log();
    // One more drops the oldest, logged.
    const auto newest = create();
    ASSERT_TRUE(newest->IsValid());
    EXPECT_EQ(User::GetPendingUserCount(), User::kMostPendingUsers);
    // The limit is kept by dropping users from the front, so the new user gets its place and the
    // count stays the same.
    EXPECT_FALSE(User::FindById(users[0]->GetId())->IsValid());
    EXPECT_EQ(User::FindById(users[1]->GetId()), users[1]);
    EXPECT_EQ(log.count("Pending user(" + hex_id(users[0]->GetId()) + ") is dropped"), 1u) << log.text();
    EXPECT_EQ(log.count("[WARN]"), 1u) << log.text();

    // The oldest whose window is open is passed over.
    g_current_waiting_user_id = users[1]->GetId();
    ASSERT_TRUE(create()->IsValid());
    // users[1] is the oldest by now but its window is open, so the drop falls on the next in line,
    // users[2].
    EXPECT_EQ(User::FindById(users[1]->GetId()), users[1]);
    EXPECT_FALSE(User::FindById(users[2]->GetId())->IsValid());
    // The global outlives the test; an id left in it would go on protecting a user.
    g_current_waiting_user_id = 0;

    // A pending user that connects leaves the count.
    users[3]->ChangeStatus(true);
    EXPECT_EQ(User::GetPendingUserCount(), User::kMostPendingUsers - 1);
    ASSERT_TRUE(create()->IsValid());
    EXPECT_EQ(User::FindById(users[4]->GetId()), users[4]) << "room for one more: nobody dropped";
    EXPECT_EQ(User::FindById(users[3]->GetId()), users[3]);
    users[3]->ChangeStatus(false);
}

TEST_F(MobileKeyUsers, IdsAreDrawnAgainOnlyAgainstLiveUsers) {
    pending_clock clock;
    dir.write(settings("192.168.1.20:1883", "user-7", R"("Global": {"PairingTimeOut": 60}, )"));
    const int32_t pending_id = free_id(201);
    const int32_t paired_id = free_id(pending_id + 1);
    const int32_t ended_id = free_id(paired_id + 1);
    const int32_t fresh_id = free_id(ended_id + 1);
    // The three draws go to the three users below in the order they are created, so that order
    // must match this list.
    forced_draws draws(
        {forced_draws::for_id(pending_id), forced_draws::for_id(paired_id), forced_draws::for_id(ended_id)});
    const auto pending = create();
    const auto paired = create();
    const auto ended = create();
    ASSERT_EQ(pending->GetId(), pending_id);
    ASSERT_EQ(paired->GetId(), paired_id);
    ASSERT_EQ(ended->GetId(), ended_id);
    // Once online and then offline again, this user is no longer pending, which is what makes its
    // id available for reuse.
    paired->ChangeStatus(true);
    paired->ChangeStatus(false);
    g_now += 30;
    const auto keep = create();  // in its time when `ended` is past its own
    ASSERT_TRUE(keep->IsValid());

    struct row {
        const char* why;
        int32_t drawn;
        int32_t got;
    } rows[] = {
        {"a pending user's id is drawn again", pending_id, fresh_id},
        {"the id of an offline user that was online goes to the new user", paired_id, paired_id},
    };
    for (const row& r : rows) {
        // The wanted id is offered first and a free one second. A pending user's id is passed over
        // and the second draw is used; the id of the paired user is accepted on the first.
        forced_draws one({forced_draws::for_id(r.drawn), forced_draws::for_id(fresh_id)});
        const auto made = create();
        ASSERT_TRUE(made->IsValid()) << r.why;
        EXPECT_EQ(made->GetId(), r.got) << r.why;
        EXPECT_EQ(User::FindById(r.got), made) << r.why;
        if (r.got == fresh_id) {
            EXPECT_EQ(User::FindById(r.drawn), pending) << r.why;
        }
        made->ChangeStatus(true);  // out of the way of the next row
    }
    // The log is not cleared in this test, so one line in total also shows that the row with the
    // pending user took no id away.
    EXPECT_EQ(log.count("The id of offline user(" + hex_id(paired_id) + ") goes to a new QR code."), 1u);

    // The id of a user past its time is free again.
    g_now += 31;
    // The clock is now at 61 seconds and the limit is 60, so `ended` is past its time, while
    // `keep`, made at 30, is 31 seconds old and stays.
    forced_draws again({forced_draws::for_id(ended_id)});
    const auto reused = create();
    ASSERT_TRUE(reused->IsValid());
    EXPECT_EQ(reused->GetId(), ended_id);
    EXPECT_EQ(User::FindById(ended_id), reused);
    EXPECT_EQ(User::FindById(keep->GetId()), keep);
}

TEST(MobileKeyCache, AgesAndTopics) {
    // The cache is a single object shared by the whole process, so the test has to remove its
    // topics and put the clock and the time-out back.
    MessageCacheManager* cache = MessageCacheManager::Instance();
    MessageCacheManager::SetClockForTesting(&test_clock);
    struct row {
        const char* why;
        int32_t time_out;
        int64_t later;
        bool stale;
    };
    // An answer is stale when its age is greater than the time-out, not when it is equal. A
    // negative time-out is stored as 4294967295 seconds, and the row with -1 sits exactly on that
    // limit and is still fresh.
    const row rows[] = {
        {"-5 never ages", -5, 4000000000LL, false},   {"-1 never ages", -1, 4294967295LL, false},
        {"0: fresh in the same second", 0, 0, false}, {"0: stale one second later", 0, 1, true},
        {"30: fresh at 30 s", 30, 30, false},         {"30: stale at 31 s", 30, 31, true},
    };
    for (const row& r : rows) {
        cache->SetCacheTimeOut(r.time_out);
        g_now = 1000000;
        cache->SetCache("topic/a", "key", "answer");
        g_now += r.later;
        EXPECT_EQ(cache->IsCacheTimeOut("topic/a", "key"), r.stale) << r.why;
        // Age does not delete an answer. GetCache returns a stale one too, so a caller that cares
        // has to ask IsCacheTimeOut as well.
        EXPECT_EQ(cache->GetCache("topic/a", "key"), "answer") << r.why;
    }
    cache->SetCacheTimeOut(-5);
    EXPECT_EQ(cache->GetCacheTimeOut(), 4294967295LL);

    // Missing things are stale and read as empty.
    EXPECT_TRUE(cache->IsCacheTimeOut("never/seen", "key"));
    EXPECT_TRUE(cache->IsCacheTimeOut("topic/a", "other key"));
    EXPECT_EQ(cache->GetCache("never/seen", "key"), "");
    EXPECT_EQ(cache->GetCache("", "key"), "");
    EXPECT_EQ(cache->GetCache("topic/a", ""), "");
    // Empty topic, key or answer: nothing stored.
    cache->SetCache("", "k", "v");
    cache->SetCache("topic/e", "", "v");
    cache->SetCache("topic/e", "k", "");
    EXPECT_TRUE(cache->IsCacheTimeOut("", "k"));
    EXPECT_TRUE(cache->IsCacheTimeOut("topic/e", "k"));
    // A new answer replaces the old one, with its own time.
    cache->SetCache("topic/a", "key", "newer");
    EXPECT_EQ(cache->GetCache("topic/a", "key"), "newer");

    // RemoveCache drops one topic only.
    cache->SetCache("topic/b", "key", "b's");
    cache->RemoveCache("topic/a");
    EXPECT_TRUE(cache->IsCacheTimeOut("topic/a", "key"));
    EXPECT_EQ(cache->GetCache("topic/a", "key"), "");
    EXPECT_EQ(cache->GetCache("topic/b", "key"), "b's");
    cache->RemoveCache("topic/b");
    MessageCacheManager::SetClockForTesting(nullptr);

    // On the wall clock: time-out 0 makes an answer stale after a second.
    cache->SetCacheTimeOut(0);
    cache->SetCache("topic/w", "key", "w");
    EXPECT_TRUE(wait_until([&] { return cache->IsCacheTimeOut("topic/w", "key"); }));
    cache->RemoveCache("topic/w");
    cache->SetCacheTimeOut(-1);
}

TEST(MobileKeyCache, SettingsAtStartUp) {
    install_dir dir;
    MessageCacheManager* cache = MessageCacheManager::Instance();
    struct row {
        const char* json;
        bool enabled;
        int64_t time_out;
    };
    // The first row switches the cache off and sets 30 seconds, so the empty document after it
    // proves that missing settings are set to their defaults and not left as they were.
    const row rows[] = {
        {R"({"Global": {"UseCache": false, "CacheTimeOut": 30}})", false, 30},
        {"{}", true, 4294967295LL},
        {R"({"Global": {"UseCache": true, "CacheTimeOut": -5}})", true, 4294967295LL},
        {R"({"Global": {"CacheTimeOut": 0}})", true, 0},
    };
    for (const row& r : rows) {
        dir.write(r.json);
        mobilekey::_initialize_message_cache();
        EXPECT_EQ(cache->IsEnabled(), r.enabled) << r.json;
        EXPECT_EQ(cache->GetCacheTimeOut(), r.time_out) << r.json;
    }
    // Puts the shared cache back to enabled and unlimited for the tests that follow.
    cache->SetEnable(true);
    cache->SetCacheTimeOut(-1);
}

// The notifier closes the headless QR-code window only for the user the
// window waits for; a connection of any user is recorded.
TEST(MobileKeyNotifier, ClosesTheWindow) {
    quenz::test::temp_dir ui("mk_ui");
    chmod(ui.path().c_str(), 0700);
    // The variables have to be set before a window is opened and stay until both windows are gone;
    // they are removed after the two blocks have ended.
    setenv("QUENZ_MOBILEKEY_UI", "headless", 1);
    setenv("QUENZ_MOBILEKEY_UI_DIR", ui.path().c_str(), 1);

    // Showing the window blocks until it is closed, so it runs on a thread of its own. `result`
    // stays 99 until the call returns and is declared before `thread`, so it exists when the
    // thread starts to use it.
    struct window {
        std::atomic<int> result{99};
        std::thread thread;
        window() {
            thread = std::thread(
                [this] { result = QuenzMobileKeyUIShowQRCodeWindow(nullptr, 60, "mk://2|x", nullptr); });
            EXPECT_TRUE(wait_until([] { return QuenzMobileKeyUIIsQRCodeWindowOpened() != 0; }));
        }
        // Closing first keeps join() from waiting for the window's time-out when a check failed
        // and the window is still open. The join is needed because destroying a running
        // std::thread ends the program.
        ~window() {
            QuenzMobileKeyUICloseQRCodeWindow(nullptr, 0);
            thread.join();
        }
    };

    {
        window w;
        g_current_waiting_user_id = 0x77;
        LudorNotifier::Instance()->Connected(0x78);
        EXPECT_EQ(g_last_connected_user_id.load(), 0x78);
        // Closing happens on another thread, so a wrong close would need a moment to show. The
        // pause gives it that before the result is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(w.result.load(), 99) << "another user's connection closed the window";
        LudorNotifier::Instance()->Connected(0x77);
        EXPECT_TRUE(wait_until([&] { return w.result.load() != 99; }));
        EXPECT_EQ(w.result.load(), QUENZ_MOBILEKEY_UI_CLOSED);
        EXPECT_EQ(g_last_connected_user_id.load(), 0x77);
    }
    {
        window w;
        g_current_waiting_user_id = 0x88;
        LudorNotifier::Instance()->Disconnected(0x89);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(w.result.load(), 99) << "another user's leaving closed the window";
        EXPECT_EQ(QuenzMobileKeyUIIsQRCodeWindowOpened(), 1);
        // The leaving of the awaited user closes the window just as its connecting does, but
        // leaves the id of the last connected user alone.
        LudorNotifier::Instance()->Disconnected(0x88);
        EXPECT_TRUE(wait_until([&] { return w.result.load() != 99; }));
        EXPECT_EQ(w.result.load(), QUENZ_MOBILEKEY_UI_CLOSED);
        EXPECT_EQ(g_last_connected_user_id.load(), 0x77) << "leaving is not connecting";
    }
    unsetenv("QUENZ_MOBILEKEY_UI_DIR");
    unsetenv("QUENZ_MOBILEKEY_UI");
}

// The request thread and a broker thread on the cache and on one user at
// once (for ThreadSanitizer; the answers must stay whole).
TEST_F(MobileKeyUsers, TwoThreadsOnTheCacheAndOneUser) {
    const auto user = create();
    ASSERT_TRUE(user->IsValid());
    MessageCacheManager* cache = MessageCacheManager::Instance();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};

    std::thread broker([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Removing before storing lets the reader meet an empty cache as well as a full
            // answer. Each answer repeats one letter 64 times, so a mix of two writes shows as two
            // different letters.
            cache->RemoveCache("race/topic");
            cache->SetCache("race/topic", "k", std::string(64, static_cast<char>('a' + i % 26)));
            user->ChangeStatus(i % 2 == 0);
            user->SetTopic(i % 2 == 0 ? "race/phone-one" : "race/phone-two");
            user->SetLastReceived(std::string(32, static_cast<char>('A' + i % 26)));
            user->UpdateLastCommuniteTime();
            user->GetEvent().Notify(i % 2);
        }
    });
    for (int i = 0; i < 3000; ++i) {
        const std::string answer = cache->GetCache("race/topic", "k");
        if (!answer.empty() && answer != std::string(64, answer[0])) ++torn;
        cache->IsCacheTimeOut("race/topic", "k");
        const std::string topic = user->GetPublishTopic();
        // The bare "/data" is a correct reading: going offline clears the topic, and the publish
        // topic is then just its suffix. An empty last answer below is correct for the same
        // reason.
        if (topic != "/data" && topic != "race/phone-one/data" && topic != "race/phone-two/data") ++torn;
        const std::string last = user->GetLastReceived();
        if (!last.empty() && last != std::string(32, last[0])) ++torn;
        // The results of these calls are dropped on purpose; they are here so that the reads
        // overlap with the broker's writes.
        user->IsConnected();
        User::FindById(user->GetId());
        User::GetAllOnlineUsers();
        user->GetEvent().Wait(0);
        user->GetLastCommuniteTime();
    }
    // The writer is stopped and joined before the clean-up, or it could put the topic back and
    // change the status again afterwards.
    stop = true;
    broker.join();
    EXPECT_EQ(torn.load(), 0);
    user->ChangeStatus(false);
    cache->RemoveCache("race/topic");
}

}  // namespace
