// The application libraries' exported frame, instantiated for two small
// libraries of the test's own: one with an exception that carries its
// code, one without.
#include "qv/base/app_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the frame reports and traces, per library.
struct journal {
    // Entries in the order they were made. Tests compare the whole vector, so an extra or
    // misplaced line fails too.
    std::vector<std::string> lines;
    void add(const char* function, const std::string& text) {
        lines.push_back(std::string(function) + ": " + text);
    }
};
// Shared by the traits of both libraries and by the tracer, which have no object of their own to
// write to.
journal g_journal;

// Carries a code through a throw: code_of hands it to the frame, which answers it instead of a
// general failure code.
class coded_error : public std::runtime_error {
public:
    coded_error(const char* text, int code) : std::runtime_error(text), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

const qv::base::app_message kRows[] = {
    {1, "成功"},      {0, "失败"},   {-1, "无效句柄"}, {-2, "入参无效"},
    {-3, "内存不足"}, {-7, "first"}, {-7, "second"},  // never read: the first row of a code wins
};
// The second argument is the text for a code without a row: 2 has none, so message(2) gives it.
constexpr qv::base::app_message_table kTable(kRows, "未知错误");

// Journals entry when built and exit when destroyed, so the two marks enclose what is journaled
// during its life. It keeps the pointer, not a copy, so the name must outlive it.
struct tracer {
    explicit tracer(const char* function) : function_(function) { g_journal.add(function_, ">>>>"); }
    ~tracer() { g_journal.add(function_, "<<<<"); }
    const char* function_;
};

// Traits from which the frame is instantiated. The codes are inherited from app_codes; the tests
// below expect 1 for success, 0 for a general failure, -1 for a null handle, -2 for null memory
// and -3 for out of memory.
struct coded_library : qv::base::app_codes {
    using exception = coded_error;
    using tracer = ::tracer;
    static const qv::base::app_message_table& messages() noexcept { return kTable; }
    static int code_of(const coded_error& e) noexcept { return e.code(); }
    static void report(const char* function, const char* what) noexcept { g_journal.add(function, what); }
    static void input_pointer(const char* function, const char* name, const void* value) noexcept {
        // Writes a fixed word instead of the address, so expected lines are the same in each run.
        g_journal.add(function, std::string("Input `") + name + "`: " + (value != nullptr ? "set" : "(nil)"));
    }
};
using coded = qv::base::app_frame<coded_library>;

// A second library: its own codes, no exception of its own.
struct plain_traits {
    // These values differ from the ones coded_library inherits, so a frame that took a code from
    // the wrong traits would fail the assertions.
    static constexpr int ok = 100;
    static constexpr int fail = 101;
    static constexpr int bad_handle = 104;
    static constexpr int bad_argument = 105;
    static constexpr int out_of_memory = 103;
    using tracer = ::tracer;
    static const qv::base::app_message_table& messages() noexcept { return kTable; }
    static void report(const char* function, const char* what) noexcept { g_journal.add(function, what); }
    static void input_pointer(const char* function, const char* name, const void* value) noexcept {
        coded_library::input_pointer(function, name, value);
    }
};
using plain = qv::base::app_frame<plain_traits>;

class AppFrame : public ::testing::Test {
protected:
    // The journal is global and outlives a test, so lines left by an earlier one would break the
    // exact comparisons.
    void SetUp() override { g_journal.lines.clear(); }
};

// Runs guard over the ways a body can end and checks the answered code, the recorded code and the
// reported line together. A returned code, even a negative one, reports nothing; an exception
// reports one line.
TEST_F(AppFrame, GuardTurnsEveryOutcomeIntoACode) {
    struct row {
        const char* why;
        std::function<int()> body;
        int code;          // answered and recorded
        const char* line;  // reported, or nullptr
    };
    const row rows[] = {
        {"a body's own code", [] { return -5; }, -5, nullptr},
        {"the library's exception carries its code", []() -> int { throw coded_error("bad stamp", -4); }, -4,
         "f: bad stamp"},
        {"out of memory", []() -> int { throw std::bad_alloc(); }, -3, "f: out of memory"},
        {"any standard exception", []() -> int { throw std::out_of_range("index 9"); }, 0, "f: index 9"},
        {"anything else", []() -> int { throw 42; }, 0, "f: unknown exception"},
    };
    for (const row& r : rows) {
        g_journal.lines.clear();
        // No row expects 77, so a guard that forgot to record its answer would be caught by
        // last_code().
        coded::record(77);
        EXPECT_EQ(coded::guard("f", r.body), r.code) << r.why;
        EXPECT_EQ(coded::last_code(), r.code) << r.why;
        const std::vector<std::string> expected =
            r.line ? std::vector<std::string>{r.line} : std::vector<std::string>{};
        EXPECT_EQ(g_journal.lines, expected) << r.why;
    }
}

// plain_traits names no exception type, so coded_error is just another standard exception to it:
// the -4 is dropped and the answer is its own fail, 101.
TEST_F(AppFrame, ALibraryWithoutItsOwnExceptionUsesItsOwnCodes) {
    // Has to be read before the calls below record something on this thread and replace the
    // starting value.
    EXPECT_EQ(plain::last_code(), 100) << "each library's first code is its own success";
    EXPECT_EQ(plain::guard("g", []() -> int { throw coded_error("foreign", -4); }), 101);
    EXPECT_EQ(plain::guard("g", []() -> int { throw std::bad_alloc(); }), 103);
    EXPECT_EQ(plain::last_code(), 103);
    coded::record(-2);
    EXPECT_EQ(plain::last_code(), 103) << "the libraries keep their codes apart";
    EXPECT_EQ(coded::last_code(), -2);
    EXPECT_EQ(plain::free_handle("h", static_cast<int*>(nullptr), [](int*) {}), 104);
    EXPECT_EQ(plain::free_memory("h", nullptr), 105);
    EXPECT_EQ(plain::last_code(), 105);
}

// trap maps an exception to a code as guard does but leaves the last code alone: -9 is answered
// while -1 stays recorded.
TEST_F(AppFrame, TrapTranslatesWithoutRecording) {
    coded::record(-1);
    EXPECT_EQ(coded::trap("t", []() -> int { throw coded_error("x", -9); }), -9);
    EXPECT_EQ(coded::last_code(), -1);
}

TEST_F(AppFrame, LastCodeIsPerThreadAndStartsAtSuccess) {
    coded::record(-3);
    int seen = 0, after = 0;
    // The new thread must start at 1 despite the -3 recorded here, and its -5 must not come back.
    // join() runs before seen and after are read, so there is no race on them.
    std::thread([&] {
        seen = coded::last_code();
        coded::record(-5);
        after = coded::last_code();
    }).join();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(after, -5);
    EXPECT_EQ(coded::last_code(), -3);
}

TEST_F(AppFrame, Messages) {
    struct row {
        int code;
        const char* text;
    };
    // The last two codes have no row and get the default text. The smallest int is written as a
    // difference because 2147483648 does not fit in an int.
    const row rows[] = {
        {1, "成功"}, {-3, "内存不足"}, {-7, "first"}, {2, "未知错误"}, {-2147483647 - 1, "未知错误"}};
    for (const row& r : rows) EXPECT_STREQ(coded::message(r.code), r.text) << r.code;
}

TEST_F(AppFrame, FreeHandleBody) {
    struct thing {
        int value = 0;
    };
    int released = 0;
    EXPECT_EQ(coded::free_handle("FreeThing", static_cast<thing*>(nullptr), [&](thing*) { ++released; }), -1);
    EXPECT_EQ(coded::last_code(), -1);
    EXPECT_EQ(released, 0);
    // Three lines exactly: the handle is journaled between entry and exit, and a null one is
    // answered by its code without a further report.
    const std::vector<std::string> null_lines = {"FreeThing: >>>>", "FreeThing: Input `handle`: (nil)",
                                                 "FreeThing: <<<<"};
    EXPECT_EQ(g_journal.lines, null_lines);

    g_journal.lines.clear();
    // Deleting is the callback's work, which is why the frame can serve handles of any type.
    EXPECT_EQ(coded::free_handle("FreeThing", new thing,
                                 [&](thing* t) {
                                     ++released;
                                     delete t;
                                 }),
              1);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(coded::last_code(), 1);

    // A release that throws is one more failure of the call.
    thing kept;
    // The handle is a local object; the callback throws without freeing it, and its -6 becomes the
    // answer in place of success.
    EXPECT_EQ(coded::free_handle("FreeThing", &kept, [](thing*) { throw coded_error("busy", -6); }), -6);
}

TEST_F(AppFrame, FreeMemoryBody) {
    EXPECT_EQ(coded::free_memory("FreeMemory", nullptr), -2);
    EXPECT_EQ(coded::last_code(), -2);
    const std::vector<std::string> lines = {"FreeMemory: >>>>", "FreeMemory: Input `mem`: (nil)",
                                            "FreeMemory: <<<<"};
    EXPECT_EQ(g_journal.lines, lines);
    // The buffer is handed over here, and the test keeps no pointer to it.
    EXPECT_EQ(coded::free_memory("FreeMemory", qv::base::new_caller_buffer("ab", 2, true)), 1);
    EXPECT_EQ(coded::last_code(), 1);
}

// object_of reads the held object through a member pointer. A null handle and a handle whose
// shared_ptr is empty both give null, so a caller needs one check for the two.
TEST_F(AppFrame, HandleCheck) {
    struct object {
        int value = 7;
    };
    struct handle {
        std::shared_ptr<object> held;
    };
    handle h{std::make_shared<object>()};
    handle empty;
    EXPECT_EQ(qv::base::object_of(&h, &handle::held), h.held.get());
    EXPECT_EQ(qv::base::object_of(&empty, &handle::held), nullptr);
    EXPECT_EQ(qv::base::object_of(static_cast<handle*>(nullptr), &handle::held), nullptr);
}

TEST_F(AppFrame, RegisteredHandles) {
    qv::base::app_handle_registry live;
    // Only the addresses matter: they stand for handles, and nothing is freed.
    int a = 0, b = 0;
    live.add(&a);
    EXPECT_TRUE(live.contains(&a));
    EXPECT_FALSE(live.contains(&b));
    // A Free function that knows its handles answers bad_handle for others.
    auto release = [&](int* h) { return live.remove(h) ? 1 : -1; };
    EXPECT_EQ(coded::free_handle("FreeThing", &b, release), -1);
    EXPECT_EQ(coded::free_handle("FreeThing", &a, release), 1);
    // The first release took the address out of the registry, so remove finds nothing and the
    // lambda answers -1.
    EXPECT_EQ(coded::free_handle("FreeThing", &a, release), -1) << "a handle released twice";
    EXPECT_EQ(coded::last_code(), -1);
    EXPECT_FALSE(live.contains(&a));
}

TEST_F(AppFrame, CallerBuffers) {
    // The two characters take three UTF-8 bytes each. Seven bytes are compared below, so the
    // terminator asked for by the last argument is covered too.
    std::unique_ptr<unsigned char[]> text(qv::base::new_caller_buffer("名字", 6, true));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::memcmp(text.get(), "名字\0", 7), 0);
    std::unique_ptr<unsigned char[]> bytes(qv::base::new_caller_buffer("\0\1\2", 3, false));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes.get(), "\0\1\2", 3), 0);
    std::unique_ptr<unsigned char[]> none(qv::base::new_caller_buffer(nullptr, 0, false));
    EXPECT_NE(none, nullptr) << "an empty copy is still an array the caller can free";
    std::unique_ptr<unsigned char[]> terminated(qv::base::new_caller_buffer(nullptr, 0, true));
    ASSERT_NE(terminated, nullptr);
    EXPECT_EQ(terminated[0], 0);
    // The largest size_t plus one for the terminator wraps to 0; the answer has to be null, not an
    // array too small for the copy.
    EXPECT_EQ(qv::base::new_caller_buffer("x", static_cast<std::size_t>(-1), true), nullptr)
        << "a size that wraps around";
}

}  // namespace
