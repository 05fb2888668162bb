// The document handle. It owns the object graph read from its input and
// answers the questions objects ask of their document: look an object up
// by number, tell whether a value is encrypted, number a new object.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "io/streams.h"
#include "object/object.h"

namespace quenz::pdf {

// The writer emits an entry's text in place of that array's written form.
struct fixed_text {
    object* array;  // counted
    char* text;
    uint32_t length;
};

}  // namespace quenz::pdf

struct QuenzPdfFile_st {
    char version[4] = {};
    uint64_t xref_position = 0;
    quenz::pdf::input_stream* input = nullptr;  // counted
    quenz::pdf::object* trailer = nullptr;      // owned; its graph is force-freed on clearing
    quenz::pdf::object* catalog = nullptr;      // counted
    uint64_t next_free_number = 1;
    uint32_t encrypted = 0;
    uint32_t standard_security = 0;
    uint32_t user_password_verified = 0;
    uint32_t owner_password_verified = 0;
    void* cipher = nullptr;                      // the document's cipher handler, when encrypted
    quenz::pdf::object* info = nullptr;          // counted
    quenz::pdf::output_stream* output = nullptr; // counted
    quenz::pdf::pdf_vector<quenz::pdf::fixed_text> fixed_texts;
};

namespace quenz::pdf {

using document = QuenzPdfFile_st;

// Looks an object up by number and generation: an indirect object, or a
// direct object for one stored in an object stream. -26 when the document's
// cross-reference data has no such object (an unparsed document has none).
int document_lookup(document* doc, uint64_t number, uint32_t generation, object** out) noexcept;

// Whether the document encrypts the object, and under which number and
// generation (those of its indirect holder). -2 for a NULL document.
int document_is_encrypt_object(document* doc, object* o, uint32_t* encrypted, uint64_t* number,
                               uint32_t* generation) noexcept;

// The fixed text written in place of this array, or nullptr.
const fixed_text* document_fixed_text(const document* doc, const object* array) noexcept;

// A new resolved reference to the object under the next free object number
// (generation 0); the next free number grows by one. Throws on no memory.
object* document_new_indirect_reference(document* doc, object* o);

// Decrypts or encrypts one piece of a string's or stream's data through
// the document's cipher handler: -64 when the document has none, -65 when
// its password handler has no verified password.
int document_decrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation, const uint8_t* data,
                     uint64_t length, uint8_t** out, uint64_t* out_length) noexcept;
int document_encrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation, const uint8_t* data,
                     uint64_t length, uint8_t** out, uint64_t* out_length) noexcept;

// The decryption or encryption stage of a stream's filter chain, or
// nullptr when the document has no cipher handler.
QuenzPdfStreamFilter_st* document_cipher_stage(document* doc, uint32_t mode, object* stream, uint64_t number,
                                               uint32_t generation) noexcept;

// Releases everything the document holds and force-frees its graph.
void document_clear(document* doc, bool free_output) noexcept;

}  // namespace quenz::pdf
