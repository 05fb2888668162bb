// Reading the content tokenizer's records as the search acts on them: the
// kind and payload of a token, and the operand table as a stack.
#pragma once

#include <cstdint>

#include "search/content_tokenizer.h"

namespace quenz::pdf {

inline uint32_t token_kind(const QuenzPdfContentToken* t) {
    return t->kind;
}
inline const char* token_name(const QuenzPdfContentToken* t) {
    return t->payload.text;
}
inline void token_string(const QuenzPdfContentToken* t, const uint8_t** bytes, uint32_t* length) {
    *bytes = t->payload.string.bytes;
    *length = t->payload.string.count;
}
inline QuenzPdfContentTokenTable* token_array(const QuenzPdfContentToken* t) {
    return t->payload.elements;
}

inline uint32_t table_size(const QuenzPdfContentTokenTable* table) {
    return table->count;
}
inline QuenzPdfContentToken* table_token(const QuenzPdfContentTokenTable* table, uint32_t i) {
    return table->tokens[i];
}
// Drops the top token, releasing the table's reference.
inline void table_pop(QuenzPdfContentTokenTable* table) {
    QuenzPdfFreeContentStreamToken(table->tokens[--table->count]);
}

}  // namespace quenz::pdf
