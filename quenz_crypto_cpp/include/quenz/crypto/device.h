// A key device (QUENZ_PKI_DEVICE_HANDLE_st*): the root of the object tree.
//
// get_all_devices lists and loads every device. The full build's load()
// reads the key pairs (with their certificates and public keys), the serial
// number, the type and the seals (through the seal image store); each
// failure is logged at ERROR and ends the load, keeping what was read. The
// key-pair-only build's load() reads only the key pairs and logs nothing;
// its serial number and type are asked of the library on every call (see
// revision.h).
//
// Data objects: numbered objects on the device. Their operations throw
// quenz::crypto::exception with the library's code; an absent object is no
// error (length 0, empty contents, nothing to delete). An object of length
// 0 reads as absent, but is deleted or replaced like any other, so a later
// write to its id is not refused.
//
// Locking: every public method but get_all_devices and verify_pin holds
// the device's own mutex for its whole duration (load() included, which
// also locks each key pair while loading it). The getters of lists hand out
// references to the members: the lock covers only the call.
#ifndef QUENZ_CRYPTO_DEVICE_H
#define QUENZ_CRYPTO_DEVICE_H

#include <memory>
#include <string>
#include <vector>

#include "quenz/crypto/basic_object.h"
#include "quenz/crypto/certificate.h"
#include "quenz/crypto/keypair.h"
#include "quenz_crypto.h"
#if !QUENZ_CRYPTO_KEYPAIR_ONLY
#include "quenz/crypto/stamp.h"
#endif

namespace quenz::crypto {

class device : public basic_object<QUENZ_PKI_DEVICE_HANDLE_st*>, public std::enable_shared_from_this<device> {
public:
    device(QUENZ_PKI_DEVICE_HANDLE_st* handle, bool dup);
    // Over a handle already in shared ownership (adopt_handle).
    explicit device(std::shared_ptr<QUENZ_PKI_DEVICE_HANDLE_st> handle);
    // The library's pseudo device (software digests and ciphers); nothing
    // is loaded.
    device();
    ~device() override;

    // Every device of `type` (-1 all; flags 0), in the library's order, each
    // loaded; empty when the library lists none. Never throws for a library
    // failure. The library's device set is released before returning.
    static std::vector<std::shared_ptr<device>> get_all_devices(int type, int flags);

    // Full build: see above. Key-pair-only build: the key pairs, each with
    // this device as parent, so a device with key pairs that is not held in
    // a std::shared_ptr throws std::bad_weak_ptr.
    void load() override;

#if QUENZ_CRYPTO_KEYPAIR_ONLY
    // Asked of the library; empty when it fails.
    std::string get_serial_number() const;
    // Asked of the library; throws when it fails.
    int get_type() const;
#else
    // As loaded (empty, or -1, when load() could not read it).
    std::string get_serial_number() const;
    int get_type() const;
    const std::vector<std::shared_ptr<stamp>>& get_stamps() const;
#endif
    const std::vector<std::shared_ptr<keypair>>& get_keypairs() const;

    // A key pair with a non-null handle holds the certificate.
    bool has_certificate(const certificate& cert) const;

    // 0 for an absent object.
    int get_data_length(int id) const;
    bool has_data(int id) const;
    // Empty for an absent or empty object, and when no buffer of the
    // object's length can be had.
    std::string get_data(int id) const;
    // Writes the whole object (deleting and re-creating it when its length
    // changes) and answers `length`. When creating or writing fails, the
    // old contents are put back (an object that did not exist stays absent)
    // and the exception carries the failing call's code, or the code of a
    // failed restore.
    int set_data(int id, const void* bytes, int length);
    void delete_data(int id);

#if !QUENZ_CRYPTO_KEYPAIR_ONLY
    // Checks the PIN of `user_type`. An empty PIN answers false without
    // asking the device; a rejected one throws (the library fills
    // `retries`, which may be null). Takes no lock; the PIN is never logged.
    bool verify_pin(const std::string& password, int user_type, int* retries);
#endif

private:
    // These expect the lock held.
    int private_query_data(int id, bool& present) const;
    int private_get_data_length(int id) const;
    std::string private_get_data(int id) const;
    void private_delete_data(int id);
    int private_set_data(int id, const void* bytes, int length);
    [[noreturn]] void private_restore_data(int id, bool existed, int code);
    void private_load_keypairs();

#if !QUENZ_CRYPTO_KEYPAIR_ONLY
    std::string serial_number_;
    int type_ = -1;  // until load() reads it
#endif
    std::string backup_;
    std::vector<std::shared_ptr<keypair>> keypairs_;
#if !QUENZ_CRYPTO_KEYPAIR_ONLY
    std::vector<std::shared_ptr<stamp>> stamps_;
#endif
};

}  // namespace quenz::crypto

#endif
