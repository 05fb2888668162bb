// printf-style formatting into a std::string.
#ifndef QV_BASE_FORMAT_H
#define QV_BASE_FORMAT_H

#include <stdarg.h>

#include <string>

namespace qv::base {

// The whole formatted text; empty for a NULL format or an encoding error;
// "Unable to allocate memory to format the string." when memory runs out.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace qv::base

#endif
