// The exported stream functions: argument checks, then one call inside.
#include "core/edge.h"
#include "stream/stream_object.h"

using namespace quenz::pdf;

extern "C" {

int QuenzPdfObjectGetStreamDictionary(QuenzPdfObject_st* stream, QuenzPdfObject_st** dictionary) {
    return pdf_c_edge([&]() -> int {
        // The out pointer is tested along with the stream, so object_get_stream_dictionary is
        // entered with both set.
        if (!stream || !dictionary) return QUENZ_PDF_E_ARGUMENT;
        return object_get_stream_dictionary(stream, dictionary);
    });
}

// Lengths and offsets are 64 bits wide, while a single read takes a 32-bit count. A stream of
// 5368709120 bytes cannot be fetched in one read, since a count ends at 4294967295.
int QuenzPdfObjectGetStreamLength(QuenzPdfObject_st* stream, uint64_t* length) {
    return pdf_c_edge([&]() -> int {
        if (!stream || !length) return QUENZ_PDF_E_ARGUMENT;
        return object_get_stream_length(stream, length);
    });
}

int QuenzPdfObjectStreamSeek(QuenzPdfFile_st* file, QuenzPdfObject_st* stream, uint64_t offset) {
    return pdf_c_edge([&] { return object_stream_seek(file, stream, offset); });
}

int QuenzPdfObjectStreamRead(QuenzPdfFile_st* document, QuenzPdfObject_st* stream, uint8_t* buffer,
                             uint32_t count, uint32_t* read) {
    return pdf_c_edge([&]() -> int {
        // A null buffer is accepted if count is 0, so an empty read needs no storage. With a count
        // of 16 the same null buffer gives QUENZ_PDF_E_ARGUMENT. read is not part of the test and
        // is passed on even when null.
        if (!document || !stream || (!buffer && count)) return QUENZ_PDF_E_ARGUMENT;
        return object_stream_read(document, stream, buffer, count, read);
    });
}

// Unlike QuenzPdfObjectStreamRead, this has no out parameter for the number of bytes read, so the
// status is the caller's only sign of whether the request was met.
int QuenzPdfObjectStreamReadN(QuenzPdfFile_st* document, QuenzPdfObject_st* stream, uint8_t* buffer,
                              uint32_t count) {
    return pdf_c_edge([&]() -> int {
        if (!document || !stream || (!buffer && count)) return QUENZ_PDF_E_ARGUMENT;
        return object_stream_read_n(document, stream, buffer, count);
    });
}

// The whole result comes back through one pointer and a 64-bit length, in contrast to the update
// call below, whose pieces have a 32-bit length.
int QuenzPdfObjectStreamDecodeAll(QuenzPdfFile_st* document, QuenzPdfObject_st* stream, uint8_t** data,
                                  uint64_t* length) {
    return pdf_c_edge([&] { return object_stream_decode_all(document, stream, data, length); });
}

int QuenzPdfObjectStreamDecodeInit(QuenzPdfFile_st* document, QuenzPdfObject_st* stream) {
    return pdf_c_edge([&]() -> int {
        if (!document || !stream) return QUENZ_PDF_E_ARGUMENT;
        return object_stream_decode_init(document, stream);
    });
}

int QuenzPdfObjectStreamDecodeUpdate(QuenzPdfFile_st* document, QuenzPdfObject_st* stream, uint8_t** data,
                                     uint32_t* length, uint32_t* finished) {
    return pdf_c_edge([&]() -> int {
        // finished is as mandatory as data and length: the end of decoding is reported there,
        // apart from the status, so a caller cannot leave it out.
        if (!document || !stream || !data || !length || !finished) return QUENZ_PDF_E_ARGUMENT;
        return object_stream_decode_update(document, stream, data, length, finished);
    });
}

// The new stream is the return value and no object number is involved. The two indirect forms that
// follow take a number and generation chosen by the caller.
QuenzPdfObject_st* QuenzPdfNewStream(QuenzPdfFile_st* document, QuenzPdfObject_st* dictionary,
                                     QuenzPdfInputStream_st* data) {
    return pdf_c_edge_ptr([&] { return new_stream_object(document, dictionary, data); });
}

QuenzPdfObject_st* QuenzPdfNewStreamIndirectObject(QuenzPdfFile_st* document, uint64_t number,
                                                   uint32_t generation, QuenzPdfObject_st* dictionary,
                                                   QuenzPdfInputStream_st* data) {
    return pdf_c_edge_ptr(
        [&] { return new_stream_indirect_object(document, number, generation, dictionary, data); });
}

// The bytes come with an explicit 64-bit length and are not measured as text here, so zero bytes
// among them do not shorten the count.
QuenzPdfObject_st* QuenzPdfNewMemoryStreamIndirectObject(QuenzPdfFile_st* document, uint64_t number,
                                                         uint32_t generation, QuenzPdfObject_st* dictionary,
                                                         const char* bytes, uint64_t length) {
    return pdf_c_edge_ptr([&] {
        return new_memory_stream_indirect_object(document, number, generation, dictionary, bytes, length);
    });
}

// The result is delivered through encoded as a separate object pointer, and the return value is a
// status. None of the arguments, decodeParms included, is tested at this level.
int QuenzPdfStreamEncodeByFilter(QuenzPdfFile_st* document, QuenzPdfObject_st* stream, const char* filterName,
                                 QuenzPdfObject_st* decodeParms, QuenzPdfObject_st** encoded) {
    return pdf_c_edge(
        [&] { return stream_encode_by_filter(document, stream, filterName, decodeParms, encoded); });
}

int QuenzPdfStreamNewIndirectReference(QuenzPdfFile_st* document, QuenzPdfObject_st* stream,
                                       QuenzPdfObject_st** reference) {
    return pdf_c_edge([&] { return stream_new_indirect_reference(document, stream, reference); });
}

// This takes a dictionary and data where QuenzPdfStreamNewIndirectReference takes a finished
// stream object. The names differ just in word order, so check which of the two a call needs.
int QuenzPdfNewStreamIndirectReference(QuenzPdfFile_st* document, QuenzPdfObject_st* dictionary,
                                       QuenzPdfInputStream_st* data, QuenzPdfObject_st** reference) {
    return pdf_c_edge([&] { return new_stream_indirect_reference(document, dictionary, data, reference); });
}

}  // extern "C"
