/*
 * Reserves a run of inaccessible pages and opens them one at a time as they are touched. The
 * installer maps them and registers the handler; a store through a page pointer then faults, the
 * handler unlocks that page and counts it, and the store runs again. Page pointers are meaningful
 * only after a successful install.
 */
#include "guard_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace quenz::test {
namespace {

char* g_guard = nullptr;
long g_page_size = 0;
volatile sig_atomic_t g_recovered = 0;

}  // namespace

void guard_page_handler(int, siginfo_t* info, void*) {
    auto* at = static_cast<char*>(info->si_addr);
    // With 4096-byte pages, a fault 5000 bytes in gives page 1; page 0 stays locked and can still
    // fault.
    if (g_guard != nullptr && at >= g_guard && at < g_guard + kGuardPages * g_page_size) {
        const std::size_t page =
            static_cast<std::size_t>(at - g_guard) / static_cast<std::size_t>(g_page_size);
        mprotect(g_guard + page * static_cast<std::size_t>(g_page_size),
                 static_cast<std::size_t>(g_page_size), PROT_READ | PROT_WRITE);
        g_recovered = g_recovered + 1;
        return;
    }
    signal(SIGSEGV, SIG_DFL);
}

bool install_guard_page_handler() {
    g_page_size = sysconf(_SC_PAGESIZE);
    void* pages = mmap(nullptr, static_cast<std::size_t>(kGuardPages * g_page_size), PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return false;
    g_guard = static_cast<char*>(pages);
    struct sigaction action {};
    action.sa_sigaction = guard_page_handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGSEGV, &action, nullptr) == 0;
}

volatile int* guard_page(int n) {
    return reinterpret_cast<volatile int*>(g_guard + n * g_page_size);
}

int guard_faults_recovered() {
    return static_cast<int>(g_recovered);
}

}  // namespace quenz::test
