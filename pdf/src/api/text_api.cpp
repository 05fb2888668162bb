// The exported text functions: argument checks, then one call inside.
#include "core/edge.h"
#include "text/real_values.h"
#include "text/string_values.h"

using namespace quenz::pdf;

extern "C" {

// The number comes out as a double, which holds most decimal fractions only approximately: 0.1 has
// no exact double. QuenzPdfObjectGetRealString hands out text instead.
int QuenzPdfObjectGetReal(QuenzPdfObject_st* object, double* value) {
    return pdf_c_edge([&] { return object_get_real(object, value); });
}

int QuenzPdfObjectGetRealString(QuenzPdfObject_st* object, char** text) {
    return pdf_c_edge([&] { return object_get_real_string(object, text); });
}

QuenzPdfObject_st* QuenzPdfNewRealString(const char* text) {
    return pdf_c_edge_ptr([&] { return new_real_string(text); });
}

// decimals comes before value. Both are arithmetic types, so swapped arguments would convert
// silently: a call with (1.5, 2) would arrive as decimals 1 and value 2.0.
QuenzPdfObject_st* QuenzPdfNewRealFromDouble(uint32_t decimals, double value) {
    return pdf_c_edge_ptr([&] { return new_real_from_double(decimals, value); });
}

// The outcome is returned as an object pointer, and there is no status to say why a null came
// back.
QuenzPdfObject_st* QuenzPdfRealAdd(QuenzPdfObject_st* a, QuenzPdfObject_st* b) {
    return pdf_c_edge_ptr([&] { return real_add(a, b); });
}

QuenzPdfObject_st* QuenzPdfRealSub(QuenzPdfObject_st* a, QuenzPdfObject_st* b) {
    return pdf_c_edge_ptr([&] { return real_sub(a, b); });
}

int QuenzPdfObjectGetStringType(QuenzPdfObject_st* string, uint32_t* form) {
    return pdf_c_edge([&] { return object_get_string_type(string, form); });
}

// Bytes are returned with a separate length, so a caller should rely on that length instead of
// looking for a zero byte.
int QuenzPdfObjectGetStringValue(QuenzPdfFile_st* file, QuenzPdfObject_st* string, uint8_t** bytes,
                                 uint32_t* length) {
    return pdf_c_edge([&] { return object_get_string_value(file, string, bytes, length); });
}

int QuenzPdfObjectGetStringText(QuenzPdfFile_st* file, QuenzPdfObject_st* string, char** utf8,
                                uint32_t* length) {
    return pdf_c_edge([&] { return object_get_string_text(file, string, utf8, length); });
}

// owner comes before string and both have the same type, so the compiler will not notice an
// exchange.
int QuenzPdfStringEncrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* owner, QuenzPdfObject_st* string) {
    return pdf_c_edge([&] { return string_encrypt(file, owner, string); });
}

int QuenzPdfWriteStringInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge([&]() -> int {
        // file may be null as far as this test goes; only the buffer and the object are required.
        if (!buffer || !object) return QUENZ_PDF_E_ARGUMENT;
        write_string_in_buffer(buffer, file, object);
        return QUENZ_PDF_OK;
    });
}

}  // extern "C"
