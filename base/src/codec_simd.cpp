#include "codec_simd.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_CODEC_AVX2 1
#endif

namespace qv::base::codec::simd {

#ifdef QV_CODEC_AVX2

bool available() noexcept {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// Per 32-bit lane, three bytes a b c become the four 6-bit values of their
// characters, one per byte, in text order.
__attribute__((target("avx2"))) static inline __m256i encode_split(__m256i in) {
    // b a c b in each lane: the 16-bit halves are then a:b and b:c.
    in = _mm256_shuffle_epi8(in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2,
                                                  1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // The first and third values shifted down into bytes 0 and 2, the
    // second and fourth up into bytes 1 and 3.
    const __m256i first_third = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                                   _mm256_set1_epi32(0x04000040));
    const __m256i second_fourth = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                                     _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(first_third, second_fourth);
}

// 6-bit values to characters: each value plus the offset of its range
// (A-Z, a-z, 0-9, +, /), the range found without a comparison per range.
__attribute__((target("avx2"))) static inline __m256i encode_characters(__m256i values) {
    const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0,
                                             65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    // 0 for A-Z, 1 for a-z, 2 to 11 for the digits, 12 "+", 13 "/".
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
}

__attribute__((target("avx2"))) std::size_t encode_blocks(const unsigned char* bytes, std::size_t length,
                                                          char* out) noexcept {
    std::size_t i = 0;
    for (; i + 28 <= length; i += 24) {
        // Bytes 0-11 in the low lane, 12-23 in the high one (16 read each).
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 12));
        const __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), encode_characters(encode_split(in)));
        out += 32;
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t decode_blocks(const unsigned char* text, std::size_t length,
                                                          unsigned char* out) noexcept {
    // A character is of the standard alphabet when the classes of its low
    // and high halves share no bit.
    const __m256i low_classes = _mm256_setr_epi8(
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15,
        0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i high_classes = _mm256_setr_epi8(
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What each character's high half (less one for "/") adds to it to
    // make its value.
    const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16,
                                             19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2f);
    std::size_t i = 0;
    for (; i + 44 <= length; i += 32) {
        __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        // The halves (0x2f: bit 7 clear, so that the look-ups never zero).
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), slash);
        const __m256i low = _mm256_and_si256(in, slash);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(low_classes, low),
                                _mm256_shuffle_epi8(high_classes, high)))
            break;
        const __m256i is_slash = _mm256_cmpeq_epi8(in, slash);
        in = _mm256_add_epi8(in, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(is_slash, high)));
        // Four values to 24 bits per lane, then the three bytes of each
        // lane in order, packed into the low 24 bytes.
        const __m256i pairs = _mm256_maddubs_epi16(in, _mm256_set1_epi32(0x01400140));
        __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        words = _mm256_shuffle_epi8(
            words, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                    10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        words = _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
        out += 24;
    }
    return i;
}

#else

bool available() noexcept {
    return false;
}

std::size_t encode_blocks(const unsigned char*, std::size_t, char*) noexcept {
    return 0;
}

std::size_t decode_blocks(const unsigned char*, std::size_t, unsigned char*) noexcept {
    return 0;
}

#endif

}  // namespace qv::base::codec::simd
