// The store of software key devices: a directory shared by the processes
// of one user.
//
//   <root>/store.json    {"version": 1}
//   <root>/trust/        trust anchors (*.pem) and CRLs (*.crl)
//   <root>/devices/<serial>/...   one directory per device (soft_device.h)
#ifndef QUENZ_CRYPTO_SOFT_STORE_H
#define QUENZ_CRYPTO_SOFT_STORE_H

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "api_export.h"
#include "soft_device.h"

namespace quenz::pki {

// The store the library works on (platform::default_store_dir()).
std::string current_store_root();

// Every device of the store whose type is `type` (-1: all), ordered by
// their "order" value, then serial. Directories without a readable record
// are skipped. A store that does not exist has no devices.
std::vector<std::shared_ptr<soft_device>> enumerate_devices(const std::string& root, int type);

// The device with this serial; null when there is none.
std::shared_ptr<soft_device> find_device(const std::string& root, const std::string& serial);

// Creates an empty store (directories 0700); an existing one is kept.
void init_store(const std::string& root);

struct device_settings {
    std::string serial;
    std::string label;
    int type = QUENZ_PKI_DEVICE_TYPE_SOFT;
    int order = -1;  // -1: after the existing devices
    int retries = 6;
    int sign_requires_pin = -1;  // -1: the type's default (type 2 needs a PIN)
    bool write_requires_pin = false;
    int64_t max_object_size = 1048576;
    int max_objects = 64;
};

// Creates a device with the user PIN (and the SO PIN when so_pin is not
// null). Throws pki_error: -1 for bad settings, -20 when the serial exists.
std::shared_ptr<soft_device> create_device(const std::string& root, const device_settings& settings,
                                           const char* user_pin, size_t user_pin_length, const char* so_pin,
                                           size_t so_pin_length);

// Stores a new key pair on the device (key.pem 0600, pub.pem, meta.json)
// and answers its number.
int add_keypair(soft_device& device, EVP_PKEY* key, const std::string& usage, const std::string& algorithm);

}  // namespace quenz::pki

#endif
