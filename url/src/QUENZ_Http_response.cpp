// The response of an HTTP handle: interim responses, the one Basic retry
// after a 401, redirects of GET requests, the cookie, and the body.
#include <climits>
#include <cstring>

#include "QUENZ_Http.h"
#include "QUENZ_Socket_Unix.h"
#include "QUENZ_Uri.h"
#include "edge.h"

namespace quenz::url {

namespace {

// The handle's connection as the reader's byte source: each read within
// the socket's time-out.
class socket_source final : public byte_source {
public:
    explicit socket_source(QUENZ_SOCKET* socket) noexcept : socket_(socket) {}
    int read(char* buffer, int size, int* got) override {
        if (socket_ == nullptr) return kFail;
        return socket_read(socket_, buffer, size, got);
    }

private:
    QUENZ_SOCKET* socket_;
};

// The connection as the source of response heads: all their reads share
// one budget of the socket's time-out, started when the request has gone.
// A server that sends its head a byte at a time would otherwise hold the
// caller for as long as it likes, each byte well within the time-out.
class head_source final : public byte_source {
public:
    explicit head_source(QUENZ_SOCKET* socket) noexcept : socket_(socket), end_(socket->timeout) {}
    int read(char* buffer, int size, int* got) override {
        int budget = end_.left_ms();
        // What comes after the end is not read, even when it is there.
        if (budget == 0) return kTimeout;
        return socket_readwithtimeout(socket_, buffer, size, got, &budget);
    }

private:
    QUENZ_SOCKET* socket_;
    sys::deadline end_;
};

using http_owner = std::unique_ptr<QUENZ_HTTP, void (*)(QUENZ_HTTP*)>;

std::string_view trim_blanks(std::string_view s) noexcept {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool expects_continue(const QUENZ_HTTP* http) {
    const name_value* expect = http->request_headers.find("Expect");
    return expect != nullptr && iequals(trim_blanks(view(expect->value)), "100-continue");
}

// The first Set-Cookie value becomes the cookie, cut before the first
// attribute; a response without one keeps the cookie there is.
void take_cookie(QUENZ_HTTP* http) {
    const name_value* field = http->response.headers().find("Set-Cookie");
    if (field == nullptr) return;
    static const char* const attributes[] = {"expires", "path",     "domai",   "secure",
                                             "max-age", "httponly", "samesite"};
    const std::string_view value = view(field->value);
    std::size_t cut = std::string_view::npos;
    for (std::size_t semi = value.find(';'); semi != std::string_view::npos && cut == std::string_view::npos;
         semi = value.find(';', semi + 1)) {
        std::string_view after = value.substr(semi + 1);
        while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
        for (const char* attribute : attributes) {
            if (istarts_with(after, attribute)) {
                cut = semi;
                break;
            }
        }
    }
    const std::string_view cookie = value.substr(0, cut);
    http->cookie = text(cookie.data(), cookie.size());
}

// The end of every exchange that is not retried or redirected.
int settle(QUENZ_HTTP* http) {
    take_cookie(http);
    http->retry_401 = true;
    http->kept_body.reset();
    return kOk;
}

bool basic_challenge(const QUENZ_HTTP* http) {
    for (const name_value& field : http->response.headers()) {
        if (!iequals(view(field.name), "WWW-Authenticate")) continue;
        const std::string_view value = view(field.value);
        if (istarts_with(value, "Basic") && (value.size() == 5 || value[5] == ' ')) return true;
    }
    return false;
}

// One retry with Basic credentials on a new connection, the body sent so
// far replayed.
int retry_with_credentials(QUENZ_HTTP* http) {
    http->retry_401 = false;
    if (!http->user || !http->password) return settle(http);
    take_cookie(http);
    if (!basic_challenge(http)) return settle(http);
    http_add_basic_auth(http);
    int result = socket_reconnect(http->socket.get(), http->connect_timeout);
    if (result != kOk) return result;
    result = http_requestdata_init(http);
    if (result != kOk) return result;
    if (http->kept_body) {
        const text body = std::move(*http->kept_body);
        http->kept_body.reset();
        for (std::size_t at = 0; at < body.size(); at += 4096) {
            const std::size_t n = body.size() - at < 4096 ? body.size() - at : 4096;
            result = http_requestdata_update(http, body.data() + at, static_cast<int>(n));
            if (result != kOk) return result;
        }
    }
    return http_requestdata_finish(http);
}

// The URI the request went to, as components to resolve a Location
// against.
bool request_components(const QUENZ_HTTP* http, uri_components& out) {
    out = uri_components();
    out.has_scheme = true;
    out.scheme = http->ssl ? "https" : "http";
    out.has_authority = true;
    if (!http->host || !ascii_host(http->host.get(), out.host)) return false;
    out.ip_literal = out.host.find(':') != text::npos;
    out.port = http->port > 0 ? http->port : -1;
    text path;
    if (http->path && !to_charset(http->path.get(), http->request_charset.c_str(), path)) return false;
    const std::size_t question = path.find('?');
    out.path.assign(path, 0, question);
    if (question != text::npos) {
        out.has_query = true;
        out.query.assign(path, question + 1);
    }
    if (out.path.empty()) out.path = "/";
    return true;
}

bool same_origin(const QUENZ_HTTP* from, const QUENZ_HTTP* to) {
    if ((from->ssl != nullptr) != (to->ssl != nullptr)) return false;
    text a;
    text b;
    if (!ascii_host(from->host.get(), a) || !ascii_host(to->host.get(), b) || !iequals(view(a), view(b))) {
        return false;
    }
    const int port_a = from->port > 0 ? from->port : http_default_port(from);
    const int port_b = to->port > 0 ? to->port : http_default_port(to);
    return port_a == port_b;
}

// A GET answered with 301 or 302: the same request to the Location,
// resolved against the request URI, on a new connection that then takes
// the handle's place.
int follow_redirect(QUENZ_HTTP* http) {
    const name_value* location = http->response.headers().find("Location");
    if (location == nullptr) return kFail;
    take_cookie(http);
    uri_components base;
    uri_components reference;
    if (!request_components(http, base) || !uri_parse(view(location->value), reference)) return kFail;
    const uri_components target = uri_resolve(base, reference);
    const bool https = iequals(view(target.scheme), "https");
    if ((!https && !iequals(view(target.scheme), "http")) || target.host.empty()) return kFail;

    http_owner next(http_new(), http_free);
    next->host = from_charset(view(target.host), uri_guess_charset(view(target.host)));
    if (!next->host) return kFail;
    next->port = target.port;
    text path = target.path;
    if (target.has_query) {
        path += '?';
        path += target.query;
    }
    if (!path.empty()) {
        next->path = from_charset(view(path), uri_guess_charset(view(path)));
        if (!next->path) return kFail;
    }
    next->method = http->method;
    if (https) {
        // An https target keeps the caller's context, checks and all; from
        // http a new one, which verifies by default.
        next->ssl.reset(http->ssl ? sslctx_dup(http->ssl.get()) : sslctx_new());
        if (!next->ssl) return kFail;
    }
    if (http->proxy_host) {
        QUENZ_USTRING* proxy = quenz_ustring_dup(http->proxy_host.get());
        if (proxy == nullptr) throw std::bad_alloc();
        next->proxy_host.reset(proxy);
        next->proxy_port = http->proxy_port;
    }
    next->timeout = http->timeout;
    next->follow_redirects = http->follow_redirects;
    next->redirect_count = http->redirect_count + 1;
    // What identifies the user goes only where it came from, never from
    // https to http.
    if (same_origin(http, next.get())) {
        next->cookie = http->cookie;
        next->auth_flags = http->auth_flags;
        next->user = http->user;
        next->password = http->password;
        next->retry_401 = http->retry_401;
        if ((next->auth_flags & 1) && next->user && next->password) http_add_basic_auth(next.get());
    }

    int result = http_connect_ms(next.get(), http->connect_timeout);
    if (result != kOk) return result;
    result = http_requestdata_init(next.get());
    if (result != kOk) return result;
    result = http_requestdata_finish(next.get());
    if (result != kOk) return result;
    // The caller's handle now describes the final response and connection;
    // the old connection goes with `next`.
    std::swap(*http, *next);
    return kOk;
}

}  // namespace

int http_requestdata_finish(QUENZ_HTTP* http) {
    if (!http->socket) return kFail;
    // Interim heads included: each counts against the same budget.
    head_source source(http->socket.get());
    for (int interim = 0;; ++interim) {
        http->response.start_head();
        const int result = http->response.read_head(source);
        if (result != kOk) return result;
        const int status = http->response.status();
        if (status < 100 || status >= 200 || status == 101) break;
        if (status == 100 && expects_continue(http)) {
            // The caller sends the body now and asks for the final head.
            http->response.begin_body();
            return settle(http);
        }
        // Other interim responses (100 unasked, 103) only precede the final one.
        if (interim == kMaxInterimResponses) return kFail;
    }
    const int framing = http->response.begin_body();
    if (framing != kOk) return framing;
    const int status = http->response.status();
    if (status == 401 && http->retry_401) return retry_with_credentials(http);
    if ((status == 301 || status == 302) && http->follow_redirects && http->method == kGet &&
        http->redirect_count < kMaxRedirects) {
        return follow_redirect(http);
    }
    return settle(http);
}

int http_getresponse(QUENZ_HTTP* http, void* buffer, int size, int* got) {
    if (!http->response.complete() || size < 0 || got == nullptr) return kFail;
    if (size == 0) {
        *got = 0;
        return kOk;
    }
    if (buffer == nullptr) return kFail;
    socket_source source(http->socket.get());
    return http->response.read_body(source, static_cast<char*>(buffer), size, got);
}

int http_getresponsestatus(QUENZ_HTTP* http, int* status) {
    if (status == nullptr || !http->response.complete() || http->response.status() < 0) return kFail;
    *status = http->response.status();
    return kOk;
}

int http_getresponselength(QUENZ_HTTP* http, int* length) {
    if (length == nullptr || !http->response.complete()) return kFail;
    const name_value* field = http->response.headers().find("Content-Length");
    if (field == nullptr || field->value.empty()) return kFail;
    long long value = 0;
    for (const char c : field->value) {
        if (c < '0' || c > '9') return kFail;
        value = value * 10 + (c - '0');
        if (value > INT_MAX) return kFail;
    }
    *length = static_cast<int>(value);
    return kOk;
}

int http_getresponseheadercount(QUENZ_HTTP* http) {
    return http->response.complete() ? http->response.headers().count() : -1;
}

char* http_getresponseheadername(QUENZ_HTTP* http, int index) {
    if (!http->response.complete() || index < 0 || index >= http->response.headers().count()) return nullptr;
    return hand_out(view(http->response.headers()[index].name));
}

char* http_getresponseheadervalue(QUENZ_HTTP* http, int index) {
    if (!http->response.complete() || index < 0 || index >= http->response.headers().count()) return nullptr;
    return hand_out(view(http->response.headers()[index].value));
}

char* http_findresponseheadervalue(QUENZ_HTTP* http, const char* name) {
    if (name == nullptr || !http->response.complete()) return nullptr;
    const name_value* field = http->response.headers().find(name);
    return field != nullptr ? hand_out(view(field->value)) : nullptr;
}

}  // namespace quenz::url
