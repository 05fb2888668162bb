// The display probe against a real X server (Xvfb, started here on a free
// display) and against displays that cannot be reached.
#include "qv/base/display_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <optional>
#include <string>

#include "scoped_env.h"

namespace {

using quenz::test::scoped_env;

// An Xvfb on a display it chooses itself (-displayfd), stopped at the end.
class xvfb {
public:
    xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp(QUENZ_XVFB, QUENZ_XVFB, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "64x64x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[32] = {};
        size_t used = 0;
        // Xvfb writes the number and a newline once it accepts connections.
        while (used < sizeof(buffer) - 1) {
            const ssize_t n = read(fds[0], buffer + used, sizeof(buffer) - 1 - used);
            if (n <= 0) break;
            used += static_cast<size_t>(n);
            if (buffer[used - 1] == '\n') break;
        }
        close(fds[0]);
        if (used > 1) display_ = ":" + std::string(buffer, used - 1);
    }
    ~xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct probe_case {
    const char* why;
    std::optional<std::string> platform;
    std::optional<std::string> x_display;  // "LIVE" is replaced by the running Xvfb
    std::optional<std::string> wayland;
    bool usable;
};

TEST(DisplayProbe, PlatformsAndDisplays) {
    xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::string dead = ":" + std::to_string(4000 + getpid() % 1000);  // no server there
    // A client of the live server for the whole table, as in a desktop
    // session: without one, each probe's leaving resets the server.
    const std::string live = ":" + server.display().substr(1);
    xcb_connection_t* session = xcb_connect(live.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(session), 0);

    const probe_case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, false},
        {"empty settings", "", "", "", false},
        {"offscreen needs no display", "offscreen", std::nullopt, std::nullopt, true},
        {"minimal needs no display", "minimal", std::nullopt, std::nullopt, true},
        {"platform options ignored", "offscreen:fontengine=freetype", std::nullopt, std::nullopt, true},
        {"live X display", std::nullopt, "LIVE", std::nullopt, true},
        {"xcb named, live display", "xcb", "LIVE", std::nullopt, true},
        {"dead X display", std::nullopt, dead, std::nullopt, false},
        {"malformed X display", std::nullopt, "no-such-host-and-no-number", std::nullopt, false},
        {"xcb named, dead display", "xcb", dead, std::nullopt, false},
        {"xcb named, wayland only", "xcb", std::nullopt, "wayland-0", false},
        {"wayland session", std::nullopt, std::nullopt, "wayland-0", true},
        {"wayland named without WAYLAND_DISPLAY", "wayland", "LIVE", std::nullopt, false},
        {"list with a usable entry", "wayland;xcb", "LIVE", std::nullopt, true},
        {"list without a usable entry", "wayland;xcb", dead, std::nullopt, false},
        {"other platforms are Qt's to judge", "vnc", std::nullopt, std::nullopt, true},
    };
    for (const probe_case& c : cases) {
        std::optional<std::string> x = c.x_display;
        if (x == std::string("LIVE")) x = server.display();
        scoped_env platform("QT_QPA_PLATFORM", c.platform);
        scoped_env display("DISPLAY", x);
        scoped_env wayland("WAYLAND_DISPLAY", c.wayland);
        const qv::base::display_probe probe;
        EXPECT_EQ(probe.usable(), c.usable) << c.why;
        if (c.usable) {
            EXPECT_EQ(probe.why_not(), "") << c.why;
        } else {
            EXPECT_FALSE(probe.why_not().empty()) << c.why;
            EXPECT_EQ(probe.why_not().find('\n'), std::string::npos) << c.why;
        }
    }
    xcb_disconnect(session);
}

// An X server whose last client leaves resets and refuses connections for a
// moment (Xvfb as xvfb-run starts it). The probe, the first client of a new
// server, holds its connection until released, so the connection made right
// after it (Qt's) finds the server up. A probe that hung up at once failed
// this about every other time; each round has a server of its own.
TEST(DisplayProbe, HoldsItsConnectionUntilReleased) {
    scoped_env platform("QT_QPA_PLATFORM", std::nullopt);
    scoped_env wayland("WAYLAND_DISPLAY", std::nullopt);
    for (int round = 0; round < 6; ++round) {
        xvfb server;
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        scoped_env display("DISPLAY", server.display());
        qv::base::display_probe probe;
        ASSERT_TRUE(probe.usable()) << "round " << round << ": " << probe.why_not();
        xcb_connection_t* next = xcb_connect(nullptr, nullptr);
        const int error = xcb_connection_has_error(next);
        probe.release();
        probe.release();  // twice is harmless
        xcb_disconnect(next);
        ASSERT_EQ(error, 0) << "round " << round << ": the server refused the connection after the probe";
    }
}

TEST(DisplayProbe, ReasonNamesTheDisplay) {
    scoped_env platform("QT_QPA_PLATFORM", std::nullopt);
    scoped_env wayland("WAYLAND_DISPLAY", std::nullopt);
    {
        scoped_env display("DISPLAY", std::nullopt);
        const qv::base::display_probe probe;
        EXPECT_FALSE(probe.usable());
        EXPECT_NE(probe.why_not().find("DISPLAY"), std::string::npos) << probe.why_not();
    }
    {
        scoped_env display("DISPLAY", ":4999");
        const qv::base::display_probe probe;
        EXPECT_FALSE(probe.usable());
        EXPECT_NE(probe.why_not().find("\":4999\""), std::string::npos) << probe.why_not();
    }
}

}  // namespace
