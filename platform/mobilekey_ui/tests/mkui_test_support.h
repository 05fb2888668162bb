// What the QR-code window tests share: files, modes, waiting, the QR
// reader and the environment.
#ifndef QUENZ_MOBILEKEY_UI_TEST_SUPPORT_H
#define QUENZ_MOBILEKEY_UI_TEST_SUPPORT_H

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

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

// Sets (or, with nullptr, unsets) a variable and gives its old value back
// at the end of the scope.
class scoped_env {
public:
    scoped_env(const char* name, const char* value);
    ~scoped_env();
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace mkui_test

#endif
