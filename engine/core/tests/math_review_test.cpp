// Short vectors and the two gimbal-lock poles.
#include "jx_core/jx_math_vector.h"

#include "tests/support/math_expect.h"

#include <gtest/gtest.h>

namespace
{
using JxTestSupport::ExpectMatrixNear;
} // namespace

TEST(MathReview, ShortVectorsNormaliseAndGiveTheirRotationArc)
{
    // Short but not zero: normalised like any other vector.
    CKVector3 v(0.001f, 0.002f, -0.002f);
    // Normalize returns the length from before the scaling: the squares 1, 4 and 4 (times 1e-6)
    // add up to 9e-6, whose root is 0.003.
    EXPECT_NEAR(v.Normalize(), 0.003f, 1e-7f);
    EXPECT_NEAR(v.Length(), 1.0f, 1e-6f);

    // The arc between two short vectors is the arc between their directions.
    struct SCase
    {
        CKVector3 m_From, m_To;
    };
    // The pairs cover equal short lengths, different short lengths, and a short vector with one of
    // length 5. None are opposite, since the axis of a half turn would then not be determined.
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
        // SetRotationArc got the raw vectors. Only these copies are normalised, to check that its
        // result depends on direction alone.
        CKVector3 from = c.m_From, to = c.m_To;
        from.Normalize();
        to.Normalize();
        CKVector3 turned = from.TransformByMatrix3(q.ToMatrix3());
        EXPECT_NEAR(turned.x, to.x, 1e-5f);
        EXPECT_NEAR(turned.y, to.y, 1e-5f);
        EXPECT_NEAR(turned.z, to.z, 1e-5f);
    }
}

// At a pole the first and third angles turn about the same axis, so many pairs give one rotation.
// The test therefore compares matrices and checks only the middle angle directly.
TEST(MathReview, EulerAnglesAtBothPolesKeepTheRotation)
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
