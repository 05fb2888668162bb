// Limits that protect the library from hostile input, in one place.
#pragma once

#include <cstdint>

namespace quenz::pdf::limits {

// Nesting of arrays, dictionaries and indirect objects the parser reads and
// the writer writes; deeper input is refused instead of exhausting the stack.
constexpr unsigned max_nesting_depth = 256;

// Ceiling on what one FlateDecode decode call may produce, so that a few
// kilobytes of crafted deflate data cannot exhaust memory.
constexpr uint64_t max_flate_output = uint64_t{256} << 20;

// Filters, ciphers and raw stream reads work on pieces of at most this size.
constexpr uint32_t piece_size = 1u << 20;

// Read-ahead of the buffered file input stream and of the parser's window.
constexpr uint32_t file_read_ahead = 64u << 10;
constexpr uint32_t parser_window = 4u << 10;

// Stream data is copied into written objects in blocks of this size.
constexpr uint32_t stream_write_block = 8192;

// Reading a whole file into memory happens in reads of at most this size.
constexpr uint64_t file_slurp_block = 0xA00000;

// Longest chain of parent links followed when looking for an indirect holder.
constexpr unsigned max_parent_walk = 4096;

// Most fraction digits a decimal holds exactly (10^19 < 2^64).
constexpr uint32_t max_exact_fraction_digits = 19;

}  // namespace quenz::pdf::limits
