// The engine's general and sign-handle functions. Each body runs inside the
// edge guard: no exception leaves the library, and the code of the call
// becomes the calling thread's last code. PIN and password parameters get
// no input line and are never written anywhere.
#include "QUENZ_APP_SEAL.h"

#include <cstdint>
#include <memory>
#include <string>

#include "edge.h"
#include "handles.h"
#include "input_trace.h"
#include "io/io_record.h"
#include "log.h"
#include "signers/quenz_pdf_signer.h"

using namespace quenz::app::seal;

namespace {

constexpr char kVersion[] = "1.0.0.4";
// Both ends of the range pass in QuenzAppSealSignSetSignAlgorithm: 1 and 52 are accepted, while 0
// and 53 give kErrAlgorithm.
constexpr int kMinSignAlgorithm = 1;
constexpr int kMaxSignAlgorithm = 52;
// Hash identifiers are whole multiples of this step up to and including kMaxHashAlgorithm, so 13
// values are accepted: 0x1000, 0x2000 and so on to 0xD000.
constexpr int kHashAlgorithmStep = 0x1000;
constexpr int kMaxHashAlgorithm = 0xD000;

}  // namespace

extern "C" {

// ---- General functions ------------------------------------------------------

const char* QuenzAppSealGetVersion(void) {
    call_stack_tracer tracer(__func__);
    // Points at static storage that lives as long as the library is loaded, so the caller must
    // neither free it nor pass it to QuenzAppSealFreeMemory.
    return kVersion;
}

// Stays outside the edge guard on purpose: a guarded body ends by storing its own code, which
// would overwrite the very code this call reports. The value belongs to the calling thread, so it
// has to be read on the thread that made the failing call.
int QuenzAppSealGetLastError(void) {
    call_stack_tracer tracer(__func__);
    return frame::last_code();
}

// Translates the code it is given, not the thread's last code, so a caller normally passes in the
// result of a call or of QuenzAppSealGetLastError.
const char* QuenzAppSealGetErrorMessage(int errcode) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    input_lines(fn, {"errcode"}).integer("errcode", errcode);
    return error_message(errcode);
}

// The counterpart of the buffers that the field getters give out. Those are allocated with new[]
// inside the library, so a caller must return them here and not to its own free or delete.
int QuenzAppSealFreeMemory(void* mem) {
    return frame::free_memory(__func__, mem);
}

void* QuenzAppSealEnvInitialize(const void*) {
    return nullptr;
}

int QuenzAppSealEnvGetConfiguration(void*, void*) {
    return not_implemented();
}

int QuenzAppSealEnvUninitialize(void*) {
    return not_implemented();
}

// ---- Sign handles --------------------------------------------------------------

QUENZ_APP_SEAL_SIGN_st* QuenzAppSealNewSign(int document_type) {
    // Taken before the lambda starts, because __func__ inside a lambda names the lambda's call
    // operator. Trace and log lines would otherwise lose the exported name. The functions below
    // capture fn for the same reason.
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    // Lives outside the guarded body because this function returns a pointer, not a code. It is
    // set only on the last step before kOk, so a refused type or an exception leaves it null and
    // the reason is then found through QuenzAppSealGetLastError.
    QUENZ_APP_SEAL_SIGN_st* result = nullptr;
    edge(fn, [&] {
        input_lines(fn, {"document_type"}).integer("document_type", document_type);
        if (document_type != QUENZ_APP_SEAL_DOC_PDF) return kErrDocType;
        // Owned by a unique_ptr until everything is built: if creating the signer throws, the
        // half-made handle is destroyed instead of leaking. After release() the caller is the
        // owner and must end with QuenzAppSealFreeSign.
        auto handle = std::make_unique<QUENZ_APP_SEAL_SIGN_st>();
        handle->signer = std::make_shared<quenz_pdf_signer>();
        result = handle.release();
        return kOk;
    });
    // Written after the guard, so a failed creation is traced too, as a null pointer.
    OUTPUT_LINE(fn, "ptr : %p", static_cast<void*>(result));
    return result;
}

// Ends the ownership that QuenzAppSealNewSign gave away; the handle must not be used in another
// call afterwards.
int QuenzAppSealFreeSign(QUENZ_APP_SEAL_SIGN_st* handle) {
    return free_handle(__func__, handle);
}

// Gives the signer the document to seal. The record is checked and converted before the signer is
// touched, so a rejected record leaves earlier settings as they were.
int QuenzAppSealSignSetInputDocument(QUENZ_APP_SEAL_SIGN_st* handle, const QUENZ_APP_SEAL_IO_st* src,
                                     const char* password) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        // The input lines come before all checks, so a refused call still shows what it was called
        // with. The helpers therefore receive pointers that may be null.
        input_lines in(fn, {"handle", "src", "password"});
        in.pointer("handle", handle);
        in.pointer("src", src);
        quenz_pdf_signer* signer = signer_of(handle);
        // The handle is tested ahead of the other arguments in these functions, so a call with a
        // bad handle and a bad argument reports kErrHandle. All returns of a body must share one
        // type, because the lambda's return type is deduced from them.
        if (signer == nullptr) return kErrHandle;
        if (src == nullptr) return kErrArgument;
        const int valid = _is_valid_io_handle(src);
        // The validator's own code is passed on unchanged, so the caller learns more than a plain
        // kErrArgument would say.
        if (valid != kOk) return valid;
        std::shared_ptr<basic_io> document = _from_io_handle(src);
        // Null means that no password was given and makes no call to the signer; an empty string
        // counts as given and is passed on.
        if (password != nullptr) signer->set_document_password(password);
        signer->set_input(std::move(document));
        return kOk;
    });
}

// Checks the destination in the same order as the input document: null first, because the
// validator is only meant to see a real record, then the validator's own code, and only then the
// conversion.
int QuenzAppSealSignSetOutputDocument(QUENZ_APP_SEAL_SIGN_st* handle, const QUENZ_APP_SEAL_IO_st* dest) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "dest"});
        in.pointer("handle", handle);
        in.pointer("dest", dest);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        if (dest == nullptr) return kErrArgument;
        const int valid = _is_valid_io_handle(dest);
        if (valid != kOk) return valid;
        signer->set_output(_from_io_handle(dest));
        return kOk;
    });
}

// Checks only the range. Whether the algorithm suits the certificate is not looked at here, so the
// two setters can be called in either order.
int QuenzAppSealSignSetSignAlgorithm(QUENZ_APP_SEAL_SIGN_st* handle, int sign_algo) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "sign_algo"});
        in.pointer("handle", handle);
        in.integer("sign_algo", sign_algo);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        if (sign_algo < kMinSignAlgorithm || sign_algo > kMaxSignAlgorithm) return kErrAlgorithm;
        signer->set_sign_algorithm(sign_algo);
        return kOk;
    });
}

// Takes the certificate as a counted block of bytes, with an optional PIN for it.
int QuenzAppSealSignSetSignCertificate(QUENZ_APP_SEAL_SIGN_st* handle, const unsigned char* certificate_blob,
                                       unsigned int certificate_blob_size, const char* password) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "certificate_blob", "certificate_blob_size", "password"});
        in.pointer("handle", handle);
        in.hex("certificate_blob", certificate_blob, certificate_blob_size);
        in.unsigned_integer("certificate_blob_size", certificate_blob_size);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        // Both halves are needed: a pointer with size 0 is refused just like a null pointer with a
        // size.
        if (certificate_blob == nullptr || certificate_blob_size == 0) return kErrArgument;
        signer->set_certificate(certificate_blob, certificate_blob_size);
        // The password parameter is used as the signer's PIN, unlike in
        // QuenzAppSealSignSetInputDocument, where it opens the document. It is set after the
        // certificate, so if storing the certificate throws, the PIN is not changed.
        if (password != nullptr) signer->set_pin(password);
        return kOk;
    });
}

int QuenzAppSealSignSetTSAUrl(QUENZ_APP_SEAL_SIGN_st* handle, const char* url, const char* user,
                              const char* password, int hash_algo) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "url", "user", "password", "hash_algo"});
        in.pointer("handle", handle);
        in.text("url", url);
        in.text("user", user);
        in.integer("hash_algo", hash_algo);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        if (url == nullptr) return kErrArgument;
        // Three tests pick out the multiples of 0x1000. 0x2000 passes; 0x2800 leaves a remainder
        // of 0x800 and is refused; 0xE000 divides evenly but is above the maximum. Zero needs the
        // first test, since its remainder is 0 as well.
        if (hash_algo <= 0 || hash_algo > kMaxHashAlgorithm || hash_algo % kHashAlgorithmStep != 0)
            return kErrArgument;
        signer->set_tsa_url(url);
        return kOk;
    });
}

int QuenzAppSealSignSetVisible(QUENZ_APP_SEAL_SIGN_st* handle, int visible) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "visible"});
        in.pointer("handle", handle);
        in.integer("visible", visible);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        // Follows the C habit for flags: any value but 0 turns visibility on, so -1 counts as
        // true.
        signer->set_visible(visible != 0);
        return kOk;
    });
}

int QuenzAppSealSignAddSignPage(QUENZ_APP_SEAL_SIGN_st* handle, int page) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "page"});
        in.pointer("handle", handle);
        in.integer("page", page);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        // Zero is the only value refused here. Negative numbers go on to the signer as they are,
        // so what they mean is decided there and not at this edge.
        if (page == 0) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad page.");
            return kErrArgument;
        }
        signer->add_sign_page(page);
        return kOk;
    });
}

// Takes both ends of the page range in one call. Each end is tested by itself, so that the log
// line tells which one was zero.
int QuenzAppSealSignSetSignPages(QUENZ_APP_SEAL_SIGN_st* handle, int start_page, int end_page) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "start_page", "end_page"});
        in.pointer("handle", handle);
        in.integer("start_page", start_page);
        in.integer("end_page", end_page);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        if (start_page == 0) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad start page.");
            return kErrArgument;
        }
        if (end_page == 0) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad end page.");
            return kErrArgument;
        }
        // The ends are not compared with each other, so a pair such as 5 and 2 reaches the signer
        // in that order.
        signer->set_sign_pages(start_page, end_page);
        return kOk;
    });
}

int QuenzAppSealSignSetFieldSize(QUENZ_APP_SEAL_SIGN_st* handle, unsigned int width, unsigned int height) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "width", "height"});
        in.pointer("handle", handle);
        in.unsigned_integer("width", width);
        in.unsigned_integer("height", height);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        // One zero is enough to refuse the pair, so the signer never receives a size with an empty
        // side from here.
        if (width == 0 || height == 0) return kErrArgument;
        signer->set_size(width, height);
        return kOk;
    });
}

int QuenzAppSealSignSetReason(QUENZ_APP_SEAL_SIGN_st* handle, const char* reason,
                              unsigned int reason_length) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "reason", "reason_length"});
        in.pointer("handle", handle);
        in.counted_text("reason", reason, reason_length);
        in.unsigned_integer("reason_length", reason_length);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        if (reason == nullptr || reason_length == 0) return kErrArgument;
        // Built from pointer and length, so the text needs no zero byte at its end: "abc" with
        // length 2 gives "ab". The caller must make sure that reason_length bytes can really be
        // read.
        signer->set_reason(std::string(reason, reason_length));
        return kOk;
    });
}

// Follows the same counted-text rules as QuenzAppSealSignSetReason: an empty location is refused
// with kErrArgument, so this call cannot be used to clear one set before.
int QuenzAppSealSignSetLocation(QUENZ_APP_SEAL_SIGN_st* handle, const char* location,
                                unsigned int location_length) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "location", "location_length"});
        in.pointer("handle", handle);
        in.counted_text("location", location, location_length);
        in.unsigned_integer("location_length", location_length);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        if (location == nullptr || location_length == 0) return kErrArgument;
        signer->set_location(std::string(location, location_length));
        return kOk;
    });
}

int QuenzAppSealSignSetStamp(QUENZ_APP_SEAL_SIGN_st* handle, const QUENZ_APP_SEAL_STAMP_st* stamp) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "stamp"});
        in.pointer("handle", handle);
        in.pointer("stamp", stamp);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        // Must come before the next test, which reads the members of the record.
        if (stamp == nullptr) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad stamp handle.");
            return kErrArgument;
        }
        if (stamp->data == nullptr || stamp->size == 0) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad stamp data.");
            return kErrArgument;
        }
        // Unsigned, so that negative types are refused too.
        if (static_cast<std::uint32_t>(stamp->type) > QUENZ_APP_SEAL_STAMP_PICTURE) {
            SEAL_LOG_AS(fn, QVLOG_LEVEL_ERROR, "Bad stamp type.");
            return kErrArgument;
        }
        // Reached only with a non-null block, a size above zero and a type between 0 and
        // QUENZ_APP_SEAL_STAMP_PICTURE. A type of -1 turns into 4294967295 in the cast above and
        // has already been refused.
        signer->set_stamp(stamp->type, stamp->data, stamp->size);
        return kOk;
    });
}

int QuenzAppSealSignSetSignCallback(QUENZ_APP_SEAL_SIGN_st* handle, const void* callback,
                                    const void* context) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "callback", "context"});
        in.pointer("handle", handle);
        in.pointer("callback", callback);
        in.pointer("context", context);
        if (signer_of(handle) == nullptr) return kErrHandle;
        if (callback == nullptr) return kErrArgument;
        // Sealing always signs through the engine's own callback.
        return kOk;
    });
}

// Seals at a position. The call carries only the place and an optional field name, so documents,
// certificate, algorithm and appearance have to be set on the handle beforehand.
int QuenzAppSealSignSealPosition(QUENZ_APP_SEAL_SIGN_st* handle, int x, int y, const char* field_name,
                                 unsigned int field_name_length) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "x", "y", "field_name", "field_name_length"});
        in.pointer("handle", handle);
        in.integer("x", x);
        in.integer("y", y);
        in.counted_text("field_name", field_name, field_name_length);
        in.unsigned_integer("field_name_length", field_name_length);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        // A missing name is not an error here, in contrast to QuenzAppSealSignSealField: a null
        // pointer or a length of 0 selects the overload without a name. The two zeros are fixed
        // because this function has no parameters for them.
        if (field_name != nullptr && field_name_length != 0)
            signer->seal(x, y, 0, 0, std::string(field_name, field_name_length));
        else
            signer->seal(x, y, 0, 0);
        // Reached whenever seal returns; a failure that it throws skips this line and is turned
        // into a code by the edge guard.
        return kOk;
    });
}

// Seals into a field found by its name instead of by coordinates.
int QuenzAppSealSignSealField(QUENZ_APP_SEAL_SIGN_st* handle, const char* field_name,
                              unsigned int field_name_length) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "field_name", "field_name_length"});
        in.pointer("handle", handle);
        in.counted_text("field_name", field_name, field_name_length);
        in.unsigned_integer("field_name_length", field_name_length);
        quenz_pdf_signer* signer = signer_of(handle);
        if (signer == nullptr) return kErrHandle;
        // The name is the only thing that tells the signer where to seal, so it cannot be left
        // out.
        if (field_name == nullptr || field_name_length == 0) return kErrArgument;
        signer->seal(std::string(field_name, field_name_length));
        return kOk;
    });
}

int QuenzAppSealSignSealKeyword(QUENZ_APP_SEAL_SIGN_st* handle, const char* keyword,
                                unsigned int keyword_length, int keyword_index, int offset_x, int offset_y) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "keyword", "keyword_length", "keyword_index", "offset_x", "offset_y"});
        in.pointer("handle", handle);
        in.counted_text("keyword", keyword, keyword_length);
        in.unsigned_integer("keyword_length", keyword_length);
        in.integer("keyword_index", keyword_index);
        in.integer("offset_x", offset_x);
        in.integer("offset_y", offset_y);
        // The checks still run first, so a bad handle or an empty keyword gets its own code, and
        // only a well-formed call ends in kErrNotImplemented.
        if (signer_of(handle) == nullptr) return kErrHandle;
        if (keyword == nullptr || keyword_length == 0) return kErrArgument;
        return kErrNotImplemented;
    });
}

int QuenzAppSealSignSealAcrossPage(QUENZ_APP_SEAL_SIGN_st* handle, int x, int y) {
    const char* const fn = __func__;
    call_stack_tracer tracer(fn);
    return edge(fn, [&] {
        input_lines in(fn, {"handle", "x", "y"});
        in.pointer("handle", handle);
        in.integer("x", x);
        in.integer("y", y);
        if (signer_of(handle) == nullptr) return kErrHandle;
        return kErrNotImplemented;
    });
}

}  // extern "C"
