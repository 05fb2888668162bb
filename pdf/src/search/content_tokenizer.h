// The content stream tokenizer of the text search: the decoded bytes of one
// content stream with a forward-only read position, read one token at a
// time (operands, then their operator), and a growable table in which the
// search collects the operands that precede an operator.
//
// Tokens are small reference-counted records of their own, apart from the
// document's object model: an array keeps its elements, a string its bytes,
// an inline dictionary is read and dropped, and so is an inline image. Every token, payload, table and
// data record lives in library memory (the allocator hooks).
//
// Failures throw: pdf_error with QUENZ_PDF_E_BAD_CONTENT for malformed
// content (also nesting deeper than limits::max_content_nesting, tables
// beyond limits::max_content_table_tokens and data of 4 GiB or more), the stream decoder's code from
// decoding, std::bad_alloc when memory runs out. A failure hands out nothing; the read position is not moved
// back.
//
// The content streams of a page are one content split between tokens: an
// array or inline dictionary a stream leaves open goes on in the next
// stream of the page (content_open_containers).
//
// A data record and the tokens read from it are used by one thread at a
// time; the reference counts are atomic, so a token may have several owners.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/limits.h"
#include "quenz_pdf.h"

namespace quenz::pdf {

// The kinds of content tokens.
enum : uint32_t {
    k_content_null = 0,
    k_content_boolean = 1,     // payload.boolean: 1 true, 0 false
    k_content_number = 2,      // payload.text: sign, digits and point as written
    k_content_name = 3,        // payload.text: after the "/", "#" escapes decoded
    k_content_string = 4,      // payload.string
    k_content_array = 5,       // payload.elements, in order
    k_content_dictionary = 6,  // no payload: the entries are read and dropped
    k_content_operator = 7,    // payload.text
    // No payload: BI, the image's entries, ID, its data and EI, read as one
    // token and dropped (search/inline_image.h finds where the data ends).
    k_content_inline_image = 8,
};

struct QuenzPdfContentTokenTable;

// The bytes of a string token, followed by one NUL that count excludes.
struct QuenzPdfContentString {
    uint8_t* bytes;
    uint32_t count;
};

struct QuenzPdfContentToken {
    uint32_t kind;
    std::atomic<uint32_t> references;
    union {
        uint32_t boolean;
        char* text;  // NUL-terminated
        QuenzPdfContentString string;
        QuenzPdfContentTokenTable* elements;
    } payload;
};

// Holds one reference on each token it stores.
struct QuenzPdfContentTokenTable {
    QuenzPdfContentToken** tokens;
    uint32_t capacity;
    uint32_t count;
};

struct QuenzPdfContentStreamData {
    uint8_t* bytes;  // owned
    uint32_t length;
    uint32_t position;  // only moves forward
};

struct content_data_free {
    void operator()(QuenzPdfContentStreamData* data) const noexcept;
};
struct content_token_release {
    void operator()(QuenzPdfContentToken* token) const noexcept;
};
struct content_table_free {
    void operator()(QuenzPdfContentTokenTable* table) const noexcept;
};
using content_data_ptr = std::unique_ptr<QuenzPdfContentStreamData, content_data_free>;
// Owns one reference.
using content_token_ptr = std::unique_ptr<QuenzPdfContentToken, content_token_release>;
using content_table_ptr = std::unique_ptr<QuenzPdfContentTokenTable, content_table_free>;

// An array or inline dictionary being read; a dictionary alternates
// between a key and its value.
struct content_open_container {
    content_token_ptr token;
    bool expect_value = false;
};

// The arrays and inline dictionaries being read, innermost last: those a
// content stream leaves open at its end, for the next stream of the page.
// They are bounded as in one stream (nesting, elements per array).
struct content_open_containers {
    content_open_container stack[limits::max_content_nesting];
    unsigned depth = 0;

    bool empty() const noexcept { return depth == 0; }
    // Releases what is open.
    void clear() noexcept;
};

// The whole stream decoded through its filters and the document's
// decryption, at position 0. Throws the decoder's code, or
// QUENZ_PDF_E_BAD_CONTENT when the decoded data is 4 GiB or longer.
content_data_ptr QuenzPdfDecodeContentStreamData(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream);

// A data record over a copy of `length` bytes (content assembled by the
// caller, tests, fuzzing); throws like QuenzPdfDecodeContentStreamData.
content_data_ptr new_content_stream_data(const uint8_t* bytes, uint64_t length);

// Frees the bytes and the record; null is accepted.
void QuenzPdfFreeContentStreamData(QuenzPdfContentStreamData* data) noexcept;

// The token at the position, the position moving past it; null when nothing
// but white space and comments remains. The token's single reference
// belongs to the caller.
content_token_ptr QuenzPdfContentStreamGetToken(QuenzPdfContentStreamData& data);

// The same for a stream of a page's content, going on inside the arrays and
// dictionaries that the page's previous stream left in `open`. With `more`
// (a further stream of the page follows) data that end inside them leave
// them in `open` and give null, and a string that runs into the end of the
// data is malformed: it cannot go on, as a page's streams split only
// between tokens. Without `more` the end of the data ends them as in one
// stream. A failure releases what is open.
content_token_ptr QuenzPdfContentStreamGetToken(QuenzPdfContentStreamData& data,
                                                content_open_containers& open, bool more);

// Moves the position over white space and comments.
void QuenzPdfContentStreamSkipSpaceAndComment(QuenzPdfContentStreamData& data) noexcept;

// Adds one reference and returns the same token; null gives null.
QuenzPdfContentToken* QuenzPdfContentStreamTokenDup(QuenzPdfContentToken* token) noexcept;

// Releases one reference; the last one frees the payload (an array releases
// its elements) and the token. Null is accepted.
void QuenzPdfFreeContentStreamToken(QuenzPdfContentToken* token) noexcept;

// 1 when the token is an operator whose text equals name byte for byte.
int QuenzPdfIsOperatorToken(const QuenzPdfContentToken& token, const char* name) noexcept;

// The decimal value of a number token's text; the caller checks the kind.
// Very long texts lose precision as a double does, and may give infinity.
double QuenzPdfContentTokenGetNumber(const QuenzPdfContentToken& token) noexcept;

// An empty table with room for `capacity` tokens (0 is taken as 1).
content_table_ptr QuenzPdfNewContentTokenTable(uint32_t capacity);

// Stores a new reference to the token behind the last one, doubling the
// capacity when full; throws std::bad_alloc with the table unchanged, and
// QUENZ_PDF_E_BAD_CONTENT for a token beyond limits::max_content_table_tokens
// (an array of more elements, or more operands before one operator).
void QuenzPdfContentTokenTableAdd(QuenzPdfContentTokenTable& table, QuenzPdfContentToken* token);

// Releases every stored token; the capacity stays.
void QuenzPdfContentTokenTableClear(QuenzPdfContentTokenTable& table) noexcept;

// Releases every stored token and frees the table; null is accepted.
void QuenzPdfFreeContentTokenTable(QuenzPdfContentTokenTable* table) noexcept;

// The capacities the search and array tokens start with.
constexpr uint32_t k_operand_table_capacity = 32;
constexpr uint32_t k_array_table_capacity = 4;

}  // namespace quenz::pdf
