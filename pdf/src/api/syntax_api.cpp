// The exported syntax functions: argument checks, then one call inside.
#include "core/edge.h"
#include "syntax/object_syntax.h"

using namespace quenz::pdf;

extern "C" {

// The yes or no answer is the return value itself. The parameter is an int and is not limited to 0
// to 255 here, so other values reach is_white_space_byte unchanged.
int QuenzPdfIsWhiteSpace(int byte) {
    return pdf_c_edge([&] { return is_white_space_byte(byte); });
}

int QuenzPdfIsDelimiter(int byte) {
    return pdf_c_edge([&] { return is_delimiter_byte(byte); });
}

int QuenzPdfSkipWhiteSpace(QuenzPdfInputStream_st* stream) {
    return pdf_c_edge([&]() -> int {
        // Skipping moves the stream's read position, so there must be a stream; its result is
        // returned unchanged.
        if (!stream) return QUENZ_PDF_E_ARGUMENT;
        return skip_white_space(stream);
    });
}

int QuenzPdfReadObject(int plain, QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream,
                       QuenzPdfObject_st* owner, QuenzPdfObject_st** object) {
    return pdf_c_edge([&]() -> int {
        // Only the input stream and the place for the result are required here. file and owner may
        // be null as far as this test goes, and plain is passed on without being interpreted.
        if (!stream || !object) return QUENZ_PDF_E_ARGUMENT;
        return read_object_from(plain, file, stream, owner, object);
    });
}

int QuenzPdfReadFractionalPart(QuenzPdfInputStream_st* stream, uint32_t* fraction, uint32_t* digits) {
    return pdf_c_edge([&]() -> int {
        // Both results are required because the digits read as an integer do not tell where they
        // stood: 5 could come from .5 or .05. The digit count, 1 or 2, makes the difference.
        if (!stream || !fraction || !digits) return QUENZ_PDF_E_ARGUMENT;
        // No status is taken from this call, so QUENZ_PDF_OK means that it returned, not that any
        // digits were present.
        read_fractional_part(stream, fraction, digits);
        return QUENZ_PDF_OK;
    });
}

// This is the general writer; the functions below it call one writer per kind of object directly.
// Buffer and object are not tested here before the call.
int QuenzPdfWriteObjectInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return write_object_in_buffer(buffer, file, object); });
}

int QuenzPdfWriteBooleanInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return write_boolean_in_buffer(buffer, file, object); });
}

int QuenzPdfWriteIntegerInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return write_integer_in_buffer(buffer, file, object); });
}

int QuenzPdfWriteRealInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge([&]() -> int {
        // file is left out of the test, so a null file goes on to write_real_in_buffer.
        if (!buffer || !object) return QUENZ_PDF_E_ARGUMENT;
        return write_real_in_buffer(buffer, file, object);
    });
}

int QuenzPdfWriteNameInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return write_name_in_buffer(buffer, file, object); });
}

int QuenzPdfWriteNullInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return write_null_in_buffer(buffer, file, object); });
}

int QuenzPdfWriteArrayInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return write_array_in_buffer(buffer, file, object); });
}

int QuenzPdfWriteDictionaryInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                    QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return write_dictionary_in_buffer(buffer, file, object); });
}

int QuenzPdfWriteStreamInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return write_stream_in_buffer(buffer, file, object); });
}

// The arguments match those of the plain writers, so the compiler cannot tell if the wrong one is
// called. What sets this one apart is the inner function it forwards to.
int QuenzPdfWriteIndirectObjectInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                        QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return write_indirect_object_in_buffer(buffer, file, object); });
}

int QuenzPdfObjectEncode(QuenzPdfFile_st* file, QuenzPdfObject_st* object, uint8_t** data, uint64_t* length) {
    return pdf_c_edge([&]() -> int {
        // The object and both out pointers are required, while file is passed on even when null.
        if (!object || !data || !length) return QUENZ_PDF_E_ARGUMENT;
        // The encoded bytes and their length are delivered through the out pointers; QUENZ_PDF_OK
        // is returned once the call comes back.
        object_encode(file, object, data, length);
        return QUENZ_PDF_OK;
    });
}

}  // extern "C"
