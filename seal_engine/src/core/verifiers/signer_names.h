// The names of the signers of one document's signatures, by certificate.
//
// A document sealed many times by one signer carries the same certificate
// in every signature. Decoding it (a certificate and its public key through
// the cryptographic library) costs more than anything else a signature
// needs beyond hashing the document, so each certificate of a document is
// decoded once, for the first of its signatures verified.
#ifndef QUENZ_APP_SEAL_VERIFIERS_SIGNER_NAMES_H
#define QUENZ_APP_SEAL_VERIFIERS_SIGNER_NAMES_H

#include <map>
#include <mutex>
#include <string>

namespace quenz::app::seal {

class signer_names {
public:
    // The distinguished name of `certificate` (encoded as the verification
    // handler gives it); false when it does not decode.
    bool name_of(const std::string& certificate, std::string& name);

private:
    // A document with more signers than this decodes the others each time.
    static constexpr size_t kMaxNames = 64;

    std::mutex mutex_;
    std::map<std::string, std::string> names_;
};

}  // namespace quenz::app::seal

#endif
