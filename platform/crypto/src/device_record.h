// device.json of a software key device: identity, policy, PIN records and
// retry counters. PINs are kept only as PBKDF2-SHA256 hashes.
#ifndef QUENZ_CRYPTO_DEVICE_RECORD_H
#define QUENZ_CRYPTO_DEVICE_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenz::pki {

inline constexpr int kPinIterations = 10000;
inline constexpr size_t kPinMaxLength = 64;

struct pin_record {
    std::string kdf;  // "pbkdf2-sha256"; empty = no PIN set
    int iterations = 0;
    std::string salt_hex;
    std::string hash_hex;

    bool is_set() const { return !kdf.empty(); }
};

struct device_record {
    std::string serial;
    std::string label;
    int type = 1;
    int order = 0;
    pin_record user_pin;
    pin_record so_pin;
    int max_retries = 6;
    int retries_left = 6;
    int so_max_retries = 6;
    int so_retries_left = 6;
    bool sign_requires_pin = false;
    bool write_requires_pin = false;
    int64_t max_object_size = 1048576;
    int max_objects = 64;
};

// False when the text is not a device record this code understands.
bool parse_device_record(const std::string& json, device_record* out);
std::string format_device_record(const device_record& record);

// A new record for `pin` with a fresh random salt. Throws pki_error on
// failure (random source, memory).
pin_record make_pin_record(const char* pin, size_t length);

// Compares in constant time; false for a record without a PIN.
bool pin_matches(const pin_record& record, const char* pin, size_t length);

// How many PIN hashes (PBKDF2) this process has derived, for making and
// for checking PINs: the cost of a PIN check, counted for the tests.
long long pin_derivations();

// A serial number usable as a directory name: 1 to 64 characters of
// letters, digits, '.', '_' and '-', not starting with '.'.
bool valid_serial(const std::string& serial);

std::string to_hex(const unsigned char* data, size_t length);
bool from_hex(const std::string& hex, std::string* out);

}  // namespace quenz::pki

#endif
