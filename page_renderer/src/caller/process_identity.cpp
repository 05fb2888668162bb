#include "process_identity.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace quenz_app_docrender {
namespace {

// This process's generation: 1 in the process that loaded the library,
// one more in each child of a fork.
std::atomic<std::uint32_t> g_generation{1};

void count_the_child() {
    g_generation.fetch_add(1, std::memory_order_relaxed);
}

// Registered as the library loads, before it can hold any state; glibc
// drops it when the library is unloaded.
const bool g_counting = pthread_atfork(nullptr, nullptr, &count_the_child) == 0;

}  // namespace

std::uint64_t this_process() noexcept {
    static_cast<void>(g_counting);
    return std::uint64_t{g_generation.load(std::memory_order_relaxed)} << 32 |
           static_cast<std::uint32_t>(getpid());
}

}  // namespace quenz_app_docrender
