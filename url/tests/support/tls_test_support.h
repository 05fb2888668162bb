// What the TLS tests share: the fixture that url_tls.make_fixture made
// (tools/make_tls_fixture.sh), owners for contexts and certificates, and
// the scripted peer in TLS mode.
#ifndef QUENZ_URL_TESTS_TLS_TEST_SUPPORT_H
#define QUENZ_URL_TESTS_TLS_TEST_SUPPORT_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "quenz_stub_control.h"
#include "quenz_url.h"
#include "scripted_server.h"
#include "url_test_support.h"

namespace quenz::url::test {

inline std::string tls_fixture(const std::string& name) {
    return std::string(URL_TLS_FIXTURE) + "/" + name;
}
inline std::string pki(const std::string& name) {
    return tls_fixture("pki/" + name);
}

inline std::string bytes_of_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using ctx_ptr = std::unique_ptr<QUENZ_SOCKET_SSLCTX, free_with<quenz_socket_sslctx_free>>;
using cert_ptr = std::unique_ptr<QUENZ_CERT_st, free_with<quenz_cert_free>>;

using time_ptr = std::unique_ptr<QUENZ_TIME, free_with<quenz_time_free>>;

// The stand-in's "now" at seconds.ns since 1970 (UTC), as a time object.
inline time_ptr time_at(int64_t seconds, int32_t ns) {
    QuenzStubSetNow(seconds, ns);
    time_ptr t(quenz_time_nowutctime());
    QuenzStubSetNow(-1, 0);
    return t;
}

// A certificate from a DER or PEM file.
inline cert_ptr cert_file(const std::string& path) {
    const std::string bytes = bytes_of_file(path);
    return cert_ptr(quenz_cert_new(bytes.data(), static_cast<int>(bytes.size()), 0));
}

// A context in `mode` trusting pki/<trusted> and sending pki/<cas> as
// its chain; NULL when a file or the setting fails.
inline ctx_ptr mode_context(int mode, const std::vector<std::string>& trusted,
                            const std::vector<std::string>& cas = {}) {
    ctx_ptr ctx(quenz_socket_sslctx_new());
    if (!ctx) return nullptr;
    std::vector<cert_ptr> owners;
    std::vector<QUENZ_CERT_st*> t, c;
    for (const auto& name : trusted) {
        owners.push_back(cert_file(pki(name)));
        t.push_back(owners.back().get());
    }
    for (const auto& name : cas) {
        owners.push_back(cert_file(pki(name)));
        c.push_back(owners.back().get());
    }
    for (const auto& o : owners)
        if (!o) return nullptr;
    if (quenz_socket_sslctx_setverifyparam(ctx.get(), mode, c.data(), static_cast<int>(c.size()), t.data(),
                                           static_cast<int>(t.size())) != 1)
        return nullptr;
    return ctx;
}

// What a scripted TLS peer serves: pki/<cert> (PEM, with the chain after
// it) and pki/<key>.
inline tls_options serving(const std::string& cert, const std::string& key) {
    return tls_options{pki(cert), pki(key), ""};
}

// A scripted peer's script and number of connections.
inline server_options script(const std::string& steps, int connections = 1) {
    server_options o;
    o.script = steps;
    o.connections = connections;
    return o;
}

}  // namespace quenz::url::test

#endif
