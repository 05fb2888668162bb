// A mark no outside text can be expected to hold: placeholders built from
// it stand for values kept apart from a text (a JSON request's long
// strings, a file's bytes) and cannot be forged by the text itself.
#ifndef QV_BASE_RANDOM_MARK_H
#define QV_BASE_RANDOM_MARK_H

#include <string>

namespace qv::base {

// 128 bits of the system's random device, as 32 lower-case hexadecimal
// digits.
std::string random_mark();

}  // namespace qv::base

#endif
