// The signature-verification handler library, "libQuenzPdfCryptoImpl.so",
// and its one registration with the PDF library.
//
// It is loaded by its absolute path in the directory of the PDF library
// this engine is linked with, never through the loader's search path (an
// environment variable could otherwise put another library in its place),
// and registered once per process: the PDF library takes the first handler
// that supports a signature, so registering it again on every parse would
// only pile up loads of the same library.
#ifndef QUENZ_APP_SEAL_VERIFIERS_VERIFY_HANDLER_H
#define QUENZ_APP_SEAL_VERIFIERS_VERIFY_HANDLER_H

#include <cstdint>
#include <string>

namespace quenz::app::seal {

constexpr char kVerifyHandlerLibrary[] = "libQuenzPdfCryptoImpl.so";

// The handler's answer for a signature it cannot check (its algorithm or
// its form is one it does not know), which says nothing of whether the
// signature is valid; its text begins with "cannot be checked: ".
constexpr int kVerifyHandlerCannotCheck = -1020;

// The absolute path of the handler library, or "" when the PDF library's
// own file cannot be found.
std::string verify_handler_path();

// Registers the handler unless this process already did: 0 and the
// registration's id (`newly` tells whether this call made it), or the PDF
// library's code (a failed registration is tried again by the next call).
int register_verify_handler(uint32_t* id, bool* newly);

// Gives the registration up (when the engine is unloaded).
void release_verify_handler() noexcept;

}  // namespace quenz::app::seal

#endif
