// Test control of the wiping of PINs: a probe that sees each text the
// library wipes (the request's text, the parsed request's "pin" member, a
// method's copy) just before and just after its bytes are overwritten, and
// each parsed request once its "pin" member is wiped, just before the tree
// is released. So a test can check which buffers held the PIN, that they
// were overwritten, and that no copy is left in the tree, without reading
// freed memory. For white-box tests only: product code never includes this
// header, and nothing of it is exported.
#ifndef QUENZ_JSONRPC_SECRET_TEXT_PROBE_H
#define QUENZ_JSONRPC_SECRET_TEXT_PROBE_H

#include <json/value.h>

#include <cstddef>

namespace quenz::jsonrpc {

struct secret_probe {
    // `wiped` false just before the bytes are overwritten, true just after.
    void (*wipe)(const char* buffer, std::size_t size, bool wiped);
    void (*request_released)(const Json::Value& request);
};

// Installs the probe (NULL removes it); the object must outlive its use.
// Not meant to change while requests run on other threads.
void set_secret_probe(const secret_probe* probe) noexcept;

}  // namespace quenz::jsonrpc

#endif
