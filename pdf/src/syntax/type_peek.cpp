// Every step follows what syntax/parser.cpp accepts, and gives up (false)
// wherever the parser might read the bytes otherwise or refuse them.
#include "syntax/type_peek.h"

#include <cstring>
#include <initializer_list>

#include "core/edge.h"
#include "syntax/byte_tokens.h"
#include "syntax/char_class.h"

namespace quenz::pdf {
namespace {

// Far below the parser's own limit: deeper pages are read whole.
constexpr unsigned k_max_depth = 64;

// Names are told apart because a key has to be one and so does the value of /Type; nothing else
// about a value matters to the peek.
enum class value_kind { name, other };

// A decoded name, cut to what fits. The last byte of text is never written and stays zero, so text
// is terminated even when too_long is set. escaped records that a # sequence was used.
struct name_text {
    char text[k_peeked_type_size] = {};
    uint32_t length = 0;
    bool escaped = false;
    bool too_long = false;
};

// The bytes of a decoded object stream, read in place with the calls of a
// byte_source (no window is filled for them).
class memory_cursor {
public:
    // The bytes are borrowed, not copied, and must outlive the cursor. A start at or beyond length
    // is allowed: the first read then reports the end of the data.
    memory_cursor(const uint8_t* bytes, uint64_t length, uint64_t at)
        : bytes_(bytes), length_(length), at_(at) {}
    uint64_t position() const noexcept { return at_; }
    int get(uint8_t* c) noexcept {
        if (at_ >= length_) return QUENZ_PDF_E_END_OF_STREAM;
        *c = bytes_[at_++];
        return 0;
    }
    void unget() noexcept {
        if (at_ > 0) --at_;
    }
    void seek(uint64_t position) noexcept { at_ = position; }
    // Shows the rest of the data without moving; consume() does the moving. A rest too big for the
    // 32-bit length is handed out in pieces, so callers loop.
    int unread(const uint8_t** bytes, uint32_t* length) noexcept {
        if (at_ >= length_) return QUENZ_PDF_E_END_OF_STREAM;
        const uint64_t left = length_ - at_;
        *bytes = bytes_ + at_;
        *length = left < UINT32_MAX ? static_cast<uint32_t>(left) : UINT32_MAX;
        return 0;
    }
    // No bounds check here: count may not exceed the length that unread() just gave.
    void consume(uint32_t count) noexcept { at_ += count; }

private:
    const uint8_t* bytes_;
    uint64_t length_;
    uint64_t at_;
};

// Source is byte_source or memory_cursor, which offer the same calls. One peeker serves one
// object, since type_found_ is never reset.
template <class Source>
class peeker {
public:
    explicit peeker(Source& src) : src_(src) {}

    // True only when the whole object has been walked and exactly one usable /Type was seen. type
    // is written at the very end, so on false it holds what it held before. The copy and its zero
    // fit because dictionary() turns down names that are too long.
    bool object(bool header, uint64_t number, uint32_t generation, char (&type)[k_peeked_type_size]) {
        if (header && !indirect_header(number, generation)) return false;
        if (!skip_white()) return false;
        uint8_t c = 0;
        if (!get(&c) || c != '<' || !get(&c) || c != '<') return false;
        if (!dictionary(1, true)) return false;
        // Asked even without a header, as a dictionary that belongs to a stream is not a plain
        // dictionary object.
        if (!not_a_stream()) return false;
        if (header && !endobj()) return false;
        if (!type_found_) return false;
        std::memcpy(type, type_.text, type_.length);
        type[type_.length] = 0;
        return true;
    }

private:
    // Folds the end of the data and a read error into one false. Where the end is acceptable,
    // src_.get is called directly instead.
    bool get(uint8_t* c) { return src_.get(c) == 0; }

    // White space and comments, as the parser skips them: a comment that
    // the data ends inside is a failure there.
    bool skip_white() {
        for (;;) {
            uint8_t c = 0;
            const int rc = src_.get(&c);
            // The end counts as success; a caller that needs another byte fails at its own next
            // read.
            if (rc == QUENZ_PDF_E_END_OF_STREAM) return true;
            if (rc < 0) return false;
            if (is_white(c)) continue;
            if (c != '%') {
                src_.unget();
                return true;
            }
            for (;;) {
                if (!get(&c)) return false;
                if (c == '\n') break;
                if (c == '\r') {
                    // A carriage return ends the comment, and a line feed right behind it belongs
                    // to the same line end. Any other byte is put back, since it may be the start
                    // of a value or of another comment. Data that stops at the carriage return has
                    // still closed the comment.
                    const int next = src_.get(&c);
                    if (next == QUENZ_PDF_E_END_OF_STREAM) return true;
                    if (next < 0) return false;
                    if (c != '\n') src_.unget();
                    break;
                }
            }
        }
    }

    bool token_ends() { return quenz::pdf::token_ends(src_); }

    bool digits(uint64_t limit, uint64_t* value) { return read_digits(src_, limit, value); }

    // "N G obj" of the expected object.
    bool indirect_header(uint64_t number, uint32_t generation) {
        if (!skip_white()) return false;
        uint64_t n = 0, g = 0;
        uint8_t c = 0;
        if (!digits(INT64_MAX, &n) || n != number) return false;
        // At least one white-space byte must follow each number before comments are allowed, so
        // "12%" is refused while "12 %" goes on.
        if (!get(&c) || !is_white(c) || !skip_white()) return false;
        if (!digits(UINT32_MAX, &g) || g != generation) return false;
        if (!get(&c) || !is_white(c) || !skip_white()) return false;
        uint8_t word[3];
        for (uint8_t& w : word)
            if (!get(&w)) return false;
        return std::memcmp(word, "obj", 3) == 0 && token_ends();
    }

    // Starts behind the slash. The byte that ends the name is put back for the next reader, and
    // the end of the data ends a name too. A slash with nothing behind it yields an empty name.
    bool name(name_text* out) {
        for (;;) {
            uint8_t c = 0;
            const int rc = src_.get(&c);
            if (rc == QUENZ_PDF_E_END_OF_STREAM) return true;
            if (rc < 0) return false;
            if (is_white(c) || is_delimiter(c)) {
                src_.unget();
                return true;
            }
            if (c == '#') {
                uint8_t h = 0, l = 0;
                if (!get(&h) || !get(&l)) return false;
                const int hv = hex_value(h), lv = hex_value(l);
                // Both digits must be hexadecimal, and #00 is refused: hv | lv is 0 only when both
                // are. "#54" gives 5 * 16 + 4 = 84, the letter T.
                if (hv < 0 || lv < 0 || (hv | lv) == 0) return false;
                out->escaped = true;
                c = static_cast<uint8_t>(hv * 16 + lv);
            }
            // One byte is reserved for the terminating zero. Bytes that no longer fit are dropped
            // but still read, which leaves the source behind the whole name.
            if (out->length + 1 < k_peeked_type_size)
                out->text[out->length++] = static_cast<char>(c);
            else
                out->too_long = true;
        }
    }

    // Starts behind the first parenthesis, hence a nesting of 1. For "(a(b)c)" it goes 1, 2, 1, 0
    // and stops at the last byte.
    bool literal() {
        unsigned nesting = 1;
        for (;;) {
            uint8_t c = 0;
            if (!get(&c)) return false;
            if (c == '(') {
                ++nesting;
            } else if (c == ')') {
                if (--nesting == 0) return true;
            } else if (c == '\\') {
                // The byte behind a backslash is skipped unseen, so an escaped parenthesis does
                // not change the nesting. The later digits of an octal escape pass as ordinary
                // bytes.
                if (!get(&c)) return false;
            }
        }
    }

    // Scans the unread bytes in blocks instead of one at a time, which matters for long strings. A
    // block holding only digits and white space is consumed whole and the next one fetched. The
    // first other byte is consumed as well and decides the result: only ">" is good.
    bool hex() {
        for (;;) {
            const uint8_t* p = nullptr;
            uint32_t n = 0;
            if (src_.unread(&p, &n) != 0) return false;
            for (uint32_t i = 0; i < n; ++i) {
                if (hex_value(p[i]) >= 0 || is_white(p[i])) continue;
                src_.consume(i + 1);
                return p[i] == '>';
            }
            src_.consume(n);
        }
    }

    // A number as the parser reads it: its first byte, then digits and at
    // most one point; an unsigned integer may begin a reference "N G R".
    bool number(uint8_t first) {
        // plain means an unsigned integer without a point that fits INT64_MAX; only such a number
        // can begin a reference. any demands a digit somewhere, so a lone sign or point fails.
        bool point = first == '.', any = is_digit(first);
        bool plain = is_digit(first);
        uint64_t value = plain ? static_cast<uint64_t>(first - '0') : 0;
        uint8_t c = 0;
        while (src_.get(&c) == 0) {
            if (is_digit(c)) {
                any = true;
                const unsigned d = static_cast<unsigned>(c - '0');
                // Tests for overflow before multiplying. With value 922337203685477580, a 7 still
                // gives INT64_MAX, while for an 8 the bound drops to 922337203685477579 and plain
                // is cleared. The wrapped value after that is unsigned and no longer consulted.
                if (plain && value > (static_cast<uint64_t>(INT64_MAX) - d) / 10) plain = false;
                value = value * 10 + d;
                continue;
            }
            if (c == '.' && !point) {
                point = true;
                plain = false;
                continue;
            }
            // Whatever cannot continue the number begins the next token. In "1.2.3" the second
            // point is put back, and ".3" is then read as a number of its own.
            src_.unget();
            break;
        }
        if (!any) return false;
        if (plain) return reference_behind();
        return true;
    }

    // Behind an unsigned integer: " G R" makes a reference of it, " G obj"
    // an object the peek does not read; anything else leaves the integer
    // alone, as it was.
    bool reference_behind() {
        // The look ahead may cross two tokens, so the place behind the integer is kept to return
        // to. In "[1 2 3]" the 1 sees "2" and then "3", goes back, and the 2 is read again as its
        // own element. In "[1 2 R]" all three are consumed as one value.
        const uint64_t after = src_.position();
        uint8_t c = 0;
        uint64_t g = 0;
        if (get(&c) && is_white(c) && skip_white() && digits(UINT32_MAX, &g) && get(&c) && is_white(c) &&
            skip_white() && get(&c)) {
            // An R that runs on into a longer word makes no reference; the integer then stands
            // alone.
            if (c == 'R' && token_ends()) return true;
            if (c == 'o') return false;
        }
        src_.seek(after);
        return true;
    }

    bool keyword(uint8_t first) {
        // The array starts zeroed and takes five letters at most, the length of "false", so strcmp
        // finds its terminator. A sixth letter cannot match any known word and is refused in the
        // loop.
        char word[8] = {static_cast<char>(first)};
        uint32_t length = 1;
        uint8_t c = 0;
        for (;;) {
            const int rc = src_.get(&c);
            if (rc == QUENZ_PDF_E_END_OF_STREAM) break;
            if (rc < 0) return false;
            if (is_white(c) || is_delimiter(c)) {
                src_.unget();
                break;
            }
            if (length == 5) return false;
            word[length++] = static_cast<char>(c);
        }
        for (const char* known : {"null", "true", "True", "TRUE", "false", "False", "FALSE"})
            if (std::strcmp(word, known) == 0) return true;
        return false;
    }

    // Reads one value of any kind and leaves the source behind it. text is filled only when *kind
    // is name. The depth test bounds the recursion through array() and dictionary(), so deeply
    // nested input fails instead of using up the stack.
    bool value(unsigned depth, value_kind* kind, name_text* text) {
        if (depth > k_max_depth || !skip_white()) return false;
        uint8_t c = 0;
        if (!get(&c)) return false;
        *kind = value_kind::other;
        switch (c) {
            case '/':
                *kind = value_kind::name;
                return name(text);
            case '(':
                return literal();
            case '<':
                if (!get(&c)) return false;
                if (c == '<') return dictionary(depth + 1, false) && not_a_stream();
                // The byte behind the single "<" is already part of the hexadecimal string,
                // perhaps its closing ">", so hex() has to see it.
                src_.unget();
                return hex();
            case '[':
                return array(depth + 1);
            default:
                if (c == '+' || c == '-' || c == '.' || is_digit(c)) return number(c);
                // A stray closing delimiter lands here, such as the ">" in "/Key >>" where a value
                // is missing.
                if (is_white(c) || is_delimiter(c)) return false;
                return keyword(c);
        }
    }

    bool array(unsigned depth) {
        for (;;) {
            if (!skip_white()) return false;
            uint8_t c = 0;
            if (!get(&c)) return false;
            if (c == ']') return true;
            // value() picks its branch by the first byte, so that byte is handed back.
            src_.unget();
            value_kind kind;
            name_text ignored;
            if (!value(depth, &kind, &ignored)) return false;
        }
    }

    // The entries up to ">>"; at the top, the one /Type is kept.
    bool dictionary(unsigned depth, bool top) {
        for (;;) {
            if (!skip_white()) return false;
            uint8_t c = 0;
            if (!get(&c)) return false;
            // The two closing bytes must be adjacent; "> >" fails.
            if (c == '>') return get(&c) && c == '>';
            src_.unget();
            value_kind kind;
            name_text key;
            // Keys go through value() like everything else, so a number or string in a key's place
            // is read and then refused.
            if (!value(depth, &kind, &key) || kind != value_kind::name) return false;
            // Nested dictionaries have a /Type of their own, which must not be mistaken for the
            // object's; top keeps them out.
            const bool is_type =
                top && !key.escaped && key.length == 4 && std::memcmp(key.text, "Type", 4) == 0;
            // A key whose escapes spell "Type" is one the peek leaves alone.
            if (top && key.escaped) return false;
            name_text v;
            if (!value(depth, &kind, &v)) return false;
            if (!is_type) continue;
            // Gives up on a second /Type, as well as on one that is no name: with "/Type 5 0 R"
            // the type lies in another object, which the peek does not follow.
            if (type_found_ || kind != value_kind::name || v.escaped || v.too_long) return false;
            type_found_ = true;
            type_ = v;
        }
    }

    // A dictionary followed by "stream" and an end of line is a stream's.
    bool not_a_stream() {
        // Only looks ahead: the position is restored, so endobj() or the next token starts where
        // the dictionary ended. Eight bytes are wanted, six for the word, one for the line end and
        // one more that merely has to be there; with fewer the answer is that no stream follows.
        const uint64_t after = src_.position();
        bool stream = false;
        if (skip_white()) {
            uint8_t word[8];
            uint32_t n = 0;
            while (n < sizeof word && get(&word[n])) ++n;
            stream = n == sizeof word && std::memcmp(word, "stream", 6) == 0 &&
                     (word[6] == '\r' || word[6] == '\n');
        } else {
            return false;
        }
        src_.seek(after);
        return !stream;
    }

    bool endobj() {
        if (!skip_white()) return false;
        uint8_t word[7];
        for (uint8_t& w : word)
            if (!get(&w)) return false;
        // The seventh byte proves that the word ends there, so "endobjx" is refused, and so is
        // data that stops right behind "endobj".
        return std::memcmp(word, "endobj", 6) == 0 && (is_white(word[6]) || is_delimiter(word[6]));
    }

    Source& src_;
    // Set at the first /Type of the outer dictionary. It serves both to detect a second one and,
    // at the end, to tell that there was none.
    bool type_found_ = false;
    name_text type_;
};

}  // namespace

// src is left wherever the peek stopped, whatever the result, so a caller that reads on has to
// reposition it. number and generation are compared only when header is true.
bool peek_dictionary_type(byte_source& src, bool header, uint64_t number, uint32_t generation,
                          char (&type)[k_peeked_type_size]) noexcept {
    if (src.start() != 0) return false;
    peeker<byte_source> p(src);
    return p.object(header, number, generation, type);
}

bool peek_member_type(const uint8_t* bytes, uint64_t length, uint64_t at,
                      char (&type)[k_peeked_type_size]) noexcept {
    // A member of an object stream has no "N G obj" in front and no "endobj" behind, so header is
    // false and the two zeros are never looked at. at counts from the start of bytes.
    memory_cursor src(bytes, length, at);
    peeker<memory_cursor> p(src);
    return p.object(false, 0, 0, type);
}

}  // namespace quenz::pdf
