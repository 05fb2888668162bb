/*
 * Looks up message texts by code, records live handles under a mutex, and copies data into new
 * buffers that callers own.
 */
#include "qv/base/app_frame.h"

#include <cstring>

namespace qv::base {

// The first row with the code wins; unknown_ answers for codes not in the table.
const char* app_message_table::text(int code) const noexcept {
    for (std::size_t i = 0; i < count_; ++i)
        if (rows_[i].code == code) return rows_[i].text;
    return unknown_;
}

void app_handle_registry::add(const void* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.insert(handle);
}

bool app_handle_registry::remove(const void* handle) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.erase(handle) != 0;
}

// The answer may be out of date once the lock is released.
bool app_handle_registry::contains(const void* handle) const noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.count(handle) != 0;
}

unsigned char* new_caller_buffer(const void* data, std::size_t size, bool terminate) noexcept {
    const std::size_t length = size + (terminate ? 1 : 0);
    if (length < size) return nullptr;  // wrapped around
    // An empty request still gets one byte, so null means only failure. Callers release the buffer
    // with delete[].
    unsigned char* buffer = new (std::nothrow) unsigned char[length == 0 ? 1 : length];
    if (buffer == nullptr) return nullptr;
    if (size > 0) std::memcpy(buffer, data, size);
    if (terminate) buffer[size] = 0;
    return buffer;
}

}  // namespace qv::base
