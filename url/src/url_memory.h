// Every object and text of the library lives in the utility library's heap
// (quenz_malloc / quenz_free), so that a host releases what the library
// hands out with the utility library's functions. Inside code makes its
// objects through these helpers; running out of memory throws
// std::bad_alloc, which the C edge turns into the function's code.
#ifndef QUENZ_URL_MEMORY_H
#define QUENZ_URL_MEMORY_H

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "quenz_util.h"

namespace quenz::url {

// size bytes from quenz_malloc, named after the calling source line.
inline void* allocate(std::size_t size, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    void* p = quenz_malloc(size, file, line);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// A new T in the utility library's heap, released with destroy().
template <class T, class... Args>
T* create(Args&&... args) {
    void* p = allocate(sizeof(T));
    try {
        return new (p) T(std::forward<Args>(args)...);
    } catch (...) {
        quenz_free(p);
        throw;
    }
}

template <class T>
void destroy(T* object) noexcept {
    if (object == nullptr) return;
    object->~T();
    quenz_free(object);
}

// A copy of a NUL-terminated text, released with quenz_free.
inline char* copy_text(const char* text) {
    const std::size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(allocate(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Owners for the utility library's objects inside a function.
struct quenz_free_deleter {
    void operator()(void* p) const noexcept { quenz_free(p); }
};
struct ustring_deleter {
    void operator()(QUENZ_USTRING* s) const noexcept { quenz_ustring_free(s); }
};

}  // namespace quenz::url

#endif
