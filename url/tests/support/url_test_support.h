// Small helpers of the network library's tests: owners for the library's
// handles and the utility library's strings, a clock, the process's open
// descriptors, and which heap the process runs on.
#ifndef QUENZ_URL_TESTS_URL_TEST_SUPPORT_H
#define QUENZ_URL_TESTS_URL_TEST_SUPPORT_H

#include <dirent.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "quenz_url.h"

namespace quenz::url::test {

// A deleter that hands the pointer to the library's release function F.
template <auto F>
struct free_with {
    template <class T>
    void operator()(T* p) const noexcept {
        F(p);
    }
};

using socket_ptr = std::unique_ptr<QUENZ_SOCKET, free_with<quenz_socket_free>>;
using ustring_ptr = std::unique_ptr<QUENZ_USTRING, free_with<quenz_ustring_free>>;

inline ustring_ptr utf8(const std::string& text) {
    return ustring_ptr(quenz_ustring_newutf8(text.c_str(), static_cast<int>(text.size())));
}

inline socket_ptr new_socket(int type = QUENZ_SOCKET_TCP) {
    return socket_ptr(quenz_socket_new(type));
}

// Connects a new socket to host:port with the budget; NULL when the
// connect does not answer 1.
inline socket_ptr connected(const std::string& host, int port, int ms = 5000, int type = QUENZ_SOCKET_TCP) {
    socket_ptr s = new_socket(type);
    const ustring_ptr h = utf8(host);
    if (!s || !h || quenz_socket_connect(s.get(), h.get(), port, ms) != 1) return nullptr;
    return s;
}

// Milliseconds since the object was made.
class stopwatch {
public:
    long long ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The descriptors the process has open now.
inline std::set<int> open_descriptors() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::stoi(entry->d_name);
        if (fd != own) fds.insert(fd);
    }
    closedir(dir);
    return fds;
}

// Whether the heap is glibc's own malloc, whose blocks the library counts
// where it bounds what it keeps. Valgrind and the sanitizers put
// allocators of their own in its place, with blocks padded and freed ones
// held back: figures of memory taken mean nothing there.
inline bool heap_is_glibc_malloc() {
    void* p = std::malloc(1);
    const bool glibc = malloc_usable_size(p) >= 24;
    std::free(p);
    return glibc;
}

}  // namespace quenz::url::test

#endif
