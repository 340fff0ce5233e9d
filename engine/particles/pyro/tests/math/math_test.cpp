/*
 * Checks the small math types against values worked out by hand: rotations built from an angle and
 * axis, matrix products, rounding, rectangles and archive transfers. Matrices have three rows and
 * four columns, with the translation in the last column. A rotation goes from axis and angle to
 * quaternion to matrix before it is applied to a point. The archive test writes three values to a
 * memory file, rewinds it and reads them back in the same order, as the data holds nothing to tell
 * them apart.
 */
#include "pyro/math/jx_pyro_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace PyroParticles;

namespace
{
// Taking the rows as a reference to a 3 by 4 array lets callers pass a braced list. A tolerance of
// 0 demands equal values.
void ExpectRows(const CPyroMatrix34& m, const f32 (&rows)[3][4], f32 tolerance)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], rows[i][j], tolerance) << i << "," << j;
}
} // namespace

TEST(PyroMath, HalfTurnAboutZ)
{
    CPyroQuaternion q;
    // The angle comes first, then the axis. The quaternion holds half the angle, so w = cos(pi/2)
    // and z = sin(pi/2); w is only near zero because pi is rounded.
    SetAxisAngle(&q, {3.14159265f, 0, 0, 1});
    EXPECT_NEAR(q.w, 0.0f, 1e-6);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_NEAR(q.z, 1.0f, 1e-6);
    CPyroMatrix34 m;
    FromQuaternion(&m, q);
    ExpectRows(m, {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}}, 1e-6f);
}

TEST(PyroMath, QuarterTurnAboutZMapsXOntoY)
{
    CPyroQuaternion q;
    SetAxisAngle(&q, {1.5707963f, 0, 0, 1});
    CPyroMatrix34 m;
    FromQuaternion(&m, q);
    CPyroVector3 p = m.TransformPoint({1, 0, 0});
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 1.0f, 1e-6);
    EXPECT_NEAR(p.z, 0.0f, 1e-6);
    CPyroAxisAngle back;
    q.GetAxisAngle(&back);
    EXPECT_NEAR(back.Angle, 1.5707963f, 1e-5);
    EXPECT_NEAR(back.z, 1.0f, 1e-5);
}

TEST(PyroMath, ScaleColumnsAndMultiplyApplyTheFirstMatrixFirst)
{
    CPyroMatrix34 s;
    s.Identity();
    s.ScaleColumns(2, 3, 4, 1);
    ExpectRows(s, {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}}, 0.0f);
    CPyroMatrix34 translate;
    translate.Identity();
    translate.Translate({1, 2, 3});
    CPyroMatrix34 scale;
    scale.Diagonal({2, 2, 2});
    // Translating first means the offset is scaled too: (1, 2, 3) becomes (2, 4, 6). With the
    // arguments swapped, the offset stays (1, 2, 3).
    ExpectRows(Multiply(translate, scale), {{2, 0, 0, 2}, {0, 2, 0, 4}, {0, 0, 2, 6}}, 0.0f);
    ExpectRows(Multiply(scale, translate), {{2, 0, 0, 1}, {0, 2, 0, 2}, {0, 0, 2, 3}}, 0.0f);
}

TEST(PyroMath, RulesOfTheSmallTypes)
{
    // Normalising keeps vectors at or below the threshold as they are.
    CPyroVector2 tiny = {0.000005f, 0.0f};
    tiny.Normalize();
    EXPECT_EQ(tiny.x, 0.000005f);
    CPyroVector3 v3 = {3, 0, 4};
    v3.Normalize();
    EXPECT_FLOAT_EQ(v3.z, 0.8f);
    // Inverses of (nearly) singular matrices return the input.
    CPyroMatrix22 singular;
    // The determinant is 1 * 4.000001 - 2 * 2, about 1e-6: not zero, yet small enough to count as
    // singular.
    singular.Set(1, 2, 2, 4.000001f);
    CPyroMatrix22 inv = singular.Inverse();
    EXPECT_EQ(std::memcmp(&inv, &singular, sizeof inv), 0);
    CPyroMatrix33 flat;
    flat.Diagonal({1, 1, 0.000001f});
    CPyroMatrix33 flatInv = flat.Inverse();
    EXPECT_EQ(std::memcmp(&flatInv, &flat, sizeof flat), 0);
    CPyroMatrix33 r;
    r.RotationX(0.7f);
    CPyroMatrix33 id = r * r.Inverse();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-6);
    // Halves round up.
    struct SRound
    {
        f32 in;
        s32 out;
    };
    for (SRound c : {SRound{2.5f, 3}, SRound{-2.5f, -2}, SRound{-2.6f, -3}, SRound{0.49f, 0}})
        EXPECT_EQ(CPyroPoint::ToPoint(c.in, c.in).x, c.out) << c.in;
    // Deflating past nothing collapses onto the right and bottom edges.
    CPyroRectF rect = {0, 0, 10, 4};
    // The left edge would move to 6 and the right edge to 4, so left is pulled back to 4. Likewise
    // top would be 3 and bottom 1, so both end at 1.
    rect.Deflate(6, 3);
    EXPECT_EQ(rect.left, 4.0f);
    EXPECT_EQ(rect.right, 4.0f);
    EXPECT_EQ(rect.top, 1.0f);
    EXPECT_EQ(rect.bottom, 1.0f);
    EXPECT_TRUE(rect.IsValid());
    // Touching rectangles overlap; apart ones do not.
    EXPECT_TRUE((CPyroRect{0, 0, 10, 10}.Overlaps({10, 10, 20, 20})));
    // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
    EXPECT_FALSE((CPyroRect{0, 0, 10, 10}.Overlaps({11, 0, 20, 10})));
    EXPECT_TRUE((CPyroRectF{0, 0, 1, 1}.Overlaps({1, 0, 2, 1})));
    CPyroRectF both;
    ASSERT_TRUE((CPyroRectF{0, 0, 4, 4}.Intersect({2, 1, 6, 3}, &both)));
    EXPECT_EQ(both.left, 2.0f);
    EXPECT_EQ(both.bottom, 3.0f);
    CPyroVector2 turned = {1, 0};
    turned.Rotate(1.5707963f);
    EXPECT_NEAR(turned.y, 1.0f, 1e-6);
}

TEST(PyroMath, ValuesRoundTripThroughAnArchiveInDeclarationOrder)
{
    Engine::CMemoryFile file;
    Engine::CArchive out(&file, true);
    CPyroQuaternion q = {1, 2, 3, 4};
    CPyroMatrix34 m;
    m.Identity();
    m.Translate({5, 6, 7});
    CPyroRect r = {-1, -2, 3, 4};
    Transfer(out, q);
    Transfer(out, m);
    Transfer(out, r);
    // Four floats, twelve floats and four 32-bit integers, with no header or padding between them.
    ASSERT_EQ(file.GetSize(), 16 + 48 + 16);
    f32 first;
    std::memcpy(&first, file.GetBuffer(), 4);
    EXPECT_EQ(first, 1.0f);
    file.Seek(0, Engine::SEEK_FROM_START);
    Engine::CArchive in(&file, false);
    // Starting from zero shows that the matching bytes came from the archive.
    CPyroQuaternion q2 = {};
    CPyroMatrix34 m2 = {};
    CPyroRect r2 = {};
    Transfer(in, q2);
    Transfer(in, m2);
    Transfer(in, r2);
    EXPECT_EQ(std::memcmp(&q, &q2, sizeof q), 0);
    EXPECT_EQ(std::memcmp(&m, &m2, sizeof m), 0);
    EXPECT_EQ(std::memcmp(&r, &r2, sizeof r), 0);
    // A short transfer leaves the rest zero and the archive failed.
    CPyroVector4 past = {9, 9, 9, 9};
    // The three reads used up all 80 bytes. Starting at 9 shows that the zero is written by the
    // failed transfer and not left over.
    Transfer(in, past);
    EXPECT_TRUE(in.IsFailed());
    EXPECT_EQ(past.w, 0.0f);
}
