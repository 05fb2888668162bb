// Exported functions over string objects.
#include "text/string_values.h"

#include "core/edge.h"
#include "core/narrow.h"
#include "document/document.h"
#include "text/pdf_string.h"

using namespace quenz::pdf;

namespace {

int string_target(object* o, object** out) {
    return target_of_kind(o, k_string, QUENZ_PDF_E_NOT_STRING, out);
}

struct encryption_status {
    uint32_t encrypted = 0;
    uint64_t number = 0;
    uint32_t generation = 0;
};

int status_of(QuenzPdfFile_st* file, object* s, encryption_status* st) {
    if (!file || s->string.plain) return QUENZ_PDF_OK;
    return document_is_encrypt_object(file, s, &st->encrypted, &st->number, &st->generation);
}

// The string behind a handle, whether the file encrypts it, and `out` made
// ready for its value: the string's length plus `extra` bytes.
int start_reading(QuenzPdfFile_st* file, object* string, uint64_t extra, object** s, encryption_status* st,
                  scoped_buffer& out) {
    int rc = string_target(string, s);
    if (rc < 0) return rc;
    rc = status_of(file, *s, st);
    if (rc < 0) return rc;
    return out.init(uint64_t{(*s)->string.length} + extra);
}

// Hands a buffer's bytes out as a NUL-terminated block of library memory.
int hand_out(scoped_buffer& buf, uint8_t** bytes, uint32_t* length) {
    if (buf.length() > UINT32_MAX - 1) return QUENZ_PDF_E_GENERAL;
    int rc = buffer_add_byte(buf.get(), 0);
    if (rc < 0) return rc;
    *length = static_cast<uint32_t>(buf.length() - 1);
    *bytes = buf.release();
    return QUENZ_PDF_OK;
}

int decrypted_bytes(QuenzPdfFile_st* file, const object* s, const encryption_status& st, scoped_buffer& out) {
    uint8_t* plain = nullptr;
    uint64_t plain_length = 0;
    int rc = document_decrypt(file, false, st.number, st.generation, s->string.bytes, s->string.length,
                              &plain, &plain_length);
    if (rc < 0) return rc;
    rc = buffer_add(out.get(), plain, plain_length);
    lib_free(plain);
    return rc;
}

}  // namespace

namespace quenz::pdf {

int object_get_string_type(QuenzPdfObject_st* string, uint32_t* form) {
    if (!string || !form) return QUENZ_PDF_E_ARGUMENT;
    object* s;
    int rc = string_target(string, &s);
    if (rc < 0) return rc;
    *form = s->string.form;
    return QUENZ_PDF_OK;
}

int object_get_string_value(QuenzPdfFile_st* file, QuenzPdfObject_st* string, uint8_t** bytes,
                            uint32_t* length) {
    if (!string || !bytes || !length) return QUENZ_PDF_E_ARGUMENT;
    object* s;
    encryption_status st;
    scoped_buffer out;
    int rc = start_reading(file, string, 3, &s, &st, out);
    if (rc < 0) return rc;
    if (is_caller_text(s)) {
        rc = encode_text_value(s->string.bytes, s->string.length, out.get());
    } else if (s->string.sealed && st.encrypted) {
        // Hexadecimal strings read from an encrypted file are ciphertext
        // as much as literal ones.
        rc = decrypted_bytes(file, s, st, out);
    } else {
        rc = buffer_add(out.get(), s->string.bytes, s->string.length);
    }
    if (rc < 0) return rc;
    return hand_out(out, bytes, length);
}

int object_get_string_text(QuenzPdfFile_st* file, QuenzPdfObject_st* string, char** utf8, uint32_t* length) {
    if (!string || !utf8 || !length) return QUENZ_PDF_E_ARGUMENT;
    object* s;
    encryption_status st;
    scoped_buffer out;
    int rc = start_reading(file, string, 1, &s, &st, out);
    if (rc < 0) return rc;
    if (is_caller_text(s)) {
        rc = buffer_add(out.get(), s->string.bytes, s->string.length);
    } else if (s->string.sealed && st.encrypted) {
        scoped_buffer plain;
        rc = plain.init(uint64_t{s->string.length} + 1);
        if (rc == 0) rc = decrypted_bytes(file, s, st, plain);
        uint32_t plain_length = 0;
        if (rc == 0 && !narrow_into(plain.length(), &plain_length)) rc = QUENZ_PDF_E_GENERAL;
        if (rc == 0) rc = decode_text_value(plain.data(), plain_length, out.get());
    } else {
        rc = decode_text_value(s->string.bytes, s->string.length, out.get());
    }
    if (rc < 0) return rc;
    return hand_out(out, reinterpret_cast<uint8_t**>(utf8), length);
}

int string_encrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* owner, QuenzPdfObject_st* string) {
    if (!file || !string) return QUENZ_PDF_E_ARGUMENT;
    object* s;
    int rc = string_target(string, &s);
    if (rc < 0) return rc;
    s->string.owner = owner;
    encryption_status st;
    rc = document_is_encrypt_object(file, s, &st.encrypted, &st.number, &st.generation);
    if (rc < 0) return rc;
    // A string read from the file, or encrypted before, already holds
    // ciphertext: encrypting it again would garble it.
    if (!st.encrypted || (s->string.sealed && !s->string.plain)) return QUENZ_PDF_OK;
    scoped_buffer plain;
    rc = plain.init(uint64_t{s->string.length} + 2);
    if (rc < 0) return rc;
    if (is_caller_text(s))
        rc = encode_text_value(s->string.bytes, s->string.length, plain.get());
    else
        rc = buffer_add(plain.get(), s->string.bytes, s->string.length);
    if (rc < 0) return rc;
    uint8_t* cipher = nullptr;
    uint64_t cipher_length = 0;
    rc = document_encrypt(file, false, st.number, st.generation, plain.data(), plain.length(), &cipher,
                          &cipher_length);
    if (rc < 0) return rc;
    lib_unique<uint8_t> held(cipher);
    if (cipher_length > UINT32_MAX - 1) return QUENZ_PDF_E_GENERAL;
    auto* copy = reinterpret_cast<uint8_t*>(lib_strdup(cipher, static_cast<size_t>(cipher_length)));
    if (!copy) return QUENZ_PDF_E_NO_MEMORY;
    lib_free(s->string.bytes);
    s->string.bytes = copy;
    s->string.length = static_cast<uint32_t>(cipher_length);
    s->string.form = form_hex;
    s->string.raw = false;
    s->string.plain = false;
    s->string.sealed = true;
    return QUENZ_PDF_OK;
}

int write_string_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj) {
    quenz::pdf::object* s;
    int rc = string_target(obj, &s);
    if (rc < 0) return rc;
    return write_string(buffer, s);
}

}  // namespace quenz::pdf
