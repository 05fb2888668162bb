// The /Type of a dictionary object read from its bytes without building
// it. Walking a page tree asks each kid whether it is a Page or a Pages
// node; parsing each kid whole for that (every entry of every page, only to
// drop it again) was most of the time spent finding a page's number in a
// document of thousands of pages.
//
// The peek answers only where the object's text says it plainly and the
// parser would read the object as it was scanned: one /Type key among the
// dictionary's own keys, its value a name without escapes, and nothing in
// the object that the peek does not know the parser to accept. Anything
// else (an escape, a stream, a reference as the type, syntax that the
// parser might refuse) gets no answer, and the caller reads the object
// whole, so both ways always agree.
#pragma once

#include <cstdint>

#include "syntax/byte_source.h"

namespace quenz::pdf {

constexpr uint32_t k_peeked_type_size = 32;

// Reads, from the source's position on, the indirect object number and
// generation ("N G obj << ... >> endobj") when `header`, else a dictionary
// alone (an object stream's member). True with its /Type name, NUL-
// terminated, in `type`; false when the peek cannot tell.
bool peek_dictionary_type(byte_source& src, bool header, uint64_t number, uint32_t generation,
                          char (&type)[k_peeked_type_size]) noexcept;

// The same for a dictionary at `at` of a decoded object stream's bytes,
// read in place.
bool peek_member_type(const uint8_t* bytes, uint64_t length, uint64_t at,
                      char (&type)[k_peeked_type_size]) noexcept;

}  // namespace quenz::pdf
