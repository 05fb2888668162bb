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

const uint8_t k_empty[1] = {0};

// Frees a block handed out by a callback, with its length for clarity.
struct owned_block {
    uint8_t* data = nullptr;
    uint64_t length = 0;
    ~owned_block() { lib_free(data); }
    void reset(uint8_t* d, uint64_t l) {
        lib_free(data);
        data = d;
        length = l;
    }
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
// when the call fails.
int collect_update(update_fn update, void* instance, const uint8_t* in, uint32_t length, block_list& into) {
    uint8_t* o = nullptr;
    uint32_t ol = 0;
    int rc = update(instance, in, length, &o, &ol);
    if (rc < 0) {
        lib_free(o);
        return rc;
    }
    into.append_owned(o, ol);
    return QUENZ_PDF_OK;
}

// The final call of a link, likewise.
int collect_final(final_fn final, void* instance, block_list& into) {
    uint8_t* o = nullptr;
    uint32_t ol = 0;
    int rc = final(instance, &o, &ol);
    if (rc < 0) {
        lib_free(o);
        return rc;
    }
    into.append_owned(o, ol);
    return QUENZ_PDF_OK;
}

// The whole input through one link: its one-shot callback, or its update
// callback in pieces of at most 1 MiB and then its final callback.
int run_link(filter_link* link, bool decode, const uint8_t* data, uint64_t length, owned_block& out) {
    filter_record* h = link->handler;
    auto one_shot = h->fn<code_fn>(decode ? filter_slot::decode : filter_slot::encode);
    if (one_shot) {
        uint8_t* o = nullptr;
        uint64_t ol = 0;
        int rc = one_shot(link->instance, length ? data : k_empty, length, &o, &ol);
        if (rc < 0) {
            lib_free(o);
            return rc;
        }
        out.reset(o, ol);
        return QUENZ_PDF_OK;
    }
    auto update = h->fn<update_fn>(decode ? filter_slot::decode_update : filter_slot::encode_update);
    auto final = h->fn<final_fn>(decode ? filter_slot::decode_final : filter_slot::encode_final);
    if (!update || !final) return decode ? QUENZ_PDF_E_CANNOT_DECODE : QUENZ_PDF_E_CANNOT_ENCODE;
    block_list collected;
    uint64_t done = 0;
    do {
        const uint32_t n = at_most(length - done, limits::piece_size);
        int rc = collect_update(update, link->instance, n ? data + done : k_empty, n, collected);
        if (rc < 0) return rc;
        done += n;
    } while (done < length);
    int rc = collect_final(final, link->instance, collected);
    if (rc < 0) return rc;
    uint64_t total;
    uint8_t* joined = collected.take(&total);
    out.reset(joined, total);
    return QUENZ_PDF_OK;
}

int run_chain(filter_link* chain, bool decode, const uint8_t* data, uint64_t length, uint8_t** out,
              uint64_t* out_length) noexcept {
    if (!chain || (!data && length) || !out || !out_length) return QUENZ_PDF_E_ARGUMENT;
    try {
        owned_block current;
        const uint8_t* in = data;
        uint64_t in_length = length;
        for (filter_link* link = chain; link; link = link->next) {
            owned_block next;
            int rc = run_link(link, decode, in, in_length, next);
            if (rc < 0) return rc;
            current.reset(next.release(), next.length);
            in = current.data;
            in_length = current.length;
        }
        if (!current.data) current.reset(static_cast<uint8_t*>(lib_alloc(1)), 0);
        *out_length = current.length;
        *out = current.release();
        return QUENZ_PDF_OK;
    } catch (...) {
        return exception_code();
    }
}

// DecodeParms entry i of an array, or none for a null entry.
int parms_entry(QuenzPdfFile_st* doc, object* parms, uint32_t i, obj_ref& out) {
    if (!parms) return QUENZ_PDF_OK;
    object* e = nullptr;
    int rc = object_get_array_element(doc, parms, i, &e);
    if (rc < 0) return rc;
    out.reset(e);
    if (object_is_null(e)) out.reset();
    return QUENZ_PDF_OK;
}

// Reads an entry through the document; nullptr (and 0) when it is absent
// or null.
int optional_entry(QuenzPdfFile_st* doc, object* dict, const char* key, obj_ref& out) {
    object* v = nullptr;
    int rc = dictionary_get_value(doc, dict, key, &v);
    if (rc == QUENZ_PDF_E_NOT_FOUND) return QUENZ_PDF_OK;
    if (rc < 0) return rc;
    out.reset(v);
    if (object_is_null(v)) out.reset();
    return QUENZ_PDF_OK;
}

void append_link(filter_link** head, filter_link* link) {
    filter_link** tail = head;
    while (*tail) tail = &(*tail)->next;
    *tail = link;
}

}  // namespace

filter_link* make_link(filter_record* handler, void* instance) noexcept {
    auto* link = static_cast<filter_link*>(lib_malloc(sizeof(filter_link)));
    if (!link) return nullptr;
    *link = {instance, handler, nullptr};
    return link;
}

void free_filter_chain(filter_link* chain) noexcept {
    while (chain) {
        filter_link* next = chain->next;
        if (chain->handler) {
            auto free_instance = chain->handler->fn<QuenzPdfFreeStreamFilterFunc>(filter_slot::free);
            if (free_instance) free_instance(chain->instance);
            record_release(chain->handler);
        }
        lib_free(chain);
        chain = next;
    }
}

int new_one_filter(uint32_t mode, QuenzPdfFile_st* doc, object* name, object* decode_parms,
                   filter_link** link) noexcept {
    const char* text = nullptr;
    if (!name || object_get_name(name, &text) < 0) return QUENZ_PDF_E_BAD_FILTER;
    filter_record* chosen = nullptr;
    int rc = stream_filter_handlers().select(
        [&](filter_record* r) {
            auto is_support = r->fn<QuenzPdfStreamFilterIsSupportFunc>(filter_slot::is_support);
            return is_support(r->user_data, mode, text, doc, decode_parms) != 0;
        },
        &chosen);
    if (rc < 0) return rc;
    if (!chosen) return QUENZ_PDF_E_NO_FILTER_HANDLER;
    auto make = chosen->fn<QuenzPdfNewStreamFilterFunc>(filter_slot::make);
    void* instance = make(chosen->user_data, mode, text, doc, decode_parms);
    if (!instance) {
        record_release(chosen);
        return QUENZ_PDF_E_FILTER_REFUSED;
    }
    *link = make_link(chosen, instance);
    if (!*link) {
        chosen->fn<QuenzPdfFreeStreamFilterFunc>(filter_slot::free)(instance);
        record_release(chosen);
        return QUENZ_PDF_E_NO_MEMORY;
    }
    return QUENZ_PDF_OK;
}

int build_filter_chain(uint32_t mode, bool skip_encryption, QuenzPdfFile_st* doc, object* stream,
                       object* dict, filter_link** chain) noexcept {
    if (!stream || !chain) return QUENZ_PDF_E_ARGUMENT;
    try {
        object* s;
        int rc = stream_target(stream, &s);
        if (rc < 0) return rc;
        if (!dict) dict = s->stream->dict;

        uint32_t encrypted = 0;
        uint64_t number = 0;
        uint32_t generation = 0;
        if (!skip_encryption) {
            rc = document_is_encrypt_object(doc, s, &encrypted, &number, &generation);
            if (rc < 0) return rc;
            if (encrypted) {
                rc = document_cipher_ready(doc);
                if (rc < 0) return rc;
            }
        }

        filter_link* head = nullptr;
        struct guard {
            filter_link*& h;
            ~guard() { free_filter_chain(h); }
        } cleanup{head};

        obj_ref filter;
        rc = optional_entry(doc, dict, "Filter", filter);
        if (rc < 0) return rc;
        if (filter) {
            uint32_t kind = object_get_type(filter.get()) & QUENZ_PDF_KIND_MASK;
            if (kind == k_name) {
                obj_ref parms;
                rc = optional_entry(doc, dict, "DecodeParms", parms);
                if (rc < 0) return rc;
                filter_link* link = nullptr;
                rc = new_one_filter(mode, doc, filter.get(), parms.get(), &link);
                if (rc < 0) return rc;
                head = link;
            } else if (kind == k_array) {
                uint32_t count = 0;
                object_get_array_size(filter.get(), &count);
                if (count == 0) return QUENZ_PDF_E_BAD_FILTER;
                obj_ref parms;
                rc = optional_entry(doc, dict, "DecodeParms", parms);
                if (rc < 0) return QUENZ_PDF_E_BAD_DECODE_PARMS;
                if (parms && (object_get_type(parms.get()) & QUENZ_PDF_KIND_MASK) != k_array)
                    return QUENZ_PDF_E_BAD_DECODE_PARMS;
                for (uint32_t k = 0; k < count; ++k) {
                    uint32_t i = mode == QUENZ_PDF_FILTER_DECODE ? k : count - 1 - k;
                    object* name = nullptr;
                    rc = object_get_array_element(doc, filter.get(), i, &name);
                    if (rc < 0) return rc;
                    obj_ref name_ref(name);
                    obj_ref entry;
                    rc = parms_entry(doc, parms.get(), i, entry);
                    if (rc < 0) return rc;
                    filter_link* link = nullptr;
                    rc = new_one_filter(mode, doc, name, entry.get(), &link);
                    if (rc < 0) return rc;
                    append_link(&head, link);
                }
            } else {
                return QUENZ_PDF_E_BAD_FILTER;
            }
        } else if (!encrypted) {
            return QUENZ_PDF_E_NO_FILTER;
        }

        if (encrypted) {
            filter_link* stage = document_cipher_stage(doc, mode, s, number, generation);
            if (!stage) return QUENZ_PDF_E_NO_MEMORY;
            if (mode == QUENZ_PDF_FILTER_DECODE) {
                stage->next = head;
                head = stage;
            } else {
                append_link(&head, stage);
            }
        }
        *chain = head;
        head = nullptr;
        return QUENZ_PDF_OK;
    } catch (...) {
        return exception_code();
    }
}

int chain_decode(filter_link* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                 uint64_t* out_length) noexcept {
    return run_chain(chain, true, data, length, out, out_length);
}

int chain_encode(filter_link* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                 uint64_t* out_length) noexcept {
    return run_chain(chain, false, data, length, out, out_length);
}

int chain_decode_update(filter_link* chain, const uint8_t* data, uint32_t length, uint8_t** out,
                        uint32_t* out_length) noexcept {
    if (!chain || (!data && length) || !out || !out_length) return QUENZ_PDF_E_ARGUMENT;
    owned_block current;
    const uint8_t* in = length ? data : k_empty;
    uint32_t in_length = length;
    for (filter_link* link = chain; link; link = link->next) {
        auto update = link->handler->fn<update_fn>(filter_slot::decode_update);
        if (!update) return QUENZ_PDF_E_CANNOT_DECODE;
        uint8_t* o = nullptr;
        uint32_t ol = 0;
        int rc = update(link->instance, in, in_length, &o, &ol);
        if (rc < 0) {
            lib_free(o);
            return rc;
        }
        current.reset(o, ol);
        in = o ? o : k_empty;
        in_length = ol;
    }
    if (!current.data) {
        current.data = static_cast<uint8_t*>(lib_malloc(1));
        if (!current.data) return QUENZ_PDF_E_NO_MEMORY;
    }
    if (!narrow_into(current.length, out_length)) return QUENZ_PDF_E_GENERAL;
    *out = current.release();
    return QUENZ_PDF_OK;
}

int chain_decode_final(filter_link* chain, uint8_t** out, uint32_t* out_length) noexcept {
    if (!chain || !out || !out_length) return QUENZ_PDF_E_ARGUMENT;
    try {
        // What the earlier links release at their end still passes through
        // every later link before that link finishes.
        owned_block carried;
        for (filter_link* link = chain; link; link = link->next) {
            auto update = link->handler->fn<update_fn>(filter_slot::decode_update);
            auto final = link->handler->fn<final_fn>(filter_slot::decode_final);
            if (!final || (carried.length && !update)) return QUENZ_PDF_E_CANNOT_DECODE;
            block_list produced;
            if (carried.length) {
                // Fits 32 bits: what the link before handed out was checked
                // at the end of its turn.
                int rc = collect_update(update, link->instance, carried.data,
                                        static_cast<uint32_t>(carried.length), produced);
                if (rc < 0) return rc;
            }
            int rc = collect_final(final, link->instance, produced);
            if (rc < 0) return rc;
            uint64_t total;
            uint8_t* joined = produced.take(&total);
            if (total > UINT32_MAX) {
                lib_free(joined);
                return QUENZ_PDF_E_GENERAL;
            }
            carried.reset(joined, total);
        }
        if (!narrow_into(carried.length, out_length)) return QUENZ_PDF_E_GENERAL;
        *out = carried.release();
        return QUENZ_PDF_OK;
    } catch (...) {
        return exception_code();
    }
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int new_stream_filter(uint32_t mode, int skipEncryption, QuenzPdfFile_st* doc, QuenzPdfObject_st* stream,
                      QuenzPdfStreamFilter_st** chain) {
    return build_filter_chain(mode, skipEncryption != 0, doc, stream, nullptr, chain);
}

int free_stream_filter(QuenzPdfStreamFilter_st* chain) {
    free_filter_chain(chain);
    return QUENZ_PDF_OK;
}

int stream_filter_decode(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                         uint64_t* outLength) {
    return chain_decode(chain, data, length, out, outLength);
}

int stream_filter_encode(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                         uint64_t* outLength) {
    return chain_encode(chain, data, length, out, outLength);
}

int stream_filter_decode_update(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint32_t length,
                                uint8_t** out, uint32_t* outLength) {
    return chain_decode_update(chain, data, length, out, outLength);
}

int stream_filter_decode_final(QuenzPdfStreamFilter_st* chain, uint8_t** out, uint32_t* outLength) {
    return chain_decode_final(chain, out, outLength);
}

}  // namespace quenz::pdf
