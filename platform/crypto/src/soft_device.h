// A software key device: one directory of the store.
//
//   devices/<serial>/device.json        identity, policy, PIN hashes, retries
//   devices/<serial>/keys/<n>/key.pem   PKCS#8 private key (mode 0600)
//   devices/<serial>/keys/<n>/pub.pem   its public key
//   devices/<serial>/keys/<n>/meta.json {"usage": "sign"|"enc", "algorithm": ...}
//   devices/<serial>/keys/<n>/certs/<m>.der
//   devices/<serial>/data/<id>.bin      data object bytes
//   devices/<serial>/data/<id>.json     {"descriptor": hex}
//   devices/<serial>/.lock              flock target
//
// Every operation takes the device's in-process mutex, then the flock
// (shared for reads, exclusive for writes and the retry counters), so the
// tool, the desktop client and other hosts can share a store.
#ifndef QUENZ_CRYPTO_SOFT_DEVICE_H
#define QUENZ_CRYPTO_SOFT_DEVICE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api_export.h"
#include "device_record.h"
#include "store_files.h"

namespace quenz::pki {

class device_login;

class soft_device {
public:
    // A device as found at enumeration; `dir` is devices/<serial>.
    soft_device(std::string store_root, std::string dir, device_record record);

    const std::string& store_root() const { return store_root_; }
    const std::string& dir() const { return dir_; }
    // Serial number and type as enumerated (they never change for a device).
    const std::string& serial() const { return serial_; }
    int type() const { return type_; }

    // The current record; throws pki_error(-6) when the device is gone.
    device_record record() const;

    // Key pairs: the numbers of keys/<n> holding a key, ascending.
    std::vector<int> key_numbers() const;
    std::string key_dir(int number) const;

    // Data objects. Throw pki_error with the library's codes.
    int data_length(int id) const;
    int read_data(int id, unsigned char* buffer, int length) const;
    void create_data(int id, const std::string& descriptor, int length);
    void write_data(int id, const void* bytes, int length);
    void delete_data(int id);
    // (id, length) of every object, by id.
    std::vector<std::pair<int, int64_t>> list_data() const;

    // Checks a PIN (user type 1 user, 0 SO). Answers 1, -8 or -9 and sets
    // *retries to the attempts left; a right user PIN logs this process in,
    // and logs in this device object for as long as it lives
    // (device_login.h).
    int verify_pin(int user_type, const char* pin, size_t length, int* retries);
    // Replaces the user PIN after checking the old one (same answers).
    int change_user_pin(const char* old_pin, size_t old_length, const char* new_pin, size_t new_length,
                        int* retries);
    // With the SO PIN: resets the user retry counter, optionally sets a new
    // user PIN (new_pin may be null).
    int unlock_user_pin(const char* so_pin, size_t so_length, const char* new_pin, size_t new_length,
                        int* retries);
    bool logged_in() const;
    void logout();

    // Private-key use: allowed when the device does not need a login, when
    // this process is logged in, or after `pin` checks (for the PIN of a
    // device handle's lasting login, without deriving it again). Without a PIN the
    // user is asked in the PIN entry program (pin_entry.h), in a dialog
    // naming this device and `subject()` (the certificate the key is used
    // for; may be empty), again after a wrong PIN with the tries left.
    // Throws -10 (with the reason when no PIN could be had), -8 or -9.
    void authorize_key_use(const char* pin, const std::function<std::string()>& subject = {});

    // Serialises work on this device within the process.
    std::mutex& mutex() const { return *mutex_; }
    std::string lock_path() const { return dir_ + "/.lock"; }

private:
    std::string data_path(int id, const char* ext) const;
    device_record load_record() const;          // caller holds the locks
    void store_record(const device_record& r);  // caller holds the exclusive locks
    void require_write_login(const device_record& r) const;
    int check_pin(device_record* r, int user_type, const char* pin, size_t length, int* retries);
    void login_by_prompt(const std::string& subject);
    std::string prompt_description(const device_record& r, const std::string& subject) const;
    // Whether a lasting login of this device (made through any handle that
    // still lives) takes `pin` as checked.
    bool handle_login_admits(const char* pin, size_t length) const;

    std::string store_root_;
    std::string dir_;
    std::string serial_;
    int type_;
    std::mutex* mutex_;  // shared by every handle of this directory, never freed
    // The login a right user PIN made through this object; it ends with the
    // object (changed under the login table's lock).
    std::shared_ptr<const device_login> login_;
};

// Holds one device operation's locks: the device's mutex, then its flock.
class device_lock {
public:
    device_lock(const soft_device& d, file_lock::mode m) : guard_(d.mutex()), file_(d.lock_path(), m) {}

private:
    std::lock_guard<std::mutex> guard_;
    file_lock file_;
};

}  // namespace quenz::pki

#endif
