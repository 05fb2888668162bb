/*
 * Replaces chosen string values in a JSON text with short marks and finds the originals again from
 * those marks. detach scans the text once, tracking the nesting in a stack of levels, asks the
 * chooser about each well-formed value string, and writes a mark and an index in place of a chosen
 * one. The index is the string's position in spans_; find reads it back from a mark, and unescape
 * turns the span into plain characters. Spans point into the caller's text, so that text must stay
 * alive and in place until the last unescape.
 */
#include "qv/base/detached_json_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qv/base/random_mark.h"

namespace qv::base {

namespace {

// The index is padded to this fixed width, so find can turn away most other values by their length
// alone.
constexpr std::size_t kIndexDigits = 10;

// One level of nesting: an object (with the key of the member being read
// and whether a key comes next) or an array.
struct level {
    bool object;
    bool expect_key;
    // A view into the scanned text with the key's escapes left as they are; not read for an array.
    std::string_view key;
};

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// The escape at `p` (its backslash), as a reader that allows these takes
// it: \" \\ \/ \b \f \n \r \t and \u with four hexadecimal digits,
// a high surrogate followed by a second \u escape. Its length, or 0 for
// one the reader refuses.
std::size_t escape_length(const char* p, const char* end) {
    if (end - p < 2) return 0;
    switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return 2;
        case 'u': {
            if (end - p < 6 || !is_hex(p[2]) || !is_hex(p[3]) || !is_hex(p[4]) || !is_hex(p[5])) return 0;
            const unsigned unit =
                (hex_value(p[2]) << 12) | (hex_value(p[3]) << 8) | (hex_value(p[4]) << 4) | hex_value(p[5]);
            if (unit < 0xD800 || unit > 0xDBFF) return 6;
            if (end - p < 12 || p[6] != '\\' || p[7] != 'u' || !is_hex(p[8]) || !is_hex(p[9]) ||
                !is_hex(p[10]) || !is_hex(p[11]))
                return 0;
            return 12;
        }
        default:
            return 0;
    }
}

// The closing quote of the string whose first character is at `p`, or
// nullptr when the text ends first; `escaped` tells whether it holds a
// backslash, `well_formed` whether every escape is one a reader takes. Two
// memchr passes: long strings go at memory speed.
const char* string_end(const char* p, const char* end, bool& escaped, bool& well_formed) {
    escaped = false;
    well_formed = true;
    for (;;) {
        const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (quote == nullptr) return nullptr;
        // The quote just found may itself be escaped, so the stretch before it is searched for a
        // backslash. In a\"b" the first quote is passed over together with its backslash and the
        // second is returned.
        const char* backslash =
            static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(quote - p)));
        if (backslash == nullptr) return quote;
        escaped = true;
        const std::size_t length = escape_length(backslash, end);
        // A refused escape only clears the flag; the scan goes on, because the caller still needs
        // to know where the string closes.
        if (length == 0) well_formed = false;
        p = backslash + (length != 0 ? length : 2);  // past the escaped character, whatever it is
        if (p >= end) return nullptr;
    }
}

}  // namespace

detached_json_texts::detached_json_texts() : mark_("detached-json-text-" + random_mark() + "-") {}

std::string detached_json_texts::detach(const char* text, std::size_t length, const chooser& choose) {
    std::string out;
    if (text == nullptr) return out;
    const char* const end = text + length;
    std::vector<level> levels;
    key_path keys;
    const char* copied = text;  // text before this is in `out`
    bool reserved = false;
    // `out` grows by hand: a string's own growth frees its old buffer as it
    // is, and the request's text may hold a PIN.
    auto room_for = [&out](std::size_t more) {
        // Room is made ahead of the appends, so they never outgrow the capacity themselves.
        // Doubling keeps the number of copies low.
        const std::size_t need = out.size() + more;
        if (need <= out.capacity()) return;
        std::string bigger;
        bigger.reserve(std::max(need, out.capacity() * 2));
        bigger.append(out);
        // After the swap `bigger` owns the old buffer and frees it on return, so its characters
        // are wiped first.
        if (!out.empty()) explicit_bzero(&out[0], out.size());
        out.swap(bigger);
    };
    const char* p = text;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            bool escaped = false, well_formed = true;
            const char* close = string_end(p + 1, end, escaped, well_formed);
            if (close == nullptr) break;  // unterminated: the reader says so
            const std::string_view content(p + 1, static_cast<std::size_t>(close - p - 1));
            // A string met where a key is due names the coming member and is not offered to the
            // chooser.
            if (!levels.empty() && levels.back().object && levels.back().expect_key) {
                levels.back().key = content;
            } else if (well_formed) {
                // One entry for each open level: in {"a":[{"pin":"1234"}]} the chooser sees a, []
                // and pin, with size 4. A string at the root comes with an empty path. A value
                // with a bad escape does not get here and stays in the text for the reader to
                // refuse.
                keys.clear();
                for (const level& l : levels) keys.push_back(l.object ? l.key : std::string_view("[]"));
                if (choose(keys, content.size(), escaped)) {
                    if (!reserved) {
                        out.reserve(length < (1u << 16) ? length : (1u << 16));
                        reserved = true;
                    }
                    room_for(static_cast<std::size_t>(p + 1 - copied) + mark_.size() + kIndexDigits);
                    // Both quotes stay in the output: this copy ends with the opening one, and
                    // `copied` resumes at the closing one.
                    out.append(copied, static_cast<std::size_t>(p + 1 - copied));
                    char index[kIndexDigits + 1];
                    // Index 3 is written as 0000000003. Nothing here clears spans_, so a second
                    // call goes on counting and earlier marks keep their meaning.
                    std::snprintf(index, sizeof index, "%0*zu", static_cast<int>(kIndexDigits),
                                  spans_.size());
                    out += mark_;
                    out += index;
                    spans_.push_back({content.data(), content.size(), escaped});
                    copied = close;
                }
            }
            p = close + 1;
            continue;
        }
        // Comments are skipped whole, since a quote or bracket inside one would upset the scan;
        // their text still reaches the output.
        if (c == '/' && p + 1 < end && (p[1] == '/' || p[1] == '*')) {
            if (p[1] == '/') {
                const char* line =
                    static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                p = line != nullptr ? line + 1 : end;
            } else {
                const char* q = p + 2;
                while (q + 1 < end && !(q[0] == '*' && q[1] == '/')) ++q;
                p = q + 1 < end ? q + 2 : end;
            }
            continue;
        }
        switch (c) {
            case '{':
                levels.push_back({true, true, std::string_view()});
                break;
            case '[':
                levels.push_back({false, false, std::string_view()});
                break;
            case '}':
            case ']':
                // Either bracket closes the innermost level, matching or not, and a surplus one is
                // ignored; judging the syntax is left to the reader.
                if (!levels.empty()) levels.pop_back();
                break;
            case ',':
                if (!levels.empty() && levels.back().object) levels.back().expect_key = true;
                break;
            case ':':
                if (!levels.empty() && levels.back().object) levels.back().expect_key = false;
                break;
            default:
                break;
        }
        ++p;
    }
    room_for(static_cast<std::size_t>(end - copied));
    out.append(copied, static_cast<std::size_t>(end - copied));
    return out;
}

std::string detached_json_texts::unescape(const span& text) {
    std::string out;
    // An escape takes at least two characters and yields one, so the result fits this reservation
    // and the string does not regrow, which would leave a copy behind.
    out.reserve(text.size);
    const char* p = text.data;
    const char* const end = text.data + text.size;
    while (p < end) {
        const char* backslash =
            static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
        if (backslash == nullptr) {
            out.append(p, static_cast<std::size_t>(end - p));
            break;
        }
        out.append(p, static_cast<std::size_t>(backslash - p));
        const std::size_t length = escape_length(backslash, end);
        char c = '\xFF';
        switch (length != 0 ? backslash[1] : 0) {
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'u': {
                const unsigned unit = (hex_value(backslash[2]) << 12) | (hex_value(backslash[3]) << 8) |
                                      (hex_value(backslash[4]) << 4) | hex_value(backslash[5]);
                if (unit < 0x80) c = static_cast<char>(unit);
                break;
            }
            case 0:
                break;
            default:
                c = backslash[1];  // " \ /
                break;
        }
        out.push_back(c);
        p = backslash + (length != 0 ? length : 2);
    }
    return out;
}

const detached_json_texts::span* detached_json_texts::find(const char* value,
                                                           std::size_t length) const noexcept {
    // The length is compared first, so that memcmp stays inside `value`.
    if (value == nullptr || length != mark_.size() + kIndexDigits) return nullptr;
    if (std::memcmp(value, mark_.data(), mark_.size()) != 0) return nullptr;
    std::size_t index = 0;
    for (std::size_t i = mark_.size(); i < length; ++i) {
        const char d = value[i];
        if (d < '0' || d > '9') return nullptr;
        index = index * 10 + static_cast<std::size_t>(d - '0');
    }
    // Ten digits after the right mark can still name an index that was never given out.
    return index < spans_.size() ? &spans_[index] : nullptr;
}

}  // namespace qv::base
