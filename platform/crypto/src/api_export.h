// Includes the public headers so that their functions are exported: the
// library is built with hidden visibility, and the linker's version script
// then keeps exactly the listed names.
#ifndef QUENZ_CRYPTO_API_EXPORT_H
#define QUENZ_CRYPTO_API_EXPORT_H

#pragma GCC visibility push(default)
#include "quenz_crypto.h"
#include "quenz_stub_control.h"
#pragma GCC visibility pop

#endif
