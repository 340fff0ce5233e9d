// Quaternion conversions, products and interpolation, rotation arcs of short
// vectors and Euler angles at the two gimbal-lock poles.
#include "jx_core/math/jx_math_vector.h"

#include "tests/support/math_expect.h"

#include <gtest/gtest.h>

namespace
{
using JxTestSupport::AxisAngle;
using JxTestSupport::ExpectMatrixNear;
using JxTestSupport::ExpectNear;
using JxTestSupport::ExpectSameRotation;
} // namespace

TEST(MathQuaternion, MatrixRowsFollowTheConvention)
{
    // A quarter turn about z maps x to y; the first row is the image of x.
    CKQuaternion q = AxisAngle(0, 0, 1, KMATH_PI / 2);
    EXPECT_NEAR(q.z, 0.70710678f, 1e-6f);
    EXPECT_NEAR(q.w, 0.70710678f, 1e-6f);
    CKMatrix3 m = q.ToMatrix3();
    ExpectMatrixNear(m, CKMatrix3(0, 1, 0, -1, 0, 0, 0, 0, 1));
    CKMatrix4x3 m43 = q.ToMatrix4x3();
    EXPECT_EQ(m43.GetTranslation(), CKVector3());
    CKMatrix4 m4;
    m4.SetRotation(q);
    EXPECT_EQ(m4(3, 3), 1.0f);
    EXPECT_EQ(m4(1, 0), m.m[3]);
}

TEST(MathQuaternion, MatrixRoundTripsCoverEveryBranch)
{
    // Positive trace, and each of the three largest-diagonal branches (turns
    // near pi about x, y and z), plus the exact half turns.
    const CKQuaternion cases[] = {
        AxisAngle(1, 2, 3, 0.4f),       AxisAngle(1, 0.1f, 0.2f, 3.0f), AxisAngle(0.1f, 1, 0.2f, 3.0f),
        AxisAngle(0.2f, 0.1f, 1, 3.0f), AxisAngle(1, 0, 0, KMATH_PI),   AxisAngle(0, 1, 0, KMATH_PI),
        AxisAngle(0, 0, 1, KMATH_PI),   AxisAngle(1, 1, 0, KMATH_PI),   CKQuaternion(),
    };
    for (const CKQuaternion& q : cases)
    {
        SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
        CKQuaternion back;
        back.FromMatrix3(q.ToMatrix3());
        ExpectSameRotation(back, q);
        CKQuaternion back43;
        back43.FromMatrix4x3(CKMatrix4x3(q.ToMatrix3(), CKVector3(5, 6, 7)));
        ExpectSameRotation(back43, q);
    }
    // A scaled matrix still gives a unit quaternion.
    CKQuaternion q = AxisAngle(0, 1, 0, 1.0f);
    CKMatrix3 scaled = CKMatrix3(2, 0, 0, 0, 2, 0, 0, 0, 2) * q.ToMatrix3();
    CKQuaternion back;
    back.FromMatrix3(scaled);
    EXPECT_NEAR(back.Dot(back), 1.0f, 1e-6f);
}

TEST(MathQuaternion, EulerRoundTrips)
{
    const CKVector3 angles[] = {
        CKVector3(0, 0, 0),           CKVector3(0.3f, 0, 0),        CKVector3(0, 0.3f, 0),
        CKVector3(0, 0, 2.5f),        CKVector3(0.5f, -0.7f, 1.2f), CKVector3(-2.8f, 1.4f, -3.0f),
        CKVector3(3.0f, -1.5f, 0.1f),
    };
    for (const CKVector3& e : angles)
    {
        SCOPED_TRACE(testing::Message() << e.x << " " << e.y << " " << e.z);
        // Euler -> quaternion -> matrix agrees with Euler -> matrix, which is
        // the rotation about x, then y, then z.
        CKQuaternion q;
        q.SetEuler(e);
        CKMatrix3 fromEuler;
        fromEuler.SetEuler(e);
        ExpectMatrixNear(q.ToMatrix3(), fromEuler);
        CKMatrix3 rx, ry, rz;
        rx.SetEuler(CKVector3(e.x, 0, 0));
        ry.SetEuler(CKVector3(0, e.y, 0));
        rz.SetEuler(CKVector3(0, 0, e.z));
        ExpectMatrixNear(rx * ry * rz, fromEuler);
        // matrix -> Euler -> matrix and quaternion -> Euler -> quaternion.
        CKMatrix3 again;
        again.SetEuler(fromEuler.GetEuler());
        ExpectMatrixNear(again, fromEuler, 1e-4f);
        CKQuaternion q2;
        q2.SetEuler(q.GetEuler());
        ExpectSameRotation(q2, q, 1e-4f);
        // Angles inside the principal ranges come back unchanged.
        if (KMath::Fabs(e.y) < 1.5f)
            ExpectNear(fromEuler.GetEuler(), e, 1e-4f);
    }
    // Gimbal lock (y = pi/2): the angles differ but the rotation survives.
    CKMatrix3 locked;
    locked.SetEuler(CKVector3(0.4f, KMATH_PI / 2, 0.9f));
    CKMatrix3 relocked;
    relocked.SetEuler(locked.GetEuler());
    ExpectMatrixNear(relocked, locked, 1e-3f);
}

TEST(MathQuaternion, MultiplyComposesLikeMatrices)
{
    CKQuaternion a = AxisAngle(1, 0, 0, 0.7f), b = AxisAngle(0, 1, 1, -1.9f);
    // Multiply(a, b) applies a first, as the matrix product a * b does.
    ExpectMatrixNear(CKQuaternion::Multiply(a, b).ToMatrix3(), a.ToMatrix3() * b.ToMatrix3());
    // The Hamilton product b a, component by component.
    CKQuaternion p = CKQuaternion::Multiply(CKQuaternion(1, 2, 3, 4), CKQuaternion(5, 6, 7, 8));
    EXPECT_EQ(p, CKQuaternion(32, 32, 56, -6));
}

TEST(MathQuaternion, AxisAngleArcAndParts)
{
    CKQuaternion q = AxisAngle(0, 0, 1, 1.2f);
    EXPECT_NEAR(q.GetAngle(), 1.2f, 1e-5f);
    ExpectNear(q.GetAxis(), CKVector3(0, 0, 1));
    ExpectNear(CKQuaternion().GetAxis(), CKVector3(1, 0, 0)); // w = 1: defined axis

    // The arc turns `from` onto `to`.
    CKQuaternion arc;
    arc.SetRotationArc(CKVector3(2, 0, 0), CKVector3(0, 0, 3));
    ExpectNear(CKVector3(1, 0, 0).TransformByMatrix3(arc.ToMatrix3()), CKVector3(0, 0, 1));
    arc.SetRotationArc(CKVector3(0, 1, 0), CKVector3(0, 2, 0));
    EXPECT_EQ(arc, CKQuaternion(0, 0, 0, 1));
    // Opposite vectors give the half turn about X, also on the X axis itself.
    for (const CKVector3& v : {CKVector3(0, 1, 0), CKVector3(1, 0, 0)})
    {
        arc.SetRotationArc(v, -v);
        EXPECT_NEAR(arc.x, 1.0f, 1e-6f);
        EXPECT_NEAR(arc.w, 0.0f, 1e-6f);
        EXPECT_NEAR(arc.GetAngle(), KMATH_PI, 1e-5f);
    }

    CKQuaternion zero(0, 0, 0, 0);
    zero.Normalize();
    EXPECT_EQ(zero, CKQuaternion(0, 0, 0, 0));
    CKQuaternion n(0, 3, 0, 4);
    n.Normalize();
    EXPECT_EQ(n, CKQuaternion(0, 0.6f, 0, 0.8f));
}

TEST(MathQuaternion, SlerpTakesTheShorterArc)
{
    CKQuaternion a = AxisAngle(0, 0, 1, 0.2f), b = AxisAngle(0, 0, 1, 1.0f);
    CKQuaternion mid = CKQuaternion::Slerp(a, b, 0.5f);
    ExpectSameRotation(mid, AxisAngle(0, 0, 1, 0.6f));
    ExpectSameRotation(CKQuaternion::Slerp(a, b, 0.0f), a);
    ExpectSameRotation(CKQuaternion::Slerp(a, b, 1.0f), b);

    // -b is the same rotation with a negative dot product: the result stays
    // on the short arc instead of going the long way round.
    CKQuaternion negB(-b.x, -b.y, -b.z, -b.w);
    ExpectSameRotation(CKQuaternion::Slerp(a, negB, 0.5f), AxisAngle(0, 0, 1, 0.6f));

    // Nearly equal: linear blend (not normalised).
    CKQuaternion p(0, 0, 0, 1), q(0.001f, 0, 0, 1);
    CKQuaternion l = CKQuaternion::Slerp(p, q, 0.25f);
    EXPECT_FLOAT_EQ(l.x, 0.00025f);
    EXPECT_FLOAT_EQ(l.w, 1.0f);
}

TEST(MathQuaternion, ExpAndLogAreInverse)
{
    CKQuaternion q = AxisAngle(1, 2, 2, 1.4f);
    CKQuaternion lg = q.Log();
    EXPECT_NEAR(lg.w, 0.0f, 1e-6f); // unit quaternion
    EXPECT_NEAR(CKVector3(lg.x, lg.y, lg.z).Length(), 0.7f, 1e-5f);
    ExpectSameRotation(lg.Exp(), q);
    // Zero vector part.
    EXPECT_EQ(CKQuaternion(0, 0, 0, 1).Log(), CKQuaternion(0, 0, 0, 0));
    CKQuaternion e = CKQuaternion(0, 0, 0, 0).Exp();
    EXPECT_EQ(e, CKQuaternion(0, 0, 0, 1));
}

TEST(MathQuaternion, ShortVectorsNormaliseAndGiveTheirRotationArc)
{
    // Short but not zero: normalised like any other vector.
    CKVector3 v(0.001f, 0.002f, -0.002f);
    EXPECT_NEAR(v.Normalize(), 0.003f, 1e-7f);
    EXPECT_NEAR(v.Length(), 1.0f, 1e-6f);

    // The arc between two short vectors is the arc between their directions.
    struct SCase
    {
        CKVector3 m_From, m_To;
    };
    const SCase kCases[] = {
        {CKVector3(0.002f, 0, 0), CKVector3(0, 0.002f, 0)},
        {CKVector3(0, 0, 0.0005f), CKVector3(0.0003f, 0.0004f, 0)},
        {CKVector3(0.001f, 0.001f, 0), CKVector3(3, 0, 4)},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.m_To.x << " " << c.m_To.y << " " << c.m_To.z);
        CKQuaternion q;
        q.SetRotationArc(c.m_From, c.m_To);
        CKVector3 from = c.m_From, to = c.m_To;
        from.Normalize();
        to.Normalize();
        CKVector3 turned = from.TransformByMatrix3(q.ToMatrix3());
        EXPECT_NEAR(turned.x, to.x, 1e-5f);
        EXPECT_NEAR(turned.y, to.y, 1e-5f);
        EXPECT_NEAR(turned.z, to.z, 1e-5f);
    }
}

TEST(MathQuaternion, EulerAnglesAtBothPolesKeepTheRotation)
{
    for (f32 pole : {KMATH_PI / 2, -KMATH_PI / 2})
    {
        SCOPED_TRACE(pole);
        CKMatrix3 locked;
        locked.SetEuler(CKVector3(0.4f, pole, 0.9f));
        CKVector3 e = locked.GetEuler();
        EXPECT_NEAR(e.y, pole, 2e-3f);
        CKMatrix3 again;
        again.SetEuler(e);
        ExpectMatrixNear(again, locked, 1e-3f);

        CKQuaternion q, q2;
        q.SetEuler(CKVector3(-1.1f, pole, 0.3f));
        q2.SetEuler(q.GetEuler());
        ExpectMatrixNear(q2.ToMatrix3(), q.ToMatrix3(), 1e-3f);
    }
}
