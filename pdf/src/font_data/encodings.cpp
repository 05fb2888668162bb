/*
 * Resolves a simple font's character code to a glyph name: base_encoding_by_name picks the
 * 256-slot table, then glyph_name_of_code reads it beneath the font's own Differences.
 */
#include "font_data/encodings.h"

#include <cstring>

namespace quenz::pdf {

const char* const* base_encoding_by_name(const char* name) noexcept {
    struct named {
        const char* name;
        const char* const* table;
    };
    static constexpr named k_base_encodings[] = {
        {"WinAnsiEncoding", g_WinAnsiEncodingName},
        {"MacRomanEncoding", g_MacRomanEncodingName},
        {"MacExpertEncoding", g_MacExpertEncodingName},
        {"StandardEncoding", g_StandardEncodingName},
    };
    if (name == nullptr) return nullptr;
    for (const named& e : k_base_encodings)
        if (std::strcmp(name, e.name) == 0) return e.table;
    return nullptr;
}

const char* glyph_name_of_code(const char* const* encoding, const char* const* differences,
                               uint8_t code) noexcept {
    // A null slot means "not overridden", so Differences can replace a glyph name but cannot
    // remove one from the encoding.
    if (differences != nullptr && differences[code] != nullptr) return differences[code];
    return encoding != nullptr ? encoding[code] : nullptr;
}

}  // namespace quenz::pdf
