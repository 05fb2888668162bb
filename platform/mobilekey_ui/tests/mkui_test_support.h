// What the QR-code window tests share: files, modes, waiting, the QR
// reader, the environment and a recorder of the auto-show callback.
#ifndef QUENZ_MOBILEKEY_UI_TEST_SUPPORT_H
#define QUENZ_MOBILEKEY_UI_TEST_SUPPORT_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace mkui_test {

// The file's bytes; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);
// Permission bits (lstat), -1 when the path is missing.
int mode_of(const std::string& path);
bool exists(const std::string& path);
// Names in a directory, "." and ".." left out.
std::set<std::string> names_in(const std::string& directory);

// Polls `done` every 10 ms; false when it is still false after `limit` (a
// sanity limit, never a timing assertion).
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// What `zbarimg --raw` reads from a picture, its final line break dropped.
std::string zbar_decode(const std::string& picture);

// A pairing text as the service builds one, of exactly `length` bytes: the
// form the window shows in practice.
std::string pairing_text(std::size_t length = 200);

using quenz::test::scoped_env;

// Calls of the auto-show callback, in the order and thread they came:
// on_changed is the callback, the recorder its user pointer.
struct recorder {
    struct call {
        void* window;
        void* user;
        int32_t state;
    };
    std::vector<call> calls;

    static void on_changed(void* window, void* user, int32_t state) {
        static_cast<recorder*>(user)->calls.push_back({window, user, state});
    }
};

}  // namespace mkui_test

#endif
