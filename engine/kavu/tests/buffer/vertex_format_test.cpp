// Vertex format offsets and strides, the 11:11:10 and half packings, and
// single vertices in and out of fixed and flexible buffers.
#include "tests/support/scene_test_support.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/buffer/kavu_vertex_buffer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Each case gives a format word, its stride and the byte offsets of some of its elements, with -1
// for an element the format lacks. Offsets follow storage order, not bit order: in 0x6037 the
// elements 0x2000 and 0x4000 come at 24 and 36, before the colour 0x4 at 48, although their bits
// are higher. A change to that order changes the layout of every buffer using the format.
TEST(VertexFormat, OffsetsAndStridesOfTheFixedFormats)
{
    struct
    {
        u32 m_Format;
        u32 m_Stride;
        std::vector<std::pair<u32, s32>> m_Offsets;
    } cases[] = {
        {0x37, 44, {{0x1, 0}, {0x2, 12}, {0x4, 24}, {0x10, 28}, {0x20, 36}}},
        {0x1817, 52, {{0x2, 12}, {0x4, 24}, {0x10, 28}, {0x800, 36}, {0x1000, 48}}},
        {0x6037, 68, {{0x2, 12}, {0x2000, 24}, {0x4000, 36}, {0x4, 48}, {0x10, 52}, {0x20, 60}}},
        {0x7837, 84, {{0x4, 48}, {0x10, 52}, {0x20, 60}, {0x800, 68}, {0x1000, 80}}},
        {0x35, 32, {{0x4, 12}, {0x10, 16}, {0x20, 24}, {0x2, -1}}},
        {0x15, 24, {{0x4, 12}, {0x10, 16}, {0x20, -1}}},
    };
    for (const auto& c : cases)
    {
        // The stride is the sum of the sizes of the elements present. For 0x37 that is 12 + 12 + 4
        // + 8 + 8 = 44.
        EXPECT_EQ(GetVertexStride(c.m_Format), c.m_Stride) << std::hex << c.m_Format;
        for (const auto& o : c.m_Offsets)
            EXPECT_EQ(GetVertexElementOffset(c.m_Format, o.first), o.second)
                << std::hex << c.m_Format << " " << o.first;
        // Element 0 names nothing, yet it answers 0 rather than the -1 of an absent element, so
        // callers cannot use -1 to detect an empty request.
        EXPECT_EQ(GetVertexElementOffset(c.m_Format, 0), 0);
    }
}

// These words mix elements that the fixed formats never combine, so the offsets must come from
// walking the elements in storage order and adding up the sizes of those present.
TEST(VertexFormat, OffsetsOfMixedFlagCombinations)
{
    // Position and the normal behind the 0x8000 float and the transformed
    // position: 12 + 4 + 16.
    const u32 a = 0x1 | 0x8000 | 0x800000 | 0x2;
    EXPECT_EQ(GetVertexElementOffset(a, 0x8000), 12);
    EXPECT_EQ(GetVertexElementOffset(a, 0x800000), 16);
    EXPECT_EQ(GetVertexElementOffset(a, 0x2), 32);
    EXPECT_EQ(GetVertexStride(a), 44u);
    // Packed vectors, both colours, half coordinates, weights, bones and
    // instance data.
    const u32 b = 0x10000 | 0x20000 | 0x40000 | 0x4 | 0x8 | 0x80000 | 0x20 | 0x400000 | 0x800 | 0x1000 | 0x2000000;
    EXPECT_EQ(GetVertexElementOffset(b, 0x1), 0); // the position answers 0 even when absent
    EXPECT_EQ(GetVertexElementOffset(b, 0x10000), 0);
    EXPECT_EQ(GetVertexElementOffset(b, 0x40000), 8);
    EXPECT_EQ(GetVertexElementOffset(b, 0x8), 16);
    EXPECT_EQ(GetVertexElementOffset(b, 0x80000), 20);
    EXPECT_EQ(GetVertexElementOffset(b, 0x20), 24);
    EXPECT_EQ(GetVertexElementOffset(b, 0x400000), 32);
    EXPECT_EQ(GetVertexElementOffset(b, 0x800), 36);
    EXPECT_EQ(GetVertexElementOffset(b, 0x1000), 48);
    EXPECT_EQ(GetVertexElementOffset(b, 0x2000000), 52);
    // 0x4000000 is not in the word, so it gives -1 even though its neighbour 0x2000000 is there.
    EXPECT_EQ(GetVertexElementOffset(b, 0x4000000), -1);
    EXPECT_EQ(GetVertexStride(b), 68u);
    // Every element at once: 25 elements, 216 bytes; the last instance
    // element sits at its end.
    u32 all = 0;
    u32 sum = 0;
    // Collecting the bits and sizes from the table ties it to the two functions: an element added
    // to the table but not to the size or stride code breaks one of the sums below.
    for (const SVertexElementInfo& e : g_VertexElements)
    {
        all |= e.m_Bit;
        sum += GetVertexElementSize(e.m_Bit);
    }
    // Bits 0 to 27 are all elements except 0x100, 0x200 and 0x400, which leaves 28 - 3 = 25.
    EXPECT_EQ(all, 0x0FFFFFFFu & ~0x700u);
    EXPECT_EQ(GetVertexStride(all), 216u);
    EXPECT_EQ(sum, 216u);
    EXPECT_EQ(GetVertexElementOffset(all, 0x8000000), 200);
    // A size exists only for a single known bit. 0x100 is no element and 0x3 is two of them, so
    // both give 0 rather than a sum.
    EXPECT_EQ(GetVertexElementSize(0x100), 0u);
    EXPECT_EQ(GetVertexElementSize(0x3), 0u);
}

// The components are signed integers scaled by 1023 for x and y and by 511 for z, so -1, 0 and 1
// survive exactly and can be compared with a tolerance of 0. Values outside -1 to 1 are clamped
// before packing; without that, 2 would spill over its field.
TEST(VertexPacking, ElevenElevenTenRoundTripsAndClamps)
{
    CKVector3 v = UnpackVector111110(PackVector111110(CKVector3(-1, 0, 1)));
    EXPECT_TRUE(Near(v, CKVector3(-1, 0, 1), 0.0f));
    EXPECT_TRUE(Near(UnpackVector111110(PackVector111110(CKVector3(2, -3, 5))), CKVector3(1, -1, 1), 0.0f));
    CKVector3 n(0.6f, -0.48f, 0.64f);
    // The tolerance is one step of z, the coarsest field. x and y have steps of 1/1023 and fall
    // well within it.
    EXPECT_TRUE(Near(UnpackVector111110(PackVector111110(n)), n, 1.0f / 511));
    // Field layout: x in bits 0-10, y in 11-21, z in 22-31.
    EXPECT_EQ(PackVector111110(CKVector3(1, 0, 0)), 1023u);
    EXPECT_EQ(PackVector111110(CKVector3(0, 1, 0)), 1023u << 11);
    EXPECT_EQ(PackVector111110(CKVector3(0, 0, 1)), 511u << 22);
    // -1 is stored as -511 in ten-bit two's complement: 1024 - 511 = 513 = 0x201. The most
    // negative pattern, 0x200, is not what -1 packs to.
    EXPECT_EQ(PackVector111110(CKVector3(0, 0, -1)), 0x201u << 22);
}

// Values too small for a half become zero but keep their sign, and values too large stop at the
// largest finite half, 0x7BFF or 65504, instead of becoming infinity at 0x7C00.
TEST(VertexPacking, HalfFloats)
{
    EXPECT_EQ(PackHalf(1e-9f), 0x0000);
    EXPECT_EQ(PackHalf(-1e-9f), 0x8000);
    EXPECT_EQ(PackHalf(1e6f), 0x7BFF);
    EXPECT_EQ(PackHalf(-1e6f), 0xFBFF);
    EXPECT_EQ(PackHalf(1.0f), 0x3C00);
    // -2.5 is -1.25 * 2^1: the sign gives 0x8000, the exponent 1 + 15 = 16 gives 0x4000 and the
    // fraction 0.25 * 1024 = 256 gives 0x100, together 0xC100.
    EXPECT_EQ(PackHalf(-2.5f), 0xC100);
    EXPECT_EQ(UnpackHalf(0x3C00), 1.0f);
    EXPECT_EQ(UnpackHalf(0x7BFF), 65504.0f);
    // These values need no more than the ten fraction bits of a half, so the round trip must be
    // exact.
    for (f32 f : {0.5f, -0.25f, 3.0f, 1024.0f, 0.75f})
        EXPECT_EQ(UnpackHalf(PackHalf(f)), f) << f;
    // 0.1 is 1.6 * 2^-4, and 0.6 * 1024 = 614.4 is stored as 614, which reads back as about
    // 0.09998.
    EXPECT_NEAR(UnpackHalf(PackHalf(0.1f)), 0.1f, 1e-4f); // mantissa cut, not rounded
    EXPECT_LE(UnpackHalf(PackHalf(0.1f)), 0.1f);
}

// The vertex the buffer tests write. Its normal differs from the (1, 0, 0) of a fresh vertex, so a
// test can tell a normal that was read back from one left at its default. The second colour stays
// at its default.
CGenericVertex Sample()
{
    CGenericVertex v;
    v.m_Position = CKVector3(1, 2, 3);
    v.m_Normal = CKVector3(0, 1, 0);
    v.m_Tangent = CKVector3(0, 0, 1);
    v.m_Binormal = CKVector3(-1, 0, 0);
    v.m_Colour0 = 0x80FF4020;
    v.m_Uv[0] = CKVector2(0.5f, 0.25f);
    v.m_Uv[1] = CKVector2(2, 3);
    v.m_SkinWeights = CKVector3(0.5f, 0.25f, 0.25f);
    const u8 bones[4] = {1, 2, 3, 4};
    std::memcpy(v.m_BoneIndices, bones, 4);
    return v;
}

// The format word also serves as the class tag given to the factory, which builds the matching
// buffer. Each buffer takes the same vertex, and only the elements its format holds may come back.
TEST(VertexBuffer, GenericVerticesThroughEveryFixedFormat)
{
    CGenericVertex fresh;
    EXPECT_TRUE(Near(fresh.m_Normal, CKVector3(1, 0, 0)));
    EXPECT_EQ(fresh.m_Colour0, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.m_Colour1, 0xFFFFFFFFu);

    CFactoryScope factory;
    const CGenericVertex in = Sample();
    for (u32 format : {0x37u, 0x1817u, 0x6037u, 0x7837u, 0x35u, 0x15u})
    {
        std::unique_ptr<CBase> object(CFactory::CreateObject(format));
        auto* buffer = dynamic_cast<CVertexBufferBase*>(object.get());
        ASSERT_NE(buffer, nullptr);
        buffer->SetSize(2);
        // The vertex goes into slot 1, the last of two, so a wrong stride or base shows up in the
        // checks below; slot 0 would hide it.
        buffer->SetVertex(1, in);
        buffer->SetVertex(5, in); // beyond the size: ignored
        CGenericVertex out;
        buffer->GetVertex(1, out);
        EXPECT_TRUE(Near(out.m_Position, in.m_Position));
        EXPECT_EQ(out.m_Colour0, in.m_Colour0);
        EXPECT_EQ(out.m_Uv[0], in.m_Uv[0]);
        // Reading leaves fields without a stored element alone, so the normal equals the sample
        // exactly when bit 0x2 is in the format. The next two checks do the same for the tangent
        // and the bone indices.
        EXPECT_EQ(out.m_Normal == in.m_Normal, (format & 0x2) != 0) << std::hex << format;
        EXPECT_EQ(out.m_Tangent == in.m_Tangent, (format & 0x2000) != 0);
        EXPECT_EQ(std::memcmp(out.m_BoneIndices, in.m_BoneIndices, 4) == 0, (format & 0x1000) != 0);
        // The colour word lies at its offset as bytes B, G, R, A.
        const u8* colour = buffer->GetElementPointer(0x4, 1);
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour[0], 0x20);
        EXPECT_EQ(colour[2], 0xFF);
        // None of the six formats has the second colour, so its pointer is null. The line after
        // asks for vertex 2 of 2, which is null as well.
        EXPECT_EQ(buffer->GetElementPointer(0x8, 1), nullptr);
        EXPECT_EQ(buffer->GetElementPointer(0x4, 2), nullptr);

        // Extraction and splitting, tightly packed.
        std::vector<f32> uv(4);
        // The result is the number of bytes written: two vertices of 8 bytes make 16. Vertex 1
        // starts at float 2.
        EXPECT_EQ(buffer->ExtractElement(reinterpret_cast<u8*>(uv.data()), 0x10, true), 16u);
        EXPECT_EQ(uv[2], 0.5f);
        EXPECT_EQ(buffer->ExtractElement(nullptr, 0, true), 0u);
        std::vector<u8> rest(2 * buffer->GetElementSize()), selected(2 * 12);
        // Splitting sends the element in the mask, here the position, to the second destination
        // and everything else to the first. Both are packed tightly, so vertex 1 of the positions
        // starts at byte 12.
        buffer->SplitElements(rest.data(), selected.data(), 0x1);
        f32 position[3];
        std::memcpy(position, selected.data() + 12, 12);
        EXPECT_TRUE(Near(CKVector3(position[0], position[1], position[2]), in.m_Position));
        u32 restColour;
        // Taking out the leading position shortens the stride by 12 and moves each later element
        // forward by 12. For 0x37 the colour of vertex 1 is at 32 + 24 - 12 = 44.
        std::memcpy(&restColour,
                    rest.data() + (buffer->GetElementSize() - 12) + GetVertexElementOffset(format, 0x4) - 12, 4);
        EXPECT_EQ(restColour, in.m_Colour0);
    }
}

// The layout holds the normal both as floats and packed, and likewise the first coordinates as
// floats and halves. Writing fills both forms; reading takes the packed one last, so it overwrites
// the exact value.
TEST(VertexBuffer, FlexibleFormatsPackAndThePackedFormWins)
{
    CVertexBufferFlexible buffer;
    const u32 format = 0x1 | 0x2 | 0x10000 | 0x4 | 0x10 | 0x80000 | 0x100000;
    EXPECT_EQ(buffer.SetLayout(3, format, 0, false), GetVertexStride(format));
    EXPECT_EQ(buffer.GetFirstRenderHint(), 1);
    CGenericVertex in = Sample();
    in.m_Normal = CKVector3(0.6f, -0.48f, 0.64f);
    in.m_Uv[0] = CKVector2(0.1f, 0.3f);
    buffer.SetVertex(2, in);
    CGenericVertex out;
    buffer.GetVertex(2, out);
    // The packed normal and the half coordinates are read last.
    EXPECT_TRUE(Near(out.m_Normal, in.m_Normal, 1.0f / 511));
    // The inequality proves the packed form was used: 0.6 * 1023 = 613.8 is no whole number, so
    // this normal cannot survive packing unchanged.
    EXPECT_FALSE(out.m_Normal == in.m_Normal);
    EXPECT_EQ(out.m_Uv[0].x, UnpackHalf(PackHalf(0.1f)));
    // The second coordinates exist only as halves in this layout, but 2 and 3 are exact in a half.
    EXPECT_EQ(out.m_Uv[1], CKVector2(2, 3));
    EXPECT_EQ(out.m_Colour0, in.m_Colour0);

    // Without a position the first render hint is cleared on allocation.
    CVertexBufferFlexible noPosition;
    noPosition.SetFormat(0x4 | 0x10);
    noPosition.SetSize(4);
    EXPECT_EQ(noPosition.GetFirstRenderHint(), 0);
    EXPECT_EQ(noPosition.GetElementSize(), 12u);
    EXPECT_EQ(noPosition.ExtractElement(nullptr, 0x4, false), 0u);

    // A custom accessor replaces the built-in packing.
    struct CDoubling : CVertexAccessor
    {
        void Write(u8* vertex, const CGenericVertex& v) override
        {
            f32 x = v.m_Position.x * 2;
            std::memcpy(vertex, &x, 4);
        }
        void Read(const u8* vertex, CGenericVertex& v) override { std::memcpy(&v.m_Position.x, vertex, 4); }
    } doubling;
    buffer.SetAccessor(&doubling);
    buffer.SetVertex(0, in);
    buffer.GetVertex(0, out);
    EXPECT_EQ(out.m_Position.x, 2.0f);
}

// Covers bounds with no vertices, with positions, from the cache after the data is gone, and for a
// layout without positions, then a record that must be refused.
TEST(VertexBuffer, BoundsOfFixedAndFlexibleBuffers)
{
    CVertexBuffer<CVertexDefault> empty;
    CAabb box;
    empty.ComputeAabb(box);
    // From the extreme corners: centre 0, a negative (empty) half size.
    EXPECT_TRUE(Near(box.m_Centre, CKVector3()));
    EXPECT_LT(box.m_HalfSize.x, -1e38f);
    EXPECT_TRUE(box.IsEmpty());

    CVertexBufferFlexible flexible;
    flexible.SetLayout(2, 0x1, 0, false);
    CGenericVertex v;
    v.m_Position = CKVector3(-1, 0, 2);
    flexible.SetVertex(0, v);
    v.m_Position = CKVector3(3, 4, 2);
    flexible.SetVertex(1, v);
    // The box is computed while the vertices still exist and only then is the data freed, so
    // ComputeAabb below must answer from the cached corners.
    flexible.CacheBoundsAndFree();
    EXPECT_EQ(flexible.GetData(), nullptr);
    EXPECT_TRUE(flexible.AreBoundsCached());
    flexible.ComputeAabb(box);
    EXPECT_TRUE(Near(box.GetMin(), CKVector3(-1, 0, 2)));
    EXPECT_TRUE(Near(box.GetMax(), CKVector3(3, 4, 2)));

    // Colours only (4-byte vertices): no position to read beyond the data.
    CVertexBufferFlexible colours;
    colours.SetLayout(3, 0x4, 0, false);
    colours.ComputeAabb(box);
    EXPECT_TRUE(box.IsEmpty());

    // An element-wise record of instance-only vertices cannot claim more
    // vertices than it has bytes.
    CVertexBufferFlexible instances;
    CKMemoryFile file;
    ASSERT_TRUE(file.Create(64, eReadWrite, KFILE_FLAG_NATIVE, "elements"));
    // Only these three words are written, with no vertex data after them.
    for (u32 w : {0x1000000u, 0u, 0x08000000u})
        ASSERT_TRUE(KStreamWriteU32(&file, w));
    // Writing moved the file position past the words, so it must be rewound before the record can
    // be read. The refused read must leave the buffer without data.
    ASSERT_TRUE(file.Seek(0));
    EXPECT_FALSE(instances.ReadElements(&file));
    EXPECT_EQ(instances.GetData(), nullptr);
}

} // namespace
