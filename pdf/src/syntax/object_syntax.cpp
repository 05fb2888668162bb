// Exported functions of the object parser and writer.
#include "syntax/object_syntax.h"

#include "core/buffer.h"
#include "core/edge.h"
#include "syntax/byte_source.h"
#include "syntax/char_class.h"
#include "syntax/parser.h"
#include "syntax/writer.h"
#include "text/pdf_string.h"

using namespace quenz::pdf;

namespace {

// Every function here runs only inside the exports' edge: a failure is
// thrown as a pdf_error carrying its code, and a function that ends with a
// writer answers the writer's code.

// The object written by a writer of some kinds, read through indirection:
// throws target_of's code, or QUENZ_PDF_E_GENERAL for another kind.
template <class... Kinds>
object* kind_target(QuenzPdfObject_st* o, Kinds... kinds) {
    object* t = target_of(o);
    // The fold is true only when t differs from each kind listed. With k_real and k_integer and an
    // integer t, the second comparison is false and nothing is thrown.
    if (((kind_of(t) != kinds) && ...)) throw pdf_error(QUENZ_PDF_E_GENERAL);
    return t;
}

// Null arguments are answered as a code before anything is resolved. The callback gets the object
// behind any reference, already of the wanted kind, and its code is returned unchanged.
template <class F>
int write_kind(QuenzPdfBuffer* buffer, QuenzPdfObject_st* obj, uint32_t kind, F&& write) {
    if (!buffer || !obj) return QUENZ_PDF_E_ARGUMENT;
    return write(kind_target(obj, kind));
}

}  // namespace

namespace quenz::pdf {

// NUL counts as white space here, as PDF syntax has it; a value outside the byte range, such as
// -1, gives 0.
int is_white_space_byte(int byte) {
    return is_white(byte) ? 1 : 0;
}

int is_delimiter_byte(int byte) {
    return is_delimiter(byte) ? 1 : 0;
}

// White space that runs to the end of the data is a success. A comment cut off by the end before
// its line end fails with the end-of-stream code.
int skip_white_space(QuenzPdfInputStream_st* stream) {
    byte_source src(stream);
    check(src.start());
    int rc = skip_white(src);
    // The stream is brought to where the scan stopped, failed or not.
    int sync = src.sync();
    // The scan's failure takes precedence; sync's code is returned only when the scan succeeded.
    check(rc);
    return sync;
}

int read_object_from(int plain, QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream,
                     QuenzPdfObject_st* owner, QuenzPdfObject_st** out) {
    // parse_object catches its own failures and answers a code. The flag ends up on the strings
    // read: nonzero marks them plain, zero marks them sealed.
    return parse_object(plain != 0, file, stream, owner, out);
}

// Reads a run of digits as a whole number together with its digit count, so that leading zeros are
// not lost: "050" gives fraction 50 and digits 3. No digits at all is a success with 0 and 0.
void read_fractional_part(QuenzPdfInputStream_st* stream, uint32_t* fraction, uint32_t* digits) {
    byte_source src(stream);
    check(src.start());
    uint64_t value = 0;
    uint32_t count = 0;
    bool exact = true;
    for (;;) {
        uint8_t c;
        int rc = src.get(&c);
        if (rc == QUENZ_PDF_E_END_OF_STREAM) break;
        check(rc);
        if (!is_digit(c)) {
            src.unget();
            break;
        }
        // Nine digits reach at most 999999999, which fits the 32-bit result. A tenth digit, even a
        // zero, ends the accumulation, but the loop goes on to consume the rest of the run.
        if (count == 9) exact = false;
        if (exact) value = value * 10 + static_cast<unsigned>(c - '0');
        if (count < UINT32_MAX) ++count;
    }
    // Done before the test of exact, so the stream stands behind the whole run of digits even when
    // there were too many.
    check(src.sync());
    if (!exact) throw pdf_error(QUENZ_PDF_E_GENERAL);
    *fraction = static_cast<uint32_t>(value);
    *digits = count;
}

int write_object_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* obj) {
    return write_object(buffer, file, obj, write_as::value);
}

int write_indirect_object_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* obj) {
    return write_object(buffer, file, obj, write_as::top_level);
}

int write_boolean_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj) {
    return write_kind(buffer, obj, k_boolean,
                      [&](quenz::pdf::object* t) { return write_boolean(buffer, t); });
}

int write_integer_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj) {
    return write_kind(buffer, obj, k_integer, [&](quenz::pdf::object* t) { return write_number(buffer, t); });
}

// Accepts an integer as well as a real, while write_integer_in_buffer refuses a real.
int write_real_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj) {
    return write_number(buffer, kind_target(obj, k_real, k_integer));
}

int write_name_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj) {
    return write_kind(buffer, obj, k_name, [&](quenz::pdf::object* t) { return write_name(buffer, t); });
}

int write_null_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj) {
    return write_kind(buffer, obj, k_null, [&](quenz::pdf::object*) { return buffer_add(buffer, "null"); });
}

int write_array_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* obj) {
    // The resolved array is written, not obj, so a reference passed in does not itself reach
    // write_object.
    return write_kind(buffer, obj, k_array,
                      [&](quenz::pdf::object* t) { return write_object(buffer, file, t, write_as::value); });
}

int write_dictionary_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* obj) {
    // A stream object is refused here although it carries a dictionary, since its kind is
    // k_stream.
    return write_kind(buffer, obj, k_dictionary,
                      [&](quenz::pdf::object* t) { return write_object(buffer, file, t, write_as::value); });
}

int write_stream_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* obj) {
    return write_kind(buffer, obj, k_stream,
                      [&](quenz::pdf::object* t) { return write_object(buffer, file, t, write_as::value); });
}

void object_encode(QuenzPdfFile_st* file, QuenzPdfObject_st* obj, uint8_t** data, uint64_t* length) {
    scoped_buffer buffer;
    check(buffer.init(256));
    // Both checks throw before either output is assigned, so a failure leaves the caller's data
    // and length as they were. The length is read while the buffer still holds its block, ahead of
    // release().
    check(write_object(buffer.get(), file, obj, write_as::value));
    *length = buffer.length();
    *data = buffer.release();
}

}  // namespace quenz::pdf
