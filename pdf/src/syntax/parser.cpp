#include "syntax/parser.h"

#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "document/document.h"
#include "stream/stream_record.h"
#include "syntax/char_class.h"
#include "text/decimal.h"

namespace quenz::pdf {

int skip_white(byte_source& src) noexcept {
    for (;;) {
        uint8_t c;
        int rc = src.get(&c);
        if (rc == QUENZ_PDF_E_END_OF_STREAM) return QUENZ_PDF_OK;
        if (rc < 0) return rc;
        if (is_white(c)) continue;
        if (c != '%') {
            src.unget();
            return QUENZ_PDF_OK;
        }
        // A comment runs to the next LF, CR or CR LF.
        for (;;) {
            rc = src.get(&c);
            if (rc < 0) return rc;
            if (c == '\n') break;
            if (c == '\r') {
                rc = src.get(&c);
                if (rc == QUENZ_PDF_E_END_OF_STREAM) return QUENZ_PDF_OK;
                if (rc < 0) return rc;
                if (c != '\n') src.unget();
                break;
            }
        }
    }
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

// Decoded bytes in a block of library memory that a string can take,
// grown by doubling, with room for the NUL behind them.
class hex_bytes {
public:
    hex_bytes() = default;
    ~hex_bytes() { lib_free(data_); }
    hex_bytes(const hex_bytes&) = delete;
    hex_bytes& operator=(const hex_bytes&) = delete;

    bool add(uint8_t byte) noexcept {
        if (length_ + 1 >= capacity_) {
            const uint64_t grown = capacity_ ? capacity_ * 2 : 64;
            void* p = lib_grow(data_, length_, grown);
            if (!p) return false;
            data_ = static_cast<uint8_t*>(p);
            capacity_ = grown;
        }
        data_[length_++] = byte;
        return true;
    }
    // The block, NUL-terminated, handed to a new string.
    object* take(uint32_t form) {
        if (!data_) {
            data_ = static_cast<uint8_t*>(lib_malloc(1));
            if (!data_) throw std::bad_alloc();
            capacity_ = 1;
        }
        data_[length_] = 0;
        uint8_t* block = data_;
        data_ = nullptr;
        return new_string_adopting(block, length_, form);
    }

private:
    uint8_t* data_ = nullptr;
    uint64_t length_ = 0;
    uint64_t capacity_ = 0;
};

class parser {
public:
    parser(byte_source& src, QuenzPdfFile_st* doc, bool plain, parse_observer* observer)
        : src_(src), doc_(doc), plain_(plain), observer_(observer) {}

    int read_object(object* owner, unsigned depth, object** out) {
        uint64_t begin = 0;
        int rc = read_value(owner, depth, out, &begin);
        if (rc >= 0 && observer_ && *out) observer_->on_value(*out, begin, src_.position());
        return rc;
    }

private:
    int read_value(object* owner, unsigned depth, object** out, uint64_t* begin) {
        if (depth > limits::max_nesting_depth) return QUENZ_PDF_E_GENERAL;
        for (;;) {
            uint8_t c;
            int rc = src_.get(&c);
            if (rc < 0) return rc;
            *begin = src_.position() - 1;
            switch (c) {
                case 'n':
                    return keyword(c, {"null"}, QUENZ_PDF_E_BAD_NULL, k_null, 0, out);
                case 't':
                case 'T':
                    return keyword(c, {"true", "True", "TRUE"}, QUENZ_PDF_E_BAD_TRUE, k_boolean, 1, out);
                case 'f':
                case 'F':
                    return keyword(c, {"false", "False", "FALSE"}, QUENZ_PDF_E_BAD_FALSE, k_boolean, 0, out);
                case '/':
                    return read_name(out);
                case '(':
                    return read_literal(owner, out);
                case '<': {
                    rc = src_.get(&c);
                    if (rc < 0) return rc;
                    if (c == '<') return read_dictionary(owner, depth, out);
                    src_.unget();
                    return read_hex(owner, out);
                }
                case '[':
                    return read_array(owner, depth, out);
                case '%':
                    src_.unget();
                    rc = skip_white(src_);
                    if (rc < 0) return rc;
                    continue;
                default:
                    if (is_white(c)) continue;
                    if (c == '+' || c == '-' || c == '.' || is_digit(c))
                        return read_number(c, owner, depth, out);
                    return QUENZ_PDF_E_GENERAL;
            }
        }
    }

    struct words {
        const char* w[3];
        words(const char* a) : w{a, nullptr, nullptr} {}
        words(const char* a, const char* b, const char* d) : w{a, b, d} {}
    };

    // The byte behind a keyword or number must end it; it stays unread.
    int ends_token() {
        uint8_t c;
        int rc = src_.get(&c);
        if (rc == QUENZ_PDF_E_END_OF_STREAM) return 1;
        if (rc < 0) return rc;
        src_.unget();
        return is_white(c) || is_delimiter(c) ? 1 : 0;
    }

    int keyword(uint8_t first, words options, int wrong, uint32_t kind, uint32_t value, object** out) {
        size_t length = std::strlen(options.w[0]);
        char word[8] = {static_cast<char>(first)};
        for (size_t i = 1; i < length; ++i) {
            uint8_t c;
            if (src_.get(&c) < 0) return wrong;
            word[i] = static_cast<char>(c);
        }
        bool match = false;
        for (const char* option : options.w) {
            if (option && std::memcmp(word, option, length) == 0) match = true;
        }
        if (!match) return wrong;
        int end = ends_token();
        if (end < 0) return end;
        if (!end) return wrong;
        object* o = new_object(kind);
        if (kind == k_boolean) o->boolean = value;
        *out = o;
        return QUENZ_PDF_OK;
    }

    int read_number(uint8_t first, object* owner, unsigned depth, object** out) {
        pdf_string text(1, static_cast<char>(first));
        bool seen_point = first == '.';
        for (;;) {
            uint8_t c;
            int rc = src_.get(&c);
            if (rc == QUENZ_PDF_E_END_OF_STREAM) break;
            if (rc < 0) return rc;
            if (is_digit(c) || (c == '.' && !seen_point)) {
                seen_point = seen_point || c == '.';
                text.push_back(static_cast<char>(c));
                continue;
            }
            src_.unget();
            break;
        }
        object* number = nullptr;
        int rc = number_from_text(text.data(), text.size(), true, &number);
        if (rc < 0) return rc;
        obj_ref held(number);
        // An unsigned integer may start "N G R" or "N G obj ... endobj".
        if (is_digit(first) && !seen_point && number->integer.exact) {
            uint64_t after_number = src_.position();
            int found = read_indirect(static_cast<uint64_t>(number->integer.value), owner, depth, out);
            if (found != 0) return found < 0 ? found : QUENZ_PDF_OK;
            src_.seek(after_number);
        }
        *out = held.release_ownership();
        return QUENZ_PDF_OK;
    }

    // 1 with *out set when a reference or indirect object follows; 0 when
    // the integer stands alone (the caller restores the position); < 0 for
    // a malformed indirect object.
    int read_indirect(uint64_t number, object* owner, unsigned depth, object** out) {
        uint8_t c;
        if (src_.get(&c) < 0 || !is_white(c)) return 0;
        if (skip_white(src_) < 0) return 0;
        uint64_t generation = 0;
        bool any = false;
        for (;;) {
            if (src_.get(&c) < 0) return 0;
            if (!is_digit(c)) break;
            any = true;
            generation = generation * 10 + static_cast<unsigned>(c - '0');
            if (generation > UINT32_MAX) return 0;
        }
        if (!any || !is_white(c)) return 0;
        if (skip_white(src_) < 0) return 0;
        if (src_.get(&c) < 0) return 0;
        if (c == 'R') {
            int end = ends_token();
            if (end <= 0) return 0;
            *out = new_reference(number, static_cast<uint32_t>(generation));
            return 1;
        }
        uint8_t b, j;
        if (c != 'o' || src_.get(&b) < 0 || b != 'b' || src_.get(&j) < 0 || j != 'j') return 0;
        if (ends_token() <= 0) return 0;

        // From here on the text claims to be an indirect object.
        obj_ref holder(new_indirect(number, static_cast<uint32_t>(generation), nullptr));
        int rc = skip_white(src_);
        if (rc < 0) return rc;
        object* value = nullptr;
        rc = read_object(holder.get(), depth + 1, &value);
        if (rc < 0) return rc;
        obj_ref value_ref(value);
        if (!is_direct(value)) return QUENZ_PDF_E_BAD_INDIRECT;
        rc = skip_white(src_);
        if (rc < 0) return rc;
        char word[6];
        for (char& w : word) {
            rc = src_.get(reinterpret_cast<uint8_t*>(&w));
            if (rc < 0) return rc;
        }
        uint8_t behind;
        rc = src_.get(&behind);
        if (rc < 0) return rc;
        if (std::memcmp(word, "endobj", 6) != 0 || !(is_white(behind) || is_delimiter(behind)))
            return QUENZ_PDF_E_BAD_INDIRECT;
        src_.unget();
        holder->ind.value = value_ref.release_ownership();
        holder->type = indirect_bit | kind_of(holder->ind.value);
        *out = holder.release_ownership();
        return 1;
    }

    int read_name(object** out) {
        pdf_string text;
        for (;;) {
            uint8_t c;
            int rc = src_.get(&c);
            if (rc == QUENZ_PDF_E_END_OF_STREAM) break;
            if (rc < 0) return rc;
            if (is_white(c) || is_delimiter(c)) {
                src_.unget();
                break;
            }
            if (c == '#') {
                uint8_t h, l;
                rc = src_.get(&h);
                if (rc < 0) return rc;
                rc = src_.get(&l);
                if (rc < 0) return rc;
                int hv = hex_value(h), lv = hex_value(l);
                // A name cannot hold a NUL byte.
                if (hv < 0 || lv < 0 || (hv | lv) == 0) return QUENZ_PDF_E_BAD_NAME_ESCAPE;
                c = static_cast<uint8_t>(hv * 16 + lv);
            }
            text.push_back(static_cast<char>(c));
        }
        *out = new_name(text.data(), text.size());
        return QUENZ_PDF_OK;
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

    int read_literal(object* owner, object** out) {
        pdf_bytes bytes;
        unsigned nesting = 1;
        for (;;) {
            uint8_t c;
            int rc = src_.get(&c);
            if (rc < 0) return rc;
            if (c == '(') {
                ++nesting;
            } else if (c == ')') {
                if (--nesting == 0) break;
            } else if (c == '\\') {
                rc = src_.get(&c);
                if (rc < 0) return rc;
                int simple = simple_escape(c);
                if (simple >= 0) {
                    c = static_cast<uint8_t>(simple);
                } else {
                    switch (c) {
                        case '\r': {
                            // A backslash before an end of line continues the line.
                            uint8_t next;
                            rc = src_.get(&next);
                            if (rc < 0) return rc;
                            if (next != '\n') src_.unget();
                            continue;
                        }
                        case '\n':
                            continue;
                        default:
                            if (c >= '0' && c <= '7') {
                                unsigned value = c - '0';
                                for (int k = 0; k < 2; ++k) {
                                    uint8_t d;
                                    rc = src_.get(&d);
                                    if (rc < 0) return rc;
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
                uint8_t next;
                rc = src_.get(&next);
                if (rc < 0) return rc;
                if (next == '\n')
                    c = '\n';
                else
                    src_.unget();
            }
            bytes.push_back(c);
        }
        *out = make_string(bytes, form_literal, owner);
        return QUENZ_PDF_OK;
    }

    // A hexadecimal string, scanned a window at a time: a signature's
    // Contents holds two million digits. The bytes are decoded into a block
    // the string then owns.
    int read_hex(object* owner, object** out) {
        const bool skip = observer_ && observer_->skips_hex_values();
        hex_bytes bytes;
        int pending = -1;
        for (;;) {
            const uint8_t* p = nullptr;
            uint32_t n = 0;
            int rc = src_.unread(&p, &n);
            if (rc < 0) return rc;
            for (uint32_t i = 0; i < n; ++i) {
                const int v = k_hex_digits.value[p[i]];
                if (v < 0) {
                    if (v == hex_digit_table::white) continue;
                    src_.consume(i + 1);
                    if (p[i] != '>') return QUENZ_PDF_E_BAD_HEX_STRING;
                    if (pending >= 0 && !bytes.add(static_cast<uint8_t>(pending * 16)))
                        throw std::bad_alloc();
                    *out = string_read(bytes.take(form_hex), form_hex, owner);
                    return QUENZ_PDF_OK;
                }
                if (skip) continue;
                if (pending < 0) {
                    pending = v;
                } else {
                    if (!bytes.add(static_cast<uint8_t>(pending * 16 + v))) throw std::bad_alloc();
                    pending = -1;
                }
            }
            src_.consume(n);
        }
    }

    int read_array(object* owner, unsigned depth, object** out) {
        obj_ref array(new_array(8));
        array->array->parent = owner;
        for (;;) {
            int rc = skip_white(src_);
            if (rc < 0) return rc;
            uint8_t c;
            rc = src_.get(&c);
            if (rc < 0) return rc;
            if (c == ']') break;
            src_.unget();
            object* element = nullptr;
            rc = read_object(array.get(), depth + 1, &element);
            if (rc < 0) return rc;
            obj_ref held(element);
            array_append(array->array, element);
        }
        *out = array.release_ownership();
        return QUENZ_PDF_OK;
    }

    int read_dictionary(object* owner, unsigned depth, object** out) {
        obj_ref dict(new_dictionary());
        dict->dict->parent = owner;
        for (;;) {
            int rc = skip_white(src_);
            if (rc < 0) return rc;
            uint8_t c;
            rc = src_.get(&c);
            if (rc < 0) return rc;
            if (c == '>') {
                uint8_t d;
                rc = src_.get(&d);
                if (rc < 0) return rc;
                if (d == '>') break;
                src_.unget();
            }
            src_.unget();
            object* key = nullptr;
            rc = read_object(dict.get(), depth + 1, &key);
            if (rc < 0) return rc;
            obj_ref key_ref(key);
            if (!is_direct(key) || kind_of(key) != k_name) return QUENZ_PDF_E_KEY_NOT_NAME;
            rc = skip_white(src_);
            if (rc < 0) return rc;
            object* value = nullptr;
            rc = read_object(dict.get(), depth + 1, &value);
            if (rc < 0) return rc;
            obj_ref value_ref(value);
            dict_set(dict->dict, key, value);
        }
        return read_stream_behind(dict, owner, out);
    }

    // A dictionary directly followed by "stream" and an end of line is a
    // stream's dictionary.
    int read_stream_behind(obj_ref& dict, object*, object** out) {
        uint64_t after_dict = src_.position();
        uint8_t c;
        if (src_.peek(&c) < 0 || skip_white(src_) < 0) return dictionary_result(dict, after_dict, out);
        uint8_t word[8];
        for (uint8_t& w : word) {
            if (src_.get(&w) < 0) return dictionary_result(dict, after_dict, out);
        }
        if (std::memcmp(word, "stream", 6) != 0 || (word[6] != '\r' && word[6] != '\n'))
            return dictionary_result(dict, after_dict, out);
        uint64_t start = src_.position();
        if (word[6] == '\r') {
            if (word[7] != '\n') return QUENZ_PDF_E_STREAM_SYNTAX;
        } else {
            start -= 1;  // the byte behind the LF is already data
        }
        int64_t length = 0;
        int rc = stream_length_entry(dict.get(), &length);
        if (rc < 0) return rc;
        uint64_t end = start + static_cast<uint64_t>(length);
        if (end < start) return QUENZ_PDF_E_STREAM_SYNTAX;
        src_.seek(end);
        uint8_t tail[12];
        for (uint8_t& t : tail) {
            rc = src_.get(&t);
            if (rc < 0) return rc;
        }
        size_t i = 0;
        if (tail[0] == '\r')
            i = tail[1] == '\n' ? 2 : 1;
        else if (tail[0] == '\n')
            i = 1;
        if (std::memcmp(tail + i, "endstream", 9) != 0 ||
            !(is_white(tail[i + 9]) || is_delimiter(tail[i + 9])))
            return QUENZ_PDF_E_STREAM_SYNTAX;
        src_.seek(end + i + 9);
        // A stream read from anything but the document's input keeps its
        // source, so its data stays readable.
        input_stream* source = doc_ && doc_->input == src_.stream() ? nullptr : src_.stream();
        *out = new_stream_object(dict.get(), source, start, end);
        return QUENZ_PDF_OK;
    }

    int dictionary_result(obj_ref& dict, uint64_t position, object** out) {
        src_.seek(position);
        *out = dict.release_ownership();
        return QUENZ_PDF_OK;
    }

    int stream_length_entry(object* dict, int64_t* length) {
        object* value = dict_find(dict->dict, "Length");
        if (!value) return QUENZ_PDF_E_STREAM_SYNTAX;
        if (is_reference(value)) {
            // Resolving reads elsewhere in the document's input, which may
            // be the stream under this parser.
            int rc = src_.sync();
            if (rc < 0) return rc;
            rc = resolve_reference(doc_, value);
            src_.invalidate();
            if (rc < 0) return QUENZ_PDF_E_STREAM_SYNTAX;
        }
        object* number;
        if (target_of(value, &number) < 0 || integer_value(number, length) < 0 || *length < 0)
            return QUENZ_PDF_E_STREAM_SYNTAX;
        return QUENZ_PDF_OK;
    }

    byte_source& src_;
    QuenzPdfFile_st* doc_;
    bool plain_;
    parse_observer* observer_;
};

}  // namespace

int parse_object(bool plain, QuenzPdfFile_st* doc, input_stream* stream, object* owner, object** out,
                 parse_observer* observer) noexcept {
    byte_source src(stream);
    int rc = src.start();
    if (rc < 0) return rc;
    object* o = nullptr;
    try {
        parser p(src, doc, plain, observer);
        rc = p.read_object(owner, 0, &o);
    } catch (...) {
        rc = exception_code();
    }
    int sync = src.sync();
    if (rc < 0) return rc;
    if (sync < 0) {
        release(o);
        return sync;
    }
    *out = o;
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
