// Owners and small helpers of the URI, file URL and HTTP tests.
#ifndef QUENZ_URL_TESTS_HTTP_TEST_SUPPORT_H
#define QUENZ_URL_TESTS_HTTP_TEST_SUPPORT_H

#include <memory>
#include <optional>
#include <string>

#include "quenz_url.h"
#include "url_test_support.h"

namespace quenz::url::test {

using uri_ptr = std::unique_ptr<QUENZ_URI, free_with<quenz_uri_free>>;
using fileurl_ptr = std::unique_ptr<QUENZ_FILEURL, free_with<quenz_fileurl_free>>;
using http_ptr = std::unique_ptr<QUENZ_HTTP, free_with<quenz_http_free>>;
using sslctx_ptr = std::unique_ptr<QUENZ_SOCKET_SSLCTX, free_with<quenz_socket_sslctx_free>>;

inline uri_ptr uri(const std::string& text) {
    return uri_ptr(quenz_uri_new(text.c_str()));
}

// The UTF-8 form of a string the library handed out (and now released);
// nothing for NULL.
inline std::optional<std::string> taken(QUENZ_USTRING* s) {
    const ustring_ptr owner(s);
    if (!s) return std::nullopt;
    char* bytes = nullptr;
    int length = 0;
    if (quenz_ustring_toutf8(s, &bytes, &length) != 1) return std::nullopt;
    std::string out(bytes, static_cast<std::size_t>(length));
    quenz_free(bytes);
    return out;
}

// A byte text the library handed out (and now released); nothing for NULL.
inline std::optional<std::string> taken(char* bytes) {
    if (bytes == nullptr) return std::nullopt;
    std::string out(bytes);
    quenz_free(bytes);
    return out;
}

}  // namespace quenz::url::test

#endif
