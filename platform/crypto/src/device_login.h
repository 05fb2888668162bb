// A login of this process to a software key device, made with the right
// user PIN through one device handle. It lasts as long as that handle:
// the handle's duplicates and the key pairs taken from it share its device
// object, which holds the login, as a real key device keeps a session
// logged in until its handle is closed.
//
// While it lasts, a key use given the same PIN goes through without the
// PIN's hash being derived a second time (PBKDF2, the whole cost of a PIN
// check), but only when the device's PIN record is still the one the login
// checked and no try has been spent since: then a full check could only
// have answered "right" and changed nothing on disk. Otherwise the PIN is
// checked in full, with its counted refusals.
//
// The login keeps no PIN: only a digest of it under a random key of its
// own, both wiped when the login ends.
#ifndef QUENZ_CRYPTO_DEVICE_LOGIN_H
#define QUENZ_CRYPTO_DEVICE_LOGIN_H

#include <cstddef>
#include <string>

#include "device_record.h"

namespace quenz::pki {

class device_login {
public:
    // After `pin` was found right against `checked`. Throws pki_error when
    // no random key can be had.
    device_login(const char* pin, size_t length, const pin_record& checked);
    ~device_login();
    device_login(const device_login&) = delete;
    device_login& operator=(const device_login&) = delete;

    // Whether `pin` is the PIN this login was made with, and `now` (the
    // device's record as it is) still holds the PIN record the login
    // checked with every try left.
    bool admits(const char* pin, size_t length, const device_record& now) const;

private:
    static constexpr size_t kDigestLength = 32;

    bool digest(const char* pin, size_t length, unsigned char (&out)[kDigestLength]) const;

    unsigned char key_[kDigestLength];
    unsigned char digest_[kDigestLength];
    // The checked record's salt and hash (they are on disk as well).
    std::string salt_hex_;
    std::string hash_hex_;
    int iterations_;
};

}  // namespace quenz::pki

#endif
