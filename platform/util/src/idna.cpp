#include "idna.h"

#include <dlfcn.h>
#include <idn2.h>

namespace quenz::util {

namespace {

// The system's libidn2 by its soname, the one the headers we build against
// describe; never a path from the environment's working directory.
constexpr char kLibrary[] = "libidn2.so.0";

struct idn2_entry_points {
    decltype(&::idn2_to_ascii_8z) to_ascii = nullptr;
    decltype(&::idn2_free) free = nullptr;
};

// Loaded once per process and kept: the handle is never closed, so the
// entry points stay valid for as long as anything may call them.
const idn2_entry_points& entry_points() {
    static const idn2_entry_points loaded = [] {
        idn2_entry_points points;
        void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return points;
        points.to_ascii = reinterpret_cast<decltype(points.to_ascii)>(::dlsym(library, "idn2_to_ascii_8z"));
        points.free = reinterpret_cast<decltype(points.free)>(::dlsym(library, "idn2_free"));
        if (points.to_ascii == nullptr || points.free == nullptr) points = idn2_entry_points{};
        return points;
    }();
    return loaded;
}

}  // namespace

bool idna_to_ascii(const std::string& utf8, std::string& ascii) {
    const idn2_entry_points& idn2 = entry_points();
    if (idn2.to_ascii == nullptr) return false;
    char* out = nullptr;
    const int rc = idn2.to_ascii(utf8.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    const bool ok = rc == IDN2_OK && out != nullptr;
    if (ok) ascii.assign(out);
    idn2.free(out);
    return ok;
}

}  // namespace quenz::util
