// A key pair of a software key device (keys/<n>/ of its directory).
#ifndef QUENZ_CRYPTO_SOFT_KEYPAIR_H
#define QUENZ_CRYPTO_SOFT_KEYPAIR_H

#include <memory>
#include <string>
#include <vector>

#include "cert_object.h"
#include "pki_types.h"
#include "soft_device.h"

namespace quenz::pki {

class soft_keypair {
public:
    soft_keypair(std::shared_ptr<soft_device> device, int number);

    const std::shared_ptr<soft_device>& device() const { return device_; }
    int number() const { return number_; }
    std::string dir() const { return device_->key_dir(number_); }

    // "sign" or "enc" (meta.json); "sign" when the file does not say.
    std::string usage() const;
    // The public key (pub.pem); throws pki_error(-7) when there is none.
    evp_pkey_ptr public_key() const;
    // The DER of every certificate, in order (leaf first).
    std::vector<std::vector<uint8_t>> certificates_der() const;
    int certificate_count() const;
    // A new certificate object for certificate `index`; throws -7 for an
    // index out of range, -5 for a file that is not a certificate.
    QUENZ_CERT_st* certificate(int index) const;

    // The private key, under the device's login rules (a PIN may be given;
    // without one the user may be asked, for `for_certificate` when known).
    evp_pkey_ptr private_key(const char* pin, const X509* for_certificate = nullptr) const;

    // Appends a certificate file (the tool's issue and import commands).
    void add_certificate(const std::vector<uint8_t>& der);

private:
    std::vector<std::string> certificate_files() const;  // caller holds the device lock

    std::shared_ptr<soft_device> device_;
    int number_;
};

}  // namespace quenz::pki

#endif
