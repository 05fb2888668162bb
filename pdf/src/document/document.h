// The document handle. It owns the object graph read from its input and
// answers the questions objects ask of their document: look an object up
// by number, tell whether a value is encrypted, number a new object.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "core/zero_scratch.h"
#include "document/form_cache.h"
#include "document/object_cache.h"
#include "document/security_state.h"
#include "document/update_state.h"
#include "document/xref_source.h"
#include "io/streams.h"
#include "object/object.h"

namespace quenz::pdf {

class parse_observer;  // syntax/parser.h

}  // namespace quenz::pdf

// The handle: the named parts a document is made of. Each keeps its own
// invariants; clearing the document clears them in the order the object
// graph needs (document_clear).
struct QuenzPdfFile_st {
    // The parsed bytes and their cross-reference sections.
    quenz::pdf::xref_source source;
    // Whether and how the document is encrypted.
    quenz::pdf::security_state security;
    // The objects read so far and the lookup index.
    quenz::pdf::object_cache cache;
    // The pending incremental update and its output.
    quenz::pdf::update_state update;
    // The page index and the text search's font records.
    quenz::pdf::form_cache forms;
    // Where a signature's value is laid out whole for a verification
    // handler, kept from one signature to the next.
    quenz::pdf::zero_scratch signature_value;

    QuenzPdfFile_st() = default;
    QuenzPdfFile_st(const QuenzPdfFile_st&) = delete;
    QuenzPdfFile_st& operator=(const QuenzPdfFile_st&) = delete;
    ~QuenzPdfFile_st();
};

namespace quenz::pdf {

using document = QuenzPdfFile_st;

// Reads the object number/generation at offset of the input afresh (not
// kept, not shared with lookups), telling observer where every value lies.
// -24 when the text there is not that object.
int document_read_at(document* doc, uint64_t number, uint32_t generation, uint64_t offset, object** out,
                     parse_observer* observer = nullptr) noexcept;

// The decoded data and offset table of the object stream number/generation
// whose definition begins at `offset` of the input, whichever revision
// defines it there: from the cache lookups share, else decoded and kept
// there. Valid until the next lookup or decoding, which may evict it.
int document_objstm_at(document* doc, uint64_t number, uint32_t generation, uint64_t offset,
                       const objstm_cache_entry** out) noexcept;

// Reads the index-th object of a decoded object stream afresh, as an
// indirect object of that number. -24 when the stream does not hold that
// object there.
int document_objstm_member(document* doc, const objstm_cache_entry* objstm, uint64_t number, uint32_t index,
                           object** out) noexcept;

void document_free_objstm(objstm_cache_entry* objstm) noexcept;

// The bytes of decoded object streams a document keeps: enough for every
// object stream of nearly any document, so that each is decoded once
// however its members are visited (a field whose Kids take turns among
// more streams than a cache of a few holds decodes a stream for every
// kid), and bounded by the document's own size: 64 MiB, or four times the
// size when that is more (core/limits.h). A reader that holds the streams
// it reads is refused past it.
uint64_t document_objstm_budget(document* doc);

// Looks up the objects that the references among `items` name, those kept
// in object streams in the order of their streams and places: a walk over
// a long array whose entries take turns among more streams than the cache
// holds then decodes each stream once, not once per entry. Lookups that
// fail are left for the walk to meet.
void document_prefetch(document* doc, object* const* items, uint32_t count) noexcept;

// Looks an object up by number and generation: always an indirect object
// (one kept in an object stream is wrapped in one), shared by every lookup
// of that number. -26 when the cross-reference data has no such object,
// -24 when it cannot be read.
int document_lookup(document* doc, uint64_t number, uint32_t generation, object** out) noexcept;

// Reads an object as document_lookup finds it, without keeping it: the
// loaded object when one is, else one read for the caller alone. For a
// reader that reads each of a great many objects once.
int document_read_once(document* doc, uint64_t number, uint32_t generation, object** out) noexcept;

// The /Type name of the dictionary object number/generation, read from its
// stored bytes without building it (syntax/type_peek.h), for an object no
// lookup has read yet: false when it is loaded already, has no entry, or
// its bytes do not say it plainly. The caller then looks it up.
bool document_peek_type(document* doc, uint64_t number, uint32_t generation, char (&type)[32]) noexcept;

// The slot of the entry that decides number/generation for lookups: the
// first, in the order the sections were read, that is in use with that
// generation or compressed (generation 0 only); free entries are passed
// over. nullptr when none does.
const xref_slot* document_deciding_slot(document* doc, uint64_t number, uint32_t generation);

// The slot of number's newest entry: within the newest revision that
// lists number, its first entry that holds an object, else (that revision
// frees it) its first. nullptr when no section lists number.
const xref_slot* document_newest_slot(document* doc, uint64_t number);

// Whether the newest cross-reference entry the input has for number is
// free or names another generation than `generation`: lookups are lenient
// and take an older definition past it, what a signature stands on is not.
// False when the input has no entry for number at all.
bool document_newest_entry_drops(document* doc, uint64_t number, uint32_t generation);

// Whether the document encrypts the object, and under which number and
// generation (those of its indirect holder). Throws -2 for a NULL
// document, or what reading the holder's number fails with.
void document_is_encrypt_object(document* doc, object* o, uint32_t* encrypted, uint64_t* number,
                                uint32_t* generation);

// Whether the strings and stream data of the indirect object number/gen,
// whose value is `value`, are encrypted: never in a document without
// encryption, nor for the Encrypt dictionary or a cross-reference stream.
bool document_encrypts_holder(document* doc, uint64_t number, uint32_t generation, object* value) noexcept;

// A new resolved reference to the object under the next free object number
// (generation 0); the next free number grows by one. Throws on no memory.
object* document_new_indirect_reference(document* doc, object* o);

// 0 when the document can encrypt and decrypt: -64 when it has no cipher
// handler, -65 when its password handler has no verified password.
int document_cipher_ready(const document* doc) noexcept;

// Decrypts or encrypts one piece of a string's or stream's data through
// the document's cipher handler. Throws the codes of document_cipher_ready
// first, then the handler's.
void document_decrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation,
                      const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length);
void document_encrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation,
                      const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length);

// The decryption or encryption stage of a stream's filter chain, or
// nullptr when the document has no cipher handler.
QuenzPdfStreamFilter_st* document_cipher_stage(document* doc, uint32_t mode, object* stream, uint64_t number,
                                               uint32_t generation) noexcept;

// Clears every part of the document (the output stays unless
// free_output) and frees its object graph.
void document_clear(document* doc, bool free_output) noexcept;

// Parses the document from the stream (document/parse.cpp).
int document_parse(document* doc, input_stream* stream) noexcept;

// The 0-based index of the page number/generation in the page tree:
// -26 when the tree does not hold it (document/pages.cpp).
int document_page_index(document* doc, uint64_t number, uint32_t generation, uint32_t* index) noexcept;
// The 0-based index of the first page whose Annots holds the indirect
// object number/generation; -26 when no page does.
int document_annotation_page(document* doc, uint64_t number, uint32_t generation, uint32_t* index) noexcept;

// Told the absolute output offsets of every object an update writes (its
// whole text and every value inside it), so a caller can patch what was
// written without searching the text for it.
class update_observer {
public:
    virtual void on_written(const object* o, uint64_t begin, uint64_t end) = 0;

protected:
    ~update_observer() = default;
};

class input_copy_reader;  // document/input_copy.h

// What a save of the pending update is asked for besides writing it.
struct save_request {
    // Stores the output offset of this object's first line.
    object* target = nullptr;
    uint64_t* target_offset = nullptr;
    // Told the offsets of everything written.
    update_observer* observer = nullptr;
    // A zero-filled hexadecimal string written as a run of '0' digits
    // straight to the output (the room of a signature being made).
    const object* zero_string = nullptr;
    // A first save may leave the copy of the parsed bytes to this reader
    // (started when the output can be written behind them).
    input_copy_reader* head = nullptr;
};

// Saves the pending update (document/update_writer.cpp).
int document_save_update(document* doc, const save_request& request) noexcept;

}  // namespace quenz::pdf

namespace quenz::pdf {

// Behind the exported functions of the same names (src/api/).
QuenzPdfFile_st* new_pdf_file();
int free_pdf_file(QuenzPdfFile_st* file);
int file_parse(QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream);
QuenzPdfObject_st* file_get_root_object(QuenzPdfFile_st* file);
QuenzPdfObject_st* file_get_trailer_object(QuenzPdfFile_st* file);
int file_get_version(QuenzPdfFile_st* file, char version[4]);
int file_get_cross_reference_kinds(QuenzPdfFile_st* file, uint32_t* kinds);
int file_get_next_object_number(QuenzPdfFile_st* file, uint64_t* number);
int file_seek(QuenzPdfFile_st* file, uint64_t offset);
int file_read_n(QuenzPdfFile_st* file, void* buffer, uint32_t count);
int derefer_object_by_object_no(QuenzPdfFile_st* file, uint64_t number, uint32_t generation,
                                QuenzPdfObject_st** obj);
int file_read_object(QuenzPdfFile_st* file, uint64_t number, uint32_t generation, QuenzPdfObject_st** obj);
int file_get_object_no_for_encrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* obj, uint64_t* number,
                                   uint32_t* generation);
int is_encrypt_object(QuenzPdfFile_st* file, QuenzPdfObject_st* obj, uint32_t* encrypted, uint64_t* number,
                      uint32_t* generation);
int file_is_encrypt(QuenzPdfFile_st* file, uint32_t* encrypted, uint32_t* standard);
int file_verify_user_password(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length);
int file_verify_owner_password(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length);

}  // namespace quenz::pdf
