/*
 * Measures distances and tests overlaps between simple shapes, each call working from its
 * arguments alone. The point and sphere tests against a segment, and the degenerate triangle case,
 * rest on ClosestOnSegment. The triangle and segment tests against an axis-aligned box first move
 * the shape so that the box centre is the origin, then look for a separating axis through
 * OverlapPolygonBox. Oriented boxes run their own separating-axis search in the frame of the first
 * box. Distances are compared squared where possible, which saves the square root.
 */
#include "jx_core/math/jx_geometry.h"

namespace
{
f32 Clamp01(f32 v)
{
    return KMath::Clamp(v, 0.0f, 1.0f);
}

CKVector3 ClosestOnSegment(const CKVector3& p, const CKSegment& s)
{
    CKVector3 d = s.end - s.start;
    f32 dd = d.Dot(d);
    // A segment without length would divide by zero below; the negated test also catches NaN.
    if (!(dd > 0.0f))
        return s.start;
    f32 t = (p - s.start).Dot(d) / dd;
    if (t <= 0.0f)
        return s.start;
    if (t >= 1.0f)
        return s.end;
    return s.start + d * t;
}

// Separating-axis step against an axis-aligned box centred at the origin:
// true when the points' projection on `axis` misses the box's.
bool SeparatedOnAxis(const CKVector3& axis, const CKVector3* pts, int count, const CKVector3& h)
{
    f32 lo = axis.Dot(pts[0]), hi = lo;
    for (int i = 1; i < count; ++i)
    {
        f32 v = axis.Dot(pts[i]);
        lo = KMath::Min(lo, v);
        hi = KMath::Max(hi, v);
    }
    // Half the length of the box's projection, in the same scale as the dot products, so the axis
    // need not be a unit vector. With h = (1, 2, 3) and axis (1, 1, 0) r is 3, and the points miss
    // the box only if all lie above 3 or all below -3. A zero axis, from an edge parallel to a box
    // axis, gives 0 on both sides and separates nothing.
    f32 r = h.x * KMath::Fabs(axis.x) + h.y * KMath::Fabs(axis.y) + h.z * KMath::Fabs(axis.z);
    return lo > r || hi < -r;
}

// Points already relative to the box centre; tests the three box axes and
// the cross products of every edge with them.
bool OverlapPolygonBox(const CKVector3* pts, int count, const CKVector3& h)
{
    static const CKVector3 axes[3] = {CKVector3(1, 0, 0), CKVector3(0, 1, 0), CKVector3(0, 0, 1)};
    for (const CKVector3& a : axes)
        if (SeparatedOnAxis(a, pts, count, h))
            return false;
    // Two points have one edge; wrapping round would test the same edge again, reversed.
    int edges = count == 2 ? 1 : count;
    for (int e = 0; e < edges; ++e)
    {
        CKVector3 edge = pts[(e + 1) % count] - pts[e];
        for (const CKVector3& a : axes)
            if (SeparatedOnAxis(edge.Cross(a), pts, count, h))
                return false;
    }
    return true;
}
} // namespace

f32 KDistancePointLine(const CKVector3& p, const CKVector3& origin, const CKVector3& direction)
{
    f32 len = direction.Length();
    if (len < KMATH_EPSILON)
        return (p - origin).Length();
    return direction.Cross(p - origin).Length() / len;
}

f32 KDistancePointSegment(const CKVector3& p, const CKSegment& s, CKVector3* closest)
{
    CKVector3 c = ClosestOnSegment(p, s);
    if (closest)
        *closest = c;
    return (p - c).Length();
}

f32 KDistanceSquaredSegmentSegment(const CKSegment& a, const CKSegment& b, f32* taOut, f32* tbOut)
{
    CKVector3 d1 = a.end - a.start, d2 = b.end - b.start, r = a.start - b.start;
    f32 A = d1.Dot(d1), E = d2.Dot(d2), F = d2.Dot(r);
    f32 s = 0.0f, t = 0.0f;
    if (A < KMATH_EPSILON && E < KMATH_EPSILON)
    {
        // two points
    }
    else if (A < KMATH_EPSILON)
        t = Clamp01(F / E);
    else
    {
        f32 C = d1.Dot(r);
        if (E < KMATH_EPSILON)
            s = Clamp01(-C / A);
        else
        {
            // s is first solved for the infinite lines and clamped, then t follows from s. For a
            // from (0, 0, 0) to (2, 0, 0) and b from (3, 1, 0) to (3, 5, 0), s = 96 / 64 is
            // clamped to 1 and t = -4 / 16 is negative, so t becomes 0 and the squared distance is
            // 2.
            f32 B = d1.Dot(d2);
            f32 det = A * E - B * B;
            // Parallel segments: any s gives a minimum along the overlap;
            // start from s = 0 and let the clamping of t settle it.
            s = det >= KMATH_EPSILON ? Clamp01((B * F - C * E) / det) : 0.0f;
            t = (B * s + F) / E;
            if (t < 0.0f)
            {
                t = 0.0f;
                // Once t is pinned to an end of b, the earlier s no longer fits; this projects
                // that end point back onto a.
                s = Clamp01(-C / A);
            }
            else if (t > 1.0f)
            {
                t = 1.0f;
                s = Clamp01((B - C) / A);
            }
        }
    }
    if (taOut)
        *taOut = s;
    if (tbOut)
        *tbOut = t;
    CKVector3 diff = (a.start + d1 * s) - (b.start + d2 * t);
    return diff.Dot(diff);
}

f32 KDistanceSegmentSegment(const CKSegment& a, const CKSegment& b)
{
    return KMath::Sqrt(KDistanceSquaredSegmentSegment(a, b));
}

f32 KDistanceSquaredPointTriangle(const CKVector3& p, const CKTriangle& tri, CKVector3* closest)
{
    const CKVector3 &a = tri.p[0], &b = tri.p[1], &c = tri.p[2];
    CKVector3 ab = b - a, ac = c - a;
    // The squared length of ab x ac, so it drops to zero when the corners lie on one line.
    f32 det = ab.Dot(ab) * ac.Dot(ac) - ab.Dot(ac) * ab.Dot(ac);
    CKVector3 q;
    if (det < KMATH_EPSILON)
    {
        // Degenerate (a segment or a point): nearest of the three edges.
        CKSegment edges[3] = {{a, b}, {b, c}, {c, a}};
        // Squared distances are not negative, so -1 marks that no edge has been taken yet.
        f32 best = -1.0f;
        for (const CKSegment& e : edges)
        {
            CKVector3 cand = ClosestOnSegment(p, e);
            f32 d = (p - cand).Dot(p - cand);
            if (best < 0.0f || d < best)
            {
                best = d;
                q = cand;
            }
        }
    }
    else
    {
        // Regions: the three vertices, the three edges, the face.
        CKVector3 ap = p - a, bp = p - b, cp = p - c;
        f32 d1 = ab.Dot(ap), d2 = ac.Dot(ap);
        f32 d3 = ab.Dot(bp), d4 = ac.Dot(bp);
        f32 d5 = ab.Dot(cp), d6 = ac.Dot(cp);
        // vc, vb and va are the unscaled weights of c, b and a at the projection of p. One that is
        // zero or negative puts the projection on or beyond the edge opposite that corner.
        f32 vc = d1 * d4 - d3 * d2;
        f32 vb = d5 * d2 - d1 * d6;
        f32 va = d3 * d6 - d5 * d4;
        if (d1 <= 0.0f && d2 <= 0.0f)
            q = a;
        else if (d3 >= 0.0f && d4 <= d3)
            q = b;
        else if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
            q = a + ab * (d1 / (d1 - d3));
        else if (d6 >= 0.0f && d5 <= d6)
            q = c;
        else if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
            q = a + ac * (d2 / (d2 - d6));
        else if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
            q = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        else
        {
            // The branches above have taken the corners and edges, which leaves the face. For a =
            // (0, 0, 0), b = (2, 0, 0), c = (0, 2, 0) and p = (0.5, 0.5, 3), va, vb, vc are 8, 4,
            // 4, so q = (0.5, 0.5, 0).
            f32 inv = 1.0f / (va + vb + vc);
            q = a + ab * (vb * inv) + ac * (vc * inv);
        }
    }
    if (closest)
        *closest = q;
    return (p - q).Dot(p - q);
}

bool KIsPointNearTriangle(const CKVector3& p, const CKTriangle& t, f32 distance)
{
    return KDistanceSquaredPointTriangle(p, t) <= distance * distance;
}

bool KIsPointInTriangle2D(const CKVector2& p, const CKVector2& a, const CKVector2& b, const CKVector2& c)
{
    f32 c1 = KCross2D(b - a, p - a);
    f32 c2 = KCross2D(c - b, p - b);
    f32 c3 = KCross2D(a - c, p - c);
    // The point is outside when it lies left of one edge and right of another; a zero, on an edge
    // line, counts for neither side.
    bool neg = c1 < 0.0f || c2 < 0.0f || c3 < 0.0f;
    bool pos = c1 > 0.0f || c2 > 0.0f || c3 > 0.0f;
    return !(neg && pos);
}

bool KIntersectLineSphere(const CKVector3& origin, const CKVector3& direction, const CKSphere& sphere, f32& t0, f32& t1)
{
    CKVector3 m = origin - sphere.centre;
    f32 a = direction.Dot(direction);
    if (!(a > 0.0f))
        return false;
    f32 b = 2.0f * direction.Dot(m);
    f32 c = m.Dot(m) - sphere.radius * sphere.radius;
    // From |m + t * direction|^2 = radius^2. Origin (-3, 0, 0), direction (1, 0, 0) and a unit
    // sphere at zero give a = 1, b = -6, c = 8 and disc = 4, so t0 = 2 and t1 = 4. A miss leaves
    // both outputs untouched.
    f32 disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return false;
    if (disc < KMATH_EPSILON)
    {
        t0 = t1 = -b / (2.0f * a);
        return true;
    }
    f32 root = KMath::Sqrt(disc);
    t0 = (-b - root) / (2.0f * a);
    t1 = (-b + root) / (2.0f * a);
    return true;
}

f32 KTriangleArea(const CKVector3& a, const CKVector3& b, const CKVector3& c)
{
    return 0.5f * (b - a).Cross(c - a).Length();
}

f32 KTriangleArea2D(const CKVector2& a, const CKVector2& b, const CKVector2& c)
{
    return 0.5f * KMath::Fabs(KCross2D(b - a, c - a));
}

f32 KManhattanDistance(const CKVector3& a, const CKVector3& b)
{
    return KMath::Fabs(a.x - b.x) + KMath::Fabs(a.y - b.y) + KMath::Fabs(a.z - b.z);
}

f32 KManhattanDistance(const CKVector2& a, const CKVector2& b)
{
    return KMath::Fabs(a.x - b.x) + KMath::Fabs(a.y - b.y);
}

bool KOverlapTriangleBox(const CKTriangle& t, const CKAxisBox& box)
{
    CKVector3 v[3] = {t.p[0] - box.centre, t.p[1] - box.centre, t.p[2] - box.centre};
    if (!OverlapPolygonBox(v, 3, box.halfSize))
        return false;
    // The triangle's plane.
    CKVector3 n = (v[1] - v[0]).Cross(v[2] - v[0]);
    // One corner is enough, since all three have the same projection on the normal.
    return !SeparatedOnAxis(n, v, 1, box.halfSize);
}

bool KOverlapSegmentBox(const CKSegment& s, const CKAxisBox& box)
{
    CKVector3 v[2] = {s.start - box.centre, s.end - box.centre};
    return OverlapPolygonBox(v, 2, box.halfSize);
}

bool KOverlapSphereSegment(const CKSphere& sphere, const CKSegment& s)
{
    CKVector3 c = ClosestOnSegment(sphere.centre, s);
    return (sphere.centre - c).Dot(sphere.centre - c) <= sphere.radius * sphere.radius;
}

bool KOverlapOrientedBoxes(const CKOrientedBox& a, const CKOrientedBox& b)
{
    f32 R[3][3], AbsR[3][3];
    bool parallel = false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // The cosine between axis i of a and axis j of b, which relies on unit axes; R carries
            // directions of b into the frame of a.
            R[i][j] = a.axis[i].Dot(b.axis[j]);
            AbsR[i][j] = KMath::Fabs(R[i][j]);
            if (AbsR[i][j] > 0.999999f)
                parallel = true;
        }
    CKVector3 d = b.centre - a.centre;
    f32 T[3] = {d.Dot(a.axis[0]), d.Dot(a.axis[1]), d.Dot(a.axis[2])};
    const CKVector3 &ha = a.halfSize, &hb = b.halfSize;

    for (int i = 0; i < 3; ++i)
    {
        // The reach of b along axis i of a. For half sizes of 1 and a 45 degree turn about z, rb
        // on x is 0.707 + 0.707 = 1.414, so a gap needs a centre distance above 2.414.
        f32 rb = hb[0] * AbsR[i][0] + hb[1] * AbsR[i][1] + hb[2] * AbsR[i][2];
        if (KMath::Fabs(T[i]) > ha[i] + rb)
            return false;
    }
    for (int j = 0; j < 3; ++j)
    {
        f32 ra = ha[0] * AbsR[0][j] + ha[1] * AbsR[1][j] + ha[2] * AbsR[2][j];
        f32 dist = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
        if (KMath::Fabs(dist) > ra + hb[j])
            return false;
    }
    // With a pair of axes nearly parallel their cross product is close to zero, where rounding
    // could fake a gap; the six face axes already decide that case.
    if (parallel)
        return true;
    for (int i = 0; i < 3; ++i)
    {
        // The axis is a.axis[i] x b.axis[j]. It is perpendicular to both, so only the other two
        // extents of each box reach along it.
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            f32 ra = ha[i1] * AbsR[i2][j] + ha[i2] * AbsR[i1][j];
            f32 rb = hb[j1] * AbsR[i][j2] + hb[j2] * AbsR[i][j1];
            f32 dist = T[i2] * R[i1][j] - T[i1] * R[i2][j];
            if (KMath::Fabs(dist) > ra + rb)
                return false;
        }
    }
    return true;
}
