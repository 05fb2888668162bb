// QUENZ_HTTP: an HTTP/1.1 client handle for one server (host, port,
// optional TLS), one request at a time, sent directly or through a proxy,
// and the response to it.
#ifndef QUENZ_URL_HTTP_H
#define QUENZ_URL_HTTP_H

#include <memory>
#include <optional>
#include <string_view>

#include "QUENZ_SSL_Context.h"
#include "QUENZ_Socket.h"
#include "http_response_reader.h"
#include "name_value_list.h"
#include "quenz_url.h"
#include "url_text.h"

namespace quenz::url {

struct socket_release {
    void operator()(QUENZ_SOCKET* s) const noexcept { socket_free(s); }
};
using socket_ptr = std::unique_ptr<QUENZ_SOCKET, socket_release>;

struct sslctx_release {
    void operator()(QUENZ_SOCKET_SSLCTX* ctx) const noexcept;
};
// One reference to a TLS context.
using sslctx_ptr = std::unique_ptr<QUENZ_SOCKET_SSLCTX, sslctx_release>;

constexpr int kGet = 0;
constexpr int kPost = 1;
// Redirects of one request that are followed: the sixth is answered.
constexpr int kMaxRedirects = 5;
// Interim responses skipped before a final one.
constexpr int kMaxInterimResponses = 16;

}  // namespace quenz::url

struct QUENZ_HTTP_st {
    quenz::url::ustring_ptr host;
    int port = -1;  // -1: the scheme's
    quenz::url::ustring_ptr path;
    int method = quenz::url::kGet;
    quenz::url::text request_charset{"UTF-8"};
    quenz::url::text response_charset{"UTF-8"};
    quenz::url::name_value_list form;
    quenz::url::name_value_list request_headers;
    quenz::url::socket_ptr socket;  // NULL while not connected
    quenz::url::sslctx_ptr ssl;
    int connect_timeout = quenz::url::kDefaultTimeout;  // ms, kept for the 401 reconnect
    int timeout = quenz::url::kDefaultTimeout;          // ms of each read and write; -1 none
    bool absolute_uri = false;
    quenz::url::http_response_reader response;
    std::optional<quenz::url::text> cookie;
    int auth_flags = 0;  // bit 0: Basic credentials go with the first request
    std::optional<quenz::url::text> user;
    std::optional<quenz::url::text> password;
    bool retry_401 = true;
    // The body sent so far, kept for the one retry after a 401.
    std::optional<quenz::url::text> kept_body;
    quenz::url::ustring_ptr proxy_host;
    int proxy_port = 80;
    bool follow_redirects = true;
    int redirect_count = 0;
};

namespace quenz::url {

constexpr const char* kUserAgent = "QUENZ-HTTP-CLIENT/1.0";

// Inside functions behind the exported ones of the same name; the edge has
// checked the handle.
QUENZ_HTTP* http_new();
QUENZ_HTTP* http_newfromurl(const QUENZ_URI* uri);
void http_free(QUENZ_HTTP* http) noexcept;
int http_sethost(QUENZ_HTTP* http, const QUENZ_USTRING* host);
QUENZ_USTRING* http_gethost(QUENZ_HTTP* http);
int http_setport(QUENZ_HTTP* http, int port);
int http_setpath(QUENZ_HTTP* http, const QUENZ_USTRING* path);
int http_setmethod(QUENZ_HTTP* http, int method);
int http_setcharset(quenz::url::text& charset, const char* name);
int http_setformrequest(QUENZ_HTTP* http, const QUENZ_USTRING* name, const QUENZ_USTRING* value);
int http_setrequestheader(QUENZ_HTTP* http, const char* name, const char* value);
int http_setrequestlength(QUENZ_HTTP* http, int length);
int http_clearrequest(QUENZ_HTTP* http);
int http_setpersistentconnection(QUENZ_HTTP* http, int keep);
int http_setauthinfo(QUENZ_HTTP* http, int flags, const char* user, const char* password);
// mode 1 needs no handle.
int http_setproxy(QUENZ_HTTP* http, int mode, const QUENZ_USTRING* host, int port);
int http_setabsoluteuri(QUENZ_HTTP* http, int on);
int http_setssl(QUENZ_HTTP* http, QUENZ_SOCKET_SSLCTX* ctx);
QUENZ_SOCKET_SSLCTX* http_getsslctx(QUENZ_HTTP* http);
int http_settimeout(QUENZ_HTTP* http, int seconds);
int http_connect(QUENZ_HTTP* http, int seconds);
int http_disconnect(QUENZ_HTTP* http);
int http_requestdata_init(QUENZ_HTTP* http);
int http_requestdata_update(QUENZ_HTTP* http, const char* data, int length);
QUENZ_CERT_st* http_getsslservercert(QUENZ_HTTP* http);

int http_requestdata_finish(QUENZ_HTTP* http);
int http_getresponse(QUENZ_HTTP* http, void* buffer, int size, int* got);
int http_getresponsestatus(QUENZ_HTTP* http, int* status);
int http_getresponselength(QUENZ_HTTP* http, int* length);
int http_getresponseheadercount(QUENZ_HTTP* http);
char* http_getresponseheadername(QUENZ_HTTP* http, int index);
char* http_getresponseheadervalue(QUENZ_HTTP* http, int index);
char* http_findresponseheadervalue(QUENZ_HTTP* http, const char* name);

// Shared by the request and response sides.

// The handle goes through a proxy: its own, else the process-wide one.
bool http_is_proxied(const QUENZ_HTTP* http);
// Connects to `seconds` turned into ms already (connect_timeout).
int http_connect_ms(QUENZ_HTTP* http, int ms);
// "Authorization: Basic ..." from the handle's user and password.
void http_add_basic_auth(QUENZ_HTTP* http);
// The default request headers of a new handle.
void http_default_headers(QUENZ_HTTP* http);
// The port a request to the handle's server goes to by default.
inline int http_default_port(const QUENZ_HTTP* http) {
    return http->ssl ? 443 : 80;
}
// Seconds at the interface to ms inside: 0 is the default, negative none.
int http_seconds_to_ms(int seconds);

}  // namespace quenz::url

#endif
