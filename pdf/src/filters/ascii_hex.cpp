// ASCIIHexDecode: two hexadecimal digits per byte, ended by '>'.
#include <cstring>

#include "core/allocator.h"
#include "core/block_list.h"
#include "core/edge.h"
#include "core/narrow.h"
#include "quenz_pdf_handler.h"
#include "registry/registries.h"
#include "syntax/char_class.h"

namespace quenz::pdf {
namespace {

// The state carried between update calls, which lets a digit pair or an output line span two
// pieces. Nothing resets ended or failed, so an instance decodes one stream only.
struct hex_instance {
    uint32_t mode;
    bool ended;  // '>' has been seen
    // Set by the first invalid character; every later decode call is then refused.
    bool failed;
    int pending;    // first digit of an unfinished pair, or -1
    uint32_t line;  // bytes encoded on the current line
};

// Each byte takes two digits, so a full line is 64 characters before its line end.
constexpr uint32_t k_bytes_per_line = 32;

int hex_is_support(void*, uint32_t, const char* name, QuenzPdfFile_st*, QuenzPdfObject_st*) {
    return name && std::strcmp(name, "ASCIIHexDecode") == 0 ? 1 : 0;
}

// Returns nullptr when memory runs out, which the filter chain reports as a refused filter. The
// pending digit starts at -1 because 0 is a valid digit.
void* hex_new(void*, uint32_t mode, const char*, QuenzPdfFile_st*, QuenzPdfObject_st*) {
    auto* h = static_cast<hex_instance*>(lib_malloc(sizeof(hex_instance)));
    if (h) *h = {mode, false, false, -1, 0};
    return h;
}

int hex_free(void* instance) {
    lib_free(instance);
    return QUENZ_PDF_OK;
}

// Encodes into `out`, continuing the instance's line count.
int encode_into(hex_instance* h, const uint8_t* data, uint64_t length, bool close, uint8_t** out,
                uint64_t* out_length) {
    static const char digits[] = "0123456789ABCDEF";
    // Two digits per byte, two bytes per line end and one for '>'. The extra line end covers a
    // line begun by an earlier call: with 31 bytes already on the line, 1 more byte needs 2 + 2 +
    // 1 = 5, exactly what this gives.
    uint64_t size = length * 2 + (length / k_bytes_per_line + 1) * 2 + 1;
    auto* o = static_cast<uint8_t*>(lib_malloc(size));
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    uint64_t n = 0;
    for (uint64_t i = 0; i < length; ++i) {
        o[n++] = static_cast<uint8_t>(digits[data[i] >> 4]);
        o[n++] = static_cast<uint8_t>(digits[data[i] & 15]);
        // The count lives in the instance, so lines break at the same places however the input is
        // cut into pieces.
        if (++h->line == k_bytes_per_line) {
            o[n++] = '\r';
            o[n++] = '\n';
            h->line = 0;
        }
    }
    if (close) o[n++] = '>';
    *out = o;
    *out_length = n;
    return QUENZ_PDF_OK;
}

// The whole input in one call, closed with '>'. Empty input gives just the '>'.
int hex_encode(void* instance, const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) {
    auto* h = static_cast<hex_instance*>(instance);
    if (h->mode != QUENZ_PDF_FILTER_ENCODE) return QUENZ_PDF_E_HEX_ENCODE_MODE;
    return encode_into(h, data, length, true, out, out_length);
}

// Leaves out the '>', which only hex_encode_final writes, since more pieces may follow.
int hex_encode_update(void* instance, const uint8_t* data, uint32_t length, uint8_t** out,
                      uint32_t* out_length) {
    auto* h = static_cast<hex_instance*>(instance);
    if (h->mode != QUENZ_PDF_FILTER_ENCODE) return QUENZ_PDF_E_HEX_ENCODE_MODE;
    uint64_t n = 0;
    int rc = encode_into(h, data, length, false, out, &n);
    if (rc == 0 && !narrow_into(n, out_length)) {
        lib_free(*out);
        return QUENZ_PDF_E_GENERAL;
    }
    return rc;
}

// Nothing is held back between encode updates, so only the end marker remains to be written.
int hex_encode_final(void* instance, uint8_t** out, uint32_t* out_length) {
    auto* h = static_cast<hex_instance*>(instance);
    if (h->mode != QUENZ_PDF_FILTER_ENCODE) return QUENZ_PDF_E_HEX_ENCODE_MODE;
    auto* o = static_cast<uint8_t*>(lib_malloc(1));
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    o[0] = '>';
    *out = o;
    *out_length = 1;
    return QUENZ_PDF_OK;
}

// Decodes a piece, carrying an unfinished pair in the instance. '>' ends
// the data: what follows it (a line end, blanks, anything) is ignored, as
// every reader does. A failure is thrown as -100.
void decode_piece(hex_instance* h, const uint8_t* data, uint64_t length, uint8_t* o, uint64_t* n) {
    for (uint64_t i = 0; i < length && !h->ended; ++i) {
        uint8_t c = data[i];
        if (is_white(c)) continue;
        if (c == '>') {
            // An odd number of digits counts as if a 0 followed, so "7>" gives the byte 0x70.
            if (h->pending >= 0) o[(*n)++] = static_cast<uint8_t>(h->pending << 4);
            h->pending = -1;
            h->ended = true;
            continue;
        }
        int v = hex_value(c);
        if (v < 0) {
            // Recorded before the throw, because the instance outlives this call and must not go
            // on from the middle of bad data.
            h->failed = true;
            throw pdf_error(QUENZ_PDF_E_HEX_DATA);
        }
        // The first digit of a pair waits here, possibly until the next piece: for "4A" pending
        // becomes 4, then 4 << 4 | 10 gives 0x4A.
        if (h->pending < 0) {
            h->pending = v;
        } else {
            o[(*n)++] = static_cast<uint8_t>((h->pending << 4) | v);
            h->pending = -1;
        }
    }
}

// Needs the whole data with its '>' in one call. Without the marker the decoded bytes are dropped
// and QUENZ_PDF_E_HEX_NO_END is returned.
int hex_decode(void* instance, const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) {
    auto* h = static_cast<hex_instance*>(instance);
    if (h->mode != QUENZ_PDF_FILTER_DECODE || h->failed) return QUENZ_PDF_E_HEX_DATA;
    if (length == 0) return QUENZ_PDF_E_HEX_NO_END;
    // Called through the filter registry: nothing may leave it but a code.
    return code_of([&] {
        // The added 1 covers a digit carried in or a last odd digit, and keeps the block from
        // having size 0: a pending digit and the 3 characters "AB>" give 2 bytes, and 3 / 2 + 1 is
        // 2.
        lib_unique<uint8_t> o(static_cast<uint8_t*>(lib_malloc(length / 2 + 1)));
        if (!o) return QUENZ_PDF_E_NO_MEMORY;
        uint64_t n = 0;
        decode_piece(h, data, length, o.get(), &n);
        if (!h->ended) return QUENZ_PDF_E_HEX_NO_END;
        *out = o.release();
        *out_length = n;
        return QUENZ_PDF_OK;
    });
}

// Unlike hex_decode, a piece without '>' is no error here; hex_decode_final checks for it. Pieces
// after the '>' give empty output.
int hex_decode_update(void* instance, const uint8_t* data, uint32_t length, uint8_t** out,
                      uint32_t* out_length) {
    auto* h = static_cast<hex_instance*>(instance);
    if (h->mode != QUENZ_PDF_FILTER_DECODE || h->failed) return QUENZ_PDF_E_HEX_DATA;
    // Called through the filter registry: nothing may leave it but a code.
    return code_of([&] {
        lib_unique<uint8_t> o(static_cast<uint8_t*>(lib_malloc(uint64_t{length} / 2 + 1)));
        if (!o) return QUENZ_PDF_E_NO_MEMORY;
        uint64_t n = 0;
        decode_piece(h, data, length, o.get(), &n);
        if (!narrow_into(n, out_length)) return QUENZ_PDF_E_GENERAL;
        *out = o.release();
        return QUENZ_PDF_OK;
    });
}

int hex_decode_final(void* instance, uint8_t** out, uint32_t* out_length) {
    auto* h = static_cast<hex_instance*>(instance);
    if (h->mode != QUENZ_PDF_FILTER_DECODE || h->failed) return QUENZ_PDF_E_HEX_DATA;
    // With '>' seen no digit can be pending, since decode_piece has flushed it, so there is never
    // data left to hand out.
    if (!h->ended) return QUENZ_PDF_E_HEX_NO_END;
    // A one-byte block goes out with length 0, so the caller gets a real pointer to free even
    // though there is no data.
    auto* o = static_cast<uint8_t*>(lib_malloc(1));
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    *out = o;
    *out_length = 0;
    return QUENZ_PDF_OK;
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

// The callbacks ignore their first argument and keep all their state in hex_instance, so one
// registration serves any number of streams.
extern "C" int QuenzPdfRegesterASCIIHexDecode(uint32_t* id) {
    return register_stream_filter_handler(0, nullptr, &hex_is_support, &hex_new, &hex_free, &hex_encode,
                                          &hex_encode_update, &hex_encode_final, &hex_decode,
                                          &hex_decode_update, &hex_decode_final, id);
}
