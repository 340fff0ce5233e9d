// Distance, containment and intersection tests between points, lines,
// segments, triangles, spheres and boxes. Single precision, one tolerance
// (KMATH_EPSILON). Closest-point outputs are optional (may be null).
#pragma once

#include "jx_core/math/jx_math_vector.h"

struct CKSegment
{
    CKVector3 start, end;
};

struct CKTriangle
{
    CKVector3 p[3];
};

struct CKSphere
{
    CKVector3 centre;
    f32 radius = 0.0f;
};

// Axis-aligned box by centre and half extents.
struct CKAxisBox
{
    CKVector3 centre, halfSize;
};

// Oriented box: centre, three unit axes, three half extents.
struct CKOrientedBox
{
    CKVector3 centre;
    CKVector3 axis[3] = {CKVector3(1, 0, 0), CKVector3(0, 1, 0), CKVector3(0, 0, 1)};
    CKVector3 halfSize;
};

// Line through `origin` along `direction`: |d x (p - o)| / |d|; for a
// direction shorter than the tolerance, the distance between p and o.
f32 KDistancePointLine(const CKVector3& p, const CKVector3& origin, const CKVector3& direction);
// Distance to the segment and its closest point (an end point when the
// projection falls outside).
f32 KDistancePointSegment(const CKVector3& p, const CKSegment& s, CKVector3* closest = nullptr);
// Squared distance between two segments; the parameters (0..1) of the
// closest points on each are optional outputs.
f32 KDistanceSquaredSegmentSegment(const CKSegment& a, const CKSegment& b, f32* ta = nullptr, f32* tb = nullptr);
f32 KDistanceSegmentSegment(const CKSegment& a, const CKSegment& b);
f32 KDistanceSquaredPointTriangle(const CKVector3& p, const CKTriangle& t, CKVector3* closest = nullptr);
// True when the squared point-triangle distance is at most distance^2.
bool KIsPointNearTriangle(const CKVector3& p, const CKTriangle& t, f32 distance);
// Inside or on an edge, for either winding.
bool KIsPointInTriangle2D(const CKVector2& p, const CKVector2& a, const CKVector2& b, const CKVector2& c);
// Parameters t0 <= t1 where origin + t * direction meets the sphere; false
// when it misses (or the direction is zero). A touching line gives the double
// root for both.
bool KIntersectLineSphere(const CKVector3& origin, const CKVector3& direction, const CKSphere& sphere, f32& t0,
                          f32& t1);

f32 KTriangleArea(const CKVector3& a, const CKVector3& b, const CKVector3& c);
f32 KTriangleArea2D(const CKVector2& a, const CKVector2& b, const CKVector2& c);
f32 KManhattanDistance(const CKVector3& a, const CKVector3& b);
f32 KManhattanDistance(const CKVector2& a, const CKVector2& b);
// x1 y2 - y1 x2.
inline f32 KCross2D(const CKVector2& a, const CKVector2& b)
{
    return a.x * b.y - a.y * b.x;
}

// Overlap tests (touching counts as overlapping).
bool KOverlapTriangleBox(const CKTriangle& t, const CKAxisBox& box);
bool KOverlapSegmentBox(const CKSegment& s, const CKAxisBox& box);
bool KOverlapSphereSegment(const CKSphere& sphere, const CKSegment& s);
bool KOverlapOrientedBoxes(const CKOrientedBox& a, const CKOrientedBox& b);
