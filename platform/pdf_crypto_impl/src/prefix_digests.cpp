/*
 * Carries digest states from one verification to the next: keep() stores copies of contexts and
 * resume() copies the longest fitting one back, under one mutex and for one document at a time.
 */
#include "prefix_digests.h"

namespace quenz::pdf_crypto {

uint64_t prefix_digests::resume(const std::shared_ptr<const void>& document, const EVP_MD* md, uint64_t end,
                                EVP_MD_CTX* ctx) {
    if (!document) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (document_ != document) return 0;
    // With states kept at 100, 300 and 500 bytes and an end of 400, the one at 300 is taken and
    // 300 is returned.
    const state* best = nullptr;
    for (const state& s : states_)
        if (s.md_type == EVP_MD_get_type(md) && s.length <= end && (!best || s.length > best->length))
            best = &s;
    if (!best || EVP_MD_CTX_copy_ex(ctx, best->ctx.get()) != 1) return 0;
    return best->length;
}

void prefix_digests::keep(const std::shared_ptr<const void>& document, const EVP_MD* md, uint64_t length,
                          const EVP_MD_CTX* ctx) {
    if (!document || length == 0) return;
    // The copy is made before the lock is taken, so other threads wait only for the list update.
    platform::evp_md_ctx_ptr copy(EVP_MD_CTX_new());
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx) != 1) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (document_ != document) {
        states_.clear();
        document_ = document;
    }
    for (const state& s : states_)
        if (s.md_type == EVP_MD_get_type(md) && s.length == length) return;
    if (states_.size() == kMaxStates) states_.erase(states_.begin());
    states_.push_back({EVP_MD_get_type(md), length, std::move(copy)});
}

prefix_digests& handler_prefix_digests() {
    static prefix_digests states;
    return states;
}

}  // namespace quenz::pdf_crypto
