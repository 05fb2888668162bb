// AES (FIPS 197) with precomputed round tables, and the CBC layer of PDF
// encryption: the IV travels in front of the data, PKCS#7 padding.
#include "crypto/aes.h"

#include <array>
#include <cstring>

#include "core/allocator.h"
#include "core/block_list.h"
#include "core/edge.h"
#include "core/narrow.h"
#include "crypto/primitives.h"
#include "crypto/random.h"

namespace quenz::pdf {
namespace {

// ---- tables, computed at compile time from the field arithmetic ----------------

constexpr uint8_t xtime(uint8_t x) {
    // Multiplies by x in the AES field: a bit shifted out of the top is folded back in as 0x1B, so
    // 0x80 gives 0x1B.
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Shift-and-add multiplication in the field: a doubles each turn and is added, by XOR, for every
// set bit of b. For b = 3 that is a ^ xtime(a).
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) p ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

constexpr std::array<uint8_t, 256> make_sbox() {
    // Inverses through powers of the generator 3.
    std::array<uint8_t, 256> exp{}, log{};
    uint8_t g = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = g;
        log[g] = static_cast<uint8_t>(i);
        // g ^ xtime(g) is g times 3. The powers of 3 run through all 255 nonzero values, so every
        // nonzero byte gets a log.
        g = static_cast<uint8_t>(g ^ xtime(g));
    }
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        // The inverse of 3^n is 3^(255 - n). The remainder is needed for x = 1, whose log is 0:
        // index 255 was never filled, while index 0 holds 1. Zero has no inverse and maps to 0.
        uint8_t inv = x ? exp[(255 - log[x]) % 255] : 0;
        uint8_t b = inv, r = inv;
        // XORs the inverse with its four left rotations, the affine step of the S-box. For x = 1
        // that is 01 ^ 02 ^ 04 ^ 08 ^ 10 = 1F, and with 0x63 the entry is 7C.
        for (int i = 0; i < 4; ++i) {
            b = static_cast<uint8_t>((b << 1) | (b >> 7));
            r ^= b;
        }
        s[x] = static_cast<uint8_t>(r ^ 0x63);
    }
    return s;
}

constexpr std::array<uint8_t, 256> k_sbox = make_sbox();

constexpr std::array<uint8_t, 256> make_inverse(const std::array<uint8_t, 256>& s) {
    std::array<uint8_t, 256> inv{};
    for (int x = 0; x < 256; ++x) inv[s[x]] = static_cast<uint8_t>(x);
    return inv;
}

constexpr std::array<uint8_t, 256> k_inv_sbox = make_inverse(k_sbox);

// Packs a state column with row 0 in the top byte; the tables and the block functions all rely on
// this order.
constexpr uint32_t word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

// Encryption table: SubBytes then MixColumns for one byte in row 0.
constexpr std::array<uint32_t, 256> make_te() {
    std::array<uint32_t, 256> t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = k_sbox[x];
        t[x] = word(gmul(s, 2), s, s, gmul(s, 3));
    }
    return t;
}

// The decryption counterpart: the inverse S-box, then the InvMixColumns factors for a byte in row
// 0.
constexpr std::array<uint32_t, 256> make_td() {
    std::array<uint32_t, 256> t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = k_inv_sbox[x];
        t[x] = word(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11));
    }
    return t;
}

constexpr std::array<uint32_t, 256> k_te = make_te();
constexpr std::array<uint32_t, 256> k_td = make_td();
constexpr uint8_t k_rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

constexpr uint32_t ror8(uint32_t x) {
    return (x >> 8) | (x << 24);
}
// One table serves all four rows: the entry for row n is the row 0 entry rotated right by n bytes.
// The mask lets callers pass a shifted word without trimming it.
constexpr uint32_t te(int n, uint32_t byte) {
    uint32_t v = k_te[byte & 0xFF];
    for (int i = 0; i < n; ++i) v = ror8(v);
    return v;
}
constexpr uint32_t td(int n, uint32_t byte) {
    uint32_t v = k_td[byte & 0xFF];
    for (int i = 0; i < n; ++i) v = ror8(v);
    return v;
}

uint32_t load_be(const uint8_t* p) {
    return word(p[0], p[1], p[2], p[3]);
}
void store_be(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t sub_word(uint32_t w) {
    return word(k_sbox[w >> 24], k_sbox[(w >> 16) & 0xFF], k_sbox[(w >> 8) & 0xFF], k_sbox[w & 0xFF]);
}

// InvMixColumns of a round key word, for the equivalent inverse cipher.
uint32_t inv_mix(uint32_t w) {
    // td applies the inverse S-box first, so passing the byte through k_sbox cancels that and only
    // the column multiplication is left.
    return td(0, k_sbox[w >> 24]) ^ td(1, k_sbox[(w >> 16) & 0xFF]) ^ td(2, k_sbox[(w >> 8) & 0xFF]) ^
           td(3, k_sbox[w & 0xFF]);
}

// Works on four column words. The input is fully loaded before anything is stored, so in and out
// may be the same block.
void encrypt_block(const QuenzPdfAES_st* ctx, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = ctx->encryptKeys;
    uint32_t s0 = load_be(in) ^ rk[0], s1 = load_be(in + 4) ^ rk[1], s2 = load_be(in + 8) ^ rk[2],
             s3 = load_be(in + 12) ^ rk[3];
    for (uint32_t r = 1; r < ctx->rounds; ++r) {
        rk += 4;
        // Taking row n from the column n places to the right is ShiftRows; the tables do SubBytes
        // and MixColumns in the same lookup.
        uint32_t t0 = te(0, s0 >> 24) ^ te(1, s1 >> 16) ^ te(2, s2 >> 8) ^ te(3, s3) ^ rk[0];
        uint32_t t1 = te(0, s1 >> 24) ^ te(1, s2 >> 16) ^ te(2, s3 >> 8) ^ te(3, s0) ^ rk[1];
        uint32_t t2 = te(0, s2 >> 24) ^ te(1, s3 >> 16) ^ te(2, s0 >> 8) ^ te(3, s1) ^ rk[2];
        uint32_t t3 = te(0, s3 >> 24) ^ te(1, s0 >> 16) ^ te(2, s1 >> 8) ^ te(3, s2) ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, so it uses the bare S-box instead of the tables.
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return word(k_sbox[a >> 24], k_sbox[(b >> 16) & 0xFF], k_sbox[(c >> 8) & 0xFF], k_sbox[d & 0xFF]);
    };
    store_be(out, last(s0, s1, s2, s3) ^ rk[0]);
    store_be(out + 4, last(s1, s2, s3, s0) ^ rk[1]);
    store_be(out + 8, last(s2, s3, s0, s1) ^ rk[2]);
    store_be(out + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

void decrypt_block(const QuenzPdfAES_st* ctx, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = ctx->decryptKeys;
    uint32_t s0 = load_be(in) ^ rk[0], s1 = load_be(in + 4) ^ rk[1], s2 = load_be(in + 8) ^ rk[2],
             s3 = load_be(in + 12) ^ rk[3];
    for (uint32_t r = 1; r < ctx->rounds; ++r) {
        rk += 4;
        // The rows come from columns to the left here (s0, s3, s2, s1), which undoes the shift of
        // encryption. The key words must be those of decryptKeys, since the round key is added
        // after the column step.
        uint32_t t0 = td(0, s0 >> 24) ^ td(1, s3 >> 16) ^ td(2, s2 >> 8) ^ td(3, s1) ^ rk[0];
        uint32_t t1 = td(0, s1 >> 24) ^ td(1, s0 >> 16) ^ td(2, s3 >> 8) ^ td(3, s2) ^ rk[1];
        uint32_t t2 = td(0, s2 >> 24) ^ td(1, s1 >> 16) ^ td(2, s0 >> 8) ^ td(3, s3) ^ rk[2];
        uint32_t t3 = td(0, s3 >> 24) ^ td(1, s2 >> 16) ^ td(2, s1 >> 8) ^ td(3, s0) ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return word(k_inv_sbox[a >> 24], k_inv_sbox[(b >> 16) & 0xFF], k_inv_sbox[(c >> 8) & 0xFF],
                    k_inv_sbox[d & 0xFF]);
    };
    store_be(out, last(s0, s3, s2, s1) ^ rk[0]);
    store_be(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
    store_be(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
    store_be(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

int aes_init(QuenzPdfAES_st* ctx, const uint8_t* key, uint32_t key_length) {
    if (!ctx || !key || (key_length != 16 && key_length != 24 && key_length != 32))
        return QUENZ_PDF_E_ARGUMENT;
    uint32_t nk = key_length / 4;
    // Keys of 16, 24 and 32 bytes give 10, 12 and 14 rounds, and so 44, 52 and 60 key words.
    ctx->rounds = nk + 6;
    uint32_t total = 4 * (ctx->rounds + 1);
    uint32_t* w = ctx->encryptKeys;
    for (uint32_t i = 0; i < nk; ++i) w[i] = load_be(key + 4 * i);
    for (uint32_t i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        // Every nk-th word is rotated, substituted and mixed with a round constant. The constant's
        // index is highest for a 16-byte key, 43 / 4 - 1 = 9, the last entry of k_rcon. Only
        // 32-byte keys take the extra substitution halfway, at i % 8 == 4.
        if (i % nk == 0)
            t = sub_word((t << 8) | (t >> 24)) ^ (uint32_t{k_rcon[i / nk - 1]} << 24);
        else if (nk > 6 && i % nk == 4)
            t = sub_word(t);
        w[i] = w[i - nk] ^ t;
    }
    // The decryption schedule: the round keys in reverse order, the inner
    // ones through InvMixColumns.
    uint32_t* d = ctx->decryptKeys;
    for (uint32_t r = 0; r <= ctx->rounds; ++r) {
        for (int c = 0; c < 4; ++c) {
            uint32_t k = w[4 * (ctx->rounds - r) + c];
            // The first and last round keys are used outside the column step, so they stay as they
            // are.
            d[4 * r + c] = (r == 0 || r == ctx->rounds) ? k : inv_mix(k);
        }
    }
    return QUENZ_PDF_OK;
}

void xor_block(uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 16; ++i) a[i] ^= b[i];
}

// Builds a context for one direction, or answers nullptr for a bad key, no memory or no random
// bytes. Encryption starts with a random IV in chain; decryption starts with none and takes it
// from the data.
QuenzPdfAESCBC_st* cbc_new(const uint8_t* key, uint32_t key_length, bool encrypt) {
    auto* c = static_cast<QuenzPdfAESCBC_st*>(lib_malloc(sizeof(QuenzPdfAESCBC_st)));
    if (!c) return nullptr;
    // The streaming calls count on pending_count and iv_sent starting at zero.
    std::memset(c, 0, sizeof *c);
    if (aes_init(&c->aes, key, key_length) < 0 || (encrypt && generate_random(16, c->chain) < 0)) {
        // The key schedule may already be written at this point, so the context is not just freed.
        free_wiped(c);
        return nullptr;
    }
    c->iv_received = encrypt ? 16 : 0;
    return c;
}

// Hands a block of n bytes (at least one allocated) to the caller.
uint8_t* out_block(uint64_t n) {
    return static_cast<uint8_t*>(lib_malloc(n ? n : 1));
}

// The padding length of a decrypted last block, or 0 when malformed.
uint32_t padding_of(const uint8_t* block) {
    uint8_t p = block[15];
    // Padding is 1 to 16 bytes, each holding the count: a block ending in 03 03 03 gives 3, and
    // one of sixteen 10 bytes gives 16. That leaves 0 free to mean malformed.
    if (p < 1 || p > 16) return 0;
    for (int i = 16 - p; i < 16; ++i)
        if (block[i] != p) return 0;
    return p;
}

// Decrypts whole blocks, chaining through c->chain.
void cbc_decrypt_blocks(QuenzPdfAESCBC_st* c, const uint8_t* in, uint64_t blocks, uint8_t* out) {
    for (uint64_t b = 0; b < blocks; ++b) {
        uint8_t plain[16];
        decrypt_block(&c->aes, in + 16 * b, plain);
        xor_block(plain, c->chain);
        // The ciphertext block is saved as the next chain value before out is written, so
        // decrypting in place works too.
        std::memcpy(c->chain, in + 16 * b, 16);
        std::memcpy(out + 16 * b, plain, 16);
    }
}

void cbc_encrypt_block(QuenzPdfAESCBC_st* c, const uint8_t* in, uint8_t* out) {
    uint8_t x[16];
    std::memcpy(x, in, 16);
    xor_block(x, c->chain);
    encrypt_block(&c->aes, x, out);
    // The ciphertext just made is XORed into the next block, so blocks have to be encrypted in
    // order and one at a time.
    std::memcpy(c->chain, out, 16);
}

}  // namespace

void wipe(void* p, uint64_t n) noexcept {
    // Writes through volatile cannot be dropped by the compiler, as a memset of memory about to be
    // freed or left could be.
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) *v++ = 0;
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int aes_context_init(QuenzPdfAES_st* context, const uint8_t* key, uint32_t keyLength) {
    return aes_init(context, key, keyLength);
}

int aes_encrypt(const QuenzPdfAES_st* context, const uint8_t input[16], uint8_t output[16]) {
    // aes_init sets only 10, 12 or 14 rounds. The count decides how many key words are read, so a
    // context outside that range is refused before the loop uses it.
    if (!context || !input || !output || context->rounds < 10 || context->rounds > 14)
        return QUENZ_PDF_E_ARGUMENT;
    encrypt_block(context, input, output);
    return QUENZ_PDF_OK;
}

int aes_decrypt(const QuenzPdfAES_st* context, const uint8_t input[16], uint8_t output[16]) {
    if (!context || !input || !output || context->rounds < 10 || context->rounds > 14)
        return QUENZ_PDF_E_ARGUMENT;
    decrypt_block(context, input, output);
    return QUENZ_PDF_OK;
}

QuenzPdfAESCBC_st* aescbc_encrypt_new(const uint8_t* key, uint32_t keyLength) {
    return cbc_new(key, keyLength, true);
}

QuenzPdfAESCBC_st* aescbc_decrypt_new(const uint8_t* key, uint32_t keyLength) {
    return cbc_new(key, keyLength, false);
}

int aescbc_free(QuenzPdfAESCBC_st* context) {
    return free_wiped(context);
}

int aescbc_encrypt(QuenzPdfAESCBC_st* context, const uint8_t* data, uint64_t length, uint8_t** out,
                   uint64_t* outLength) {
    if (!context || (!data && length) || !out || !outLength) return QUENZ_PDF_E_ARGUMENT;
    uint64_t whole = length / 16 * 16;
    // Keeps the sum below from wrapping around.
    if (whole > UINT64_MAX - 32) return QUENZ_PDF_E_ARGUMENT;
    // Room for the IV and for the last block, which is there even when the data ends on a block
    // boundary: 20 bytes give 16 + 32 = 48, and 32 bytes give 64.
    uint64_t total = whole + 32;
    uint8_t* o = out_block(total);
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    // Has to come before the first cbc_encrypt_block, which overwrites chain.
    std::memcpy(o, context->chain, 16);
    uint8_t* w = o + 16;
    for (uint64_t at = 0; at < whole; at += 16, w += 16) cbc_encrypt_block(context, data + at, w);
    uint8_t last[16];
    uint32_t rest = static_cast<uint32_t>(length - whole);
    if (rest) std::memcpy(last, data + whole, rest);
    // For 20 bytes, 4 remain and twelve bytes of 0C follow; with nothing left over the block is
    // sixteen bytes of 10.
    std::memset(last + rest, static_cast<int>(16 - rest), 16 - rest);
    cbc_encrypt_block(context, last, w);
    wipe(last, sizeof last);
    *out = o;
    *outLength = total;
    return QUENZ_PDF_OK;
}

int aescbc_decrypt(QuenzPdfAESCBC_st* context, const uint8_t* data, uint64_t length, uint8_t** out,
                   uint64_t* outLength) {
    if (!context || !data || !out || !outLength) return QUENZ_PDF_E_ARGUMENT;
    // The least valid input is the IV and one block, as padding always adds something to the
    // plaintext.
    if (length < 32 || length % 16) return QUENZ_PDF_E_BAD_AES_DATA;
    uint64_t blocks = length / 16 - 1;
    uint8_t* o = out_block(blocks * 16);
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    std::memcpy(context->chain, data, 16);
    context->iv_received = 16;
    cbc_decrypt_blocks(context, data + 16, blocks, o);
    // Only the last block carries padding. At least one block exists by the length test, so the
    // index cannot go below zero.
    uint32_t pad = padding_of(o + (blocks - 1) * 16);
    if (!pad) {
        // Decrypted bytes are cleared before the block goes back to the allocator.
        wipe(o, blocks * 16);
        lib_free(o);
        return QUENZ_PDF_E_BAD_AES_DATA;
    }
    *out = o;
    *outLength = blocks * 16 - pad;
    return QUENZ_PDF_OK;
}

// Decrypts a message that arrives in pieces of any size. The first 16 bytes overall become the
// chain value, even when split over several calls. The newest block is held back for
// aescbc_decrypt_final, because only the end of the data tells which block has the padding.
int aescbc_decrypt_update(QuenzPdfAESCBC_st* context, const uint8_t* data, uint32_t length, uint8_t** out,
                          uint32_t* outLength) {
    if (!context || (!data && length) || !out || !outLength) return QUENZ_PDF_E_ARGUMENT;
    uint32_t at = 0;
    while (context->iv_received < 16 && at < length) context->chain[context->iv_received++] = data[at++];
    // Waiting bytes plus the new ones; every complete block but the last
    // one is decrypted now.
    uint64_t available = uint64_t{context->pending_count} + (length - at);
    // Subtracting one holds back a block that is exactly complete: 16 bytes available give 0
    // blocks, 17 give 1, 32 give 1 and 33 give 2.
    uint64_t ready = available == 0 ? 0 : (available - 1) / 16;
    // Sixteen waiting bytes and a full 32-bit piece make one byte too many.
    uint32_t ready_length = 0;
    if (!narrow_into(ready * 16, &ready_length)) return QUENZ_PDF_E_ARGUMENT;
    uint8_t* o = out_block(ready_length);
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    uint8_t* w = o;
    for (uint64_t b = 0; b < ready; ++b) {
        uint8_t block[16];
        uint32_t from_pending = context->pending_count;
        std::memcpy(block, context->pending, from_pending);
        // Only the first block draws on waiting bytes; with all 16 waiting, nothing is taken from
        // data for it.
        std::memcpy(block + from_pending, data + at, 16 - from_pending);
        at += 16 - from_pending;
        context->pending_count = 0;
        cbc_decrypt_blocks(context, block, 1, w);
        w += 16;
    }
    uint32_t rest = length - at;
    // What stays behind is at most 16 bytes, together with any still waiting, so pending never
    // holds more than one block.
    std::memcpy(context->pending + context->pending_count, data + at, rest);
    context->pending_count += rest;
    *out = o;
    *outLength = ready_length;
    return QUENZ_PDF_OK;
}

int aescbc_decrypt_final(QuenzPdfAESCBC_st* context, uint8_t** out, uint32_t* outLength) {
    if (!context || !out || !outLength) return QUENZ_PDF_E_ARGUMENT;
    // Refuses a stream that ended inside the IV, had no block after it, or was not a multiple of
    // 16 bytes long.
    if (context->iv_received != 16 || context->pending_count != 16) return QUENZ_PDF_E_BAD_AES_DATA;
    uint8_t plain[16];
    cbc_decrypt_blocks(context, context->pending, 1, plain);
    // The held block is used up, so a second final call fails the test above.
    context->pending_count = 0;
    uint32_t pad = padding_of(plain);
    if (!pad) return QUENZ_PDF_E_BAD_AES_DATA;
    uint8_t* o = out_block(16 - pad);
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    std::memcpy(o, plain, 16 - pad);
    wipe(plain, sizeof plain);
    *out = o;
    *outLength = 16 - pad;
    return QUENZ_PDF_OK;
}

// Encrypts a message in pieces and puts the IV in front of the first output, even if that piece
// completes no block. Complete blocks go out at once, since padding is added only at the end, so 0
// to 15 bytes wait between calls.
int aescbc_encrypt_update(QuenzPdfAESCBC_st* context, const uint8_t* data, uint32_t length, uint8_t** out,
                          uint32_t* outLength) {
    uint64_t head = context->iv_sent ? 0 : 16;
    // With 10 bytes waiting and 30 new ones this is 2 blocks, and 8 bytes remain.
    uint64_t blocks = (uint64_t{context->pending_count} + length) / 16;
    // The length is handed out in 32 bits, so a result that would not fit is refused before any
    // state changes.
    if (head + blocks * 16 > UINT32_MAX) return QUENZ_PDF_E_ARGUMENT;
    uint8_t* o = out_block(head + blocks * 16);
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    if (head) std::memcpy(o, context->chain, 16);
    context->iv_sent = 1;
    uint8_t* w = o + head;
    uint32_t at = 0;
    for (uint64_t b = 0; b < blocks; ++b, w += 16) {
        // In that example the first block takes 6 new bytes and the second takes 16.
        uint32_t take = 16 - context->pending_count;
        std::memcpy(context->pending + context->pending_count, data + at, take);
        at += take;
        context->pending_count = 0;
        cbc_encrypt_block(context, context->pending, w);
    }
    std::memcpy(context->pending + context->pending_count, data + at, length - at);
    context->pending_count += length - at;
    *out = o;
    *outLength = static_cast<uint32_t>(head + blocks * 16);
    return QUENZ_PDF_OK;
}

int aescbc_encrypt_final(QuenzPdfAESCBC_st* context, uint8_t** out, uint32_t* outLength) {
    // If no update ran, the IV is still owed and goes out here: an empty message gives 32 bytes,
    // the IV and one block of padding.
    uint32_t head = context->iv_sent ? 0 : 16;
    uint8_t* o = out_block(head + 16);
    if (!o) return QUENZ_PDF_E_NO_MEMORY;
    if (head) std::memcpy(o, context->chain, 16);
    context->iv_sent = 1;
    uint32_t rest = context->pending_count;
    // At most 15 bytes wait here, so there are 1 to 16 padding bytes, never none.
    std::memset(context->pending + rest, static_cast<int>(16 - rest), 16 - rest);
    cbc_encrypt_block(context, context->pending, o + head);
    context->pending_count = 0;
    *out = o;
    *outLength = head + 16;
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
