// Load of the library: OpenSSL started without its exit handler.
//
// OpenSSL 3 frees its state from an exit handler unless told not to. A host
// may end the process from one thread while others still sign or draw
// random bytes through this library; they would then meet freed locks. The
// library is never unloaded and never calls OPENSSL_cleanup: OpenSSL's state
// goes with the process. The option counts only in the process's first
// initialisation, which loading this library makes before any of its users
// runs.
#include <openssl/crypto.h>

namespace {

__attribute__((constructor)) void so_load() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace
