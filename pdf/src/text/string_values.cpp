// Exported functions over string objects.
#include "text/string_values.h"

#include "core/edge.h"
#include "core/narrow.h"
#include "document/document.h"
#include "text/pdf_string.h"

using namespace quenz::pdf;

namespace {

// The steps below throw a pdf_error for a failure; the functions of the
// header answer it as their code, since callers in other parts of the
// library take them as code-returning.

object* string_target(object* o) {
    return target_of_kind(o, k_string, QUENZ_PDF_E_NOT_STRING);
}

struct encryption_status {
    uint32_t encrypted = 0;
    uint64_t number = 0;
    uint32_t generation = 0;
};

encryption_status status_of(QuenzPdfFile_st* file, object* s) {
    encryption_status st;
    document_is_encrypt_object(file, s, &st.encrypted, &st.number, &st.generation);
    return st;
}

// The string behind a handle, whether the file encrypts it, and `out` made
// ready for its value: the string's length plus `extra` bytes.
object* start_reading(QuenzPdfFile_st* file, object* string, uint64_t extra, encryption_status* st,
                      scoped_buffer& out) {
    object* s = string_target(string);
    if (file && !s->string.plain) *st = status_of(file, s);
    check(out.init(uint64_t{s->string.length} + extra));
    return s;
}

// Hands a buffer's bytes out as a NUL-terminated block of library memory.
void hand_out(scoped_buffer& buf, uint8_t** bytes, uint32_t* length) {
    if (buf.length() > UINT32_MAX - 1) throw pdf_error(QUENZ_PDF_E_GENERAL);
    check(buffer_add_byte(buf.get(), 0));
    *length = static_cast<uint32_t>(buf.length() - 1);
    *bytes = buf.release();
}

void decrypted_bytes(QuenzPdfFile_st* file, const object* s, const encryption_status& st,
                     scoped_buffer& out) {
    uint8_t* plain = nullptr;
    uint64_t plain_length = 0;
    document_decrypt(file, false, st.number, st.generation, string_bytes(s), s->string.length, &plain,
                     &plain_length);
    lib_unique<uint8_t> held(plain);
    check(buffer_add(out.get(), plain, plain_length));
}

// The caller's text as the bytes of a PDF text string, appended.
void add_text_value(const object* s, scoped_buffer& out) {
    check(encode_text_value(string_bytes(s), s->string.length, out.get()));
}

// The string's value, appended: the zero bytes it does not hold are
// written into the buffer without being held by the string.
void add_bytes(const object* s, scoped_buffer& out) {
    check(buffer_add(out.get(), s->string.head, string_held(s)));
    static const uint8_t zeros[4096] = {};
    for (uint32_t left = s->string.zeros; left != 0;) {
        const uint32_t n = left < sizeof zeros ? left : static_cast<uint32_t>(sizeof zeros);
        check(buffer_add(out.get(), zeros, n));
        left -= n;
    }
}

}  // namespace

namespace quenz::pdf {

int object_get_string_type(QuenzPdfObject_st* string, uint32_t* form) {
    if (!string || !form) return QUENZ_PDF_E_ARGUMENT;
    return code_of([&] {
        *form = string_target(string)->string.form;
        return QUENZ_PDF_OK;
    });
}

int object_get_string_value(QuenzPdfFile_st* file, QuenzPdfObject_st* string, uint8_t** bytes,
                            uint32_t* length) {
    if (!string || !bytes || !length) return QUENZ_PDF_E_ARGUMENT;
    return code_of([&] {
        encryption_status st;
        scoped_buffer out;
        object* s = start_reading(file, string, 3, &st, out);
        if (is_caller_text(s)) {
            add_text_value(s, out);
        } else if (s->string.sealed && st.encrypted) {
            // Hexadecimal strings read from an encrypted file are
            // ciphertext as much as literal ones.
            decrypted_bytes(file, s, st, out);
        } else {
            add_bytes(s, out);
        }
        hand_out(out, bytes, length);
        return QUENZ_PDF_OK;
    });
}

int object_get_string_text(QuenzPdfFile_st* file, QuenzPdfObject_st* string, char** utf8, uint32_t* length) {
    if (!string || !utf8 || !length) return QUENZ_PDF_E_ARGUMENT;
    return code_of([&] {
        encryption_status st;
        scoped_buffer out;
        object* s = start_reading(file, string, 1, &st, out);
        if (is_caller_text(s)) {
            add_bytes(s, out);
        } else if (s->string.sealed && st.encrypted) {
            scoped_buffer plain;
            check(plain.init(uint64_t{s->string.length} + 1));
            decrypted_bytes(file, s, st, plain);
            uint32_t plain_length = 0;
            if (!narrow_into(plain.length(), &plain_length)) throw pdf_error(QUENZ_PDF_E_GENERAL);
            decode_text_value(plain.data(), plain_length, out.get());
        } else {
            decode_text_value(string_bytes(s), s->string.length, out.get());
        }
        hand_out(out, reinterpret_cast<uint8_t**>(utf8), length);
        return QUENZ_PDF_OK;
    });
}

int string_encrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* owner, QuenzPdfObject_st* string) {
    if (!file || !string) return QUENZ_PDF_E_ARGUMENT;
    return code_of([&] {
        object* s = string_target(string);
        s->string.owner = owner;
        encryption_status st = status_of(file, s);
        // A string read from the file, or encrypted before, already holds
        // ciphertext: encrypting it again would garble it.
        if (!st.encrypted || (s->string.sealed && !s->string.plain)) return QUENZ_PDF_OK;
        scoped_buffer plain;
        check(plain.init(uint64_t{s->string.length} + 2));
        if (is_caller_text(s))
            add_text_value(s, plain);
        else
            add_bytes(s, plain);
        uint8_t* cipher = nullptr;
        uint64_t cipher_length = 0;
        document_encrypt(file, false, st.number, st.generation, plain.data(), plain.length(), &cipher,
                         &cipher_length);
        lib_unique<uint8_t> held(cipher);
        if (cipher_length > UINT32_MAX - 1) throw pdf_error(QUENZ_PDF_E_GENERAL);
        auto* copy = reinterpret_cast<uint8_t*>(lib_strdup(cipher, static_cast<size_t>(cipher_length)));
        if (!copy) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
        lib_free(s->string.head);
        s->string.head = copy;
        s->string.length = static_cast<uint32_t>(cipher_length);
        s->string.zeros = 0;
        s->string.form = form_hex;
        s->string.raw = false;
        s->string.plain = false;
        s->string.sealed = true;
        s->string.input_at = 0;
        return QUENZ_PDF_OK;
    });
}

void write_string_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj) {
    check(write_string(buffer, string_target(obj)));
}

}  // namespace quenz::pdf
