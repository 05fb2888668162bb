// The process-wide HTTP proxy: every HTTP handle without a proxy of its own
// connects through it while it is set. Read and written under
// g_proxy_lock, which exists from the library's load to its unload.
#ifndef QUENZ_URL_PROXY_SETTING_H
#define QUENZ_URL_PROXY_SETTING_H

#include "quenz_util.h"

namespace quenz::url {

extern QUENZ_USTRING* g_proxy_host;  // NULL when no proxy is set
extern int g_proxy_port;
extern QUENZ_LOCK* g_proxy_lock;

// The library's load: makes the lock.
void proxy_setting_load() noexcept;
// The library's unload: releases the proxy host and the lock.
void proxy_setting_unload() noexcept;

}  // namespace quenz::url

#endif
