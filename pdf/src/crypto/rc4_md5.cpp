// RC4 (ARCFOUR) and MD5 (RFC 1321).
#include "crypto/rc4_md5.h"

#include <cstring>

#include "core/allocator.h"
#include "crypto/primitives.h"

using namespace quenz::pdf;

namespace {

// Implements RC4 as a resumable keystream and MD5 as a digest fed in pieces of any size.
// md5_update collects bytes into 64-byte blocks and hands each full one to md5_block, and
// md5_finish pads what is left over and writes the digest. Both ciphering and hashing carry their
// position in the context, so pieces must arrive in order. Contexts come from library memory and
// go back through the free functions.
uint32_t rotl(uint32_t x, int c) {
    return (x << c) | (x >> (32 - c));
}

void md5_block(uint32_t state[4], const uint8_t* p) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    // Words are put together low byte first, whatever the byte order of the machine: 01 02 03 04
    // becomes 0x04030201.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t{p[4 * i]} | (uint32_t{p[4 * i + 1]} << 8) | (uint32_t{p[4 * i + 2]} << 16) |
               (uint32_t{p[4 * i + 3]} << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round after the first reads the sixteen words in another order; here step 16
            // takes word 1 and step 17 word 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The registers shift by one place per step, so the old d is saved first and b must be
        // computed before a is replaced.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + k[i] + m[g], r[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    wipe(m, sizeof m);
}

}  // namespace

namespace quenz::pdf {

QuenzPdfRC4_st* new_rc4(const uint8_t* key, int keyLength) {
    // The lower bound also keeps the modulo by keyLength below from dividing by zero. Callers see
    // the same null for a bad length as for lack of memory.
    if (!key || keyLength < 1 || keyLength > 256) return nullptr;
    auto* st = static_cast<QuenzPdfRC4_st*>(lib_malloc(sizeof(QuenzPdfRC4_st)));
    if (!st) return nullptr;
    for (int i = 0; i < 256; ++i) st->s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // The cast wraps j at 256, which keeps it a valid index, and a short key is repeated over
        // all 256 steps.
        j = static_cast<uint8_t>(j + st->s[i] + key[i % keyLength]);
        uint8_t t = st->s[i];
        st->s[i] = st->s[j];
        st->s[j] = t;
    }
    st->i = st->j = 0;
    return st;
}

int rc4_encrypt(QuenzPdfRC4_st* state, const uint8_t* input, uint32_t length, uint8_t* output) {
    if (!state || ((!input || !output) && length)) return QUENZ_PDF_E_ARGUMENT;
    uint8_t i = state->i, j = state->j;
    uint8_t* s = state->s;
    for (uint32_t n = 0; n < length; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
        // Each input byte is read before the output byte at the same place is written, so input
        // and output may be the same buffer, as rc4_pass uses it.
        output[n] = static_cast<uint8_t>(input[n] ^ s[static_cast<uint8_t>(s[i] + s[j])]);
    }
    // Storing the indices lets the next call go on with the keystream where this one stopped.
    state->i = i;
    state->j = j;
    return QUENZ_PDF_OK;
}

int free_rc4(QuenzPdfRC4_st* state) {
    return free_wiped(state);
}

QuenzPdfMD5_st* new_md5() {
    auto* c = static_cast<QuenzPdfMD5_st*>(lib_malloc(sizeof(QuenzPdfMD5_st)));
    if (!c) return nullptr;
    std::memset(c, 0, sizeof *c);
    c->state[0] = 0x67452301;
    c->state[1] = 0xefcdab89;
    c->state[2] = 0x98badcfe;
    c->state[3] = 0x10325476;
    return c;
}

int free_md5(QuenzPdfMD5_st* context) {
    return free_wiped(context);
}

int md5_update(QuenzPdfMD5_st* context, const void* data, uint32_t length) {
    // Null data is refused even when length is 0, so callers with possibly empty data skip the
    // call.
    if (!context || !data) return QUENZ_PDF_E_ARGUMENT;
    const auto* p = static_cast<const uint8_t*>(data);
    context->bit_length += uint64_t{length} * 8;
    while (length) {
        // Takes no more than completes the block: with 60 bytes held and 10 coming, 4 are taken,
        // the block is hashed and 6 are kept.
        uint32_t take = 64 - context->block_length;
        if (take > length) take = length;
        std::memcpy(context->block + context->block_length, p, take);
        context->block_length += take;
        p += take;
        length -= take;
        if (context->block_length == 64) {
            md5_block(context->state, context->block);
            context->block_length = 0;
        }
    }
    return QUENZ_PDF_OK;
}

int md5_finish(QuenzPdfMD5_st* context, uint8_t digest[16]) {
    if (!context || !digest) return QUENZ_PDF_E_ARGUMENT;
    // Finishing works on copies, so the context can go on.
    uint32_t state[4];
    std::memcpy(state, context->state, sizeof state);
    uint8_t tail[128];
    // At most 63, because md5_update empties the block as soon as it is full.
    uint32_t n = context->block_length;
    std::memcpy(tail, context->block, n);
    tail[n++] = 0x80;
    // The last 8 bytes must hold the bit length. With 55 bytes held, n is 56 and one block is
    // enough; with 56 held, n is 57 and a second block is needed.
    uint32_t total = n <= 56 ? 64 : 128;
    std::memset(tail + n, 0, total - n);
    for (int i = 0; i < 8; ++i) tail[total - 8 + i] = static_cast<uint8_t>(context->bit_length >> (8 * i));
    md5_block(state, tail);
    if (total == 128) md5_block(state, tail + 64);
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) digest[4 * i + b] = static_cast<uint8_t>(state[i] >> (8 * b));
    wipe(tail, sizeof tail);
    wipe(state, sizeof state);
    return QUENZ_PDF_OK;
}

// Data and digest may overlap, since the input is fully consumed before the digest is written; the
// repeated hashing in the standard handler depends on this.
int md5_digest(const void* data, uint32_t length, uint8_t digest[16]) {
    if (!data || !digest) return QUENZ_PDF_E_ARGUMENT;
    QuenzPdfMD5_st* c = new_md5();
    if (!c) return QUENZ_PDF_E_NO_MEMORY;
    int rc = md5_update(c, data, length);
    if (rc == 0) rc = md5_finish(c, digest);
    free_md5(c);
    return rc;
}

}  // namespace quenz::pdf
