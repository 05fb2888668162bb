// The verify-handle and field functions. Each body runs inside the edge
// guard: no exception leaves the library, and the code of the call becomes
// the calling thread's last code. A getter that fails leaves its outputs
// untouched; buffers are handed out only once everything else worked.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "QUENZ_APP_SEAL.h"
#include "edge.h"
#include "handles.h"
#include "input_trace.h"
#include "io/io_record.h"
#include "log.h"
#include "qv/base/codec.h"
#include "verifiers/quenz_pdf_verifier.h"

using namespace quenz::app::seal;

namespace {

// Highest level accepted, so the valid levels are 0 to 4.
constexpr unsigned kMaxVerifyLevel = 4;
// The largest 32-bit unsigned value, which is also what a caller's -1 becomes when it is passed as
// an unsigned index.
constexpr unsigned kNoIndex = 0xFFFFFFFFu;

// The value with a zero byte behind it in a buffer the caller frees with
// QuenzAppSealFreeMemory. An empty value gives no buffer, unless
// `always_buffer` asks for a buffer holding only the zero byte.
template <class Byte>
void hand_out(const std::string& value, bool always_buffer, Byte** output, unsigned int* output_size) {
    // Kept in a local until the buffer is filled. If new[] throws, neither output has been written
    // yet, which keeps the rule that a failing getter leaves its outputs alone.
    unsigned char* buffer = nullptr;
    if (!value.empty() || always_buffer) {
        // One byte more than the value, for the closing zero, which the reported size leaves out:
        // "abc" takes 4 bytes and reports 3. Bytes are copied by count, so zeros inside the value
        // survive, and callers should rely on the size when the content may be binary.
        buffer = new unsigned char[value.size() + 1];
        if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
        buffer[value.size()] = '\0';
    }
    *output = reinterpret_cast<Byte*>(buffer);
    *output_size = static_cast<unsigned int>(value.size());
}

// Shown at most this long in an output line.
int shown_length(const std::string& value) noexcept {
    // The "%.*s" format takes its precision as an int, hence the cast after the cut. Only the log
    // line is shortened; the caller still receives the whole value.
    return static_cast<int>(value.size() < kMaxTracedText ? value.size() : kMaxTracedText);
}

// An output parameter of a getter, with its name for the input lines.
template <class T>
struct named_output {
    // Held as a bare pointer, so it must outlive the getter call; the string literals used below
    // do.
    const char* name;
    // May be null until field_getter has checked it, since it is the caller's pointer as it came
    // in.
    T* pointer;
};
// Lets the compiler deduce T from the pointer, so one getter can mix outputs of different types,
// such as char** and unsigned int*, without spelling them out.
template <class T>
named_output<T> named(const char* name, T* pointer) noexcept {
    return {name, pointer};
}

// The common part of the field getters: the input lines of the handle and
// of each output, the handle and output checks, then `read` on the field.
template <class Read, class... T>
int field_getter(const char* fn, QUENZ_APP_SEAL_FIELD_st* handle, Read read, named_output<T>... outputs) {
    // Here fn comes from the exported function, because __func__ would name this helper. The
    // lambda captures by reference, which works because edge runs it before field_getter returns.
    return edge(fn, [&] {
        // The pack expands to one name per output after "handle". A getter with x and y gives
        // "handle", "x", "y", and the fold below then writes one pointer line for each.
        input_lines in(fn, {"handle", outputs.name...});
        in.pointer("handle", handle);
        (in.pointer(outputs.name, outputs.pointer), ...);
        basic_field* field = field_of(handle);
        if (field == nullptr) return kErrHandle;
        // True as soon as one output is null, so either all outputs can be written or none is
        // touched. With a valid x and a null y the call gives kErrArgument and *x keeps its value.
        if ((... || !outputs.pointer)) return kErrArgument;
        // From here on the field exists and every output is non-null, which is why the `read`
        // lambdas dereference without checks. They return nothing: a `read` can only report
        // failure by throwing, otherwise the call ends in kOk.
        read(*field);
        return kOk;
    });
}

// The common part of the text getters.
int text_getter(const char* fn, QUENZ_APP_SEAL_FIELD_st* handle, char** output, unsigned int* output_size,
                const char* label, std::string (basic_field::*read)() const) {
    // The member pointer chooses which text is read, so the getters for name, signer, reason and
    // location differ only in that pointer and in the label of the output line.
    return field_getter(
        fn, handle,
        [&](basic_field& field) {
            const std::string value = (field.*read)();
            // With false, an empty text gives a null buffer and size 0 while the call still
            // returns kOk. Callers must judge success by the code, not by the pointer.
            hand_out(value, false, output, output_size);
            OUTPUT_LINE(fn, "%s : %.*s", label, shown_length(value), value.c_str());
        },
        named("output", output), named("output_size", output_size));
}

}  // namespace

extern "C" {

// ---- Verify handles ---------------------------------------------------------

QUENZ_APP_SEAL_VERIFY_st* QuenzAppSealNewVerify(int document_type) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    // Written from inside the guarded body and returned after it. It stays null if the type is
    // refused or something throws, and the code is then left in the thread's last code.
    QUENZ_APP_SEAL_VERIFY_st* result = nullptr;
    edge(fn, [&] {
        input_lines(fn, {"document_type"}).integer("document_type", document_type);
        if (document_type != QUENZ_APP_SEAL_DOC_PDF) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad document type.");
            return kErrDocType;
        }
        // The unique_ptr destroys the handle if creating the verifier throws. Once released, it
        // belongs to the caller until QuenzAppSealFreeVerify.
        auto handle = std::make_unique<QUENZ_APP_SEAL_VERIFY_st>();
        handle->verifier = std::make_shared<quenz_pdf_verifier>();
        result = handle.release();
        return kOk;
    });
    OUTPUT_LINE(fn, "ptr : %p", static_cast<void*>(result));
    return result;
}

int QuenzAppSealFreeVerify(QUENZ_APP_SEAL_VERIFY_st* handle) {
    return free_handle(__func__, handle);
}

int QuenzAppSealVerifySetInputDocument(QUENZ_APP_SEAL_VERIFY_st* handle, const QUENZ_APP_SEAL_IO_st* src,
                                       const char* password) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "src", "password"});
        in.pointer("handle", handle);
        in.pointer("src", src);
        basic_verifier* verifier = verifier_of(handle);
        if (verifier == nullptr) return kErrHandle;
        // The null test has to stand before the next one, which reads the members of src. A record
        // with null data and size 0 passes both; null data with size 10 is refused.
        if (src == nullptr) return kErrArgument;
        // A record that promises bytes it does not point to would be read.
        if (src->data == nullptr && src->size != 0) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Invalid destination.");
            return kErrArgument;
        }
        verifier->set_input(_from_io_handle(src));
        // A null password makes no call at all, while an empty string is handed to the verifier
        // like any other.
        if (password != nullptr) verifier->set_document_password(password);
        return kOk;
    });
}

// Checks the signatures of the whole document in one call; QuenzAppSealFieldVerifySignature does
// it for a single field.
int QuenzAppSealVerifyAllSignatures(QUENZ_APP_SEAL_VERIFY_st* handle, int level) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "level"});
        in.pointer("handle", handle);
        in.integer("level", level);
        basic_verifier* verifier = verifier_of(handle);
        if (verifier == nullptr) return kErrHandle;
        // Unsigned, so that negative levels are refused too.
        if (static_cast<unsigned>(level) > kMaxVerifyLevel) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad verify level.");
            return kErrArgument;
        }
        // kFail stands for the verifier's own negative answer, which keeps it apart from the codes
        // for a bad handle or a bad level.
        return verifier->verify(level) ? kOk : kFail;
    });
}

// Gives the upper bound for QuenzAppSealVerifyGetField, which reads the same list: a count of 3
// means that the indexes 0, 1 and 2 are valid.
int QuenzAppSealVerifyGetFieldCount(QUENZ_APP_SEAL_VERIFY_st* handle, int* count) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "count"});
        in.pointer("handle", handle);
        in.pointer("count", count);
        basic_verifier* verifier = verifier_of(handle);
        if (verifier == nullptr) return kErrHandle;
        if (count == nullptr) return kErrArgument;
        *count = static_cast<int>(verifier->get_fields().size());
        return kOk;
    });
}

QUENZ_APP_SEAL_FIELD_st* QuenzAppSealVerifyGetField(QUENZ_APP_SEAL_VERIFY_st* handle, unsigned int index) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    QUENZ_APP_SEAL_FIELD_st* result = nullptr;
    edge(fn, [&] {
        input_lines in(fn, {"handle", "index"});
        in.pointer("handle", handle);
        in.unsigned_integer("index", index);
        basic_verifier* verifier = verifier_of(handle);
        if (verifier == nullptr) return kErrHandle;
        // Refused before the list is fetched. The code is the same kErrRange as for other indexes
        // beyond the end; only the log line differs.
        if (index == kNoIndex) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad index.");
            return kErrRange;
        }
        // Fetched once and kept, so the bounds check, the count in the log line and the lookup all
        // work on the same list.
        const basic_verifier::field_list fields = verifier->get_fields();
        if (index >= fields.size()) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Index out of range, count of fields: %u.",
                        static_cast<unsigned>(fields.size()));
            return kErrRange;
        }
        // Each call makes a new handle, even for an index asked for before, and each of them needs
        // its own QuenzAppSealFreeField.
        auto field = std::make_unique<QUENZ_APP_SEAL_FIELD_st>();
        field->field = fields[index];
        result = field.release();
        return kOk;
    });
    OUTPUT_LINE(fn, "ptr : %p", static_cast<void*>(result));
    return result;
}

// ---- Field handles ----------------------------------------------------------

int QuenzAppSealFreeField(QUENZ_APP_SEAL_FIELD_st* handle) {
    // Releases a handle made by QuenzAppSealVerifyGetField. Handles of the other kinds have their
    // own free functions.
    return free_handle(__func__, handle);
}

int QuenzAppSealFieldIsSigned(QUENZ_APP_SEAL_FIELD_st* handle, int* is_signed) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    // The lambda relies on field_getter for the null checks, so it can write through is_signed at
    // once. The result is always exactly 0 or 1.
    return field_getter(
        fn, handle,
        [&](basic_field& field) {
            *is_signed = field.is_signed() ? 1 : 0;
            OUTPUT_LINE(fn, "is_signed : %d", *is_signed);
        },
        named("is_signed", is_signed));
}

// Does not use field_getter, because that helper ends in kOk after a successful read, while here
// the answer of the verification itself is the return code.
int QuenzAppSealFieldVerifySignature(QUENZ_APP_SEAL_FIELD_st* handle, int level) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "level"});
        in.pointer("handle", handle);
        in.integer("level", level);
        basic_field* field = field_of(handle);
        if (field == nullptr) return kErrHandle;
        // The cast turns -1 into 4294967295, so one comparison refuses both negative levels and
        // those above 4.
        if (static_cast<unsigned>(level) > kMaxVerifyLevel) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad verify level.");
            return kErrArgument;
        }
        return field->verify(level) ? kOk : kFail;
    });
}

int QuenzAppSealFieldGetFieldName(QUENZ_APP_SEAL_FIELD_st* handle, char** output, unsigned int* output_size) {
    // The tracer is created here and not in text_getter, so that it carries the exported name; the
    // same holds for the three text getters below.
    call_stack_tracer tracer(__func__);
    return text_getter(__func__, handle, output, output_size, "field name", &basic_field::get_name);
}

int QuenzAppSealFieldGetSignerName(QUENZ_APP_SEAL_FIELD_st* handle, char** output,
                                   unsigned int* output_size) {
    call_stack_tracer tracer(__func__);
    // An unsigned field may well have no signer name, and an empty one comes back as a null buffer
    // with size 0 and kOk.
    return text_getter(__func__, handle, output, output_size, "signer name", &basic_field::get_signer_name);
}

int QuenzAppSealFieldGetReason(QUENZ_APP_SEAL_FIELD_st* handle, char** output, unsigned int* output_size) {
    call_stack_tracer tracer(__func__);
    return text_getter(__func__, handle, output, output_size, "reason", &basic_field::get_reason);
}

int QuenzAppSealFieldGetLocation(QUENZ_APP_SEAL_FIELD_st* handle, char** output, unsigned int* output_size) {
    call_stack_tracer tracer(__func__);
    return text_getter(__func__, handle, output, output_size, "location", &basic_field::get_location);
}

int QuenzAppSealFieldGetSignCertificate(QUENZ_APP_SEAL_FIELD_st* handle, unsigned char** output,
                                        unsigned int* output_size) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return field_getter(
        fn, handle,
        [&](basic_field& field) {
            const std::string value = field.get_signer_certificate();
            // Raw bytes, not text: the closing zero is there as well, but the length to use is
            // output_size.
            hand_out(value, false, output, output_size);
            // The Base64 text serves only the log, so the encoding is skipped when verbose lines
            // would not be written anyway.
            if (qvlog_is_level_writable(QVLOG_LEVEL_VERBOSE)) {
                const std::string text =
                    qv::base::codec::base64::encode(value.data(), value.size(), true, true);
                OUTPUT_LINE(fn, "signer certificate : %s", text.c_str());
            }
        },
        named("output", output), named("output_size", output_size));
}

// Written out in full instead of using field_getter, because the format is an extra input with its
// own input line, check and log message, placed between the handle check and the output check.
int QuenzAppSealFieldGetSignDate(QUENZ_APP_SEAL_FIELD_st* handle, const char* format, char** output,
                                 unsigned int* output_size) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "format", "output", "output_size"});
        in.pointer("handle", handle);
        in.text("format", format);
        in.pointer("output", output);
        in.pointer("output_size", output_size);
        basic_field* field = field_of(handle);
        if (field == nullptr) return kErrHandle;
        // The format must be non-null even though its content has no effect on the result.
        if (format == nullptr) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad datetime format.");
            return kErrArgument;
        }
        if (output == nullptr || output_size == nullptr) return kErrArgument;
        // The time as the signature gives it; the format is not applied.
        const std::string value = field->get_sign_datetime_UTCTime();
        // With true, a signature without a time still gives a buffer, holding just the zero byte,
        // with size 0. Unlike the text getters, a successful call therefore always leaves
        // something to free.
        hand_out(value, true, output, output_size);
        OUTPUT_LINE(fn, "sign date : %.*s", shown_length(value), value.c_str());
        return kOk;
    });
}

int QuenzAppSealFieldGetPosition(QUENZ_APP_SEAL_FIELD_st* handle, int* x, int* y) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    // Both pointers are required, even if the caller wants only one coordinate: a null one makes
    // field_getter refuse the call before either value is written.
    return field_getter(
        fn, handle,
        [&](basic_field& field) {
            *x = field.get_x();
            *y = field.get_y();
            OUTPUT_LINE(fn, "x : %d, y : %d", *x, *y);
        },
        named("x", x), named("y", y));
}

int QuenzAppSealFieldGetSize(QUENZ_APP_SEAL_FIELD_st* handle, int* width, int* height) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    // The values are signed here, although QuenzAppSealSignSetFieldSize takes unsigned ones, so
    // callers that compare the two need a conversion.
    return field_getter(
        fn, handle,
        [&](basic_field& field) {
            *width = field.get_width();
            *height = field.get_height();
            OUTPUT_LINE(fn, "width : %d, height : %d", *width, *height);
        },
        named("width", width), named("height", height));
}

int QuenzAppSealFieldGetPageNumber(QUENZ_APP_SEAL_FIELD_st* handle, int* output) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    // With a single output, the check in field_getter comes down to one null test on this pointer.
    return field_getter(
        fn, handle,
        [&](basic_field& field) {
            *output = field.get_page();
            OUTPUT_LINE(fn, "page number : %d", *output);
        },
        named("output", output));
}

// ---- Not implemented in any version -------------------------------------------

// The getters of one integer.
#define FIELD_INT_NOT_IMPLEMENTED(name, out)              \
    int name(QUENZ_APP_SEAL_FIELD_st* handle, int* out) { \
        const char* const fn = __func__;                  \
        call_stack_tracer tracer(fn);                     \
        input_lines in(fn, {"handle", #out});             \
        in.pointer("handle", handle);                     \
        in.pointer(#out, out);                            \
        return not_implemented();                         \
    }

// Each of these lines defines a complete exported function. Because the macro expands into the
// function body, __func__ gives the right name, and #out turns the parameter's own name into the
// text of the input line. The output is only traced, so the caller's integer keeps its value.
FIELD_INT_NOT_IMPLEMENTED(VoliSignSealFieldHasTimeStamp, has_timestamp)
FIELD_INT_NOT_IMPLEMENTED(QuenzAppSealFieldIsTimeStampValid, valid)
FIELD_INT_NOT_IMPLEMENTED(QuenzAppSealFieldHasRevokeInfo, has_revoke_info)
FIELD_INT_NOT_IMPLEMENTED(QuenzAppSealFieldGetRevokeStatus, status)

int QuenzAppSealFieldGetVerifyResultInfo(QUENZ_APP_SEAL_FIELD_st* handle, void* result) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    // These functions trace their arguments without checking them, so even a null handle gets the
    // same answer as a valid one.
    input_lines in(fn, {"handle", "result"});
    in.pointer("handle", handle);
    in.pointer("result", result);
    return not_implemented();
}

int QuenzAppSealFieldGetVerifyResultAttribute(QUENZ_APP_SEAL_FIELD_st* handle, int id, void* value) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    input_lines in(fn, {"handle", "id", "value"});
    in.pointer("handle", handle);
    in.integer("id", id);
    in.pointer("value", value);
    // Nothing is stored through value, so callers must not read it after this call.
    return not_implemented();
}

int QuenzAppSealFieldGetTimeStampDate(QUENZ_APP_SEAL_FIELD_st* handle, const char* format, char** output,
                                      unsigned int* output_size) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    input_lines in(fn, {"handle", "format", "output", "output_size"});
    in.pointer("handle", handle);
    in.text("format", format);
    in.pointer("output", output);
    in.pointer("output_size", output_size);
    // Both outputs stay as the caller left them and no buffer is created, so there is nothing to
    // free.
    return not_implemented();
}

}  // extern "C"
