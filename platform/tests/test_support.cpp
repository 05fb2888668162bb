/*
 * Gives the tests their shell commands, file access and private stores. Commands go through run(),
 * which starts a shell and hands back standard output with the exit status; quote() turns a text
 * into one word for that shell. store_copy uses both to fill a temporary directory from the
 * standard store, and its environment member points the library at the copy for as long as the
 * object lives.
 */
#include "test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quenz::test {

std::string std_store_root() {
    return QUENZ_TEST_STD_STORE;
}
std::string std_store() {
    return std_store_root() + "/store";
}
std::string token_tool() {
    return QUENZ_TEST_TOKEN_TOOL;
}

// The variable already names the store before cp fills it, so nothing may open the store until the
// body has finished. If the copy fails, the constructor throws and the members already built are
// destroyed.
store_copy::store_copy()
    : store_(dir_.path() + "/store"), env_("QUENZ_SOFTTOKEN_DIR", (dir_.path() + "/store").c_str()) {
    if (run("cp -a " + quote(std_store()) + " " + quote(store_)).status != 0)
        throw std::runtime_error("cannot copy the standard store (did the fixture run?)");
}

int store_copy::retries_left(const std::string& serial) const {
    const std::string json = read_file(device_dir(serial) + "/device.json");
    // The match depends on this exact spacing. The searched text is 17 characters long, so at + 17
    // is where the number starts.
    const size_t at = json.find("\"retries_left\" : ");
    return at == std::string::npos ? -1 : std::stoi(json.substr(at + 17));
}

run_result run(const std::string& command) {
    run_result r;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // The pipe is read to its end first; closing it earlier could kill a child that is still
    // writing.
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string leaks_unchecked_in_child() {
#if defined(QUENZ_SANITIZER_BUILD) || defined(__SANITIZE_ADDRESS__)
    return "ASAN_OPTIONS=detect_leaks=0 ";
#else
    return std::string();
#endif
}

std::string quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so it closes them, adds an
        // escaped quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

std::string hex(const unsigned char* data, size_t length) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        s += d[data[i] >> 4];
        s += d[data[i] & 15];
    }
    return s;
}

std::string hex(const std::string& bytes) {
    return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::vector<std::string> files_below(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        // lstat does not follow symbolic links, so links are neither listed nor entered and a link
        // cycle cannot cause endless recursion.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            auto sub = files_below(path);
            out.insert(out.end(), sub.begin(), sub.end());
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(path);
        }
    }
    closedir(d);
    return out;
}

}  // namespace quenz::test
