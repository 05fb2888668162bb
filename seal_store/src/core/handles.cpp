#include "handles.h"

namespace quenz::app::stamp {

namespace {

// The record's `device` field as what it points to.
device_ref* device_field(const QUENZ_APP_STAMP_STAMP_st* record) noexcept {
    return static_cast<device_ref*>(record->device);
}

}  // namespace

// Built on first use and never destroyed: a host may release handles while
// the process ends.
qv::base::app_handle_registry& live_sets() {
    static auto* registry = new qv::base::app_handle_registry;
    return *registry;
}

qv::base::app_handle_registry& live_records() {
    static auto* registry = new qv::base::app_handle_registry;
    return *registry;
}

QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* live_set(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle) noexcept {
    return handle != nullptr && live_sets().contains(handle) ? handle : nullptr;
}

device_ref owning_device(const QUENZ_APP_STAMP_STAMP_st* record) {
    if (record == nullptr || record->device == nullptr || !live_records().contains(record)) return nullptr;
    return *device_field(record);
}

void destroy_record(QUENZ_APP_STAMP_STAMP_st* record) noexcept {
    if (record == nullptr) return;
    delete[] record->data;
    delete[] reinterpret_cast<unsigned char*>(record->name);
    delete device_field(record);
    delete record;
}

void* new_device_field(const device_ref& device) noexcept {
    return new (std::nothrow) device_ref(device);
}

}  // namespace quenz::app::stamp
