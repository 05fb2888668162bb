#include "stub_broadcast.h"

#include <dlfcn.h>
#include <link.h>

#include <set>
#include <string>
#include <vector>

namespace quenz::platform {
namespace {

// Per library (this file is compiled into each stand-in, hidden): set while
// this library passes a control on, so that the copies it calls, which pass
// it on in turn, do not call back into it.
thread_local bool t_passing_on = false;

struct lookup {
    const char* name;
    void* self_base;  // where the calling library is loaded
    std::vector<void*> found;
};

void* base_of(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

int collect(dl_phdr_info* info, size_t, void* data) {
    auto* l = static_cast<lookup*>(data);
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;  // the program itself
    void* handle = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return 0;
    // dlsym on a library's handle may answer a definition of one of its
    // dependencies; that one is found again under its own name.
    void* fn = dlsym(handle, l->name);
    if (fn != nullptr && base_of(fn) != l->self_base) l->found.push_back(fn);
    dlclose(handle);
    return 0;
}

}  // namespace

void broadcast_control(const char* name, const std::function<void(void*)>& call) {
    if (t_passing_on) return;
    lookup l{name, base_of(reinterpret_cast<const void*>(&base_of)), {}};
    dl_iterate_phdr(&collect, &l);
    std::set<void*> seen;
    t_passing_on = true;
    for (void* fn : l.found)
        if (seen.insert(fn).second) call(fn);
    t_passing_on = false;
}

}  // namespace quenz::platform
