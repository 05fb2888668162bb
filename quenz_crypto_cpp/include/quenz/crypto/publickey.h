// The public key of a key pair (QUENZ_PKI_PUBLICKEY_HANDLE_st*): its
// algorithm and encodings. Full build only. Answers false or an empty
// string when the library fails; takes no lock and logs nothing.
#ifndef QUENZ_CRYPTO_PUBLICKEY_H
#define QUENZ_CRYPTO_PUBLICKEY_H

#include "quenz/crypto/revision.h"

#if QUENZ_CRYPTO_KEYPAIR_ONLY
#error "publickey is not part of the key-pair-only build of the crypto wrappers"
#endif

#include <memory>
#include <string>

#include "quenz/crypto/basic_object.h"
#include "quenz_crypto.h"

namespace quenz::crypto {

class keypair;

class publickey : public basic_object<QUENZ_PKI_PUBLICKEY_HANDLE_st*>,
                  public std::enable_shared_from_this<publickey> {
public:
    enum encode_format : int {
        // The library's export (QUENZ_PKI_PUBKEY_EXPORT_BLOB), unchanged.
        library_export = 0,
        // RSA: DER SubjectPublicKeyInfo; SM2: the uncompressed point
        // 04 || X || Y.
        standard = 1,
    };

    publickey(std::weak_ptr<keypair> parent, QUENZ_PKI_PUBLICKEY_HANDLE_st* handle, bool dup);
    // Over a handle already in shared ownership (adopt_handle).
    publickey(std::weak_ptr<keypair> parent, std::shared_ptr<QUENZ_PKI_PUBLICKEY_HANDLE_st> handle);
    ~publickey() override;

    std::weak_ptr<keypair> get_parent() const { return parent_; }

    // QUENZ_PKI_PUBKEY_RSA (1), QUENZ_PKI_PUBKEY_ECC (4) or a negative code.
    int get_algo() const;
    bool is_rsa() const;
    // ECC on curve 7.
    bool is_sm2() const;

    // Same object or handle, else QuenzPKICryptoPublicKeyEqual.
    bool equals(const publickey& other) const;
    bool operator==(const publickey& other) const { return equals(other); }
    bool operator!=(const publickey& other) const { return !equals(other); }

    // Empty on failure, and for the standard form of a key that is neither
    // RSA nor SM2, or an unknown format.
    std::string get_encode(encode_format format) const;

private:
    std::weak_ptr<keypair> parent_;
};

}  // namespace quenz::crypto

#endif
