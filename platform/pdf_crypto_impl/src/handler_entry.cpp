// The two exports the PDF library's verify-signature registry looks up in
// this library. Outputs are PDF library memory; on failure only the error
// text is handed out (the seal engine frees nothing else then). Without a
// signing time the time kind is 0 and the time an empty text.
#include <cstring>
#include <new>

#include "pdf_stream_source.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"
#include "verifier.h"

namespace {

using namespace quenz::pdf_crypto;

// Allocates with the PDF library's allocator because the result is handed out as its memory. The
// extra bytes are left unset for the caller to fill. Answers null when the allocation fails.
template <class T>
T* pdf_copy(const void* data, size_t length, size_t extra = 0) {
    auto* p = static_cast<T*>(QuenzPdfMalloc(length + extra));
    if (p != nullptr && length > 0) std::memcpy(p, data, length);
    return p;
}

// Asks for one byte more than the text: "abc" takes 4 bytes, with the terminator at index 3. An
// empty text still asks for one byte, so null here means a failed allocation and not an empty
// text.
char* pdf_text(const std::string& text) {
    char* p = pdf_copy<char>(text.data(), text.size(), 1);
    if (p != nullptr) p[text.size()] = '\0';
    return p;
}

// Takes a null error_text because the argument check in VerifySignature reports through it even
// when that very pointer is missing. The code is returned whether or not the text could be
// allocated.
int failed(char** error_text, int code, const std::string& text) {
    if (error_text != nullptr) *error_text = pdf_text(text);
    return code;
}

// What the signature's dictionary says beside its value: whether it is a
// document time stamp, and its M (the signing time when the signature
// itself names none).
signature_context context_of(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                             const char* sub_filter) {
    signature_context context;
    // Set before the early return, so a document time stamp is recognised even when there is no
    // file or field to read a dictionary from.
    context.document_timestamp = sub_filter != nullptr && std::strcmp(sub_filter, "ETSI.RFC3161") == 0;
    if (file == nullptr || field == nullptr) return context;
    QuenzPdfObject_st* dictionary = QuenzPdfSignatureFieldGetObject(field);
    QuenzPdfObject_st* v = nullptr;
    QuenzPdfObject_st* m = nullptr;
    char* text = nullptr;
    uint32_t length = 0;
    // Each step needs the object the one before it found, and the chain stops at the first that
    // fails; the date is parsed only once a text was read. A missing V or M is no error, it only
    // leaves the signature without a dictionary time.
    if (QuenzPdfDictionaryGetValue(file, dictionary, "V", &v) == 0 &&
        QuenzPdfDictionaryGetValue(file, v, "M", &m) == 0 &&
        QuenzPdfObjectGetStringText(file, m, &text, &length) == 0)
        context.has_dictionary_time = parse_pdf_date(text, length, &context.dictionary_time);
    // Reached on success and on failure alike, which is why the pointers start out as null: a step
    // that never ran leaves nothing stale to free.
    QuenzPdfFreeMemory(text);
    QuenzPdfFreeObject(m);
    QuenzPdfFreeObject(v);
    QuenzPdfFreeObject(dictionary);
    return context;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int VerifySignatureIsSupport(void* /*user_data*/,
                                                                    QuenzPdfFile_st* /*file*/,
                                                                    QuenzPdfSignatureField_st* /*field*/,
                                                                    uint32_t /*level*/,
                                                                    const char* sub_filter) {
    return sub_filter_supported(sub_filter) ? 1 : 0;
}

__attribute__((visibility("default"))) int VerifySignature(
    void* /*user_data*/, QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint32_t level,
    const char* sub_filter, QuenzPdfInputStream_st* signed_stream, const uint64_t* byte_range,
    uint32_t byte_range_count, const uint8_t* signature, uint32_t signature_length, uint8_t** certificate,
    uint32_t* certificate_length, int* time_kind, char** time_text, char** error_text) {
    // The callers come in through a C interface, so no exception may leave this function; the
    // whole body is inside the try for that reason.
    try {
        // The outputs are cleared before the arguments are judged, so a failing call leaves no
        // stale pointer behind. Each one is tested by itself because at this point any of them may
        // still be null.
        if (certificate != nullptr) *certificate = nullptr;
        if (certificate_length != nullptr) *certificate_length = 0;
        if (time_kind != nullptr) *time_kind = 0;
        if (time_text != nullptr) *time_text = nullptr;
        if (error_text != nullptr) *error_text = nullptr;
        if (certificate == nullptr || certificate_length == nullptr || time_kind == nullptr ||
            time_text == nullptr || error_text == nullptr || signed_stream == nullptr ||
            signature == nullptr || byte_range == nullptr)
            return failed(error_text, kBadArguments, "bad arguments");

        pdf_stream_source source(signed_stream);
        const verification v = verify_signature(source, level, byte_range, byte_range_count, signature,
                                                signature_length, context_of(file, field, sub_filter));
        // An ordinary verdict comes back as a code in the result, with its text, and is passed on
        // unchanged.
        if (v.code != kOk) return failed(error_text, v.code, v.error);

        // Both copies are made before any output is written. If only one of them succeeds it is
        // freed again, and the caller sees the cleared outputs with kNoMemory.
        uint8_t* cert = pdf_copy<uint8_t>(v.certificate.data(), v.certificate.size());
        char* when = pdf_text(v.time_text);
        if (cert == nullptr || when == nullptr) {
            QuenzPdfFreeMemory(cert);
            QuenzPdfFreeMemory(when);
            return failed(error_text, kNoMemory, "out of memory");
        }
        *certificate = cert;
        *certificate_length = static_cast<uint32_t>(v.certificate.size());
        *time_kind = v.time_kind;
        *time_text = when;
        return kOk;
    } catch (...) {
        return failed(error_text, kNoMemory, "out of memory");
    }
}

}  // extern "C"
