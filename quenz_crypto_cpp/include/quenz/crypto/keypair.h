// A key pair on a key device (QUENZ_PrivKey_Handle_st*), with the
// certificates issued for it and, in the full build, its public key.
//
// load() reads them; a certificate that cannot be read is skipped and a
// missing public key stays empty; load() never throws for a library
// failure. Public methods lock the key pair's own mutex.
#ifndef QUENZ_CRYPTO_KEYPAIR_H
#define QUENZ_CRYPTO_KEYPAIR_H

#include <memory>
#include <vector>

#include "quenz/crypto/basic_object.h"
#include "quenz/crypto/certificate.h"
#include "quenz_crypto.h"
#if !QUENZ_CRYPTO_KEYPAIR_ONLY
#include "quenz/crypto/publickey.h"
#endif

namespace quenz::crypto {

class device;

class keypair : public basic_object<QUENZ_PrivKey_Handle_st*>, public std::enable_shared_from_this<keypair> {
public:
    keypair(std::weak_ptr<device> parent, QUENZ_PrivKey_Handle_st* handle, bool dup);
    // Over a handle already in shared ownership (adopt_handle).
    keypair(std::weak_ptr<device> parent, std::shared_ptr<QUENZ_PrivKey_Handle_st> handle);
    ~keypair() override;

    // Certificates (in the library's order), then the public key. A
    // repeated load starts from empty lists.
    void load() override;

    std::weak_ptr<device> get_parent() const { return parent_; }
    // References to the members; the lock covers only the call.
    const std::vector<std::shared_ptr<certificate>>& get_certificates() const;
#if !QUENZ_CRYPTO_KEYPAIR_ONLY
    // Empty when the key pair has no public key.
    const std::shared_ptr<publickey>& get_publickey() const;
#endif

    // A certificate of the list with a non-null handle equals `cert`.
    bool has_certificate(const certificate& cert) const;

private:
    std::weak_ptr<device> parent_;
    std::vector<std::shared_ptr<certificate>> certificates_;
#if !QUENZ_CRYPTO_KEYPAIR_ONLY
    std::shared_ptr<publickey> publickey_;
#endif
};

}  // namespace quenz::crypto

#endif
