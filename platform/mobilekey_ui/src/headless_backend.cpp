#include "headless_backend.h"

#include <algorithm>
#include <chrono>

#include "diagnostics.h"
#include "private_directory.h"
#include "window_slot.h"

namespace quenz::mobilekey_ui {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kCommandPeriod{100};
// Pixels a module in "qrcode.pbm": enough for a scanner reading the file.
constexpr int kPbmScale = 4;

// What the window handed to the callback is here: the state of the open
// window, whose address stands for it.
struct headless_window {
    bool auto_show;
};

// One field of an alert line: the line stays one line of three fields.
std::string one_field(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

// Files of the open window, removed at every end.
class shown_files {
public:
    explicit shown_files(private_directory& directory) : directory_(directory) {}
    ~shown_files() {
        directory_.remove("qrcode.txt");
        directory_.remove("qrcode.pbm");
        if (opened_) {
            std::string why;
            if (!directory_.write_file("state", "closed", why)) report(why);
        }
    }
    shown_files(const shown_files&) = delete;
    shown_files& operator=(const shown_files&) = delete;

    bool open(const show_request& request, std::string& why) {
        if (!directory_.write_file("qrcode.txt", request.text, why)) return false;
        if (!directory_.write_file("qrcode.pbm", request.symbol.to_pbm(kPbmScale), why)) return false;
        opened_ = directory_.write_file("state", "open", why);
        return opened_;
    }

private:
    private_directory& directory_;
    bool opened_ = false;
};

int run_window(const show_request& request, private_directory& directory, headless_window& window) {
    window_slot& slot = window_slot::instance();
    const bool timed = request.timeout > 0;
    const steady_clock::time_point deadline =
        steady_clock::now() + std::chrono::seconds(timed ? request.timeout : 0);
    for (;;) {
        milliseconds wait = kCommandPeriod;
        if (timed) {
            // Rounded up: a wait cut to whole milliseconds would end the
            // window up to one early.
            const auto left = deadline - steady_clock::now();
            if (left <= steady_clock::duration::zero()) return QUENZ_MOBILEKEY_UI_TIMED_OUT;
            wait = std::min(wait, std::chrono::ceil<milliseconds>(left));
        }
        if (slot.wait_for_close(wait)) return QUENZ_MOBILEKEY_UI_CLOSED;
        const std::optional<std::string> command = directory.take_command();
        if (!command) continue;
        if (*command == "close") return QUENZ_MOBILEKEY_UI_USER_CLOSED;
        if (*command == "toggle" && request.allow_change) {
            window.auto_show = !window.auto_show;
            notify_auto_show(request, &window, window.auto_show);
        }
        // Anything else is not a command; the file is gone all the same.
    }
}

}  // namespace

int show_headless(const show_request& request) {
    std::string why;
    std::unique_ptr<private_directory> directory = private_directory::open(why);
    if (!directory) {
        report(why);
        return QUENZ_MOBILEKEY_UI_NOT_SHOWN;
    }
    // A command left from an earlier window is not meant for this one.
    directory->remove("command");
    int result;
    {
        shown_files files(*directory);
        if (!files.open(request, why)) {
            report(why);
            return QUENZ_MOBILEKEY_UI_NOT_SHOWN;
        }
        headless_window window{request.auto_show};
        // This thread waits on the slot itself: no waker.
        const attached_waker attached(nullptr);
        result =
            attached.closed_already() ? QUENZ_MOBILEKEY_UI_CLOSED : run_window(request, *directory, window);
    }
    directory->remove("command");
    return result;
}

std::string alert_line(const std::string& title, const std::string& text, int kind) {
    return std::to_string(kind) + "\t" + one_field(title) + "\t" + one_field(text);
}

int alert_headless(const std::string& title, const std::string& text, int kind) {
    const std::string line = alert_line(title, text, kind);
    write_line(line);
    std::string why;
    std::unique_ptr<private_directory> directory = private_directory::open(why);
    if (!directory) {
        report(why);
        return 0;
    }
    if (!directory->append("alerts.log", line + "\n", why)) {
        report(why);
        return 0;
    }
    return 1;
}

}  // namespace quenz::mobilekey_ui
