#include "fork_count.h"

#include <pthread.h>

#include <atomic>

namespace quenz_app_docrender {
namespace {

std::atomic<std::uint64_t> g_forks{0};

void count_fork() {
    g_forks.fetch_add(1);
}

// Registered as the library is loaded, before anything is handed out; the
// C library drops it again when the library is unloaded.
[[maybe_unused]] const bool g_counting = pthread_atfork(&count_fork, nullptr, nullptr) == 0;

}  // namespace

std::uint64_t forks_so_far() noexcept {
    return g_forks.load();
}

}  // namespace quenz_app_docrender
