// Where a reader's reading of one object ends in a document's bytes.
//
// PDFium reads an object as one value after its "N G obj", token by token,
// and stops where that value ends, not at the next endobj: a key whose
// value is missing (cut off by a comment, say) takes the endobj after it
// for its value, and an array left open ends at the endobj, which it
// swallows; either way the dictionary reads on into the objects after it
// and takes their keys for its own. A dictionary left open ends at an
// endobj that stands where a key belongs, and a string left open swallows
// whatever follows it, keys included.
#ifndef QUENZ_APP_DOCRENDER_VALUE_EXTENT_H
#define QUENZ_APP_DOCRENDER_VALUE_EXTENT_H

#include <cstdint>

namespace quenz_app_docrender {

// The end of the value read from `from` in [from, end) as PDFium's parser
// reads it: the byte after its last token. `end` where the value runs on
// to the end of the bytes, is nested deeper than the parser goes, or the
// reading would take more than `*budget` bytes (each byte read is taken
// from it): the value may then reach anywhere.
const unsigned char* value_extent(const unsigned char* from, const unsigned char* end, std::uint64_t* budget);

}  // namespace quenz_app_docrender

#endif
