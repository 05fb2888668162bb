/*
 * Keeps a process-wide map from a seal's uuid to the device and slot behind it, and computes such
 * uuids with a hash made on the device's own handle. Map access takes the object's lock, and
 * entries are passed out as shared references, so one obtained earlier stays usable after it is
 * replaced or the map is cleared. Computing a uuid touches no map state and needs no map lock.
 */
#include "stamp_device_map.h"

#include <cstdint>

#include "quenz_crypto.h"
#include "trace.h"

namespace quenz::app::stamp {

namespace {

constexpr int kSm3 = 0x7000;
constexpr char kFunction[] = "generate_uuid";

// The hash context and the digest, released on every path.
struct hash_resources {
    QUENZ_PKI_HASH_HANDLE_st* hash = nullptr;
    unsigned char* digest = nullptr;
    // The library allocated the digest, so the library frees it; the null checks cover returns
    // taken before either resource was obtained.
    ~hash_resources() {
        if (digest != nullptr) QuenzPKICryptoFreeMemory(digest);
        if (hash != nullptr) QuenzPKICryptoFreeHash(hash);
    }
};

// Fixes the byte order whatever the host uses: slot 8130 (0x1FC2) becomes C2 1F 00 00.
void little_endian(uint32_t value, unsigned char (&out)[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFFu);
}

}  // namespace

stamp_device_map g_stamp_device_map;

stamp_device_map::item::item(std::shared_ptr<quenz::crypto::device> device, int data_id, std::string name)
    : device_(std::move(device)), data_id_(data_id), name_(std::move(name)) {}

bool stamp_device_map::has(const std::string& uuid) const {
    scoped_lock lock(*this);
    return items_.count(uuid) != 0;
}

std::shared_ptr<stamp_device_map::item> stamp_device_map::get(const std::string& uuid) const {
    scoped_lock lock(*this);
    auto it = items_.find(uuid);
    return it != items_.end() ? it->second : nullptr;
}

void stamp_device_map::put(const std::string& uuid, std::shared_ptr<item> entry) {
    scoped_lock lock(*this);
    items_[uuid] = std::move(entry);
}

void stamp_device_map::clear() {
    scoped_lock lock(*this);
    items_.clear();
}

std::string stamp_device_map::generate_uuid(const quenz::crypto::device& device, int data_id) {
    const std::string serial = device.get_serial_number();
    const int type = device.get_type();

    hash_resources r;
    r.hash = QuenzPKICryptoNewHash(device.handle(), kSm3);
    if (r.hash == nullptr) {
        STAMP_ERROR(kFunction, "Unable to new a hash handle.");
        return std::string();
    }
    unsigned char type_bytes[4], slot_bytes[4];
    little_endian(static_cast<uint32_t>(type), type_bytes);
    little_endian(static_cast<uint32_t>(data_id), slot_bytes);
    // Order and widths are part of the uuid: changing either gives the same seal another uuid.
    // Serial "QZ-A" makes 4 + 4 + 4 = 12 hashed bytes.
    const struct {
        const void* data;
        unsigned int size;
    } parts[] = {
        {serial.data(), static_cast<unsigned int>(serial.size())},
        {type_bytes, sizeof type_bytes},
        {slot_bytes, sizeof slot_bytes},
    };
    for (const auto& part : parts) {
        const int rc = QuenzPKICryptoHashUpdate(r.hash, part.data, part.size);
        if (rc != QUENZ_PKI_OK) {
            STAMP_ERROR(kFunction, "Unable to update bytes to hash handle, quenz errcode: %d.", rc);
            return std::string();
        }
    }
    unsigned int length = 0;
    const int rc = QuenzPKICryptoHashFinal(r.hash, &r.digest, &length);
    if (rc != QUENZ_PKI_OK || r.digest == nullptr) {
        STAMP_ERROR(kFunction, "Unable to finish hash, quenz errcode: %d.", rc);
        return std::string();
    }
    // Raw digest bytes, not hex text: the result may contain zeros and must travel with its
    // length.
    return std::string(reinterpret_cast<const char*>(r.digest), length);
}

}  // namespace quenz::app::stamp
