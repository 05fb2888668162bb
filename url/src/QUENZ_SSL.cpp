#include "QUENZ_SSL.h"

#include <dlfcn.h>
#include <openssl/ssl.h>

#include <mutex>

#include "QUENZ_CRYPTO_Engine.h"
#include "quenz_util.h"

namespace quenz::url {

namespace {

struct init_failed {};

// From here on OpenSSL holds callbacks into this library: the engine's RSA
// method and the ex-data free function, which OpenSSL calls for every RSA
// key the process frees. A host that unloaded the library would crash at
// its next RSA_free, so the library stays loaded until the process ends.
void stay_loaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&stay_loaded), &info) == 0 || info.dli_fname == nullptr) return;
    // The handle is kept on purpose: RTLD_NODELETE outlives every dlclose.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void initialise() {
    if (OPENSSL_init_ssl(0, nullptr) != 1) throw init_failed();
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    quenz_privkey_list_init();
    ENGINE_load_quenz_crypto();
    stay_loaded();
}

}  // namespace

int ssl_init() {
    static std::once_flag once;
    try {
        // A failure leaves the flag unset, so a later call tries again.
        std::call_once(once, initialise);
        return 1;
    } catch (const init_failed&) {
        return 0;
    }
}

}  // namespace quenz::url
