/*
 * Reads, writes, converts and adds decimal numbers without rounding them through doubles. Text
 * becomes an integer or real object whose fields hold the digits, and the original text stays
 * beside them when the fields could not reproduce it. Arithmetic works on decimal records: both
 * operands are scaled to one count of fraction digits, combined in 128 bits, stripped of trailing
 * zeros and turned back into objects. An exact flag tells the conversions whether the fields can
 * be relied on or the kept text must be used.
 */
#include "text/decimal.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/edge.h"
#include "core/limits.h"

namespace quenz::pdf {

// The loop stops at 19 because 10^19 is the largest power of ten that fits in 64 unsigned bits. A
// larger n gives 10^19 as well, so callers must keep digit counts within 19.
uint64_t pow10(uint32_t n) noexcept {
    uint64_t p = 1;
    for (uint32_t i = 0; i < n && i < 19; ++i) p *= 10;
    return p;
}

namespace {

constexpr uint64_t i64_max = static_cast<uint64_t>(INT64_MAX);

// The negative range reaches one further than the positive: a magnitude of 9223372036854775808
// fits only with a minus sign.
bool fits_signed(int32_t sign, uint64_t magnitude) {
    return magnitude <= i64_max || (sign < 0 && magnitude == i64_max + 1);
}

// Needs a magnitude that fits_signed accepts. The lowest value is returned as a constant because
// its magnitude has no positive int64_t form to negate.
int64_t signed_value(int32_t sign, uint64_t magnitude) {
    if (sign < 0) return magnitude == i64_max + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

// The slot receives its own copy, and what it held before is not freed, so it is meant for a newly
// made object.
void set_text(char** slot, const char* text, size_t length) {
    char* copy = lib_strdup(text, length);
    if (!copy) throw std::bad_alloc();
    *slot = copy;
}

}  // namespace

// Only integers are range checked: a real stores its integer part unsigned and can use all 64
// bits.
object* new_number(const decimal& d) {
    if (d.digits == 0) {
        if (!fits_signed(d.sign, d.int_part)) return nullptr;
        return new_integer(signed_value(d.sign, d.int_part));
    }
    object* o = new_object(k_real);
    o->real.sign = d.sign < 0 ? -1 : 1;
    o->real.int_part = d.int_part;
    o->real.fraction = d.fraction;
    o->real.digits = d.digits;
    o->real.exact = true;
    return o;
}

int number_from_text(const char* text, size_t length, bool from_file, object** out) {
    size_t i = 0;
    decimal d;
    if (i < length && (text[i] == '+' || text[i] == '-')) d.sign = text[i++] == '-' ? -1 : 1;
    bool any_digit = false, int_overflow = false;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        any_digit = true;
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tests before multiplying, so int_part does not wrap. With 1844674407370955161 read so
        // far, a next digit 5 still gives UINT64_MAX, while a 6 sets the flag; from then on digits
        // are checked but no longer added.
        if (d.int_part > (UINT64_MAX - digit) / 10) int_overflow = true;
        if (!int_overflow) d.int_part = d.int_part * 10 + digit;
    }
    bool is_real = false, fraction_exact = true, dropped = false;
    if (i < length && text[i] == '.') {
        ++i;
        uint32_t count = 0;
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
            any_digit = true;
            // Only a digit after the point makes a real, so "5." becomes the integer 5 and ".5" a
            // real with integer part 0.
            is_real = true;
            unsigned digit = static_cast<unsigned>(text[i] - '0');
            if (count < limits::max_exact_fraction_digits) {
                d.fraction = d.fraction * 10 + digit;
                ++count;
            } else {
                // Digits beyond what 64 bits hold: exact only when they are zeros.
                dropped = true;
                if (digit) fraction_exact = false;
            }
        }
        d.digits = count;
    }
    // Tested before the leftover characters, so "x" and "-" report no digits, while "12x" reports
    // a general error.
    if (!any_digit) return QUENZ_PDF_E_NO_DIGITS;
    if (i != length) return QUENZ_PDF_E_GENERAL;
    if (!is_real) d.digits = 0;

    // An integer must fit in signed 64 bits, whereas a real's integer part may go up to
    // UINT64_MAX. Numbers beyond that are clamped below, and their text is kept.
    bool exact = !int_overflow && fraction_exact && (is_real || fits_signed(d.sign, d.int_part));
    obj_ref o;
    if (is_real) {
        o.reset(new_object(k_real));
        o->real.sign = d.sign;
        o->real.int_part = int_overflow ? UINT64_MAX : d.int_part;
        o->real.fraction = d.fraction;
        o->real.digits = d.digits;
        o->real.exact = exact;
    } else {
        o.reset(new_object(k_integer));
        o->integer.value = exact ? signed_value(d.sign, d.int_part) : (d.sign < 0 ? INT64_MIN : INT64_MAX);
        o->integer.exact = exact;
    }
    bool keep = !exact || dropped;
    // Compares the text with what the fields would print. "1.50" matches and needs no copy; "+7",
    // "007", ".5" and "-0" would print differently, so their text is kept. canonical_text is
    // reached only for exact values, as it needs an integer in range.
    if (from_file && !keep) {
        pdf_string canonical = canonical_text(d);
        keep = canonical.size() != length || std::memcmp(canonical.data(), text, length) != 0;
    }
    if (keep) set_text(is_real ? &o->real.text : &o->integer.text, text, length);
    *out = o.release_ownership();
    return QUENZ_PDF_OK;
}

bool decimal_of(const object* o, decimal* d) noexcept {
    switch (kind_of(o)) {
        case k_integer: {
            if (!o->integer.exact) return false;
            int64_t v = o->integer.value;
            d->sign = v < 1 ? -1 : 1;
            // Subtracting in unsigned arithmetic gives the magnitude of INT64_MIN, 2^63, without
            // signed overflow.
            d->int_part = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            d->fraction = 0;
            d->digits = 0;
            return true;
        }
        case k_real:
            if (!o->real.exact) return false;
            *d = {o->real.sign, o->real.int_part, o->real.fraction, o->real.digits};
            return true;
        default:
            return false;
    }
}

int integer_value(const object* o, int64_t* value) noexcept {
    switch (kind_of(o)) {
        case k_integer:
            if (!o->integer.exact) return QUENZ_PDF_E_NOT_INTEGER;
            *value = o->integer.value;
            return QUENZ_PDF_OK;
        case k_real:
            // A real is cut toward zero, so -2.75 gives -2. Its exact flag is not asked, because
            // lost fraction digits do not change the integer part; an integer part that overflowed
            // was stored as UINT64_MAX and is refused.
            if (!fits_signed(o->real.sign, o->real.int_part) || o->real.int_part == UINT64_MAX)
                return QUENZ_PDF_E_NOT_INTEGER;
            *value = signed_value(o->real.sign, o->real.int_part);
            return QUENZ_PDF_OK;
        default:
            return QUENZ_PDF_E_NOT_INTEGER;
    }
}

namespace {

int double_from_text(const char* text, double* value) {
    // std::from_chars takes a minus sign but no plus. The fixed format leaves exponents unread,
    // and the ptr test then refuses whatever was not consumed.
    const char* begin = text[0] == '+' ? text + 1 : text;
    const char* end = begin + std::strlen(begin);
    auto [ptr, ec] = std::from_chars(begin, end, *value, std::chars_format::fixed);
    return ec == std::errc() && ptr == end ? QUENZ_PDF_OK : QUENZ_PDF_E_NOT_NUMBER;
}

}  // namespace

// Inexact numbers are converted from their kept text, since their fields are clamped or cut. An
// exact real is put together from its parts: 1.25 is 1 + 25 / 100, times the sign.
int double_value(const object* o, double* value) noexcept {
    switch (kind_of(o)) {
        case k_integer:
            if (!o->integer.exact && o->integer.text) return double_from_text(o->integer.text, value);
            *value = static_cast<double>(o->integer.value);
            return QUENZ_PDF_OK;
        case k_real:
            if (!o->real.exact && o->real.text) return double_from_text(o->real.text, value);
            *value = (static_cast<double>(o->real.int_part) +
                      static_cast<double>(o->real.fraction) / static_cast<double>(pow10(o->real.digits))) *
                     o->real.sign;
            return QUENZ_PDF_OK;
        default:
            return QUENZ_PDF_E_NOT_NUMBER;
    }
}

pdf_string canonical_text(const decimal& d) {
    char buf[64];
    int n;
    if (d.digits == 0) {
        n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(signed_value(d.sign, d.int_part)));
    } else {
        // The sign is printed separately, as -0.5 has an integer part of 0 that cannot carry it.
        // Padding keeps the zeros after the point: fraction 5 with 3 digits prints as "005".
        n = std::snprintf(buf, sizeof buf, "%s%llu.%0*llu", d.sign < 0 ? "-" : "",
                          static_cast<unsigned long long>(d.int_part), static_cast<int>(d.digits),
                          static_cast<unsigned long long>(d.fraction));
    }
    return pdf_string(buf, static_cast<size_t>(n));
}

pdf_string number_text(const object* o) {
    // Anything that is not an integer is read as a real, so the caller must have checked the kind.
    if (kind_of(o) == k_integer) {
        if (o->integer.text) return pdf_string(o->integer.text);
        return canonical_text({o->integer.value < 0 ? -1 : 1,
                               o->integer.value < 0 ? uint64_t{0} - static_cast<uint64_t>(o->integer.value)
                                                    : static_cast<uint64_t>(o->integer.value),
                               0, 0});
    }
    if (o->real.text) return pdf_string(o->real.text);
    return canonical_text({o->real.sign, o->real.int_part, o->real.fraction, o->real.digits});
}

// ---- arithmetic ---------------------------------------------------------------------

namespace {

using u128 = unsigned __int128;
constexpr u128 u64_limit = static_cast<u128>(UINT64_MAX);

// Operands brought to the larger digit count D.
struct aligned {
    // Each fraction is below unit as long as its decimal's fraction fits its digit count; the
    // carry and borrow steps rely on that.
    u128 a_int, a_frac, b_int, b_frac;
    uint32_t digits;
    u128 unit;  // 10^D
};

// For 1.5 and 2.25 D is 2, so the fractions become 50 and 25 out of 100.
aligned align(const decimal& a, const decimal& b) {
    uint32_t D = a.digits > b.digits ? a.digits : b.digits;
    return {a.int_part, static_cast<u128>(a.fraction) * pow10(D - a.digits),
            b.int_part, static_cast<u128>(b.fraction) * pow10(D - b.digits),
            D,          pow10(D)};
}

object* normalised(int32_t sign, u128 int_part, u128 fraction, uint32_t digits) {
    // Results beyond 64 bits are refused rather than cut. Stripping zeros then lets 2.00 reach
    // new_number with no digits, where it becomes an integer and must also fit the signed range.
    if (int_part > u64_limit) return nullptr;
    while (digits > 0 && fraction % 10 == 0) fraction /= 10, --digits;
    return new_number({sign, static_cast<uint64_t>(int_part), static_cast<uint64_t>(fraction), digits});
}

object* add_same_sign(const decimal& a, const decimal& b) {
    aligned x = align(a, b);
    u128 int_part = x.a_int + x.b_int;
    u128 fraction = x.a_frac + x.b_frac;
    // Two fractions below unit carry at most 1: 1.75 + 2.50 gives 125 of 100, which becomes 4.25.
    if (fraction >= x.unit) fraction -= x.unit, int_part += 1;
    return normalised(a.sign, int_part, fraction, x.digits);
}

// s x (|a| - |b|) with s the sign of a.
object* sub_same_sign(const decimal& a, const decimal& b) {
    // Integer and fraction parts are subtracted apart, each as larger minus smaller because they
    // are unsigned. When the two differences point in opposite ways, one unit is borrowed: 5.25 -
    // 3.75 has differences 2 and 50, giving 1 and 100 - 50, so 1.50. 3.75 - 5.25 takes the same
    // borrow with the sign turned.
    aligned x = align(a, b);
    int32_t s = a.sign;
    bool a_int_smaller = x.a_int < x.b_int;
    u128 d_abs = a_int_smaller ? x.b_int - x.a_int : x.a_int - x.b_int;
    if (x.a_frac == x.b_frac) return normalised(a_int_smaller ? -s : s, d_abs, 0, x.digits);
    if (x.a_frac > x.b_frac) {
        u128 diff = x.a_frac - x.b_frac;
        if (a_int_smaller) return normalised(-s, d_abs - 1, x.unit - diff, x.digits);
        return normalised(s, d_abs, diff, x.digits);
    }
    u128 diff = x.b_frac - x.a_frac;
    // Here b is the larger in both parts, or the integer parts are equal, so nothing is borrowed:
    // 3.25 - 5.75 is -2.50 and 3.25 - 3.75 is -0.50.
    if (a_int_smaller || d_abs == 0) return normalised(-s, d_abs, diff, x.digits);
    return normalised(s, d_abs - 1, x.unit - diff, x.digits);
}

decimal magnitude(decimal d) {
    d.sign = 1;
    return d;
}

}  // namespace

// Mixed signs become a subtraction led by the positive operand: -1.5 + 2 is worked out as 2 - 1.5.
object* decimal_add(const decimal& a, const decimal& b) {
    if (a.sign == b.sign) return add_same_sign(a, b);
    if (a.sign < 0) return sub_same_sign(b, magnitude(a));
    return sub_same_sign(a, magnitude(b));
}

// With different signs the magnitudes add up under the sign of a: -1.5 - 2 is -3.5.
object* decimal_sub(const decimal& a, const decimal& b) {
    if (a.sign == b.sign) return sub_same_sign(a, b);
    return add_same_sign(a, magnitude(b));
}

}  // namespace quenz::pdf
