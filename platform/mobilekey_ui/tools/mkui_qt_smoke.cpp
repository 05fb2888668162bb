// mkui_qt_smoke: shows the real Qt QR-code window and closes it from a
// second thread.
//
//   mkui_qt_smoke [--grab FILE | --close-when FILE] [--text TEXT] [--timeout SECONDS]
//
// Prints the QR text on the first line of standard output (by default a
// new pairing text of the service's form, 200 characters), then shows it
// with the Qt back end. A second thread waits until the window is open and
// drawn, grabs the screen into FILE (ImageMagick's import -window root)
// when asked, and closes the window. With --close-when it closes the
// window only once FILE exists instead: a caller that watches the screen
// says when it has seen the window. Prints "show: N" with Show's answer.
// Exit status 0 when Show answered 1 and the grab worked, 1 otherwise, 2
// for a bad command line. Over the exported interface only (no Qt of its
// own): the library makes the Qt application, as in the service.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "quenz_mobilekey_ui.h"

extern char** environ;

namespace {

// Time for the window manager-less X server to map and paint the window
// after the library took its slot.
constexpr std::chrono::milliseconds kPaintDelay{1500};

void usage(FILE* to) {
    std::fputs("usage: mkui_qt_smoke [--grab FILE | --close-when FILE] [--text TEXT] [--timeout SECONDS]\n",
               to);
}

// A pairing text as the service builds one: scheme, version, id, broker
// address, topic, user, enciphered password, time, connect mode, business
// code and information; random where the service's is.
std::string pairing_text() {
    std::random_device device;
    std::mt19937 random(device());
    const char* const base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto pick = [&](const char* alphabet, std::size_t count) {
        std::string out;
        std::uniform_int_distribution<std::size_t> index(0, std::strlen(alphabet) - 1);
        for (std::size_t i = 0; i < count; ++i) out += alphabet[index(random)];
        return out;
    };
    char id[16];
    std::snprintf(id, sizeof id, "%x", std::uniform_int_distribution<int>(1, 0xFFFF)(random));
    std::string text = std::string("mk://2|") + id + "|C0A80114:75B|mk/0242AC1100020000|user|" +
                       pick(base64, 43) + "=|" + pick("0123456789abcdef", 8) + "|01|AB|order-";
    text += pick("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", text.size() < 200 ? 200 - text.size() : 0);
    return text;
}

bool grab(const std::string& file) {
    std::string argv0 = "import", a1 = "-window", a2 = "root", a3 = file;
    char* argv[] = {argv0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    pid_t child;
    if (posix_spawnp(&child, "import", nullptr, nullptr, argv, environ) != 0) {
        std::perror("mkui_qt_smoke: import");
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string grab_file, close_file, text;
    int timeout = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            usage(stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            usage(stderr);
            return 2;
        }
        if (option == "--grab") {
            grab_file = argv[++i];
        } else if (option == "--close-when") {
            close_file = argv[++i];
        } else if (option == "--text") {
            text = argv[++i];
        } else if (option == "--timeout") {
            timeout = std::atoi(argv[++i]);
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (text.empty()) text = pairing_text();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);

    // The Qt window, whatever the caller's environment chose.
    setenv("QUENZ_MOBILEKEY_UI", "qt", 1);

    std::atomic<bool> grabbed{grab_file.empty()};
    std::atomic<bool> done{false};
    std::thread closer([&] {
        while (!done && QuenzMobileKeyUIIsQRCodeWindowOpened() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (done) return;
        if (!close_file.empty()) {
            while (!done && access(close_file.c_str(), F_OK) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (done) return;
        } else {
            std::this_thread::sleep_for(kPaintDelay);
        }
        if (!grab_file.empty()) grabbed = grab(grab_file);
        QuenzMobileKeyUICloseQRCodeWindow(nullptr, 1);
    });
    QUENZ_MOBILEKEY_UI_OPTIONS options = {1, 1, nullptr, nullptr};
    const int shown = QuenzMobileKeyUIShowQRCodeWindow(nullptr, timeout, text.c_str(), &options);
    done = true;
    closer.join();
    std::printf("show: %d\n", shown);
    return shown == QUENZ_MOBILEKEY_UI_CLOSED && grabbed ? 0 : 1;
}
