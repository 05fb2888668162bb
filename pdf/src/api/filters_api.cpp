// The exported filters functions: argument checks, then one call inside.
#include "core/edge.h"
#include "filters/filter_chain.h"

using namespace quenz::pdf;

extern "C" {

// Lets C callers build a filter chain for a PDF stream object and push data through it. The chain
// handle carries the state: create it with a mode, run it on a whole buffer with 64-bit lengths or
// decode in pieces with 32-bit lengths, then free it.
int QuenzPdfNewStreamFilter(uint32_t mode, int skipEncryption, QuenzPdfFile_st* document,
                            QuenzPdfObject_st* stream, QuenzPdfStreamFilter_st** chain) {
    return pdf_c_edge([&]() -> int {
        // mode is unsigned, so testing the upper end covers its whole range; document is not
        // tested and goes on as given, null included.
        if (!stream || !chain || mode > QUENZ_PDF_FILTER_ENCODE) return QUENZ_PDF_E_ARGUMENT;
        return new_stream_filter(mode, skipEncryption, document, stream, chain);
    });
}

int QuenzPdfFreeStreamFilter(QuenzPdfStreamFilter_st* chain) {
    return pdf_c_edge([&] { return free_stream_filter(chain); });
}

int QuenzPdfStreamFilterDecode(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint64_t length,
                               uint8_t** out, uint64_t* outLength) {
    return pdf_c_edge([&] { return stream_filter_decode(chain, data, length, out, outLength); });
}

int QuenzPdfStreamFilterEncode(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint64_t length,
                               uint8_t** out, uint64_t* outLength) {
    return pdf_c_edge([&] { return stream_filter_encode(chain, data, length, out, outLength); });
}

int QuenzPdfStreamFilterDecodeUpdate(QuenzPdfStreamFilter_st* chain, const uint8_t* data, uint32_t length,
                                     uint8_t** out, uint32_t* outLength) {
    return pdf_c_edge([&] { return stream_filter_decode_update(chain, data, length, out, outLength); });
}

// Call it after the last DecodeUpdate and append its output to the earlier pieces. Encoding has no
// such pair here and takes its input in one call.
int QuenzPdfStreamFilterDecodeFinal(QuenzPdfStreamFilter_st* chain, uint8_t** out, uint32_t* outLength) {
    return pdf_c_edge([&] { return stream_filter_decode_final(chain, out, outLength); });
}

}  // extern "C"
