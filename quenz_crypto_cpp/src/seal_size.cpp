/*
 * Converts seal sizes to whole points, refusing unusable ones.
 */
#include "quenz/crypto/seal_size.h"

#include <cmath>

namespace quenz::crypto {

namespace {

// Tested before truncation, so 0.9 and 10000.5 both fail, and the cast to int cannot overflow.
bool usable(double points) {
    return std::isfinite(points) && points >= kMinSealPoints && points <= kMaxSealPoints;
}

}  // namespace

bool seal_points_from_centimetres(float centimetres, int& points) {
    // 4.2 cm: 302.4 / 2.54 is about 119.06, giving 119.
    const float scaled = 72.0f * centimetres;
    const double exact = static_cast<double>(scaled) / 2.54;
    if (!usable(exact)) return false;
    points = static_cast<int>(exact);
    return true;
}

bool seal_points_from_millimetres(double millimetres, int& points) {
    const double exact = millimetres / 10.0 * 72.0 / 2.54;
    if (!usable(exact)) return false;
    points = static_cast<int>(exact);
    return true;
}

}  // namespace quenz::crypto
