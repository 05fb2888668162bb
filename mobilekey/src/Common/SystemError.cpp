#include "Common/SystemError.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

// strerror_r comes in two forms; each overload takes the result of one.
// The GNU form may answer a constant text instead of filling the buffer.
[[maybe_unused]] const char* error_text(const char* gnu_result, const char*) {
    return gnu_result;
}
[[maybe_unused]] const char* error_text(int xsi_result, const char* buffer) {
    return xsi_result == 0 ? buffer : nullptr;
}

}  // namespace

namespace common::system {

int get_last_error() {
    return errno;
}

std::string get_error_message(int error) {
    char buffer[1024];
    buffer[0] = '\0';
    const char* text = error_text(strerror_r(error, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') {
        snprintf(buffer, sizeof buffer, "Unknown error %d", error);
        text = buffer;
    }
    return text;
}

std::string get_last_error_message() {
    // errno is taken before anything here can change it.
    return get_error_message(get_last_error());
}

}  // namespace common::system
