// Matrices of the text search: six numbers a b c d e f as in PDF.
#pragma once

#include <cmath>

namespace quenz::pdf {

struct text_matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    bool finite() const noexcept {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
               std::isfinite(e) && std::isfinite(f);
    }
};

// The product l x r (l applied first).
inline text_matrix CTMMultiply(const text_matrix& l, const text_matrix& r) noexcept {
    return {l.a * r.a + l.b * r.c, l.a * r.b + l.b * r.d,       l.c * r.a + l.d * r.c,
            l.c * r.b + l.d * r.d, l.e * r.a + l.f * r.c + r.e, l.e * r.b + l.f * r.d + r.f};
}

inline text_matrix translation(double tx, double ty) noexcept {
    return {1, 0, 0, 1, tx, ty};
}

// The point (x, y) through the matrix.
inline void transform_point(const text_matrix& m, double x, double y, double* out_x, double* out_y) noexcept {
    *out_x = m.a * x + m.c * y + m.e;
    *out_y = m.b * x + m.d * y + m.f;
}

}  // namespace quenz::pdf
