// Exported functions over real numbers.
#include "text/real_values.h"

#include <charconv>
#include <cstring>

#include "core/edge.h"
#include "text/decimal.h"

using namespace quenz::pdf;

namespace {

bool is_number(const object* t) {
    return kind_of(t) == k_integer || kind_of(t) == k_real;
}

// The number a handle stands for; throws a pdf_error with target_of's code,
// or QUENZ_PDF_E_NOT_NUMBER for another kind.
object* number_target(object* o) {
    object* t = target_of(o);
    if (!is_number(t)) throw pdf_error(QUENZ_PDF_E_NOT_NUMBER);
    return t;
}

// nullptr for anything but two numbers whose sum or difference is exact.
object* arithmetic(object* a, object* b, bool subtract) {
    if (!a || !b) return nullptr;
    object *x, *y;
    if (target_of(a, &x) < 0 || target_of(b, &y) < 0 || !is_number(x) || !is_number(y)) return nullptr;
    if (kind_of(x) == k_integer && kind_of(y) == k_integer) {
        if (!x->integer.exact || !y->integer.exact) return nullptr;
        int64_t r;
        bool overflow = subtract ? __builtin_sub_overflow(x->integer.value, y->integer.value, &r)
                                 : __builtin_add_overflow(x->integer.value, y->integer.value, &r);
        return overflow ? nullptr : new_integer(r);
    }
    decimal dx, dy;
    if (!decimal_of(x, &dx) || !decimal_of(y, &dy)) return nullptr;
    return subtract ? decimal_sub(dx, dy) : decimal_add(dx, dy);
}

}  // namespace

namespace quenz::pdf {

int object_get_real(QuenzPdfObject_st* obj, double* value) {
    if (!obj || !value) return QUENZ_PDF_E_ARGUMENT;
    return code_of([&] { return double_value(number_target(obj), value); });
}

int object_get_real_string(QuenzPdfObject_st* obj, char** text) {
    if (!obj || !text) return QUENZ_PDF_E_ARGUMENT;
    quenz::pdf::object* t = number_target(obj);
    decimal d;
    pdf_string s = decimal_of(t, &d) ? canonical_text(d) : number_text(t);
    char* copy = lib_strdup(s.data(), s.size());
    if (!copy) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    *text = copy;
    return QUENZ_PDF_OK;
}

QuenzPdfObject_st* new_real_string(const char* text) {
    if (!text || !*text) return nullptr;
    quenz::pdf::object* o = nullptr;
    if (number_from_text(text, std::strlen(text), false, &o) < 0) return nullptr;
    return o;
}

QuenzPdfObject_st* new_real_from_double(uint32_t decimals, double value) {
    if (decimals > 64) decimals = 64;
    // std::to_chars ignores the process locale, unlike printf: a
    // desktop program running under a locale with a decimal comma
    // still gets a decimal point.
    char buf[400];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, static_cast<int>(decimals));
    if (ec != std::errc()) return nullptr;
    quenz::pdf::object* o = nullptr;
    if (number_from_text(buf, static_cast<size_t>(end - buf), false, &o) < 0) return nullptr;
    return o;
}

QuenzPdfObject_st* real_add(QuenzPdfObject_st* a, QuenzPdfObject_st* b) {
    return arithmetic(a, b, false);
}

QuenzPdfObject_st* real_sub(QuenzPdfObject_st* a, QuenzPdfObject_st* b) {
    return arithmetic(a, b, true);
}

}  // namespace quenz::pdf
