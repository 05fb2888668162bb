/*
 * Sets up HTTP client handles and opens and closes their connections. The setters check their
 * input and keep it on the handle, where the request code reads it when it builds the bytes to
 * send; http_newfromurl fills a handle from a parsed URI instead. http_connect must succeed before
 * a request goes out: it picks the handle's proxy, the process-wide proxy or the host itself, and
 * gives the handle a socket only once that is connected. The process-wide proxy is shared by the
 * handles, so it is read and replaced under g_proxy_lock.
 */
#include "QUENZ_Http.h"

#include <climits>
#include <cstring>

#include "QUENZ_Uri.h"
#include "edge.h"
#include "proxy_setting.h"

namespace quenz::url {

namespace {

// Holds the process-wide proxy's lock for a scope. Without the lock (the
// library's objects linked without its load function) nothing is shared.
class proxy_guard {
public:
    // locked_ is false both when there is no lock and when taking it fails, so the destructor
    // unlocks only what this guard holds.
    proxy_guard() noexcept : locked_(g_proxy_lock != nullptr && quenz_lock_lock(g_proxy_lock) == 1) {}
    ~proxy_guard() {
        if (locked_) quenz_lock_unlock(g_proxy_lock);
    }
    // A copy would unlock the same lock a second time.
    proxy_guard(const proxy_guard&) = delete;
    proxy_guard& operator=(const proxy_guard&) = delete;

private:
    bool locked_;
};

// The answer can be outdated once the guard is gone, so http_connect_ms looks again and copies the
// host under the lock.
bool global_proxy_set() {
    const proxy_guard guard;
    return g_proxy_host != nullptr;
}

// Turns a failed copy into std::bad_alloc, so callers can use the result without a NULL test.
ustring_ptr dup(const QUENZ_USTRING* s) {
    QUENZ_USTRING* copy = quenz_ustring_dup(s);
    if (copy == nullptr) throw std::bad_alloc();
    return ustring_ptr(copy);
}

// The length 3 is spelled out because a view made from the literal alone would end before the NUL
// and not search for it.
bool has_line_break(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A header name must be an RFC 9110 token.
bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum && std::strchr("!#$%&'*+-.^_`|~", c) == nullptr) return false;
    }
    return true;
}

}  // namespace

void sslctx_release::operator()(QUENZ_SOCKET_SSLCTX* ctx) const noexcept {
    sslctx_free(ctx);
}

// The handle keeps its own reference and drops the one it had. A socket that is already open is
// not touched; the context counts from the next connect.
int http_setssl(QUENZ_HTTP* http, QUENZ_SOCKET_SSLCTX* ctx) {
    http->ssl.reset(sslctx_dup(ctx));
    return kOk;
}

// The caller gets a reference of its own to release, or NULL for a handle without TLS.
QUENZ_SOCKET_SSLCTX* http_getsslctx(QUENZ_HTTP* http) {
    return http->ssl ? sslctx_dup(http->ssl.get()) : nullptr;
}

QUENZ_CERT_st* http_getsslservercert(QUENZ_HTTP* http) {
    return http->socket ? socket_getsslservercert(http->socket.get()) : nullptr;
}

// Large values are capped before the multiplication can overflow: with a 32-bit int, 2147483
// becomes 2147483000, while 2147484 becomes INT_MAX.
int http_seconds_to_ms(int seconds) {
    if (seconds == 0) return kDefaultTimeout;
    if (seconds < 0) return -1;
    return seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}

bool http_is_proxied(const QUENZ_HTTP* http) {
    return http->proxy_host != nullptr || global_proxy_set();
}

// Whether Proxy-Connection is added depends on the process-wide proxy at this moment;
// http_setpersistentconnection decides it anew.
void http_default_headers(QUENZ_HTTP* http) {
    http->request_headers.add("User-Agent", kUserAgent, true);
    if (global_proxy_set()) http->request_headers.add("Proxy-Connection", "close", true);
    http->request_headers.add("Connection", "close", true);
}

// Joins user and password with ":" and encodes the result: "a" and "b" give "a:b" and the value
// "Basic YTpi". A missing part counts as empty, and an earlier Authorization header is replaced.
void http_add_basic_auth(QUENZ_HTTP* http) {
    text credentials = http->user.value_or(text());
    credentials += ':';
    credentials += http->password.value_or(text());
    char* encoded = nullptr;
    if (quenz_base64encode(credentials.data(), credentials.size(), QUENZ_BASE64_ONE_LINE, &encoded,
                           nullptr) != 1 ||
        encoded == nullptr) {
        quenz_free(encoded);
        throw std::bad_alloc();
    }
    // Frees the encoded text even when building the header throws.
    const text_ptr owner(encoded);
    text value = "Basic ";
    value += encoded;
    http->request_headers.add("Authorization", view(value), true);
}

QUENZ_HTTP* http_new() {
    QUENZ_HTTP* http = create<QUENZ_HTTP>();
    try {
        http_default_headers(http);
    } catch (...) {
        destroy(http);
        throw;
    }
    return http;
}

void http_free(QUENZ_HTTP* http) noexcept {
    destroy(http);
}

// Refused while a socket exists, since the Host header would then name another server than the one
// connected to.
int http_sethost(QUENZ_HTTP* http, const QUENZ_USTRING* host) {
    if (host == nullptr || http->socket) return kFail;
    http->host = dup(host);
    return kOk;
}

QUENZ_USTRING* http_gethost(QUENZ_HTTP* http) {
    return http->host ? dup(http->host.get()).release() : nullptr;
}

// The -1 that stands for the scheme's port cannot be set again here, as only positive ports are
// taken.
int http_setport(QUENZ_HTTP* http, int port) {
    if (port <= 0) return kFail;
    http->port = port;
    return kOk;
}

int http_setpath(QUENZ_HTTP* http, const QUENZ_USTRING* path) {
    if (path == nullptr) return kFail;
    http->path = dup(path);
    return kOk;
}

int http_setmethod(QUENZ_HTTP* http, int method) {
    if (method != kGet && method != kPost) return kFail;
    http->method = method;
    return kOk;
}

// The name is only stored; it is put to use when text is converted, as the request side does for
// path and form.
int http_setcharset(text& charset, const char* name) {
    if (name == nullptr || *name == '\0') return kFail;
    charset = name;
    return kOk;
}

// Texts are kept in UTF-8 whatever the request charset, which may therefore still change before
// sending. A NULL value is stored as empty and goes out as "name=".
int http_setformrequest(QUENZ_HTTP* http, const QUENZ_USTRING* name, const QUENZ_USTRING* value) {
    if (name == nullptr) return kFail;
    text name_bytes;
    text value_bytes;
    if (!to_charset(name, "UTF-8", name_bytes) || name_bytes.empty()) return kFail;
    if (value != nullptr && !to_charset(value, "UTF-8", value_bytes)) return kFail;
    http->form.add(view(name_bytes), view(value_bytes), false);
    return kOk;
}

int http_setrequestheader(QUENZ_HTTP* http, const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return kFail;
    const std::string_view n(name);
    // The Host header is the handle's own: it follows its host and port.
    if (!is_token(n) || has_line_break(value) || iequals(n, "Host")) return kFail;
    // These two are already among the default headers, so adding another would send them twice.
    const bool replace = iequals(n, "User-Agent") || iequals(n, "Connection");
    http->request_headers.add(n, value, replace);
    return kOk;
}

int http_setrequestlength(QUENZ_HTTP* http, int length) {
    if (length < 0) return kFail;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", length);
    http->request_headers.add("Content-Length", digits, true);
    return kOk;
}

// Drops Authorization and Connection along with the other headers; the path, cookie and stored
// credentials stay.
int http_clearrequest(QUENZ_HTTP* http) {
    http->form.clear();
    http->request_headers.clear();
    http->request_headers.add("User-Agent", kUserAgent, true);
    return kOk;
}

int http_setpersistentconnection(QUENZ_HTTP* http, int keep) {
    const char* value = keep ? "Keep-Alive" : "close";
    if (http_is_proxied(http)) http->request_headers.add("Proxy-Connection", value, true);
    http->request_headers.add("Connection", value, true);
    return kOk;
}

int http_setauthinfo(QUENZ_HTTP* http, int flags, const char* user, const char* password) {
    if (user == nullptr || password == nullptr) return kFail;
    // Basic credentials cannot carry a ":" in the user name, nor any line
    // break (the header would end there).
    if (has_line_break(user) || has_line_break(password) || std::strchr(user, ':') != nullptr) return kFail;
    http->user = text(user);
    http->password = text(password);
    http->auth_flags = flags;
    // Bit 0 sends the credentials with the first request. Without it they are only stored, and
    // http_requestdata_update keeps the body for a retry.
    if (flags & 1) {
        http_add_basic_auth(http);
        return kOk;
    }
    // Credentials that answer a 401 need the connection kept for the retry.
    return http_setpersistentconnection(http, 1);
}

// Mode 1 sets the process-wide proxy and ignores the handle; mode 2 sets the handle's own. A NULL
// host removes the proxy in question.
int http_setproxy(QUENZ_HTTP* http, int mode, const QUENZ_USTRING* host, int port) {
    if (mode != 1 && mode != 2) return kFail;
    if (host != nullptr && port <= 0) return kFail;
    if (mode == 2 && http == nullptr) return kFail;
    // Copied before anything is changed, so running out of memory leaves the old proxy in place.
    ustring_ptr copy = host != nullptr ? dup(host) : nullptr;
    if (mode == 1) {
        const proxy_guard guard;
        quenz_ustring_free(g_proxy_host);
        g_proxy_host = copy.release();
        g_proxy_port = host != nullptr ? port : 0;
        return kOk;
    }
    http->proxy_host = std::move(copy);
    http->proxy_port = host != nullptr ? port : 80;
    return kOk;
}

int http_setabsoluteuri(QUENZ_HTTP* http, int on) {
    if (!on && http_is_proxied(http)) {
        // A proxy needs the absolute URI to know where the request goes.
        http->absolute_uri = true;
        return kFail;
    }
    http->absolute_uri = on != 0;
    return kOk;
}

// Applies to an open socket at once; otherwise http_connect_ms passes it to the next one.
int http_settimeout(QUENZ_HTTP* http, int seconds) {
    http->timeout = http_seconds_to_ms(seconds);
    if (http->socket) socket_settimeout(http->socket.get(), http->timeout);
    return kOk;
}

int http_connect_ms(QUENZ_HTTP* http, int ms) {
    if (http->socket) return kFail;
    ustring_ptr target;
    int port = 0;
    if (http->proxy_host) {
        target = dup(http->proxy_host.get());
        port = http->proxy_port;
    } else {
        // The host is copied under the lock because http_setproxy may free it afterwards, and the
        // lock is not held during the slow connect.
        const proxy_guard guard;
        if (g_proxy_host != nullptr) {
            target = dup(g_proxy_host);
            port = g_proxy_port;
        }
    }
    if (target) {
        http->absolute_uri = true;
    } else {
        if (!http->host) return kFail;
        target = dup(http->host.get());
        port = http->port > 0 ? http->port : http_default_port(http);
    }
    // Owned locally until connected: a failure frees it and leaves the handle unconnected, so
    // connecting can be tried again.
    socket_ptr socket(socket_new(QUENZ_SOCKET_TCP));
    // With a proxy the TLS connection is made with the proxy itself.
    if (http->ssl && socket_setssl(socket.get(), http->ssl.get()) != kOk) return kFail;
    socket_settimeout(socket.get(), http->timeout);
    http->connect_timeout = ms;
    const int result = socket_connect(socket.get(), target.get(), port, ms);
    if (result != kOk) return result;
    http->socket = std::move(socket);
    return kOk;
}

int http_connect(QUENZ_HTTP* http, int seconds) {
    return http_connect_ms(http, http_seconds_to_ms(seconds));
}

// The socket is dropped whatever socket_disconnect returns, so the handle can connect again.
int http_disconnect(QUENZ_HTTP* http) {
    if (!http->socket) return kFail;
    const int result = socket_disconnect(http->socket.get());
    http->socket.reset();
    return result;
}

QUENZ_HTTP* http_newfromurl(const QUENZ_URI* uri) {
    const uri_components& c = uri->parts;
    if (!c.has_scheme || !uri->host) return nullptr;
    const bool https = iequals(view(c.scheme), "https");
    if (!https && !iequals(view(c.scheme), "http")) return nullptr;

    // Frees the half-filled handle on each early return and on an exception.
    std::unique_ptr<QUENZ_HTTP, void (*)(QUENZ_HTTP*)> http(http_new(), http_free);
    http->host = dup(uri->host.get());
    http->port = c.port;
    // The path goes out as written, escapes and all.
    if (!c.path.empty()) {
        http->path = from_charset(view(c.path), uri_guess_charset(view(c.path)));
        if (!http->path) return nullptr;
    }
    http->request_charset = uri_guess_charset(view(uri->whole));
    // User information is percent-encoded in a URI: that is how a ":",
    // "@" or "/" gets into a password.
    text decoded;
    if (c.has_user) {
        if (!percent_decode(view(c.user), decoded)) return nullptr;
        http->user = decoded;
        if (!percent_decode(view(c.password), decoded)) return nullptr;
        http->password = decoded;
    }

    if (c.has_query) {
        // A form: "+" is a blank; the query is split before anything is
        // decoded, so an escaped "&" or "=" stays inside its name or value.
        text query = c.query;
        // Done before percent-decoding, so an escaped "%2B" still ends up as a plus sign.
        for (char& ch : query) {
            if (ch == '+') ch = ' ';
        }
        text whole_decoded;
        if (!percent_decode(view(query), whole_decoded)) return nullptr;
        // One charset is guessed for the whole query, so its names and values are decoded alike.
        const char* charset = uri_guess_charset(view(query), view(whole_decoded));
        std::string_view rest = view(query);
        // For "a=1&&b=x=y" this stores a with "1", skips the empty piece and stores b with "x=y".
        while (!rest.empty()) {
            const std::size_t amp = rest.find('&');
            const std::string_view parameter = rest.substr(0, amp);
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
            const std::size_t equals = parameter.find('=');
            const std::string_view name = parameter.substr(0, equals);
            // Everything after the first "=" is the value, "=" included
            // (base64 values end in "=").
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view() : parameter.substr(equals + 1);
            if (name.empty()) continue;
            const ustring_ptr n = uri_decode_component(name, charset);
            const ustring_ptr v = uri_decode_component(value, charset);
            if (!n || !v) return nullptr;
            if (http_setformrequest(http.get(), n.get(), v.get()) != kOk) return nullptr;
        }
    }
    // Having a context is what makes the handle use https: http_default_port then gives 443
    // instead of 80.
    if (https) {
        // A new context verifies the server against the system trust store
        // until the caller configures it (quenz_http_getsslctx).
        http->ssl.reset(sslctx_new());
        if (!http->ssl) return nullptr;
    }
    return http.release();
}

}  // namespace quenz::url
