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

object* new_stream_object(object* dict, input_stream* source, uint64_t start, uint64_t end) {
    auto* s = make_record<stream_record>();
    s->start = start;
    s->end = end;
    s->position = start;
    object* o;
    try {
        o = new_object(k_stream);
    } catch (...) {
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

namespace {

// Up to count raw bytes from the stream's position; 0 at the end of the raw
// data.
uint32_t raw_read(QuenzPdfFile_st* doc, object* stream, uint8_t* buffer, uint32_t count) {
    stream_record* s = stream->stream;
    if (s->position >= s->end || count == 0) return 0;
    input_stream* in = s->source ? s->source : (doc ? doc->source.input() : nullptr);
    if (!in) throw pdf_error(QUENZ_PDF_E_NO_INPUT);
    uint32_t want = at_most(s->end - s->position, count);
    check(stream_seek(in, s->position));
    uint32_t got = 0;
    check(stream_read(in, buffer, want, &got));
    if (got > want) throw pdf_error(QUENZ_PDF_E_GENERAL);
    s->position += got;
    return got;
}

// Exactly count raw bytes; a stream that ends before gives -5.
void raw_read_exactly(QuenzPdfFile_st* doc, object* stream, uint8_t* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        uint32_t got = raw_read(doc, stream, buffer + done, count - done);
        if (got == 0) throw pdf_error(QUENZ_PDF_E_END_OF_STREAM);
        done += got;
    }
}

}  // namespace

int stream_raw_read(QuenzPdfFile_st* doc, object* stream, uint8_t* buffer, uint32_t count,
                    uint32_t* read) noexcept {
    // The writer copies raw data with it and answers its own codes.
    *read = 0;
    return code_of([&] {
        *read = raw_read(doc, stream, buffer, count);
        return QUENZ_PDF_OK;
    });
}

decoded_stream stream_raw_read_all(QuenzPdfFile_st* doc, object* stream) {
    stream_record* s = stream->stream;
    uint64_t total = s->end - s->start;
    if (total > SIZE_MAX) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    lib_unique<uint8_t> raw(static_cast<uint8_t*>(lib_malloc(total ? total : 1)));
    if (!raw) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    s->position = s->start;
    for (uint64_t done = 0; done < total;) {
        const uint32_t piece = at_most(total - done, limits::piece_size);
        raw_read_exactly(doc, stream, raw.get() + done, piece);
        done += piece;
    }
    return {std::move(raw), total};
}

namespace {

// Frees a filter chain when the scope ends.
struct chain_guard {
    filter_link* c;
    ~chain_guard() { free_filter_chain(c); }
};

// A stream's raw bytes through a filter chain, encoding or decoding.
decoded_stream raw_through_chain(QuenzPdfFile_st* doc, object* stream, filter_link* chain, bool encode) {
    decoded_stream raw = stream_raw_read_all(doc, stream);
    uint8_t* out = nullptr;
    uint64_t out_length = 0;
    if (encode)
        chain_encode(chain, raw.bytes.get(), raw.length, &out, &out_length);
    else
        chain_decode(chain, raw.bytes.get(), raw.length, &out, &out_length);
    return {lib_unique<uint8_t>(out), out_length};
}

// The direct stream `stream` decoded: its raw bytes when it has no filter.
decoded_stream decode_all(QuenzPdfFile_st* doc, object* stream) {
    chain_guard guard{build_filter_chain(QUENZ_PDF_FILTER_DECODE, false, doc, stream, nullptr)};
    if (!guard.c) return stream_raw_read_all(doc, stream);
    return raw_through_chain(doc, stream, guard.c, false);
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

void append_entries_or_object(array_record* into, object* value) {
    array_record* a;
    if (value && as_array(value, &a) == 0) {
        for (uint32_t i = 0; i < a->count; ++i) array_append(into, a->items[i]);
    } else if (value) {
        array_append(into, value);
    }
}

object* encode_by_filter(QuenzPdfFile_st* doc, object* stream, const char* filter_name,
                         object* decode_parms) {
    object* s;
    check(stream_target(stream, &s));
    object* old_dict = s->stream->dict;
    obj_ref new_dict(dup_stream_dict(old_dict, filter_name, decode_parms));
    if (!new_dict) throw pdf_error(QUENZ_PDF_E_GENERAL);

    chain_guard guard{build_filter_chain(QUENZ_PDF_FILTER_ENCODE, true, doc, s, new_dict.get())};
    if (!guard.c) throw pdf_error(QUENZ_PDF_E_NO_FILTER);
    decoded_stream encoded = raw_through_chain(doc, s, guard.c, true);
    uint8_t* out = encoded.bytes.get();
    const uint64_t out_length = encoded.length;
    lib_unique<uint8_t>& out_held = encoded.bytes;

    // The old filters stay behind the new one.
    obj_ref old_filter;
    if (dictionary_get_value(doc, old_dict, "Filter", old_filter.out()) == 0 &&
        !object_is_null(old_filter.get())) {
        uint32_t kind = object_get_type(old_filter.get()) & QUENZ_PDF_KIND_MASK;
        if (kind != k_name && kind != k_array) throw pdf_error(QUENZ_PDF_E_BAD_FILTER);
        obj_ref filters(new_array(8));
        obj_ref name(new_name(filter_name, std::strlen(filter_name)));
        array_append(filters->array, name.get());
        append_entries_or_object(filters->array, old_filter.get());
        dict_set(new_dict->dict, "Filter", filters.get());

        obj_ref parms(new_array(8));
        obj_ref null_object(new_object(k_null));
        array_append(parms->array, decode_parms ? decode_parms : null_object.get());
        obj_ref old_parms;
        if (dictionary_get_value(doc, old_dict, "DecodeParms", old_parms.out()) == 0)
            append_entries_or_object(parms->array, old_parms.get());
        else
            array_append(parms->array, null_object.get());
        dict_set(new_dict->dict, "DecodeParms", parms.get());
    }

    input_stream_ref data(new_memory_input_stream_attach(out_length ? out : nullptr, 0, out_length));
    if (out_length && data.get()) out_held.release();
    if (!data.get()) {
        // An empty result: a stream over zero bytes of its own.
        static const uint8_t empty = 0;
        data.s = new_memory_input_stream(&empty, 0, 0, 1);
        if (!data.get()) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    }
    object* result = pointer_or_null([&] { return new_stream_object(doc, new_dict.get(), data.get()); });
    if (!result) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    return result;
}

object* new_indirect_reference(QuenzPdfFile_st* doc, object* stream) {
    if (!is_direct(stream) || kind_of(stream) != k_stream) throw pdf_error(QUENZ_PDF_E_NOT_DIRECT_STREAM);
    if (!doc->security.encrypted()) return document_new_indirect_reference(doc, stream);
    if (doc->security.password_required()) throw pdf_error(QUENZ_PDF_E_PASSWORD_REQUIRED);
    // The copy is encrypted under the number the new reference receives.
    obj_ref dict(copy_dict(stream->stream->dict, true));
    if (!dict) throw pdf_error(QUENZ_PDF_E_GENERAL);
    chain_guard guard{
        document_cipher_stage(doc, QUENZ_PDF_FILTER_ENCODE, stream, doc->source.next_free_number(), 0)};
    if (!guard.c) throw pdf_error(QUENZ_PDF_E_NO_CIPHER_HANDLER);
    decoded_stream cipher = raw_through_chain(doc, stream, guard.c, true);
    input_stream_ref data(new_memory_input_stream(cipher.bytes.get(), 0, cipher.length, 1));
    cipher.bytes.reset();
    if (!data.get()) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    obj_ref encrypted_stream(pointer_or_null([&] { return new_stream_object(doc, dict.get(), data.get()); }));
    if (!encrypted_stream) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    return document_new_indirect_reference(doc, encrypted_stream.get());
}

}  // namespace

decoded_stream decode_stream(QuenzPdfFile_st* doc, object* stream) {
    object* target = nullptr;
    check(stream_target(stream, &target));
    return decode_all(doc, target);
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

namespace {

// The direct stream behind a handle, or its code thrown.
object* stream_of(QuenzPdfObject_st* handle) {
    object* s;
    check(stream_target(handle, &s));
    return s;
}

}  // namespace

int object_get_stream_dictionary(QuenzPdfObject_st* stream, QuenzPdfObject_st** dictionary) {
    object* s = stream_of(stream);
    if (!s->stream->dict) return QUENZ_PDF_E_NO_MEMORY;
    *dictionary = dup(s->stream->dict);
    return QUENZ_PDF_OK;
}

int object_get_stream_length(QuenzPdfObject_st* stream, uint64_t* length) {
    object* s = stream_of(stream);
    *length = s->stream->end - s->stream->start;
    return QUENZ_PDF_OK;
}

int object_stream_seek(QuenzPdfFile_st*, QuenzPdfObject_st* stream, uint64_t offset) {
    object* s = stream_of(stream);
    if (offset >= s->stream->end - s->stream->start) return QUENZ_PDF_E_PAST_END;
    s->stream->position = s->stream->start + offset;
    return QUENZ_PDF_OK;
}

int object_stream_read(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t* buffer, uint32_t count,
                       uint32_t* read) {
    object* s = stream_of(stream);
    if (!read) return QUENZ_PDF_E_ARGUMENT;
    *read = 0;
    *read = raw_read(doc, s, buffer, count);
    return QUENZ_PDF_OK;
}

int object_stream_read_n(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t* buffer, uint32_t count) {
    object* s = stream_of(stream);
    stream_record* r = s->stream;
    if (count > (r->position < r->end ? r->end - r->position : 0)) return QUENZ_PDF_E_PAST_END;
    raw_read_exactly(doc, s, buffer, count);
    return QUENZ_PDF_OK;
}

int object_stream_decode_all(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t** data,
                             uint64_t* length) {
    // Also called where a failure is only a code (the object lookup, the
    // cross-reference reader, the object comparison).
    return code_of([&] {
        if (!doc || !stream || !data || !length) return QUENZ_PDF_E_ARGUMENT;
        decoded_stream decoded = decode_all(doc, stream_of(stream));
        *length = decoded.length;
        *data = decoded.bytes.release();
        return QUENZ_PDF_OK;
    });
}

int object_stream_decode_init(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream) {
    object* s = stream_of(stream);
    filter_link* chain = build_filter_chain(QUENZ_PDF_FILTER_DECODE, false, doc, s, nullptr);
    stream_record* r = s->stream;
    free_filter_chain(r->chain);
    r->chain = chain;
    r->decoding = 1;
    if (r->end > r->start) r->position = r->start;
    return QUENZ_PDF_OK;
}

int object_stream_decode_update(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t** data,
                                uint32_t* length, uint32_t* finished) {
    *finished = 0;
    object* s = stream_of(stream);
    stream_record* r = s->stream;
    if (!r->decoding) return QUENZ_PDF_E_DECODE_NOT_STARTED;
    lib_unique<uint8_t> raw(static_cast<uint8_t*>(lib_malloc(limits::piece_size)));
    if (!raw) return QUENZ_PDF_E_NO_MEMORY;
    uint32_t got = 0;
    if (r->position < r->end) {
        got = at_most(r->end - r->position, limits::piece_size);
        raw_read_exactly(doc, s, raw.get(), got);
    }
    bool at_end = r->position >= r->end;
    if (!r->chain) {
        *data = raw.release();
        *length = got;
        *finished = at_end ? 1 : 0;
        return QUENZ_PDF_OK;
    }
    uint8_t* piece = nullptr;
    uint32_t piece_length = 0;
    chain_decode_update(r->chain, raw.get(), got, &piece, &piece_length);
    lib_unique<uint8_t> piece_held(piece);
    if (!at_end) {
        *data = piece_held.release();
        *length = piece_length;
        return QUENZ_PDF_OK;
    }
    uint8_t* tail = nullptr;
    uint32_t tail_length = 0;
    chain_decode_final(r->chain, &tail, &tail_length);
    lib_unique<uint8_t> tail_held(tail);
    if (uint64_t{piece_length} + tail_length > UINT32_MAX) return QUENZ_PDF_E_GENERAL;
    uint32_t total = piece_length + tail_length;
    auto* joined = static_cast<uint8_t*>(lib_malloc(total ? total : 1));
    if (!joined) return QUENZ_PDF_E_NO_MEMORY;
    if (piece_length) std::memcpy(joined, piece, piece_length);
    if (tail_length) std::memcpy(joined + piece_length, tail, tail_length);
    free_filter_chain(r->chain);
    r->chain = nullptr;
    r->decoding = 0;
    *data = joined;
    *length = total;
    *finished = 1;
    return QUENZ_PDF_OK;
}

QuenzPdfObject_st* new_stream_object(QuenzPdfFile_st* doc, QuenzPdfObject_st* dictionary,
                                     QuenzPdfInputStream_st* data) {
    if (!doc || !dictionary || !data) return nullptr;
    uint64_t length = 0;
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
    if (!bytes && length) return nullptr;
    input_stream_ref data(new_memory_input_stream(bytes ? bytes : &empty, 0, length, 1));
    if (!data.get()) return nullptr;
    return new_stream_indirect_object(doc, number, generation, dictionary, data.get());
}

int stream_encode_by_filter(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, const char* filterName,
                            QuenzPdfObject_st* decodeParms, QuenzPdfObject_st** encoded) {
    if (!doc || !stream || !filterName || !encoded) return QUENZ_PDF_E_ARGUMENT;
    *encoded = encode_by_filter(doc, stream, filterName, decodeParms);
    return QUENZ_PDF_OK;
}

int stream_new_indirect_reference(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream,
                                  QuenzPdfObject_st** reference) {
    // The appearance writer calls it for a code.
    return code_of([&] {
        if (!doc || !stream || !reference) return QUENZ_PDF_E_ARGUMENT;
        *reference = new_indirect_reference(doc, stream);
        return QUENZ_PDF_OK;
    });
}

int new_stream_indirect_reference(QuenzPdfFile_st* doc, QuenzPdfObject_st* dictionary,
                                  QuenzPdfInputStream_st* data, QuenzPdfObject_st** reference) {
    if (!doc || !dictionary || !data || !reference) return QUENZ_PDF_E_ARGUMENT;
    obj_ref stream(pointer_or_null([&] { return new_stream_object(doc, dictionary, data); }));
    if (!stream) return QUENZ_PDF_E_NO_MEMORY;
    return stream_new_indirect_reference(doc, stream.get(), reference);
}

}  // namespace quenz::pdf
