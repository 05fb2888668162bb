// Tokens read straight from a source of bytes (a byte_source, or anything
// with its get and unget) where a reader needs the bytes exactly as they
// stand (an object's header peeked at, a revision read in the standard's
// form), not as the parser's lenient reading takes them.
#pragma once

#include <cstdint>

#include "quenz_pdf.h"
#include "syntax/char_class.h"

namespace quenz::pdf {

// Unsigned decimal digits at the position, as a number of at most `limit`;
// false when there are none or the number is larger.
template <class Source>
bool read_digits(Source& src, uint64_t limit, uint64_t* value) noexcept {
    uint8_t c = 0;
    bool any = false;
    *value = 0;
    while (src.get(&c) == 0) {
        if (!is_digit(c)) {
            src.unget();
            break;
        }
        any = true;
        const unsigned d = static_cast<unsigned>(c - '0');
        if (*value > (limit - d) / 10) return false;
        *value = *value * 10 + d;
    }
    return any;
}

// Whether a token ends at the position: white space, a delimiter or the
// end of the data. The position stays.
template <class Source>
bool token_ends(Source& src) noexcept {
    uint8_t c = 0;
    const int rc = src.get(&c);
    if (rc == QUENZ_PDF_E_END_OF_STREAM) return true;
    if (rc < 0) return false;
    src.unget();
    return is_white(c) || is_delimiter(c);
}

}  // namespace quenz::pdf
