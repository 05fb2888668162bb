// The object parser: PDF object syntax into object records.
#pragma once

#include <cstdint>

#include "io/streams.h"
#include "object/object.h"
#include "syntax/byte_source.h"

namespace quenz::pdf {

// Told where each value the parser reads lies in its input: from the first
// byte of its text to just behind it (an indirect object's value, each
// element and each key and value of a dictionary included). Verification
// uses it to find where a signature's Contents really is.
class parse_observer {
public:
    virtual void on_value(const object* o, uint64_t begin, uint64_t end) = 0;
    // Whether hexadecimal strings may be read as empty strings, their
    // digits only checked: where a value lies matters to the observer, not
    // what it holds (a signature's Contents is a mebibyte or more).
    virtual bool skips_hex_values() const { return false; }
    // Whether the hexadecimal string whose "<" is at `open` is known to be
    // pairs of digits up to its ">" just before *end: the parser then reads
    // it as an empty string without reading its bytes.
    virtual bool known_hex_string(uint64_t open, uint64_t* end) const {
        (void)open;
        (void)end;
        return false;
    }

protected:
    ~parse_observer() = default;
};

// Parses one object at the stream's position and leaves the stream behind
// it. plain marks the strings read as plaintext (an object stream's
// contents). Errors leave nothing allocated.
int parse_object(bool plain, QuenzPdfFile_st* doc, input_stream* stream, object* owner, object** out,
                 parse_observer* observer = nullptr) noexcept;

// Skips white space and comments: 0 (also at the end of the data), -5 for a
// comment that runs to the end, or the stream's code.
int skip_white(byte_source& src) noexcept;

}  // namespace quenz::pdf
