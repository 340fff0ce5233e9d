/*
 * Evaluates fades, ramps and curves from their arguments alone, keeping no state between calls.
 * The vector KBezier runs the scalar one per coordinate. KCurvePoint turns a distance into a
 * segment index and a local t in 0..1, and EvaluateSegment then blends the neighbouring points for
 * the chosen kind.
 */
#include "jx_core/math/jx_curve.h"

#include <cmath>

f32 KCurve4Keys(f32 x, f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2, f32 x3, f32 y3)
{
    if (x <= x0)
        return KMath::Fabs(x - x1) < KMATH_EPSILON ? y1 : y0;
    if (x >= x3)
        return KMath::Fabs(x - x2) < KMATH_EPSILON ? y2 : y3;
    // Each branch below has x strictly inside its key interval, so the
    // divisor is positive.
    if (x <= x1)
        return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    if (x <= x2)
        return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
    return y2 + (y3 - y2) * (x - x2) / (x3 - x2);
}

f32 KEnvelope(f32 a, f32 b, f32 x)
{
    if (x < 0.0f)
        return a <= 0.0f ? 1.0f : 0.0f;
    if (x > 1.0f)
        return b >= 1.0f ? 1.0f : 0.0f;
    if (x < a)
        return x / a;
    // Here x is at most 1, so b is below 1 and the divisor is positive: b = 0.75 and x = 0.9 give
    // 1 - 0.15 / 0.25 = 0.4.
    if (x > b)
        return 1.0f - (x - b) / (1.0f - b);
    return 1.0f;
}

f32 KBezier(f32 p0, f32 p1, f32 p2, f32 p3, f32 t)
{
    f32 u = 1.0f - t;
    return u * u * u * p0 + 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t * p3;
}

CKVector3 KBezier(const CKVector3& p0, const CKVector3& p1, const CKVector3& p2, const CKVector3& p3, f32 t)
{
    return CKVector3(KBezier(p0.x, p1.x, p2.x, p3.x, t), KBezier(p0.y, p1.y, p2.y, p3.y, t),
                     KBezier(p0.z, p1.z, p2.z, p3.z, t));
}

f32 KSmoothRamp(f32 x)
{
    return (1.0f - KMath::Cos(KMATH_PI * x)) * 0.5f;
}

namespace
{
CKVector3 EvaluateSegment(const CKVector3* pts, s32 count, s32 i, f32 t, s32 kind)
{
    auto at = [&](s32 k) -> const CKVector3& { return pts[k < 0 ? 0 : (k >= count ? count - 1 : k)]; };
    const CKVector3& p = at(i);
    const CKVector3& q = at(i + 1);
    switch (kind)
    {
    case KCURVE_BSPLINE:
    {
        // The weights sum to 1: 0.5, 0.5, 0 at t = 0 and 0, 0.5, 0.5 at t = 1, so neighbouring
        // segments join halfway between points.
        const CKVector3& a = at(i - 1);
        f32 u = 1.0f - t;
        f32 b0 = 0.5f * u * u;
        f32 b1 = 0.5f * (-2.0f * t * t + 2.0f * t + 1.0f);
        f32 b2 = 0.5f * t * t;
        return a * b0 + p * b1 + q * b2;
    }
    case KCURVE_SMOOTHSTEP:
    {
        CKVector3 d = q - p;
        return p + d * (3.0f * t * t) - d * (2.0f * t * t * t);
    }
    case KCURVE_CATMULLROM:
    {
        const CKVector3& a = at(i - 1);
        const CKVector3& b = at(i + 2);
        f32 t2 = t * t, t3 = t2 * t;
        return (p * 2.0f + (q - a) * t + (a * 2.0f - p * 5.0f + q * 4.0f - b) * t2 +
                (p * 3.0f - a - q * 3.0f + b) * t3) *
               0.5f;
    }
    default: // linear
        return p + (q - p) * t;
    }
}
} // namespace

s32 KCurvePoint(const CKVector3* points, s32 count, f32 length, f32 position, s32 kind, CKVector3& out)
{
    if (!points || count <= 0)
    {
        out = CKVector3();
        return 0;
    }
    if (count == 1 || !(length > 0.0f))
    {
        out = points[0];
        return 0;
    }
    s32 segments = count - 1;
    position = KMath::Clamp(position, 0.0f, length);
    // Clamp's comparisons are false for NaN and let it through; without this t and the output
    // point would be NaN too.
    if (!(position >= 0.0f)) // NaN
        position = 0.0f;
    f32 segmentLength = length / f32(segments);
    f32 f = position * f32(segments) / length;
    // Five points over length 8 make four segments of 2: position 5 gives f = 2.5, index 2, t =
    // 0.5. Position 8 gives f = 4, held at index 3 with t = 1.
    s32 index = f < f32(segments) ? s32(f) : segments - 1;
    if (index < 0)
        index = 0;
    f32 t = (position - f32(index) * segmentLength) / segmentLength;
    t = KMath::Clamp(t, 0.0f, 1.0f);
    out = EvaluateSegment(points, count, index, t, kind);
    return index;
}
