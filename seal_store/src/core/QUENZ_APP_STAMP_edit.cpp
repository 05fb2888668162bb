// Adding, replacing and deleting the seals of a device. Each call reads the
// device's index afresh, changes it and writes it back whole, holding the
// device's edit lock (device_edits.h) from the read to the last write.
//
// Order of the writes: adding and replacing write the slot, then the index
// (a failed index write leaves new bytes in a slot the index does not name,
// which the next addition takes again); deleting writes the index, then
// deletes the slot. A failed data-object write puts the object's old bytes
// back (quenz::crypto::device::set_data).
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QUENZ_APP_STAMP.h"
#include "basic_stamp.h"
#include "device_edits.h"
#include "edge.h"
#include "handles.h"
#include "quenz/crypto/device.h"
#include "quenz/crypto/exception.h"
#include "quenz_crypto.h"
#include "qv/base/codec.h"
#include "stamp_device_map.h"
#include "stamp_index.h"

using namespace quenz::app::stamp;

namespace {

// The index of a device, read and parsed; an absent index is empty.
stamp_index read_index(const quenz::crypto::device& device) {
    const std::string bytes = device.get_data(kIndexId);
    return _parse_stamp_info_mapping(bytes.data(), bytes.size());
}

void write_index(quenz::crypto::device& device, const stamp_index& index) {
    const std::string bytes = _encode_stamp_info_mapping(index);
    device.set_data(kIndexId, bytes.data(), static_cast<int>(bytes.size()));
}

// With a PIN (a NULL or empty text is none), the device must accept it:
// else the ERROR line with the retries left, and false. The PIN is handed to
// the library only.
bool pin_accepted(const char* fn, const quenz::crypto::device& device, const char* password) {
    if (password == nullptr || password[0] == '\0') return true;
    int retries = 0;
    const int rc = QuenzPKICryptoVerifyPwd(device.handle(), QUENZ_PKI_USER_NORMAL, password, &retries);
    if (rc == QUENZ_PKI_OK) return true;
    const std::string reason = quenz::crypto::exception::get_error_message(rc);
    STAMP_ERROR(fn, "Unable to verify password, because: %s, you can retry %d more times.", reason.c_str(),
                retries);
    return false;
}

// The checks of a record to add or replace, each with its ERROR line: 1
// when it can be stored. A name holding "&" or "||" would read back as
// other entries (and could point another seal's entry at a foreign slot);
// more than INT_MAX bytes do not fit a data object.
int check_record(const char* fn, const QUENZ_APP_STAMP_STAMP_st& stamp) {
    if (stamp.type != QUENZ_APP_STAMP_TYPE_SES && stamp.type != QUENZ_APP_STAMP_TYPE_PICTURE) {
        STAMP_ERROR(fn, "Bad stamp type: %d.", stamp.type);
        return kErrHandle;
    }
    if (stamp.data == nullptr) {
        STAMP_ERROR(fn, "Bad stamp data.");
        return kErrHandle;
    }
    if (stamp.data_size == 0 || stamp.data_size > static_cast<uint64_t>(INT_MAX)) {
        STAMP_ERROR(fn, "Bad stamp size.");
        return kErrHandle;
    }
    if (stamp.name == nullptr || stamp.name_length == 0) {
        STAMP_ERROR(fn, "Bad stamp name.");
        return kErrHandle;
    }
    const std::string_view name(stamp.name, stamp.name_length);
    if (name.find('&') != std::string_view::npos || name.find("||") != std::string_view::npos) {
        STAMP_ERROR(fn, "Bad stamp name.");
        return kErrHandle;
    }
    return kOk;
}

std::string name_of(const QUENZ_APP_STAMP_STAMP_st& stamp) {
    return std::string(stamp.name, stamp.name_length);
}

// The lowest slot the index does not name, or 0 when all five are named.
int free_slot(const stamp_index& index) {
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot)
        if (index.count(static_cast<unsigned int>(slot)) == 0) return slot;
    return 0;
}

// The first device, in enumeration order, with these serial-number bytes
// and this type. A device whose serial number or type cannot be read is
// passed over.
device_ref find_device(const char* fn, const std::vector<device_ref>& devices, std::string_view serial,
                       int device_type) {
    for (const device_ref& device : devices) {
        if (!device || device->handle() == nullptr) {
            STAMP_ERROR(fn, "Bad device pointer.");
            continue;
        }
        try {
            if (device->get_type() == device_type && device->get_serial_number() == serial) return device;
        } catch (const quenz::crypto::exception&) {
            STAMP_ERROR(fn, "Bad device pointer.");
        }
    }
    return nullptr;
}

// The uuid input lines of replacing and deleting: its bytes in hex.
void uuid_lines(const char* fn, const unsigned char* uuid, unsigned int uuid_size) {
    if (!trace_enabled()) return;
    const std::string hex = uuid != nullptr ? qv::base::codec::hex::encode(uuid, uuid_size) : "";
    STAMP_VERBOSE(fn, "Input `uuid`     : %s", hex.c_str());
    STAMP_VERBOSE(fn, "Input `uuid_size`: %u", uuid_size);
}

// The registered seal of a uuid, or an empty reference with the ERROR line
// (0 answered by the caller).
std::shared_ptr<stamp_device_map::item> registered(const char* fn, const unsigned char* uuid,
                                                   unsigned int uuid_size) {
    auto item = g_stamp_device_map.get(std::string(reinterpret_cast<const char*>(uuid), uuid_size));
    if (!item || !item->get_device()) {
        STAMP_ERROR(fn, "Unable to find a device by this uuid.");
        return nullptr;
    }
    return item;
}

// The edit lock of a registered seal's device; reading its serial number
// or type may throw.
std::unique_lock<std::mutex> lock_edits_of(const quenz::crypto::device& device) {
    const int type = device.get_type();
    return lock_device_edits(device.get_serial_number(), type);
}

// Takes the device's edit lock and reads its index: false, with the ERROR
// line, when the device cannot be read.
bool begin_edit(const char* fn, const quenz::crypto::device& device, std::unique_lock<std::mutex>& edits,
                stamp_index& index) {
    try {
        edits = lock_edits_of(device);
        index = read_index(device);
        return true;
    } catch (const quenz::crypto::exception& e) {
        STAMP_ERROR(fn, "Unable to get stamp info from %d, because: %s.", kIndexId, e.what());
        return false;
    }
}

// Names the seal in the index, writes its slot, then the index: false,
// with the ERROR line "Unable to <action>, because: ...", when a write
// fails.
bool write_seal(const char* fn, quenz::crypto::device& device, stamp_index& index, int slot,
                const QUENZ_APP_STAMP_STAMP_st& stamp, const char* action) {
    index[static_cast<unsigned int>(slot)] = name_of(stamp);
    try {
        device.set_data(slot, stamp.data, static_cast<int>(stamp.data_size));
        write_index(device, index);
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        STAMP_ERROR(fn, "Unable to %s, because: %s.", action, e.what());
        return false;
    }
}

}  // namespace

extern "C" {

int QuenzAppStampAppendStamp(const char* device_sn, unsigned int device_sn_length, int device_type,
                             const char* password, const QUENZ_APP_STAMP_STAMP_st* stamp) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        STAMP_COUNTED(trace_level::verbose, fn, "Input `device_sn`       : ", device_sn, device_sn_length,
                      "");
        STAMP_VERBOSE(fn, "Input `device_sn_length`: %u", device_sn_length);
        STAMP_VERBOSE(fn, "Input `device_type`     : %d", device_type);
        STAMP_VERBOSE(fn, "Input `stamp`           : %p", static_cast<const void*>(stamp));
        if (device_sn == nullptr || device_sn_length == 0) {
            STAMP_ERROR(fn, "Bad device sn.");
            return kErrArgument;
        }
        if (device_type == -1) {
            STAMP_ERROR(fn, "Bad device type.");
            return kErrArgument;
        }
        if (stamp == nullptr) {
            STAMP_ERROR(fn, "Bad stamp.");
            return kErrArgument;
        }
        if (const int checked = check_record(fn, *stamp); checked != kOk) return checked;

        std::vector<device_ref> devices;
        try {
            devices = quenz::crypto::device::get_all_devices(-1, 0);
        } catch (const quenz::crypto::exception& e) {
            STAMP_ERROR(fn, "Unable to get any crypto device, because: %s.", e.what());
            return kFail;
        }
        if (devices.empty()) {
            STAMP_ERROR(fn, "No device.");
            return kFail;
        }
        const std::string serial(device_sn, device_sn_length);
        const device_ref device = find_device(fn, devices, serial, device_type);
        if (!device) {
            STAMP_ERROR(fn, "Unable to find a matched device by given serial number.");
            return kFail;
        }
        if (!pin_accepted(fn, *device, password)) return kFail;
        if (stamp->type != QUENZ_APP_STAMP_TYPE_PICTURE) return kErrStampType;

        std::unique_lock<std::mutex> edits;
        stamp_index index;
        if (!begin_edit(fn, *device, edits, index)) return kFail;
        const int slot = free_slot(index);
        if (slot == 0) {
            STAMP_ERROR(fn,
                        "No more storage space to store the stamp, storage from %d to %d are all occupied.",
                        kFirstSlot, kLastSlot);
            return kErrNoSpace;
        }
        return write_seal(fn, *device, index, slot, *stamp, "append a new stamp") ? kOk : kFail;
    });
}

int QuenzAppStampUpdateStamp(const unsigned char* uuid, unsigned int uuid_size, const char* password,
                             const QUENZ_APP_STAMP_STAMP_st* stamp) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        uuid_lines(fn, uuid, uuid_size);
        STAMP_VERBOSE(fn, "Input `stamp`    : %p", static_cast<const void*>(stamp));
        if (uuid == nullptr || uuid_size == 0) {
            STAMP_ERROR(fn, "Bad uuid.");
            return kFail;
        }
        if (stamp == nullptr) {
            STAMP_ERROR(fn, "Bad stamp.");
            return kErrArgument;
        }
        if (const int checked = check_record(fn, *stamp); checked != kOk) return checked;
        const auto item = registered(fn, uuid, uuid_size);
        if (!item) return kFail;
        const device_ref device = item->get_device();
        const int slot = item->get_data_id();
        if (!pin_accepted(fn, *device, password)) return kFail;
        if (stamp->type != QUENZ_APP_STAMP_TYPE_PICTURE) return kErrStampType;

        std::unique_lock<std::mutex> edits;
        stamp_index index;
        if (!begin_edit(fn, *device, edits, index)) return kFail;
        return write_seal(fn, *device, index, slot, *stamp, "update stamp") ? kOk : kFail;
    });
}

int QuenzAppStampDeleteStamp(const unsigned char* uuid, unsigned int uuid_size, const char* password) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        uuid_lines(fn, uuid, uuid_size);
        if (uuid == nullptr || uuid_size == 0) {
            STAMP_ERROR(fn, "Bad uuid.");
            return kFail;
        }
        const auto item = registered(fn, uuid, uuid_size);
        if (!item) return kFail;
        const device_ref device = item->get_device();
        const int slot = item->get_data_id();
        if (!pin_accepted(fn, *device, password)) return kFail;

        std::unique_lock<std::mutex> edits;
        std::string bytes;
        try {
            edits = lock_edits_of(*device);
            bytes = device->get_data(slot);
        } catch (const quenz::crypto::exception& e) {
            STAMP_ERROR(fn, "Unable to get stamp data from %d, because: %s.", slot, e.what());
            return kFail;
        }
        // A seal in the store's own tagged format keeps its index entry.
        if (!basic_stamp::detect_stamp_format(bytes.data(), bytes.size())) {
            stamp_index index;
            try {
                index = read_index(*device);
            } catch (const quenz::crypto::exception& e) {
                STAMP_ERROR(fn, "Unable to get stamp info from %d, because: %s.", kIndexId, e.what());
                return kFail;
            }
            index.erase(static_cast<unsigned int>(slot));
            try {
                write_index(*device, index);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& e) {
                STAMP_ERROR(fn, "Unable to delete stamp info from %d, because: %s.", kIndexId, e.what());
                return kFail;
            }
        }
        try {
            device->delete_data(slot);
        } catch (const quenz::crypto::exception& e) {
            STAMP_ERROR(fn, "Unable to delete stamp, because: %s.", e.what());
            return kFail;
        }
        return kOk;
    });
}

}  // extern "C"
