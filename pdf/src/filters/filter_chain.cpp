/*
 * Turns a stream's Filter entry into a linked chain of handler instances and pushes data through
 * it. build_filter_chain orders the links for its mode, so encoding and decoding both run from
 * head to tail, each link's output being the next one's input. Data passes either whole, through
 * run_chain, or in pieces by chain_decode_update calls closed by one chain_decode_final. A link
 * owns its instance and a reference to its handler until free_filter_chain. The functions at the
 * end put result codes on top, while failures inside still travel as pdf_error.
 */
#include "filters/filter_chain.h"

#include <cstring>

#include "core/block_list.h"
#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "document/document.h"
#include "object/object_access.h"
#include "stream/stream_io.h"
#include "stream/stream_record.h"

namespace quenz::pdf {
namespace {

// Stands in for empty input, so that callbacks get a valid pointer along with length 0.
const uint8_t k_empty[1] = {0};

// Frees a block handed out by a callback, with its length for clarity.
struct owned_block {
    uint8_t* data = nullptr;
    uint64_t length = 0;
    ~owned_block() { lib_free(data); }
    // Frees the block held before, so a link reading from that block must have returned by now.
    void reset(uint8_t* d, uint64_t l) {
        lib_free(data);
        data = d;
        length = l;
    }
    // Leaves length as it was: run_chain passes release() and length in one argument list, where
    // the order of evaluation is not fixed.
    uint8_t* release() {
        uint8_t* d = data;
        data = nullptr;
        return d;
    }
};

using code_fn = QuenzPdfStreamFilterCodeFunc;
using update_fn = QuenzPdfStreamFilterUpdateFunc;
using final_fn = QuenzPdfStreamFilterFinalFunc;

// One update call of a link; what it hands out joins `into`, and is freed
// when the call fails (whose code is thrown).
void collect_update(update_fn update, void* instance, const uint8_t* in, uint32_t length, block_list& into) {
    uint8_t* o = nullptr;
    uint32_t ol = 0;
    int rc = handler_call([&] { return update(instance, in, length, &o, &ol); });
    if (rc < 0) {
        lib_free(o);
        throw pdf_error(rc);
    }
    // The list takes over the block, so it is not freed here.
    into.append_owned(o, ol);
}

// The final call of a link, likewise.
void collect_final(final_fn final, void* instance, block_list& into) {
    uint8_t* o = nullptr;
    uint32_t ol = 0;
    int rc = handler_call([&] { return final(instance, &o, &ol); });
    if (rc < 0) {
        lib_free(o);
        throw pdf_error(rc);
    }
    into.append_owned(o, ol);
}

// The whole input through one link: its one-shot callback, or its update
// callback in pieces of at most 1 MiB and then its final callback.
void run_link(filter_link* link, bool decode, const uint8_t* data, uint64_t length, owned_block& out) {
    filter_record* h = link->handler;
    // A handler may leave slots empty. The one-shot callback is preferred, and the streaming pair
    // is only looked up without it.
    auto one_shot = h->fn<code_fn>(decode ? filter_slot::decode : filter_slot::encode);
    if (one_shot) {
        uint8_t* o = nullptr;
        uint64_t ol = 0;
        int rc =
            handler_call([&] { return one_shot(link->instance, length ? data : k_empty, length, &o, &ol); });
        if (rc < 0) {
            lib_free(o);
            throw pdf_error(rc);
        }
        out.reset(o, ol);
        return;
    }
    auto update = h->fn<update_fn>(decode ? filter_slot::decode_update : filter_slot::encode_update);
    auto final = h->fn<final_fn>(decode ? filter_slot::decode_final : filter_slot::encode_final);
    // Both are required before any data is passed, so a link is not left half fed for want of a
    // final callback.
    if (!update || !final) throw pdf_error(decode ? QUENZ_PDF_E_CANNOT_DECODE : QUENZ_PDF_E_CANNOT_ENCODE);
    block_list collected;
    uint64_t done = 0;
    // Runs at least once, so a link also gets an update call for empty input. With pieces of 1
    // MiB, an input of 2.5 MiB goes in as 1, 1 and 0.5 MiB.
    do {
        const uint32_t n = at_most(length - done, limits::piece_size);
        collect_update(update, link->instance, n ? data + done : k_empty, n, collected);
        done += n;
    } while (done < length);
    collect_final(final, link->instance, collected);
    uint64_t total;
    uint8_t* joined = collected.take(&total);
    out.reset(joined, total);
}

void run_chain(filter_link* chain, bool decode, const uint8_t* data, uint64_t length, uint8_t** out,
               uint64_t* out_length) {
    // Null data is accepted only together with length 0.
    if (!chain || (!data && length) || !out || !out_length) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    owned_block current;
    const uint8_t* in = data;
    uint64_t in_length = length;
    for (filter_link* link = chain; link; link = link->next) {
        owned_block next;
        run_link(link, decode, in, in_length, next);
        // The link has finished reading its input, so the block that held it can be freed here.
        // The caller's own data is never in current and is left alone.
        current.reset(next.release(), next.length);
        in = current.data;
        in_length = current.length;
    }
    // A last link may hand out no block at all; the caller still receives one to free, with length
    // 0.
    if (!current.data) current.reset(static_cast<uint8_t*>(lib_alloc(1)), 0);
    *out_length = current.length;
    *out = current.release();
}

// DecodeParms entry i of an array, or none for a null entry (or no array).
obj_ref parms_entry(QuenzPdfFile_st* doc, object* parms, uint32_t i) {
    if (!parms) return obj_ref();
    obj_ref out = element_of(doc, parms, i);
    // A null entry in the array means that this filter has no parameters, so the handler is given
    // nullptr and not a null object.
    if (object_is_null(out.get())) out.reset();
    return out;
}

// Reads an entry through the document; none when it is absent or null.
obj_ref optional_entry(QuenzPdfFile_st* doc, object* dict, const char* key) {
    obj_ref out = entry_or_none(doc, dict, key);
    // In PDF a null value means the same as an absent entry, so callers have one case to test.
    if (out && object_is_null(out.get())) out.reset();
    return out;
}

void append_link(filter_link** head, filter_link* link) {
    // Starts at the head pointer itself, so an empty chain needs no special case.
    filter_link** tail = head;
    while (*tail) tail = &(*tail)->next;
    *tail = link;
}

// One link for one filter name: -40 when no handler takes it, -39 when the
// handler cannot make its instance. A callback that throws fails the link
// with the edge's code for what it threw; the registry's lock and the
// record's reference are given back on every way out.
filter_link* new_one_filter(uint32_t mode, QuenzPdfFile_st* doc, object* name, object* decode_parms) {
    const char* text = nullptr;
    if (!name || object_get_name(name, &text) < 0) throw pdf_error(QUENZ_PDF_E_BAD_FILTER);
    filter_record* chosen = nullptr;
    // The handler decides by name, mode and parameters together; any non-zero answer accepts the
    // filter.
    check(stream_filter_handlers().select(
        [&](filter_record* r) {
            auto is_support = r->fn<QuenzPdfStreamFilterIsSupportFunc>(filter_slot::is_support);
            return handler_call([&] { return is_support(r->user_data, mode, text, doc, decode_parms); }) != 0;
        },
        &chosen));
    if (!chosen) throw pdf_error(QUENZ_PDF_E_NO_FILTER_HANDLER);
    // Holds the record's reference while the instance is made, and gives it back if anything below
    // throws.
    filter_registry::held held(chosen);
    auto make = chosen->fn<QuenzPdfNewStreamFilterFunc>(filter_slot::make);
    void* instance = handler_call([&] { return make(chosen->user_data, mode, text, doc, decode_parms); });
    if (!instance) throw pdf_error(QUENZ_PDF_E_FILTER_REFUSED);
    filter_link* link = make_link(chosen, instance);
    if (!link) {
        // No link owns the instance yet, so it is freed here through its own handler, while held
        // still keeps that handler alive.
        auto free_instance = chosen->fn<QuenzPdfFreeStreamFilterFunc>(filter_slot::free);
        handler_free_call([&] { free_instance(instance); });
        throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    }
    held.release();  // the link holds it now
    return link;
}

}  // namespace

// On success the link takes over the instance and the caller's reference to the handler. On
// nullptr both stay with the caller, who has to give them back.
filter_link* make_link(filter_record* handler, void* instance) noexcept {
    auto* link = static_cast<filter_link*>(lib_malloc(sizeof(filter_link)));
    if (!link) return nullptr;
    *link = {instance, handler, nullptr};
    return link;
}

// Accepts a null chain. The instance goes before the handler's reference, because the callback
// that frees it belongs to that handler.
void free_filter_chain(filter_link* chain) noexcept {
    while (chain) {
        // Read first, since the link itself is freed below.
        filter_link* next = chain->next;
        if (chain->handler) {
            auto free_instance = chain->handler->fn<QuenzPdfFreeStreamFilterFunc>(filter_slot::free);
            if (free_instance) handler_free_call([&] { free_instance(chain->instance); });
            record_release(chain->handler);
        }
        lib_free(chain);
        chain = next;
    }
}

// Makes one link per filter name, plus a cipher link when the stream is encrypted. Returns nullptr
// when there is neither a filter nor encryption, which is not an error here. A given dict replaces
// the stream's own dictionary as the source of Filter and DecodeParms, but encryption is still
// decided by the stream object.
filter_link* build_filter_chain(uint32_t mode, bool skip_encryption, QuenzPdfFile_st* doc, object* stream,
                                object* dict) {
    if (!stream) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    object* s;
    check(stream_target(stream, &s));
    if (!dict) dict = s->stream->dict;

    uint32_t encrypted = 0;
    uint64_t number = 0;
    uint32_t generation = 0;
    if (!skip_encryption) {
        document_is_encrypt_object(doc, s, &encrypted, &number, &generation);
        // Checked before any link is made, so a document whose cipher is not ready fails early.
        if (encrypted) check(document_cipher_ready(doc));
    }

    filter_link* head = nullptr;
    // Refers to head itself, not to a copy, so whatever has been linked by the time of a throw is
    // freed.
    struct guard {
        filter_link*& h;
        ~guard() { free_filter_chain(h); }
    } cleanup{head};

    obj_ref filter = optional_entry(doc, dict, "Filter");
    if (filter) {
        // The type value carries other bits besides the kind, so they are masked off before
        // comparing.
        uint32_t kind = object_get_type(filter.get()) & QUENZ_PDF_KIND_MASK;
        if (kind == k_name) {
            obj_ref parms = optional_entry(doc, dict, "DecodeParms");
            head = new_one_filter(mode, doc, filter.get(), parms.get());
        } else if (kind == k_array) {
            uint32_t count = 0;
            object_get_array_size(filter.get(), &count);
            // An empty Filter array is refused, not treated as a missing filter.
            if (count == 0) throw pdf_error(QUENZ_PDF_E_BAD_FILTER);
            // Parameters that cannot be read are reported as bad parameters.
            obj_ref parms;
            try {
                parms = optional_entry(doc, dict, "DecodeParms");
            } catch (const pdf_error&) {
                throw pdf_error(QUENZ_PDF_E_BAD_DECODE_PARMS);
            }
            // With an array of filters the parameters must be an array too, as they are matched by
            // index; a lone dictionary is refused.
            if (parms && (object_get_type(parms.get()) & QUENZ_PDF_KIND_MASK) != k_array)
                throw pdf_error(QUENZ_PDF_E_BAD_DECODE_PARMS);
            for (uint32_t k = 0; k < count; ++k) {
                // Filter lists the filters in decoding order, so encoding walks it backwards. For
                // [ASCIIHexDecode FlateDecode] decoding takes 0 then 1, and encoding takes 1 then
                // 0, compressing before writing hex. Name and parameters share i, so they stay
                // paired.
                uint32_t i = mode == QUENZ_PDF_FILTER_DECODE ? k : count - 1 - k;
                obj_ref name = element_of(doc, filter.get(), i);
                obj_ref entry = parms_entry(doc, parms.get(), i);
                append_link(&head, new_one_filter(mode, doc, name.get(), entry.get()));
            }
        } else {
            throw pdf_error(QUENZ_PDF_E_BAD_FILTER);
        }
    } else if (!encrypted) {
        return nullptr;
    }

    if (encrypted) {
        filter_link* stage = document_cipher_stage(doc, mode, s, number, generation);
        if (!stage) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
        // Encryption is the outermost layer of the stored bytes: it has to be undone before the
        // first filter when decoding, and applied after the last one when encoding.
        if (mode == QUENZ_PDF_FILTER_DECODE) {
            stage->next = head;
            head = stage;
        } else {
            append_link(&head, stage);
        }
    }
    filter_link* chain = head;
    // Disarms the guard, which would otherwise free the chain being returned.
    head = nullptr;
    return chain;
}

void chain_decode(filter_link* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                  uint64_t* out_length) {
    run_chain(chain, true, data, length, out, out_length);
}

void chain_encode(filter_link* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                  uint64_t* out_length) {
    run_chain(chain, false, data, length, out, out_length);
}

// Sends one piece through every link. Links may hold data back, so the output can be empty or
// belong to earlier pieces, and chain_decode_final has to collect the rest. Needs the update
// callback in each link; a one-shot callback is not used instead.
void chain_decode_update(filter_link* chain, const uint8_t* data, uint32_t length, uint8_t** out,
                         uint32_t* out_length) {
    if (!chain || (!data && length) || !out || !out_length) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    owned_block current;
    const uint8_t* in = length ? data : k_empty;
    uint32_t in_length = length;
    for (filter_link* link = chain; link; link = link->next) {
        auto update = link->handler->fn<update_fn>(filter_slot::decode_update);
        if (!update) throw pdf_error(QUENZ_PDF_E_CANNOT_DECODE);
        uint8_t* o = nullptr;
        uint32_t ol = 0;
        int rc = handler_call([&] { return update(link->instance, in, in_length, &o, &ol); });
        if (rc < 0) {
            lib_free(o);
            throw pdf_error(rc);
        }
        // Frees the previous link's output only now that this link has read it. A link that gave
        // nothing passes an empty piece on, so the later links are still called.
        current.reset(o, ol);
        in = o ? o : k_empty;
        in_length = ol;
    }
    // The last link may have handed out no block; the caller is given one to free all the same.
    if (!current.data) {
        current.data = static_cast<uint8_t*>(lib_malloc(1));
        if (!current.data) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    }
    if (!narrow_into(current.length, out_length)) throw pdf_error(QUENZ_PDF_E_GENERAL);
    *out = current.release();
}

// Ends a series of chain_decode_update calls. In a chain of A and B, if A's final callback gives 3
// bytes, B gets them through its update callback before its own final one, and what B gives in
// both calls is joined as the result.
void chain_decode_final(filter_link* chain, uint8_t** out, uint32_t* out_length) {
    if (!chain || !out || !out_length) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    // What the earlier links release at their end still passes through
    // every later link before that link finishes.
    owned_block carried;
    for (filter_link* link = chain; link; link = link->next) {
        auto update = link->handler->fn<update_fn>(filter_slot::decode_update);
        auto final = link->handler->fn<final_fn>(filter_slot::decode_final);
        // The update callback is needed only when the link before left something to pass on.
        if (!final || (carried.length && !update)) throw pdf_error(QUENZ_PDF_E_CANNOT_DECODE);
        block_list produced;
        if (carried.length) {
            // Fits 32 bits: what the link before handed out was checked
            // at the end of its turn.
            collect_update(update, link->instance, carried.data, static_cast<uint32_t>(carried.length),
                           produced);
        }
        collect_final(final, link->instance, produced);
        uint64_t total;
        uint8_t* joined = produced.take(&total);
        // Keeps the rule that the narrowing cast above relies on: carried never holds more than 32
        // bits can count.
        if (total > UINT32_MAX) {
            lib_free(joined);
            throw pdf_error(QUENZ_PDF_E_GENERAL);
        }
        carried.reset(joined, total);
    }
    if (!narrow_into(carried.length, out_length)) throw pdf_error(QUENZ_PDF_E_GENERAL);
    *out = carried.release();
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

// Passes no dictionary, so the stream's own one is used. A stream that needs no filter gives
// QUENZ_PDF_E_NO_FILTER, and *chain is written only on success.
int new_stream_filter(uint32_t mode, int skipEncryption, QuenzPdfFile_st* doc, QuenzPdfObject_st* stream,
                      QuenzPdfStreamFilter_st** chain) {
    if (!chain) return QUENZ_PDF_E_ARGUMENT;
    filter_link* made = build_filter_chain(mode, skipEncryption != 0, doc, stream, nullptr);
    if (!made) return QUENZ_PDF_E_NO_FILTER;
    *chain = made;
    return QUENZ_PDF_OK;
}

// Frees every link with its instance; a null chain does nothing.
int free_stream_filter(QuenzPdfStreamFilter_st* chain) {
    free_filter_chain(chain);
    return QUENZ_PDF_OK;
}

// The chain must have been built for decoding, since the order of its links depends on the mode.
// The block in *out belongs to the caller.
int stream_filter_decode(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                         uint64_t* outLength) {
    chain_decode(chain, data, length, out, outLength);
    return QUENZ_PDF_OK;
}

// Likewise needs a chain built for encoding, where the filters run in reverse and the cipher comes
// last.
int stream_filter_encode(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                         uint64_t* outLength) {
    chain_encode(chain, data, length, out, outLength);
    return QUENZ_PDF_OK;
}

// To be called for the pieces in order, as the links keep their state from one call to the next.
int stream_filter_decode_update(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint32_t length,
                                uint8_t** out, uint32_t* outLength) {
    chain_decode_update(chain, data, length, out, outLength);
    return QUENZ_PDF_OK;
}

// To be called once, after the last piece; its output follows that of the updates.
int stream_filter_decode_final(QuenzPdfStreamFilter_st* chain, uint8_t** out, uint32_t* outLength) {
    chain_decode_final(chain, out, outLength);
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
