#include "syntax/parser.h"

#include <algorithm>
#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "document/document.h"
#include "stream/stream_record.h"
#include "syntax/char_class.h"
#include "text/decimal.h"

namespace quenz::pdf {

namespace {

// skip_white's steps; a failure (a comment that runs to the end, the
// stream's own) is thrown with its code.
void skip_white_steps(byte_source& src) {
    for (;;) {
        uint8_t c;
        int rc = src.get(&c);
        if (rc == QUENZ_PDF_E_END_OF_STREAM) return;
        check(rc);
        if (is_white(c)) continue;
        if (c != '%') {
            src.unget();
            return;
        }
        // A comment runs to the next LF, CR or CR LF.
        for (;;) {
            check(src.get(&c));
            if (c == '\n') break;
            if (c == '\r') {
                rc = src.get(&c);
                if (rc == QUENZ_PDF_E_END_OF_STREAM) return;
                check(rc);
                if (c != '\n') src.unget();
                break;
            }
        }
    }
}

}  // namespace

// Called from the cross-reference reader and the syntax exports, which
// take its code.
int skip_white(byte_source& src) noexcept {
    return code_of([&] {
        skip_white_steps(src);
        return QUENZ_PDF_OK;
    });
}

namespace {

// Each byte's value as a hexadecimal digit; white space and the rest
// marked apart.
struct hex_digit_table {
    static constexpr int8_t white = -1;
    static constexpr int8_t other = -2;
    int8_t value[256];
    constexpr hex_digit_table() : value{} {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<int8_t>(hex_value(c) >= 0 ? hex_value(c) : is_white(c) ? white : other);
    }
};
constexpr hex_digit_table k_hex_digits;

// A block of "0" digits, to compare a signature's room with.
struct zero_digits_block {
    uint8_t digits[4096];
    constexpr zero_digits_block() : digits{} {
        for (uint8_t& d : digits) d = '0';
    }
};
constexpr zero_digits_block k_zero_digits;

// A run of zero bytes at least this long that ends a hexadecimal string is
// not held in memory (string_payload): a signature's room.
constexpr uint64_t k_unheld_zeros = 4096;

// Decoded bytes in a block of library memory that a string can take,
// grown by doubling, with room for the NUL behind them. Zero bytes are
// counted, not written, until another byte follows them: a string that
// ends with a long run of them leaves it unheld.
class hex_bytes {
public:
    hex_bytes() = default;
    ~hex_bytes() { lib_free(data_); }
    hex_bytes(const hex_bytes&) = delete;
    hex_bytes& operator=(const hex_bytes&) = delete;

    void add_zeros(uint64_t count) noexcept { zeros_ += count; }
    void add(uint8_t byte) {
        if (byte == 0) {
            ++zeros_;
            return;
        }
        if (zeros_ != 0 || length_ + 2 > capacity_) make_room();
        data_[length_++] = byte;
    }
    // The block, NUL-terminated, handed to a new string with the zeros
    // counted behind its bytes.
    object* take(uint32_t form) {
        if (zeros_ < k_unheld_zeros) write_zeros();
        if (!data_) grow(1);
        data_[length_] = 0;
        uint64_t whole = 0;
        if (__builtin_add_overflow(length_, zeros_, &whole) || whole > UINT32_MAX - 1)
            throw pdf_error(QUENZ_PDF_E_ARGUMENT);
        uint8_t* block = data_;
        data_ = nullptr;
        object* s = new_string_adopting(block, length_, form);
        s->string.length = static_cast<uint32_t>(whole);
        s->string.zeros = static_cast<uint32_t>(zeros_);
        return s;
    }

private:
    // Room for the counted zeros, one byte more and the NUL.
    void make_room() {
        write_zeros();
        if (length_ + 2 > capacity_) grow(length_ + 2);
    }
    void write_zeros() {
        if (zeros_ == 0) return;
        grow(length_ + zeros_ + 1);
        std::memset(data_ + length_, 0, zeros_);
        length_ += zeros_;
        zeros_ = 0;
    }
    // A block of at least `need` bytes.
    void grow(uint64_t need) {
        if (need <= capacity_) return;
        uint64_t grown = capacity_ ? capacity_ * 2 : 64;
        while (grown < need) grown *= 2;
        void* p = lib_grow(data_, length_, grown);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
        capacity_ = grown;
    }

    uint8_t* data_ = nullptr;
    uint64_t length_ = 0;
    uint64_t capacity_ = 0;
    uint64_t zeros_ = 0;
};

// Reads objects; every failure is thrown as a pdf_error carrying the code
// parse_object answers, so no step passes codes up by hand.
class parser {
public:
    parser(byte_source& src, QuenzPdfFile_st* doc, bool plain, parse_observer* observer)
        : src_(src), doc_(doc), plain_(plain), observer_(observer) {}

    // A new reference to the object read.
    object* read_object(object* owner, unsigned depth) {
        uint64_t begin = 0;
        object* o = read_value(owner, depth, &begin);
        if (observer_ && o) observer_->on_value(o, begin, src_.position());
        return o;
    }

private:
    // The next byte; the end of the data is thrown like any failure.
    uint8_t next() {
        uint8_t c;
        check(src_.get(&c));
        return c;
    }

    // The next byte, or false at the end of the data.
    bool next_or_end(uint8_t* c) {
        int rc = src_.get(c);
        if (rc == QUENZ_PDF_E_END_OF_STREAM) return false;
        check(rc);
        return true;
    }

    void skip_white_space() { skip_white_steps(src_); }

    object* read_value(object* owner, unsigned depth, uint64_t* begin) {
        if (depth > limits::max_nesting_depth) throw pdf_error(QUENZ_PDF_E_GENERAL);
        for (;;) {
            uint8_t c = next();
            *begin = src_.position() - 1;
            switch (c) {
                case 'n':
                    return keyword(c, {"null"}, QUENZ_PDF_E_BAD_NULL, k_null, 0);
                case 't':
                case 'T':
                    return keyword(c, {"true", "True", "TRUE"}, QUENZ_PDF_E_BAD_TRUE, k_boolean, 1);
                case 'f':
                case 'F':
                    return keyword(c, {"false", "False", "FALSE"}, QUENZ_PDF_E_BAD_FALSE, k_boolean, 0);
                case '/':
                    return read_name();
                case '(':
                    return read_literal(owner);
                case '<': {
                    if (next() == '<') return read_dictionary(owner, depth);
                    src_.unget();
                    return read_hex(owner);
                }
                case '[':
                    return read_array(owner, depth);
                case '%':
                    src_.unget();
                    skip_white_space();
                    continue;
                default:
                    if (is_white(c)) continue;
                    if (c == '+' || c == '-' || c == '.' || is_digit(c)) return read_number(c, owner, depth);
                    throw pdf_error(QUENZ_PDF_E_GENERAL);
            }
        }
    }

    struct words {
        const char* w[3];
        words(const char* a) : w{a, nullptr, nullptr} {}
        words(const char* a, const char* b, const char* d) : w{a, b, d} {}
    };

    // Whether the byte behind a keyword or number ends it; it stays unread.
    bool ends_token() {
        uint8_t c;
        if (!next_or_end(&c)) return true;
        src_.unget();
        return is_white(c) || is_delimiter(c);
    }

    object* keyword(uint8_t first, words options, int wrong, uint32_t kind, uint32_t value) {
        size_t length = std::strlen(options.w[0]);
        char word[8] = {static_cast<char>(first)};
        for (size_t i = 1; i < length; ++i) {
            uint8_t c;
            if (src_.get(&c) < 0) throw pdf_error(wrong);
            word[i] = static_cast<char>(c);
        }
        bool match = false;
        for (const char* option : options.w) {
            if (option && std::memcmp(word, option, length) == 0) match = true;
        }
        if (!match || !ends_token()) throw pdf_error(wrong);
        object* o = new_object(kind);
        if (kind == k_boolean) o->boolean = value;
        return o;
    }

    object* read_number(uint8_t first, object* owner, unsigned depth) {
        pdf_string text(1, static_cast<char>(first));
        bool seen_point = first == '.';
        uint8_t c;
        while (next_or_end(&c)) {
            if (is_digit(c) || (c == '.' && !seen_point)) {
                seen_point = seen_point || c == '.';
                text.push_back(static_cast<char>(c));
                continue;
            }
            src_.unget();
            break;
        }
        object* number = nullptr;
        check(number_from_text(text.data(), text.size(), true, &number));
        obj_ref held(number);
        // An unsigned integer may start "N G R" or "N G obj ... endobj".
        if (is_digit(first) && !seen_point && number->integer.exact) {
            uint64_t after_number = src_.position();
            if (object* found = read_indirect(static_cast<uint64_t>(number->integer.value), depth))
                return found;
            src_.seek(after_number);
        }
        return held.release_ownership();
    }

    // The reference or indirect object that follows, or nullptr when the
    // integer stands alone (the caller restores the position); throws for a
    // malformed indirect object.
    object* read_indirect(uint64_t number, unsigned depth) {
        uint8_t c;
        if (src_.get(&c) < 0 || !is_white(c)) return nullptr;
        if (skip_white(src_) < 0) return nullptr;
        uint64_t generation = 0;
        bool any = false;
        for (;;) {
            if (src_.get(&c) < 0) return nullptr;
            if (!is_digit(c)) break;
            any = true;
            generation = generation * 10 + static_cast<unsigned>(c - '0');
            if (generation > UINT32_MAX) return nullptr;
        }
        if (!any || !is_white(c)) return nullptr;
        if (skip_white(src_) < 0) return nullptr;
        if (src_.get(&c) < 0) return nullptr;
        if (c == 'R') {
            // A failure to read behind the R leaves the integer alone too.
            if (!ends_token_quietly()) return nullptr;
            return new_reference(number, static_cast<uint32_t>(generation));
        }
        uint8_t b, j;
        if (c != 'o' || src_.get(&b) < 0 || b != 'b' || src_.get(&j) < 0 || j != 'j') return nullptr;
        if (!ends_token_quietly()) return nullptr;

        // From here on the text claims to be an indirect object.
        obj_ref holder(new_indirect(number, static_cast<uint32_t>(generation), nullptr));
        skip_white_space();
        obj_ref value(read_object(holder.get(), depth + 1));
        if (!is_direct(value.get())) throw pdf_error(QUENZ_PDF_E_BAD_INDIRECT);
        skip_white_space();
        char word[6];
        for (char& w : word) w = static_cast<char>(next());
        uint8_t behind = next();
        if (std::memcmp(word, "endobj", 6) != 0 || !(is_white(behind) || is_delimiter(behind)))
            throw pdf_error(QUENZ_PDF_E_BAD_INDIRECT);
        src_.unget();
        holder->ind.value = value.release_ownership();
        holder->type = indirect_bit | kind_of(holder->ind.value);
        return holder.release_ownership();
    }

    // Whether a token ends here, for the tolerant steps of read_indirect:
    // the end of the data ends it; a failure to read is an answer of no,
    // never thrown.
    bool ends_token_quietly() noexcept {
        uint8_t c;
        int rc = src_.get(&c);
        if (rc == QUENZ_PDF_E_END_OF_STREAM) return true;
        if (rc < 0) return false;
        src_.unget();
        return is_white(c) || is_delimiter(c);
    }

    object* read_name() {
        pdf_string text;
        uint8_t c;
        while (next_or_end(&c)) {
            if (is_white(c) || is_delimiter(c)) {
                src_.unget();
                break;
            }
            if (c == '#') {
                uint8_t h = next();
                uint8_t l = next();
                int hv = hex_value(h), lv = hex_value(l);
                // A name cannot hold a NUL byte.
                if (hv < 0 || lv < 0 || (hv | lv) == 0) throw pdf_error(QUENZ_PDF_E_BAD_NAME_ESCAPE);
                c = static_cast<uint8_t>(hv * 16 + lv);
            }
            text.push_back(static_cast<char>(c));
        }
        return new_name(text.data(), text.size());
    }

    object* make_string(const pdf_bytes& bytes, uint32_t form, object* owner) {
        static const uint8_t empty = 0;
        return string_read(new_string(bytes.empty() ? &empty : bytes.data(), bytes.size(), form), form,
                           owner);
    }

    // What a string read from a document is.
    object* string_read(object* s, uint32_t form, object* owner) {
        s->string.owner = owner;
        s->string.raw = form == form_literal;
        s->string.plain = plain_;
        s->string.sealed = !plain_;
        return s;
    }

    object* read_literal(object* owner) {
        pdf_bytes bytes;
        unsigned nesting = 1;
        for (;;) {
            uint8_t c = next();
            if (c == '(') {
                ++nesting;
            } else if (c == ')') {
                if (--nesting == 0) break;
            } else if (c == '\\') {
                c = next();
                int simple = simple_escape(c);
                if (simple >= 0) {
                    c = static_cast<uint8_t>(simple);
                } else {
                    switch (c) {
                        case '\r':
                            // A backslash before an end of line continues the line.
                            if (next() != '\n') src_.unget();
                            continue;
                        case '\n':
                            continue;
                        default:
                            if (c >= '0' && c <= '7') {
                                unsigned value = c - '0';
                                for (int k = 0; k < 2; ++k) {
                                    uint8_t d = next();
                                    if (d < '0' || d > '7') {
                                        src_.unget();
                                        break;
                                    }
                                    value = value * 8 + (d - '0');
                                }
                                c = static_cast<uint8_t>(value & 0xFF);
                            }
                            break;
                    }
                }
            } else if (c == '\r') {
                if (next() == '\n')
                    c = '\n';
                else
                    src_.unget();
            }
            bytes.push_back(c);
        }
        return make_string(bytes, form_literal, owner);
    }

    // A hexadecimal string, scanned a window at a time: a signature's
    // Contents holds two million digits, most of them the zeros of its
    // room, which go eight at a time and are counted rather than written
    // (hex_bytes). The bytes are decoded into a block the string then owns.
    object* read_hex(object* owner) {
        const uint64_t open = src_.position() - 1;
        uint64_t known_end = 0;
        if (observer_ && observer_->known_hex_string(open, &known_end) && known_end > open + 1) {
            src_.seek(known_end);
            return string_read(hex_bytes().take(form_hex), form_hex, owner);
        }
        const bool skip = observer_ && observer_->skips_hex_values();
        hex_bytes bytes;
        int pending = -1;
        for (;;) {
            const uint8_t* p = nullptr;
            uint32_t n = 0;
            check(src_.unread(&p, &n));
            uint32_t i = 0;
            while (i < n) {
                if (pending < 0 && !skip) {
                    const uint32_t zeros = leading_zero_digits(p + i, n - i);
                    if (zeros != 0) {
                        bytes.add_zeros(zeros / 2);
                        i += zeros;
                        continue;
                    }
                }
                const int v = k_hex_digits.value[p[i]];
                if (v < 0) {
                    if (v == hex_digit_table::white) {
                        ++i;
                        continue;
                    }
                    src_.consume(i + 1);
                    if (p[i] != '>') throw pdf_error(QUENZ_PDF_E_BAD_HEX_STRING);
                    if (pending >= 0 && !skip) bytes.add(static_cast<uint8_t>(pending * 16));
                    object* s = string_read(bytes.take(form_hex), form_hex, owner);
                    // Digits in pairs and nothing else between "<" and ">".
                    const uint64_t end = src_.position();
                    if (!skip && pending < 0 && doc_ && doc_->source.input() == src_.stream() &&
                        end - open == 2 * uint64_t{s->string.length} + 2)
                        s->string.input_at = open + 1;
                    return s;
                }
                ++i;
                if (skip) continue;
                if (pending < 0) {
                    pending = v;
                } else {
                    bytes.add(static_cast<uint8_t>(pending * 16 + v));
                    pending = -1;
                }
            }
            src_.consume(n);
        }
    }

    static bool is_eight_zeros(const uint8_t* p) noexcept {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word == 0x3030303030303030ull;
    }

    // How many of the n digits at p begin a run of "0" digits, counted in
    // whole blocks of eight: a signature's room is compared with a block of
    // zeros a window at a time by memcmp (which the C library runs on vector
    // registers), so a document sealed many times is not parsed at a
    // digit's pace.
    static uint32_t leading_zero_digits(const uint8_t* p, uint32_t n) noexcept {
        if (n < 8 || !is_eight_zeros(p)) return 0;
        uint32_t run = 0;
        for (;;) {
            const uint32_t whole = std::min<uint32_t>(n - run, sizeof k_zero_digits.digits) & ~7u;
            if (whole == 0 || std::memcmp(p + run, k_zero_digits.digits, whole) != 0) break;
            run += whole;
        }
        while (n - run >= 8 && is_eight_zeros(p + run)) run += 8;
        return run;
    }

    object* read_array(object* owner, unsigned depth) {
        obj_ref array(new_array(8));
        array->array->parent = owner;
        for (;;) {
            skip_white_space();
            if (next() == ']') break;
            src_.unget();
            obj_ref element(read_object(array.get(), depth + 1));
            array_append(array->array, element.get());
        }
        return array.release_ownership();
    }

    object* read_dictionary(object* owner, unsigned depth) {
        obj_ref dict(new_dictionary());
        dict->dict->parent = owner;
        for (;;) {
            skip_white_space();
            if (next() == '>') {
                if (next() == '>') break;
                src_.unget();
            }
            src_.unget();
            obj_ref key(read_object(dict.get(), depth + 1));
            if (!is_direct(key.get()) || kind_of(key.get()) != k_name)
                throw pdf_error(QUENZ_PDF_E_KEY_NOT_NAME);
            skip_white_space();
            obj_ref value(read_object(dict.get(), depth + 1));
            note_doubled_key(dict->dict, key.get(), value.get());
            dict_set(dict->dict, key.get(), value.get());
        }
        return read_stream_behind(dict);
    }

    // A key given again keeps its last value here; readers that keep the
    // first see another dictionary. The first key given twice with another
    // value is remembered for those who must know that they differ.
    static void note_doubled_key(dict_record* d, const object* key, const object* value) noexcept {
        if (d->doubled_key[0] != '\0') return;
        const object* earlier = dict_find(d, key->name.text, key->name.length);
        if (!earlier || same_parsed_value(earlier, value)) return;
        const size_t n = std::min<size_t>(key->name.length, doubled_key_room);
        std::memcpy(d->doubled_key, key->name.text, n);
        d->doubled_key[n] = '\0';
        // A key whose name is empty or starts with NUL is still a key given twice.
        if (n == 0 || d->doubled_key[0] == '\0') std::memcpy(d->doubled_key, "?", 2);
    }

    // A dictionary directly followed by "stream" and an end of line is a
    // stream's dictionary.
    object* read_stream_behind(obj_ref& dict) {
        uint64_t after_dict = src_.position();
        uint8_t c;
        if (src_.peek(&c) < 0 || skip_white(src_) < 0) return dictionary_result(dict, after_dict);
        uint8_t word[8];
        for (uint8_t& w : word) {
            if (src_.get(&w) < 0) return dictionary_result(dict, after_dict);
        }
        if (std::memcmp(word, "stream", 6) != 0 || (word[6] != '\r' && word[6] != '\n'))
            return dictionary_result(dict, after_dict);
        uint64_t start = src_.position();
        if (word[6] == '\r') {
            if (word[7] != '\n') throw pdf_error(QUENZ_PDF_E_STREAM_SYNTAX);
        } else {
            start -= 1;  // the byte behind the LF is already data
        }
        uint64_t end = start + static_cast<uint64_t>(stream_length_entry(dict.get()));
        if (end < start) throw pdf_error(QUENZ_PDF_E_STREAM_SYNTAX);
        src_.seek(end);
        uint8_t tail[12];
        for (uint8_t& t : tail) t = next();
        size_t i = 0;
        if (tail[0] == '\r')
            i = tail[1] == '\n' ? 2 : 1;
        else if (tail[0] == '\n')
            i = 1;
        if (std::memcmp(tail + i, "endstream", 9) != 0 ||
            !(is_white(tail[i + 9]) || is_delimiter(tail[i + 9])))
            throw pdf_error(QUENZ_PDF_E_STREAM_SYNTAX);
        src_.seek(end + i + 9);
        // A stream read from anything but the document's input keeps its
        // source, so its data stays readable.
        input_stream* source = doc_ && doc_->source.input() == src_.stream() ? nullptr : src_.stream();
        return new_stream_object(dict.get(), source, start, end);
    }

    object* dictionary_result(obj_ref& dict, uint64_t position) {
        src_.seek(position);
        return dict.release_ownership();
    }

    int64_t stream_length_entry(object* dict) {
        object* value = dict_find(dict->dict, "Length");
        if (!value) throw pdf_error(QUENZ_PDF_E_STREAM_SYNTAX);
        if (is_reference(value)) {
            // Resolving reads elsewhere in the document's input, which may
            // be the stream under this parser.
            check(src_.sync());
            int rc = resolve_reference(doc_, value);
            src_.invalidate();
            if (rc < 0) throw pdf_error(QUENZ_PDF_E_STREAM_SYNTAX);
        }
        object* number;
        int64_t length = 0;
        if (target_of(value, &number) < 0 || integer_value(number, &length) < 0 || length < 0)
            throw pdf_error(QUENZ_PDF_E_STREAM_SYNTAX);
        return length;
    }

    byte_source& src_;
    QuenzPdfFile_st* doc_;
    bool plain_;
    parse_observer* observer_;
};

}  // namespace

int parse_object(bool plain, QuenzPdfFile_st* doc, input_stream* stream, object* owner, object** out,
                 parse_observer* observer) noexcept {
    // The document's lookups and the cross-reference reader take a code.
    return code_of([&] {
        byte_source src(stream);
        check(src.start());
        object* o;
        try {
            parser p(src, doc, plain, observer);
            o = p.read_object(owner, 0);
        } catch (...) {
            // The stream is left behind what was read, whether the read
            // failed or not.
            (void)src.sync();
            throw;
        }
        obj_ref held(o);
        check(src.sync());
        *out = held.release_ownership();
        return QUENZ_PDF_OK;
    });
}

}  // namespace quenz::pdf
