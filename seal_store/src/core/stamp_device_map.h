// The registry of listed seals: for every seal uuid the store has listed in
// this process, the device and slot that hold it. Listing fills it;
// reading a record's owning device, replacing and deleting use it. It
// never shrinks, so a deleted seal's uuid still finds its device and slot.
//
// A seal's uuid is the SM3 digest of the device's serial number, its type
// (32-bit little-endian) and the slot number (32-bit little-endian): the
// same seal gets the same uuid in every process.
#ifndef QUENZ_APP_STAMP_STAMP_DEVICE_MAP_H
#define QUENZ_APP_STAMP_STAMP_DEVICE_MAP_H

#include <map>
#include <memory>
#include <string>

#include "quenz/crypto/device.h"
#include "qv/base/thread_safe_object.h"

namespace quenz::app::stamp {

class stamp_device_map : public qv::base::thread_safe_object {
public:
    class item {
    public:
        item(std::shared_ptr<quenz::crypto::device> device, int data_id, std::string name);
        std::shared_ptr<quenz::crypto::device> get_device() const { return device_; }
        int get_data_id() const { return data_id_; }
        const std::string& get_name() const { return name_; }

    private:
        std::shared_ptr<quenz::crypto::device> device_;
        int data_id_;
        std::string name_;
    };

    bool has(const std::string& uuid) const;
    // The item, or an empty reference.
    std::shared_ptr<item> get(const std::string& uuid) const;
    // Registers the item, replacing one registered for the uuid.
    void put(const std::string& uuid, std::shared_ptr<item> entry);
    void clear();

    // The uuid of a slot of a device; empty when the digest fails (with its
    // ERROR line). Errors reading the serial number or type throw.
    static std::string generate_uuid(const quenz::crypto::device& device, int data_id);

private:
    std::map<std::string, std::shared_ptr<item>> items_;
};

extern stamp_device_map g_stamp_device_map;

}  // namespace quenz::app::stamp

#endif
