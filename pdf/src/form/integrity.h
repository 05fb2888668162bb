// What a signature signs: its dictionary in its place in the file, the
// revision its ranges end with (found through the startxref and Prev
// chain), and whether every revision after it only adds signatures.
#pragma once

#include <cstdint>

#include "document/document.h"
#include "form/byte_range.h"

namespace quenz::pdf {

// Where verification reads the signed bytes from.
enum class signed_source {
    input,   // the parsed document
    output,  // what this handle wrote after parsing (not parsed again)
};

// The checks for the signature of the field dictionary `field_dict` whose
// ranges are `range` (already known to be [0 b1 b2 b3] with 0 < b1 < b2
// and b2 + b3 within the signed bytes, the gap [b1, b2) known to be "<",
// pairs of hexadecimal digits and ">"). 0 with *coverage
// QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT or QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES;
// otherwise -95, -96 or -98 with an English reason in *reason (library
// memory, NUL-terminated).
int check_signature_place(document* doc, object* field_dict, const byte_range& range, signed_source source,
                          int* coverage, char** reason) noexcept;

// The certification the signature of `field_dict` (its ranges `range`, as
// for check_signature_place) makes, as the revision it signs has it: 0 with
// *permissions the P of its DocMDP transform (1 to 3), or 0 when it
// certifies nothing, and then, where its dictionary names a DocMDP
// transform all the same, why in *reason; otherwise -95 or -98 with the
// reason. *reason is library memory, NUL-terminated, or nullptr.
int signature_certification(document* doc, object* field_dict, const byte_range& range, signed_source source,
                            int* permissions, char** reason) noexcept;

// Whether check_signature_place analyses the revisions at all (on unless
// turned off): the verification benchmark, which links the library's
// internals, turns it off to measure what the analysis costs. Not exported:
// no caller of the library can reach it.
void set_revision_analysis(bool on) noexcept;

}  // namespace quenz::pdf
