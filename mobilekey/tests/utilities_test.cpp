// The service's small utilities: Base64 and hexadecimal, outside text in
// log lines, the limit on repeated log lines, the address form of the QR
// code, GUIDs, random numbers, the event a data request waits on, and the
// scope guards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Common/Convert.h"
#include "Common/Event.h"
#include "Common/Guid.h"
#include "Common/Raii.h"
#include "Common/RandomHelper.h"
#include "Common/RateLimit.h"
#include "Common/Serializer.h"
#include "message_fixture.h"

namespace {

using mobilekey_test::forced_draws;

// Changes the type and copies nothing, so the result is valid as long as the text behind it.
const unsigned char* u8(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

TEST(MobileKeyConvert, HexAndBase64) {
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(Convert::ToHex(bytes, 2, false), "0aff");
    EXPECT_EQ(Convert::ToHex(bytes, 2, true), "0AFF");
    // The length is given because the text ends in a zero byte, which a constructor from a plain
    // literal would take for its end.
    EXPECT_EQ(Convert::ToHex(std::string("\x0a\xff\x00", 3), true), "0AFF00");
    EXPECT_EQ(Convert::ToHex(bytes, 0, true), "");
    // A size of zero or less and a null pointer give an empty text and are not read from.
    EXPECT_EQ(Convert::ToHex(bytes, -1, true), "");
    EXPECT_EQ(Convert::ToHex(nullptr, 2, true), "");
    EXPECT_EQ(Convert::ToHex(std::string(), false), "");

    struct row {
        std::string bytes;
        const char* base64;
    };
    // One, two and three bytes cover the padding: two "=", one "=" and none. The bytes FB FF BF
    // split into the six-bit values 62, 63, 62, 63, which are the two characters where the
    // alphabets differ.
    const row rows[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},  // the standard alphabet, not the URL one
        {std::string("\x00\x00", 2), "AAA="},
    };
    for (const row& r : rows) {
        EXPECT_EQ(Convert::ToBase64(r.bytes), r.base64) << r.base64;
        EXPECT_EQ(Convert::ToBase64(u8(r.bytes.data()), static_cast<int>(r.bytes.size())), r.base64)
            << r.base64;
    }
    EXPECT_EQ(Convert::ToBase64(nullptr, 3), "");
    EXPECT_EQ(Convert::ToBase64(u8("abc"), -3), "");
}

TEST(MobileKeyConvert, AppendPrintableEscapesWhatCouldForgeALine) {
    // The backslash is escaped too, so that text which already holds "\x0A" cannot pass for an
    // escaped line break. Bytes from 0x80 up go through unchanged, which keeps UTF-8 letters
    // readable.
    const std::pair<unsigned char, const char*> rows[] = {
        {0x00, "\\x00"}, {'\n', "\\x0A"}, {'\r', "\\x0D"}, {0x1F, "\\x1F"}, {0x7F, "\\x7F"}, {'\\', "\\x5C"},
        {' ', " "},      {'a', "a"},      {'~', "~"},      {0x80, "\x80"},  {0xFF, "\xFF"},
    };
    for (const auto& r : rows) {
        // The text before the bar shows that the function appends and does not replace what the
        // caller has gathered so far.
        std::string out = "kept|";
        Convert::AppendPrintable(out, r.first);
        EXPECT_EQ(out, std::string("kept|") + r.second) << static_cast<int>(r.first);
    }
}

TEST(MobileKeyConvert, LogTextIsCutAndPrintable) {
    const std::string a255(255, 'a');
    const std::string e_acute = "\xC3\xA9";  // two bytes
    const std::string han = "\xE6\xB1\x89";  // three bytes
    // Text over 256 bytes is cut, and a letter that would be split goes with the cut part: 255 'a'
    // and a two-byte letter end at 257, so 255 bytes are shown. With 254 'a' the letter ends
    // exactly at 256 and stays.
    struct row {
        const char* why;
        // The limit counts the bytes of the original and not those shown. In the last row the line
        // break is byte 256, so it is kept and then written as four characters, which makes the
        // shown part longer than 256.
        std::string text, shown;
    } rows[] = {
        {"short text as it is", "mk/0242AC1100020000/phone1", "mk/0242AC1100020000/phone1"},
        {"empty", "", ""},
        {"control bytes escaped", "a\nb\\c", "a\\x0Ab\\x5Cc"},
        {"256 bytes kept whole", std::string(256, 't'), std::string(256, 't')},
        {"257 bytes cut", std::string(257, 't'), std::string(256, 't') + "... (257 bytes)"},
        {"60,000 bytes cut", std::string(60000, 't'), std::string(256, 't') + "... (60000 bytes)"},
        {"a two-byte letter across the cut goes whole", a255 + e_acute + "z", a255 + "... (258 bytes)"},
        {"a two-byte letter before the cut stays", std::string(254, 'a') + e_acute + "z",
         std::string(254, 'a') + e_acute + "... (257 bytes)"},
        {"a three-byte letter across the cut goes whole", std::string(254, 'a') + han + "z",
         std::string(254, 'a') + "... (258 bytes)"},
        {"continuation bytes only: cut where it falls", std::string(300, '\x80'),
         std::string(256, '\x80') + "... (300 bytes)"},
        {"a line break just before the cut", std::string(255, 'n') + "\n" + std::string(10, 'n'),
         std::string(255, 'n') + "\\x0A... (266 bytes)"},
    };
    for (const row& r : rows) EXPECT_EQ(Convert::ToLogText(r.text), r.shown) << r.why;
}

TEST(MobileKeyRateLimit, TenAMinuteThenTheCount) {
    // Ten lines are admitted in 60 seconds, counted from the first line of the period.
    RateLimit limit(10, 60);
    // The numbers carry over from step to step: 5 + 985 refused lines give the 990 told at 1060.
    // At 1061 three of the ten are already used, so 7 of 20 pass and the other 13 are told at
    // 5000.
    struct step {
        int64_t now;
        int lines;          // lines offered at `now`
        int admitted;       // of them written
        uint64_t left_out;  // told with the first of them
    } steps[] = {
        {1000, 10, 10, 0},  // the first ten of a minute
        {1000, 5, 0, 0},    // then counted
        {1059, 985, 0, 0},  // to the end of the minute
        {1060, 3, 3, 990},  // a new minute: the count comes with its first line
        {1061, 20, 7, 0},   // ten again, then counted
        {5000, 1, 1, 13},   // a quiet hour later: the count of the last busy minute
        {5001, 1, 1, 0},
    };
    for (const step& s : steps) {
        int admitted = 0;
        uint64_t told = 0;
        for (int i = 0; i < s.lines; ++i) {
            const RateLimit::Decision d = limit.Admit(s.now);
            admitted += d.admitted ? 1 : 0;
            // The count of refused lines comes with the first decision of a new period and is zero
            // afterwards, or the log would report the same lines twice.
            if (i == 0)
                told = d.left_out;
            else
                EXPECT_EQ(d.left_out, 0u) << "told once, at " << s.now;
        }
        EXPECT_EQ(admitted, s.admitted) << "at " << s.now;
        EXPECT_EQ(told, s.left_out) << "at " << s.now;
    }
}

TEST(MobileKeySerializer, StringifyAddress) {
    const std::pair<const char*, const char*> rows[] = {
        {"192.168.1.20:1883", "C0A80114:75B"},
        {"0.0.0.0:0", "00000000:0"},
        {"10.0.0.1", "0A000001:0"},             // no port
        {"broker.local:1883", "00000000:0"},    // not read
        {"300.1.1.1:65535", "12C010101:FFFF"},  // not refused either
        {"255.255.255.255:65535", "FFFFFFFF:FFFF"},
        {"1.2.3", "01020300:0"},
        {"", "00000000:0"},
    };
    for (const auto& r : rows) EXPECT_EQ(Serializer::StringifyAddress(r.first), r.second) << r.first;
}

TEST(MobileKeyGuid, LayoutAndText) {
    // The bytes appear in the text in the order given, and the number fields are read with the
    // high byte first.
    const unsigned char bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const Guid fixed(bytes);
    EXPECT_EQ(fixed.ToString(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(fixed.Data1(), 0x00112233u);
    EXPECT_EQ(fixed.Data2(), 0x4455u);
    EXPECT_EQ(fixed.Data3(), 0x6677u);
    EXPECT_EQ(fixed.Data4()[0], 0x88);
    EXPECT_EQ(fixed.Data4()[7], 0xFF);
    // Here the first three fields begin with a byte above 0x7F, which would come out wrong if
    // bytes were widened as signed values.
    const unsigned char high[16] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                                    0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};
    EXPECT_EQ(Guid(high).ToString(), "F0E1D2C3-B4A5-9687-7869-5A4B3C2D1E0F");

    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = Guid().ToString();
        // This has to be an ASSERT, because the lines below index into the text at fixed places.
        ASSERT_EQ(text.size(), 36u) << text;
        for (size_t p : {8u, 13u, 18u, 23u}) EXPECT_EQ(text[p], '-') << text;
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(MobileKeyRandom, GenerateNumber) {
    {
        // The result is the lower bound plus the draw modulo the size of the range, here 65535: 0
        // gives 1, 65534 gives 65535, and 12344 gives 12345, which is 0x3039.
        forced_draws draws({0, 0xFFFE, 0xFFFF, 0xFFFFFFFFu, 12344});
        EXPECT_EQ(RandomHelper::GenerateNumber(1, 0xFFFF), 1u);
        EXPECT_EQ(RandomHelper::GenerateNumber(1, 0xFFFF), 0xFFFFu);
        EXPECT_EQ(RandomHelper::GenerateNumber(1, 0xFFFF), 1u);  // 65535 modulo 65535
        EXPECT_EQ(RandomHelper::GenerateNumber(1, 0xFFFF), 1u);  // 2^32 - 1 is a multiple of 65535
        EXPECT_EQ(RandomHelper::GenerateNumber(1, 0xFFFF), 0x3039u);
    }
    {
        // All 2^64 values: the modulus wraps to 0, no division by it.
        forced_draws draws({7});
        EXPECT_EQ(RandomHelper::GenerateNumber(0, UINT64_MAX), 7u);
    }
    std::set<uint64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const uint64_t n = RandomHelper::GenerateNumber(1, 0xFFFF);
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, 0xFFFFu);
        seen.insert(n);
    }
    // Some repeats are normal: 2000 draws from 65535 numbers leave about 1970 different ones, so
    // 1900 leaves room for chance.
    EXPECT_GT(seen.size(), 1900u) << "the device's draws repeat far too often";
}

TEST(MobileKeyEvent, WaitAndNotify) {
    using clock = std::chrono::steady_clock;
    {
        // The first argument chooses manual reset and the second whether the event starts out set.
        // Wait gives the notified value, or -2 when the time runs out.
        Event event(false, false);
        const auto start = clock::now();
        EXPECT_EQ(event.Wait(0), -2);
        EXPECT_LT(clock::now() - start, std::chrono::seconds(5)) << "Wait(0) did not answer at once";
    }
    {
        // Not before the time-out.
        Event event(false, false);
        const auto start = clock::now();
        EXPECT_EQ(event.Wait(1), -2);
        EXPECT_GE(clock::now() - start, std::chrono::seconds(1));
    }
    {
        // Auto-reset: the value of the Notify, once.
        Event event(false, false);
        EXPECT_EQ(event.Notify(7), 0);
        EXPECT_EQ(event.Wait(0), 7);
        EXPECT_EQ(event.Wait(0), -2);
        // Values are not queued: the second Notify replaces the first, so the waiter gets 0 and
        // the -1 is lost.
        EXPECT_EQ(event.Notify(-1), 0);
        EXPECT_EQ(event.Notify(0), 0);
        EXPECT_EQ(event.Wait(0), 0) << "the last Notify's value";
    }
    {
        // Manual reset: set until Reset; initially set.
        Event event(true, true);
        EXPECT_EQ(event.Wait(0), 0);
        EXPECT_EQ(event.Notify(5), 0);
        EXPECT_EQ(event.Wait(0), 5);
        EXPECT_EQ(event.Wait(0), 5);
        event.Reset();
        EXPECT_EQ(event.Wait(0), -2);
    }
    {
        // Destroyed: unusable, but no crash.
        Event event(false, false);
        event.Destroy();
        // A Wait on a destroyed event returns -1 and not the -2 of a time-out, so a caller can
        // tell the two apart.
        EXPECT_EQ(event.Wait(0), -1);
        EXPECT_NE(event.Notify(1), 0);
        event.Reset();
    }
}

TEST(MobileKeyEvent, WakesWaitersFromAnotherThread) {
    // Auto-reset: one Notify wakes one of two waiters.
    Event one(false, false);
    std::atomic<int> woken{0};
    // Each thread writes its own element and the vector does not grow, so no lock is needed; the
    // values are read after the joins.
    std::vector<int> results(2, 99);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&, i] {
            results[i] = one.Wait(30);
            ++woken;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(one.Notify(3), 0);
    // The 20 seconds are shorter than the waiters' 30, so a waiter that merely timed out cannot be
    // counted as woken here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (woken.load() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(woken.load(), 1) << "an auto-reset event woke more than one waiter";
    EXPECT_EQ(one.Notify(4), 0);
    for (auto& t : waiters) t.join();
    // Which thread got which value is open, but 3 + 4 is 7 in either order; a time-out or an
    // untouched 99 would change the sum.
    EXPECT_EQ(results[0] + results[1], 7);

    // Manual reset: every waiter.
    Event all(true, false);
    std::vector<int> values(3, 99);
    std::vector<std::thread> more;
    for (int i = 0; i < 3; ++i) more.emplace_back([&, i] { values[i] = all.Wait(30); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(all.Notify(-1), 0);
    for (auto& t : more) t.join();
    EXPECT_EQ(values, std::vector<int>(3, -1));
}

// Counts calls across the program next to the counter passed in, so the test sees both that the
// function ran and that it got the right pointer.
int g_released = 0;
void release_counter(int* counter) {
    ++*counter;
    ++g_released;
}

struct resource {
    int closed = 0;
    void close() { ++closed; }
};

TEST(MobileKeyRaii, GuardsCallOnceAtScopeEnd) {
    // Declared outside the blocks because the guards work on this object when they end, and
    // because its count has to be read after they are gone.
    resource r;
    int counter = 0;
    g_released = 0;
    {
        common::raii::scope_member_function<resource> close(r, &resource::close);
        common::raii::scope_stdcall_function_ex release(release_counter, &counter);
        EXPECT_EQ(r.closed, 0);
        EXPECT_EQ(counter, 0);
    }
    EXPECT_EQ(r.closed, 1);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(g_released, 1);

    // Also when the scope is left by an exception.
    try {
        common::raii::scope_member_function<resource> close(r, &resource::close);
        common::raii::scope_stdcall_function_ex release(release_counter, &counter);
        // Unwinding the stack runs both guards before the handler is entered, so the counts go
        // from 1 to 2.
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(r.closed, 2);
    EXPECT_EQ(counter, 2);

    // A callable taking the object serves as the member too.
    {
        // A lambda without captures converts to the plain function pointer named in the template.
        // It adds 10 and not 1, so the 12 below proves that it ran once and that close() did not.
        common::raii::scope_member_function<resource, void (*)(resource&)> close(
            r, [](resource& x) { x.closed += 10; });
    }
    EXPECT_EQ(r.closed, 12);
}

void guard_without_member() {
    resource r;
    common::raii::scope_member_function<resource> close(r, nullptr);
}

// A function of its own keeps the comma of the template arguments out of EXPECT_DEATH, where the
// preprocessor would take it for the end of a macro argument.
void guard_without_function() {
    common::raii::scope_stdcall_function_ex<int*, void> release(nullptr, nullptr);
}

TEST(MobileKeyRaiiDeathTest, AGuardWithoutAFunctionIsAProgrammingError) {
    // Forked with a fresh exec, so no other thread of the program is copied.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, so its end is observed from here and the test program
    // goes on to the second case.
    EXPECT_DEATH(guard_without_member(), "");
    EXPECT_DEATH(guard_without_function(), "");
}

}  // namespace
