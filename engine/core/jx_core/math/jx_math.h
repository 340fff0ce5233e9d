// Scalar helpers of the math library: float forms of the C runtime's
// functions, the library's one tolerance and clamped interpolation.
#pragma once

#include "jx_core/base/jx_types.h"

#include <cmath>

// Below this, a length, determinant or difference counts as zero.
constexpr f32 KMATH_EPSILON = 0.00001f;
constexpr f32 KMATH_PI = 3.14159265358979323846f;

namespace KMath
{
inline f32 Fabs(f32 v)
{
    return std::fabs(v);
}
inline f32 Sqrt(f32 v)
{
    return std::sqrt(v);
}
inline f32 Sin(f32 v)
{
    return std::sin(v);
}
inline f32 Cos(f32 v)
{
    return std::cos(v);
}
inline f32 Atan2(f32 y, f32 x)
{
    return std::atan2(y, x);
}
inline f32 Min(f32 a, f32 b)
{
    return b < a ? b : a;
}
inline f32 Max(f32 a, f32 b)
{
    return a < b ? b : a;
}
inline f32 Clamp(f32 v, f32 lo, f32 hi)
{
    return v < lo ? lo : (hi < v ? hi : v);
}
} // namespace KMath

// Arc cosine; the clamped form first limits its argument to [-1, 1], so
// rounding just outside the range never gives NaN.
inline f32 KACos(f32 v)
{
    return std::acos(v);
}
inline f32 KACosClamped(f32 v)
{
    return std::acos(KMath::Clamp(v, -1.0f, 1.0f));
}

// y0 at or below x0, y1 at or above x1, linear in between.
inline f32 KInterpolateClamped(f32 x, f32 x0, f32 y0, f32 x1, f32 y1)
{
    if (x0 >= x)
        return y0;
    if (x >= x1)
        return y1;
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}
