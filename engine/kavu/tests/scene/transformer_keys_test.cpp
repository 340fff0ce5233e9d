// Transformer values (interpolation, reset and zero, the comparison and the
// 3x3 inverse) and the key transformers: quantisation, fixed parts, the
// factory's creators and their records.
#include "tests/support/stream_test_support.h"

#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_transformer_keys.h"

#include <cmath>
#include <limits>
#include <memory>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Transformers are given values whose results can be worked out by hand, and the tests check what
// comes back from blending, comparing, packing and saving. Of reads position, scale and rotation
// through the base class, so kinds that store different parts can be compared by Same. The
// round-trip test takes each key kind from the factory to a stream and into a second object.
// Rotations all turn about z, so a blend of two angles is simply the blended angle.
CKQuaternion KeyAboutZ(f32 angle)
{
    CKQuaternion q;
    q.SetAxisAngle(CKVector3(0, 0, 1), angle);
    return q;
}

struct SValues
{
    CKVector3 p, s;
    CKQuaternion r;
};

SValues Of(const CTransformerBase& t)
{
    SValues v;
    t.GetPosition(v.p);
    t.GetScale(v.s);
    t.GetRotation(v.r);
    return v;
}

bool Same(const SValues& a, const SValues& b)
{
    return a.p == b.p && a.s == b.s && a.r == b.r;
}

} // namespace

TEST(TransformerValues, InterpolateSnapsToItsEndsAndBlendsBetweenInPlace)
{
    CTransformer a, b, out;
    a.Set(KeyAboutZ(0.0f), CKVector3(1, 1, 1), CKVector3(0, 0, 0));
    b.Set(KeyAboutZ(1.0f), CKVector3(3, 3, 3), CKVector3(10, -2, 4));
    // A plain blend would move x to 0.00009 here; a weight this close to an end gives that end's
    // values instead.
    out.Interpolate(a, b, 0.000009f);
    EXPECT_TRUE(Same(Of(out), Of(a)));
    out.Interpolate(a, b, 0.999995f);
    EXPECT_TRUE(Same(Of(out), Of(b)));

    // x is 0 + 0.25 * 10 = 2.5, y is 0.25 * -2 = -0.5, and the scale is 1 + 0.25 * 2 = 1.5.
    out.Interpolate(a, b, 0.25f);
    EXPECT_NEAR(out.Position().x, 2.5f, 1e-5f);
    EXPECT_NEAR(out.Position().y, -0.5f, 1e-5f);
    EXPECT_NEAR(out.Scale().z, 1.5f, 1e-5f);
    const CKQuaternion quarter = KeyAboutZ(0.25f);
    EXPECT_NEAR(QuaternionDot(out.Rotation(), quarter), 1.0f, 1e-5f);
    EXPECT_TRUE(out.IsMatrixStale());

    // The destination may be the first operand (the node blend does this).
    a.Interpolate(a, b, 0.5f);
    EXPECT_NEAR(a.Position().x, 5.0f, 1e-5f);
}

TEST(TransformerValues, ResetZeroAndTheInitialKinds)
{
    CTransformer t;
    t.Set(KeyAboutZ(1.0f), CKVector3(2, 2, 2), CKVector3(1, 2, 3));
    t.SetZero();
    // SetZero leaves the matrix up to date with the zero values, unlike Interpolate, which leaves
    // it stale.
    EXPECT_FALSE(t.IsMatrixStale());
    EXPECT_EQ(t.Scale(), CKVector3(0, 0, 0));
    EXPECT_EQ(t.Rotation(), CKQuaternion());
    EXPECT_EQ(t.GetMatrix().GetTranslation(), CKVector3(0, 0, 0));
    EXPECT_EQ(CKVector3(1, 1, 1).TransformByMatrix(t.GetMatrix()), CKVector3(0, 0, 0));
    for (u32 kind : {0u, 2u})
    {
        t.SetZero();
        t.InitTransformer(kind);
        EXPECT_TRUE(t.IsIdentity()) << kind;
        EXPECT_FALSE(t.IsMatrixStale());
    }
    t.InitTransformer(1);
    EXPECT_EQ(t.Scale(), CKVector3(0, 0, 0));

    // Any transformer's values, the matrix stale until asked for.
    CTransformerKeyTiny key;
    key.SetPosition(CKVector3(4, 5, 6));
    key.SetRotation(KeyAboutZ(0.5f));
    t.CopyTransform(key);
    EXPECT_TRUE(t.IsMatrixStale());
    EXPECT_EQ(t.Position(), CKVector3(4, 5, 6));
    // The scale was zero after kind 1, so these ones come from the key, which was given no scale.
    EXPECT_EQ(t.Scale(), CKVector3(1, 1, 1));
}

TEST(TransformerValues, InvertMatrix3KeepsTheDestinationOfANearSingularMatrix)
{
    const CKMatrix3 sentinel(9, 9, 9, 9, 9, 9, 9, 9, 9);
    CKMatrix3 out = sentinel;
    // The determinant is 0.000005, which counts as too small to invert: the call returns false and
    // leaves out as it was.
    EXPECT_FALSE(InvertMatrix3(CKMatrix3(0.000005f, 0, 0, 0, 1, 0, 0, 0, 1), out));
    EXPECT_EQ(out, sentinel);

    // The determinant is 25. The matrix is not symmetric, so a transposed inverse would fail the
    // product check.
    const CKMatrix3 m(2, 1, 0, 0, 3, 1, 1, 0, 4);
    ASSERT_TRUE(InvertMatrix3(m, out));
    const CKMatrix3 product = m * out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(product(r, c), r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
}

TEST(TransformerValues, CompareTransformersUsesThePlainRotationDot)
{
    CTransformer a;
    a.Set(KeyAboutZ(0.7f), CKVector3(1, 2, 3), CKVector3(4, 5, 6));
    EXPECT_TRUE(CompareTransformers(a, a, 1e-6f, 1e-6f, 1e-6f));
    CTransformer negated = a;
    const CKQuaternion q = a.Rotation();
    // Negating all four parts gives the same rotation but a dot of -1. The difference from 1 is
    // then 2, which 1.99 refuses and 2.01 accepts.
    negated.SetRotation(CKQuaternion(-q.x, -q.y, -q.z, -q.w));
    EXPECT_FALSE(CompareTransformers(a, negated, 1, 1, 1.99f));
    EXPECT_TRUE(CompareTransformers(a, negated, 1, 1, 2.01f));
    CTransformer moved = a;
    moved.SetPosition(CKVector3(4, 5, 6.5f));
    // The positions differ by exactly 0.5 in z, and a difference equal to the tolerance counts as
    // unequal.
    EXPECT_FALSE(CompareTransformers(a, moved, 1, 0.5f, 1));
    EXPECT_TRUE(CompareTransformers(a, moved, 1, 0.51f, 1));
}

TEST(KeyQuantisation, RotationsAndPackedTranslationsAreClampedBeforeTruncation)
{
    // The factor is 32767 and the fraction is cut off, not rounded: 0.99999 gives 32766.67 and so
    // 32766, 0.5 gives 16383.5 and so 16383. Values below -1 stop at -32767, and NaN becomes 0.
    const struct
    {
        f32 m_In;
        s16 m_Out;
    } rotations[] = {{0.99999f, 32766},
                     {1.0f, 32767},
                     {-1.0f, -32767},
                     {0.5f, 16383},
                     {1.5f, 32767},
                     {-3.0f, -32767},
                     {std::numeric_limits<f32>::quiet_NaN(), 0}};
    for (const auto& c : rotations)
    {
        EXPECT_EQ(CompressRotationComponent(c.m_In), c.m_Out) << c.m_In;
    }
    EXPECT_EQ(DecompressRotationComponent(32767), 1.0f);

    // x and y have 11 bits and z has 10, so the factors are 2047 and 1023: 0.25 in y gives 511.75,
    // cut to 511.
    const struct
    {
        CKVector3 m_In;
        u32 m_X, m_Y, m_Z;
    } translations[] = {
        {CKVector3(1, 1, 1), 2047, 2047, 1023},
        {CKVector3(0, 0, 0), 0, 0, 0},
        {CKVector3(0.5f, 0.25f, 0.5f), 1023, 511, 511},
        // Out of range: held to the box, never spilling into the next field.
        {CKVector3(1.5f, -0.5f, 2.0f), 2047, 0, 1023},
        {CKVector3(-1, 7, 0), 0, 2047, 0},
    };
    for (const auto& c : translations)
    {
        const u32 packed = PackTranslation(c.m_In);
        EXPECT_EQ(packed & 0x7FFu, c.m_X);
        EXPECT_EQ((packed >> 11) & 0x7FFu, c.m_Y);
        EXPECT_EQ(packed >> 22, c.m_Z);
    }
    EXPECT_EQ(UnpackTranslation(PackTranslation(CKVector3(1, 1, 1))), CKVector3(1, 1, 1));
}

TEST(KeyTransformers, TheFactoryMakesEveryKindAndItsRecordRoundTrips)
{
    CFactory factory;
    const struct
    {
        u32 m_Tag;
        u32 m_RecordBytes;
        bool m_Scale;
        bool m_Position;
    } cases[] = {
        {'TRAK', 40, true, true},  {'TRKL', 28, false, true}, {'TRKC', 20, false, true},  {'TRKT', 8, false, false},
        {'TRCT', 12, false, true}, {'TRAF', 4, false, false}, {'TRF4', 16, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.m_Tag);
        std::unique_ptr<CBase> made(CFactory::CreateObject(c.m_Tag));
        ASSERT_NE(made, nullptr);
        auto* t = static_cast<CTransformerBase*>(made.get());
        EXPECT_TRUE(t->IsKindOf(c.m_Tag) && t->IsKindOf('TBAS') && t->IsKindOf('KNBA'));
        EXPECT_FALSE(t->IsKindOf('KBAS'));
        EXPECT_EQ(t->GetClassTag(), c.m_Tag);
        // Normalised translation for 'TRCT': values that pack exactly.
        t->Set(KeyAboutZ(0.5f), CKVector3(2, 2, 2), CKVector3(0.5f, 0.25f, 1.0f));
        t->SetTime(0.75f);
        if (auto* four = dynamic_cast<CTransformerFloat4*>(t))
            four->SetFloat4(1, 2, 3, 4);
        // Only this kind goes through a swapped stream; the record must keep its size and values
        // there too.
        SMemoryStream stream(c.m_Tag == 'TRKC');
        ASSERT_TRUE(t->Save(stream.Get()));
        EXPECT_EQ(stream.GetBytes().size(), c.m_RecordBytes);
        std::unique_ptr<CBase> back(CFactory::CreateObject(c.m_Tag));
        auto* loaded = static_cast<CTransformerBase*>(back.get());
        ASSERT_TRUE(loaded->Load(stream.Rewind()));
        // t is read back after any rounding in Set, so both sides hold the same rounded numbers
        // and need no tolerance.
        EXPECT_TRUE(Same(Of(*loaded), Of(*t)));
        EXPECT_EQ(loaded->GetTime(), t->GetTime());
        const SValues v = Of(*loaded);
        EXPECT_EQ(v.s == CKVector3(2, 2, 2), c.m_Scale);
        EXPECT_EQ(v.p == CKVector3(), !c.m_Position);
        // The matrix stays the default one whatever rotation or position the key holds.
        EXPECT_EQ(loaded->GetMatrix(), CKMatrix4x3());
    }
}

TEST(KeyTransformers, BoxHooksAndTheAnimatedScalars)
{
    CTransformerKeyTinyCompTransComp packed;
    packed.SetPosition(CKVector3(0.5f, 1.0f, 0.0f));
    packed.Hook(CKVector3(0, 0, 0), CKVector3(1, 0.5f, 1));
    // Hook multiplies the position by its second vector: y goes from 1 to 0.5 and x stays 0.5.
    // Unpacking and repacking can lose one step, hence the slack of 1.
    EXPECT_NEAR(packed.GetPacked() & 0x7FFu, 1023u, 1u);
    CKVector3 p;
    packed.GetPosition(p);
    EXPECT_NEAR(p.y, 0.5f, 1.0f / 2047.0f);

    CTransformerKeyTinyCompNoTrans rotationOnly;
    rotationOnly.Hook(CKVector3(3, 3, 3), CKVector3(1, 1, 1));
    rotationOnly.GetPosition(p);
    EXPECT_EQ(p, CKVector3(0, 0, 0));

    CTransformerFloat a, b, out;
    a.SetFloat(2.0f);
    b.SetFloat(6.0f);
    out.Interpolate(a, b, 0.25f);
    EXPECT_EQ(out.GetFloat(), 3.0f);

    CTransformerFloat4 c, d, blend;
    c.SetFloat4(1, 0, 0, 1);
    d.SetFloat4(0, 0, 1, 1);
    blend.Interpolate(c, d, 0.25f);
    EXPECT_EQ(blend.GetFloat4()[0], 0.75f);
    EXPECT_EQ(blend.GetFloat4()[2], 0.25f);
    // The first value is 1 + 0.25 * (0 - 1) = 0.75, and the time reads the same number; SetTime
    // below does not change it.
    EXPECT_EQ(blend.GetTime(), 0.75f);
    blend.SetTime(9.0f);
    EXPECT_EQ(blend.GetTime(), 0.75f);
}
