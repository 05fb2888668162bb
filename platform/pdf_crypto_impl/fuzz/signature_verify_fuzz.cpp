// Fuzz target: outside bytes handed to the verification handler as the
// signature value of a small document (the Contents of a signature field),
// and as the value of a document time stamp. Only a crash or a sanitizer
// report counts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "signature_verify_document.h"
#include "verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fuzz = quenz::pdf_crypto::fuzz;
    using quenz::pdf_crypto::verification;
    if (size == 0 || size > 1 << 20) return 0;
    static const std::string document = fuzz::kDocument;
    quenz::pdf_crypto::memory_source source(document);
    const auto length = static_cast<uint32_t>(size);
    const verification v =
        quenz::pdf_crypto::verify_signature(source, fuzz::kLevel, fuzz::kByteRange, 4, data, length);
    if (v.code == 0 && v.certificate.empty()) __builtin_trap();  // success always names the signer
    // SubFilter ETSI.RFC3161: the value is read as a bare time-stamp token.
    quenz::pdf_crypto::signature_context stamp;
    stamp.document_timestamp = true;
    const verification t =
        quenz::pdf_crypto::verify_signature(source, fuzz::kLevel, fuzz::kByteRange, 4, data, length, stamp);
    if (t.code == 0 && t.certificate.empty()) __builtin_trap();  // it names the authority
    return 0;
}
