// Limits that protect the library from hostile input, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenz::pdf::limits {

// Nesting of arrays, dictionaries and indirect objects the parser reads and
// the writer writes; deeper input is refused instead of exhausting the stack.
constexpr unsigned max_nesting_depth = 256;

// Arrays and inline dictionaries nested in page content (the text search's
// tokenizer); deeper content is refused as malformed.
constexpr unsigned max_content_nesting = 64;
// Elements of one array token, and operands collected before one operator;
// real content stays far below.
constexpr uint32_t max_content_table_tokens = 65536;
// Graphics states saved by q and not yet restored, in one page's content.
constexpr uint32_t max_saved_graphics_states = 65536;

// Ceiling on what one FlateDecode decode call may produce, so that a few
// kilobytes of crafted deflate data cannot exhaust memory.
constexpr uint64_t max_flate_output = uint64_t{256} << 20;

// Filters, ciphers and raw stream reads work on pieces of at most this size.
constexpr uint32_t piece_size = 1u << 20;

// Read-ahead of the buffered file input stream and of the parser's window.
constexpr uint32_t file_read_ahead = 64u << 10;
constexpr uint32_t parser_window = 4u << 10;

// The parsed bytes are copied into an update's output, and read for a
// signature, in blocks of this size (a size that stays in a core's cache
// between being read, handed to the signer and written).
constexpr uint32_t signed_copy_block = 256u << 10;

// Stream data is copied into written objects in blocks of this size.
constexpr uint32_t stream_write_block = 8192;

// Reading a whole file into memory happens in reads of at most this size.
constexpr uint64_t file_slurp_block = 0xA00000;

// Longest chain of parent links followed when looking for an indirect holder.
constexpr unsigned max_parent_walk = 4096;

// Cross-reference data: sections followed through Prev and XRefStm, and
// entries over all sections (16 bytes each in memory).
constexpr uint64_t max_xref_sections = 4096;
constexpr uint64_t max_xref_entries = uint64_t{1} << 24;

// Object lookups nested inside one another (a stream whose Length is in an
// object stream whose Length is ...).
constexpr unsigned max_lookup_depth = 32;

// Bytes of decoded object streams a document keeps with their offset
// tables: the floor, or the document's size times the factor when that is
// more. Past the budget the least recently used go, and a member of one
// of them costs its stream's decoding again.
constexpr uint64_t objstm_cache_floor = uint64_t{64} << 20;
constexpr uint64_t objstm_cache_per_input_byte = 4;

// Levels of a page tree walked down (Kids) or up (Parent).
constexpr unsigned max_page_tree_depth = 256;

// Pages a page index holds (8 bytes each, plus 16 for a numbered page); a
// tree with more pages (one that repeats its nodes, say) is walked instead.
constexpr uint32_t max_indexed_pages = 1u << 22;

// Most fraction digits a decimal holds exactly (10^19 < 2^64).
constexpr uint32_t max_exact_fraction_digits = 19;

// Pixels of one seal picture (8192 x 8192): a picture above it is refused
// before any buffer for it is had, whatever its header claims.
constexpr uint64_t max_image_pixels = uint64_t{1} << 26;

}  // namespace quenz::pdf::limits
