#include "worker_program.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "../fork_safe_lock.h"

namespace quenz_app_docrender {
namespace {

// A moment's lock, which a fork leaves free.
fork_safe_lock g_testing_lock;

// Set by tests only. A plain buffer: nothing to destroy at exit, nothing
// left on the heap when a host unloads the library.
char g_testing_path[PATH_MAX];

}  // namespace

std::string worker_program_path() {
    {
        std::lock_guard<fork_safe_lock> lock(g_testing_lock);
        if (g_testing_path[0] != '\0') return g_testing_path;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&worker_program_path), &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return {};
    std::string path(resolved);
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + kWorkerProgramName;
}

void set_worker_program_for_testing(const std::string& path) {
    std::lock_guard<fork_safe_lock> lock(g_testing_lock);
    // A longer path is no path a program can have: none is set.
    const std::size_t length = path.size() < sizeof g_testing_path ? path.size() : 0;
    path.copy(g_testing_path, length);
    g_testing_path[length] = '\0';
}

}  // namespace quenz_app_docrender
