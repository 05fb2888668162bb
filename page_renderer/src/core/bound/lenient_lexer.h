// A lenient reader of PDF syntax over bytes in memory, for measuring a
// document before PDFium reads it: it never fails, and what it cannot make
// sense of it steps over.
#ifndef QUENZ_APP_DOCRENDER_LENIENT_LEXER_H
#define QUENZ_APP_DOCRENDER_LENIENT_LEXER_H

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace quenz_app_docrender::lenient {

// White space as PDFium reads it: 0x80 and 0xFF too.
inline bool is_white(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == 0x80 || c == 0xFF;
}
inline bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
inline bool is_delimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
inline bool is_regular(unsigned char c) {
    return !is_white(c) && !is_delimiter(c);
}
// The bytes of a word a reader takes for a number: "+4", "4.0" and "4-"
// are numbers as much as "4".
inline bool is_numeric(unsigned char c) {
    return is_digit(c) || c == '+' || c == '-' || c == '.';
}

// The first `text` in [from, to), or `to`.
inline const unsigned char* find(const unsigned char* from, const unsigned char* to, const char* text) {
    const std::size_t n = std::strlen(text);
    if (static_cast<std::size_t>(to - from) < n) return to;
    const unsigned char* last = to - n;
    for (const unsigned char* p = from; p <= last; ++p) {
        p = static_cast<const unsigned char*>(
            std::memchr(p, text[0], static_cast<std::size_t>(last - p) + 1));
        if (p == nullptr) return to;
        if (std::memcmp(p, text, n) == 0) return p;
    }
    return to;
}

// The object number a reader reads from the word of numeric bytes
// [from, to): a sign, then the digits up to the first other byte ("+4",
// "4.0" and "4-" are 4); a negative one wraps around, and one past 32 bits
// is the largest, which names no object.
inline std::uint64_t object_number_of(const unsigned char* from, const unsigned char* to) {
    const bool negative = from < to && *from == '-';
    if (from < to && (*from == '-' || *from == '+')) ++from;
    std::uint32_t v = 0;
    bool past = false;
    for (; from < to && is_digit(*from) && !past; ++from) {
        const auto d = static_cast<std::uint32_t>(*from - '0');
        past = v > (~std::uint32_t{0} - d) / 10;
        v = past ? ~std::uint32_t{0} : v * 10 + d;
    }
    return negative && !past ? static_cast<std::uint32_t>(~v + 1) : v;
}

// A word as PDFium's parser cuts the bytes into them: a name, "<<", ">>",
// one other delimiter, or a run of regular bytes.
struct word {
    const unsigned char* at = nullptr;
    std::size_t size = 0;
    bool is(const char* text) const { return size == std::strlen(text) && std::memcmp(at, text, size) == 0; }
    bool is_number() const {
        for (std::size_t i = 0; i < size; ++i)
            if (!is_numeric(at[i])) return false;
        return size > 0;
    }
};

// A lenient reader of PDF tokens over [at, end): what it cannot make sense
// of it steps over.
class lexer {
public:
    lexer(const unsigned char* at, const unsigned char* end) : at_(at), end_(end) {}

    bool at_end() const { return at_ >= end_; }
    const unsigned char* position() const { return at_; }

    void skip_white() {
        while (at_ < end_) {
            if (*at_ == '%') {
                while (at_ < end_ && *at_ != '\n' && *at_ != '\r') ++at_;
            } else if (is_white(*at_)) {
                ++at_;
            } else {
                return;
            }
        }
    }

    // A whole number here, read and stepped over; false (nothing read) for
    // anything else.
    bool number(std::uint64_t* value) {
        const unsigned char* p = at_;
        std::uint64_t v = 0;
        while (p < end_ && is_digit(*p)) {
            if (v > (~std::uint64_t{0} - 9) / 10) return false;
            v = v * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        if (p == at_ || (p < end_ && is_regular(*p))) return false;
        *value = v;
        at_ = p;
        return true;
    }

    // A word of numeric bytes here, read and stepped over, its object
    // number (object_number_of) in `value`; false (nothing read) for
    // anything else.
    bool object_number(std::uint64_t* value) {
        const unsigned char* p = at_;
        while (p < end_ && is_numeric(*p)) ++p;
        if (p == at_ || (p < end_ && is_regular(*p))) return false;
        *value = object_number_of(at_, p);
        at_ = p;
        return true;
    }

    // The next word after white space and comments, stepped over; false
    // at the end.
    bool next_word(word* w) {
        skip_white();
        if (at_ >= end_) return false;
        const unsigned char* start = at_;
        const unsigned char c = *at_++;
        if (c == '/') {
            while (at_ < end_ && is_regular(*at_)) ++at_;
        } else if (c == '<' || c == '>') {
            if (at_ < end_ && *at_ == c) ++at_;
        } else if (!is_delimiter(c)) {
            while (at_ < end_ && is_regular(*at_)) ++at_;
        }
        *w = {start, static_cast<std::size_t>(at_ - start)};
        return true;
    }

    // The next word read as a number where one is wanted: its object
    // number, or 0 for a word that is no number (which is stepped over
    // all the same) and at the end.
    std::uint64_t direct_number() {
        word w;
        if (!next_word(&w) || !w.is_number()) return 0;
        return object_number_of(w.at, w.at + w.size);
    }

    // "a b R" here, a and b numeric words (object_number) and comments
    // allowed between the three: a, and the reference stepped over.
    bool reference(std::uint64_t* target) {
        const unsigned char* start = at_;
        std::uint64_t a = 0, b = 0;
        if (object_number(&a)) {
            skip_white();
            if (object_number(&b)) {
                skip_white();
                if (at_ < end_ && *at_ == 'R' && (at_ + 1 == end_ || !is_regular(at_[1]))) {
                    ++at_;
                    *target = a;
                    return true;
                }
            }
        }
        at_ = start;
        return false;
    }

    // A whole number with an optional sign here, read and stepped over.
    bool signed_number(std::int64_t* value) {
        const unsigned char* start = at_;
        const bool negative = at_ < end_ && *at_ == '-';
        if (at_ < end_ && (*at_ == '-' || *at_ == '+')) ++at_;
        std::uint64_t magnitude = 0;
        if (!number(&magnitude) || magnitude > std::uint64_t{1} << 62) {
            at_ = start;
            return false;
        }
        *value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
    }

    // A string here, literal or hexadecimal, read as a reader reads it:
    // escapes undone in a literal one, anything but hexadecimal digits
    // skipped in the other (an odd last digit stands for its high half).
    bool string(std::string* out) {
        out->clear();
        if (at_ >= end_) return false;
        if (*at_ == '<' && (at_ + 1 >= end_ || at_[1] != '<')) {
            int high = -1;
            for (++at_; at_ < end_ && *at_ != '>'; ++at_) {
                if (!std::isxdigit(*at_)) continue;
                if (high < 0) {
                    high = hex(*at_);
                } else {
                    out->push_back(static_cast<char>(high * 16 + hex(*at_)));
                    high = -1;
                }
            }
            if (high >= 0) out->push_back(static_cast<char>(high * 16));
            if (at_ < end_) ++at_;
            return true;
        }
        if (*at_ != '(') return false;
        int depth = 1;
        for (++at_; at_ < end_; ++at_) {
            unsigned char c = *at_;
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                ++at_;
                return true;
            } else if (c == '\\' && at_ + 1 < end_) {
                c = *++at_;
                if (c >= '0' && c <= '7') {
                    int octal = 0;
                    for (int i = 0; i < 3 && at_ < end_ && *at_ >= '0' && *at_ <= '7'; ++i)
                        octal = octal * 8 + (*at_++ - '0');
                    --at_;
                    c = static_cast<unsigned char>(octal);
                } else if (c == '\r' || c == '\n') {
                    // A line break after a backslash is no part of the string.
                    if (c == '\r' && at_ + 1 < end_ && at_[1] == '\n') ++at_;
                    continue;
                } else {
                    const char* from = "nrtbf";
                    const char* to = "\n\r\t\b\f";
                    const char* at = std::strchr(from, c);
                    if (at != nullptr && c != '\0') c = static_cast<unsigned char>(to[at - from]);
                }
            }
            out->push_back(static_cast<char>(c));
        }
        return true;
    }

    // Steps over one token, or one byte it cannot read.
    void skip_token() {
        if (at_ >= end_) return;
        const unsigned char c = *at_;
        if (c == '(') {
            int depth = 0;
            for (; at_ < end_; ++at_) {
                if (*at_ == '\\') {
                    ++at_;
                } else if (*at_ == '(') {
                    ++depth;
                } else if (*at_ == ')' && --depth == 0) {
                    ++at_;
                    return;
                }
            }
            return;
        }
        if (c == '<' && at_ + 1 < end_ && at_[1] != '<') {
            while (at_ < end_ && *at_ != '>') ++at_;
            if (at_ < end_) ++at_;
            return;
        }
        if ((c == '<' || c == '>') && at_ + 1 < end_ && at_[1] == c) {
            at_ += 2;
            return;
        }
        if (c == '/') ++at_;
        if (at_ < end_ && !is_regular(*at_) && c != '/') {
            ++at_;
            return;
        }
        while (at_ < end_ && is_regular(*at_)) ++at_;
    }

    // Steps over one value: a token, or an array or dictionary whole.
    void skip_value() {
        int depth = 0;
        do {
            skip_white();
            if (at_ >= end_) return;
            const unsigned char c = *at_;
            if (c == '[' || (c == '<' && at_ + 1 < end_ && at_[1] == '<'))
                ++depth;
            else if (depth > 0 && (c == ']' || (c == '>' && at_ + 1 < end_ && at_[1] == '>')))
                --depth;
            skip_token();
        } while (depth > 0);
    }

    // Whether the name `name` (with its slash) starts here, read as a
    // reader reads names: "/K#69ds" is "/Kids".
    bool name_here(const char* name) const {
        if (at_ >= end_ || *at_ != '/') return false;
        const char* want = name + 1;
        const unsigned char* p = at_ + 1;
        for (; p < end_ && is_regular(*p); ++want) {
            unsigned char c = *p++;
            if (c == '#' && end_ - p >= 2 && std::isxdigit(p[0]) && std::isxdigit(p[1])) {
                c = static_cast<unsigned char>(hex(p[0]) * 16 + hex(p[1]));
                p += 2;
            }
            if (*want == '\0' || c != static_cast<unsigned char>(*want)) return false;
        }
        return *want == '\0';
    }

private:
    static int hex(unsigned char c) { return std::isdigit(c) ? c - '0' : (std::tolower(c) - 'a' + 10); }

    const unsigned char* at_;
    const unsigned char* end_;
};

}  // namespace quenz_app_docrender::lenient

#endif
