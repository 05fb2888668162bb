// The trust directory as the chain checks of levels 3 and 4 use it, read
// once and kept while the directory stays as it was.
//
// Every signature checked at those levels needs the anchors and CRLs; read
// and decoded afresh each time they cost more than anything else of a
// signature beyond its hash, and a document sealed many times has many
// signatures. What is kept is read again as soon as a file of the
// directory is added, removed, replaced or changed (its name, inode, size,
// modification or change time differ), so a verification never uses
// trust that the directory no longer holds.
#ifndef QUENZ_PDF_CRYPTO_TRUST_CACHE_H
#define QUENZ_PDF_CRYPTO_TRUST_CACHE_H

#include <memory>
#include <mutex>
#include <string>

#include "ossl_ptr.h"
#include "trust_store.h"

namespace quenz::pdf_crypto {

// The anchors and CRLs of one reading of a trust directory, and the store
// over them that chains are built with (shared by concurrent checks:
// each builds its chain in a context of its own).
struct trust_snapshot {
    platform::trust_material material;
    platform::x509_store_ptr store;
};

class trust_cache {
public:
    // The trust of `dir` as it is now; throws failure(kTrust) with the
    // reason when it cannot be read, failure(kNoMemory) without memory.
    std::shared_ptr<const trust_snapshot> get(const std::string& dir);

private:
    std::mutex mutex_;
    std::string dir_;
    std::string fingerprint_;
    std::shared_ptr<const trust_snapshot> kept_;
};

// The cache the handler's chain checks use.
trust_cache& handler_trust();

}  // namespace quenz::pdf_crypto

#endif
