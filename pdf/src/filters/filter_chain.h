// Filter chains: the stages a stream's data passes through, each a filter
// instance made by a handler of the stream-filter registry (or the
// document's encryption stage). Data enters at the head.
#pragma once

#include <cstdint>

#include "object/object.h"
#include "registry/registries.h"

struct QuenzPdfStreamFilter_st {
    void* instance;
    quenz::pdf::filter_record* handler;  // counted
    QuenzPdfStreamFilter_st* next;
};

namespace quenz::pdf {

using filter_link = QuenzPdfStreamFilter_st;

// Builds the chain for a stream whose dictionary is `dict` (normally the
// stream's own). -38 when there is nothing to do (no Filter, no encryption).
int build_filter_chain(uint32_t mode, bool skip_encryption, QuenzPdfFile_st* doc, object* stream,
                       object* dict, filter_link** chain) noexcept;
void free_filter_chain(filter_link* chain) noexcept;

// One link for one filter name: -40 when no handler takes it, -39 when the
// handler cannot make its instance.
int new_one_filter(uint32_t mode, QuenzPdfFile_st* doc, object* name, object* decode_parms,
                   filter_link** link) noexcept;

// A link over a handler record (takes over one reference of it).
filter_link* make_link(filter_record* handler, void* instance) noexcept;

int chain_decode(filter_link* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                 uint64_t* out_length) noexcept;
int chain_encode(filter_link* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                 uint64_t* out_length) noexcept;
int chain_decode_update(filter_link* chain, const uint8_t* data, uint32_t length, uint8_t** out,
                        uint32_t* out_length) noexcept;
int chain_decode_final(filter_link* chain, uint8_t** out, uint32_t* out_length) noexcept;

}  // namespace quenz::pdf

namespace quenz::pdf {

// Behind the exported functions of the same names (src/api/).
int new_stream_filter(uint32_t mode, int skipEncryption, QuenzPdfFile_st* doc, QuenzPdfObject_st* stream,
                      QuenzPdfStreamFilter_st** chain);
int free_stream_filter(QuenzPdfStreamFilter_st* chain);
int stream_filter_decode(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                         uint64_t* outLength);
int stream_filter_encode(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                         uint64_t* outLength);
int stream_filter_decode_update(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint32_t length,
                                uint8_t** out, uint32_t* outLength);
int stream_filter_decode_final(QuenzPdfStreamFilter_st* chain, uint8_t** out, uint32_t* outLength);

}  // namespace quenz::pdf
