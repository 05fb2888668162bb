// Digest states over a document's leading bytes, kept from one signature's
// verification to the next. Every signature of a document with several
// revisions signs the same leading bytes (the earlier revisions); a state
// kept where one signature's first range ended lets the next start there
// instead of hashing the document from its first byte again.
#ifndef QUENZ_PDF_CRYPTO_PREFIX_DIGESTS_H
#define QUENZ_PDF_CRYPTO_PREFIX_DIGESTS_H

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ossl_ptr.h"

namespace quenz::pdf_crypto {

class prefix_digests {
public:
    // The longest kept state of `md` over at most the first `end` bytes of
    // `document`, copied into `ctx`, and how many bytes it covers; 0 (ctx
    // untouched) when none is kept. `document` names the bytes: the same
    // pointer is the same bytes for as long as the pointer is held.
    uint64_t resume(const std::shared_ptr<const void>& document, const EVP_MD* md, uint64_t end,
                    EVP_MD_CTX* ctx);
    // Keeps a copy of `ctx`, a state of `md` over the first `length` bytes
    // of `document`. States of an earlier document are let go.
    void keep(const std::shared_ptr<const void>& document, const EVP_MD* md, uint64_t length,
              const EVP_MD_CTX* ctx);

private:
    struct state {
        int md_type;
        uint64_t length;
        platform::evp_md_ctx_ptr ctx;
    };
    // Enough for a document sealed a few dozen times; the oldest state
    // goes first beyond it.
    static constexpr size_t kMaxStates = 64;

    std::mutex mutex_;
    std::shared_ptr<const void> document_;
    std::vector<state> states_;
};

// The states the handler keeps for the document it verified last.
prefix_digests& handler_prefix_digests();

}  // namespace quenz::pdf_crypto

#endif
