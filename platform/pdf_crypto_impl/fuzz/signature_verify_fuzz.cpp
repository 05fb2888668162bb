// Fuzz target: outside bytes handed to the verification handler as the
// signature value of a small document (the Contents of a signature field).
// Only a crash or a sanitizer report counts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "signature_verify_document.h"
#include "verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fuzz = quenz::pdf_crypto::fuzz;
    if (size == 0 || size > 1 << 20) return 0;
    static const std::string document = fuzz::kDocument;
    quenz::pdf_crypto::memory_source source(document);
    const quenz::pdf_crypto::verification v = quenz::pdf_crypto::verify_signature(
        source, fuzz::kLevel, fuzz::kByteRange, 4, data, static_cast<uint32_t>(size));
    if (v.code == 0 && v.certificate.empty()) __builtin_trap();  // success always names the signer
    return 0;
}
