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
// stream's own); nullptr when there is nothing to do (no Filter, no
// encryption). Throws pdf_error: -40 when no handler takes a filter name,
// -39 when a handler cannot make its instance.
filter_link* build_filter_chain(uint32_t mode, bool skip_encryption, QuenzPdfFile_st* doc, object* stream,
                                object* dict);
void free_filter_chain(filter_link* chain) noexcept;

// A link over a handler record (takes over one reference of it).
filter_link* make_link(filter_record* handler, void* instance) noexcept;

// The data through every link; a link's failure is thrown with its code.
void chain_decode(filter_link* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                  uint64_t* out_length);
void chain_encode(filter_link* chain, const uint8_t* data, uint64_t length, uint8_t** out,
                  uint64_t* out_length);
void chain_decode_update(filter_link* chain, const uint8_t* data, uint32_t length, uint8_t** out,
                         uint32_t* out_length);
void chain_decode_final(filter_link* chain, uint8_t** out, uint32_t* out_length);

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
