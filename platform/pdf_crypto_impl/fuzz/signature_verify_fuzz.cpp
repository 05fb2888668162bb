// Fuzz target: outside bytes handed to the verification handler as the
// signature value of a small document (the Contents of a signature field).
// Only a crash or a sanitizer report counts.
#include <cstddef>
#include <cstdint>

#include "verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 20) return 0;
    static const std::string document =
        "%PDF-1.7\n1 0 obj << /Contents <> /ByteRange [0 30 32 40] >> endobj\n%%EOF\n";
    const uint64_t range[4] = {0, 30, 32, 40};
    quenz::pdf_crypto::memory_source source(document);
    // Level 1 checks everything but the trust directory, which would make
    // each input read files.
    const quenz::pdf_crypto::verification v =
        quenz::pdf_crypto::verify_signature(source, 1, range, 4, data, static_cast<uint32_t>(size));
    if (v.code == 0 && v.certificate.empty()) __builtin_trap();  // success always names the signer
    return 0;
}
