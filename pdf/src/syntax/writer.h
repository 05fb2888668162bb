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
};

int write_object(QuenzPdfBuffer* out, QuenzPdfFile_st* doc, object* o, write_as how,
                 write_observer* observer = nullptr, write_options options = {}) noexcept;

// The single kinds (no indirection).
int write_boolean(QuenzPdfBuffer* out, const object* o) noexcept;
int write_number(QuenzPdfBuffer* out, const object* o) noexcept;
int write_name(QuenzPdfBuffer* out, const object* o) noexcept;

}  // namespace quenz::pdf
