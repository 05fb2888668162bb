// A revision that follows a signed one, read in the one form the standard
// writes it. An opener reads a messy file as best it can, and readers
// repair messes in their own ways: an odd subsection header ends the table
// for one reader and not for another, noise before "trailer" or an entry of
// the wrong length sends some of them scanning the file for "N G obj",
// where the last body of a number wins. A revision added after a signature
// that any reader repairs can show something else than the check reads, so
// such a revision is refused rather than read leniently:
//
// - its bytes are indirect objects, one cross-reference section, the
//   trailer, "startxref" with the section's exact offset and "%%EOF", with
//   white space and comments only between them;
// - the section is a table in the standard's form (subsection headers of
//   two unsigned numbers and one space, 20-byte entries of type n or f,
//   "trailer" right behind the last entry), or a cross-reference stream of
//   entry types 0, 1 and 2 whose dictionary gives no other name of a filter
//   or of its data, or a table whose trailer adds such a stream (XRefStm)
//   that agrees with it;
// - every object in its bytes is listed by its section at its offset, and
//   every offset its section lists is the header of that object;
// - its Prev names the previous revision's section exactly;
// - nothing in it sends a reader to rebuild the file by scanning it
//   (rebuild_scan.h): only spaces, tabs and ends of line around the
//   startxref number, a /Size (of the trailer and of every cross-reference
//   stream) that is a direct number from 1 to 8,388,608, object numbers
//   below that, and object 0 free;
// - what such a scan finds in its bytes ("N G obj", "xref", "trailer",
//   "startxref", also inside stream data, strings and comments) stands
//   where this reading put it: a body hidden there is what a rebuilding
//   reader shows, and no section lists it.
#pragma once

#include <cstdint>

#include "document/document.h"
#include "form/revision_facts.h"

namespace quenz::pdf::integrity {

// Reads revision `revision` (1 for the document's first), whose bytes
// begin at `start` (just behind the previous revision's "%%EOF") and whose
// Prev must name `previous_section`, against the sections the document was
// parsed with (`facts`, gathered from them). A revision that cannot be
// read alike by every reader comes back with its fault; only memory
// running out throws.
strict_reading read_later_revision(document* doc, const revision_facts& facts, uint64_t start,
                                   uint64_t previous_section, uint64_t revision);

// Whether the section at `offset` is a cross-reference table in the form
// a later revision's must have, which every reader reads without repair;
// a cross-reference stream is not judged (true).
bool table_in_standard_form(document* doc, const revision_facts& facts, uint64_t offset);

}  // namespace quenz::pdf::integrity
