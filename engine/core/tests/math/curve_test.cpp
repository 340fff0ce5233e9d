// Key curves, envelopes, Bezier and multi-point curves.
#include "jx_core/math/jx_curve.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Curve, FourKeys)
{
    // keys (0,0) (1,10) (3,10) (4,0)
    struct Case
    {
        f32 x, y;
    };
    const Case cases[] = {{-1, 0}, {0, 0}, {0.5f, 5}, {1, 10}, {2, 10}, {3.5f, 5}, {4, 0}, {9, 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(KCurve4Keys(c.x, 0, 0, 1, 10, 3, 10, 4, 0), c.y) << "x " << c.x;
    // Coinciding first or last keys: the inner key's value at the joint.
    EXPECT_EQ(KCurve4Keys(0, 0, 1, 0, 2, 5, 3, 6, 4), 2.0f);
    EXPECT_EQ(KCurve4Keys(6, 0, 1, 1, 2, 6, 3, 6, 4), 3.0f);
    EXPECT_EQ(KCurve4Keys(7, 0, 1, 1, 2, 6, 3, 6, 4), 4.0f);
    // All keys at one x: no division by zero.
    EXPECT_FALSE(std::isnan(KCurve4Keys(2, 2, 1, 2, 2, 2, 3, 2, 4)));
}

TEST(Curve, EnvelopeAndRamps)
{
    struct Case
    {
        f32 a, b, x, y;
    };
    const Case cases[] = {
        {0.25f, 0.5f, -1, 0},        {0, 0.5f, -1, 1},           {0.25f, 0.5f, 2, 0},    {0.25f, 1, 2, 1},
        {0.25f, 0.5f, 0.125f, 0.5f}, {0.25f, 0.5f, 0.75f, 0.5f}, {0.25f, 0.5f, 0.3f, 1},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(KEnvelope(c.a, c.b, c.x), c.y) << c.a << " " << c.b << " " << c.x;

    EXPECT_FLOAT_EQ(KSmoothRamp(0), 0.0f);
    EXPECT_FLOAT_EQ(KSmoothRamp(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(KSmoothRamp(1), 1.0f);

    CKVector3 p0(0, 0, 0), p1(0, 3, 0), p2(3, 3, 0), p3(3, 0, 3);
    EXPECT_EQ(KBezier(p0, p1, p2, p3, 0), p0);
    EXPECT_EQ(KBezier(p0, p1, p2, p3, 1), p3);
    CKVector3 mid = KBezier(p0, p1, p2, p3, 0.5f);
    EXPECT_FLOAT_EQ(mid.x, 1.5f); // (0 + 0 + 9 + 3) / 8
    EXPECT_FLOAT_EQ(mid.y, 2.25f);
    EXPECT_FLOAT_EQ(mid.z, 0.375f);
}

TEST(Curve, PointOnCurveSegmentsAndEnds)
{
    const CKVector3 pts[4] = {CKVector3(0, 0, 0), CKVector3(10, 0, 0), CKVector3(10, 10, 0), CKVector3(0, 10, 0)};
    const f32 length = 30.0f; // three segments of 10
    CKVector3 out;
    EXPECT_EQ(KCurvePoint(pts, 4, length, 5, KCURVE_LINEAR, out), 0);
    EXPECT_EQ(out, CKVector3(5, 0, 0));
    EXPECT_EQ(KCurvePoint(pts, 4, length, 25, KCURVE_LINEAR, out), 2);
    EXPECT_EQ(out, CKVector3(5, 10, 0));
    EXPECT_EQ(KCurvePoint(pts, 4, length, 12.5f, KCURVE_SMOOTHSTEP, out), 1);
    EXPECT_FLOAT_EQ(out.y, 10 * (3 * 0.0625f - 2 * 0.015625f));

    // Exactly at the length: the end of the last segment, for every kind.
    for (s32 kind : {KCURVE_LINEAR, KCURVE_SMOOTHSTEP, KCURVE_CATMULLROM, KCURVE_BSPLINE})
    {
        SCOPED_TRACE(kind);
        EXPECT_EQ(KCurvePoint(pts, 4, length, length, kind, out), 2);
        EXPECT_FALSE(std::isnan(out.x) || std::isnan(out.y));
        if (kind != KCURVE_BSPLINE) // the B-spline does not interpolate
        {
            EXPECT_NEAR(out.x, pts[3].x, 1e-5f);
            EXPECT_NEAR(out.y, pts[3].y, 1e-5f);
        }
        // Beyond either end: clamped.
        CKVector3 beyond;
        EXPECT_EQ(KCurvePoint(pts, 4, length, 1000, kind, beyond), 2);
        EXPECT_EQ(beyond, out);
        EXPECT_EQ(KCurvePoint(pts, 4, length, -5, kind, beyond), 0);
    }
    // Catmull-Rom passes through the inner points.
    EXPECT_EQ(KCurvePoint(pts, 4, length, 10, KCURVE_CATMULLROM, out), 1);
    EXPECT_NEAR(out.x, 10, 1e-5f);
    EXPECT_NEAR(out.y, 0, 1e-5f);

    // Length 0, one point, no points: defined results.
    EXPECT_EQ(KCurvePoint(pts, 4, 0, 0, KCURVE_LINEAR, out), 0);
    EXPECT_EQ(out, pts[0]);
    EXPECT_EQ(KCurvePoint(pts, 1, 30, 12, KCURVE_CATMULLROM, out), 0);
    EXPECT_EQ(out, pts[0]);
    EXPECT_EQ(KCurvePoint(nullptr, 0, 30, 12, KCURVE_LINEAR, out), 0);
    EXPECT_EQ(out, CKVector3());
}
