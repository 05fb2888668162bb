// The request of an HTTP handle, byte for byte: request line, Host, the
// handle's headers, the cookie, and a form body.
#include <climits>
#include <cstdio>
#include <cstring>

#include "QUENZ_Http.h"
#include "edge.h"

namespace quenz::url {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_escape(text& out, unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// application/x-www-form-urlencoded, byte by byte.
void form_encode(text& out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += '+';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   std::strchr("!$'()*,-._", c) != nullptr) {
            out += c;
        } else {
            append_escape(out, b);
        }
    }
}

// Form texts are kept in UTF-8 and go out in the request charset.
bool in_request_charset(const QUENZ_HTTP* http, std::string_view utf8, text& out) {
    if (iequals(view(http->request_charset), "UTF-8")) {
        out.assign(utf8.data(), utf8.size());
        return true;
    }
    const ustring_ptr s(
        quenz_ustring_newutf8(utf8.empty() ? "" : utf8.data(), static_cast<int>(utf8.size())));
    return s && to_charset(s.get(), http->request_charset.c_str(), out);
}

bool encode_form(const QUENZ_HTTP* http, text& out) {
    bool first = true;
    text bytes;
    for (const name_value& pair : http->form) {
        if (!first) out += '&';
        first = false;
        if (!in_request_charset(http, view(pair.name), bytes)) return false;
        form_encode(out, view(bytes));
        out += '=';
        if (!in_request_charset(http, view(pair.value), bytes)) return false;
        form_encode(out, view(bytes));
    }
    return true;
}

bool has_line_break(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The host as it goes on the wire: its ASCII form, bracketed when it is an
// IPv6 literal. Nothing for a host that would end or bend the request line
// or a header (blanks, controls, delimiters of a URI).
bool wire_host(const QUENZ_HTTP* http, text& out) {
    text ascii;
    if (!http->host || !ascii_host(http->host.get(), ascii) || ascii.empty()) return false;
    for (const char c : ascii) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || std::strchr("/?#@[]\\", c) != nullptr) return false;
    }
    out.clear();
    const bool literal = ascii.find(':') != text::npos;
    if (literal) out += '[';
    out += ascii;
    if (literal) out += ']';
    return true;
}

// The path in the request charset. CR, LF and NUL are refused; blanks and
// other controls go out escaped, so the request line keeps its three parts.
bool wire_path(const QUENZ_HTTP* http, text& out) {
    out.clear();
    text bytes;
    if (http->path && !to_charset(http->path.get(), http->request_charset.c_str(), bytes)) return false;
    if (bytes.empty()) {
        out = "/";
        return true;
    }
    if (has_line_break(view(bytes))) return false;
    if (bytes.front() != '/') out += '/';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) {
            append_escape(out, b);
        } else {
            out += c;
        }
    }
    return true;
}

void append_port(text& out, int port) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ":%d", port);
    out += digits;
}

void append_field(text& out, std::string_view name, std::string_view value) {
    out.append(name.data(), name.size());
    out += ": ";
    out.append(value.data(), value.size());
    out += "\r\n";
}

}  // namespace

int http_requestdata_init(QUENZ_HTTP* http) {
    http->response.reset();
    if (!http->socket) return kFail;

    text host;
    text path;
    if (!wire_host(http, host) || !wire_path(http, path)) return kFail;
    if (http->cookie && has_line_break(view(*http->cookie))) return kFail;

    text request;
    request.reserve(1024);
    request += http->method == kPost ? "POST " : "GET ";
    if (http->absolute_uri) {
        request += http->ssl ? "https://" : "http://";
        request += host;
        if (http->port > 0) append_port(request, http->port);
    }
    request += path;
    text body;
    if (!http->form.empty()) {
        text encoded;
        if (!encode_form(http, encoded)) return kFail;
        if (http->method == kGet) {
            // A path that has a query already gets the parameters after it.
            request += path.find('?') == text::npos ? '?' : '&';
            request += encoded;
        } else {
            body = std::move(encoded);
            char digits[16];
            std::snprintf(digits, sizeof digits, "%zu", body.size());
            http->request_headers.add("Content-Type", "application/x-www-form-urlencoded", true);
            http->request_headers.add("Content-Length", digits, true);
        }
    }
    request += " HTTP/1.1\r\n";

    request += "Host: ";
    request += host;
    if (http->port > 0 && http->port != http_default_port(http)) append_port(request, http->port);
    request += "\r\n";
    for (const name_value& field : http->request_headers)
        append_field(request, view(field.name), view(field.value));
    if (http->cookie) append_field(request, "Cookie", view(*http->cookie));
    request += "\r\n";
    request += body;

    if (request.size() > static_cast<std::size_t>(INT_MAX)) return kFail;
    return socket_writen(http->socket.get(), request.data(), static_cast<int>(request.size()));
}

int http_requestdata_update(QUENZ_HTTP* http, const char* data, int length) {
    if (length < 0) return kFail;
    if (length == 0) return kOk;
    if (data == nullptr || !http->socket) return kFail;
    // Credentials that wait for a 401 need the body again for the retry.
    const bool keep = http->user && http->password && !(http->auth_flags & 1) && http->retry_401;
    if (keep) {
        if (!http->kept_body) http->kept_body.emplace().reserve(4096);
        http->kept_body->append(data, static_cast<std::size_t>(length));
    }
    return socket_writen(http->socket.get(), data, length);
}

}  // namespace quenz::url
