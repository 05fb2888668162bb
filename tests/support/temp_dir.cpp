/*
 * Makes a uniquely named directory through mkdtemp and deletes its tree on destruction, loosening
 * permissions only if a first removal fails.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quenz::test {

namespace {

namespace fs = std::filesystem;

// Gives the owner every permission on the directories below `path`, so
// that what a test made unreadable or unwritable can be removed.
void make_removable(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so permissions outside the tree stay untouched.
    if (!fs::is_directory(fs::symlink_status(path, ec))) return;
    // Must precede the iteration, which cannot list a directory the owner may not read.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        make_removable(it->path());
}

}  // namespace

temp_dir::temp_dir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp needs a writable, terminated string, as it replaces the X characters in place.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("cannot make a directory " + pattern + ": " + std::strerror(errno));
    path_ = buffer.data();
}

temp_dir::~temp_dir() {
    // The error_code overloads report failures here instead of throwing out of the destructor.
    std::error_code ec;
    if (fs::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    make_removable(path_);
    fs::remove_all(path_, ec);
}

}  // namespace quenz::test
