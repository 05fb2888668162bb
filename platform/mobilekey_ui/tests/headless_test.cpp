// The headless back end in process: the window as files in a private
// directory, driven through "command" and Close from a second thread, read
// back by zbarimg; the directory rules; the alerts; the choice of the back
// end where no Qt platform can start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mkui_test_support.h"
#include "quenz_mobilekey_ui.h"
#include "temp_dir.h"

using namespace mkui_test;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Gives each test its own temporary directory and points the library at a "ui" path inside it,
// with the file back end chosen. Show blocks its caller until the window ends, so most tests start
// a driver thread first, wait there for "state" to read "open", act on the window, and join before
// they check what the driver stored.
class MobileKeyUIHeadless : public testing::Test {
protected:
    void SetUp() override {
        ui_ = dir_ / "ui";
        // Made by the library (mode 0700); no display, so nothing but the
        // setting decides.
        env_.emplace_back(std::make_unique<scoped_env>("QUENZ_MOBILEKEY_UI_DIR", ui_.c_str()));
        env_.emplace_back(std::make_unique<scoped_env>("QUENZ_MOBILEKEY_UI", "headless"));
        // A null value stands for an unset variable. The tests that need another setting put a
        // second scoped_env over these for the length of a row.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env_.emplace_back(std::make_unique<scoped_env>(name, nullptr));
    }

    std::string file(const char* name) const { return ui_ + "/" + name; }
    // The comparison is exact, so "state" holds the bare word without a line break. Before the
    // first window the file is missing, read_file answers nullopt, and that simply compares
    // unequal.
    bool window_open() const { return read_file(file("state")) == std::optional<std::string>("open"); }

    // Writes a command as a client should (whole, by rename) and waits until
    // the window took it.
    void command(const std::string& word) {
        // Written beside "command", so the rename stays in one file system and replaces the name
        // in one step: the window can't read half a word.
        const std::string temporary = file(".command.new");
        FILE* out = std::fopen(temporary.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(word.c_str(), out);
        std::fclose(out);
        ASSERT_EQ(std::rename(temporary.c_str(), file("command").c_str()), 0);
        // The window removes "command" when it takes it, so the file's absence is the
        // acknowledgement. This also keeps the words of a list apart, as the next one can't
        // overwrite one that is still waiting.
        ASSERT_TRUE(wait_until([&] { return !exists(file("command")); })) << "not taken: " << word;
    }

    // What a window leaves behind, however it ended.
    void expect_closed_files() {
        EXPECT_FALSE(exists(file("qrcode.txt")));
        EXPECT_FALSE(exists(file("qrcode.pbm")));
        EXPECT_FALSE(exists(file("command")));
        // "state" outlives the window and changes its word instead of vanishing, while the files
        // that held the text must be gone.
        EXPECT_EQ(read_file(file("state")), std::optional<std::string>("closed"));
        EXPECT_EQ(QuenzMobileKeyUIIsQRCodeWindowOpened(), 0);
    }

    // Members are destroyed in reverse order, so the environment settings go before the directory
    // they name.
    quenz::test::temp_dir dir_{"mkui"};
    std::string ui_;
    std::vector<std::unique_ptr<scoped_env>> env_;
};

// The ways a shown window ends, and what the auto-show choice does on the
// way.
TEST_F(MobileKeyUIHeadless, CommandsAndCloseEndTheWindow) {
    struct row {
        const char* name;
        // In seconds; 0 and negative values set no limit, so such a row ends only through a
        // command or Close.
        int timeout;
        bool with_options;
        int32_t auto_show, allow_change;
        bool with_callback;
        std::vector<std::string> commands;  // each taken before the next
        bool close_call;                    // then Close from the driver thread
        // 1 when Close ended the window, -3 when the word "close" did, as if a user had closed it.
        int expected;
        std::vector<int32_t> states;  // the callback's calls
    };
    // The callback gets the state after the change: "toggle twice from on" starts at 1, so it
    // reports 0 and then 1. Blanks around a word are dropped, but case and extra words count, so "
    // close\n" closes while "TOGGLE" and "close now" do nothing. Ignored words are still taken, or
    // command() would wait in vain.
    const std::vector<row> rows = {
        {"close word", 0, true, 0, 0, true, {"close"}, false, -3, {}},
        {"close word with blanks", 0, true, 0, 0, true, {" close\n"}, false, -3, {}},
        {"Close call", 0, true, 0, 0, true, {}, true, 1, {}},
        {"Close call after a time-out of none (-5)", -5, true, 0, 0, true, {}, true, 1, {}},
        {"toggle from off", 0, true, 0, 1, true, {"toggle", "close"}, false, -3, {1}},
        {"toggle twice from on", 0, true, 1, 1, true, {"toggle", "toggle", "close"}, false, -3, {0, 1}},
        {"toggle, then Close call", 30, true, 1, 1, true, {"toggle"}, true, 1, {0}},
        {"toggle refused without allow-change", 0, true, 1, 0, true, {"toggle", "close"}, false, -3, {}},
        {"toggle without a callback", 0, true, 0, 1, false, {"toggle", "close"}, false, -3, {}},
        {"no options record", 0, false, 0, 0, false, {"toggle", "close"}, false, -3, {}},
        {"unknown words ignored", 0, true, 0, 1, true, {"shutdown", "TOGGLE", "close now", ""}, true, 1, {}},
    };
    const std::string text = pairing_text();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Made anew for each row so that calls start empty; it has to live until Show returns,
        // since the options carry its address to the callback.
        recorder record;
        QUENZ_MOBILEKEY_UI_OPTIONS options = {r.auto_show, r.allow_change, &record,
                                              r.with_callback ? &recorder::on_changed : nullptr};
        // -100 is none of the expected answers, so a driver that never reached its calls can't
        // pass by chance.
        int close_answer = -100, open_during = -100;
        std::thread driver([&] {
            ASSERT_TRUE(wait_until([&] { return window_open(); }));
            for (const std::string& word : r.commands) {
                // Checked before each word: with the window gone nobody would take the command,
                // and the wait would run to its full limit.
                ASSERT_TRUE(window_open()) << "ended before: " << word;
                command(word);
            }
            if (r.close_call) {
                open_during = QuenzMobileKeyUIIsQRCodeWindowOpened();
                // The second argument has no bearing on the results seen here; Close ends the
                // window whichever number it is given.
                close_answer = QuenzMobileKeyUICloseQRCodeWindow(nullptr, 7);
            }
        });
        const int shown = QuenzMobileKeyUIShowQRCodeWindow(nullptr, r.timeout, text.c_str(),
                                                           r.with_options ? &options : nullptr);
        // The driver writes plain integers, so they may be read only after the join.
        driver.join();
        EXPECT_EQ(shown, r.expected);
        if (r.close_call) {
            EXPECT_EQ(open_during, 1);
            EXPECT_EQ(close_answer, 1);
        }
        std::vector<int32_t> states;
        for (const recorder::call& call : record.calls) {
            states.push_back(call.state);
            EXPECT_EQ(call.user, &record);
            EXPECT_NE(call.window, nullptr);
            // All calls from one window must carry the same handle, which the callback may use as
            // a parent for its own alert.
            EXPECT_EQ(call.window, record.calls.front().window);
        }
        EXPECT_EQ(states, r.states);
        expect_closed_files();
        // Nothing is open now: Close does nothing.
        EXPECT_EQ(QuenzMobileKeyUICloseQRCodeWindow(nullptr, 7), 0);
    }
}

TEST_F(MobileKeyUIHeadless, TimeOutEndsTheWindow) {
    const auto start = steady_clock::now();
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 1, pairing_text().c_str(), nullptr), -2);
    const auto took = steady_clock::now() - start;
    // Only the lower bound is checked: a loaded machine may take longer than the one second asked
    // for, but the window must not end early.
    EXPECT_GE(took, milliseconds(1000));
    expect_closed_files();
}

// The files of an open window: the text, a code zbarimg reads back to the
// same text, both private; nothing of the text outside them.
TEST_F(MobileKeyUIHeadless, OpenWindowFiles) {
    const std::string text = pairing_text(200);
    ASSERT_EQ(text.size(), 200u);
    // A snapshot taken while the window is open, because the files are gone once Show returns. The
    // defaults of -1 and nullopt match no expected value, so a step that was not reached shows up
    // as a failure.
    struct seen {
        int dir_mode = -1;
        std::optional<std::string> txt, pbm;
        int txt_mode = -1, pbm_mode = -1, state_mode = -1;
        std::string decoded;
        std::set<std::string> names;
    } seen;
    testing::internal::CaptureStderr();
    std::thread driver([&] {
        if (!wait_until([&] { return window_open(); })) return;
        seen.dir_mode = mode_of(ui_);
        seen.txt = read_file(file("qrcode.txt"));
        seen.pbm = read_file(file("qrcode.pbm"));
        seen.txt_mode = mode_of(file("qrcode.txt"));
        seen.pbm_mode = mode_of(file("qrcode.pbm"));
        seen.state_mode = mode_of(file("state"));
        // zbarimg runs as a separate process on the real file, so this has to finish before the
        // Close below removes the picture.
        seen.decoded = zbar_decode(file("qrcode.pbm"));
        seen.names = names_in(ui_);
        QuenzMobileKeyUICloseQRCodeWindow(nullptr, 1);
    });
    const int shown = QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, text.c_str(), nullptr);
    driver.join();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(seen.dir_mode, 0700);
    EXPECT_EQ(seen.txt, text);
    EXPECT_EQ(seen.decoded, text);
    EXPECT_EQ(seen.txt_mode, 0600);
    EXPECT_EQ(seen.pbm_mode, 0600);
    EXPECT_EQ(seen.state_mode, 0600);
    // No temporary file stays.
    EXPECT_EQ(seen.names, (std::set<std::string>{"qrcode.pbm", "qrcode.txt", "state"}));
    // A binary PBM, 4 pixels a module, 4 modules of quiet zone: the side
    // holds a whole QR version (17 + 4v modules) and 8 more.
    ASSERT_TRUE(seen.pbm.has_value());
    int width = 0, height = 0, consumed = 0;
    // %n is not counted in the result, hence 2; it stores the header's length, where the pixels
    // begin. The line break in the format would skip further white space, but the first pixel byte
    // is 0 in the white margin, which ends the scan there.
    ASSERT_EQ(std::sscanf(seen.pbm->c_str(), "P4\n%d %d\n%n", &width, &height, &consumed), 2);
    EXPECT_EQ(width, height);
    EXPECT_EQ(width % 4, 0);
    // Takes off the quiet zone, 4 modules on each side. For example, a version 10 code has 57
    // modules and a picture of (57 + 8) * 4 = 260 pixels; 260 / 4 - 8 gives 57 again, and 57 - 17
    // = 40 is a multiple of 4. Version 1, the smallest, has 21.
    const int modules = width / 4 - 8;
    EXPECT_GE(modules, 21);
    EXPECT_EQ((modules - 17) % 4, 0);
    // PBM packs eight pixels into a byte and pads each row to a whole byte: 260 pixels take (260 +
    // 7) / 8 = 33 bytes, the last one half used.
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    EXPECT_EQ(seen.pbm->size(),
              static_cast<std::size_t>(consumed) + row_bytes * static_cast<std::size_t>(height));
    // Makes sure that row 16 is wholly there before it is indexed, as a failed EXPECT above does
    // not stop the test.
    if (seen.pbm->size() > static_cast<std::size_t>(consumed) + row_bytes * 17) {
        const unsigned char* pixels = reinterpret_cast<const unsigned char*>(seen.pbm->data()) + consumed;
        // The quiet zone is white; the finder pattern's corner module (row
        // and column 16 to 19 in pixels) is black.
        EXPECT_EQ(pixels[0], 0);
        // The quiet zone is 4 * 4 = 16 pixels, so row 16 is the first with code in it and byte 2
        // covers columns 16 to 23. The high bit is the leftmost pixel, so the mask picks columns
        // 20 to 23, which lie in the black top edge of the finder pattern; a set bit is black.
        EXPECT_EQ(pixels[16 * row_bytes + 2] & 0x0F, 0x0F);
    }
    // The opening 40 bytes are enough to notice the text in a message, even one that cuts it
    // short.
    EXPECT_EQ(errors.find(text.substr(0, 40)), std::string::npos) << errors;
    expect_closed_files();
}

TEST_F(MobileKeyUIHeadless, SecondShowIsRefusedAndLeavesTheFirstAlone) {
    const std::string first = pairing_text(120), second = pairing_text(150);
    int second_answer = -100;
    bool first_intact = false;
    std::thread driver([&] {
        if (!wait_until([&] { return window_open(); })) return;
        // Runs while the main thread is still inside the first Show. It must answer at once: if it
        // waited for the first window, the Close further down would never be reached.
        second_answer = QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, second.c_str(), nullptr);
        // Looked at after the refusal and before Close, so it tells whether the second call
        // touched the state, the text or the open flag of the first window.
        first_intact = window_open() && read_file(file("qrcode.txt")) == std::optional<std::string>(first) &&
                       QuenzMobileKeyUIIsQRCodeWindowOpened() == 1;
        QuenzMobileKeyUICloseQRCodeWindow(nullptr, 1);
    });
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, first.c_str(), nullptr), 1);
    driver.join();
    EXPECT_EQ(second_answer, -1);
    EXPECT_TRUE(first_intact);
    expect_closed_files();
}

// Texts a QR code cannot show: refused before anything is written.
TEST_F(MobileKeyUIHeadless, UnshowableTextsWriteNothing) {
    // Made beforehand with the mode the library accepts, so the refusals below come from the texts
    // and not from the directory.
    ASSERT_EQ(::mkdir(ui_.c_str(), 0700), 0);
    std::string secret;
    while (secret.size() < 3000) secret += "SECRET-";
    // The loop stops at 429 * 7 = 3003 bytes; this cuts the text to the 3,000 named in the table.
    secret.resize(3000);
    // Version 40 at level M holds 2,331 bytes. A lower-case letter is outside the QR alphanumeric
    // set, so each one needs a full byte and the limit applies as it stands.
    const std::string just_over(2332, 'x');
    struct row {
        const char* name;
        const char* text;
    };
    const row rows[] = {
        {"NULL", nullptr},
        {"empty", ""},
        {"3,000 bytes", secret.c_str()},
        {"one byte more than version 40-M holds", just_over.c_str()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 1, r.text, nullptr), -1);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(errors.empty());
        // The refusal has to be reported, but without quoting the text, which may hold a password.
        EXPECT_EQ(errors.find("SECRET-SECRET"), std::string::npos) << errors;
        EXPECT_EQ(names_in(ui_), std::set<std::string>{});
        EXPECT_EQ(QuenzMobileKeyUIIsQRCodeWindowOpened(), 0);
    }
    // The largest text that fits is shown.
    const std::string largest(2331, 'x');
    std::string decoded;
    std::thread driver([&] {
        if (!wait_until([&] { return window_open(); })) return;
        decoded = zbar_decode(file("qrcode.pbm"));
        QuenzMobileKeyUICloseQRCodeWindow(nullptr, 1);
    });
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, largest.c_str(), nullptr), 1);
    driver.join();
    EXPECT_EQ(decoded, largest);
}

// Directories the text must not go to: refused, named on standard error,
// and left as they were.
TEST_F(MobileKeyUIHeadless, UnusableDirectoriesAreRefused) {
    // Acceptable in itself, so the row that links to it can be refused only because of the link.
    // It is listed at the end to show that nothing was written through that link.
    const std::string good = dir_ / "good";
    ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
    struct row {
        const char* name;
        // A function, so that each directory is made when its row runs and a failure is reported
        // under that row's name.
        std::function<std::string()> make;  // answers the path to use
    };
    const std::vector<row> rows = {
        {"a link to a private directory",
         [&] {
             const std::string link = dir_ / "link";
             return ::symlink(good.c_str(), link.c_str()) == 0 ? link : "";
         }},
        {"group may read",
         [&] {
             // mkdir's mode is narrowed by the umask, so chmod sets the exact bits afterwards.
             // Group access is the only thing wrong with this directory.
             const std::string path = dir_ / "group";
             ::mkdir(path.c_str(), 0700);
             ::chmod(path.c_str(), 0750);
             return path;
         }},
        {"others may enter",
         [&] {
             // One bit beyond 0700, the right to enter for others, is enough for a refusal.
             const std::string path = dir_ / "other";
             ::mkdir(path.c_str(), 0700);
             ::chmod(path.c_str(), 0701);
             return path;
         }},
        {"a file",
         [&] {
             const std::string path = dir_ / "file";
             FILE* f = std::fopen(path.c_str(), "w");
             if (f != nullptr) std::fclose(f);
             return path;
         }},
        {"parent missing", [&] { return dir_ / "missing/ui"; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = r.make();
        ASSERT_FALSE(path.empty());
        scoped_env where("QUENZ_MOBILEKEY_UI_DIR", path.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 1, pairing_text().c_str(), nullptr), -1);
        // The answer is 0 because the line can't be logged in this directory, yet it still appears
        // on standard error, which is checked below.
        EXPECT_EQ(QuenzMobileKeyUIShowAlert(nullptr, "t", "x", 1), 0);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("\"" + path + "\""), std::string::npos) << errors;
        EXPECT_NE(errors.find("1\tt\tx\n"), std::string::npos) << errors;
        EXPECT_EQ(QuenzMobileKeyUIIsQRCodeWindowOpened(), 0);
    }
    EXPECT_EQ(names_in(good), std::set<std::string>{});
    // The library refuses a directory that is too open; it does not tighten the mode itself.
    EXPECT_EQ(mode_of(dir_ / "group"), 0750);
    // Only the last part of the path may be created, not its missing parents.
    EXPECT_FALSE(exists(dir_ / "missing"));
}

TEST_F(MobileKeyUIHeadless, DirectoryOfAnotherUserIsRefused) {
    const std::string theirs = dir_ / "theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    // Any user id but the caller's own will do; the second number serves when the test itself runs
    // as 65534.
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    // A group of -1 leaves the group as it is. Giving a file away needs privileges, so an ordinary
    // user skips the test here. The mode stays 0700, which leaves the owner as the only ground for
    // refusal.
    if (::chown(theirs.c_str(), other, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "cannot give a directory to another user here (not root)";
    scoped_env where("QUENZ_MOBILEKEY_UI_DIR", theirs.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 1, pairing_text().c_str(), nullptr), -1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("\"" + theirs + "\""), std::string::npos) << errors;
    EXPECT_EQ(names_in(theirs), std::set<std::string>{});
}

// Without QUENZ_MOBILEKEY_UI_DIR (or with it empty) the directory is in
// XDG_RUNTIME_DIR.
TEST_F(MobileKeyUIHeadless, DefaultDirectoryInRuntimeDir) {
    // An empty value must count as unset and not as a path of its own.
    for (const char* own : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(own == nullptr ? "unset" : "empty");
        quenz::test::temp_dir runtime("mkui-runtime");
        scoped_env where("QUENZ_MOBILEKEY_UI_DIR", own);
        scoped_env xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
        const std::string expected = runtime / "quenz-mobilekey-ui";
        bool seen = false;
        std::thread driver([&] {
            // window_open() looks in the fixture's directory, so this waits for the picture at the
            // expected place. Close follows even if the wait fails, because a Show without a
            // time-out would otherwise block the test.
            seen = wait_until([&] { return exists(expected + "/qrcode.pbm"); });
            QuenzMobileKeyUICloseQRCodeWindow(nullptr, 1);
        });
        EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, "abc", nullptr), 1);
        driver.join();
        EXPECT_TRUE(seen);
        EXPECT_EQ(mode_of(expected), 0700);
        EXPECT_EQ(read_file(expected + "/state"), std::optional<std::string>("closed"));
    }
}

// A close that comes while Show is still building its window ends it with
// 1; one that came before Show does not touch a later window; a command
// left from an earlier window is dropped.
TEST_F(MobileKeyUIHeadless, CloseRacesAndLeftovers) {
    // Repeated because Close lands at a different moment of Show's start each time.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // The closer ends with the first Close that finds a window. The flag ends it when Show
        // returns for another reason, such as a refusal or its 20-second limit; otherwise the join
        // would wait for ever.
        std::atomic<bool> stop{false};
        std::thread closer([&] {
            while (!stop && QuenzMobileKeyUICloseQRCodeWindow(nullptr, 1) == 0) std::this_thread::yield();
        });
        const int shown = QuenzMobileKeyUIShowQRCodeWindow(nullptr, 20, pairing_text().c_str(), nullptr);
        stop = true;
        closer.join();
        EXPECT_EQ(shown, 1);
        expect_closed_files();
    }

    // Answers 0 and must leave no trace: were it remembered, the next Show would end before the
    // driver saw its window.
    EXPECT_EQ(QuenzMobileKeyUICloseQRCodeWindow(nullptr, 1), 0);
    // The directory exists by now, made in the rounds above. The word is put there before Show
    // starts, as if an earlier window had not taken it.
    FILE* stale = std::fopen(file("command").c_str(), "w");
    ASSERT_NE(stale, nullptr);
    std::fputs("close", stale);
    std::fclose(stale);
    std::thread driver([&] {
        if (!wait_until([&] { return window_open(); })) return;
        // Long enough for the window to read "command" a few times.
        std::this_thread::sleep_for(milliseconds(350));
        QuenzMobileKeyUICloseQRCodeWindow(nullptr, 1);
    });
    // The result tells the two apart: 1 means the driver's Close ended the window, while the
    // leftover "close" would have given -3.
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, pairing_text().c_str(), nullptr), 1);
    driver.join();
    expect_closed_files();
}

// One line per alert, in "alerts.log" (private) and on standard error.
TEST_F(MobileKeyUIHeadless, AlertsAreLines) {
    struct row {
        const char* title;
        const char* text;
        int kind;
        int expected;
        const char* line;  // nullptr: none
    };
    // Each tab, line feed and carriage return becomes one blank, so "\r\n" leaves two and a line
    // keeps exactly its two separating tabs. The kind is written as given, even the unknown 7; a
    // null title leaves its field empty, and a null text is refused with -1 and writes nothing.
    const row rows[] = {
        {"移动电子密钥", "修改成功", 1, 1, "1\t移动电子密钥\t修改成功"},
        {"移动电子密钥", "修改失败，No such file or directory", 3, 1,
         "3\t移动电子密钥\t修改失败，No such file or directory"},
        {"tab\there", "two\nlines\r\nand a tab\t", 7, 1, "7\ttab here\ttwo lines  and a tab "},
        {nullptr, "no title", 2, 1, "2\t\tno title"},
        {"no text", nullptr, 1, -1, nullptr},
    };
    // Gathers the lines of all rows, since "alerts.log" is appended to and not rewritten by each
    // alert.
    std::string expected_log;
    for (const row& r : rows) {
        SCOPED_TRACE(r.text != nullptr ? r.text : "NULL");
        testing::internal::CaptureStderr();
        EXPECT_EQ(QuenzMobileKeyUIShowAlert(nullptr, r.title, r.text, r.kind), r.expected);
        const std::string errors = testing::internal::GetCapturedStderr();
        if (r.line != nullptr) {
            EXPECT_EQ(errors, std::string(r.line) + "\n");
            expected_log += std::string(r.line) + "\n";
        }
    }
    EXPECT_EQ(read_file(file("alerts.log")), expected_log);
    EXPECT_EQ(mode_of(file("alerts.log")), 0600);
    // No window was shown in this test, so the alerts alone must have made the directory with its
    // private mode.
    EXPECT_EQ(mode_of(ui_), 0700);
}

// Where no Qt platform can start: the unset setting falls back to files,
// "qt" refuses (and alerts go to standard error) without ending the
// process, an unknown setting is reported and taken as unset.
TEST_F(MobileKeyUIHeadless, BackendChoiceWithoutDisplay) {
    struct row {
        const char* name;
        const char* setting;
        const char* display;
        bool headless;  // else refused
    };
    // ":65000" names a display that is set but can't be reached, unlike the rows without one. It
    // shows that the choice depends on whether Qt can really start, not on DISPLAY being present.
    const row rows[] = {
        {"unset, no display", nullptr, nullptr, true},
        {"empty, no display", "", nullptr, true},
        {"unset, a display that refuses", nullptr, ":65000", true},
        {"unknown setting", "gtk", nullptr, true},
        {"qt, no display", "qt", nullptr, false},
        {"qt, a display that refuses", "qt", ":65000", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Replaces the fixture's "headless" for this row, so the library has to choose for itself.
        scoped_env setting("QUENZ_MOBILEKEY_UI", r.setting);
        scoped_env display("DISPLAY", r.display);
        bool files_seen = false;
        std::thread driver([&] {
            // A refused Show opens no window, so the wait is bound to run out; the shorter limit
            // keeps those rows quick. The Close after it then finds nothing to end.
            files_seen = wait_until([&] { return window_open(); }, milliseconds(r.headless ? 30000 : 1500));
            QuenzMobileKeyUICloseQRCodeWindow(nullptr, 1);
        });
        testing::internal::CaptureStderr();
        const int shown = QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, pairing_text().c_str(), nullptr);
        const int alerted = QuenzMobileKeyUIShowAlert(nullptr, "移动电子密钥", "修改成功", 1);
        const std::string errors = testing::internal::GetCapturedStderr();
        driver.join();
        EXPECT_EQ(shown, r.headless ? 1 : -1);
        EXPECT_EQ(files_seen, r.headless);
        // 0 tells the caller that no back end took the alert, though its line is still printed, as
        // the check below expects of every row.
        EXPECT_EQ(alerted, r.headless ? 1 : 0);
        EXPECT_NE(errors.find("1\t移动电子密钥\t修改成功\n"), std::string::npos) << errors;
        if (!r.headless) {
            EXPECT_NE(errors.find("cannot be shown"), std::string::npos) << errors;
        }
        if (r.setting != nullptr && std::string(r.setting) == "gtk") {
            EXPECT_NE(errors.find("\"gtk\""), std::string::npos) << errors;
        }
        EXPECT_EQ(QuenzMobileKeyUIIsQRCodeWindowOpened(), 0);
    }
}

}  // namespace
