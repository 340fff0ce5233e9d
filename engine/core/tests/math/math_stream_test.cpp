// Binary forms of vectors, quaternions and matrices.
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/stream/jx_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A byte buffer stream: writes append, reads consume from the front.
class BufferStream : public CKStream
{
public:
    // The flag goes to CKStream only. The buffer keeps bytes exactly as Write receives them, so
    // with native false the swapped order stays visible in bytes.
    explicit BufferStream(bool native = true) : CKStream(native) {}
    bool Write(const void* data, u32 size) override
    {
        const u8* p = static_cast<const u8*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    bool Read(void* data, u32 size) override
    {
        // A short read copies nothing and leaves pos alone. pos must not pass bytes.size(), or the
        // unsigned subtraction would wrap to a huge count.
        if (bytes.size() - pos < size)
            return false;
        std::memcpy(data, bytes.data() + pos, size);
        pos += size;
        return true;
    }
    u32 GetRemainingSize() override { return u32(bytes.size() - pos); }
    std::vector<u8> bytes;
    size_t pos = 0;
};

// Looks at the stored bytes without consuming them. index counts floats from the start of the
// buffer, not from pos, and is not checked against its size.
f32 FloatAt(const BufferStream& s, size_t index, bool native)
{
    u8 b[4];
    std::memcpy(b, s.bytes.data() + index * 4, 4);
    // Reversing the four bytes undoes the stream's swap, so the caller compares ordinary float
    // values in both modes.
    if (!native)
        std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    f32 v;
    std::memcpy(&v, b, 4);
    return v;
}
} // namespace

TEST(MathStream, MatricesAreStoredColumnByColumn)
{
    CKMatrix4x3 m;
    // Each element holds its own index, so a value found in the stream tells which element was
    // written there.
    for (int i = 0; i < 12; ++i)
        m.m[i] = f32(i);
    CKMatrix3 m3(0, 1, 2, 3, 4, 5, 6, 7, 8);
    CKMatrix4 m4;
    for (int i = 0; i < 16; ++i)
        m4.m[i] = f32(i);
    // Entry i is the element expected at stream position i. For the 4x3 matrix, position 1 holds
    // element 3, the first element of the second group of three.
    const int order43[12] = {0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11};
    const int order3[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
    const int order4[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    for (bool native : {true, false})
    {
        SCOPED_TRACE(native ? "native" : "swapped");
        BufferStream s(native);
        ASSERT_TRUE(CKMatrix4x3::Write(&s, m));
        ASSERT_TRUE(CKMatrix3::Write(&s, m3));
        ASSERT_TRUE(CKMatrix4::Write(&s, m4));
        // 37 floats make 148 bytes, so there is no room for a header or padding. The matrices
        // therefore start at floats 0, 12 and 21.
        ASSERT_EQ(s.bytes.size(), (12u + 9u + 16u) * 4u);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(FloatAt(s, i, native), f32(order43[i]));
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(FloatAt(s, 12 + i, native), f32(order3[i]));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(FloatAt(s, 21 + i, native), f32(order4[i]));

        CKMatrix4x3 r43;
        CKMatrix3 r3;
        CKMatrix4 r4;
        // Nothing in the stream marks the types, so the reads must follow the order of the writes.
        ASSERT_TRUE(CKMatrix4x3::Read(r43, &s));
        ASSERT_TRUE(CKMatrix3::Read(r3, &s));
        ASSERT_TRUE(CKMatrix4::Read(r4, &s));
        EXPECT_EQ(r43, m);
        EXPECT_EQ(r3, m3);
        EXPECT_EQ(r4, m4);
    }
}

TEST(MathStream, VectorsRoundTripComponentByComponent)
{
    BufferStream s(false);
    ASSERT_TRUE(CKVector2::Write(&s, CKVector2(1, 2)));
    ASSERT_TRUE(CKVector3::Write(&s, CKVector3(3, 4, 5)));
    ASSERT_TRUE(CKVector4::Write(&s, CKVector4(6, 7, 8, 9)));
    ASSERT_TRUE(CKQuaternion::Write(&s, CKQuaternion(0.1f, 0.2f, 0.3f, 0.9f)));
    // The two floats of the CKVector2 come first, so float 2, at byte 8, is the x of the
    // CKVector3.
    EXPECT_EQ(FloatAt(s, 2, false), 3.0f);
    // Big-endian on a swapped stream: 3.0f is 40 40 00 00.
    EXPECT_EQ(s.bytes[8], 0x40);
    CKVector2 v2;
    CKVector3 v3;
    CKVector4 v4;
    CKQuaternion q;
    ASSERT_TRUE(CKVector2::Read(v2, &s));
    ASSERT_TRUE(CKVector3::Read(v3, &s));
    ASSERT_TRUE(CKVector4::Read(v4, &s));
    ASSERT_TRUE(CKQuaternion::Read(q, &s));
    EXPECT_EQ(v2, CKVector2(1, 2));
    EXPECT_EQ(v3, CKVector3(3, 4, 5));
    EXPECT_EQ(v4, CKVector4(6, 7, 8, 9));
    EXPECT_EQ(q, CKQuaternion(0.1f, 0.2f, 0.3f, 0.9f));
}

TEST(MathStream, ShortDataFailsAndLeavesTheValue)
{
    BufferStream s;
    CKMatrix4x3 m(CKMatrix3(2, 0, 0, 0, 2, 0, 0, 0, 2), CKVector3(1, 2, 3));
    ASSERT_TRUE(CKMatrix4x3::Write(&s, m));
    // 47 of 48 bytes remain, so eleven floats are still whole. A reader that stored them one by
    // one into out would fail the comparison with a default matrix.
    s.bytes.resize(s.bytes.size() - 1); // last byte missing
    CKMatrix4x3 out;
    EXPECT_FALSE(CKMatrix4x3::Read(out, &s));
    EXPECT_EQ(out, CKMatrix4x3());
    CKVector3 v(7, 7, 7);
    // A null stream is refused in both directions, and v keeps its sevens.
    EXPECT_FALSE(CKVector3::Read(v, nullptr));
    EXPECT_FALSE(CKVector3::Write(nullptr, v));
    EXPECT_EQ(v, CKVector3(7, 7, 7));
}
