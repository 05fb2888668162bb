// The object writer: the exact text form of objects, appended to a buffer.
// Signing later finds and patches this text in place, so every byte of the
// forms is fixed.
#pragma once

#include <cstdint>

#include "object/object.h"

namespace quenz::pdf {

// Told where each written object's text begins and ends in the buffer, so
// a caller can patch what it wrote without searching the text for it.
class write_observer {
public:
    virtual void on_written(const object* o, uint64_t begin, uint64_t end) = 0;

protected:
    ~write_observer() = default;
};

// Takes the text written so far out of the buffer, and a run of one
// repeated byte, so that a long run goes to the output without ever being
// held in memory. Positions told to the observer count what was taken out.
class write_spill {
public:
    virtual int spill(const uint8_t* text, uint64_t length) = 0;
    virtual int run(uint8_t byte, uint64_t count) = 0;

protected:
    ~write_spill() = default;
};

enum class write_as {
    value,     // a value: references as "N G R", indirect objects in full
    top_level  // an indirect object, or a reference written as its target's indirect object
};

struct write_options {
    // In an encrypted document, strings that are plaintext in memory are
    // written encrypted for the indirect object they are written under.
    // Off for the trailer and cross-reference streams, which are never
    // encrypted.
    bool encrypt_strings = true;
    // A hexadecimal string whose bytes are all zero (the room of a
    // signature being made), written as "<", twice its length in '0'
    // digits through `spill`, and ">". Its bytes are not read.
    const object* zero_string = nullptr;
    write_spill* spill = nullptr;
};

int write_object(QuenzPdfBuffer* out, QuenzPdfFile_st* doc, object* o, write_as how,
                 write_observer* observer = nullptr, write_options options = {}) noexcept;

// The single kinds (no indirection).
int write_boolean(QuenzPdfBuffer* out, const object* o) noexcept;
int write_number(QuenzPdfBuffer* out, const object* o) noexcept;
int write_name(QuenzPdfBuffer* out, const object* o) noexcept;

}  // namespace quenz::pdf
