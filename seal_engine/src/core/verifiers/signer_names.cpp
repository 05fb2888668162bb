/*
 * Looks a certificate up in the map under the lock, decodes it outside the lock on a miss, then
 * locks again to store the name.
 */
#include "verifiers/signer_names.h"

#include "quenz/crypto/certificate.h"

namespace quenz::app::seal {

bool signer_names::name_of(const std::string& certificate, std::string& name) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = names_.find(certificate);
        if (found != names_.end()) {
            name = found->second;
            return true;
        }
    }
    const quenz::crypto::certificate signer(certificate.data(), certificate.size());
    if (signer.handle() == nullptr) return false;
    name = signer.get_dn();
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace keeps the entry already there when another thread stored the same certificate in
    // between.
    if (names_.size() < kMaxNames) names_.emplace(certificate, name);
    return true;
}

}  // namespace quenz::app::seal
