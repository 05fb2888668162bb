// The base64 codec's wide paths: whole blocks at a time in AVX2 registers,
// where the processor has them. Each does what it can and leaves the rest
// (ends, white space, "=", the URL-safe alphabet) to the plain code.
#ifndef QV_BASE_CODEC_SIMD_H
#define QV_BASE_CODEC_SIMD_H

#include <cstddef>

namespace qv::base::codec::simd {

// Whether this processor runs the functions below; asked once.
bool available() noexcept;

// Encodes blocks of 24 bytes into 32 characters of the standard alphabet
// while 28 bytes or more are left to read; the bytes consumed (a multiple
// of 24, `out` written with 4/3 of them).
std::size_t encode_blocks(const unsigned char* bytes, std::size_t length, char* out) noexcept;

// Decodes blocks of 32 characters of the standard alphabet into 24 bytes
// while 44 characters or more are left, stopping before the first block
// that holds any other character; the characters consumed (a multiple of
// 32, `out` written with 3/4 of them). Each block writes 32 bytes at its
// place: up to 8 past its own, room that the bytes of the 12 characters
// still left always make.
std::size_t decode_blocks(const unsigned char* text, std::size_t length, unsigned char* out) noexcept;

}  // namespace qv::base::codec::simd

#endif
