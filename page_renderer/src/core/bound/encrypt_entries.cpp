#include "encrypt_entries.h"

#include <algorithm>
#include <vector>

#include "aes256_security.h"
#include "lenient_lexer.h"
#include "md5_security.h"

namespace quenz_app_docrender {
namespace {

using namespace lenient;

// More dictionaries or IDs than a document of any writer holds (each
// update may write its own): past them the bytes are not worth trying.
constexpr std::size_t kMaxDictionaries = 8;
constexpr std::size_t kMaxIds = 8;
// Writers make IDs of 16 or 32 bytes. Each reading hashes the ID again,
// so a long one would cost its length many hundred times over.
constexpr std::size_t kMaxIdBytes = 1024;

// The entries of one Encrypt dictionary's text: the first value of each
// key, wherever it stands.
struct entries {
    bool has_p = false;
    std::int64_t p = 0;
    std::string o, u, oe, ue;
    // Streams in the clear: crypt filters (version 4 and later) whose
    // StmF is Identity or absent, or of method None. A reader checks no
    // password for them.
    bool clear_streams = false;
};

// The name after the key the lexer stands on, without its slash; empty
// for another value.
std::string name_after_key(lexer l) {
    l.skip_token();
    l.skip_white();
    if (l.at_end() || *l.position() != '/') return {};
    const unsigned char* from = l.position() + 1;
    l.skip_token();
    return std::string(reinterpret_cast<const char*>(from), static_cast<std::size_t>(l.position() - from));
}

entries read_entries(const unsigned char* from, const unsigned char* to) {
    entries e;
    bool seen_o = false, seen_u = false, seen_oe = false, seen_ue = false;
    bool crypt_filters = false, stream_filter = false;
    for (const unsigned char* at = from; at < to; ++at) {
        at = static_cast<const unsigned char*>(std::memchr(at, '/', static_cast<std::size_t>(to - at)));
        if (at == nullptr) break;
        lexer key(at, to);
        std::string* text = nullptr;
        bool* seen = nullptr;
        if (key.name_here("/O")) {
            text = &e.o, seen = &seen_o;
        } else if (key.name_here("/U")) {
            text = &e.u, seen = &seen_u;
        } else if (key.name_here("/OE")) {
            text = &e.oe, seen = &seen_oe;
        } else if (key.name_here("/UE")) {
            text = &e.ue, seen = &seen_ue;
        } else if (key.name_here("/V")) {
            lexer value = key;
            value.skip_token();
            value.skip_white();
            std::int64_t version = 0;
            if (value.signed_number(&version) && version >= 4) crypt_filters = true;
            continue;
        } else if (key.name_here("/StmF")) {
            stream_filter = true;
            const std::string name = name_after_key(key);
            if (name == "Identity") e.clear_streams = true;
            continue;
        } else if (key.name_here("/CFM")) {
            if (name_after_key(key) == "None") e.clear_streams = true;
            continue;
        } else if (!e.has_p && key.name_here("/P")) {
            key.skip_token();
            key.skip_white();
            e.has_p = key.signed_number(&e.p);
            continue;
        } else {
            continue;
        }
        if (*seen) continue;
        key.skip_token();
        key.skip_white();
        *seen = key.string(text);
    }
    if (crypt_filters && !stream_filter) e.clear_streams = true;
    return e;
}

// Every definition "N G obj" of `number` in the bytes: the text after
// each header, to its endobj or the end.
void definitions_of(std::uint64_t number, const unsigned char* bytes, const unsigned char* end,
                    std::vector<std::pair<const unsigned char*, const unsigned char*>>* out) {
    const std::string digits = std::to_string(number);
    for (const unsigned char* at = bytes; at < end; ++at) {
        at = find(at, end, digits.c_str());
        if (at == end) return;
        if (at > bytes && is_digit(at[-1])) continue;
        lexer l(at, end);
        std::uint64_t n = 0, generation = 0;
        if (!l.number(&n)) continue;
        l.skip_white();
        if (!l.number(&generation)) continue;
        l.skip_white();
        const unsigned char* header_end = l.position();
        if (end - header_end < 3 || std::memcmp(header_end, "obj", 3) != 0) continue;
        out->push_back({header_end + 3, find(header_end + 3, end, "endobj")});
        if (out->size() > kMaxDictionaries) return;
    }
}

}  // namespace

bool password_may_open(const unsigned char* bytes, std::uint64_t size, const std::string& password) {
    const unsigned char* end = bytes + size;
    // The dictionaries: what each /Encrypt entry names or holds.
    std::vector<std::uint64_t> numbers;
    std::vector<std::pair<const unsigned char*, const unsigned char*>> texts;
    for (const unsigned char* at = bytes; (at = find(at, end, "/Encrypt")) != end; ++at) {
        lexer l(at, end);
        if (!l.name_here("/Encrypt")) continue;
        l.skip_token();
        l.skip_white();
        std::uint64_t number = 0;
        if (l.reference(&number)) {
            if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
        } else if (!l.at_end() && *l.position() == '<') {
            const unsigned char* from = l.position();
            l.skip_value();
            texts.push_back({from, l.position()});
        }
        if (numbers.size() > kMaxDictionaries || texts.size() > kMaxDictionaries) return true;
    }
    for (const std::uint64_t number : numbers) {
        definitions_of(number, bytes, end, &texts);
        if (texts.size() > kMaxDictionaries) return true;
    }
    // The IDs: the first string of each /ID array.
    std::vector<std::string> ids;
    for (const unsigned char* at = bytes; (at = find(at, end, "/ID")) != end; ++at) {
        lexer l(at, end);
        if (!l.name_here("/ID")) continue;
        l.skip_token();
        l.skip_white();
        if (l.at_end() || *l.position() != '[') continue;
        l.skip_token();
        l.skip_white();
        std::string id;
        if (l.string(&id) && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        if (ids.size() > kMaxIds || id.size() > kMaxIdBytes) return true;
    }
    if (ids.empty()) ids.push_back("");
    bool any_whole = false;
    for (const auto& text : texts) {
        const entries e = read_entries(text.first, text.second);
        if (e.clear_streams) return true;
        if (e.o.size() >= 48 && e.u.size() >= 48 && e.oe.size() >= 32 && e.ue.size() >= 32) {
            any_whole = true;
            for (const int revision : {5, 6})
                if (!aes256_file_key({revision, e.o, e.u, e.oe, e.ue}, password).empty()) return true;
        }
        if (e.o.size() >= 32 && e.u.size() >= 32 && e.has_p) {
            any_whole = true;
            for (const std::string& id : ids)
                if (md5_password_may_open({e.o, e.u, e.p, id}, password)) return true;
        }
    }
    return !any_whole;
}

}  // namespace quenz_app_docrender
