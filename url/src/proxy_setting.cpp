/*
 * Defines the shared proxy variables; unload puts all three back to their initial values, so a
 * later load starts with no proxy.
 */
#include "proxy_setting.h"

namespace quenz::url {

QUENZ_USTRING* g_proxy_host = nullptr;
int g_proxy_port = 0;
QUENZ_LOCK* g_proxy_lock = nullptr;

void proxy_setting_load() noexcept {
    g_proxy_lock = quenz_lock_new();
}

void proxy_setting_unload() noexcept {
    quenz_ustring_free(g_proxy_host);
    g_proxy_host = nullptr;
    g_proxy_port = 0;
    quenz_lock_free(g_proxy_lock);
    g_proxy_lock = nullptr;
}

}  // namespace quenz::url
