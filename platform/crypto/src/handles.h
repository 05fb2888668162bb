// The handle records behind the opaque types of quenz_crypto.h, and the
// one place where a handle is turned back into its record. Each record
// starts with a magic number, so a handle of the wrong kind or one already
// released is refused (QUENZ_PKI_ERR_INVALID_HANDLE) instead of crashing;
// memory checkers still report real use after release.
#ifndef QUENZ_CRYPTO_HANDLES_H
#define QUENZ_CRYPTO_HANDLES_H

#include <openssl/cms.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "api_export.h"
#include "cert_object.h"
#include "edge.h"
#include "ses_structures.h"
#include "soft_device.h"
#include "soft_keypair.h"

struct QUENZ_PKI_DEVICE_HANDLE_st {
    static constexpr uint32_t kMagic = 0x51444556;  // "QDEV"
    uint32_t magic = kMagic;
    std::atomic<int> references{1};
    std::shared_ptr<quenz::pki::soft_device> device;  // null: the pseudo device
};

struct QUENZ_PKI_DEVICE_SET_st {
    static constexpr uint32_t kMagic = 0x51534554;  // "QSET"
    uint32_t magic = kMagic;
    std::vector<QUENZ_PKI_DEVICE_HANDLE_st*> devices;  // one reference each
};

struct QUENZ_PrivKey_Handle_st {
    static constexpr uint32_t kMagic = 0x514b4559;  // "QKEY"
    uint32_t magic = kMagic;
    std::atomic<int> references{1};
    std::shared_ptr<quenz::pki::soft_keypair> keypair;
};

struct QUENZ_PKI_PUBLICKEY_HANDLE_st {
    static constexpr uint32_t kMagic = 0x51505542;  // "QPUB"
    uint32_t magic = kMagic;
    std::atomic<int> references{1};
    EVP_PKEY* key = nullptr;  // owned
};

struct QUENZ_PKI_HASH_HANDLE_st {
    static constexpr uint32_t kMagic = 0x51485348;  // "QHSH"
    uint32_t magic = kMagic;
    EVP_MD_CTX* ctx = nullptr;  // owned
    bool finished = false;
};

struct QUENZ_PKI_SES_STAMP_st {
    static constexpr uint32_t kMagic = 0x51535450;  // "QSTP"
    uint32_t magic = kMagic;
    quenz::platform::ses::seal seal;
};

// A seal-signature builder: the parts, each set once or replaced.
struct QUENZ_PKI_SES_SEAL_st {
    static constexpr uint32_t kMagic = 0x5153454c;  // "QSEL"
    uint32_t magic = kMagic;
    int format = 0;
    bool has_stamp = false;
    quenz::platform::ses::seal stamp;
    bool has_time = false;
    int64_t time = 0;
    std::vector<uint8_t> data_hash;
    bool has_property = false;
    std::string property;
};

// A detached signed-data builder.
struct QUENZ_PKI_SIGNED_DATA_st {
    static constexpr uint32_t kMagic = 0x51534454;  // "QSDT"
    enum class state { preparing, signing, finished, failed };
    uint32_t magic = kMagic;
    state stage = state::preparing;
    bool detached = true;
    int sign_algorithm = 0;                   // QUENZ_PKI_SIGN_ALG_*, 0: by the key
    int signing_cert_hash = 0;                // QUENZ_PKI_HASH_*, 0: no ESS attribute
    QUENZ_CERT_st* cert = nullptr;            // one reference
    EVP_PKEY* key = nullptr;                  // the signer's private key
    std::vector<std::vector<uint8_t>> chain;  // further certificates of the key pair
    CMS_ContentInfo* cms = nullptr;
    BIO* content = nullptr;  // the CMS data BIO chain
};

namespace quenz::pki {

// The record of a live handle; throws pki_error(-2) otherwise.
template <class H>
H& live(H* h) {
    if (h == nullptr || h->magic != H::kMagic) fail(QUENZ_PKI_ERR_INVALID_HANDLE);
    return *h;
}

inline QUENZ_CERT_st& live_cert(QUENZ_CERT_st* c) {
    if (!platform::cert_is_live(c)) fail(QUENZ_PKI_ERR_INVALID_HANDLE);
    return *c;
}

// Reference counting of the counted kinds; unref frees on the last one.
template <class H>
H* ref(H* h) {
    h->references.fetch_add(1, std::memory_order_relaxed);
    return h;
}

void unref(QUENZ_PKI_DEVICE_HANDLE_st* h);
void unref(QUENZ_PrivKey_Handle_st* h);
void unref(QUENZ_PKI_PUBLICKEY_HANDLE_st* h);

// The body of the Free function `name` of a kind without references: NULL
// is no error; a live handle has `release_parts` free what its record
// holds, loses its magic (a second release is refused) and is deleted.
template <class H, class F>
int free_handle(const char* name, H* handle, F&& release_parts) {
    return int_call(name, [&] {
        if (handle == nullptr) return QUENZ_PKI_OK;
        H& h = live(handle);
        release_parts(h);
        h.magic = 0;
        delete &h;
        return QUENZ_PKI_OK;
    });
}

template <class H>
int free_handle(const char* name, H* handle) {
    return free_handle(name, handle, [](H&) {});
}

// The body of the Free function `name` of a counted kind: NULL is no error;
// a live handle gives up one reference.
template <class H>
int unref_handle(const char* name, H* handle) {
    return int_call(name, [&] {
        if (handle == nullptr) return QUENZ_PKI_OK;
        unref(&live(handle));
        return QUENZ_PKI_OK;
    });
}

// New handles; throw pki_error(-3) when memory runs out.
QUENZ_PKI_DEVICE_HANDLE_st* new_device_handle(std::shared_ptr<soft_device> device);
QUENZ_PrivKey_Handle_st* new_keypair_handle(std::shared_ptr<soft_keypair> keypair);
QUENZ_PKI_PUBLICKEY_HANDLE_st* new_public_key_handle(evp_pkey_ptr key);

// A key pair attached to a certificate object is one reference of its own;
// this is the release function stored with it.
void release_attached_keypair(void* keypair);

}  // namespace quenz::pki

#endif
