// Test control of secret_text: a probe that sees each secret buffer (the
// text and its zero byte) just before it is freed, so a test can check the
// buffer was overwritten without reading freed memory. For white-box tests
// only: product code never includes this header, and nothing of it is
// exported.
#ifndef QUENZ_APP_SEAL_SECRET_TEXT_PROBE_H
#define QUENZ_APP_SEAL_SECRET_TEXT_PROBE_H

#include <cstddef>

namespace quenz::app::seal {

using secret_release_probe = void (*)(const char* buffer, std::size_t size);

// Installs the probe (NULL removes it). Not meant to change while secrets
// are being released on other threads.
void set_secret_release_probe(secret_release_probe probe) noexcept;

}  // namespace quenz::app::seal

#endif
