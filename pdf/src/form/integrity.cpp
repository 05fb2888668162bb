// What a signature signs, checked before its value is: a valid signature
// over the first revision of a document says nothing about what a later
// incremental update shows, so a verification that stopped at the hash
// would call a document changed after signing unchanged.
//
// The signature dictionary must be the object whose Contents is the gap of
// the ranges, stored in the signed bytes and not redefined later. The
// ranges must end where a revision ends, found through the startxref and
// Prev chain (never by searching the text for "%%EOF", which any stream can
// hold). Every object that a later revision defines again is then compared
// with the object of the signed revision: changes are allowed only where
// adding a signature (or validation data, Info, Metadata) makes them.
// Objects a later revision adds without anything changed referring to
// them are ignored, as other writers leave such objects behind.
#include "form/integrity.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "form/signature_checks.h"

namespace quenz::pdf {

namespace integrity {

[[noreturn]] __attribute__((format(printf, 2, 3))) void refuse(int code, const char* format, ...) {
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw pdf_error(code, text);
}

}  // namespace integrity

namespace {

using integrity::signature_checks;

int give_reason(char** reason, int code, const char* text) {
    lib_free(*reason);
    *reason = lib_strdup(text, std::strlen(text));
    return code;
}

std::atomic<bool> revision_analysis{true};

// The decoded object streams a check reads stay until it ends, so that
// each is decoded once whatever the order it reads their members in:
// decoded sizes are not bounded by the file's, and a cache that let them
// go would decode a stream again for every member. Past the document's
// budget for them the check refuses instead.
class held_object_streams {
public:
    explicit held_object_streams(document* doc) : doc_(doc) { doc_->cache.hold_objstms(); }
    ~held_object_streams() { doc_->cache.release_objstms(); }
    held_object_streams(const held_object_streams&) = delete;
    held_object_streams& operator=(const held_object_streams&) = delete;

    // Refuses when a stream was refused, also where the check went on
    // without the object it could not read.
    void check_within_budget() const {
        if (doc_->cache.held_past_budget()) doc_->cache.refuse_past_budget(document_objstm_budget(doc_));
    }

private:
    document* doc_;
};

// Runs `check` over the signature's checks, its failures given as a code
// and a reason; one that read past the budget for decoded object streams
// fails as that, whatever failed on the way.
template <class F>
int with_checks(document* doc, char** reason, F&& check) noexcept {
    try {
        held_object_streams held(doc);
        try {
            const int rc = check();
            held.check_within_budget();
            return rc;
        } catch (...) {
            held.check_within_budget();
            throw;
        }
    } catch (const pdf_error& e) {
        // A code from deep inside without a reason: the revisions could not
        // be read.
        if (!e.has_reason())
            return give_reason(reason, QUENZ_PDF_E_REVISION_UNREADABLE, "the revisions cannot be read");
        return give_reason(reason, e.code(), e.reason());
    } catch (const std::bad_alloc&) {
        return give_reason(reason, QUENZ_PDF_E_NO_MEMORY, "out of memory");
    } catch (...) {
        return give_reason(reason, QUENZ_PDF_E_REVISION_UNREADABLE, "the revisions cannot be read");
    }
}

}  // namespace

void set_revision_analysis(bool on) noexcept {
    revision_analysis.store(on, std::memory_order_relaxed);
}

int check_signature_place(document* doc, object* field_dict, const byte_range& range, signed_source source,
                          int* coverage, char** reason) noexcept {
    *reason = nullptr;
    if (!revision_analysis.load(std::memory_order_relaxed)) {
        *coverage = QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT;
        return QUENZ_PDF_OK;
    }
    return with_checks(doc, reason, [&] {
        if (source == signed_source::output) {
            // Written by this handle and not parsed again: it has no later
            // revision of anyone else's, but only its whole can be judged.
            if (range.end() == doc->update.written_end()) {
                *coverage = QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT;
                return QUENZ_PDF_OK;
            }
            return give_reason(reason, QUENZ_PDF_E_REVISION_UNREADABLE,
                               "the signature is in an update this handle wrote before its last one: "
                               "parse the saved document to check it");
        }
        if (!doc->source.input())
            return give_reason(reason, QUENZ_PDF_E_REVISION_UNREADABLE, "the document has no input");
        signature_checks checks(doc, range);
        checks.place(field_dict);
        *coverage = checks.coverage();
        return QUENZ_PDF_OK;
    });
}

int signature_certification(document* doc, object* field_dict, const byte_range& range, signed_source source,
                            int* permissions, char** reason) noexcept {
    *reason = nullptr;
    *permissions = 0;
    return with_checks(doc, reason, [&] {
        // The revisions of a document this handle wrote are read once it
        // is parsed again.
        if (source == signed_source::output || !doc->source.input())
            return give_reason(reason, QUENZ_PDF_E_REVISION_UNREADABLE,
                               "parse the saved document to read its certification");
        signature_checks checks(doc, range);
        checks.place(field_dict);
        checks.split_revisions();
        const char* ignored = nullptr;
        *permissions = checks.certification(&ignored);
        if (ignored) give_reason(reason, QUENZ_PDF_OK, ignored);
        return QUENZ_PDF_OK;
    });
}

}  // namespace quenz::pdf
