// Products, inverses and determinants of the matrix types, and the
// row-vector convention they share.
#include "jx_core/math/jx_math_vector.h"

#include "tests/support/math_expect.h"

#include <gtest/gtest.h>

namespace
{
using JxTestSupport::ExpectNear;

// Built through the quaternion conversion, so a wrong sign there would show up in these tests as
// well.
CKMatrix3 RotZ(f32 a)
{
    CKQuaternion q;
    q.SetAxisAngle(CKVector3(0, 0, 1), a);
    return q.ToMatrix3();
}

CKMatrix3 Scale(f32 x, f32 y, f32 z)
{
    return CKMatrix3(x, 0, 0, 0, y, 0, 0, 0, z);
}

// Elements are addressed row by row. For a 4x3 matrix the fourth row is the translation, where i
// never equals j, so it is expected to be all zero.
template <typename M> void ExpectIdentity(const M& m, f32 tol, int rows, int cols)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            EXPECT_NEAR(m.m[i * cols + j], i == j ? 1.0f : 0.0f, tol) << "element " << i << "," << j;
}
} // namespace

TEST(MathMatrix, RowVectorsAndProductAppliesLeftFirst)
{
    // Rotation rows are the images of the axes: x goes to y under a quarter
    // turn about z.
    CKMatrix3 r = RotZ(KMATH_PI / 2);
    ExpectNear(CKVector3(1, 0, 0).TransformByMatrix3(r), CKVector3(0, 1, 0));
    // Reads the first row directly, so the storage order is checked as well as the transform.
    ExpectNear(CKVector3(r.m[0], r.m[1], r.m[2]), CKVector3(0, 1, 0));

    // S * R: scale x by 2 first, then turn: (1,0,0) -> (2,0,0) -> (0,2,0).
    // R * S would give (0,1,0) -> (0,3,0).
    CKMatrix3 s = Scale(2, 3, 1);
    ExpectNear(CKVector3(1, 0, 0).TransformByMatrix3(s * r), CKVector3(0, 2, 0));
    ExpectNear(CKVector3(1, 0, 0).TransformByMatrix3(r * s), CKVector3(0, 3, 0));

    // 4x3: translate by (5,0,0) then turn: (1,0,0) -> (6,0,0) -> (0,6,0).
    CKMatrix4x3 t(CKMatrix3(), CKVector3(5, 0, 0));
    CKMatrix4x3 rr(r, CKVector3(0, 0, 0));
    ExpectNear(CKVector3(1, 0, 0).TransformByMatrix(CKMatrix4x3::Multiply(t, rr)), CKVector3(0, 6, 0));
    // Turning first leaves the translation unrotated: (1,0,0) -> (0,1,0) -> (5,1,0).
    ExpectNear(CKVector3(1, 0, 0).TransformByMatrix(CKMatrix4x3::Multiply(rr, t)), CKVector3(5, 1, 0));
    // Product of three equals the step-by-step transform.
    CKMatrix4x3 sc(s, CKVector3(0, 0, 1));
    CKVector3 p(1, 2, 3);
    // Step by step: (1,2,3) -> (6,2,3) -> (-2,6,3) -> (-4,18,4). The last step scales first and
    // then adds its own translation.
    ExpectNear(p.TransformByMatrix(CKMatrix4x3::Multiply(t, rr, sc)),
               p.TransformByMatrix(t).TransformByMatrix(rr).TransformByMatrix(sc), 1e-4f);

    // 4x4 with the translation in the last row: same order.
    CKMatrix4 t4, r4;
    t4.Set(t);
    r4.Set(rr);
    // The fourth component must be 1 for the translation row to take part.
    CKVector4 q = CKVector4(1, 0, 0, 1).TransformByMatrix4(t4 * r4);
    EXPECT_NEAR(q.x, 0, 1e-5f);
    EXPECT_NEAR(q.y, 6, 1e-5f);
    EXPECT_NEAR(q.w, 1, 1e-6f);
    // The second translation acts after the turn and so is not rotated: (0,6,0) -> (5,6,0).
    CKMatrix4 three = CKMatrix4::Multiply(t4, r4, t4);
    q = CKVector4(1, 0, 0, 1).TransformByMatrix4(three);
    EXPECT_NEAR(q.x, 5, 1e-5f);
    EXPECT_NEAR(q.y, 6, 1e-5f);
}

TEST(MathMatrix, InverseTimesMatrixIsIdentity)
{
    struct Case
    {
        const char* name;
        CKMatrix4x3 m;
    };
    CKMatrix3 shear(1, 0, 0, 0.7f, 1, 0, -0.3f, 0.4f, 1);
    CKMatrix3 mirror = Scale(-1, 1, 1);
    CKQuaternion q;
    // The axis is already unit length: 0.2304 + 0.36 + 0.4096 = 1.
    q.SetAxisAngle(CKVector3(0.48f, 0.6f, 0.64f), 2.1f);
    const Case cases[] = {
        {"identity", CKMatrix4x3()},
        {"translation", CKMatrix4x3(CKMatrix3(), CKVector3(3, -4, 100))},
        {"rotation", CKMatrix4x3(q.ToMatrix3(), CKVector3(1, 2, 3))},
        {"non-uniform scale", CKMatrix4x3(Scale(0.05f, 20, 3), CKVector3(-7, 0, 2))},
        {"shear", CKMatrix4x3(shear, CKVector3(0, 1, 0))},
        {"mirror", CKMatrix4x3(mirror * q.ToMatrix3(), CKVector3(9, 9, 9))},
        {"everything", CKMatrix4x3(Scale(2, 0.5f, 4) * shear * RotZ(0.3f), CKVector3(-1, 5, 0.25f))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 4x3
        CKMatrix4x3 inv;
        // A failed assertion leaves the whole test, so the remaining cases would not run; the
        // trace names the case that stopped it.
        ASSERT_TRUE(CKMatrix4x3::Invert(c.m, inv));
        ExpectIdentity(inv * c.m, 1e-4f, 4, 3);
        // Both orders are checked, because a translation that is wrongly inverted can show up
        // differently on each side.
        ExpectIdentity(c.m * inv, 1e-4f, 4, 3);
        // 3x3 part
        CKMatrix3 m3 = c.m.GetMatrix3(), inv3;
        ASSERT_TRUE(CKMatrix3::Invert(m3, inv3));
        ExpectIdentity(inv3 * m3, 1e-4f, 3, 3);
        // 4x4, also with a projective last column
        CKMatrix4 m4;
        m4.Set(c.m);
        // With these entries the last column is no longer 0, 0, 0, 1, so an inverse that assumes
        // an affine matrix would fail.
        m4(0, 3) = 0.25f;
        m4(2, 3) = -0.5f;
        CKMatrix4 inv4;
        ASSERT_TRUE(CKMatrix4::Invert(m4, inv4));
        ExpectIdentity(inv4 * m4, 1e-3f, 4, 4);
        ExpectIdentity(m4 * inv4, 1e-3f, 4, 4);
        // The determinants of a matrix and its inverse multiply to 1, which checks Determinant
        // without a hand-computed value.
        EXPECT_NEAR(m4.Determinant() * inv4.Determinant(), 1.0f, 1e-3f);
    }
    // A general dense 4x4.
    CKMatrix4 d;
    const f32 vals[16] = {2, 1, 0, 3, -1, 4, 2, 0, 0.5f, 0, 3, 1, 1, -2, 1, 5};
    for (int i = 0; i < 16; ++i)
        d.m[i] = vals[i];
    CKMatrix4 di;
    ASSERT_TRUE(CKMatrix4::Invert(d, di));
    ExpectIdentity(di * d, 1e-4f, 4, 4);
    // In place.
    CKMatrix4 copy = d;
    ASSERT_TRUE(copy.Invert());
    // Exact comparison: inverting in place must yield the same floats as writing to a separate
    // output, so no element may be overwritten while it is still needed.
    EXPECT_EQ(copy, di);
}

TEST(MathMatrix, SingularInverseFailsAndLeavesOutputUntouched)
{
    CKMatrix3 flat(1, 2, 3, 2, 4, 6, 0, 1, 1); // rows 0 and 1 dependent
    CKMatrix3 out3(9, 9, 9, 9, 9, 9, 9, 9, 9);
    // The nines are a marker; a partly written result would differ from this copy.
    const CKMatrix3 keep3 = out3;
    EXPECT_FALSE(CKMatrix3::Invert(flat, out3));
    EXPECT_EQ(out3, keep3);

    // |det| just under the tolerance counts as singular.
    CKMatrix4x3 tiny(Scale(0.01f, 0.01f, 0.09f), CKVector3(1, 1, 1)); // det 9e-6
    CKMatrix4x3 out43(CKMatrix3(), CKVector3(7, 7, 7));
    EXPECT_FALSE(CKMatrix4x3::Invert(tiny, out43));
    EXPECT_EQ(out43.GetTranslation(), CKVector3(7, 7, 7));
    // Here the determinant is 2e-5 and the inverse succeeds, so the two cases bracket the
    // tolerance between 9e-6 and 2e-5.
    EXPECT_TRUE(CKMatrix4x3::Invert(CKMatrix4x3(Scale(0.01f, 0.01f, 0.2f), CKVector3()), out43));

    CKMatrix4 z;
    z(3, 3) = 0.0f;
    CKMatrix4 out4;
    // Marker in row 1, column 1, to show that the failed call does not write there.
    out4.m[5] = 42.0f;
    EXPECT_FALSE(CKMatrix4::Invert(z, out4));
    EXPECT_EQ(out4.m[5], 42.0f);
}

TEST(MathMatrix, DeterminantAndTranspose)
{
    CKMatrix3 m(1, 2, 3, 0, 1, 4, 5, 6, 0);
    // Expanded along the first row: 1 * (0 - 24) - 2 * (0 - 20) + 3 * (0 - 5) = 1.
    EXPECT_FLOAT_EQ(m.Determinant(), 1.0f);
    CKMatrix3 t = m;
    t.Transpose();
    EXPECT_EQ(t, CKMatrix3(1, 0, 5, 2, 1, 6, 3, 4, 0));
    EXPECT_FLOAT_EQ(t.Determinant(), 1.0f);
    // The translation does not contribute: 2 * 3 * -4 = -24.
    EXPECT_FLOAT_EQ(CKMatrix4x3(Scale(2, 3, -4), CKVector3(5, 5, 5)).Determinant(), -24.0f);

    CKMatrix4 a;
    for (int i = 0; i < 16; ++i)
        a.m[i] = f32(i * i % 7);
    CKMatrix4 at;
    a.TransposeTo(at);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(at(i, j), a(j, i));
    EXPECT_NEAR(at.Determinant(), a.Determinant(), 1e-3f);
    at.Transpose();
    EXPECT_EQ(at, a);
}

TEST(MathMatrix, ScalarHelpers)
{
    // x = x1 answers y1 exactly; ends clamp; degenerate keys answer y0.
    EXPECT_EQ(KInterpolateClamped(2.0f, 1.0f, 10.0f, 2.0f, 20.0f), 20.0f);
    EXPECT_EQ(KInterpolateClamped(0.0f, 1.0f, 10.0f, 2.0f, 20.0f), 10.0f);
    EXPECT_EQ(KInterpolateClamped(9.0f, 1.0f, 10.0f, 2.0f, 20.0f), 20.0f);
    // A quarter of the way from 1 to 2 gives 10 + 0.25 * 10.
    EXPECT_FLOAT_EQ(KInterpolateClamped(1.25f, 1.0f, 10.0f, 2.0f, 20.0f), 12.5f);
    EXPECT_EQ(KInterpolateClamped(1.0f, 1.0f, 10.0f, 1.0f, 20.0f), 10.0f);
    // Rounding can push a cosine slightly past 1, where a plain arc cosine returns NaN.
    EXPECT_EQ(KACosClamped(1.0000001f), 0.0f);
    EXPECT_FLOAT_EQ(KACosClamped(-1.5f), KMATH_PI);

    CKVector3 v(3, 0, 4);
    // Returns the length before normalising.
    EXPECT_FLOAT_EQ(v.Normalize(), 5.0f);
    EXPECT_FLOAT_EQ(v.Length(), 1.0f);
    CKVector3 small(5e-6f, 5e-6f, 5e-6f); // length under the tolerance
    // The length is about 8.7e-6. A return of 0 tells the caller that nothing was normalised, and
    // the vector keeps its value.
    EXPECT_EQ(small.Normalize(), 0.0f);
    EXPECT_EQ(small, CKVector3(5e-6f, 5e-6f, 5e-6f));
    CKVector3 zero;
    // A zero vector must stay zero rather than turn into NaN through a division by its length.
    EXPECT_EQ(zero.NormalizeUnchecked(), 0.0f);
    EXPECT_EQ(zero, CKVector3());

    CKBox2 box(0, 0, 1, 1);
    box.Extend(CKVector2(-2, 0.5f));
    // The point moved only minX, since 0.5 is already inside in y. This box lowers minY to -1 and
    // raises maxX to 3, and its smaller maxY of 0 must not shrink the existing 1.
    box.Extend(CKBox2(0, -1, 3, 0));
    EXPECT_EQ(box.minX, -2.0f);
    EXPECT_EQ(box.minY, -1.0f);
    EXPECT_EQ(box.maxX, 3.0f);
    EXPECT_EQ(box.maxY, 1.0f);
}
