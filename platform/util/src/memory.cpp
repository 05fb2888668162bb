/*
 * Supplies the allocation pair for buffers that cross the C interface, and hand_out, which copies
 * a string into such a buffer.
 */
#include <stdlib.h>
#include <string.h>

#include <limits>

#include "util_internal.h"

extern "C" {

void* quenz_malloc(size_t size, const char* file, int line) {
    // The caller's position is for a diagnostic build that records it.
    (void)file;
    (void)line;
    // malloc(0) may return null, which callers would take for a failure.
    return malloc(size == 0 ? 1 : size);
}

void quenz_free(void* p) {
    free(p);
}

}  // extern "C"

namespace quenz::util {

// On failure the outputs stay untouched. The reported length leaves out the final NUL, and it is
// needed when the bytes contain NULs themselves.
bool hand_out(const std::string& bytes, char** out, int* out_length) {
    if (bytes.size() >= static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    char* buffer = static_cast<char*>(quenz_malloc(bytes.size() + 1, __FILE__, __LINE__));
    if (buffer == nullptr) return false;
    memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    *out = buffer;
    if (out_length != nullptr) *out_length = static_cast<int>(bytes.size());
    return true;
}

}  // namespace quenz::util
