/*
 * Splits URI texts into components, joins them again, resolves references against a base and
 * guesses the charset of raw bytes. uri_judgescheme decides first whether a text is acceptable,
 * and uri_parse relies on that verdict when it cuts the text from left to right. uri_new,
 * uri_from_components and uri_dup all end in make_uri, which converts scheme and host to Unicode
 * before it creates the object. Components stay percent-encoded throughout; decoding happens only
 * on request in percent_decode and uri_decode_component, so a delimiter written as an escape never
 * splits a component.
 */
#include "QUENZ_Uri.h"

#include <cstdio>
#include <cstring>

#include "ascii.h"

namespace quenz::url {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_alpha(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_scheme_char(char c) noexcept {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

text to_text(std::string_view bytes) {
    return text(bytes.data(), bytes.size());
}

// A port: 1 to 9 digits whose value is at most 65535.
bool parse_port(std::string_view digits, int& port) {
    // Nine digits at most keep the sum below the limit of a 32-bit long, so the range test after
    // the loop sees the true value. Leading zeros count as digits: "000000080" is port 80. An
    // empty port, as in "host:", is refused.
    if (digits.empty() || digits.size() > 9) return false;
    long value = 0;
    for (char c : digits) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

// user information "@" host ":" port; the host may be an IP literal in
// brackets.
bool parse_authority(std::string_view authority, uri_components& out) {
    std::string_view host_port = authority;
    // The last "@" ends the user information, so "a@b@h" gives user "a@b" and host "h". Within it
    // the first ":" splits, so "u:p:q" gives user "u" and password "p:q".
    const std::size_t at = authority.rfind('@');
    if (at != npos) {
        const std::string_view user_info = authority.substr(0, at);
        const std::size_t colon = user_info.find(':');
        out.has_user = true;
        out.user = to_text(user_info.substr(0, colon));
        // "u:@h" has a password that is empty, while "u@h" has none; the flag keeps the two apart
        // when the text is rebuilt.
        if (colon != npos) {
            out.has_password = true;
            out.password = to_text(user_info.substr(colon + 1));
        }
        host_port = authority.substr(at + 1);
    }
    // The last ":" starts the port unless it lies inside an IP literal.
    const std::size_t colon = host_port.rfind(':');
    // In "[::1]:80" no "]" follows the last ":", so 80 is the port. In "[::1]" one does, so the
    // colon belongs to the address and the port stays -1.
    if (colon != npos && host_port.find(']', colon) == npos) {
        if (!parse_port(host_port.substr(colon + 1), out.port)) return false;
        host_port = host_port.substr(0, colon);
    }
    if (!host_port.empty() && host_port.front() == '[') {
        // Three characters are the least that hold both brackets and something between them, so
        // "[]" fails. The brackets are dropped from the host and remembered in ip_literal instead.
        if (host_port.size() < 3 || host_port.back() != ']') return false;
        host_port = host_port.substr(1, host_port.size() - 2);
        if (host_port.find_first_of("[]") != npos) return false;
        out.ip_literal = true;
    } else if (host_port.find_first_of("[]") != npos) {
        return false;
    }
    out.host = to_text(host_port);
    return true;
}

// RFC 3986, section 5.2.4.
text remove_dot_segments(std::string_view path) {
    // A working copy, because two branches below write a "/" over a final dot. Each pass moves i
    // forward or ends the loop, and out collects the finished segments.
    text in = to_text(path);
    text out;
    out.reserve(in.size());
    const std::size_t n = in.size();
    std::size_t i = 0;
    auto rest = [&] { return std::string_view(in).substr(i); };
    // Drops the last segment of out together with its "/". With nothing left to drop it does
    // nothing, so "/../x" becomes "/x" and cannot climb above the root.
    auto pop_segment = [&] {
        const std::size_t slash = out.rfind('/');
        out.erase(slash == npos ? 0 : slash);
    };
    while (i < n) {
        const std::string_view r = rest();
        if (r.substr(0, 3) == "../") {
            i += 3;
        } else if (r.substr(0, 2) == "./") {
            i += 2;
        } else if (r.substr(0, 3) == "/./") {
            i += 2;
        } else if (r == "/.") {
            i += 1;
            // The dot becomes the "/" that the next pass copies, so "/a/." ends as "/a/" and keeps
            // its trailing slash.
            in[i] = '/';
        } else if (r.substr(0, 4) == "/../") {
            i += 3;
            // For "/a/b/../c", out holds "/a/b" here; it shrinks to "/a", the rest is now "/c",
            // and the result is "/a/c".
            pop_segment();
        } else if (r == "/..") {
            i += 2;
            in[i] = '/';
            pop_segment();
        } else if (r == "." || r == "..") {
            i = n;
        } else {
            // Copies one segment with its leading "/", up to but not including the next one. The
            // search starts past a leading "/", otherwise it would find that same slash and i
            // would not advance.
            const std::size_t next = in.find('/', in[i] == '/' ? i + 1 : i);
            const std::size_t end = next == npos ? n : next;
            out.append(in, i, end - i);
            i = end;
        }
    }
    return out;
}

// RFC 3986, section 5.2.3.
text merge_paths(const uri_components& base, std::string_view reference) {
    text merged;
    if (base.has_authority && base.path.empty()) {
        merged = "/";
    } else {
        const std::size_t slash = base.path.rfind('/');
        // Keeps the base up to and including its last "/": "/a/b" with "c" gives "/a/c". A base
        // path without a slash contributes nothing.
        if (slash != npos) merged.assign(base.path, 0, slash + 1);
    }
    merged.append(reference.data(), reference.size());
    return merged;
}

void copy_authority(const uri_components& from, uri_components& to) {
    to.has_authority = from.has_authority;
    to.has_user = from.has_user;
    to.user = from.user;
    to.has_password = from.has_password;
    to.password = from.password;
    to.host = from.host;
    to.ip_literal = from.ip_literal;
    to.port = from.port;
}

// Strict UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_utf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Sets the number of continuation bytes, the value bits of the lead byte, and the smallest
        // value that needs this length.
        std::size_t extra;
        unsigned long c;
        unsigned long min;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1Fu, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0Fu, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07u, min = 0x10000;
        } else {
            return false;
        }
        // n - i counts the lead byte too, so it must be greater than extra; a sequence cut off at
        // the end of the text fails before its missing bytes are read.
        if (n - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(bytes[i + k]);
            if ((cont & 0xC0) != 0x80) return false;
            c = (c << 6) | (cont & 0x3Fu);
        }
        // C0 80 decodes to 0, below the minimum 0x80 for two bytes, and so fails as overlong.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Works on a copy and only on ASCII letters, without regard to the locale. The result serves for
// searching names; the caller's bytes stay as they are.
text upper_ascii(std::string_view bytes) {
    text upper = to_text(bytes);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// The bytes read in the charset, and the text so read still names it: a
// name written in ASCII letters cannot be part of a UTF-16 text, however
// well its bytes pair up.
bool reads_as(std::string_view bytes, const char* charset) {
    const ustring_ptr s = from_charset(bytes, charset);
    if (!s) return false;
    text utf8;
    if (!to_charset(s.get(), "UTF-8", utf8)) return false;
    // The names passed in are upper case, so the text is raised to upper case before the search; a
    // name written as "gbk" still matches.
    return upper_ascii(view(utf8)).find(charset) != text::npos;
}

// The first charset name found inside the text (not at its first or last
// character, not next to a "+"), in the order of the list.
const char* named_charset(std::string_view bytes) {
    static const char* const names[] = {"ASCII", "UTF-8", "UTF-16", "GB2312", "GBK", "GB18030", "BIG5"};
    const text upper = upper_ascii(bytes);
    const std::size_t n = upper.size();
    // The list order outranks the position in the text: with both "UTF-8" and a later "ASCII"
    // inside, the answer is "ASCII".
    for (const char* name : names) {
        const std::size_t length = std::strlen(name);
        for (std::size_t at = upper.find(name); at != text::npos; at = upper.find(name, at + 1)) {
            // "q=GBK" is no match because the name ends the text, while "q=GBK&x" is one. A
            // refused place only moves the search on by one character, so a later occurrence of
            // the same name can still count.
            if (at == 0 || at + length >= n) continue;
            if (upper[at - 1] == '+' || upper[at + length] == '+') continue;
            return name;
        }
    }
    return nullptr;
}

// Takes both arguments over. Scheme and host are converted while parts still holds their bytes,
// and before the object exists, so a failed conversion returns NULL with nothing to release. An
// absent scheme or an empty host leaves its string NULL and is no failure.
QUENZ_URI* make_uri(uri_components parts, text whole) {
    ustring_ptr scheme;
    ustring_ptr host;
    if (parts.has_scheme) {
        scheme = from_charset(view(parts.scheme), uri_guess_charset(view(parts.scheme)));
        if (!scheme) return nullptr;
    }
    if (!parts.host.empty()) {
        host = from_charset(view(parts.host), uri_guess_charset(view(parts.host)));
        if (!host) return nullptr;
    }
    QUENZ_URI* uri = create<QUENZ_URI>();
    uri->parts = std::move(parts);
    uri->whole = std::move(whole);
    uri->scheme = std::move(scheme);
    uri->host = std::move(host);
    return uri;
}

}  // namespace

uri_kind uri_judgescheme(std::string_view s) {
    if (s.find('\0') != npos) return uri_kind::invalid;
    // After this test a first ":" has at least one character before it, which the scheme branch
    // relies on when it looks at s.front().
    if (!s.empty() && s.front() == ':') return uri_kind::invalid;
    const std::size_t colon = s.find(':');
    // A "/", "?" or "#" before the first ":" ends a path, a query or
    // starts a fragment: the ":" is no scheme's ("?t=12:00" is a reference).
    const std::size_t delimiter = s.find_first_of("/?#");
    if (colon != npos && (delimiter == npos || delimiter > colon)) {
        if (!is_alpha(s.front())) return uri_kind::invalid;
        for (std::size_t i = 1; i < colon; ++i) {
            if (!is_scheme_char(s[i])) return uri_kind::invalid;
        }
        if (s.size() > colon + 3 && s.find("//", colon + 3) != npos) return uri_kind::invalid;
        if (s.find("%%", colon + 1) != npos) return uri_kind::invalid;
        return uri_kind::absolute;
    }
    // A reference may begin with "//" (a network-path reference), but carry
    // no "//" later.
    if (s.size() > 2 && s.find("//", 2) != npos) return uri_kind::invalid;
    // A text this short, the empty one included, cannot hold "%%".
    if (s.size() <= 1) return uri_kind::relative;
    if (s.find("%%") != npos) return uri_kind::invalid;
    return uri_kind::relative;
}

bool uri_parse(std::string_view s, uri_components& out) {
    const uri_kind kind = uri_judgescheme(s);
    if (kind == uri_kind::invalid) return false;
    out = uri_components();
    std::size_t pos = 0;
    if (kind == uri_kind::absolute) {
        // uri_judgescheme has already shown that this first ":" ends a valid scheme.
        const std::size_t colon = s.find(':');
        out.has_scheme = true;
        out.scheme = to_text(s.substr(0, colon));
        pos = colon + 1;
    }
    if (s.substr(pos, 2) == "//") {
        const std::size_t start = pos + 2;
        std::size_t end = s.find_first_of("/?#", start);
        if (end == npos) end = s.size();
        out.has_authority = true;
        if (!parse_authority(s.substr(start, end - start), out)) return false;
        pos = end;
    }
    std::size_t end = s.find_first_of("?#", pos);
    if (end == npos) end = s.size();
    out.path = to_text(s.substr(pos, end - pos));
    pos = end;
    if (pos < s.size() && s[pos] == '?') {
        // Only "#" ends a query, so a further "?" stays inside it.
        end = s.find('#', pos + 1);
        if (end == npos) end = s.size();
        out.has_query = true;
        out.query = to_text(s.substr(pos + 1, end - pos - 1));
        pos = end;
    }
    if (pos < s.size() && s[pos] == '#') {
        out.has_fragment = true;
        out.fragment = to_text(s.substr(pos + 1));
    }
    return true;
}

// The reverse of uri_parse. The presence flags decide on each delimiter, so "p?" keeps its "?"
// although the query is empty. A port is written from its number, so "h:080" comes back as "h:80".
// User, host and port are left out when has_authority is false.
text uri_build_text(const uri_components& c) {
    text out;
    if (c.has_scheme) {
        out += c.scheme;
        out += ':';
    }
    if (c.has_authority) {
        out += "//";
        if (c.has_user) {
            out += c.user;
            if (c.has_password) {
                out += ':';
                out += c.password;
            }
            out += '@';
        }
        // A host with a ":" can only be an IP literal, and needs its
        // brackets back to be told from the port.
        const bool brackets = c.ip_literal || c.host.find(':') != text::npos;
        if (brackets) out += '[';
        out += c.host;
        if (brackets) out += ']';
        if (c.port != -1) {
            char digits[16];
            std::snprintf(digits, sizeof digits, ":%d", c.port);
            out += digits;
        }
    }
    out += c.path;
    if (c.has_query) {
        out += '?';
        out += c.query;
    }
    if (c.has_fragment) {
        out += '#';
        out += c.fragment;
    }
    return out;
}

uri_components uri_resolve(const uri_components& base, const uri_components& r) {
    uri_components t;
    if (r.has_scheme) {
        t.has_scheme = true;
        t.scheme = r.scheme;
        copy_authority(r, t);
        t.path = remove_dot_segments(view(r.path));
        t.has_query = r.has_query;
        t.query = r.query;
    } else {
        if (r.has_authority) {
            copy_authority(r, t);
            t.path = remove_dot_segments(view(r.path));
            t.has_query = r.has_query;
            t.query = r.query;
        } else {
            // An empty path keeps the base path as it stands, and the base query too unless the
            // reference brings its own, even an empty one.
            if (r.path.empty()) {
                t.path = base.path;
                if (r.has_query) {
                    t.has_query = true;
                    t.query = r.query;
                } else {
                    t.has_query = base.has_query;
                    t.query = base.query;
                }
            } else {
                if (r.path.front() == '/') {
                    t.path = remove_dot_segments(view(r.path));
                } else {
                    t.path = remove_dot_segments(view(merge_paths(base, view(r.path))));
                }
                t.has_query = r.has_query;
                t.query = r.query;
            }
            copy_authority(base, t);
        }
        t.has_scheme = base.has_scheme;
        t.scheme = base.scheme;
    }
    t.has_fragment = r.has_fragment;
    t.fragment = r.fragment;
    return t;
}

const char* uri_guess_charset(std::string_view bytes, std::string_view decoded) {
    bool high = false;
    for (char c : bytes) high = high || (static_cast<unsigned char>(c) & 0x80) != 0;
    // Pure ASCII bytes skip the byte tests and can be told apart only by a charset name in the
    // text.
    if (high) {
        // Nearly every UTF-8 sequence also looks like a GBK pair; bytes that
        // are valid UTF-8 are taken as UTF-8 before the pair test.
        if (is_utf8(bytes)) return "UTF-8";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b >= 0xB0 && b <= 0xF7 && i + 1 < bytes.size()) {
                const auto next = static_cast<unsigned char>(bytes[i + 1]);
                if (next >= 0xA1 && next <= 0xFE) return "GBK";
            }
            // Steps over the second byte of a pair so that the scan stays aligned. In 81 B0 A1 the
            // B0 belongs to 81, so B0 A1 is not mistaken for a pair of its own.
            if (b & 0x80) ++i;
        }
    }
    // The name is looked for in the text as written but must hold in the decoded bytes, which are
    // the ones that will be read.
    const char* named = named_charset(bytes);
    if (named != nullptr && reads_as(decoded, named)) return named;
    return "UTF-8";
}

bool percent_decode(std::string_view bytes, text& out) {
    out.clear();
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it is. Output is
        // not scanned again: "%2541" becomes "%41", not "A".
        if (bytes[i] == '%' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 &&
            hex_value(bytes[i + 2]) >= 0) {
            const int value = hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2]);
            if (value == 0) return false;
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return true;
}

ustring_ptr uri_decode_component(std::string_view bytes, const char* charset) {
    text decoded;
    // Escapes stand for bytes, not characters, so they are undone first; a multi-byte character
    // may be spread over several of them.
    if (!percent_decode(bytes, decoded)) return nullptr;
    return from_charset(view(decoded), charset == nullptr || *charset == '\0' ? "UTF-8" : charset);
}

QUENZ_URI* uri_new(std::string_view s) {
    uri_components parts;
    if (!uri_parse(s, parts)) return nullptr;
    return make_uri(std::move(parts), to_text(s));
}

QUENZ_URI* uri_from_components(uri_components parts) {
    // The text must be built before parts is moved from in the next line.
    text whole = uri_build_text(parts);
    return make_uri(std::move(parts), std::move(whole));
}

QUENZ_URI* uri_dup(const QUENZ_URI* uri) {
    // Passes copies of the components and the text, so the new object shares neither with uri,
    // which must not be NULL. The charsets are guessed again from the same bytes.
    return make_uri(uri->parts, uri->whole);
}

void uri_free(QUENZ_URI* uri) noexcept {
    destroy(uri);
}

}  // namespace quenz::url
