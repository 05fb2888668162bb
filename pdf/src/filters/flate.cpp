// FlateDecode over zlib, with the predictors (filters/predictor.h): the
// PNG ones that cross-reference streams mostly use, and TIFF predictor 2.
#include <zlib.h>

#include <cstring>

#include "core/allocator.h"
#include "core/block_list.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "filters/predictor.h"
#include "object/object_access.h"
#include "quenz_pdf_handler.h"
#include "registry/registries.h"

namespace quenz::pdf {
namespace {

// Upper bound on one zlib step: the input part and output room given to inflate, and the buffer
// deflate writes into.
constexpr uint32_t k_window = 32768;

// Lives in raw library memory, so no constructor runs and all-zero bytes must be a valid start.
// The large buffer stays last so that clearing the instance can stop in front of it.
struct flate_instance {
    uint32_t mode;
    z_stream z;
    bool z_open;
    row_predictor predictor;  // inactive without one
    bool ended;               // the end of the compressed stream has been seen
    uint8_t out[k_window];
};

// Widened before multiplying: two 32-bit counts such as 65536 and 65536 would otherwise wrap to 0
// and yield a block far too small.
voidpf z_alloc(voidpf, uInt items, uInt size) {
    return lib_malloc(uint64_t{items} * size);
}
void z_free(voidpf, voidpf p) {
    lib_free(p);
}

// Absent or null parameters leave the defaults of predictor_parms, that is, no predictor. False
// means a lookup failed, which callers treat as an unsupported filter.
bool read_parms(QuenzPdfFile_st* doc, QuenzPdfObject_st* decode_parms, predictor_parms* p) {
    if (!decode_parms || object_is_null(decode_parms)) return true;
    return dictionary_get_default_int_value(doc, decode_parms, "Predictor", 1, &p->predictor) == 0 &&
           dictionary_get_default_int_value(doc, decode_parms, "Colors", 1, &p->colors) == 0 &&
           dictionary_get_default_int_value(doc, decode_parms, "BitsPerComponent", 8, &p->bits) == 0 &&
           dictionary_get_default_int_value(doc, decode_parms, "Columns", 1, &p->columns) == 0;
}

int flate_is_support(void*, uint32_t, const char* name, QuenzPdfFile_st* doc,
                     QuenzPdfObject_st* decode_parms) {
    // An exact match on the full name; no abbreviation is taken here.
    if (!name || std::strcmp(name, "FlateDecode") != 0) return 0;
    predictor_parms p;
    return read_parms(doc, decode_parms, &p) && predictor_supported(p) ? 1 : 0;
}

// Also the clean-up path of flate_new, where z_open is still false and the zlib End call must be
// skipped. The End function has to match the Init chosen by mode.
int flate_free(void* instance) {
    auto* f = static_cast<flate_instance*>(instance);
    if (!f) return QUENZ_PDF_OK;
    if (f->z_open) {
        if (f->mode == QUENZ_PDF_FILTER_ENCODE)
            deflateEnd(&f->z);
        else
            inflateEnd(&f->z);
    }
    f->predictor.release();
    lib_free(f);
    return QUENZ_PDF_OK;
}

void* flate_new(void*, uint32_t mode, const char*, QuenzPdfFile_st* doc, QuenzPdfObject_st* decode_parms) {
    predictor_parms p;
    // Repeats the checks of flate_is_support, so that predictor.init only sees values it can take.
    if (!read_parms(doc, decode_parms, &p) || !predictor_supported(p)) return nullptr;
    auto* f = static_cast<flate_instance*>(lib_malloc(sizeof(flate_instance)));
    if (!f) return nullptr;
    // Clears everything in front of out: the predictor starts inactive, ended starts false, and
    // inflateInit finds null input fields rather than leftover memory.
    std::memset(static_cast<void*>(f), 0, offsetof(flate_instance, out));
    f->mode = mode;
    // A failed init has released its own row buffers, so only the instance itself is left to free
    // here.
    if (p.predictor != 1 && !f->predictor.init(p)) {
        lib_free(f);
        return nullptr;
    }
    f->z.zalloc = &z_alloc;
    f->z.zfree = &z_free;
    f->z.opaque = nullptr;
    // The *Init macros pass the version and structure size of the zlib we
    // were compiled against; the run-time library checks them itself.
    int rc = mode == QUENZ_PDF_FILTER_ENCODE ? deflateInit(&f->z, Z_DEFAULT_COMPRESSION) : inflateInit(&f->z);
    if (rc != Z_OK) {
        // zlib drops its own state when an Init fails; flate_free still has the predictor's rows
        // to release.
        flate_free(f);
        return nullptr;
    }
    // Set only after a successful Init, since it is what makes flate_free call the matching End.
    f->z_open = true;
    return f;
}

// One byte, so that an empty result still has a non-null pointer, which callers tell apart from
// running out of memory.
uint8_t* empty_block() {
    return static_cast<uint8_t*>(lib_malloc(1));
}

// Inflates `length` bytes into `sink`. Stops at the end of the compressed
// stream (the rest of the input is ignored). `error` is the code for a zlib
// failure; output beyond the ceiling gives -104. Failures are thrown.
void inflate_into(flate_instance* f, const uint8_t* data, uint64_t length, block_list& sink, int error,
                  bool refuse_tail) {
    uint64_t done = 0;
    while (done < length && !f->ended) {
        uint64_t part = length - done;
        // Keeps avail_in, a 32-bit field, in range whatever the length: 100000 bytes go in as
        // three parts of 32768 and one of 1696.
        if (part > k_window) part = k_window;
        f->z.next_in = const_cast<Bytef*>(data + done);
        f->z.avail_in = static_cast<uInt>(part);
        for (;;) {
            // Straight into the output pieces: no copy through a window.
            uint64_t room = 0;
            uint8_t* at = sink.writable(&room);
            if (room > k_window) room = k_window;
            f->z.next_out = at;
            f->z.avail_out = static_cast<uInt>(room);
            int rc = inflate(&f->z, Z_NO_FLUSH);
            // Z_BUF_ERROR is left out on purpose: it only says that no progress was possible, and
            // the exits below deal with it.
            if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
                throw pdf_error(error);
            uint32_t got = static_cast<uint32_t>(room - f->z.avail_out);
            if (got) {
                // Tested before the commit, so the sink never holds more than the ceiling.
                if (sink.total() + got > limits::max_flate_output) throw pdf_error(QUENZ_PDF_E_FLATE_DECODE);
                sink.commit(got);
            }
            if (rc == Z_STREAM_END) {
                f->ended = true;
                break;
            }
            // Input used up with room to spare means zlib holds nothing back. If the output was
            // filled exactly, more may be pending, so the loop goes round again.
            if (f->z.avail_in == 0 && f->z.avail_out != 0) break;
            // The extra round after an exactly full output ends here when nothing was pending
            // after all.
            if (rc == Z_BUF_ERROR && got == 0) break;
        }
        // Counts the whole part even if the stream ended inside it. With refuse_tail, 20000 bytes
        // whose stream ends at 10000 pass, while 40000 bytes fail, because a second part would
        // start at 32768.
        done += part;
    }
    // Piece by piece, a part that starts after the stream's end is refused.
    if (refuse_tail && done < length) throw pdf_error(QUENZ_PDF_E_FLATE_DECODE);
}

int flate_decode(void* instance, const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) {
    auto* f = static_cast<flate_instance*>(instance);
    // The whole-stream decode needs an instance whose stream has not ended yet; zlib state carries
    // on from call to call and is not reset here.
    if (f->mode != QUENZ_PDF_FILTER_DECODE || f->ended) return QUENZ_PDF_E_FLATE_DECODE;
    // Called through the filter registry: nothing may leave it but a code.
    return code_of([&] {
        if (length == 0) {
            *out = empty_block();
            *out_length = 0;
            return *out ? QUENZ_PDF_OK : QUENZ_PDF_E_NO_MEMORY;
        }
        block_list sink;
        inflate_into(f, data, length, sink, QUENZ_PDF_E_FLATE_DECODE, false);
        if (!f->ended) return QUENZ_PDF_E_FLATE_DECODE;  // the data ran out before the stream's end
        uint64_t total;
        // Owns the joined block from here on, so the error returns below and a throw from the
        // predictor free it.
        lib_unique<uint8_t> joined(sink.take(&total));
        if (f->predictor.active()) {
            // Every row complete: the rows are undone in place.
            const uint64_t decoded = f->predictor.decoded_size(total);
            // With 5 decoded bytes per PNG row, 6 are stored: 60 inflated bytes shrink to 50,
            // while 62 leave 2 pending and fail as a bad predictor.
            total = f->predictor.decode(joined.get(), total, joined.get());
            if (f->predictor.pending() || total != decoded) return QUENZ_PDF_E_BAD_PREDICTOR;
        }
        *out_length = total;
        *out = joined.release();
        return QUENZ_PDF_OK;
    });
}

int flate_decode_update(void* instance, const uint8_t* data, uint32_t length, uint8_t** out,
                        uint32_t* out_length) {
    auto* f = static_cast<flate_instance*>(instance);
    if (f->mode != QUENZ_PDF_FILTER_DECODE) return QUENZ_PDF_E_FLATE_DECODE;
    // Called through the filter registry: nothing may leave it but a code.
    return code_of([&] {
        // Comes before the test of ended, so an empty piece is accepted even after the stream has
        // finished.
        if (length == 0) {
            *out = empty_block();
            *out_length = 0;
            return *out ? QUENZ_PDF_OK : QUENZ_PDF_E_NO_MEMORY;
        }
        if (f->ended) return QUENZ_PDF_E_FLATE_DECODE;
        block_list sink;
        // A zlib failure is reported as the general error here, unlike in flate_decode; exceeding
        // the ceiling still gives the flate code.
        inflate_into(f, data, length, sink, QUENZ_PDF_E_GENERAL, true);
        uint64_t total;
        lib_unique<uint8_t> joined(sink.take(&total));
        if (f->predictor.active()) {
            // Complete rows are undone at once; the bytes of an unfinished
            // row wait for the next piece.
            const uint64_t decoded = f->predictor.decoded_size(total);
            // A separate buffer, as the output may be longer than this piece: with 5 of 6 stored
            // bytes waiting, a single new byte completes a row of 5. Its size must be worked out
            // before decode changes the waiting count.
            lib_unique<uint8_t> rows(static_cast<uint8_t*>(lib_alloc(decoded ? decoded : 1)));
            total = f->predictor.decode(joined.get(), total, rows.get());
            joined = std::move(rows);
        }
        // Checked before the release, so a total too large for the 32-bit length is freed with
        // joined.
        if (!narrow_into(total, out_length)) return QUENZ_PDF_E_FLATE_DECODE;
        *out = joined.release();
        return QUENZ_PDF_OK;
    });
}

// Updates have already handed out every complete row, so this yields no data. It only confirms
// that the compressed stream reached its end and that no partial row is left.
int flate_decode_final(void* instance, uint8_t** out, uint32_t* out_length) {
    auto* f = static_cast<flate_instance*>(instance);
    if (f->mode != QUENZ_PDF_FILTER_DECODE || !f->ended || f->predictor.pending())
        return QUENZ_PDF_E_FLATE_DECODE;
    *out = empty_block();
    *out_length = 0;
    return *out ? QUENZ_PDF_OK : QUENZ_PDF_E_NO_MEMORY;
}

int deflate_all(flate_instance* f, const uint8_t* data, uint64_t length, uint8_t** out,
                uint64_t* out_length) {
    block_list sink;
    uint64_t done = 0;
    int flush = Z_NO_FLUSH;
    for (;;) {
        if (flush == Z_NO_FLUSH) {
            uint64_t part = length - done;
            // avail_in is 32 bits wide, so longer data is fed in parts of at most 1 GiB.
            if (part > (1u << 30)) part = 1u << 30;
            f->z.next_in = const_cast<Bytef*>(data + done);
            f->z.avail_in = static_cast<uInt>(part);
            done += part;
            // The last part goes in with Z_FINISH. Empty input gets there on the first pass and
            // still produces a complete, empty zlib stream.
            if (done == length) flush = Z_FINISH;
        }
        int rc;
        // Without Z_FINISH, a full buffer means more output may wait. With it, the calls must go
        // on until Z_STREAM_END, or the closing bytes would be lost.
        do {
            f->z.next_out = f->out;
            f->z.avail_out = k_window;
            rc = deflate(&f->z, flush);
            if (rc == Z_STREAM_ERROR || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT)
                return QUENZ_PDF_E_FLATE_ENCODE;
            sink.append_copy(f->out, k_window - f->z.avail_out);
        } while (f->z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (rc == Z_STREAM_END) break;
    }
    *out = sink.take(out_length);
    return QUENZ_PDF_OK;
}

int flate_encode(void* instance, const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) {
    auto* f = static_cast<flate_instance*>(instance);
    if (f->mode != QUENZ_PDF_FILTER_ENCODE) return QUENZ_PDF_E_FLATE_ENCODE;
    // Called through the filter registry: nothing may leave it but a code.
    return code_of([&] {
        if (!f->predictor.active()) return deflate_all(f, data, length, out, out_length);
        // The predictor runs over all rows before compression, the reverse of decoding. A length
        // that is not a whole number of rows throws, and code_of turns that into the returned
        // code.
        pdf_bytes stored = f->predictor.encode(data, length);
        return deflate_all(f, stored.data(), stored.size(), out, out_length);
    });
}

// Encoding works only on whole data. Both piecewise entries return an error in either mode and
// leave the outputs untouched; the code tells an encoder from an instance made for decoding.
int flate_encode_update(void* instance, const uint8_t*, uint32_t, uint8_t**, uint32_t*) {
    auto* f = static_cast<flate_instance*>(instance);
    return f->mode == QUENZ_PDF_FILTER_ENCODE ? QUENZ_PDF_E_NO_FILTER_HANDLER : QUENZ_PDF_E_FLATE_ENCODE;
}

int flate_encode_final(void* instance, uint8_t**, uint32_t*) {
    auto* f = static_cast<flate_instance*>(instance);
    return f->mode == QUENZ_PDF_FILTER_ENCODE ? QUENZ_PDF_E_NO_FILTER_HANDLER : QUENZ_PDF_E_FLATE_ENCODE;
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

// One set of functions serves both directions: the mode stored by flate_new decides which calls an
// instance accepts and how flate_free closes it.
extern "C" int QuenzPdfRegesterFlateDecode(uint32_t* id) {
    return register_stream_filter_handler(0, nullptr, &flate_is_support, &flate_new, &flate_free,
                                          &flate_encode, &flate_encode_update, &flate_encode_final,
                                          &flate_decode, &flate_decode_update, &flate_decode_final, id);
}
