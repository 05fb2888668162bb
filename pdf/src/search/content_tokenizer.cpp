#include "search/content_tokenizer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/allocator.h"
#include "core/edge.h"
#include "core/limits.h"
#include "search/inline_image.h"
#include "stream/stream_io.h"
#include "syntax/char_class.h"

namespace quenz::pdf {

void content_data_free::operator()(QuenzPdfContentStreamData* data) const noexcept {
    QuenzPdfFreeContentStreamData(data);
}
void content_token_release::operator()(QuenzPdfContentToken* token) const noexcept {
    QuenzPdfFreeContentStreamToken(token);
}
void content_table_free::operator()(QuenzPdfContentTokenTable* table) const noexcept {
    QuenzPdfFreeContentTokenTable(table);
}

namespace {

[[noreturn]] void malformed() {
    throw pdf_error(QUENZ_PDF_E_BAD_CONTENT);
}

bool is_end_of_token(uint8_t c) {
    return is_white(c) || is_delimiter(c);
}

bool is_letter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Content data record over bytes already in library memory (taken over).
content_data_ptr wrap_bytes(uint8_t* bytes, uint64_t length) {
    lib_unique<uint8_t> owned(bytes);
    // The record's length and position are 32-bit.
    if (length > std::numeric_limits<uint32_t>::max()) malformed();
    auto* data = make_record<QuenzPdfContentStreamData>();
    data->bytes = owned.release();
    data->length = static_cast<uint32_t>(length);
    data->position = 0;
    return content_data_ptr(data);
}

content_token_ptr new_token(uint32_t kind) {
    auto* token = make_record<QuenzPdfContentToken>();
    token->kind = kind;
    token->references.store(1, std::memory_order_relaxed);
    token->payload.text = nullptr;
    return content_token_ptr(token);
}

// A token whose payload is a copy of `length` bytes of text, NUL-terminated.
content_token_ptr new_text_token(uint32_t kind, const uint8_t* text, size_t length) {
    content_token_ptr token = new_token(kind);
    char* copy = lib_strdup(text, length);
    if (copy == nullptr) throw std::bad_alloc();
    token->payload.text = copy;
    return token;
}

// Reads the tokens of one content stream; the cursor is the data record's
// position. With `carried`, the reading goes on inside the arrays and
// dictionaries the page's previous stream left open, and with `more` those
// open at the end of this stream's data are left for the next one.
class content_reader {
public:
    content_reader(QuenzPdfContentStreamData& data, content_open_containers* carried, bool more) noexcept
        : bytes_(data.bytes), length_(data.length), data_(data), carried_(carried), more_(more) {}

    content_token_ptr next();

private:
    bool container_starts() const noexcept {
        return peek() == '[' || (peek() == '<' && remaining() >= 3 && peek(1) == '<');
    }
    // At a container's start, or going on inside the carried ones.
    content_token_ptr read_container();
    content_token_ptr read_containers(content_open_containers& open, bool leave_open);
    content_token_ptr read_inline_image();
    bool image_data_follows() const noexcept;

    size_t remaining() const noexcept { return length_ - data_.position; }
    bool at_end() const noexcept { return data_.position >= length_; }
    uint8_t peek(size_t ahead = 0) const noexcept { return bytes_[data_.position + ahead]; }
    void advance(size_t count) noexcept { data_.position += static_cast<uint32_t>(count); }

    content_token_ptr read_scalar(uint8_t c);
    content_token_ptr read_keyword_or_operator(uint8_t c);
    content_token_ptr read_number();
    content_token_ptr read_name();
    content_token_ptr read_hex_string();
    content_token_ptr read_literal_string();
    content_token_ptr ParseConentOperator();
    bool keyword_follows(const char* rest) const noexcept;

    const uint8_t* bytes_;
    size_t length_;
    QuenzPdfContentStreamData& data_;
    content_open_containers* carried_;
    bool more_;
};

content_token_ptr content_reader::next() {
    if (carried_ && !carried_->empty()) return read_container();
    QuenzPdfContentStreamSkipSpaceAndComment(data_);
    if (at_end()) return nullptr;
    if (container_starts()) return read_container();
    content_token_ptr token = read_scalar(peek());
    if (QuenzPdfIsOperatorToken(*token, "BI")) return read_inline_image();
    return token;
}

// ID, then one byte of white space before the data.
bool content_reader::image_data_follows() const noexcept {
    return remaining() >= 2 && peek() == 'I' && peek(1) == 'D' && (remaining() == 2 || is_white(peek(2)));
}

// Behind BI: the image's entries up to ID, read as a dictionary's are,
// then its data up to the EI that ends it.
content_token_ptr content_reader::read_inline_image() {
    inline_image_shape shape;
    for (;;) {
        QuenzPdfContentStreamSkipSpaceAndComment(data_);
        if (at_end()) malformed();
        if (image_data_follows()) break;
        if (peek() != '/') malformed();  // a key must be a name
        content_token_ptr key = read_name();
        QuenzPdfContentStreamSkipSpaceAndComment(data_);
        if (at_end() || image_data_follows()) malformed();
        content_token_ptr value;
        if (container_starts()) {
            // An image's entries end in its own stream: nothing is left open.
            content_open_containers entry;
            value = read_containers(entry, false);
        } else {
            value = read_scalar(peek());
        }
        if (value->kind == k_content_operator) malformed();
        shape.take(key->payload.text, *value);
    }
    advance(remaining() == 2 ? 2 : 3);
    advance(shape.end_of_data(bytes_, length_, data_.position) - data_.position);
    return new_token(k_content_inline_image);
}

content_token_ptr content_reader::read_container() {
    if (carried_) return read_containers(*carried_, more_);
    content_open_containers open;
    return read_containers(open, false);
}

// Arrays and dictionaries are read with an explicit stack of the open ones,
// so hostile nesting costs a refusal, never the call stack. With
// `leave_open`, data that end inside them leave them in `open` (null then).
content_token_ptr content_reader::read_containers(content_open_containers& open, bool leave_open) {
    try {
        for (;;) {
            content_token_ptr done;
            if (open.depth > 0) {
                content_open_container& top = open.stack[open.depth - 1];
                bool array = top.token->kind == k_content_array;
                if (at_end()) {
                    if (leave_open) return nullptr;
                    // An unterminated array or dictionary is returned as
                    // read; a dictionary key without its value is cut off.
                    if (!array && top.expect_value) malformed();
                    done = std::move(top.token);
                    --open.depth;
                } else {
                    QuenzPdfContentStreamSkipSpaceAndComment(data_);
                    if (at_end()) {
                        if (leave_open) return nullptr;
                        malformed();
                    }
                    uint8_t c = peek();
                    if (array && c == ']') {
                        advance(1);
                        done = std::move(top.token);
                        --open.depth;
                    } else if (!array && !top.expect_value && c == '>') {
                        if (remaining() < 2 || peek(1) != '>') malformed();
                        advance(2);
                        done = std::move(top.token);
                        --open.depth;
                    } else if (!array && !top.expect_value && c != '/') {
                        malformed();  // a dictionary key must be a name
                    }
                }
            }
            if (!done) {
                if (container_starts()) {
                    bool open_array = peek() == '[';
                    if (open.depth == limits::max_content_nesting) malformed();
                    content_token_ptr container =
                        new_token(open_array ? k_content_array : k_content_dictionary);
                    if (open_array) {
                        container->payload.elements =
                            QuenzPdfNewContentTokenTable(k_array_table_capacity).release();
                    }
                    advance(open_array ? 1 : 2);
                    open.stack[open.depth++] = content_open_container{std::move(container), false};
                    continue;
                }
                done = read_scalar(peek());
            }
            if (open.depth == 0) return done;
            content_open_container& parent = open.stack[open.depth - 1];
            if (parent.token->kind == k_content_array) {
                QuenzPdfContentTokenTableAdd(*parent.token->payload.elements, done.get());
            } else {
                // Keys and values of inline dictionaries are dropped.
                parent.expect_value = !parent.expect_value;
            }
        }
    } catch (...) {
        // What is still open when a failure leaves the loop goes with it.
        open.clear();
        throw;
    }
}

bool content_reader::keyword_follows(const char* rest) const noexcept {
    for (size_t i = 0; rest[i] != 0; ++i) {
        uint8_t c = peek(1 + i);
        if ((c | 0x20) != static_cast<uint8_t>(rest[i])) return false;
    }
    return true;
}

content_token_ptr content_reader::read_scalar(uint8_t c) {
    if (c == '+' || c == '-' || c == '.' || is_digit(c)) return read_number();
    if (c == '/') return read_name();
    if (c == '<') return read_hex_string();
    if (c == '(') return read_literal_string();
    return read_keyword_or_operator(c);
}

// null, true and false in any mix of case (false needs its last letter in
// lower case); the byte after a keyword is not examined.
content_token_ptr content_reader::read_keyword_or_operator(uint8_t c) {
    uint8_t lower = c | 0x20;
    if (lower == 'n' && remaining() >= 4 && keyword_follows("ull")) {
        advance(4);
        return new_token(k_content_null);
    }
    if (lower == 't' && remaining() >= 4 && keyword_follows("rue")) {
        advance(4);
        content_token_ptr token = new_token(k_content_boolean);
        token->payload.boolean = 1;
        return token;
    }
    if (lower == 'f' && remaining() >= 5 && keyword_follows("als") && peek(4) == 'e') {
        advance(5);
        content_token_ptr token = new_token(k_content_boolean);
        token->payload.boolean = 0;
        return token;
    }
    return ParseConentOperator();
}

content_token_ptr content_reader::read_number() {
    size_t start = data_.position;
    size_t end = start + 1;
    bool point = peek() == '.';
    bool digit = !point && peek() != '+' && peek() != '-';
    for (; end < length_ && !is_end_of_token(bytes_[end]); ++end) {
        uint8_t c = bytes_[end];
        if (c == '.') {
            if (point) malformed();
            point = true;
        } else if (is_digit(c)) {
            digit = true;
        } else {
            malformed();
        }
    }
    if (!digit) malformed();  // a sign or point alone
    content_token_ptr token = new_text_token(k_content_number, bytes_ + start, end - start);
    advance(end - start);
    return token;
}

content_token_ptr content_reader::read_name() {
    size_t start = data_.position + 1;
    size_t end = start;
    while (end < length_ && !is_end_of_token(bytes_[end])) ++end;
    // The decoded name is never longer than the written one.
    lib_unique<char> text(static_cast<char*>(lib_alloc(end - start + 1)));
    size_t n = 0;
    for (size_t i = start; i < end; ++i) {
        uint8_t c = bytes_[i];
        if (c == '#') {
            if (end - i < 3) malformed();
            int high = hex_value(bytes_[i + 1]), low = hex_value(bytes_[i + 2]);
            if (high < 0 || low < 0) malformed();
            c = static_cast<uint8_t>(high << 4 | low);
            i += 2;
        }
        text.get()[n++] = static_cast<char>(c);
    }
    text.get()[n] = 0;
    content_token_ptr token = new_token(k_content_name);
    token->payload.text = text.release();
    advance(end - data_.position);
    return token;
}

// A string token over a copy of the collected bytes, NUL-terminated.
content_token_ptr string_token(const pdf_bytes& bytes) {
    content_token_ptr token = new_token(k_content_string);
    auto* copy = static_cast<uint8_t*>(lib_alloc(bytes.size() + 1));
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    copy[bytes.size()] = 0;
    token->payload.string.bytes = copy;
    token->payload.string.count = static_cast<uint32_t>(bytes.size());
    return token;
}

content_token_ptr content_reader::read_hex_string() {
    advance(1);
    pdf_bytes bytes;
    int high = -1;
    bool closed = false;
    while (!at_end()) {
        uint8_t c = peek();
        advance(1);
        if (c == '>') {
            closed = true;
            break;
        }
        if (is_white(c)) continue;
        int value = hex_value(c);
        if (value < 0) malformed();
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    // A further stream of the page cannot hold the rest of the string.
    if (!closed && more_) malformed();
    if (high >= 0) bytes.push_back(static_cast<uint8_t>(high << 4));
    return string_token(bytes);
}

content_token_ptr content_reader::read_literal_string() {
    advance(1);
    pdf_bytes bytes;
    size_t open = 1;
    while (!at_end()) {
        uint8_t c = peek();
        advance(1);
        if (c == '(') {
            ++open;
        } else if (c == ')') {
            if (--open == 0) return string_token(bytes);
        } else if (c == '\\') {
            if (at_end()) malformed();
            uint8_t e = peek();
            advance(1);
            int simple = simple_escape(e);
            if (simple >= 0) {
                bytes.push_back(static_cast<uint8_t>(simple));
                continue;
            }
            switch (e) {
                case '\r':
                    if (!at_end() && peek() == '\n') advance(1);
                    continue;
                case '\n':
                    continue;
                default: {
                    if (e < '0' || e > '7') malformed();
                    unsigned value = e - '0';
                    for (int digits = 1; digits < 3 && !at_end() && peek() >= '0' && peek() <= '7';
                         ++digits) {
                        value = value * 8 + (peek() - '0');
                        advance(1);
                    }
                    c = static_cast<uint8_t>(value & 0xFF);
                }
            }
        }
        bytes.push_back(c);
    }
    // The data ended inside the string: whole when only the outer
    // parenthesis is open and no further stream of the page follows.
    if (open > 1 || more_) malformed();
    return string_token(bytes);
}

content_token_ptr content_reader::ParseConentOperator() {
    uint8_t c = peek();
    if (!is_letter(c) && c != '\'' && c != '"') malformed();
    size_t start = data_.position;
    size_t end = start + 1;
    while (end < length_ && !is_end_of_token(bytes_[end])) ++end;
    content_token_ptr token = new_text_token(k_content_operator, bytes_ + start, end - start);
    advance(end - start);
    return token;
}

// Releases the elements of an array token and frees its table.
void FreeArrayToken(QuenzPdfContentToken* token) noexcept {
    QuenzPdfFreeContentTokenTable(token->payload.elements);
    token->payload.elements = nullptr;
}

}  // namespace

content_data_ptr QuenzPdfDecodeContentStreamData(QuenzPdfFile_st* document, QuenzPdfObject_st* stream) {
    decoded_stream decoded = decode_stream(document, stream);
    return wrap_bytes(decoded.bytes.release(), decoded.length);
}

content_data_ptr new_content_stream_data(const uint8_t* bytes, uint64_t length) {
    if (length > std::numeric_limits<uint32_t>::max()) malformed();
    auto* copy = static_cast<uint8_t*>(lib_alloc(length + 1));
    if (length > 0) std::memcpy(copy, bytes, length);
    return wrap_bytes(copy, length);
}

void QuenzPdfFreeContentStreamData(QuenzPdfContentStreamData* data) noexcept {
    if (data == nullptr) return;
    lib_free(data->bytes);
    free_record(data);
}

void content_open_containers::clear() noexcept {
    for (unsigned i = 0; i < depth; ++i) stack[i].token.reset();
    depth = 0;
}

content_token_ptr QuenzPdfContentStreamGetToken(QuenzPdfContentStreamData& data) {
    return content_reader(data, nullptr, false).next();
}

content_token_ptr QuenzPdfContentStreamGetToken(QuenzPdfContentStreamData& data,
                                                content_open_containers& open, bool more) {
    return content_reader(data, &open, more).next();
}

void QuenzPdfContentStreamSkipSpaceAndComment(QuenzPdfContentStreamData& data) noexcept {
    data.position = static_cast<uint32_t>(skip_white_and_comments(data.bytes, data.length, data.position));
}

QuenzPdfContentToken* QuenzPdfContentStreamTokenDup(QuenzPdfContentToken* token) noexcept {
    if (token != nullptr) token->references.fetch_add(1, std::memory_order_relaxed);
    return token;
}

void QuenzPdfFreeContentStreamToken(QuenzPdfContentToken* token) noexcept {
    if (token == nullptr || token->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    switch (token->kind) {
        case k_content_number:
        case k_content_name:
        case k_content_operator:
            lib_free(token->payload.text);
            break;
        case k_content_string:
            lib_free(token->payload.string.bytes);
            break;
        case k_content_array:
            FreeArrayToken(token);
            break;
        default:
            break;
    }
    free_record(token);
}

int QuenzPdfIsOperatorToken(const QuenzPdfContentToken& token, const char* name) noexcept {
    return token.kind == k_content_operator && name != nullptr && std::strcmp(token.payload.text, name) == 0
               ? 1
               : 0;
}

double QuenzPdfContentTokenGetNumber(const QuenzPdfContentToken& token) noexcept {
    const char* p = token.payload.text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Up to 18 significant digits are exact in the mantissa; later ones
    // only move the decimal exponent.
    double mantissa = 0;
    int significant = 0;
    long exponent = 0;
    bool fraction = false;
    for (; *p != 0; ++p) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        int digit = *p - '0';
        if (significant < 18) {
            mantissa = mantissa * 10 + digit;
            if (mantissa != 0) ++significant;
            if (fraction) --exponent;
        } else if (!fraction) {
            ++exponent;
        }
    }
    double value = mantissa;
    if (mantissa != 0 && exponent != 0) {
        // Keep the exponent in the range pow() handles without surprises.
        if (exponent < -400) exponent = -400;
        if (exponent > 400) exponent = 400;
        value = exponent < 0 ? mantissa / std::pow(10.0, static_cast<double>(-exponent))
                             : mantissa * std::pow(10.0, static_cast<double>(exponent));
    }
    return negative ? -value : value;
}

content_table_ptr QuenzPdfNewContentTokenTable(uint32_t capacity) {
    if (capacity == 0) capacity = 1;
    content_table_ptr table(make_record<QuenzPdfContentTokenTable>());
    table->tokens = nullptr;
    table->count = 0;
    table->capacity = 0;
    table->tokens =
        static_cast<QuenzPdfContentToken**>(lib_alloc(uint64_t{capacity} * sizeof(QuenzPdfContentToken*)));
    table->capacity = capacity;
    return table;
}

void QuenzPdfContentTokenTableAdd(QuenzPdfContentTokenTable& table, QuenzPdfContentToken* token) {
    // Tokens cost some forty times the bytes they are read from; a bound
    // keeps a hostile stream of operands from turning into gigabytes.
    if (table.count >= limits::max_content_table_tokens) malformed();
    if (table.count == table.capacity) {
        if (table.capacity > std::numeric_limits<uint32_t>::max() / 2) throw std::bad_alloc();
        uint32_t capacity = table.capacity * 2;
        auto* grown = static_cast<QuenzPdfContentToken**>(
            lib_alloc(uint64_t{capacity} * sizeof(QuenzPdfContentToken*)));
        if (table.count > 0) std::memcpy(grown, table.tokens, table.count * sizeof(QuenzPdfContentToken*));
        lib_free(table.tokens);
        table.tokens = grown;
        table.capacity = capacity;
    }
    table.tokens[table.count++] = QuenzPdfContentStreamTokenDup(token);
}

void QuenzPdfContentTokenTableClear(QuenzPdfContentTokenTable& table) noexcept {
    for (uint32_t i = 0; i < table.count; ++i) QuenzPdfFreeContentStreamToken(table.tokens[i]);
    table.count = 0;
}

void QuenzPdfFreeContentTokenTable(QuenzPdfContentTokenTable* table) noexcept {
    if (table == nullptr) return;
    QuenzPdfContentTokenTableClear(*table);
    lib_free(table->tokens);
    free_record(table);
}

}  // namespace quenz::pdf
