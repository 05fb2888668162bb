// Object layouts and the edge guard of the utility library.
#ifndef QUENZ_UTIL_INTERNAL_H
#define QUENZ_UTIL_INTERNAL_H

#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "quenz_util.h"

struct QUENZ_USTRING_st {
    std::u32string text;
};

struct QUENZ_Time_st {
    int64_t seconds;  // UTC seconds since 1970
    int32_t nanoseconds;
};

struct QUENZ_ARRAYLIST_st {
    std::vector<void*> items;
    void (*item_free)(void*);
};

struct QUENZ_STREAM_st {
    std::vector<unsigned char> bytes;
    size_t read_position = 0;
};

struct QUENZ_LOCK_st {
    std::mutex mutex;
};

namespace quenz::util {

// Every exported body runs through here: no exception leaves the library;
// any failure (memory exhausted included) becomes the function's failure
// value.
template <class R, class F>
R edge(R on_failure, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return on_failure;
    }
}

template <class F>
void edge_void(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// A NUL-terminated quenz_malloc copy of bytes; false when memory runs out.
bool hand_out(const std::string& bytes, char** out, int* out_length);

}  // namespace quenz::util

#endif
