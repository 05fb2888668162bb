/*
 * Builds a string of 32 lowercase hex digits from four random_device draws, each zero-padded to
 * eight digits.
 */
#include "qv/base/random_mark.h"

#include <cstdio>
#include <random>

namespace qv::base {

std::string random_mark() {
    std::random_device device;
    std::string mark;
    char digits[9];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned int>(device()));
        mark += digits;
    }
    return mark;
}

}  // namespace qv::base
