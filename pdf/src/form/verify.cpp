// Verifying a signature field: the signature dictionary must be well formed
// and its ByteRange must frame its Contents in the document bytes exactly as
// signing writes them; the signed bytes must be a whole revision that later
// revisions only add signatures to (form/integrity.cpp); then the first
// registered verification handler that supports the SubFilter checks the
// signature over the signed bytes. Anything missing or malformed fails.
#include "form/verify.h"

#include <cstdio>
#include <cstring>

#include "core/edge.h"
#include "core/narrow.h"
#include "document/document.h"
#include "form/byte_range.h"
#include "form/form.h"
#include "form/integrity.h"
#include "form/signature_field.h"
#include "io/output_stream.h"
#include "io/streams.h"
#include "object/object_access.h"
#include "registry/registries.h"
#include "syntax/char_class.h"
#include "text/string_values.h"

namespace quenz::pdf {
namespace {

constexpr uint32_t k_frame_window = 20;
constexpr uint32_t k_hex_read_block = 16u << 10;

// A failure with its English text (a NUL-terminated copy in library memory).
struct failure {
    int code;
    const char* text;
};

int fail(char** error_text, failure f) {
    *error_text = lib_strdup(f.text, std::strlen(f.text));
    return f.code;
}

// The same, thrown from inside a step.
[[noreturn]] void refuse(char** error_text, failure f) {
    throw pdf_error(fail(error_text, f));
}

const failure k_bad_byterange{QUENZ_PDF_E_BYTERANGE_MISMATCH, "bad ByteRange"};
const failure k_check_byterange{QUENZ_PDF_E_BYTERANGE_MISMATCH, "check ByteRange fail"};

enum class frame { matches, not_digits, other_value };

// The bytes framed between b1 + 1 and b2 - 1 must be pairs of hexadecimal
// digits and nothing else, decoding to exactly the signature value that was
// parsed: otherwise the handler would check one signature while the ranges
// exclude other bytes, which a reader may take for something else.
frame frame_matches_value(input_stream* in, uint64_t b1, uint64_t b2, const uint8_t* value, uint32_t length) {
    const uint64_t digits = b2 - 1 - (b1 + 1);
    if (digits % 2) return frame::not_digits;
    if (stream_seek(in, b1 + 1) < 0) return frame::not_digits;
    uint8_t block[k_hex_read_block];
    bool same = digits / 2 == length;
    uint64_t decoded = 0;
    for (uint64_t left = digits; left;) {
        uint32_t want = at_most(left, k_hex_read_block);
        if (stream_read_n(in, block, want) < 0) return frame::not_digits;
        left -= want;
        for (uint32_t i = 0; i < want; i += 2) {
            int high = hex_value(block[i]), low = hex_value(block[i + 1]);
            if (high < 0 || low < 0) return frame::not_digits;
            if (same && value[decoded] != static_cast<uint8_t>(high << 4 | low)) same = false;
            ++decoded;
        }
    }
    return same ? frame::matches : frame::other_value;
}

// What the field's signature dictionary says, checked as far as it can be
// without the handler.
struct signature_facts {
    signature_facts() = default;
    signature_facts(const signature_facts&) = delete;
    signature_facts& operator=(const signature_facts&) = delete;
    ~signature_facts() {
        if (scratch) scratch->give_back();
    }

    obj_ref v;
    const char* sub_filter = nullptr;
    byte_range range;
    input_stream_ref signed_bytes;
    signed_source source = signed_source::input;
    // The signature value: the bytes of the Contents string the document
    // holds, handed to the checks and the handler as they are. A string
    // that does not hold the zeros of its room is laid out whole in the
    // document's scratch block (or, while another verification has that
    // taken, in a block of its own).
    obj_ref contents;
    const uint8_t* signature = nullptr;
    uint32_t signature_length = 0;
    zero_scratch* scratch = nullptr;
    lib_unique<uint8_t> own_value;
};

// The whole value of the Contents string s, for as long as facts lives.
const uint8_t* whole_value(QuenzPdfFile_st* file, object* s, signature_facts& facts, char** error_text) {
    if (s->string.zeros == 0) return s->string.head;
    const uint8_t* value = file->signature_value.fill(s->string.head, string_held(s), s->string.length);
    if (value) {
        facts.scratch = &file->signature_value;
        return value;
    }
    facts.own_value.reset(static_cast<uint8_t*>(lib_malloc(s->string.length)));
    if (!facts.own_value) refuse(error_text, {QUENZ_PDF_E_NO_MEMORY, "out of memory"});
    copy_string_bytes(s, facts.own_value.get());
    return facts.own_value.get();
}

void read_signature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, signature_facts& facts,
                    char** error_text) {
    if (!signature_field_has_signature(file, field))
        refuse(error_text, {QUENZ_PDF_E_NO_SIGNATURE, "no signature for veriry"});
    uint64_t lost = 0;
    if (signature_value_unreadable(file, field, &lost)) {
        char text[80];
        std::snprintf(text, sizeof text, "the signature value object %llu cannot be read",
                      static_cast<unsigned long long>(lost));
        refuse(error_text, {QUENZ_PDF_E_BAD_SIGNATURE_DICT, text});
    }
    obj_ref& v = facts.v;
    dict_record* vd = nullptr;
    if (dictionary_get_value(file, field->dict, "V", v.out()) < 0 || as_dictionary(v.get(), &vd) < 0)
        refuse(error_text, {QUENZ_PDF_E_BAD_SIGNATURE_DICT, "get signature dictionary fail"});
    if (dictionary_get_name_value(file, v.get(), "SubFilter", &facts.sub_filter) < 0)
        refuse(error_text, {QUENZ_PDF_E_NO_SUBFILTER, "get signature SubFilter fail"});

    const failure bad_array{QUENZ_PDF_E_BAD_BYTERANGE, "get signature ByteRange fail"};
    obj_ref range_array;
    uint32_t count = 0;
    if (dictionary_get_value(file, v.get(), "ByteRange", range_array.out()) < 0 ||
        object_get_array_size(range_array.get(), &count) < 0 || count == 0 || count % 2)
        refuse(error_text, bad_array);
    pdf_vector<uint64_t> numbers;
    numbers.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        obj_ref entry;
        object* t = nullptr;
        int64_t value = 0;
        if (object_get_array_element(file, range_array.get(), i, entry.out()) < 0 ||
            target_of(entry.get(), &t) < 0 || kind_of(t) != k_integer || object_get_integer(t, &value) < 0 ||
            value < 0)
            refuse(error_text, bad_array);
        numbers.push_back(static_cast<uint64_t>(value));
    }
    if (count != 4 || numbers[0] != 0) refuse(error_text, k_bad_byterange);
    const uint64_t b0 = numbers[0], b1 = numbers[1], b2 = numbers[2], b3 = numbers[3];
    uint64_t covered = 0;
    if (__builtin_add_overflow(b2, b3, &covered)) refuse(error_text, k_check_byterange);
    facts.range = byte_range(b1, b2, b3);

    // The whole document: the parsed input (through its view, which a
    // handler may keep to know the document again), or what this handle
    // wrote after parsing when the ranges reach beyond the input.
    input_stream_ref& signed_bytes = facts.signed_bytes;
    if (covered <= file->update.document_length() && file->source.input()) {
        signed_bytes.s = file->source.input_view();
        if (!signed_bytes.get())
            refuse(error_text, {QUENZ_PDF_E_NO_MEMORY, "get tbs inputstream for verify fail"});
    } else {
        // Ranges beyond a document this handle never wrote to cover bytes
        // that do not exist.
        if (!file->update.output() || !file->update.saved()) refuse(error_text, k_check_byterange);
        facts.source = signed_source::output;
        signed_bytes.s = get_input_stream_from_output_stream(file->update.output());
        if (!signed_bytes.get())
            refuse(error_text, {QUENZ_PDF_E_NO_MEMORY, "get tbs inputstream for verify fail"});
    }
    input_stream* in = signed_bytes.get();
    uint64_t total = 0;
    if (stream_length(in, &total) < 0 || covered > total) refuse(error_text, k_check_byterange);

    // "/Contents", then only white space, then "<" at b1; ">" at b2 - 1.
    if (b1 < k_frame_window) refuse(error_text, k_check_byterange);
    uint8_t before[k_frame_window + 1];
    if (stream_seek(in, b1 - k_frame_window) < 0 || stream_read_n(in, before, sizeof before) < 0 ||
        before[k_frame_window] != '<')
        refuse(error_text, k_check_byterange);
    const uint8_t* key = nullptr;
    for (uint32_t i = 0; i + 9 <= k_frame_window; ++i) {
        if (std::memcmp(before + i, "/Contents", 9) == 0) {
            key = before + i;
            break;
        }
    }
    if (!key) refuse(error_text, k_check_byterange);
    for (const uint8_t* p = key + 9; p < before + k_frame_window; ++p) {
        if (*p != 0 && *p != '\t' && *p != '\n' && *p != '\r' && *p != ' ')
            refuse(error_text, k_check_byterange);
    }
    uint8_t last = 0;
    if (b2 == 0 || b2 < b1 + b0 + 2 || stream_seek(in, b2 - 1) < 0 || stream_read_n(in, &last, 1) < 0 ||
        last != '>')
        refuse(error_text, k_check_byterange);

    const failure bad_value{QUENZ_PDF_E_BAD_CONTENTS, "get signature value fail"};
    obj_ref contents;
    object* s = nullptr;
    if (dictionary_get_value(file, v.get(), "Contents", contents.out()) < 0 ||
        target_of(contents.get(), &s) < 0 || kind_of(s) != k_string)
        refuse(error_text, bad_value);
    // The signature value is taken as stored, never decrypted; nor is it
    // ever encrypted should the dictionary be written again.
    s->string.plain = true;
    s->string.exempt = true;
    facts.contents.reset(dup(s));
    facts.signature_length = s->string.length;
    if (facts.signature_length == 0)
        refuse(error_text, {QUENZ_PDF_E_BAD_CONTENTS, "the signature value is empty"});
    facts.signature = whole_value(file, s, facts, error_text);
    // A value read from the gap itself, as digit pairs and nothing else,
    // is what the gap spells: its bytes are not read again.
    if (facts.source == signed_source::input && s->string.input_at == b1 + 1 &&
        b2 - b1 == 2 * uint64_t{facts.signature_length} + 2)
        return;
    switch (frame_matches_value(in, b1, b2, facts.signature, facts.signature_length)) {
        case frame::matches:
            return;
        case frame::not_digits:
            refuse(error_text, {QUENZ_PDF_E_BYTERANGE_MISMATCH,
                                "the gap of ByteRange holds other bytes than pairs of hexadecimal digits"});
        case frame::other_value:
            break;
    }
    refuse(error_text, k_check_byterange);
}

// The signature's place, the revision it signs and what came after it.
void check_place(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const signature_facts& facts,
                 int* coverage, char** error_text) {
    check(check_signature_place(file, field->dict, facts.range, facts.source, coverage, error_text));
}

int verify_field(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint32_t level,
                 uint8_t** certificate, uint32_t* certificate_length, int* time_type, char** time,
                 char** error_text) {
    signature_facts facts;
    read_signature(file, field, facts, error_text);
    int coverage = 0;
    check_place(file, field, facts, &coverage, error_text);
    input_stream* in = facts.signed_bytes.get();
    const char* sub_filter = facts.sub_filter;

    // The first handler that supports the SubFilter.
    verify_registry::record* handler = nullptr;
    int rc = verify_signature_handlers().select(
        [&](verify_registry::record* r) {
            auto is_support = r->fn<QuenzPdfVerifySignatureIsSupportFunc>(verify_slot::is_support);
            return is_support(r->user_data, file, field, level, sub_filter) != 0;
        },
        &handler);
    if (rc < 0) return fail(error_text, {rc, "mutex lock fail"});
    if (!handler) return fail(error_text, {QUENZ_PDF_E_NO_VERIFY_HANDLER, "no callback function can verify"});
    const verify_registry::held held(handler);
    auto verify = handler->fn<QuenzPdfVerifySignatureFunc>(verify_slot::verify);
    rc = verify(handler->user_data, file, field, level, sub_filter, in, facts.range.data(), byte_range::count,
                facts.signature, facts.signature_length, certificate, certificate_length, time_type, time,
                error_text);
    if (rc == 0 && (!*certificate || *certificate_length == 0)) {
        // Valid without a signer is not valid.
        lib_free(*certificate);
        lib_free(*time);
        lib_free(*error_text);
        *certificate = nullptr;
        *certificate_length = 0;
        *time_type = 0;
        *time = nullptr;
        return fail(error_text, {QUENZ_PDF_E_NO_SIGNER_CERTIFICATE,
                                 "the verification handler named no signer certificate"});
    }
    return rc;
}

int check_integrity(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int* coverage, char** reason) {
    signature_facts facts;
    read_signature(file, field, facts, reason);
    check_place(file, field, facts, coverage, reason);
    return QUENZ_PDF_OK;
}

// Whether the field's signature dictionary, as the document has it now,
// names a DocMDP transform: only then is there a certification to read.
bool names_doc_mdp(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field) {
    obj_ref v, reference;
    uint32_t count = 0;
    if (dictionary_get_value(file, field->dict, "V", v.out()) < 0 ||
        dictionary_get_value(file, v.get(), "Reference", reference.out()) < 0 ||
        object_get_array_size(reference.get(), &count) < 0)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        obj_ref transform;
        const char* method = nullptr;
        if (object_get_array_element(file, reference.get(), i, transform.out()) == 0 &&
            dictionary_get_name_value(file, transform.get(), "TransformMethod", &method) == 0 &&
            std::strcmp(method, "DocMDP") == 0)
            return true;
    }
    return false;
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int signature_field_verify_signature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint32_t level,
                                     uint8_t** certificate, uint32_t* certificateLength, int* timeType,
                                     char** time, char** errorText) {
    *errorText = nullptr;
    if (!file) return fail(errorText, {QUENZ_PDF_E_ARGUMENT, "pdfFile is NULL"});
    if (!field) return fail(errorText, {QUENZ_PDF_E_ARGUMENT, "signatureField is NULL"});
    if (!certificate) return fail(errorText, {QUENZ_PDF_E_ARGUMENT, "signCert is NULL"});
    if (!certificateLength) return fail(errorText, {QUENZ_PDF_E_ARGUMENT, "signCertLength is NULL"});
    if (!timeType) return fail(errorText, {QUENZ_PDF_E_ARGUMENT, "timeType is NULL"});
    if (!time) return fail(errorText, {QUENZ_PDF_E_ARGUMENT, "time is NULL"});
    // The outputs start empty, so a caller may free them whatever happens.
    *certificate = nullptr;
    *certificateLength = 0;
    *timeType = 0;
    *time = nullptr;
    return verify_field(file, field, level, certificate, certificateLength, timeType, time, errorText);
}

int signature_field_check_integrity(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int* coverage,
                                    char** reasonText) {
    *reasonText = nullptr;
    if (!file) return fail(reasonText, {QUENZ_PDF_E_ARGUMENT, "pdfFile is NULL"});
    if (!field) return fail(reasonText, {QUENZ_PDF_E_ARGUMENT, "signatureField is NULL"});
    if (!coverage) return fail(reasonText, {QUENZ_PDF_E_ARGUMENT, "coverage is NULL"});
    *coverage = 0;
    return check_integrity(file, field, coverage, reasonText);
}

int signature_field_get_certification(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                      int* permissions, char** reasonText) {
    *reasonText = nullptr;
    if (!file) return fail(reasonText, {QUENZ_PDF_E_ARGUMENT, "pdfFile is NULL"});
    if (!field) return fail(reasonText, {QUENZ_PDF_E_ARGUMENT, "signatureField is NULL"});
    if (!permissions) return fail(reasonText, {QUENZ_PDF_E_ARGUMENT, "permissions is NULL"});
    *permissions = 0;
    if (!signature_field_has_signature(file, field) || !names_doc_mdp(file, field)) return QUENZ_PDF_OK;
    signature_facts facts;
    read_signature(file, field, facts, reasonText);
    return signature_certification(file, field->dict, facts.range, facts.source, permissions, reasonText);
}

}  // namespace quenz::pdf
