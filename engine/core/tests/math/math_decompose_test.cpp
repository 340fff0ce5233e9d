// Splitting matrices into translation, rotation and scale: the fast form and
// the polar decomposition.
#include "jx_core/math/jx_math_vector.h"

#include "tests/support/math_expect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using JxTestSupport::AxisAngle;
using JxTestSupport::ExpectMatrixNear;
using JxTestSupport::ExpectSameRotation;

CKMatrix3 Transposed(CKMatrix3 m)
{
    m.Transpose();
    return m;
}

void ExpectOrthonormal(const CKMatrix3& r, f32 tol)
{
    ExpectMatrixNear(r * Transposed(r), CKMatrix3(), tol);
}

} // namespace

TEST(MathDecompose, PolarOfScaleAndShearGivesRotationTimesStretch)
{
    CKMatrix3 scale(3, 0, 0, 0, 0.5f, 0, 0, 0, 1.7f);
    CKMatrix3 shear(1, 0.4f, 0, 0, 1, 0, 0.8f, -0.6f, 1);
    CKMatrix3 rot = AxisAngle(0.3f, -1, 0.5f, 2.2f).ToMatrix3();
    const CKMatrix3 inputs[] = {scale * shear * rot, shear * scale, shear * rot * scale, rot};
    for (const CKMatrix3& a : inputs)
    {
        CKMatrix3 r, s;
        EXPECT_EQ(a.PolarDecompose(r, s), 1.0f);
        ExpectOrthonormal(r, 1e-5f);
        EXPECT_NEAR(r.Determinant(), 1.0f, 1e-5f);
        // Symmetric stretch, positive definite for this full-rank input.
        EXPECT_NEAR(s(0, 1), s(1, 0), 1e-6f);
        EXPECT_NEAR(s(0, 2), s(2, 0), 1e-6f);
        EXPECT_NEAR(s(1, 2), s(2, 1), 1e-6f);
        EXPECT_GT(s.Determinant(), 0.0f);
        EXPECT_GT(s(0, 0), 0.0f);
        // Stretch first, then rotation: the product is the input.
        ExpectMatrixNear(s * r, a, 2e-5f);
    }
    // Without shear the stretch is the scale itself and the rotation exact.
    CKMatrix3 r, s;
    (scale * rot).PolarDecompose(r, s);
    ExpectMatrixNear(r, rot, 1e-5f);
    ExpectMatrixNear(s, scale, 1e-5f);
}

TEST(MathDecompose, PolarOfRankDeficientMatrices)
{
    // A flattened axis (rank 2), a line (rank 1) and zero: still an
    // orthogonal factor whose product with the stretch gives the input.
    CKMatrix3 rot = AxisAngle(1, 1, 0, 0.9f).ToMatrix3();
    const CKMatrix3 inputs[] = {
        CKMatrix3(2, 0, 0, 0, 0, 0, 0, 0, 3) * rot,
        CKMatrix3(1, 2, 3, 2, 4, 6, 0, 0, 0),
        CKMatrix3(0, 0, 0, 0, 0, 0, 0, 0, 0),
    };
    for (const CKMatrix3& a : inputs)
    {
        CKMatrix3 r, s;
        f32 sign = a.PolarDecompose(r, s);
        EXPECT_NEAR(r.Determinant(), sign, 1e-5f);
        ExpectOrthonormal(r, 1e-5f);
        ExpectMatrixNear(s * r, a, 1e-5f);
    }
}

TEST(MathDecompose, FullDecompositionRecoversTheParts)
{
    CKQuaternion q = AxisAngle(0.2f, 0.9f, -0.4f, 1.3f);
    CKMatrix3 scale(2, 0, 0, 0, 0.25f, 0, 0, 0, 5);
    // Scale along the local axes (scale first) or along the world axes
    // (rotation first): the rotation and the scale factors come back either
    // way; with the scale first they keep the axis order.
    const CKMatrix3 parts[] = {scale * q.ToMatrix3(), q.ToMatrix3() * scale};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        CKMatrix4x3 m(parts[i], CKVector3(4, -5, 6));
        CKVector3 t, k;
        CKQuaternion r;
        m.Decompose(t, r, k);
        EXPECT_EQ(t, CKVector3(4, -5, 6));
        ExpectSameRotation(r, q, 1e-5f);
        f32 sorted[3] = {k.x, k.y, k.z};
        std::sort(sorted, sorted + 3);
        EXPECT_NEAR(sorted[0], 0.25f, 1e-5f);
        EXPECT_NEAR(sorted[1], 2.0f, 1e-5f);
        EXPECT_NEAR(sorted[2], 5.0f, 1e-5f);
        if (i == 0)
        {
            EXPECT_NEAR(k.x, 2.0f, 1e-5f);
            EXPECT_NEAR(k.z, 5.0f, 1e-5f);
        }
    }

    // The fast form reads the scale from the column lengths, which is the
    // rotation-first case.
    CKMatrix4x3 m(q.ToMatrix3() * scale, CKVector3(4, -5, 6));
    CKVector3 fk, ft;
    CKQuaternion fr;
    m.ExtractScale(fk, fr, ft);
    EXPECT_EQ(ft, CKVector3(4, -5, 6));
    ExpectSameRotation(fr, q, 1e-5f);
    EXPECT_NEAR(fk.x, 2.0f, 1e-5f);
    EXPECT_NEAR(fk.y, 0.25f, 1e-6f);
    EXPECT_NEAR(fk.z, 5.0f, 1e-5f);
}

TEST(MathDecompose, MirroredMatrixGivesProperRotationAndPositiveScale)
{
    CKQuaternion q = AxisAngle(0, 0, 1, 0.5f);
    CKMatrix3 mirror(-1.5f, 0, 0, 0, 2, 0, 0, 0, 3);
    CKMatrix4x3 m(mirror * q.ToMatrix3(), CKVector3(1, 1, 1));
    ASSERT_LT(m.Determinant(), 0.0f);

    CKMatrix3 r, s;
    EXPECT_EQ(m.GetMatrix3().PolarDecompose(r, s), -1.0f);

    CKVector3 t, k;
    CKQuaternion rq;
    m.Decompose(t, rq, k);
    EXPECT_NEAR(rq.Dot(rq), 1.0f, 1e-5f);
    EXPECT_NEAR(rq.ToMatrix3().Determinant(), 1.0f, 1e-5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(k[i], 0.0f);
    // Magnitudes survive; only the mirroring is lost.
    EXPECT_NEAR(k.x * k.y * k.z, 9.0f, 1e-4f);
    CKMatrix3 rebuilt = CKMatrix3(k.x, 0, 0, 0, k.y, 0, 0, 0, k.z) * rq.ToMatrix3();
    EXPECT_NEAR(rebuilt.Determinant(), -m.Determinant(), 1e-4f);
}

TEST(MathDecompose, GarbageInputEndsTheIteration)
{
    // Values read from a damaged file: NaN, infinity, huge entries. The
    // decomposition must come back (no endless iteration), whatever it holds.
    const f32 nan = std::nanf(""), inf = INFINITY;
    const CKMatrix3 inputs[] = {
        CKMatrix3(nan, 0, 0, 0, 1, 0, 0, 0, 1),
        CKMatrix3(inf, 1, 0, 0, 1, 0, 0, 0, -inf),
        CKMatrix3(1e30f, 2e30f, 0, -3e30f, 1e30f, 0, 0, 0, 1e-30f),
    };
    for (const CKMatrix3& a : inputs)
    {
        CKMatrix3 r, s;
        f32 sign = a.PolarDecompose(r, s);
        EXPECT_TRUE(sign == 1.0f || sign == -1.0f);
        CKVector3 t, k;
        CKQuaternion q;
        CKMatrix4x3(a, CKVector3(1, 2, 3)).Decompose(t, q, k);
        EXPECT_EQ(t, CKVector3(1, 2, 3));
    }
}

TEST(MathDecompose, FastFormLeavesZeroColumnsDefined)
{
    CKMatrix3 m(0, 0, 0, 0, 2, 0, 0, 0, 3);
    CKVector3 k;
    CKQuaternion r;
    m.ExtractScale(k, r);
    EXPECT_EQ(k, CKVector3(0, 2, 3));
    EXPECT_FALSE(std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.z) || std::isnan(r.w));
}
