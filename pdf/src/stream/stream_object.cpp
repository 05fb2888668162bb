// Stream objects: raw data reading, decoding in one go or piece by piece,
// creating streams and encoding them with one more filter.
#include "stream/stream_object.h"

#include <cstring>

#include "core/block_list.h"
#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "document/document.h"
#include "filters/filter_chain.h"
#include "io/memory_streams.h"
#include "object/object_access.h"
#include "stream/stream_io.h"
#include "stream/stream_record.h"

namespace quenz::pdf {

// Builds a stream object over the bytes start to end of source, with the reading position at
// start. A null source means that the bytes lie in the document's own input, as stream_raw_read
// resolves it.
object* new_stream_object(object* dict, input_stream* source, uint64_t start, uint64_t end) {
    auto* s = make_record<stream_record>();
    s->start = start;
    s->end = end;
    s->position = start;
    object* o;
    try {
        o = new_object(k_stream);
    } catch (...) {
        // Only the record exists at this point. The dictionary and the source are taken after both
        // allocations have succeeded, so there is nothing else to give back.
        free_record(s);
        throw;
    }
    s->dict = dup(dict);
    s->source = stream_dup(source);
    o->stream = s;
    return o;
}

void free_stream_storage(stream_record* s) noexcept {
    if (!s) return;
    free_filter_chain(s->chain);
    stream_release(s->source);
    free_record(s);
}

int stream_target(object* o, object** out) noexcept {
    return target_of_kind(o, k_stream, QUENZ_PDF_E_NOT_STREAM, out);
}

int stream_raw_read(QuenzPdfFile_st* doc, object* stream, uint8_t* buffer, uint32_t count,
                    uint32_t* read) noexcept {
    stream_record* s = stream->stream;
    *read = 0;
    // The end of the raw data is no error: the result is OK with *read still 0.
    if (s->position >= s->end || count == 0) return QUENZ_PDF_OK;
    input_stream* in = s->source ? s->source : (doc ? doc->source.input() : nullptr);
    if (!in) return QUENZ_PDF_E_NO_INPUT;
    uint64_t left = s->end - s->position;
    // With 50 bytes left and a count of 100, 50 are asked for, so a read does not run into
    // whatever follows the stream in the input.
    uint32_t want = at_most(left, count);
    // Streams without a source of their own share the document's input, and other reads may have
    // moved it. The place is therefore set again before each read.
    int rc = stream_seek(in, s->position);
    if (rc < 0) return rc;
    uint32_t got = 0;
    rc = stream_read(in, buffer, want, &got);
    if (rc < 0) return rc;
    // A source that reports more than it was asked for would push the position past the end, so
    // the count is refused before it is used.
    if (got > want) return QUENZ_PDF_E_GENERAL;
    // The position moves only after a successful read, by the bytes really delivered, which may be
    // fewer than wanted.
    s->position += got;
    *read = got;
    return QUENZ_PDF_OK;
}

// Gives the bytes as stored, before any filter, in a block the caller frees with lib_free. It uses
// the same position as object_stream_read and the piecewise decoder, and leaves it at the end of
// the data on success, so a caller reading piece by piece has to seek again.
int stream_raw_read_all(QuenzPdfFile_st* doc, object* stream, uint8_t** data, uint64_t* length) noexcept {
    stream_record* s = stream->stream;
    uint64_t total = s->end - s->start;
    // A 64-bit length may not fit size_t on a 32-bit platform, where lib_malloc would be given a
    // truncated size.
    if (total > SIZE_MAX) return QUENZ_PDF_E_NO_MEMORY;
    // An empty stream still gets a block of one byte, so null can only mean that memory ran out.
    auto* raw = static_cast<uint8_t*>(lib_malloc(total ? total : 1));
    if (!raw) return QUENZ_PDF_E_NO_MEMORY;
    s->position = s->start;
    uint64_t done = 0;
    while (done < total) {
        uint64_t want = total - done;
        if (want > limits::piece_size) want = limits::piece_size;
        uint32_t got = 0;
        int rc = stream_raw_read(doc, stream, raw + done, static_cast<uint32_t>(want), &got);
        // Bytes are still due inside this loop, so a read of zero bytes means that the source is
        // shorter than the stream's range. Without this test the loop would not end.
        if (rc == 0 && got == 0) rc = QUENZ_PDF_E_END_OF_STREAM;
        if (rc < 0) {
            lib_free(raw);
            return rc;
        }
        done += got;
    }
    *data = raw;
    *length = total;
    return QUENZ_PDF_OK;
}

namespace {

// Frees a filter chain when the scope ends.
struct chain_guard {
    // Owned by the guard. It is null in decode_all when the stream has no filter.
    filter_link* c;
    ~chain_guard() { free_filter_chain(c); }
};

// A stream's raw bytes through a filter chain, encoding or decoding.
int raw_through_chain(QuenzPdfFile_st* doc, object* stream, filter_link* chain, bool encode, uint8_t** out,
                      uint64_t* out_length) {
    uint8_t* raw = nullptr;
    uint64_t raw_length = 0;
    int rc = stream_raw_read_all(doc, stream, &raw, &raw_length);
    if (rc < 0) return rc;
    rc = encode ? chain_encode(chain, raw, raw_length, out, out_length)
                : chain_decode(chain, raw, raw_length, out, out_length);
    // The raw block is freed whether or not the chain succeeded; the result is a separate block
    // that passes to the caller.
    lib_free(raw);
    return rc;
}

// Decodes the whole stream into one block that the caller owns. Having no filter is a normal case:
// no chain is built and the raw bytes are the result.
int decode_all(QuenzPdfFile_st* doc, object* stream, uint8_t** data, uint64_t* length) {
    filter_link* chain = nullptr;
    int rc = build_filter_chain(QUENZ_PDF_FILTER_DECODE, false, doc, stream, nullptr, &chain);
    if (rc < 0 && rc != QUENZ_PDF_E_NO_FILTER) return rc;
    chain_guard guard{chain};
    if (!chain) return stream_raw_read_all(doc, stream, data, length);
    return raw_through_chain(doc, stream, chain, false, data, length);
}

// A copy of a stream's dictionary (values shared), without Filter and
// DecodeParms unless keep_filters.
object* copy_dict(object* dict, bool keep_filters) {
    dict_record* d;
    if (as_dictionary(dict, &d) < 0) return nullptr;
    obj_ref copy(new_dictionary());
    dict_for_each(d, [&](object* key, object* value) {
        if (keep_filters ||
            (std::strcmp(key->name.text, "Filter") != 0 && std::strcmp(key->name.text, "DecodeParms") != 0))
            dict_set(copy->dict, key, value);
        return true;
    });
    // The other entries, Length among them, are copied as they are. A new stream made from the
    // copy gets its own Length in new_stream_object.
    return copy.release_ownership();
}

// The copy whose Filter is the new filter and DecodeParms the given
// parameters.
object* dup_stream_dict(object* dict, const char* filter_name, object* decode_parms) {
    obj_ref copy(copy_dict(dict, false));
    if (!copy) return nullptr;
    if (filter_name) {
        obj_ref name(new_name(filter_name, std::strlen(filter_name)));
        dict_set(copy->dict, "Filter", name.get());
    }
    if (decode_parms) dict_set(copy->dict, "DecodeParms", decode_parms);
    return copy.release_ownership();
}

// Adds the items of an array one by one, so the list stays flat: [A B] put behind F gives [F A B]
// and not [F [A B]]. A null pointer adds nothing.
void append_entries_or_object(array_record* into, object* value) {
    array_record* a;
    if (value && as_array(value, &a) == 0) {
        for (uint32_t i = 0; i < a->count; ++i) array_append(into, a->items[i]);
    } else if (value) {
        array_append(into, value);
    }
}

// Puts one more filter on top of those a stream already has and returns a new stream object. The
// raw bytes are encoded as they stand, old filters still applied, and the old filter names are
// then listed after the new one. The old stream keeps its dictionary and bytes, but its reading
// position moves to the end.
int encode_by_filter(QuenzPdfFile_st* doc, object* stream, const char* filter_name, object* decode_parms,
                     object** encoded) {
    object* s;
    int rc = stream_target(stream, &s);
    if (rc < 0) return rc;
    object* old_dict = s->stream->dict;
    obj_ref new_dict(dup_stream_dict(old_dict, filter_name, decode_parms));
    if (!new_dict) return QUENZ_PDF_E_GENERAL;

    filter_link* chain = nullptr;
    // new_dict names only the new filter at this point. The old names must not be added before the
    // chain is built, or the old filters would be applied a second time.
    rc = build_filter_chain(QUENZ_PDF_FILTER_ENCODE, true, doc, s, new_dict.get(), &chain);
    if (rc < 0) return rc;
    chain_guard guard{chain};
    uint8_t* out = nullptr;
    uint64_t out_length = 0;
    rc = raw_through_chain(doc, s, chain, true, &out, &out_length);
    if (rc < 0) return rc;
    lib_unique<uint8_t> out_held(out);

    // The old filters stay behind the new one.
    obj_ref old_filter;
    // Without an old filter new_dict is already complete, with Filter as a plain name and
    // DecodeParms present only if parameters were given.
    if (dictionary_get_value(doc, old_dict, "Filter", old_filter.out()) == 0 &&
        !object_is_null(old_filter.get())) {
        uint32_t kind = object_get_type(old_filter.get()) & QUENZ_PDF_KIND_MASK;
        if (kind != k_name && kind != k_array) return QUENZ_PDF_E_BAD_FILTER;
        obj_ref filters(new_array(8));
        obj_ref name(new_name(filter_name, std::strlen(filter_name)));
        // Decoding works through the array from the front, so the filter applied last has to come
        // first. A stream under ASCIIHexDecode that is now encoded with FlateDecode gets
        // [FlateDecode ASCIIHexDecode].
        array_append(filters->array, name.get());
        append_entries_or_object(filters->array, old_filter.get());
        dict_set(new_dict->dict, "Filter", filters.get());

        obj_ref parms(new_array(8));
        obj_ref null_object(new_object(k_null));
        // Parameters belong to filters by their place in the array. A new filter without
        // parameters puts a null here, so that the old ones do not move to its place.
        array_append(parms->array, decode_parms ? decode_parms : null_object.get());
        obj_ref old_parms;
        if (dictionary_get_value(doc, old_dict, "DecodeParms", old_parms.out()) == 0)
            append_entries_or_object(parms->array, old_parms.get());
        else
            array_append(parms->array, null_object.get());
        dict_set(new_dict->dict, "DecodeParms", parms.get());
    }

    input_stream_ref data(new_memory_input_stream_attach(out_length ? out : nullptr, 0, out_length));
    // The memory stream takes over the block only once it exists; until then out_held still frees
    // it.
    if (out_length && data.get()) out_held.release();
    if (!data.get()) {
        // An empty result: a stream over zero bytes of its own.
        static const uint8_t empty = 0;
        data.s = new_memory_input_stream(&empty, 0, 0, 1);
        if (!data.get()) return QUENZ_PDF_E_NO_MEMORY;
    }
    // A null result is reported as out of memory whatever its reason, a failure to write the
    // Length entry included.
    object* result = pointer_or_null([&] { return new_stream_object(doc, new_dict.get(), data.get()); });
    if (!result) return QUENZ_PDF_E_NO_MEMORY;
    *encoded = result;
    return QUENZ_PDF_OK;
}

// Registers a direct stream with the document and returns a reference to it. In a document without
// encryption the object itself is registered; otherwise an encrypted copy is, and the caller's
// stream keeps its plain bytes.
int new_indirect_reference(QuenzPdfFile_st* doc, object* stream, object** reference) {
    if (!is_direct(stream) || kind_of(stream) != k_stream) return QUENZ_PDF_E_NOT_DIRECT_STREAM;
    if (!doc->security.encrypted()) {
        *reference = document_new_indirect_reference(doc, stream);
        return QUENZ_PDF_OK;
    }
    if (doc->security.password_required()) return QUENZ_PDF_E_PASSWORD_REQUIRED;
    // The copy is encrypted under the number the new reference receives.
    obj_ref dict(copy_dict(stream->stream->dict, true));
    if (!dict) return QUENZ_PDF_E_GENERAL;
    filter_link* stage =
        document_cipher_stage(doc, QUENZ_PDF_FILTER_ENCODE, stream, doc->source.next_free_number(), 0);
    if (!stage) return QUENZ_PDF_E_NO_CIPHER_HANDLER;
    chain_guard guard{stage};
    uint8_t* cipher = nullptr;
    uint64_t cipher_length = 0;
    int rc = raw_through_chain(doc, stream, stage, true, &cipher, &cipher_length);
    if (rc < 0) return rc;
    input_stream_ref data(new_memory_input_stream(cipher, 0, cipher_length, 1));
    // Freed before the result is tested, so both outcomes are covered.
    lib_free(cipher);
    if (!data.get()) return QUENZ_PDF_E_NO_MEMORY;
    obj_ref encrypted_stream(pointer_or_null([&] { return new_stream_object(doc, dict.get(), data.get()); }));
    if (!encrypted_stream) return QUENZ_PDF_E_NO_MEMORY;
    *reference = document_new_indirect_reference(doc, encrypted_stream.get());
    return QUENZ_PDF_OK;
}

}  // namespace

decoded_stream decode_stream(QuenzPdfFile_st* doc, object* stream) {
    object* target = nullptr;
    check(stream_target(stream, &target));
    uint8_t* bytes = nullptr;
    uint64_t length = 0;
    check(decode_all(doc, target, &bytes, &length));
    return {lib_unique<uint8_t>(bytes), length};
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int object_get_stream_dictionary(QuenzPdfObject_st* stream, QuenzPdfObject_st** dictionary) {
    object* s;
    int rc = stream_target(stream, &s);
    if (rc < 0) return rc;
    if (!s->stream->dict) return QUENZ_PDF_E_NO_MEMORY;
    *dictionary = dup(s->stream->dict);
    return QUENZ_PDF_OK;
}

// Gives the length of the raw bytes, not of the decoded data, wherever the position stands.
int object_get_stream_length(QuenzPdfObject_st* stream, uint64_t* length) {
    object* s;
    int rc = stream_target(stream, &s);
    if (rc < 0) return rc;
    *length = s->stream->end - s->stream->start;
    return QUENZ_PDF_OK;
}

int object_stream_seek(QuenzPdfFile_st*, QuenzPdfObject_st* stream, uint64_t offset) {
    object* s;
    int rc = stream_target(stream, &s);
    if (rc < 0) return rc;
    // An offset equal to the length is refused: with 250 bytes, 249 is the last one accepted. An
    // empty stream therefore accepts none, not even 0.
    if (offset >= s->stream->end - s->stream->start) return QUENZ_PDF_E_PAST_END;
    s->stream->position = s->stream->start + offset;
    return QUENZ_PDF_OK;
}

int object_stream_read(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t* buffer, uint32_t count,
                       uint32_t* read) {
    object* s;
    int rc = stream_target(stream, &s);
    if (rc < 0) return rc;
    // Has to come before stream_raw_read, which writes through this pointer first of all.
    if (!read) return QUENZ_PDF_E_ARGUMENT;
    return stream_raw_read(doc, s, buffer, count, read);
}

// Reads exactly count bytes or fails, where object_stream_read may deliver fewer. A failure during
// the loop leaves the bytes read so far in the buffer and the position behind them.
int object_stream_read_n(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t* buffer, uint32_t count) {
    object* s;
    int rc = stream_target(stream, &s);
    if (rc < 0) return rc;
    stream_record* r = s->stream;
    // The position is compared with the end first, because the unsigned difference would wrap to a
    // huge number if it lay beyond. Asking for too much fails before anything is read.
    if (count > (r->position < r->end ? r->end - r->position : 0)) return QUENZ_PDF_E_PAST_END;
    uint32_t done = 0;
    while (done < count) {
        uint32_t got = 0;
        rc = stream_raw_read(doc, s, buffer + done, count - done, &got);
        if (rc < 0) return rc;
        if (got == 0) return QUENZ_PDF_E_END_OF_STREAM;
        done += got;
    }
    return QUENZ_PDF_OK;
}

int object_stream_decode_all(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t** data,
                             uint64_t* length) {
    if (!doc || !stream || !data || !length) return QUENZ_PDF_E_ARGUMENT;
    object* s;
    int rc = stream_target(stream, &s);
    if (rc < 0) return rc;
    return decode_all(doc, s, data, length);
}

// Starts decoding piece by piece, or starts it again from the beginning. Call it before
// object_stream_decode_update, and do not read or seek the stream in between, since both use the
// same position.
int object_stream_decode_init(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream) {
    object* s;
    int rc = stream_target(stream, &s);
    if (rc < 0) return rc;
    filter_link* chain = nullptr;
    rc = build_filter_chain(QUENZ_PDF_FILTER_DECODE, false, doc, s, nullptr, &chain);
    if (rc < 0 && rc != QUENZ_PDF_E_NO_FILTER) return rc;
    stream_record* r = s->stream;
    // The old chain goes only after the new one has been built, so a failed call leaves a decoding
    // in progress as it was.
    free_filter_chain(r->chain);
    // Null for a stream without filters; object_stream_decode_update then hands out the raw
    // pieces.
    r->chain = chain;
    r->decoding = 1;
    if (r->end > r->start) r->position = r->start;
    return QUENZ_PDF_OK;
}

// Each call reads up to one piece of raw bytes and hands out what it decodes to, in a block the
// caller frees. A stream of two and a half pieces takes three calls, and the third sets *finished.
// Callers should loop on *finished, not on the length.
int object_stream_decode_update(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t** data,
                                uint32_t* length, uint32_t* finished) {
    *finished = 0;
    object* s;
    int rc = stream_target(stream, &s);
    if (rc < 0) return rc;
    stream_record* r = s->stream;
    if (!r->decoding) return QUENZ_PDF_E_DECODE_NOT_STARTED;
    lib_unique<uint8_t> raw(static_cast<uint8_t*>(lib_malloc(limits::piece_size)));
    if (!raw) return QUENZ_PDF_E_NO_MEMORY;
    uint32_t got = 0;
    if (r->position < r->end) {
        uint64_t left = r->end - r->position;
        uint32_t want = at_most(left, limits::piece_size);
        // The source may deliver less than was asked for, so the piece is filled by repeated
        // reads. Zero bytes here mean that the source ended too early.
        while (got < want) {
            uint32_t n = 0;
            rc = stream_raw_read(doc, s, raw.get() + got, want - got, &n);
            if (rc == 0 && n == 0) rc = QUENZ_PDF_E_END_OF_STREAM;
            if (rc < 0) return rc;
            got += n;
        }
    }
    // Taken after the read, so the call that gets the last raw bytes also finishes the chain. An
    // empty stream finishes in its first call.
    bool at_end = r->position >= r->end;
    if (!r->chain) {
        *data = raw.release();
        *length = got;
        *finished = at_end ? 1 : 0;
        return QUENZ_PDF_OK;
    }
    uint8_t* piece = nullptr;
    uint32_t piece_length = 0;
    rc = chain_decode_update(r->chain, raw.get(), got, &piece, &piece_length);
    if (rc < 0) return rc;
    lib_unique<uint8_t> piece_held(piece);
    if (!at_end) {
        *data = piece_held.release();
        *length = piece_length;
        return QUENZ_PDF_OK;
    }
    uint8_t* tail = nullptr;
    uint32_t tail_length = 0;
    // Collects what the filters still hold back once their input has ended. It may only follow the
    // last update.
    rc = chain_decode_final(r->chain, &tail, &tail_length);
    if (rc < 0) return rc;
    lib_unique<uint8_t> tail_held(tail);
    // Added in 64 bits because the 32-bit sum could wrap: 0xFFFFFFFF and 1 would give 0, and the
    // copies below would overrun the block.
    if (uint64_t{piece_length} + tail_length > UINT32_MAX) return QUENZ_PDF_E_GENERAL;
    uint32_t total = piece_length + tail_length;
    auto* joined = static_cast<uint8_t*>(lib_malloc(total ? total : 1));
    if (!joined) return QUENZ_PDF_E_NO_MEMORY;
    // An empty part may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (piece_length) std::memcpy(joined, piece, piece_length);
    if (tail_length) std::memcpy(joined + piece_length, tail, tail_length);
    free_filter_chain(r->chain);
    r->chain = nullptr;
    // Ends the decoding of a filtered stream: a further update returns
    // QUENZ_PDF_E_DECODE_NOT_STARTED until the next init.
    r->decoding = 0;
    *data = joined;
    *length = total;
    *finished = 1;
    return QUENZ_PDF_OK;
}

// Makes a stream object over all of data and writes its length into the dictionary passed in,
// which is thereby changed. Callers that need the old dictionary intact pass a copy.
QuenzPdfObject_st* new_stream_object(QuenzPdfFile_st* doc, QuenzPdfObject_st* dictionary,
                                     QuenzPdfInputStream_st* data) {
    if (!doc || !dictionary || !data) return nullptr;
    uint64_t length = 0;
    // A PDF integer is written here as int64_t, so a longer stream could not state its length.
    if (stream_length(data, &length) < 0 || length > static_cast<uint64_t>(INT64_MAX)) return nullptr;
    if (add_integer_in_dictionary(doc, dictionary, "Length", static_cast<int64_t>(length)) < 0)
        return nullptr;
    return new_stream_object(dictionary, data, 0, length);
}

QuenzPdfObject_st* new_stream_indirect_object(QuenzPdfFile_st* doc, uint64_t number, uint32_t generation,
                                              QuenzPdfObject_st* dictionary, QuenzPdfInputStream_st* data) {
    obj_ref stream(new_stream_object(doc, dictionary, data));
    if (!stream) return nullptr;
    return new_indirect(number, generation, stream.get());
}

QuenzPdfObject_st* new_memory_stream_indirect_object(QuenzPdfFile_st* doc, uint64_t number,
                                                     uint32_t generation, QuenzPdfObject_st* dictionary,
                                                     const char* bytes, uint64_t length) {
    static const char empty = 0;
    // A null pointer is accepted for a length of zero only; the static byte then gives the memory
    // stream a valid address.
    if (!bytes && length) return nullptr;
    input_stream_ref data(new_memory_input_stream(bytes ? bytes : &empty, 0, length, 1));
    if (!data.get()) return nullptr;
    return new_stream_indirect_object(doc, number, generation, dictionary, data.get());
}

int stream_encode_by_filter(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, const char* filterName,
                            QuenzPdfObject_st* decodeParms, QuenzPdfObject_st** encoded) {
    if (!doc || !stream || !filterName || !encoded) return QUENZ_PDF_E_ARGUMENT;
    return encode_by_filter(doc, stream, filterName, decodeParms, encoded);
}

int stream_new_indirect_reference(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream,
                                  QuenzPdfObject_st** reference) {
    if (!doc || !stream || !reference) return QUENZ_PDF_E_ARGUMENT;
    return new_indirect_reference(doc, stream, reference);
}

int new_stream_indirect_reference(QuenzPdfFile_st* doc, QuenzPdfObject_st* dictionary,
                                  QuenzPdfInputStream_st* data, QuenzPdfObject_st** reference) {
    if (!doc || !dictionary || !data || !reference) return QUENZ_PDF_E_ARGUMENT;
    // The stream object is an intermediate here: in an encrypted document the reference leads to
    // an encrypted copy of it.
    obj_ref stream(pointer_or_null([&] { return new_stream_object(doc, dictionary, data); }));
    if (!stream) return QUENZ_PDF_E_NO_MEMORY;
    return code_of([&] { return stream_new_indirect_reference(doc, stream.get(), reference); });
}

}  // namespace quenz::pdf
