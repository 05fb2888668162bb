// Object layouts and the edge guard of the utility library.
#ifndef QUENZ_UTIL_INTERNAL_H
#define QUENZ_UTIL_INTERNAL_H

#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "fault_points.h"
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

// Every exported body that can fail runs through here: no exception leaves
// the library; any failure (memory exhausted included) becomes the
// function's failure value. `name` is the export's name for the fault
// points of the tests (QUENZ_STUB_FAULTS, QuenzStubSetFault).
template <class R, class F>
R edge(const char* name, R on_failure, F&& body) noexcept {
    try {
        int code = 0;
        if (quenz::platform::fault_for_call(name, &code)) return on_failure;
        return body();
    } catch (...) {
        return on_failure;
    }
}

// A NUL-terminated quenz_malloc copy of bytes; false when memory runs out.
bool hand_out(const std::string& bytes, char** out, int* out_length);

}  // namespace quenz::util

#endif
