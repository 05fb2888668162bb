// Sizes of seals in page units (points, 1/72 inch).
//
// A seal picture's size block gives centimetres; a seal structure gives its
// picture's size in millimetres. A size that is not a finite number of
// points between 1 and 10000 is no size at all: such values come from
// damaged or hostile seals and would otherwise overflow or place an
// invisible or page-covering seal.
#ifndef QUENZ_CRYPTO_SEAL_SIZE_H
#define QUENZ_CRYPTO_SEAL_SIZE_H

namespace quenz::crypto {

// The default seal size when neither the seal nor the configuration gives
// one.
constexpr int kDefaultSealPoints = 119;
constexpr double kMinSealPoints = 1;
constexpr double kMaxSealPoints = 10000;

// Points from centimetres, truncated toward zero; the product with 72 is
// taken in single precision (as the size block's value was read), the
// division in double. false, `points` untouched, for no usable size.
bool seal_points_from_centimetres(float centimetres, int& points);
// Points from millimetres: mm / 10 * 72 / 2.54 in real arithmetic,
// truncated (40 mm -> 113, 42 mm -> 119). false, `points` untouched, for no
// usable size.
bool seal_points_from_millimetres(double millimetres, int& points);

}  // namespace quenz::crypto

#endif
