/*
 * Creates the counted handle records and destroys them when their last reference goes. A new
 * handle starts with one reference, owned by whoever receives it, and the record in turn owns the
 * device, key pair or key put into it.
 */
#include "handles.h"

#include <new>

namespace quenz::pki {

void unref(QUENZ_PKI_DEVICE_HANDLE_st* h) {
    // fetch_sub returns the count before the decrement: with two references the first call sees 2
    // and returns, the second sees 1 and deletes.
    if (h->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    h->magic = 0;
    delete h;
}

void unref(QUENZ_PrivKey_Handle_st* h) {
    if (h->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    h->magic = 0;
    delete h;
}

void unref(QUENZ_PKI_PUBLICKEY_HANDLE_st* h) {
    if (h->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    h->magic = 0;
    EVP_PKEY_free(h->key);
    delete h;
}

QUENZ_PKI_DEVICE_HANDLE_st* new_device_handle(std::shared_ptr<soft_device> device) {
    auto* h = new QUENZ_PKI_DEVICE_HANDLE_st;
    h->device = std::move(device);
    return h;
}

QUENZ_PrivKey_Handle_st* new_keypair_handle(std::shared_ptr<soft_keypair> keypair) {
    auto* h = new QUENZ_PrivKey_Handle_st;
    h->keypair = std::move(keypair);
    return h;
}

QUENZ_PKI_PUBLICKEY_HANDLE_st* new_public_key_handle(evp_pkey_ptr key) {
    auto* h = new QUENZ_PKI_PUBLICKEY_HANDLE_st;
    h->key = key.release();
    return h;
}

void release_attached_keypair(void* keypair) {
    auto* h = static_cast<QUENZ_PrivKey_Handle_st*>(keypair);
    if (h != nullptr && h->magic == QUENZ_PrivKey_Handle_st::kMagic) unref(h);
}

}  // namespace quenz::pki
