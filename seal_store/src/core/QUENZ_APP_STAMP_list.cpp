// Listing seals, the seal set functions, and reading a listed seal and its
// owning device. Listing registers every seal it sees (stamp_device_map),
// which is what lets replacing and deleting find a seal by its uuid.
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QUENZ_APP_STAMP.h"
#include "edge.h"
#include "handles.h"
#include "image_stamp.h"
#include "quenz/crypto/device.h"
#include "quenz/crypto/exception.h"
#include "qv/base/codec.h"
#include "stamp_device_map.h"
#include "stamp_index.h"

using namespace quenz::app::stamp;

namespace {

// What a listing looks for.
struct filter {
    int type;
    const char* serial;  // NULL: every device
    unsigned int serial_length;
    int device_type;  // -1: every type

    // A null serial or a zero length lets every device through. Otherwise the length and then the
    // bytes must be equal, so "A12" does not match a device "A123".
    bool matches(const std::string& device_serial, int type_of_device) const {
        if (serial != nullptr && serial_length != 0 &&
            (device_serial.size() != serial_length ||
             std::memcmp(device_serial.data(), serial, serial_length) != 0))
            return false;
        return device_type == -1 || device_type == type_of_device;
    }
};

// Whether a registered device still answers (it may have been taken away).
bool answers(const device_ref& device) {
    // The handle is tested before the device is asked for anything, so an empty reference counts
    // as not answering.
    if (!device || device->handle() == nullptr) return false;
    try {
        // The type is thrown away; the call is made only because it throws when the device can no
        // longer be read.
        device->get_type();
        return true;
    } catch (const quenz::crypto::exception&) {
        return false;
    }
}

// Registers a listed seal unless its uuid is registered already with a
// device that still answers: a device taken away and put back gets its
// seals' uuids again, so they can be replaced and deleted.
void register_seal(const std::string& uuid, const device_ref& device, int slot, const std::string& name) {
    const auto existing = g_stamp_device_map.get(uuid);
    // An entry whose device answers is left as it is, with the device reference, slot and name it
    // was first registered with. Otherwise the put below stores an item holding the device
    // reference of this listing.
    if (existing && answers(existing->get_device())) return;
    g_stamp_device_map.put(uuid, std::make_shared<stamp_device_map::item>(device, slot, name));
}

// The seals of one device that matches, appended to `set`. A failure of the
// device ends its listing with an ERROR line; the seals added so far stay.
void list_device(const char* fn, const filter& f, const device_ref& device, stamp_set& set) {
    if (!device || device->handle() == nullptr) {
        STAMP_ERROR(fn, "Bad device pointer.");
        return;
    }
    // One try spans the whole loop, so a crypto exception while reading one slot also skips the
    // slots after it. Other exceptions, such as running out of memory in a string, pass through to
    // the caller.
    try {
        const int device_type = device->get_type();
        const std::string serial = device->get_serial_number();
        // Type and serial number are read before the filter is applied, so a device that cannot
        // report them gets the ERROR line even when the caller asked for another one.
        if (!f.matches(serial, device_type)) return;
        if (f.type == QUENZ_APP_STAMP_TYPE_SES) return;  // the store keeps pictures only
        // A device without an index is a normal case, logged at DEBUG level and adding nothing to
        // the set.
        if (!device->has_data(kIndexId)) {
            STAMP_DEBUG(fn, "No image stamp in device: %s.", serial.c_str());
            return;
        }
        const std::string bytes = device->get_data(kIndexId);
        for (const auto& [slot, name] : _parse_stamp_info_mapping(bytes.data(), bytes.size())) {
            // The slot number comes from bytes stored on the device, so it is checked before it is
            // used as a data-object id. A bad entry is skipped and the rest of the index is still
            // listed.
            if (!is_seal_slot(slot)) {
                STAMP_ERROR(fn, "Invalid id of the storage of stamp: %d, skip it.", static_cast<int>(slot));
                continue;
            }
            const int id = static_cast<int>(slot);
            const std::string data = device->get_data(id);
            const std::string uuid = stamp_device_map::generate_uuid(*device, id);
            if (uuid.empty()) {
                STAMP_ERROR(fn, "Unable to generate uuid of stamp.");
                continue;
            }
            if (trace_enabled()) {
                const std::string hex = qv::base::codec::hex::encode(uuid.data(), uuid.size());
                STAMP_VERBOSE(fn, "uuid: %s", hex.c_str());
            }
            std::shared_ptr<basic_stamp> seal;
            // Running out of memory here costs only this seal; the loop goes on with the next
            // index entry.
            try {
                seal = std::make_shared<image_stamp>(name, uuid, data.data(), data.size());
            } catch (const std::bad_alloc&) {
                STAMP_ERROR(fn, "Unable to construct an image stamp object.");
                continue;
            }
            set.push_back(std::move(seal));
            // The uuid string is still intact here, as only the seal pointer was moved.
            // QuenzAppStampGetStamp looks the device up under this same uuid, so a seal put in the
            // set without being registered could not be read back.
            register_seal(uuid, device, id, name);
        }
    } catch (const quenz::crypto::exception& e) {
        STAMP_ERROR(fn, "Unable to load devices, because: %s.", e.what());
    }
}

// A new array with the text and a NUL; NULL when memory runs out.
char* new_text(const std::string& text) {
    return reinterpret_cast<char*>(qv::base::new_caller_buffer(text.data(), text.size(), true));
}

// A record being built, released unless it is handed out.
struct record_owner {
    QUENZ_APP_STAMP_STAMP_st* record = nullptr;
    // Runs on early returns and exceptions alike, so a half-built record needs no cleanup at each
    // failure.
    ~record_owner() { destroy_record(record); }
};

}  // namespace

extern "C" {

// The code returned by the lambda is dropped: a caller sees every failure as NULL, with the reason
// at most in the trace. A set that is not NULL may still be empty, for example when no device
// matches or when only QUENZ_APP_STAMP_TYPE_SES is asked for.
QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* QuenzAppStampGetAllStamps(int type, const char* device_sn,
                                                               unsigned int device_sn_length,
                                                               int device_type) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* result = nullptr;
    edge(fn, [&] {
        STAMP_VERBOSE(fn, "Input `type`            : %d", type);
        STAMP_COUNTED(trace_level::verbose, fn, "Input `device_sn`       : ", device_sn, device_sn_length,
                      "");
        STAMP_VERBOSE(fn, "Input `device_sn_length`: %u", device_sn_length);
        STAMP_VERBOSE(fn, "Input `device_type`     : %d", device_type);
        if (type != QUENZ_APP_STAMP_TYPE_ALL && type != QUENZ_APP_STAMP_TYPE_SES &&
            type != QUENZ_APP_STAMP_TYPE_PICTURE)
            return kErrStampType;

        std::vector<device_ref> devices;
        try {
            devices = quenz::crypto::device::get_all_devices(-1, 0);
        } catch (const quenz::crypto::exception& e) {
            STAMP_ERROR(fn, "Unable to load devices, because: %s.", e.what());
            return kFail;
        }
        if (devices.empty()) {
            STAMP_ERROR(fn, "No device.");
            return kFail;
        }

        // The set is owned here while the devices are listed, so an exception from list_device
        // frees it together with the seals added so far.
        std::unique_ptr<QUENZ_APP_STAMP_STAMP_HANDLE_SET_st> set(new (std::nothrow)
                                                                     QUENZ_APP_STAMP_STAMP_HANDLE_SET_st);
        if (!set) return kErrMemory;
        const filter f{type, device_sn, device_sn_length, device_type};
        for (const device_ref& device : devices) list_device(fn, f, device, *set);
        // The set is entered in live_sets before it is released: if adding throws, the unique_ptr
        // still frees it and the result stays NULL.
        live_sets().add(set.get());
        result = set.release();
        return kOk;
    });
    return result;
}

int QuenzAppStampGetStampCount(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle, unsigned int* count) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        STAMP_VERBOSE(fn, "Input `handle`: %p", static_cast<void*>(handle));
        STAMP_VERBOSE(fn, "Input `count` : %p", static_cast<void*>(count));
        // The handle is looked up among the live sets before it is used, and before `count` is
        // checked, so a bad handle together with a null `count` gives kErrHandle.
        QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* set = live_set(handle);
        if (set == nullptr) return kErrHandle;
        if (count == nullptr) return kErrArgument;
        *count = static_cast<unsigned int>(set->size());
        return kOk;
    });
}

int QuenzAppStampFreeStamps(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle) {
    return frame::free_handle(__func__, handle, [](QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* set) {
        // Removing comes first and decides who deletes: a second call with the same handle finds
        // nothing to remove and returns kErrHandle instead of deleting twice.
        if (!live_sets().remove(set)) return kErrHandle;
        delete set;
        return kOk;
    });
}

int QuenzAppStampGetStamp(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle, unsigned int index,
                          unsigned char** output_uuid, unsigned int* output_uuid_size,
                          QUENZ_APP_STAMP_STAMP_st** output_stamp) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        STAMP_VERBOSE(fn, "Input `handle`          : %p", static_cast<void*>(handle));
        STAMP_VERBOSE(fn, "Input `index`           : %u", index);
        STAMP_VERBOSE(fn, "Input `output_uuid`     : %p", static_cast<void*>(output_uuid));
        STAMP_VERBOSE(fn, "Input `output_uuid_size`: %p", static_cast<void*>(output_uuid_size));
        STAMP_VERBOSE(fn, "Input `output_stamp`    : %p", static_cast<void*>(output_stamp));
        QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* set = live_set(handle);
        if (set == nullptr) return kErrHandle;
        // Indexes start at 0: with three seals 0 to 2 pass and 3 gives kErrRange, and an empty set
        // refuses every index.
        if (index >= set->size()) return kErrRange;
        if (output_uuid == nullptr || output_uuid_size == nullptr || output_stamp == nullptr)
            return kErrArgument;

        const std::shared_ptr<basic_stamp> seal = (*set)[index];
        if (!seal) {
            STAMP_ERROR(fn, "Invalid pointer of stamp.");
            return kFail;
        }
        const std::string uuid = seal->get_uuid();
        if (uuid.empty()) {
            STAMP_ERROR(fn, "No uuid in this stamp.");
            return kFail;
        }
        // A seal does not hold its device, so the device is taken from the registry that the
        // listing filled.
        const auto item = g_stamp_device_map.get(uuid);
        if (!item || !item->get_device()) {
            STAMP_ERROR(fn, "Unable to get the own device of stamp %d.", static_cast<int>(index));
            return kFail;
        }

        record_owner made;
        // The braces zero the fields, so a record given up halfway has null pointers where nothing
        // was allocated yet.
        made.record = new (std::nothrow) QUENZ_APP_STAMP_STAMP_st{};
        if (made.record == nullptr) return kErrMemory;
        QUENZ_APP_STAMP_STAMP_st& record = *made.record;
        record.type = record_type_of(seal->get_type());
        const std::string data = seal->encode(basic_stamp::format_bytes);
        record.data_size = data.size();
        // A seal without bytes keeps a null data pointer and size 0, which is not treated as an
        // allocation failure.
        if (!data.empty()) {
            record.data = qv::base::new_caller_buffer(data.data(), data.size(), false);
            if (record.data == nullptr) return kErrMemory;
        }
        record.reserved = 0;
        record.device = new_device_field(item->get_device());
        if (record.device == nullptr) return kErrMemory;
        const std::string name = seal->get_name();
        if (name.empty()) {
            STAMP_ERROR(fn, "Bad stamp name.");
            return kFail;
        }
        record.name = new_text(name);
        if (record.name == nullptr) return kErrMemory;
        // The length leaves out the NUL that new_text adds: a name of 4 bytes sits in a 5-byte
        // array with name_length 4.
        record.name_length = static_cast<uint32_t>(name.size());
        // This copy has no owner object, which is why the catch below must free it by hand.
        unsigned char* uuid_copy = qv::base::new_caller_buffer(uuid.data(), uuid.size(), false);
        if (uuid_copy == nullptr) {
            *output_uuid = nullptr;
            return kErrMemory;
        }
        try {
            // Registering the record is the last step that can fail. The three outputs are set
            // together after it, so an exception here leaves them untouched and `made` destroys
            // the record.
            live_records().add(made.record);
        } catch (...) {
            delete[] uuid_copy;
            throw;
        }
        *output_uuid = uuid_copy;
        *output_uuid_size = static_cast<unsigned int>(uuid.size());
        *output_stamp = made.record;
        // The caller owns the record now; without this reset the destructor of `made` would
        // destroy it on return.
        made.record = nullptr;
        return kOk;
    });
}

int QuenzAppStampGetStampOwnDevice(QUENZ_APP_STAMP_STAMP_st* handle, char** output_device_sn,
                                   unsigned int* output_device_sn_length, int* output_device_type) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        STAMP_VERBOSE(fn, "Input `handle`                 : %p", static_cast<void*>(handle));
        STAMP_VERBOSE(fn, "Input `output_device_sn`       : %p", static_cast<void*>(output_device_sn));
        STAMP_VERBOSE(fn, "Input `output_device_sn_length`: %p", static_cast<void*>(output_device_sn_length));
        STAMP_VERBOSE(fn, "Input `output_device_type`     : %p", static_cast<void*>(output_device_type));
        if (handle == nullptr) return kErrHandle;
        if (output_device_sn == nullptr || output_device_sn_length == nullptr ||
            output_device_type == nullptr)
            return kErrArgument;
        const device_ref device = owning_device(handle);
        // A record without a usable device gives kErrHandle, while a device that is there but
        // cannot be read gives kFail further down.
        if (!device || device->handle() == nullptr) {
            STAMP_ERROR(fn, "No own device.");
            return kErrHandle;
        }
        int type = 0;
        std::string serial;
        // Both values are read from the device afresh into locals, so a failed read leaves the
        // caller's outputs unchanged.
        try {
            type = device->get_type();
            serial = device->get_serial_number();
        } catch (const quenz::crypto::exception& e) {
            STAMP_ERROR(fn, "Unable to get device info from this stamp, because: %s.", e.what());
            return kFail;
        }
        char* copy = nullptr;
        // An empty serial number is a success with a NULL text and length 0. Otherwise the text
        // ends in a NUL that the length does not count: "A12" takes 4 bytes and reports 3.
        if (!serial.empty()) {
            copy = new_text(serial);
            if (copy == nullptr) {
                *output_device_sn = nullptr;
                return kErrMemory;
            }
        }
        *output_device_sn = copy;
        *output_device_sn_length = static_cast<unsigned int>(serial.size());
        *output_device_type = type;
        return kOk;
    });
}

}  // extern "C"
