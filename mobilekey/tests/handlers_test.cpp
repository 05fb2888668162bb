// The handlers in process, where a test can reach what a requester cannot:
// a QR window already open when SHOW_QRCODE comes (the service's own
// requests are served one at a time), online users made directly, and the
// child process that runs the configuration tool (its arguments,
// descriptors, signals, and a wait that a signal cuts short).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QuenzMobileKey/ChildProcess.h"
#include "QuenzMobileKey/LudorNotifier.h"
#include "QuenzMobileKey/MessageImplement.h"
#include "QuenzMobileKey/MqttCommunication.h"
#include "QuenzMobileKey/ServiceStartup.h"
#include "QuenzMobileKey/User.h"
#include "alarm_storm.h"
#include "message_fixture.h"
#include "quenz_mobilekey_ui.h"
#include "temp_dir.h"

namespace {

using mobilekey_test::forced_draws;
using mobilekey_test::install_dir;
using mobilekey_test::read_file;
using mobilekey_test::shared_keys;
using mobilekey_test::wait_until;

std::string le32(int32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
    return out;
}

using Handler = int32_t (*)(int32_t, const unsigned char*, uint32_t, std::string&);

int32_t call(Handler handler, const std::string& data, std::string* reply = nullptr, int32_t pid = 4242) {
    std::string out;
    const int32_t status = handler(pid, reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<uint32_t>(data.size()), out);
    if (reply != nullptr) *reply = out;
    return status;
}

size_t user_count() {
    std::lock_guard<std::mutex> lock(User::g_mutex);
    return User::g_onlineUsers.size() + User::g_offlineUsers.size();
}

class MobileKeyHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write(R"({"Log": {"Enabled": false}, "Global": {"AutoShow": false},
                      "MQTT": {"DisplayAddress": "192.168.1.20:1883", "ServiceAddress": "127.0.0.1:1",
                               "Topic": "mk", "UserName": "user-7", "Password": "pw-0a9"}})");
        keys.install(dir);
        chmod(ui.path().c_str(), 0700);
        setenv("QUENZ_MOBILEKEY_UI", "headless", 1);
        setenv("QUENZ_MOBILEKEY_UI_DIR", ui.path().c_str(), 1);
        // Never connected: no handler here gets as far as the broker.
        static MqttCommunication* const handle =
            new MqttCommunication("127.0.0.1:1", "mk", "user-7", "pw", false);
        g_communication_handle = handle;
    }
    void TearDown() override {
        unsetenv("QUENZ_MOBILEKEY_UI_DIR");
        unsetenv("QUENZ_MOBILEKEY_UI");
    }

    install_dir dir;
    shared_keys keys;
    quenz::test::temp_dir ui{"mk_ui"};
};

// The window another SHOW_QRCODE would have to share: -4 at once, with no
// user made and the open window left alone, even with force.
TEST_F(MobileKeyHandlers, ShowWhileAWindowIsOpen) {
    std::atomic<int> result{99};
    std::thread window(
        [&] { result = QuenzMobileKeyUIShowQRCodeWindow(nullptr, 60, "mk://2|other", nullptr); });
    // Open as soon as it is being built; its files come a moment later.
    ASSERT_TRUE(wait_until([&] { return read_file(ui / "state") == "open"; }));
    const size_t users = user_count();
    const int32_t waiting = g_current_waiting_user_id.load();
    std::string reply;
    EXPECT_EQ(call(ipc_callback::on_show_qrcode_window, le32(1) + le32(30) + "ABinfo", &reply), -4);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(user_count(), users) << "a user was made for a window that cannot show";
    EXPECT_EQ(g_current_waiting_user_id.load(), waiting);
    EXPECT_EQ(QuenzMobileKeyUIIsQRCodeWindowOpened(), 1);
    EXPECT_EQ(read_file(ui / "qrcode.txt"), "mk://2|other");
    EXPECT_EQ(result.load(), 99);
    QuenzMobileKeyUICloseQRCodeWindow(nullptr, 0);
    window.join();
}

// A window that closed without its phone (another phone's leaving, say):
// not a pairing, whatever the last connected user was.
TEST_F(MobileKeyHandlers, ClosedWithoutTheConnection) {
    g_last_connected_user_id = 0x5151;
    std::thread closer([] {
        wait_until([] { return QuenzMobileKeyUIIsQRCodeWindowOpened() != 0; });
        LudorNotifier::Instance()->Disconnected(g_current_waiting_user_id.load());
    });
    std::string reply;
    EXPECT_EQ(call(ipc_callback::on_show_qrcode_window, le32(1) + le32(30), &reply), -4);
    closer.join();
    EXPECT_EQ(reply, "");
    EXPECT_EQ(g_current_waiting_user_id.load(), 0) << "the finished window is waited for no more";
}

// Online users in ascending id order, whatever order they were made in;
// counts, bounds and statuses.
TEST_F(MobileKeyHandlers, UsersByIndexAndStatus) {
    User::ChangeAllUserStatus(false);
    EXPECT_EQ(call(ipc_callback::on_get_user_count, ""), 0);
    EXPECT_EQ(call(ipc_callback::on_get_user_id, le32(0)), -8);
    EXPECT_EQ(call(ipc_callback::on_get_user_id, le32(-1)), -8);

    std::vector<std::shared_ptr<User>> users;
    {
        forced_draws draws(
            {forced_draws::for_id(0x7003), forced_draws::for_id(0x7001), forced_draws::for_id(0x7002)});
        for (int i = 0; i < 3; ++i) users.push_back(User::Create("", ""));
    }
    for (const auto& user : users) ASSERT_TRUE(user->IsValid());
    ASSERT_EQ(users[0]->GetId(), 0x7003);
    EXPECT_EQ(call(ipc_callback::on_get_user_status, le32(0x7001)), -11);
    EXPECT_EQ(call(ipc_callback::on_get_user_status, le32(0x7004)), -8);
    EXPECT_EQ(call(ipc_callback::on_get_user_status, ""), -8);

    users[0]->ChangeStatus(true);
    users[1]->ChangeStatus(true);
    EXPECT_EQ(call(ipc_callback::on_get_user_count, ""), 2);
    EXPECT_EQ(call(ipc_callback::on_get_user_id, le32(0)), 0x7001);
    EXPECT_EQ(call(ipc_callback::on_get_user_id, le32(1)), 0x7003);
    EXPECT_EQ(call(ipc_callback::on_get_user_id, ""), 0x7001) << "a missing index reads 0";
    EXPECT_EQ(call(ipc_callback::on_get_user_id, le32(2)), -7);
    EXPECT_EQ(call(ipc_callback::on_get_user_id, le32(-1)), -7);
    EXPECT_EQ(call(ipc_callback::on_get_user_status, le32(0x7003)), 1);
    EXPECT_EQ(call(ipc_callback::on_get_user_status, le32(0x7002)), -11);
    User::ChangeAllUserStatus(false);
}

// The auto-show map is keyed by the frame's process id sign-extended; the
// choice of one process is not another's.
TEST_F(MobileKeyHandlers, ProcessChoices) {
    std::string reply;
    EXPECT_EQ(call(ipc_callback::on_set_option, le32(4) + std::string(1, '\1'), nullptr, -1), 1);
    EXPECT_EQ(g_show_qrcode_map.count(UINT64_MAX), 1u);
    EXPECT_TRUE(_can_show_qrcode(UINT64_MAX));
    EXPECT_FALSE(_can_show_qrcode(0xFFFFFFFFu)) << "the id was not sign-extended";
    EXPECT_EQ(call(ipc_callback::on_get_option, le32(4) + le32(0), &reply, -1), 1);
    EXPECT_EQ(reply, std::string(1, '\1'));
    EXPECT_EQ(call(ipc_callback::on_get_option, le32(4) + le32(0), &reply, 77), 1);
    EXPECT_EQ(reply, std::string(1, '\0'));
}

// ---- the child process -------------------------------------------------------

// What the child writes on standard output, which it shares with us.
std::string output_of(const std::function<void()>& run) {
    quenz::test::temp_dir tmp("mk_child");
    const std::string path = tmp / "out";
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDOUT_FILENO);
    close(file);
    run();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return read_file(path);
}

TEST(MobileKeyChildProcess, ArgumentsAsGiven) {
    mobilekey::ChildProcessResult result;
    const std::string out = output_of([&] {
        result =
            mobilekey::RunChildProcess("/usr/bin/printf", {"<%s>", "a b", "$HOME", "; touch x", "`id`", ""});
    });
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(out, "<a b><$HOME><; touch x><`id`><>");
}

TEST(MobileKeyChildProcess, Outcomes) {
    quenz::test::temp_dir tmp("mk_child");
    const std::string not_a_program = tmp / "settings.json";
    mobilekey_test::write_file(not_a_program, "{}", 0600);
    struct row {
        std::string program;
        std::vector<std::string> arguments;
        bool succeeded;
        std::string reason;
    };
    const row rows[] = {
        {"/bin/true", {}, true, ""},
        {"/bin/false", {}, false, "exit status 1"},
        {"/bin/sh", {"-c", "exit 3"}, false, "exit status 3"},
        {"/bin/sh", {"-c", "kill -KILL $$"}, false, "killed by signal 9"},
        {"/nonexistent/QuenzMobileKeyConfigTool", {}, false, "No such file or directory"},
        {not_a_program, {}, false, "Permission denied"},
        // A relative path is not looked up in PATH.
        {"true", {}, false, "No such file or directory"},
    };
    for (const row& r : rows) {
        const mobilekey::ChildProcessResult result = mobilekey::RunChildProcess(r.program, r.arguments);
        EXPECT_EQ(result.Succeeded(), r.succeeded) << r.program;
        EXPECT_EQ(result.Reason(), r.reason) << r.program;
    }
}

// Nothing of ours but 0, 1 and 2; no blocked and no ignored signal.
TEST(MobileKeyChildProcess, InheritsNoDescriptorOrSignalSettings) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int inherited = dup2(pipe_fds[0], 57);  // no close-on-exec
    ASSERT_EQ(inherited, 57);
    const std::string fds = output_of([] { mobilekey::RunChildProcess("/bin/ls", {"/proc/self/fd"}); });
    std::vector<int> numbers;
    for (size_t at = 0; at < fds.size();) {
        const size_t end = fds.find('\n', at);
        numbers.push_back(std::stoi(fds.substr(at, end - at)));
        at = end + 1;
    }
    // ls's own listing of the directory is the one more it may hold.
    EXPECT_LE(numbers.size(), 4u) << fds;
    for (int n : numbers) EXPECT_LE(n, 3) << fds;
    close(57);
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);
    struct sigaction ignore {};
    struct sigaction old_pipe {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);
    const std::string status =
        output_of([] { mobilekey::RunChildProcess("/bin/cat", {"/proc/self/status"}); });
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
    // Signals 32 and 33 are the C library's own: posix_spawn leaves them
    // ignored over the exec, and the new program's library takes them back
    // when it uses them. Every other signal must be at its default.
    const size_t ignored_at = status.find("SigIgn:\t");
    ASSERT_NE(ignored_at, std::string::npos) << status;
    const unsigned long long ignored = std::stoull(status.substr(ignored_at + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & ~0x180000000ULL, 0u) << status.substr(ignored_at, 24);
}

// A signal that interrupts the wait does not end it: the tool's end is
// still what counts.
TEST(MobileKeyChildProcess, WaitTakenUpAfterASignal) {
    mobilekey::ChildProcessResult result;
    std::chrono::steady_clock::duration elapsed{};
    int alarms = 0;
    {
        const quenz::test::alarm_storm storm(200);
        const auto start = std::chrono::steady_clock::now();
        result = mobilekey::RunChildProcess("/bin/sh", {"-c", "sleep 1; exit 4"});
        elapsed = std::chrono::steady_clock::now() - start;
        alarms = storm.count();
    }
    EXPECT_GE(alarms, 2);
    EXPECT_EQ(result.start_error, 0);
    EXPECT_EQ(result.Reason(), "exit status 4");
    EXPECT_GE(elapsed, std::chrono::seconds(1));
}

}  // namespace
