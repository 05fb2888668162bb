/*
 * Works out both directories from environment variables alone; nothing is created or checked on
 * disk. The trust directory falls back on the store directory, so moving the store moves the trust
 * anchors too, unless QUENZ_TRUST_DIR names a place of its own.
 */
#include "store_paths.h"

#include <cstdlib>

namespace quenz::platform {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

std::string default_store_dir() {
    std::string dir = env("QUENZ_SOFTTOKEN_DIR");
    if (!dir.empty()) return dir;
    // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
    dir = env("XDG_DATA_HOME");
    if (!dir.empty() && dir[0] == '/') return dir + "/quenz/softtoken";
    dir = env("HOME");
    if (!dir.empty()) return dir + "/.local/share/quenz/softtoken";
    return std::string();
}

std::string default_trust_dir() {
    std::string dir = env("QUENZ_TRUST_DIR");
    if (!dir.empty()) return dir;
    dir = default_store_dir();
    return dir.empty() ? dir : dir + "/trust";
}

}  // namespace quenz::platform
