/*
 * Reads back what the window tests compare (file bytes, modes, directory listings, the decoded
 * picture) and supplies their polling loop and sample text. A missing path gives a plain value,
 * not an exception, so the lookups can be polled before the library has made its files.
 */
#include "mkui_test_support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

namespace mkui_test {

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int mode_of(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat doesn't follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    return names;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is read, so it gets at least one try however short
    // the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string zbar_decode(const std::string& picture) {
    // The path is the test's own temporary file: no quoting beyond this.
    const std::string command = "zbarimg --raw -q '" + picture + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return "";
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    // Drops only the one line break zbarimg adds; others belong to the text.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string pairing_text(std::size_t length) {
    // Scheme, version, id, address, topic, user, enciphered password, time,
    // connect mode, business code, then business information up to length.
    std::string text =
        "mk://2|3039|C0A80114:75B|mk/"
        "0242AC1100020000|user|q83vEjRWeJq83vEjRWeJmHN0c2VjcmV0Pz8=|6a1b2c3d|01|AB|"
        "order-";
    // 7 and 36 share no factor, so the filler runs through all 36 characters before it repeats: 0,
    // 7, E, L and so on.
    for (std::size_t i = 0; text.size() < length; ++i)
        text += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i * 7 % 36];
    // Cuts the fixed head when a shorter length is asked for.
    text.resize(length);
    return text;
}

}  // namespace mkui_test
