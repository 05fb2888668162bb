// The document handle. It owns the object graph read from its input and
// answers the questions objects ask of their document: look an object up
// by number, tell whether a value is encrypted, number a new object.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "core/allocator.h"
#include "io/streams.h"
#include "object/object.h"

struct QuenzPdfCipherHandler_st;
struct QuenzPdfFontInfoTable;  // search/font_table.h

namespace quenz::pdf {

class parse_observer;  // syntax/parser.h
class page_index;      // document/page_index.h

// The writer emits an entry's text in place of that array's written form.
struct fixed_text {
    object* array;  // counted
    char* text;
    uint32_t length;
};

enum xref_type : uint32_t { xref_free = 0, xref_in_use = 1, xref_compressed = 2, xref_unknown = 0xFFFFFFFFu };

// One cross-reference entry: the offset of an object in use, the number of
// the object stream of a compressed one, the next free number of a free
// one; `second` is the generation, or the index inside the object stream.
struct xref_entry {
    uint64_t value;
    uint32_t second;
    uint32_t type;
};

struct xref_subsection {
    uint64_t first;
    pdf_vector<xref_entry> entries;
    uint32_t section = 0;  // index into the document's sections
};

// One cross-reference section (a classic table with its trailer, or a
// cross-reference stream) as parsing met it. A revision is opened by the
// section that startxref or a Prev entry points to; the stream an XRefStm
// entry points to belongs to the revision of its classic table.
struct xref_section {
    uint64_t offset;  // of "xref", or of the stream object
    uint64_t tail;    // just behind its trailer dictionary, or behind the stream object
    uint32_t head;    // the section that opens its revision (itself for an opening one)
    object* trailer;  // counted: the trailer dictionary, or the stream's dictionary
};

// A run of queued update objects with consecutive numbers.
struct update_subtable {
    uint64_t first;
    pdf_vector<object*> objects;  // counted
};

// Where an object can be found: the subsection and its entry, for the
// lookup index (object number -> entries in the order subsections were
// read; free entries included, lookups pass over them).
struct xref_slot {
    uint64_t number;
    uint32_t order;
    const xref_entry* entry;
};

struct objstm_cache_entry;  // document/lookup.cpp

constexpr uint32_t xref_kind_classic = 1;
constexpr uint32_t xref_kind_stream = 2;

struct key_hash {
    size_t operator()(const std::pair<uint64_t, uint32_t>& k) const noexcept {
        return std::hash<uint64_t>()(k.first * 1000003u ^ k.second);
    }
};

}  // namespace quenz::pdf

struct QuenzPdfFile_st {
    char version[4] = {};
    uint64_t xref_position = 0;
    quenz::pdf::input_stream* input = nullptr;       // counted once parsed
    quenz::pdf::input_stream* input_view = nullptr;  // counted (document/input_view.h)
    // In the order read: the newest section first.
    quenz::pdf::pdf_vector<quenz::pdf::xref_subsection> subsections;
    quenz::pdf::pdf_vector<quenz::pdf::xref_section> sections;
    quenz::pdf::object* trailer = nullptr;  // owned; its graph is force-freed on clearing
    quenz::pdf::object* catalog = nullptr;  // counted
    uint64_t next_free_number = 1;
    uint32_t encrypted = 0;
    uint32_t standard_security = 0;
    uint32_t user_password_verified = 0;
    uint32_t owner_password_verified = 0;
    QuenzPdfCipherHandler_st* cipher = nullptr;   // counted, when encrypted
    quenz::pdf::object* info = nullptr;           // counted
    quenz::pdf::output_stream* output = nullptr;  // counted
    // Update bookkeeping.
    quenz::pdf::pdf_vector<quenz::pdf::update_subtable> updates;
    bool has_update_table = false;
    uint64_t document_length = 0;
    uint32_t update_saved = 0;
    uint32_t first_unsaved = 0;
    uint64_t written_end = 0;
    quenz::pdf::pdf_vector<quenz::pdf::fixed_text> fixed_texts;
    uint32_t xref_kinds = 0;

    // Encryption details the hooks need: the Encrypt dictionary's own
    // number (its strings are never encrypted) and whether Metadata streams
    // stay in clear.
    bool encrypt_is_indirect = false;
    uint64_t encrypt_number = 0;
    uint32_t encrypt_generation = 0;
    quenz::pdf::object* encrypt_dict = nullptr;  // counted
    bool metadata_in_clear = false;

    // Lookup: the index over the subsections, the objects loaded so far
    // (each once: every reference to a number shares its object), the
    // numbers being loaded now (a cycle of loads fails instead of
    // recursing), and recently decoded object streams.
    quenz::pdf::pdf_vector<quenz::pdf::xref_slot> index;
    bool index_dirty = true;
    std::unordered_map<
        std::pair<uint64_t, uint32_t>, quenz::pdf::object*, quenz::pdf::key_hash, std::equal_to<>,
        quenz::pdf::hook_allocator<std::pair<const std::pair<uint64_t, uint32_t>, quenz::pdf::object*>>>
        loaded;
    std::unordered_set<uint64_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                       quenz::pdf::hook_allocator<uint64_t>>
        loading;
    unsigned lookup_depth = 0;
    quenz::pdf::pdf_vector<quenz::pdf::objstm_cache_entry*> objstm_cache;  // most recent first

    // Pages: the index of the page tree (owned; made by the first walk of
    // every page, or by the second search of a page by index), and whether
    // a page was searched by index without it.
    quenz::pdf::page_index* pages = nullptr;
    bool searched_page = false;

    // The text search's font records, made by the first font it accepts.
    QuenzPdfFontInfoTable* font_table = nullptr;
};

namespace quenz::pdf {

using document = QuenzPdfFile_st;

// Reads the object number/generation at offset of the input afresh (not
// kept, not shared with lookups), telling observer where every value lies.
// -24 when the text there is not that object.
int document_read_at(document* doc, uint64_t number, uint32_t generation, uint64_t offset, object** out,
                     parse_observer* observer = nullptr) noexcept;

// The decoded data and offset table of the object stream `objstm` (an
// indirect stream object read by the caller), apart from the lookup cache;
// released with document_free_objstm.
int document_decode_objstm(document* doc, object* objstm, objstm_cache_entry** out) noexcept;

// Reads the index-th object of a decoded object stream afresh, as an
// indirect object of that number. -24 when the stream does not hold that
// object there.
int document_objstm_member(document* doc, const objstm_cache_entry* objstm, uint64_t number, uint32_t index,
                           object** out) noexcept;

void document_free_objstm(objstm_cache_entry* objstm) noexcept;

// The lookup index, built when stale.
const pdf_vector<xref_slot>& document_index(document* doc);

// Looks an object up by number and generation: always an indirect object
// (one kept in an object stream is wrapped in one), shared by every lookup
// of that number. -26 when the cross-reference data has no such object,
// -24 when it cannot be read.
int document_lookup(document* doc, uint64_t number, uint32_t generation, object** out) noexcept;

// Whether the document encrypts the object, and under which number and
// generation (those of its indirect holder). -2 for a NULL document.
int document_is_encrypt_object(document* doc, object* o, uint32_t* encrypted, uint64_t* number,
                               uint32_t* generation) noexcept;

// Whether the strings and stream data of the indirect object number/gen,
// whose value is `value`, are encrypted: never in a document without
// encryption, nor for the Encrypt dictionary or a cross-reference stream.
bool document_encrypts_holder(document* doc, uint64_t number, uint32_t generation, object* value) noexcept;

// The fixed text written in place of this array, or nullptr.
const fixed_text* document_fixed_text(const document* doc, const object* array) noexcept;

// A new resolved reference to the object under the next free object number
// (generation 0); the next free number grows by one. Throws on no memory.
object* document_new_indirect_reference(document* doc, object* o);

// 0 when the document can encrypt and decrypt: -64 when it has no cipher
// handler, -65 when its password handler has no verified password.
int document_cipher_ready(const document* doc) noexcept;

// Decrypts or encrypts one piece of a string's or stream's data through
// the document's cipher handler (codes of document_cipher_ready first).
int document_decrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation,
                     const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) noexcept;
int document_encrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation,
                     const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) noexcept;

// The decryption or encryption stage of a stream's filter chain, or
// nullptr when the document has no cipher handler.
QuenzPdfStreamFilter_st* document_cipher_stage(document* doc, uint32_t mode, object* stream, uint64_t number,
                                               uint32_t generation) noexcept;

// Releases everything the document holds and force-frees its graph.
void document_clear(document* doc, bool free_output) noexcept;

// Parses the document from the stream (document/parse.cpp).
int document_parse(document* doc, input_stream* stream) noexcept;

// Drops the object-stream cache (document/lookup.cpp).
void document_drop_objstm_cache(document* doc) noexcept;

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
