// Exported functions of the object parser and writer.
#include "core/buffer.h"
#include "core/edge.h"
#include "syntax/byte_source.h"
#include "syntax/char_class.h"
#include "syntax/parser.h"
#include "syntax/writer.h"
#include "text/pdf_string.h"

using namespace quenz::pdf;

namespace {

// The object written by a single-kind writer, read through indirection.
int kind_target(QuenzPdfObject_st* o, uint32_t kind, object** out) {
    // Gives back QUENZ_PDF_E_GENERAL when the object behind the indirection is of another kind
    // than asked for. On any failure *out is left as it was, so callers look at the code first.
    object* t;
    int rc = target_of(o, &t);
    if (rc < 0) return rc;
    if (kind_of(t) != kind) return QUENZ_PDF_E_GENERAL;
    *out = t;
    return QUENZ_PDF_OK;
}

// The checks shared by the writers that take one kind. The null test comes before the object is
// resolved, and write receives the resolved object, not the one passed in: a reference to an array
// reaches it as the array. The code that write returns goes to the caller unchanged.
template <class F>
int write_kind(QuenzPdfBuffer* buffer, QuenzPdfObject_st* object, uint32_t kind, F&& write) {
    if (!buffer || !object) return QUENZ_PDF_E_ARGUMENT;
    quenz::pdf::object* t;
    int rc = kind_target(object, kind, &t);
    if (rc < 0) return rc;
    return write(t);
}

}  // namespace

extern "C" {

int QuenzPdfIsWhiteSpace(int byte) {
    return is_white(byte) ? 1 : 0;
}

int QuenzPdfIsDelimiter(int byte) {
    return is_delimiter(byte) ? 1 : 0;
}

int QuenzPdfSkipWhiteSpace(QuenzPdfInputStream_st* stream) {
    if (!stream) return QUENZ_PDF_E_ARGUMENT;
    byte_source src(stream);
    int rc = src.start();
    if (rc < 0) return rc;
    rc = skip_white(src);
    // sync() runs whether or not the skipping succeeded. Its own code is reported only when
    // skip_white gave no error, so the first failure is the one the caller sees.
    int sync = src.sync();
    return rc < 0 ? rc : sync;
}

int QuenzPdfReadObject(int plain, QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream,
                       QuenzPdfObject_st* owner, QuenzPdfObject_st** object) {
    if (!stream || !object) return QUENZ_PDF_E_ARGUMENT;
    return parse_object(plain != 0, file, stream, owner, object);
}

// Reads the digits behind a decimal point. Leading zeros would be lost in the value alone, so the
// digit count goes with it: "05" gives fraction 5 and digits 2, "5" gives 5 and 1. With no digit
// at all both are 0 and the call succeeds.
int QuenzPdfReadFractionalPart(QuenzPdfInputStream_st* stream, uint32_t* fraction, uint32_t* digits) {
    if (!stream || !fraction || !digits) return QUENZ_PDF_E_ARGUMENT;
    byte_source src(stream);
    int rc = src.start();
    if (rc < 0) return rc;
    uint64_t value = 0;
    uint32_t count = 0;
    bool exact = true;
    for (;;) {
        uint8_t c;
        rc = src.get(&c);
        // Running out of data ends the digits like any other byte would; it is no error here.
        if (rc == QUENZ_PDF_E_END_OF_STREAM) break;
        if (rc < 0) return rc;
        if (!is_digit(c)) {
            // The byte that ends the digits is not part of them and is left for the next reader.
            src.unget();
            break;
        }
        // Nine digits reach 999999999 at most, which fits the 32-bit result. A tenth digit,
        // leading zeros counted, makes the number too long, but the loop goes on so that the whole
        // run of digits is consumed.
        if (count == 9) exact = false;
        if (exact) value = value * 10 + static_cast<unsigned>(c - '0');
        if (count < UINT32_MAX) ++count;
    }
    // The source is synced before the length is judged, so a number refused for too many digits
    // has still been read past. fraction and digits are written only on success.
    rc = src.sync();
    if (rc < 0) return rc;
    if (!exact) return QUENZ_PDF_E_GENERAL;
    *fraction = static_cast<uint32_t>(value);
    *digits = count;
    return QUENZ_PDF_OK;
}

int QuenzPdfWriteObjectInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    // The object goes in as given, without kind_target: unlike the writers for a single kind, this
    // one does not resolve a reference first.
    return write_object(buffer, file, object, write_as::value);
}

int QuenzPdfWriteIndirectObjectInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                        QuenzPdfObject_st* object) {
    return write_object(buffer, file, object, write_as::top_level);
}

int QuenzPdfWriteBooleanInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* object) {
    return write_kind(buffer, object, k_boolean,
                      [&](quenz::pdf::object* t) { return write_boolean(buffer, t); });
}

int QuenzPdfWriteIntegerInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* object) {
    return write_kind(buffer, object, k_integer,
                      [&](quenz::pdf::object* t) { return write_number(buffer, t); });
}

int QuenzPdfWriteRealInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* object) {
    // Done by hand because write_kind accepts a single kind, while an integer is also welcome
    // where a real is asked for.
    if (!buffer || !object) return QUENZ_PDF_E_ARGUMENT;
    quenz::pdf::object* t;
    int rc = target_of(object, &t);
    if (rc < 0) return rc;
    if (kind_of(t) != k_real && kind_of(t) != k_integer) return QUENZ_PDF_E_GENERAL;
    return write_number(buffer, t);
}

int QuenzPdfWriteNameInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* object) {
    return write_kind(buffer, object, k_name, [&](quenz::pdf::object* t) { return write_name(buffer, t); });
}

int QuenzPdfWriteNullInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* object) {
    return write_kind(buffer, object, k_null,
                      [&](quenz::pdf::object*) { return buffer_add(buffer, "null"); });
}

int QuenzPdfWriteArrayInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    // Only the kind check sets this apart from the general writer. The resolved object is what
    // gets written, so a caller holding a reference gets the array's own text.
    return write_kind(buffer, object, k_array,
                      [&](quenz::pdf::object* t) { return write_object(buffer, file, t, write_as::value); });
}

int QuenzPdfWriteDictionaryInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                    QuenzPdfObject_st* object) {
    return write_kind(buffer, object, k_dictionary,
                      [&](quenz::pdf::object* t) { return write_object(buffer, file, t, write_as::value); });
}

int QuenzPdfWriteStreamInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return write_kind(buffer, object, k_stream,
                      [&](quenz::pdf::object* t) { return write_object(buffer, file, t, write_as::value); });
}

int QuenzPdfObjectEncode(QuenzPdfFile_st* file, QuenzPdfObject_st* object, uint8_t** data, uint64_t* length) {
    if (!object || !data || !length) return QUENZ_PDF_E_ARGUMENT;
    scoped_buffer buffer;
    int rc = buffer.init(256);
    if (rc < 0) return rc;
    // Output goes to a local buffer first, so *data and *length stay untouched if writing fails.
    // On success the length is taken before release() hands the bytes over to the caller.
    rc = write_object(buffer.get(), file, object, write_as::value);
    if (rc < 0) return rc;
    *length = buffer.length();
    *data = buffer.release();
    return QUENZ_PDF_OK;
}

}  // extern "C"
