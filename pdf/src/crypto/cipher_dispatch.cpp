// Between a document and whichever cipher handler serves it: choosing the
// handler, password checks, one-shot and streaming decryption, one-shot
// encryption, and the encryption stage of stream filter chains.
//
// The entries answer codes: the document's decrypt and encrypt steps call
// them where nothing may throw. What a handler's callback throws (a C++
// handler may) is answered with the code the edge gives it.
#include "crypto/cipher_dispatch.h"

#include <cstring>
#include <memory>
#include <utility>

#include "core/block_list.h"
#include "core/edge.h"
#include "core/limits.h"
#include "core/sync.h"
#include "crypto/cipher.h"
#include "document/document.h"
#include "filters/filter_chain.h"
#include "object/object_access.h"
#include "stream/stream_record.h"

namespace quenz::pdf {

// Puts a counted handle in front of a registered handler's callback table and turns bad arguments,
// empty slots and thrown exceptions into codes. new_cipher_handler lets the registry's records try
// the Encrypt dictionary and wraps the accepted instance together with its record; later calls
// look their callbacks up in that record. Whole-buffer decryption prefers the handler's one-shot
// callback and otherwise drives init, update and final itself. The filter stage exposes the same
// entries as stream filter callbacks and holds its own handler reference, so replacing the
// document's handler leaves a running chain intact.
cipher_handler* cipher_dup(cipher_handler* h) noexcept {
    if (h) atomic_add(&h->refs);
    return h;
}

// atomic_dec answers the count from before the decrement, so 1 marks the last holder and any other
// value means someone still uses the handler. The instance must go first: its free callback and
// user_data are both read from the record, which may disappear once its reference is released.
void cipher_release(cipher_handler* h) noexcept {
    if (!h || atomic_dec(&h->refs) != 1) return;
    auto free_instance = h->record->fn<QuenzPdfFreeCipherHandlerFunc>(cipher_slot::free);
    if (free_instance) handler_free_call([&] { free_instance(h->record->user_data, h->instance); });
    record_release(h->record);
    lib_free(h);
}

namespace {

// Reads the callback without testing it: h must not be null, and the result is null when the
// handler left that slot empty, so callers check optional slots themselves.
template <class Fn>
Fn slot(cipher_handler* h, size_t i) {
    return h->record->fn<Fn>(i);
}

// A password check through the handler's slot `which`; `missing` when the
// handler has none.
int verify_password(cipher_handler* h, size_t which, int missing, const void* password, uint32_t length) {
    // A null password with length 0 passes as the empty password, and the callback then receives a
    // valid pointer to "" instead of null. Null with a non-zero length is refused.
    if (!h || (!password && length)) return QUENZ_PDF_E_ARGUMENT;
    auto verify = slot<QuenzPdfCipherHandlerVerifyPasswordFunc>(h, which);
    if (!verify) return missing;
    return code_of([&] { return verify(h->instance, password ? password : "", length); });
}

// Frees a streaming decryption's context on every way out.
struct decrypt_context_free {
    void operator()(QuenzPdfCipherDecryptContext_st* c) const noexcept {
        cipher_handler_free_decrypt_handle(c);
    }
};

// An instance a handler made, given back to that handler's free callback
// unless it is taken: the dispatch makes one per handler it asks, and a
// handler that declines, throws, or is chosen when memory then runs out
// gets its instance back all the same.
class made_instance {
public:
    made_instance() = default;
    made_instance(cipher_registry::record* r, void* made) noexcept : record_(r), instance_(made) {}
    // Taking the instance through release leaves the source with null, so its destructor frees
    // nothing and the instance has one owner.
    made_instance(made_instance&& o) noexcept : record_(o.record_), instance_(o.release()) {}
    made_instance& operator=(made_instance&& o) noexcept {
        if (this != &o) {
            // The old instance goes back while record_ still names the handler that made it; after
            // the next line it would reach the wrong free callback.
            reset();
            record_ = o.record_;
            instance_ = o.release();
        }
        return *this;
    }
    ~made_instance() { reset(); }

    void* get() const noexcept { return instance_; }
    void* release() noexcept { return std::exchange(instance_, nullptr); }

private:
    // The null test comes before record_ is touched, because a default-made object has neither a
    // record nor an instance.
    void reset() noexcept {
        if (!instance_) return;
        auto free_instance = record_->fn<QuenzPdfFreeCipherHandlerFunc>(cipher_slot::free);
        handler_free_call([&] { free_instance(record_->user_data, instance_); });
        instance_ = nullptr;
    }

    cipher_registry::record* record_ = nullptr;
    void* instance_ = nullptr;
};

// The four slots count as one feature. A context is opened only when it can also be fed, finished
// and freed, which lets the later streaming calls use their slots without testing them again.
bool has_streaming(cipher_handler* h) {
    return h->record->slot[cipher_slot::decrypt_init] && h->record->slot[cipher_slot::decrypt_update] &&
           h->record->slot[cipher_slot::decrypt_final] && h->record->slot[cipher_slot::free_decrypt_context];
}

// ---- the encryption stage of a filter chain -------------------------------------

struct stage_user_data {
    uint64_t number;
    uint32_t generation;
    object* stream;  // not counted: the chain lives inside the stream's use
    QuenzPdfFile_st* document;
};

// What one chain link needs for its lifetime. number and generation are copied from the user data,
// so the crypt calls read only the instance.
struct stage_instance {
    uint64_t number;
    uint32_t generation;
    uint32_t mode;
    cipher_handler* handler;  // counted
    // Null until the first streaming decode call; the one-shot decode and encode never use it.
    QuenzPdfCipherDecryptContext_st* context;
    object* crypt;  // counted, or nullptr
};

// Accepts without looking, since the record is built for one particular stream and the choice has
// been made by then.
int QuenzPdfCipherHandlerStreamFilterIsSupport(void*, uint32_t, const char*, QuenzPdfFile_st*,
                                               QuenzPdfObject_st*) {
    return 1;
}

// Works from user_data and mode alone and ignores the name, document and object arguments. A null
// answer means there is no stage: the document has no cipher, the target is not a stream with a
// dictionary, the Crypt lookup failed, or memory ran out.
void* QuenzPdfCipherHandlerNewStreamFilter(void* user_data, uint32_t mode, const char*, QuenzPdfFile_st*,
                                           QuenzPdfObject_st*) {
    auto* u = static_cast<stage_user_data*>(user_data);
    if (!u->document || !u->document->security.cipher()) return nullptr;
    object* s = nullptr;
    if (target_of(u->stream, &s) < 0 || kind_of(s) != k_stream || !s->stream->dict) return nullptr;
    object* crypt = nullptr;
    int rc = dictionary_get_value(u->document, s->stream->dict, "Crypt", &crypt);
    // A stream without a Crypt entry is ordinary and still gets a stage. Other lookup errors stop
    // it, so data is not run through the handler with a filter that could not be read.
    if (rc < 0 && rc != QUENZ_PDF_E_NOT_FOUND) return nullptr;
    auto* inst = static_cast<stage_instance*>(lib_malloc(sizeof(stage_instance)));
    if (!inst) {
        release(crypt);
        return nullptr;
    }
    *inst = {u->number, u->generation, mode, cipher_dup(u->document->security.cipher()), nullptr, crypt};
    return inst;
}

// Each member is given back once. The decrypt context may still be null here, which
// cipher_handler_free_decrypt_handle accepts, and it holds a handler reference of its own besides
// the one released after it.
int QuenzPdfCipherHandlerFreeStreamFilter(void* instance) {
    auto* inst = static_cast<stage_instance*>(instance);
    if (!inst) return QUENZ_PDF_OK;
    release(inst->crypt);
    cipher_handler_free_decrypt_handle(inst->context);
    cipher_release(inst->handler);
    lib_free(inst);
    return QUENZ_PDF_OK;
}

// The literal 1 is streamFlag, telling the handler that these bytes are stream data; the decode
// callbacks pass the same.
int QuenzPdfCipherHandlerStreamFilterEncode(void* instance, const uint8_t* data, uint64_t length,
                                            uint8_t** out, uint64_t* out_length) {
    auto* inst = static_cast<stage_instance*>(instance);
    return cipher_handler_encrypt(inst->handler, inst->crypt, 1, inst->number, inst->generation, data, length,
                                  out, out_length);
}

// Independent of inst->context: if the handler lacks a one-shot callback, cipher_handler_decrypt
// opens and frees a context of its own.
int QuenzPdfCipherHandlerStreamFilterDecode(void* instance, const uint8_t* data, uint64_t length,
                                            uint8_t** out, uint64_t* out_length) {
    auto* inst = static_cast<stage_instance*>(instance);
    return cipher_handler_decrypt(inst->handler, inst->crypt, 1, inst->number, inst->generation, data, length,
                                  out, out_length);
}

// Opens the context on first use and keeps it for the following pieces, so cipher state carries
// over from one update to the next. A failed init leaves the field null, and a later call tries
// again.
int stage_context(stage_instance* inst) {
    if (inst->context) return QUENZ_PDF_OK;
    return cipher_handler_decrypt_init(inst->handler, inst->crypt, 1, inst->number, inst->generation,
                                       &inst->context);
}

int QuenzPdfCipherHandlerStreamFilterDecodeUpdate(void* instance, const uint8_t* data, uint32_t length,
                                                  uint8_t** out, uint32_t* out_length) {
    auto* inst = static_cast<stage_instance*>(instance);
    return code_of([&] {
        // A failed code leaves the lambda as an exception and code_of turns it back into an
        // answer, so the update is not reached without a context.
        check(stage_context(inst));
        return cipher_handler_decrypt_update(inst->context, data, length, out, out_length);
    });
}

int QuenzPdfCipherHandlerStreamFilterDecodeFinal(void* instance, uint8_t** out, uint32_t* out_length) {
    auto* inst = static_cast<stage_instance*>(instance);
    return code_of([&] {
        // Final may be the first call when a stream delivered no data; the handler then still sees
        // init before final.
        check(stage_context(inst));
        return cipher_handler_decrypt_final(inst->context, out, out_length);
    });
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int new_cipher_handler(QuenzPdfFile_st* doc, QuenzPdfObject_st* encryptDictionary,
                       QuenzPdfCipherHandler_st** handler) {
    if (!doc || !handler) return QUENZ_PDF_E_ARGUMENT;
    // Called from the document's parse and the exports, which take its code.
    return code_of([&] {
        // The instance goes back before the record's reference does.
        cipher_registry::held held;
        made_instance instance;
        cipher_registry::record* chosen = nullptr;
        // The new-instance and is-support callbacks run under the registry lock.
        check(cipher_handlers().select(
            [&](cipher_registry::record* r) {
                // made owns the candidate's instance while it is being asked, so both refusals
                // below and a throwing callback give it back to the record that made it.
                made_instance made{r, r->fn<QuenzPdfNewCipherHandlerFunc>(cipher_slot::make)(
                                          r->user_data, doc, encryptDictionary)};
                if (!made.get()) return false;
                if (r->fn<QuenzPdfCipherHandlerIsSupportFunc>(cipher_slot::is_support)(made.get()) == 0)
                    return false;
                // Moved out to the enclosing scope, as made ends with this call while the instance
                // has to outlast the selection.
                instance = std::move(made);
                return true;
            },
            &chosen));
        // select can succeed without any handler having accepted, which is a different answer from
        // a failing select.
        if (!chosen) throw pdf_error(QUENZ_PDF_E_NO_HANDLER_ACCEPTS);
        held.reset(chosen);
        auto* h = static_cast<cipher_handler*>(lib_malloc(sizeof(cipher_handler)));
        if (!h) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
        // Both guards let go only now, after the last step that can throw. Releasing them before
        // the allocation would lose the record reference and the instance when memory runs out.
        h->record = held.release();
        h->instance = instance.release();
        atomic_set(&h->refs, 1);
        *handler = h;
        return QUENZ_PDF_OK;
    });
}

// Drops one reference and accepts null; the instance itself is freed only if no decrypt context,
// filter stage or other holder remains.
int free_cipher_handler(QuenzPdfCipherHandler_st* handler) {
    cipher_release(handler);
    return QUENZ_PDF_OK;
}

int cipher_handler_verify_user_password(QuenzPdfCipherHandler_st* handler, const void* password,
                                        uint32_t length) {
    return verify_password(handler, cipher_slot::verify_user, QUENZ_PDF_E_NO_USER_PASSWORD_CHECK, password,
                           length);
}

int cipher_handler_verify_owner_password(QuenzPdfCipherHandler_st* handler, const void* password,
                                         uint32_t length) {
    return verify_password(handler, cipher_slot::verify_owner, QUENZ_PDF_E_NO_OWNER_PASSWORD_CHECK, password,
                           length);
}

int cipher_handler_decrypt(QuenzPdfCipherHandler_st* handler, QuenzPdfObject_st* cryptFilter,
                           uint32_t streamFlag, uint64_t number, uint32_t generation, const uint8_t* data,
                           uint64_t length, uint8_t** out, uint64_t* outLength) {
    if (!handler || (!data && length) || !out || !outLength) return QUENZ_PDF_E_ARGUMENT;
    static const uint8_t empty = 0;
    // Empty input may arrive as a null pointer. Both the one-shot callback and the piece loop then
    // get a valid address with length 0.
    if (!data) data = &empty;
    if (auto decrypt = slot<QuenzPdfCipherHandlerCryptFunc>(handler, cipher_slot::decrypt)) {
        return code_of([&] {
            return decrypt(handler->instance, cryptFilter, streamFlag, number, generation, data, length, out,
                           outLength);
        });
    }
    // Without a one-shot callback the streaming slots do the work, and the caller sees the same
    // whole-buffer result.
    if (!has_streaming(handler)) return QUENZ_PDF_E_CANNOT_DECRYPT;
    return code_of([&] {
        QuenzPdfCipherDecryptContext_st* context = nullptr;
        check(cipher_handler_decrypt_init(handler, cryptFilter, streamFlag, number, generation, &context));
        std::unique_ptr<QuenzPdfCipherDecryptContext_st, decrypt_context_free> held(context);
        block_list collected;
        uint64_t done = 0;
        // The test stands at the end so that empty input still makes one update, of 0 bytes,
        // before final.
        do {
            uint64_t n = length - done;
            // Lengths here are 64-bit but an update takes 32, so piece_size must stay within 32
            // bits for the cast below. Input of two and a half pieces gives two full updates and
            // one of half a piece.
            if (n > limits::piece_size) n = limits::piece_size;
            uint8_t* piece = nullptr;
            uint32_t piece_length = 0;
            int rc = cipher_handler_decrypt_update(context, data + done, static_cast<uint32_t>(n), &piece,
                                                   &piece_length);
            // A failing update may already have set a piece. It has not been added to collected
            // yet, so it is freed here before the throw.
            if (rc < 0) {
                lib_free(piece);
                throw pdf_error(rc);
            }
            collected.append_owned(piece, piece_length);
            done += n;
        } while (done < length);
        // Final can still yield bytes the handler held back, and they must follow the pieces from
        // the updates.
        uint8_t* tail = nullptr;
        uint32_t tail_length = 0;
        int rc = cipher_handler_decrypt_final(context, &tail, &tail_length);
        if (rc < 0) {
            lib_free(tail);
            throw pdf_error(rc);
        }
        collected.append_owned(tail, tail_length);
        held.reset();  // the handler's context goes before the result is gathered
        uint64_t total = 0;
        *out = collected.take(&total);
        *outLength = total;
        return QUENZ_PDF_OK;
    });
}

// Unlike decryption this has no streaming fallback: an empty encrypt slot is answered with
// QUENZ_PDF_E_CANNOT_ENCRYPT.
int cipher_handler_encrypt(QuenzPdfCipherHandler_st* handler, QuenzPdfObject_st* cryptFilter,
                           uint32_t streamFlag, uint64_t number, uint32_t generation, const uint8_t* data,
                           uint64_t length, uint8_t** out, uint64_t* outLength) {
    if (!handler || (!data && length) || !out || !outLength) return QUENZ_PDF_E_ARGUMENT;
    auto encrypt = slot<QuenzPdfCipherHandlerCryptFunc>(handler, cipher_slot::encrypt);
    if (!encrypt) return QUENZ_PDF_E_CANNOT_ENCRYPT;
    static const uint8_t empty = 0;
    return code_of([&] {
        return encrypt(handler->instance, cryptFilter, streamFlag, number, generation, data ? data : &empty,
                       length, out, outLength);
    });
}

// On success the caller owns *context and returns it with cipher_handler_free_decrypt_handle. On
// failure *context is left as it was.
int cipher_handler_decrypt_init(QuenzPdfCipherHandler_st* handler, QuenzPdfObject_st* cryptFilter,
                                uint32_t streamFlag, uint64_t number, uint32_t generation,
                                QuenzPdfCipherDecryptContext_st** context) {
    if (!handler || !context) return QUENZ_PDF_E_ARGUMENT;
    if (!has_streaming(handler)) return QUENZ_PDF_E_CANNOT_DECRYPT;
    return code_of([&] {
        void* made = nullptr;
        check(slot<QuenzPdfCipherHandlerCryptInitFunc>(handler, cipher_slot::decrypt_init)(
            handler->instance, cryptFilter, streamFlag, number, generation, &made));
        auto* c = static_cast<QuenzPdfCipherDecryptContext_st*>(
            lib_malloc(sizeof(QuenzPdfCipherDecryptContext_st)));
        if (!c) {
            // No handle exists yet to carry the handler's context, so it goes straight back to the
            // handler's own callback.
            slot<QuenzPdfCipherHandlerFreeContextFunc>(handler, cipher_slot::free_decrypt_context)(made);
            throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
        }
        // This reference keeps the instance and its record alive until the handle is freed, even
        // if the document changes handlers in the middle of a stream.
        c->handler = cipher_dup(handler);
        c->context = made;
        *context = c;
        return QUENZ_PDF_OK;
    });
}

int cipher_handler_decrypt_update(QuenzPdfCipherDecryptContext_st* context, const uint8_t* data,
                                  uint32_t length, uint8_t** out, uint32_t* outLength) {
    if (!context || (!data && length) || !out || !outLength) return QUENZ_PDF_E_ARGUMENT;
    static const uint8_t empty = 0;
    // Needs no null test, because cipher_handler_decrypt_init makes a context only for handlers
    // that fill every streaming slot.
    auto update = slot<QuenzPdfCipherHandlerCryptUpdateFunc>(context->handler, cipher_slot::decrypt_update);
    return code_of([&] { return update(context->context, data ? data : &empty, length, out, outLength); });
}

// Ends the data but not the context: the caller still has to free the handle, whether this
// succeeds or fails.
int cipher_handler_decrypt_final(QuenzPdfCipherDecryptContext_st* context, uint8_t** out,
                                 uint32_t* outLength) {
    if (!context || !out || !outLength) return QUENZ_PDF_E_ARGUMENT;
    auto final = slot<QuenzPdfCipherHandlerCryptFinalFunc>(context->handler, cipher_slot::decrypt_final);
    return code_of([&] { return final(context->context, out, outLength); });
}

// The handler's context goes back before the reference is dropped, since that may be the last one
// and would free the instance and the record holding the callback.
int cipher_handler_free_decrypt_handle(QuenzPdfCipherDecryptContext_st* context) {
    if (!context) return QUENZ_PDF_OK;
    auto free_context =
        slot<QuenzPdfCipherHandlerFreeContextFunc>(context->handler, cipher_slot::free_decrypt_context);
    // Also runs from scopers, where nothing may throw.
    handler_free_call([&] { free_context(context->context); });
    cipher_release(context->handler);
    lib_free(context);
    return QUENZ_PDF_OK;
}

QuenzPdfStreamFilter_st* new_cipher_handler_stream_filter(uint32_t mode, QuenzPdfFile_st* doc,
                                                          QuenzPdfObject_st* stream, uint64_t number,
                                                          uint32_t generation) {
    if (!doc || !stream || mode > QUENZ_PDF_FILTER_ENCODE) return nullptr;
    auto* u = static_cast<stage_user_data*>(lib_malloc(sizeof(stage_user_data)));
    if (!u) return nullptr;
    *u = {number, generation, stream, doc};
    // Slots not filled below stay null.
    std::array<void*, filter_slot::count> slots{};
    slots[filter_slot::is_support] = reinterpret_cast<void*>(&QuenzPdfCipherHandlerStreamFilterIsSupport);
    slots[filter_slot::make] = reinterpret_cast<void*>(&QuenzPdfCipherHandlerNewStreamFilter);
    slots[filter_slot::free] = reinterpret_cast<void*>(&QuenzPdfCipherHandlerFreeStreamFilter);
    slots[filter_slot::encode] = reinterpret_cast<void*>(&QuenzPdfCipherHandlerStreamFilterEncode);
    slots[filter_slot::decode] = reinterpret_cast<void*>(&QuenzPdfCipherHandlerStreamFilterDecode);
    slots[filter_slot::decode_update] =
        reinterpret_cast<void*>(&QuenzPdfCipherHandlerStreamFilterDecodeUpdate);
    slots[filter_slot::decode_final] = reinterpret_cast<void*>(&QuenzPdfCipherHandlerStreamFilterDecodeFinal);
    // Until the record exists and owns_user_data is set, u belongs to this function and is freed
    // by hand. From then on, releasing the record disposes of it.
    filter_record* record = filter_registry::make(u, slots);
    if (!record) {
        lib_free(u);
        return nullptr;
    }
    record->owns_user_data = true;
    // Called directly instead of through the record, so a stream that cannot have a stage is found
    // out here. The null name and object are harmless, as the callback reads the stream from u.
    void* instance = QuenzPdfCipherHandlerNewStreamFilter(u, mode, nullptr, doc, nullptr);
    if (!instance) {
        record_release(record);
        return nullptr;
    }
    // A successful link takes over the instance and the record reference. If it fails, both are
    // given back here and the null link is returned.
    filter_link* link = make_link(record, instance);
    if (!link) {
        QuenzPdfCipherHandlerFreeStreamFilter(instance);
        record_release(record);
    }
    return link;
}

// Answers 1 when every requested right is granted and 0 otherwise. Documents without the standard
// handler, and those opened with the owner password, are not restricted by P.
int file_check_standard_security_right(QuenzPdfFile_st* file, uint32_t rights) {
    if (!file) return 0;
    if (!file->security.standard() || file->security.owner_password_verified()) return 1;
    object* encrypt = nullptr;
    int rc = dictionary_get_value(file, file->source.trailer(), "Encrypt", &encrypt);
    obj_ref held(encrypt);
    // With no Encrypt entry, or a null one, there is nothing to restrict; a lookup that fails in
    // another way denies.
    if (rc == QUENZ_PDF_E_NOT_FOUND || (rc == 0 && object_is_null(encrypt))) return 1;
    if (rc < 0) return 0;
    int64_t p = 0;
    rc = dictionary_get_int_value(file, encrypt, "P", &p);
    // A missing P sets no limits, while one that cannot be read as an integer denies.
    if (rc == QUENZ_PDF_E_NOT_FOUND) return 1;
    if (rc < 0) return 0;
    // Past this point P applies, and it grants rights only once the user password has been
    // verified.
    if (!file->security.user_password_verified()) return 0;
    // P is a 32-bit flag word, often written negative: its low 32 bits.
    uint32_t bits = static_cast<uint32_t>(p);
    // All requested bits must be set, not just one. With P = -4 the bits are 0xFFFFFFFC: rights
    // 0x0C gives 0x0C and answers 1, while rights 0x05 gives 0x04 and answers 0.
    return (bits & rights) == rights ? 1 : 0;
}

}  // namespace quenz::pdf
