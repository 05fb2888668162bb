// Checked narrowing of sizes, counts and offsets: the library keeps them in
// 64 bits and hands 32-bit ones to streams, filters and callers. A bare
// cast would wrap a value too large without a word; these say so.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/edge.h"

namespace quenz::pdf {

// Whether value is representable in To.
template <class To, class From>
constexpr bool fits_in(From value) noexcept {
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>, "integers only");
    if constexpr (std::is_signed_v<From> && !std::is_signed_v<To>) {
        if (value < 0) return false;
        return static_cast<std::make_unsigned_t<From>>(value) <= std::numeric_limits<To>::max();
    } else if constexpr (!std::is_signed_v<From> && std::is_signed_v<To>) {
        return value <= static_cast<std::make_unsigned_t<To>>(std::numeric_limits<To>::max());
    } else {
        return value >= std::numeric_limits<To>::min() && value <= std::numeric_limits<To>::max();
    }
}

// value as To; throws pdf_error(code) when it does not fit. For code that
// runs inside an edge guard.
template <class To, class From>
To narrow(From value, int code = QUENZ_PDF_E_GENERAL) {
    if (!fits_in<To>(value)) throw pdf_error(code);
    return static_cast<To>(value);
}

// value as To in *out; false (and *out untouched) when it does not fit. For
// code that answers with result codes.
template <class To, class From>
bool narrow_into(From value, To* out) noexcept {
    if (!fits_in<To>(value)) return false;
    *out = static_cast<To>(value);
    return true;
}

// The smaller of an unsigned count and a bound, in the bound's type: always
// fits, so the cast of the usual "count > bound ? bound : count" is safe.
template <class To, class From>
constexpr To at_most(From count, To bound) noexcept {
    static_assert(std::is_unsigned_v<To> && std::is_unsigned_v<From>, "unsigned counts only");
    return count > bound ? bound : static_cast<To>(count);
}

}  // namespace quenz::pdf
