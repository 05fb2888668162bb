/*
 * Formats printf-style text into a std::string in two passes, one to measure and one to write; a
 * null format or a formatting error gives an empty string.
 */
#include "qv/base/format.h"

#include <stdio.h>

#include <new>

namespace qv::base {

std::string format(const char* format, va_list args) {
    if (format == nullptr) return std::string();
    // Measuring uses up its va_list, so it works on a copy.
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return std::string();
    try {
        std::string text(static_cast<size_t>(length) + 1, '\0');
        vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
        return text;
    } catch (const std::bad_alloc&) {
        return "Unable to allocate memory to format the string.";
    }
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format(fmt, args);
    va_end(args);
    return text;
}

}  // namespace qv::base
