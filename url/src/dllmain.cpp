// The library's load and unload. Loading makes the process-wide proxy's
// lock before any exported function can run; unloading (dlclose, or the
// end of the process) releases the proxy setting. Nothing else of the
// library needs to be set up or torn down: OpenSSL's state is OpenSSL's.
#include "proxy_setting.h"

namespace {

__attribute__((constructor)) void so_load() {
    quenz::url::proxy_setting_load();
}

__attribute__((destructor)) void so_unload() {
    quenz::url::proxy_setting_unload();
}

}  // namespace
