/*
 * Wraps dlopen, dlsym and dlclose behind a small malloc'd record; a failed load leaves neither a
 * record nor an open library behind.
 */
#include "registry/dll.h"

#include <dlfcn.h>

#include <cstdlib>

namespace quenz::pdf {

dll_handle* load_dll(const char* path) noexcept {
    if (!path || !*path) return nullptr;
    auto* dll = static_cast<dll_handle*>(std::malloc(sizeof(dll_handle)));
    if (!dll) return nullptr;
    // RTLD_NOW resolves undefined symbols here, so a library missing one fails at load, not in a
    // later callback.
    dll->handle = ::dlopen(path, RTLD_NOW);
    if (!dll->handle) {
        std::free(dll);
        return nullptr;
    }
    return dll;
}

void free_dll(dll_handle* dll) noexcept {
    if (!dll) return;
    ::dlclose(dll->handle);
    std::free(dll);
}

void* dll_symbol(dll_handle* dll, const char* name) noexcept {
    if (!dll || !name) return nullptr;
    return ::dlsym(dll->handle, name);
}

}  // namespace quenz::pdf
