// What a signature signs: its dictionary in its place in the file, the
// revision its ranges end with (found through the startxref and Prev
// chain), and whether every revision after it only adds signatures.
#pragma once

#include <cstdint>

#include "document/document.h"

namespace quenz::pdf {

// Where verification reads the signed bytes from.
enum class signed_source {
    input,   // the parsed document
    output,  // what this handle wrote after parsing (not parsed again)
};

// The checks for the signature of the field dictionary `field_dict` whose
// ranges are range[0..3] (already known to be [0 b1 b2 b3] with 0 < b1 < b2
// and b2 + b3 within the signed bytes). 0 with *coverage
// QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT or QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES;
// otherwise -95, -96 or -98 with an English reason in *reason (library
// memory, NUL-terminated).
int check_signature_place(document* doc, object* field_dict, const uint64_t range[4], signed_source source,
                          int* coverage, char** reason) noexcept;

#ifdef QUENZ_PDF_BENCH_SWITCH
// Only in the benchmark's own build of form/integrity.cpp (bench/): whether
// the checks run at all, so that their cost can be measured against
// verification without them. The library has no such switch.
extern bool bench_revision_analysis;
#endif

}  // namespace quenz::pdf
