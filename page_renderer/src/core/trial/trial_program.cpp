/*
 * Works out where the trial program is: a path set for testing wins, otherwise it is sought beside
 * the binary holding this code.
 */
#include "trial_program.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <mutex>

namespace quenz_app_docrender {
namespace {

std::mutex& testing_lock() {
    static std::mutex lock;
    return lock;
}

// Set by tests only; never destroyed (a test's thread may still load).
std::string& testing_path() {
    static auto& path = *new std::string();
    return path;
}

}  // namespace

std::string trial_program_path() {
    {
        std::lock_guard<std::mutex> lock(testing_lock());
        // Copied while the lock is held, so a later set cannot change the caller's string.
        if (!testing_path().empty()) return testing_path();
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&trial_program_path), &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    // Follows symbolic links, so the directory is the real file's, not the link's.
    if (realpath(info.dli_fname, resolved) == nullptr) return {};
    std::string path(resolved);
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + kTrialProgramName;
}

// An empty path brings back the lookup through dladdr.
void set_trial_program_for_testing(const std::string& path) {
    std::lock_guard<std::mutex> lock(testing_lock());
    testing_path() = path;
}

}  // namespace quenz_app_docrender
