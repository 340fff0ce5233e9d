// Vertex layouts, buffers and every draw call.
#include <functional>

#include "host/gfx/impl.h"
#include "host/gfx/tests/support/gfx_test.h"

namespace
{

using namespace JxHost::Gfx;
using namespace JxHost::Gfx::TestSupport;

// Checks how vertex data gets from memory into shader inputs, and how draw calls count, offset and
// bound the vertices they read. The layout tests go through DrawAttr, which gives four vertices
// identical attributes, turns one shader expression into the colour and returns a single pixel to
// compare. The other tests lay out geometry in pixel coordinates, mostly through Verts, and look
// at one pixel that must be lit and one that must stay dark. Where a range does not fit its
// buffer, the result code is checked instead.
class GfxDraw : public GfxTest
{
protected:
    // A full-target strip of 4 vertices of `stride` bytes; `fill` writes the
    // attributes of one vertex, positions (float3 at 0, or float4 with w = 1)
    // come first. The vertex shader colours everything with `expr`.
    u32 DrawAttr(const std::vector<VertexElement>& elements, u32 stride, bool float4Pos,
                 const std::function<void(u8*)>& fill, const std::string& expr, u32 fixedCode = 0)
    {
        // Zeroed so that bytes which fill leaves alone have a known value.
        std::vector<u8> v(4 * stride, 0);
        const float corners[4][2] = {{-0.5f, -0.5f}, {15.5f, -0.5f}, {-0.5f, 15.5f}, {15.5f, 15.5f}};
        for (int i = 0; i < 4; ++i)
        {
            u8* p = &v[i * stride];
            // Runs before the position is copied in, so whatever fill writes to the first 12 bytes
            // (16 with float4Pos) is overwritten. Attributes must start after them.
            fill(p);
            float pos[4] = {corners[i][0], corners[i][1], 0, 1};
            std::memcpy(p, pos, float4Pos ? 16 : 12);
        }
        // Turns pixel positions into clip space with y flipped. For a size of 16, x = 15.5 gives
        // 0.9375 and y = -0.5 gives 1.0625, so this shader makes no half-pixel correction of its
        // own.
        auto vs =
            VS(std::string("void vs_main() {\n  vec2 s = C(214).xy;\n") +
               "  dx_OutPosition = vec4(dx_Position.x / s.x * 2.0 - 1.0, 1.0 - dx_Position.y / s.y * 2.0, 0, 1);\n"
               "  dx_VColor0 = " +
               expr + ";\n}\n");
        // Comes before the custom shader and the layout are set, so that those two are in force
        // for the draw.
        UseSprite(false);
        m_Dev->SetVertexShader(vs.Get());
        // Zero means that elements describes the vertex; with any other code elements is ignored
        // and may be empty.
        if (fixedCode)
        {
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // cannot be used in a function that returns u32.
            EXPECT_EQ(Ok, m_Dev->SetFixedFormat(fixedCode));
        }
        else
        {
            Ref<VertexLayout> l;
            EXPECT_EQ(Ok, m_Dev->CreateVertexLayout(elements.data(), u32(elements.size()), &l));
            m_Dev->SetVertexLayout(l.Get());
        }
        // Alpha 0 tells a draw that covered nothing (0x00000000) from a shader that wrote opaque
        // black (0xFF000000).
        m_Dev->Clear(0, nullptr, ClearTarget, 0x00000000, 1, 0);
        EXPECT_EQ(Ok, m_Dev->DrawPrimitiveUP(Primitive::TriangleStrip, 2, v.data(), stride));
        // All four vertices carry the same attributes, so interpolation changes nothing and one
        // pixel near the centre stands for the whole quad.
        return Read()[8 * 16 + 8];
    }
};

template <class T> std::function<void(u8*)> Put(u32 off, std::vector<T> vals)
{
    // The values are captured by copy, since the returned function outlives the call. Put<u16>(12,
    // {a, b}) writes bytes 12 to 15 of each vertex.
    return [off, vals](u8* p) { std::memcpy(p + off, vals.data(), vals.size() * sizeof(T)); };
}

TEST_F(GfxDraw, ElementTypesArriveInTheShader)
{
    const VertexElement pos{0, 0, DeclType::Float3, DeclUsage::Position, 0};
    // Each case adds one element at offset 12, right after the position. Short types are filled up
    // from (0,0,0,1): a lone 0.5 becomes (0.5,0,0,1), or 0xFF800000. Normalised bytes are divided
    // by 255, while plain UByte4 keeps its integers, so a 1 there gives a full 0xFF channel. The
    // last case supplies a texture coordinate but has the shader read the normal.
    const struct
    {
        const char* m_Name;
        VertexElement m_E;
        std::function<void(u8*)> m_Fill;
        const char* m_Expr;
        u32 m_Want;
    } cases[] = {
        {"FLOAT1 fills (x,0,0,1)",
         {0, 12, DeclType::Float1, DeclUsage::TexCoord, 0},
         Put<float>(12, {0.5f}),
         "dx_TexCoord0",
         0xFF800000u},
        {"FLOAT2",
         {0, 12, DeclType::Float2, DeclUsage::TexCoord, 3},
         Put<float>(12, {0.25f, 1.0f}),
         "dx_TexCoord3",
         0xFF40FF00u},
        {"FLOAT4",
         {0, 12, DeclType::Float4, DeclUsage::Normal, 0},
         Put<float>(12, {0, 1, 0, 0.5f}),
         "dx_Normal",
         0x8000FF00u},
        {"D3DCOLOR is B,G,R,A in memory",
         {0, 12, DeclType::Color, DeclUsage::Color, 0},
         Put<u32>(12, {0x80204080u}),
         "dx_Color0",
         0x80204080u},
        {"FLOAT16_2",
         {0, 12, DeclType::Float16_2, DeclUsage::TexCoord, 1},
         Put<u16>(12, {FloatToHalf(0.25f), FloatToHalf(0.75f)}),
         "dx_TexCoord1",
         0xFF40BF00u},
        {"UBYTE4N",
         {0, 12, DeclType::UByte4N, DeclUsage::Tangent, 0},
         Put<u8>(12, {0x10, 0x20, 0x30, 0x40}),
         "dx_Tangent",
         0x40102030u},
        {"UBYTE4 integers",
         {0, 12, DeclType::UByte4, DeclUsage::BlendIndices, 0},
         Put<u8>(12, {1, 0, 0, 1}),
         "dx_BlendIndices",
         0xFFFF0000u},
        {"SHORT2N",
         {0, 12, DeclType::Short2N, DeclUsage::Binormal, 0},
         Put<s16>(12, {32767, 0}),
         "dx_Binormal",
         0xFFFF0000u},
        {"a missing element reads (0,0,0,1)",
         {0, 12, DeclType::Float1, DeclUsage::TexCoord, 0},
         Put<float>(12, {1.0f}),
         "dx_Normal",
         0xFF000000u},
    };
    for (const auto& c : cases)
    {
        // 32 bytes leave room for the largest element here, a Float4 that ends at byte 28.
        u32 got = DrawAttr({pos, c.m_E}, 32, false, c.m_Fill, c.m_Expr);
        // A difference of 1 is accepted because a value such as 0.5 * 255 = 127.5 may round either
        // way.
        EXPECT_LE(Diff(c.m_Want, got), 1) << c.m_Name << std::hex << " got " << got;
    }
}

TEST_F(GfxDraw, SecondStreamIsPerVertex)
{
    // In stream 1 the colour sits at offset 4 of an 8-byte vertex. The zero before each colour is
    // padding that would show as black if the offset were dropped.
    const VertexElement e[] = {{0, 0, DeclType::Float3, DeclUsage::Position, 0},
                               {1, 4, DeclType::Color, DeclUsage::Color, 0}};
    Ref<VertexLayout> l;
    ASSERT_EQ(Ok, m_Dev->CreateVertexLayout(e, 2, &l));
    const float pos[4][3] = {{-0.5f, -0.5f, 0}, {15.5f, -0.5f, 0}, {-0.5f, 15.5f, 0}, {15.5f, 15.5f, 0}};
    // left vertices red, right vertices blue: per-vertex data interpolates
    const u32 col[4][2] = {{0, 0xFFFF0000}, {0, 0xFF0000FF}, {0, 0xFFFF0000}, {0, 0xFF0000FF}};
    Ref<VertexBuffer> vb0, vb1;
    ASSERT_EQ(Ok, m_Dev->CreateVertexBuffer(sizeof pos, UsageWriteOnly, &vb0));
    ASSERT_EQ(Ok, m_Dev->CreateVertexBuffer(sizeof col, UsageWriteOnly, &vb1));
    void* p;
    // Offset 0 with size 0 is used to lock the whole buffer, which the copy then fills completely.
    ASSERT_EQ(Ok, vb0->Lock(0, 0, &p));
    std::memcpy(p, pos, sizeof pos);
    vb0->Unlock();
    ASSERT_EQ(Ok, vb1->Lock(0, 0, &p));
    std::memcpy(p, col, sizeof col);
    vb1->Unlock();
    UseSprite(false);
    m_Dev->SetVertexLayout(l.Get());
    m_Dev->SetStreamSource(0, vb0.Get(), 0, 12);
    m_Dev->SetStreamSource(1, vb1.Get(), 0, 8);
    m_Dev->Clear(0, nullptr, ClearTarget, 0, 1, 0);
    ASSERT_EQ(Ok, m_Dev->DrawPrimitive(Primitive::TriangleStrip, 0, 2));
    auto px = Read();
    // Column 0 lies 0.5 / 16 of the way across, so red is about 0.97 * 255 = 247, above 0xE0.
    // Column 15 mirrors it, with blue near 247 and red near 8. If stream 1 did not advance per
    // vertex, both columns would have the same colour.
    EXPECT_GT((px[8 * 16 + 0] >> 16) & 0xFF, 0xE0u);
    EXPECT_GT(px[8 * 16 + 15] & 0xFF, 0xE0u);
    EXPECT_LT((px[8 * 16 + 15] >> 16) & 0xFF, 0x20u);
}

TEST_F(GfxDraw, DeclarationOrderIsNotMemoryOrder)
{
    // the HD default vertex: tangent and binormal declared last
    const std::vector<VertexElement> e = {
        {0, 0, DeclType::Float3, DeclUsage::Position, 0},  {0, 12, DeclType::Float3, DeclUsage::Normal, 0},
        {0, 48, DeclType::Color, DeclUsage::Color, 0},     {0, 52, DeclType::Float2, DeclUsage::TexCoord, 0},
        {0, 60, DeclType::Float2, DeclUsage::TexCoord, 1}, {0, 24, DeclType::Float3, DeclUsage::Tangent, 0},
        {0, 36, DeclType::Float3, DeclUsage::Binormal, 0}};
    // Offsets must come from the declaration, not from adding up sizes in declared order: that sum
    // would put the colour at 24, where the tangent lies, instead of 48.
    auto fill = [](u8* p)
    {
        const float n[3] = {1, 0, 0}, t[3] = {0, 1, 0}, b[3] = {0, 0, 1}, uv0[2] = {0.5f, 0}, uv1[2] = {0, 0.25f};
        const u32 c = 0xFF808080u;
        std::memcpy(p + 12, n, 12);
        std::memcpy(p + 24, t, 12);
        std::memcpy(p + 36, b, 12);
        std::memcpy(p + 48, &c, 4);
        std::memcpy(p + 52, uv0, 8);
        std::memcpy(p + 60, uv1, 8);
    };
    // The six expected colours all differ, so two attributes swapped with each other show up as a
    // mismatch.
    const struct
    {
        const char* m_Expr;
        u32 m_Want;
    } cases[] = {{"vec4(dx_Normal.xyz, 1)", 0xFFFF0000u},
                 {"vec4(dx_Tangent.xyz, 1)", 0xFF00FF00u},
                 {"vec4(dx_Binormal.xyz, 1)", 0xFF0000FFu},
                 {"dx_Color0", 0xFF808080u},
                 {"dx_TexCoord0", 0xFF800000u},
                 {"dx_TexCoord1", 0xFF004000u}};
    for (const auto& c : cases)
        EXPECT_LE(Diff(c.m_Want, DrawAttr(e, 68, false, fill, c.m_Expr)), 1) << c.m_Expr;
}

TEST_F(GfxDraw, FixedFormatCodes)
{
    // the 48-byte particle vertex: position float4, normal, colour, two uvs
    auto fill = [](u8* p)
    {
        // Attributes start at 16 here because the position takes four floats: 16 + 12 + 4 + 8 + 8
        // = 48 bytes.
        const float n[3] = {0, 0, 1}, uv0[2] = {1, 0}, uv1[2] = {0, 1};
        const u32 c = 0xFF00FF00u;
        std::memcpy(p + 16, n, 12);
        std::memcpy(p + 28, &c, 4);
        std::memcpy(p + 32, uv0, 8);
        std::memcpy(p + 40, uv1, 8);
    };
    const struct
    {
        const char* m_Expr;
        u32 m_Want;
    } cases[] = {{"vec4(dx_Normal.xyz, 1)", 0xFF0000FFu},
                 {"dx_Color0", 0xFF00FF00u},
                 {"dx_TexCoord0", 0xFFFF0000u},
                 {"dx_TexCoord1", 0xFF00FF00u},
                 {"vec4(dx_Position.w, 0, 0, 1)", 0xFFFF0000u}};
    // The comparison is exact, unlike in the element tests, since the channels are all 0 or 1 and
    // no rounding comes in.
    for (const auto& c : cases)
        EXPECT_EQ(c.m_Want, DrawAttr({}, 48, true, fill, c.m_Expr, 0x4252)) << c.m_Expr;
    // position only, stride 12
    EXPECT_EQ(0xFF000000u, DrawAttr(
                               {}, 12, false, [](u8*) {}, "vec4(dx_Position.z, 0, 0, 1)", 0x002));
    EXPECT_EQ(InvalidCall, m_Dev->SetFixedFormat(0x004)); // pre-transformed positions
    EXPECT_EQ(InvalidCall, m_Dev->SetFixedFormat(0x002 | 0x020));
    // The refusal is expected when the layout is created, not later at the draw.
    const VertexElement packed{0, 12, DeclType::UDec3, DeclUsage::Normal, 0};
    Ref<VertexLayout> l;
    EXPECT_EQ(InvalidCall, m_Dev->CreateVertexLayout(&packed, 1, &l));
}

// Positions in pixels; everything white.
std::vector<Vtx> Verts(std::initializer_list<std::pair<float, float>> pts)
{
    std::vector<Vtx> v;
    for (auto& p : pts)
        v.push_back({p.first, p.second, 0, 0xFFFFFFFF, 0, 0});
    return v;
}

TEST_F(GfxDraw, PrimitiveCounts)
{
    const struct
    {
        const char* m_Name;
        Primitive m_Type;
        // Counts primitives, not vertices: two strip triangles use 4 vertices, one fan triangle
        // uses 3. Each case passes more vertices than its count needs.
        u32 m_Count;
        std::vector<Vtx> m_V;
        // The lit pixel belongs to a counted primitive. A dark one can expose a count that runs
        // too far: (5, 1) is the third point when two are asked for, and (10, 10) lies in the
        // second list triangle when one is.
        int m_LitX, m_LitY, m_DarkX, m_DarkY;
    } cases[] = {
        {"points", Primitive::PointList, 2, Verts({{1, 1}, {3, 1}, {5, 1}}), 3, 1, 5, 1},
        {"line list", Primitive::LineList, 1, Verts({{-0.5f, 1}, {8.5f, 1}, {-0.5f, 5}, {8.5f, 5}}), 4, 1, 4, 5},
        {"line strip", Primitive::LineStrip, 1, Verts({{-0.5f, 1}, {8.5f, 1}, {8.5f, 12}}), 4, 1, 8, 8},
        {"triangle list", Primitive::TriangleList, 1,
         Verts({{-0.5f, -0.5f}, {7.5f, -0.5f}, {-0.5f, 7.5f}, {8, 8}, {16, 8}, {8, 16}}), 1, 1, 10, 10},
        {"triangle strip", Primitive::TriangleStrip, 2,
         Verts({{-0.5f, -0.5f}, {7.5f, -0.5f}, {-0.5f, 7.5f}, {7.5f, 7.5f}, {16, 16}}), 6, 6, 12, 10},
        {"triangle fan", Primitive::TriangleFan, 1,
         Verts({{-0.5f, -0.5f}, {7.5f, -0.5f}, {7.5f, 7.5f}, {-0.5f, 15.5f}}), 6, 2, 1, 10},
    };
    for (const auto& c : cases)
    {
        UseSprite(false);
        m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
        ASSERT_EQ(Ok, m_Dev->DrawPrimitiveUP(c.m_Type, c.m_Count, c.m_V.data(), sizeof(Vtx))) << c.m_Name;
        auto px = Read();
        EXPECT_EQ(0xFFFFFFFFu, px[c.m_LitY * 16 + c.m_LitX]) << c.m_Name;
        EXPECT_EQ(0xFF000000u, px[c.m_DarkY * 16 + c.m_DarkX]) << c.m_Name;
    }
}

TEST_F(GfxDraw, BuffersBaseVertexAndStartIndex)
{
    // vertices 0-3 a quad on the left, 4-7 one on the right
    auto v = Verts({{-0.5f, -0.5f},
                    {7.5f, -0.5f},
                    {-0.5f, 15.5f},
                    {7.5f, 15.5f},
                    {7.5f, -0.5f},
                    {15.5f, -0.5f},
                    {7.5f, 15.5f},
                    {15.5f, 15.5f}});
    Ref<VertexBuffer> vb;
    ASSERT_EQ(Ok, m_Dev->CreateVertexBuffer(u32(v.size() * sizeof(Vtx)), UsageWriteOnly | UsageDynamic, &vb));
    void* p;
    // The offset equals the buffer's size of 8 vertices, so not even one byte can be locked there.
    EXPECT_EQ(InvalidCall, vb->Lock(8 * sizeof(Vtx), 1, &p));
    // The buffer is filled in two steps, vertices 0 to 3 under discard and 4 to 7 under
    // no-overwrite, so the second lock must honour its offset for the right-hand quad to appear.
    ASSERT_EQ(Ok, vb->Lock(0, 4 * sizeof(Vtx), &p, LockDiscard));
    std::memcpy(p, v.data(), 4 * sizeof(Vtx));
    ASSERT_EQ(Ok, vb->Unlock());
    ASSERT_EQ(Ok, vb->Lock(4 * sizeof(Vtx), 4 * sizeof(Vtx), &p, LockNoOverwrite));
    std::memcpy(p, &v[4], 4 * sizeof(Vtx));
    ASSERT_EQ(Ok, vb->Unlock());
    // The lock was already released, and an unlock without a matching lock is an error.
    EXPECT_EQ(InvalidCall, vb->Unlock());
    // The three leading 7s are filler that a start index of 3 has to skip.
    const u16 idx[] = {7, 7, 7, 0, 1, 2, 2, 1, 3};
    Ref<IndexBuffer> ib;
    ASSERT_EQ(Ok, m_Dev->CreateIndexBuffer(sizeof idx, UsageWriteOnly, Format::Index16, &ib));
    ASSERT_EQ(Ok, ib->Lock(0, 0, &p));
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    UseSprite(false);
    m_Dev->SetStreamSource(0, vb.Get(), 0, sizeof(Vtx));
    m_Dev->SetIndices(ib.Get());
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    // Base vertex 4, start index 3, two triangles: indices 0,1,2,2,1,3 become vertices
    // 4,5,6,6,5,7, the right-hand quad. Were the base ignored, the left quad would light up and
    // pixel (3, 8) with it.
    ASSERT_EQ(Ok, m_Dev->DrawIndexedPrimitive(Primitive::TriangleList, 4, 0, 4, 3, 2));
    auto px = Read();
    EXPECT_EQ(0xFF000000u, px[8 * 16 + 3]);
    EXPECT_EQ(0xFFFFFFFFu, px[8 * 16 + 12]);
    // Start 8 plus 3 indices needs 11, and the buffer holds 9.
    EXPECT_EQ(InvalidCall, m_Dev->DrawIndexedPrimitive(Primitive::TriangleList, 0, 0, 4, 8, 1)); // past the end
    // vertex ranges past the end of the buffer are refused
    EXPECT_EQ(InvalidCall, m_Dev->DrawPrimitive(Primitive::TriangleStrip, 5, 2));
    // Base 5 moves the stated range 0..3 to 5..8, one past the end; base -5 on the next line moves
    // it to -5..-2, before the start.
    EXPECT_EQ(InvalidCall, m_Dev->DrawIndexedPrimitive(Primitive::TriangleList, 5, 0, 4, 3, 2));
    EXPECT_EQ(InvalidCall, m_Dev->DrawIndexedPrimitive(Primitive::TriangleList, -5, 0, 4, 3, 2));
    // plain draw from vertex 4
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    ASSERT_EQ(Ok, m_Dev->DrawPrimitive(Primitive::TriangleStrip, 4, 2));
    px = Read();
    EXPECT_EQ(0xFF000000u, px[8 * 16 + 3]);
    EXPECT_EQ(0xFFFFFFFFu, px[8 * 16 + 12]);
}

TEST_F(GfxDraw, UserPointerStridesAndUnsetStreams)
{
    for (u32 stride : {12u, 16u, 20u, 24u, 28u, 48u})
    {
        // The bytes between positions hold 0xCD, so a draw that ignored the stride would take junk
        // for coordinates. At stride 12 there is no gap.
        std::vector<u8> data(6 * stride, 0xCD);
        const float q[6][2] = {{-0.5f, -0.5f}, {15.5f, -0.5f}, {-0.5f, 7.5f},
                               {15.5f, -0.5f}, {15.5f, 7.5f},  {-0.5f, 7.5f}};
        for (int i = 0; i < 6; ++i)
        {
            const float pos[3] = {q[i][0], q[i][1], 0};
            std::memcpy(&data[i * stride], pos, 12);
        }
        const VertexElement e{0, 0, DeclType::Float3, DeclUsage::Position, 0};
        Ref<VertexLayout> l;
        ASSERT_EQ(Ok, m_Dev->CreateVertexLayout(&e, 1, &l));
        UseSprite(false);
        auto white = PS("void ps_main() { dx_FragColor = vec4(1.0); }\n");
        // The layout has no colour element, so a shader with constant white makes coverage
        // independent of vertex colour.
        m_Dev->SetPixelShader(white.Get());
        m_Dev->SetVertexLayout(l.Get());
        m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
        ASSERT_EQ(Ok, m_Dev->DrawPrimitiveUP(Primitive::TriangleList, 2, data.data(), stride));
        auto px = Read();
        EXPECT_EQ(0xFFFFFFFFu, px[3 * 16 + 14]) << stride;
        EXPECT_EQ(0xFF000000u, px[12 * 16 + 3]) << stride;
        // stream 0 is unset after a user-pointer draw
        EXPECT_EQ(InvalidCall, m_Dev->DrawPrimitive(Primitive::TriangleList, 0, 1)) << stride;
    }
    // indexed user-pointer draw of vertices 4-7 only, with a minimum index
    auto v = Verts({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {7.5f, -0.5f}, {15.5f, -0.5f}, {7.5f, 15.5f}, {15.5f, 15.5f}});
    const u16 idx[] = {4, 5, 6, 6, 5, 7};
    UseSprite(false);
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    // The arguments 4, 4 say that only vertices 4 to 7 are used, yet the indices still count from
    // the start of the data, so index 4 is the fifth vertex and not the eighth.
    ASSERT_EQ(Ok, m_Dev->DrawIndexedPrimitiveUP(Primitive::TriangleList, 4, 4, 2, idx, Format::Index16, v.data(),
                                                sizeof(Vtx)));
    auto px = Read();
    EXPECT_EQ(0xFFFFFFFFu, px[8 * 16 + 12]);
    EXPECT_EQ(0xFF000000u, px[8 * 16 + 3]);
    EXPECT_EQ(InvalidCall, m_Dev->DrawIndexedPrimitive(Primitive::TriangleList, 0, 0, 4, 0, 1)); // indices unset
    // a large user-pointer draw wraps the ring
    std::vector<Vtx> many(60000, Vtx{0, 0, 0, 0, 0, 0});
    // All vertices share one point, so the triangles have no area. Only the result codes matter:
    // 20000 triangles use all 60000 vertices, three times in a row.
    for (int rep = 0; rep < 3; ++rep)
        EXPECT_EQ(Ok, m_Dev->DrawPrimitiveUP(Primitive::TriangleList, 20000, many.data(), sizeof(Vtx)));
}

} // namespace
