// Reading the content tokenizer's records: the kinds of token the search
// acts on and their payloads, and the operand table as a stack.
#pragma once

#include <cstdint>

#include "search/content_tokenizer.h"

namespace quenz::pdf {

enum : uint32_t {
    content_token_null = 0,
    content_token_boolean = 1,
    content_token_number = 2,
    content_token_name = 3,
    content_token_string = 4,
    content_token_array = 5,
    content_token_dictionary = 6,
    content_token_operator = 7,
};

inline uint32_t token_kind(const QuenzPdfContentToken* t) { return t->kind; }
inline const char* token_name(const QuenzPdfContentToken* t) { return t->text; }
inline void token_string(const QuenzPdfContentToken* t, const uint8_t** bytes, uint32_t* length) {
    *bytes = t->bytes;
    *length = t->count;
}
inline QuenzPdfContentTokenTable* token_array(const QuenzPdfContentToken* t) { return t->array; }

inline uint32_t table_size(const QuenzPdfContentTokenTable* table) { return table->count; }
inline QuenzPdfContentToken* table_token(const QuenzPdfContentTokenTable* table, uint32_t i) {
    return table->tokens[i];
}
// Drops the top token, releasing the table's reference.
inline void table_pop(QuenzPdfContentTokenTable* table) {
    QuenzPdfFreeContentStreamToken(table->tokens[--table->count]);
}

}  // namespace quenz::pdf
