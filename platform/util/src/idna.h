// Host names to their ASCII form (IDNA 2008, non-transitional) through
// libidn2, which is loaded on the first call only: the library and the
// Unicode tables it pulls in cost every program that links this one about
// a millisecond at start, and only the network code ever asks.
#ifndef QUENZ_UTIL_IDNA_H
#define QUENZ_UTIL_IDNA_H

#include <string>

namespace quenz::util {

// The ASCII form of `utf8` into `ascii`; false when libidn2 refuses the
// name or cannot be loaded.
bool idna_to_ascii(const std::string& utf8, std::string& ascii);

}  // namespace quenz::util

#endif
