// Unicode strings over std::u32string; charsets through glibc iconv.
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <memory>
#include <optional>
#include <string>

#include "idna.h"
#include "util_internal.h"

using quenz::util::edge;
using quenz::util::hand_out;

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Surrogates are halves of UTF-16 pairs, not characters. The constructors that take outside text
// admit nothing but scalar values, and encode_utf8 relies on that instead of checking again.
bool is_scalar_value(char32_t c) {
    return c <= kMaxCodePoint && !(c >= 0xD800 && c <= 0xDFFF);
}

// A negative length means that the text ends at its first NUL. With a length given, NULs inside
// the text are kept. The pointer must not be null, which callers check first.
size_t byte_length(const char* bytes, int length) {
    return length < 0 ? strlen(bytes) : static_cast<size_t>(length);
}

// Strict UTF-8: no overlong forms, surrogates or values above U+10FFFF.
std::optional<std::u32string> decode_utf8(const unsigned char* p, size_t n) {
    std::u32string out;
    // A code point takes at least one byte, so n is an upper bound.
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra;
        char32_t c, min;
        // The lead byte fixes how many continuation bytes follow, which of its own bits count, and
        // min, the smallest value that needs this length. E2 82 AC starts with c = 2 and two bytes
        // to come, and ends as 0x20AC.
        if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            // A continuation byte without a lead, or a lead from 0xF8 upwards.
            return std::nullopt;
        }
        // n - i still counts the lead byte, so equality already means a truncated sequence: E2 82
        // at the end has 2 bytes left and needs 3.
        if (n - i <= static_cast<size_t>(extra)) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cont = p[i + k];
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (cont & 0x3F);
        }
        // C0 80 decodes to 0, below min 0x80, so it is overlong. ED A0 80 gives the surrogate
        // 0xD800, and F4 90 80 80 gives 0x110000, above the limit.
        if (c < min || !is_scalar_value(c)) return std::nullopt;
        out.push_back(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The inverse of decode_utf8. It picks the shortest form by range, so its output passes the min
// test there: 0xE9 becomes C3 A9.
std::string encode_utf8(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// iconv_t is a pointer type in glibc, so a unique_ptr<void> can hold the descriptor and close it
// on each way out of convert.
struct iconv_closer {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts all of in with iconv; nothing on an unknown charset, a byte
// sequence invalid in the source, or a character the target cannot hold
// (no transliteration, no substitution).
std::optional<std::string> convert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as -1, not null, so the test must come before the guard takes the
    // value and closes it.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::unique_ptr<void, iconv_closer> guard(cd);
    // The 16 extra bytes keep the size above zero for empty input; doubling zero would not make
    // room.
    std::string out(in.size() * 2 + 16, '\0');
    char* in_ptr = const_cast<char*>(in.data());
    size_t in_left = in.size();
    size_t used = 0;
    // The work has two phases. After the input is used up, iconv is called with null input so that
    // a stateful charset such as ISO-2022-JP can return to its initial state. That call can run
    // out of room too, and it then goes through the same growth path.
    bool flushing = false;
    for (;;) {
        // Recomputed on each round because a resize may move the buffer; used survives as an
        // offset.
        char* out_ptr = out.data() + used;
        size_t out_left = out.size() - used;
        size_t r = flushing ? iconv(cd, nullptr, nullptr, &out_ptr, &out_left)
                            : iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        // Taken before the error test: on E2BIG iconv has already written part of the output and
        // advanced in_ptr. The retry continues behind that part, and a stale count would overwrite
        // it.
        used = out.size() - out_left;
        if (r == static_cast<size_t>(-1)) {
            if (errno != E2BIG) return std::nullopt;  // EILSEQ, EINVAL
            out.resize(out.size() * 2);
            continue;
        }
        if (r > 0) return std::nullopt;  // an irreversible (substituted) character
        if (flushing) break;
        if (in_left == 0) flushing = true;  // then write any final shift sequence
    }
    out.resize(used);
    return out;
}

// Writes the bytes by shifting, so the order matches the name "UTF-32LE" on any host and no byte
// order mark is involved. U+20AC becomes AC 20 00 00.
std::string to_utf32le(const std::u32string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 4);
    for (char32_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
        bytes.push_back(static_cast<char>((c >> 16) & 0xFF));
        bytes.push_back(static_cast<char>((c >> 24) & 0xFF));
    }
    return bytes;
}

std::optional<std::u32string> from_utf32le(const std::string& bytes) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::u32string text;
    text.reserve(bytes.size() / 4);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        // The step through unsigned char stops sign extension: a plain char 0xAC could widen to
        // 0xFFFFFFAC and spoil the other bytes.
        auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i + k])); };
        char32_t c = b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
        if (!is_scalar_value(c)) return std::nullopt;
        text.push_back(c);
    }
    return text;
}

// The caller owns the result and releases it with quenz_ustring_free.
QUENZ_USTRING* make(std::u32string text) {
    return new QUENZ_USTRING_st{std::move(text)};
}

}  // namespace

extern "C" {

// One byte from 0x80 upwards refuses the whole text; nothing is replaced or dropped.
QUENZ_USTRING* quenz_ustring_newascii(const char* text, int length) {
    return edge<QUENZ_USTRING*>(__func__, nullptr, [&]() -> QUENZ_USTRING* {
        if (text == nullptr) return nullptr;
        size_t n = byte_length(text, length);
        std::u32string out;
        out.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) return nullptr;
            out.push_back(c);
        }
        return make(std::move(out));
    });
}

QUENZ_USTRING* quenz_ustring_newutf8(const char* bytes, int length) {
    return edge<QUENZ_USTRING*>(__func__, nullptr, [&]() -> QUENZ_USTRING* {
        if (bytes == nullptr) return nullptr;
        auto text = decode_utf8(reinterpret_cast<const unsigned char*>(bytes), byte_length(bytes, length));
        return text ? make(std::move(*text)) : nullptr;
    });
}

// Goes through UTF-32LE, so the iconv tables do the charset work and from_utf32le checks the
// result. A charset name that iconv does not know gives null, as invalid bytes do.
QUENZ_USTRING* quenz_ustring_newmbs(const char* charset, const char* bytes, int length) {
    return edge<QUENZ_USTRING*>(__func__, nullptr, [&]() -> QUENZ_USTRING* {
        if (charset == nullptr || bytes == nullptr) return nullptr;
        auto utf32 = convert("UTF-32LE", charset, std::string(bytes, byte_length(bytes, length)));
        if (!utf32) return nullptr;
        auto text = from_utf32le(*utf32);
        return text ? make(std::move(*text)) : nullptr;
    });
}

QUENZ_USTRING* quenz_ustring_newwcs(const wchar_t* text) {
    static_assert(sizeof(wchar_t) == 4, "wide texts are UTF-32 on this platform");
    return edge<QUENZ_USTRING*>(__func__, nullptr, [&]() -> QUENZ_USTRING* {
        if (text == nullptr) return nullptr;
        std::u32string out;
        for (const wchar_t* p = text; *p != L'\0'; ++p) {
            // A negative wchar_t turns into a huge unsigned value here and fails the range test.
            char32_t c = static_cast<char32_t>(*p);
            if (!is_scalar_value(c)) return nullptr;
            out.push_back(c);
        }
        return make(std::move(out));
    });
}

QUENZ_USTRING* quenz_ustring_dup(const QUENZ_USTRING* s) {
    return edge<QUENZ_USTRING*>(__func__, nullptr,
                                [&]() -> QUENZ_USTRING* { return s ? make(s->text) : nullptr; });
}

// Neither operand changes, and both may be the same string.
QUENZ_USTRING* quenz_ustring_cat(const QUENZ_USTRING* a, const QUENZ_USTRING* b) {
    return edge<QUENZ_USTRING*>(__func__, nullptr, [&]() -> QUENZ_USTRING* {
        if (a == nullptr || b == nullptr) return nullptr;
        return make(a->text + b->text);
    });
}

// Positions count code points. A negative count means up to the end, and a count past the end is
// refused, not cut short. With 5 characters, start 3 and count 2 give the last two, count 3 gives
// null, and start 5 with count -1 gives an empty string.
QUENZ_USTRING* quenz_ustring_substring(const QUENZ_USTRING* s, int start, int count) {
    return edge<QUENZ_USTRING*>(__func__, nullptr, [&]() -> QUENZ_USTRING* {
        if (s == nullptr || start < 0 || static_cast<size_t>(start) > s->text.size()) return nullptr;
        size_t rest = s->text.size() - static_cast<size_t>(start);
        if (count < 0) return make(s->text.substr(static_cast<size_t>(start)));
        // Comparing with the rest avoids adding start and count, a sum that could overflow an int.
        if (static_cast<size_t>(count) > rest) return nullptr;
        return make(s->text.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
    });
}

// Counts code points, not the bytes of an encoded form: U+20AC counts as 1 though UTF-8 needs
// three bytes.
int quenz_ustring_getcharcount(const QUENZ_USTRING* s) {
    if (s == nullptr) return -1;
    return static_cast<int>(s->text.size());
}

// The buffer comes from quenz_malloc and is released with quenz_free. A U+0000 inside the text is
// copied as it is, so wide string functions would stop there.
wchar_t* quenz_ustring_towcs(const QUENZ_USTRING* s) {
    return edge<wchar_t*>(__func__, nullptr, [&]() -> wchar_t* {
        if (s == nullptr) return nullptr;
        auto* out =
            static_cast<wchar_t*>(quenz_malloc((s->text.size() + 1) * sizeof(wchar_t), __FILE__, __LINE__));
        if (out == nullptr) return nullptr;
        for (size_t i = 0; i < s->text.size(); ++i) out[i] = static_cast<wchar_t>(s->text[i]);
        out[s->text.size()] = L'\0';
        return out;
    });
}

// Fails when the charset cannot hold a character. hand_out adds a single zero byte, which does not
// terminate a text in UTF-16 or UTF-32, so callers need out_length there.
int quenz_ustring_tombs(const QUENZ_USTRING* s, const char* charset, char** out, int* out_length) {
    return edge(__func__, 0, [&] {
        if (s == nullptr || charset == nullptr || out == nullptr) return 0;
        auto bytes = convert(charset, "UTF-32LE", to_utf32le(s->text));
        return bytes && hand_out(*bytes, out, out_length) ? 1 : 0;
    });
}

int quenz_ustring_toutf8(const QUENZ_USTRING* s, char** out, int* out_length) {
    return edge(__func__, 0, [&] {
        if (s == nullptr || out == nullptr) return 0;
        return hand_out(encode_utf8(s->text), out, out_length) ? 1 : 0;
    });
}

int quenz_ustring_idn_toascii(const QUENZ_USTRING* s, char** out, int* out_length) {
    return edge(__func__, 0, [&] {
        if (s == nullptr || out == nullptr || s->text.empty()) return 0;
        // idna_to_ascii passes the name on as a C string. A NUL inside would cut it, and the front
        // part alone would be converted as if it were the whole name.
        if (s->text.find(U'\0') != std::u32string::npos) return 0;
        std::string ascii;
        if (!quenz::util::idna_to_ascii(encode_utf8(s->text), ascii)) return 0;
        return hand_out(ascii, out, out_length) ? 1 : 0;
    });
}

const char* quenz_ustring_getdefaultcharset(void) {
    return "UTF-8";
}

void quenz_ustring_free(QUENZ_USTRING* s) {
    delete s;
}

}  // extern "C"
