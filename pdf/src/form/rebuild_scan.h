// The file as a reader that rebuilds its cross-reference reads it. Readers
// that meet a section they cannot read (an entry of the wrong length, noise
// before "trailer", an object number or a /Size past what they hold, white
// space they do not expect before the startxref number, object 0 in use)
// give up on the sections and scan the bytes for "N G obj", taking the last
// body of each number, and for "trailer", taking the last dictionary's
// catalog. They look at stream data, strings and comments as at anything
// else, and some look anywhere on a line, not only at its start, so the
// scan does too: what it finds is what some reader may take.
//
// The check holds this reading against the strict one
// (later_revision_reader.h): in a later revision, every mark the scan finds
// must stand where the strict reading put it; and where a signed revision
// is one that readers rebuild, every object reachable from the catalog
// must read the same both ways (rebuild_agreement.cpp).
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "io/streams.h"

namespace quenz::pdf::integrity {

struct rebuild_mark {
    enum kind_t : uint8_t { object_header, xref, trailer, startxref };
    kind_t kind;
    uint64_t offset;  // of the header's first digit, or of the keyword
    // An object header's number and generation (saturated, past what any
    // reader takes).
    uint64_t number;
    uint64_t generation;
};

// What a mark is, for a reason text: "\"4 0 obj\"", "\"trailer\"".
pdf_string describe_mark(const rebuild_mark& m);

// Scans bytes [from, to) of `input` and hands each mark, in the order of
// the bytes, to `found`(const rebuild_mark&), which answers false to stop.
// An object header is digits, white space, digits, white space and "obj",
// found whatever stands before its first digit; "startxref" counts as
// itself, not as "xref". Returns false when the bytes cannot be read.
class rebuild_scan {
public:
    virtual ~rebuild_scan() = default;
    bool run(input_stream* input, uint64_t from, uint64_t to);

protected:
    virtual bool found(const rebuild_mark& mark) = 0;
};

template <class F>
bool scan_for_rebuild(input_stream* input, uint64_t from, uint64_t to, F&& found) {
    struct scan : rebuild_scan {
        explicit scan(F& f) : f_(f) {}
        bool found(const rebuild_mark& mark) override { return f_(mark); }
        F& f_;
    } s(found);
    return s.run(input, from, to);
}

}  // namespace quenz::pdf::integrity
