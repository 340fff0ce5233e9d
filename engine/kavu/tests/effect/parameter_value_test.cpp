// Parameter values: the bytes each type writes and reads in both byte
// orders, comparison and copies, and the 16-bit writer's byte order.
#include "tests/support/stream_test_support.h"

#include "jx_core/stream/jx_stream.h"
#include "kavu/effect/kavu_material_settings.h"

#include <cstring>

using namespace Kavu;
using namespace KavuTest;

TEST(ParameterValues, EachTypeWritesItsFirstValueInTheStreamsOrder)
{
    // m_TypeSize is the size in memory, m_Written the bytes put on the stream. They differ for
    // PARAM_MATRIX4X3, which takes 48 bytes but writes none.
    const struct
    {
        u32 m_Type;
        s32 m_TypeSize;
        u32 m_Written;
    } cases[] = {
        {PARAM_FLOAT, 4, 4},     {PARAM_VECTOR2, 8, 8},    {PARAM_VECTOR3, 12, 12},
        {PARAM_VECTOR4, 16, 16}, {PARAM_MATRIX4X3, 48, 0}, {PARAM_MATRIX4, 64, 64},
        {PARAM_BOOL, 1, 1},      {PARAM_INT, 4, 4},        {PARAM_TEXTURE, 4, 4},
    };
    EXPECT_EQ(GetParameterTypeSize(0), -1);
    EXPECT_EQ(GetParameterTypeSize(10), -1);
    // Texture keys as plain words (no texture manager's record).
    ITextureSeam* seam = GetTextureSeam();
    // The values below are made-up bytes, so the texture key has no texture behind it; without a
    // seam it travels as a plain word. The old seam returns at the end of the test.
    SetTextureSeam(nullptr);
    for (bool swapped : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "type " << c.m_Type << (swapped ? " swapped" : ""));
            EXPECT_EQ(GetParameterTypeSize(c.m_Type), c.m_TypeSize);
            CParameterSet source, target;
            CParameter* p = source.AddParameter(1, "Value", c.m_Type);
            ASSERT_NE(p, nullptr);
            u8* value = source.GetValue(*p);
            // Distinct bytes make a wrong order or a short read show; for PARAM_BOOL the one byte
            // is 1.
            for (u32 i = 0; i < p->GetSize(); ++i)
                value[i] = u8(i + 1);
            SMemoryStream stream(swapped);
            ASSERT_TRUE(p->WriteValue(stream.Get()));
            const Bytes bytes = stream.GetBytes();
            ASSERT_EQ(bytes.size(), c.m_Written);
            if (c.m_Written >= 4 && c.m_Type != PARAM_BOOL)
            {
                // The first 32-bit word: 01 02 03 04 here, reversed on a swapped stream.
                EXPECT_EQ(bytes[0], swapped ? 4 : 1);
            }
            CParameter* q = target.AddParameter(1, "Value", c.m_Type);
            ASSERT_TRUE(q->ReadValue(stream.Rewind()));
            // A 4x3 matrix reads nothing back, so the target keeps its initial value and differs
            // from the bytes 1 to 48 in the source.
            EXPECT_EQ(q->ValueEquals(*p), c.m_Type != PARAM_MATRIX4X3);
            EXPECT_EQ(stream.Get()->GetPosition(), c.m_Written);
        }
    }
    SetTextureSeam(seam);
}

TEST(ParameterValues, CopyAndComparisonKeepTypesApart)
{
    CParameterSet set;
    CParameter* a = set.AddParameter(1, "A", PARAM_VECTOR4);
    CParameter* b = set.AddParameter(1, "B", PARAM_VECTOR4);
    CParameter* key = set.AddParameter(1, "T", PARAM_TEXTURE);
    const f32 four[4] = {1, 2, 3, 4};
    set.SetValue(*a, four, 16);
    EXPECT_FALSE(b->ValueEquals(*a));
    b->CopyValue(*a);
    EXPECT_TRUE(b->ValueEquals(*a));
    // A texture key is never made from plain bytes.
    key->CopyValue(*a);
    u32 held;
    std::memcpy(&held, set.GetValue(*key), 4);
    // A byte copy would have left 0x3F800000 here, the bits of the first float, 1.0. The types
    // differ, so the copy has no effect and the key stays 0.
    EXPECT_EQ(held, 0u);
    EXPECT_FALSE(key->ValueEquals(*a));
}

TEST(ParameterValues, SixteenBitValuesFollowTheStreamsOrder)
{
    for (bool swapped : {false, true})
    {
        SMemoryStream stream(swapped);
        ASSERT_TRUE(KStreamWriteU16(stream.Get(), 0x1234));
        const Bytes bytes = stream.GetBytes();
        ASSERT_EQ(bytes.size(), 2u);
        // The native stream stores the low byte first, 34 12, and the swapped one 12 34; reading
        // back through the same stream gives 0x1234 either way.
        EXPECT_EQ(bytes[0], swapped ? 0x12 : 0x34);
        u16 back = 0;
        ASSERT_TRUE(KStreamReadU16(stream.Rewind(), &back));
        EXPECT_EQ(back, 0x1234);
    }
}
