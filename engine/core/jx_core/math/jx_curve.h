// Curve functions: key curves, envelopes, Bezier and multi-point curves.
#pragma once

#include "jx_core/math/jx_math_vector.h"

// Piecewise-linear value through four keys (x0 <= x1 <= x2 <= x3): y0 at or
// before x0 (y1 when x is within the tolerance of x1), y3 at or after x3 (y2
// when x is within the tolerance of x2), linear in between.
f32 KCurve4Keys(f32 x, f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2, f32 x3, f32 y3);

// Fade-in over [0, a], full, fade-out over [b, 1].
f32 KEnvelope(f32 a, f32 b, f32 x);

// (1 - t)^3 p0 + 3 (1 - t)^2 t p1 + 3 (1 - t) t^2 p2 + t^3 p3.
CKVector3 KBezier(const CKVector3& p0, const CKVector3& p1, const CKVector3& p2, const CKVector3& p3, f32 t);
f32 KBezier(f32 p0, f32 p1, f32 p2, f32 p3, f32 t);

// (1 - cos(pi x)) / 2.
f32 KSmoothRamp(f32 x);

enum EKCurveKind
{
    KCURVE_LINEAR = 0,
    KCURVE_BSPLINE = 1,    // uniform quadratic B-spline
    KCURVE_SMOOTHSTEP = 2, // smooth step between two points
    KCURVE_CATMULLROM = 3,
};

// The point at `position` (0..length) on a curve through `count` points whose
// n - 1 segments share the length equally. Answers the segment index.
// Positions outside [0, length] are clamped; the end of the curve belongs to
// the last segment. A curve of length 0 (or a single point) gives the first
// point and segment 0; no points give (0, 0, 0) and 0. Neighbours beyond the
// ends (B-spline, Catmull-Rom) repeat the end points.
s32 KCurvePoint(const CKVector3* points, s32 count, f32 length, f32 position, s32 kind, CKVector3& out);
