// Byte texts and small containers for the inside code, kept in the utility
// library's heap like everything else of the library: an allocator over
// quenz_malloc, so that temporaries, lists and the texts a handle keeps
// never come from another heap. Running out of memory throws
// std::bad_alloc, which the C edge turns into the function's code.
#ifndef QUENZ_URL_TEXT_H
#define QUENZ_URL_TEXT_H

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quenz_util.h"
#include "url_memory.h"

namespace quenz::url {

template <class T>
struct quenz_allocator {
    using value_type = T;

    quenz_allocator() noexcept = default;
    template <class U>
    quenz_allocator(const quenz_allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(quenz::url::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { quenz_free(p); }

    template <class U>
    bool operator==(const quenz_allocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const quenz_allocator<U>&) const noexcept {
        return false;
    }
};

using text = std::basic_string<char, std::char_traits<char>, quenz_allocator<char>>;

template <class T>
using list = std::vector<T, quenz_allocator<T>>;

using ustring_ptr = std::unique_ptr<QUENZ_USTRING, ustring_deleter>;
using text_ptr = std::unique_ptr<char, quenz_free_deleter>;

// A copy of bytes for the caller (NUL-terminated, released with quenz_free).
inline char* hand_out(std::string_view bytes) {
    auto* copy = static_cast<char*>(allocate(bytes.size() + 1));
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    copy[bytes.size()] = '\0';
    return copy;
}

inline std::string_view view(const text& t) noexcept {
    return std::string_view(t.data(), t.size());
}

// ASCII letters compared without regard to case.
inline char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

inline bool istarts_with(std::string_view bytes, std::string_view prefix) noexcept {
    return bytes.size() >= prefix.size() && iequals(bytes.substr(0, prefix.size()), prefix);
}

// The text of a Unicode string in a charset; nothing when a character has
// no form there or the charset is unknown.
inline bool to_charset(const QUENZ_USTRING* s, const char* charset, text& out) {
    char* bytes = nullptr;
    int length = 0;
    if (quenz_ustring_tombs(s, charset, &bytes, &length) != 1 || bytes == nullptr) {
        quenz_free(bytes);
        return false;
    }
    const text_ptr owner(bytes);
    out.assign(bytes, static_cast<std::size_t>(length));
    return true;
}

// s as UTF-8 in *out (NULL for a NULL s); false when it cannot be
// converted.
inline bool to_utf8(const QUENZ_USTRING* s, text_ptr* out) {
    out->reset();
    if (s == nullptr) return true;
    char* bytes = nullptr;
    if (quenz_ustring_toutf8(s, &bytes, nullptr) != 1 || bytes == nullptr) {
        quenz_free(bytes);
        return false;
    }
    out->reset(bytes);
    return true;
}

// A new Unicode string read from bytes in a charset; NULL when they do not
// decode in it.
inline ustring_ptr from_charset(std::string_view bytes, const char* charset) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    // The utility library wants a pointer even for no bytes.
    const char* data = bytes.empty() ? "" : bytes.data();
    return ustring_ptr(quenz_ustring_newmbs(charset, data, static_cast<int>(bytes.size())));
}

// The ASCII form of a host: its IDN form, else the text itself when it is
// plain ASCII; false when neither exists.
inline bool ascii_host(const QUENZ_USTRING* host, text& out) {
    char* bytes = nullptr;
    int length = 0;
    if (quenz_ustring_idn_toascii(host, &bytes, &length) == 1 && bytes != nullptr) {
        const text_ptr owner(bytes);
        out.assign(bytes, static_cast<std::size_t>(length));
        return true;
    }
    quenz_free(bytes);
    return to_charset(host, "ASCII", out);
}

}  // namespace quenz::url

#endif
