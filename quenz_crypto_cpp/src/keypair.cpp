/*
 * Loads a key pair's certificates and, in the full build, its public key, and hands them out under
 * the lock. The children hold only weak pointers back, so parent and child do not keep each other
 * alive.
 */
#include "quenz/crypto/keypair.h"

#include "call_stack_tracer.h"
#include "library_memory.h"
#include "qvlog.h"

namespace quenz::crypto {

keypair::keypair(std::weak_ptr<device> parent, QUENZ_PrivKey_Handle_st* handle, bool dup)
    : keypair(std::move(parent),
              adopt_or_dup<QuenzPKICryptoFreeKeypair, QuenzPKICryptoDupKeypair>(handle, dup)) {}

keypair::keypair(std::weak_ptr<device> parent, std::shared_ptr<QUENZ_PrivKey_Handle_st> handle)
    : basic_object(std::move(handle)), parent_(std::move(parent)) {}

keypair::~keypair() = default;

void keypair::load() {
#if !QUENZ_CRYPTO_KEYPAIR_ONLY
    qvlog::call_stack_tracer trace("load");
#endif
    scoped_lock lock(*this);
    certificates_.clear();
    const int count = QuenzPKICryptoGetCertificateCount(handle());
    for (int i = 0; i < count; ++i) {
        QUENZ_CERT_st* cert = nullptr;
        // A certificate that cannot be read is skipped without a log entry, so list positions may
        // differ from the library's indexes.
        if (QuenzPKICryptoGetCertificate(handle(), i, &cert) != QUENZ_PKI_OK) continue;
        auto owned = adopt_handle<QuenzPKICertFreeCert>(cert);
        certificates_.push_back(std::make_shared<certificate>(weak_from_this(), std::move(owned)));
    }
#if !QUENZ_CRYPTO_KEYPAIR_ONLY
    QVLOG_VERBOSE("certificate count : %d", static_cast<int>(certificates_.size()));
    // Cleared first, so get_publickey() gives null when the library returns no key.
    publickey_.reset();
    if (auto key = adopt_handle<QuenzPKICryptoFreePublicKey>(QuenzPKICryptoGetPublicKeyFromKeypair(handle())))
        publickey_ = std::make_shared<publickey>(weak_from_this(), std::move(key));
#endif
}

const std::vector<std::shared_ptr<certificate>>& keypair::get_certificates() const {
    scoped_lock lock(*this);
    return certificates_;
}

#if !QUENZ_CRYPTO_KEYPAIR_ONLY
const std::shared_ptr<publickey>& keypair::get_publickey() const {
    scoped_lock lock(*this);
    return publickey_;
}
#endif

bool keypair::has_certificate(const certificate& cert) const {
    scoped_lock lock(*this);
    // The null test matters because equals() takes two null handles as equal, which would report a
    // certificate the key pair does not have.
    for (const auto& c : certificates_)
        if (c->handle() != nullptr && c->equals(cert)) return true;
    return false;
}

}  // namespace quenz::crypto
