// The shader layer: stroke tessellation (vertex counts and batches),
// vector primitives split into draws the device takes, the hairline rule,
// effect parameters, and on the headless device the pixels of textured
// primitives with texture matrices and additive colour, caps, joins and
// widths, the fixed render size stretched to the back buffer and the
// overlay.
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/display/kavu_flash_draw_state.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "tests/support/render_device_test_support.h"

#include <map>

using namespace rdtest;

namespace
{

// Colours are packed as alpha, red, green, blue from the top byte down.
constexpr u32 HD_RED = 0xFFFF0000u, HD_GREEN = 0xFF00FF00u, HD_BLUE = 0xFF0000FFu, HD_WHITE = 0xFFFFFFFFu,
              HD_BLACK = 0xFF000000u;

// Builds opaque white vertices at z 0 and w 1 with zero texture coordinates, so a test has to give
// positions only and can find its strokes by counting white pixels.
std::vector<Kavu::SSpriteVertex> Points(std::initializer_list<CKVector2> points)
{
    std::vector<Kavu::SSpriteVertex> out;
    for (const CKVector2& p : points)
    {
        out.push_back(Kavu::SSpriteVertex{p.x, p.y, 0, 1, 0xFFFFFFFFu, 0, 0});
    }
    return out;
}

// Keeps the size of each batch and drops the vertices, which is enough to check both the total and
// where the tessellator flushed.
class CCountingSink final : public KavuHD::IStrokeSink
{
public:
    void DrawTriangles(const Kavu::SSpriteVertex* vertices, u32 count) override
    {
        (void)vertices;
        m_Batches.push_back(count);
    }
    // The sum does not depend on how the triangles were split into batches.
    u32 Total() const
    {
        u32 n = 0;
        for (u32 b : m_Batches)
        {
            n += b;
        }
        return n;
    }
    std::vector<u32> m_Batches;
};

// A segment costs 12 vertices, a cap 48, a round join 96 and a bevel join 3; a plain join adds
// nothing. The cases combine these costs.
TEST(StrokeTessellation, VertexCountsOfStraightCornerAndClosedLines)
{
    const auto straight = Points({{0, 0}, {100, 0}});
    const auto corner = Points({{0, 0}, {100, 0}, {100, 100}});
    // The first point is repeated as the last. That makes four segments but only three inner
    // points, so three joins: the closing corner gets none.
    const auto closed = Points({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    struct SCase
    {
        const char* m_Name;
        const std::vector<Kavu::SSpriteVertex>* m_Points;
        s32 m_StartCap, m_EndCap, m_Join;
        u32 m_Vertices;
    };
    const SCase cases[] = {
        {"straight", &straight, 0, 0, 0, 12},
        {"straight, start cap", &straight, 1, 0, 0, 60},
        {"straight, both caps", &straight, 1, 1, 0, 108},
        {"corner, plain", &corner, 0, 0, 0, 24},
        {"corner, round", &corner, 0, 0, 1, 120},
        {"corner, bevel", &corner, 0, 0, 2, 27},
        {"closed, plain", &closed, 0, 0, 0, 48},
        {"closed, round", &closed, 0, 0, 1, 48 + 3 * 96},
        {"closed, bevel", &closed, 0, 0, 2, 48 + 3 * 3},
    };
    // The tessellator works in memory the caller provides, so one buffer can serve the cases in
    // turn.
    Kavu::SSpriteVertex buffer[KavuHD::CStrokeTessellator::CAPACITY];
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        KavuHD::SStrokeStyle style;
        style.m_Width = 8.0f;
        style.m_StartCap = c.m_StartCap;
        style.m_EndCap = c.m_EndCap;
        style.m_Join = c.m_Join;
        CCountingSink sink;
        KavuHD::CStrokeTessellator(buffer).Tessellate(c.m_Points->data(), u32(c.m_Points->size()), style, sink);
        EXPECT_EQ(c.m_Vertices, sink.Total());
        // Even the largest case, 336 vertices, fits the buffer, so everything has to arrive in a
        // single flush at the end.
        EXPECT_EQ(1u, sink.m_Batches.size());
    }
}

// The U coordinate runs across the stroke, from 0 at both edges to m_CentreU on the line itself,
// while V stays at 0.5. A gradient texture can then soften the edges.
TEST(StrokeTessellation, EdgesHaveUZeroCentreLineTheCentreU)
{
    const auto line = Points({{0, 0}, {10, 0}});
    Kavu::SSpriteVertex buffer[KavuHD::CStrokeTessellator::CAPACITY];
    KavuHD::SStrokeStyle style;
    style.m_Width = 4.0f;
    style.m_CentreU = 0.125f;
    CCountingSink sink;
    KavuHD::CStrokeTessellator(buffer).Tessellate(line.data(), 2, style, sink);
    // Asserted before the loop, because the sink keeps no vertices and the loop reads the first 12
    // straight from the buffer, where this single segment still lies.
    ASSERT_EQ(12u, sink.Total());
    for (u32 i = 0; i < 12; ++i)
    {
        const Kavu::SSpriteVertex& v = buffer[i];
        EXPECT_EQ(0.5f, v.m_V);
        EXPECT_EQ(0xFFFFFFFFu, v.m_Colour);
        // The line runs along y = 0, so a vertex with y 0 is on the centre line; the others lie
        // half the width, 4 / 2 = 2, to either side.
        if (v.m_Y == 0.0f)
        {
            EXPECT_EQ(0.125f, v.m_U);
        }
        else
        {
            EXPECT_EQ(2.0f, std::fabs(v.m_Y));
            EXPECT_EQ(0.0f, v.m_U);
        }
    }
}

// The buffer has to be flushed before a joined segment that no longer fits, not in the middle of
// one.
TEST(StrokeTessellation, RoundJoinsFlushBeforeTheBufferWouldOverflow)
{
    std::vector<Kavu::SSpriteVertex> zigzag;
    for (u32 i = 0; i < 40; ++i)
    {
        // Y alternates between 0 and 10, so each inner point is a real corner: 40 points make 39
        // segments and 38 joins.
        zigzag.push_back(Kavu::SSpriteVertex{f32(i) * 10.0f, (i % 2) * 10.0f, 0, 1, 0, 0, 0});
    }
    Kavu::SSpriteVertex buffer[KavuHD::CStrokeTessellator::CAPACITY];
    KavuHD::SStrokeStyle style;
    style.m_Width = 3.0f;
    style.m_Join = KavuHD::STROKE_JOIN_ROUND;
    CCountingSink sink;
    KavuHD::CStrokeTessellator(buffer).Tessellate(zigzag.data(), u32(zigzag.size()), style, sink);
    // First segment 12, then 108 per joined segment: nine fit (984), the tenth would not.
    ASSERT_GE(sink.m_Batches.size(), 2u);
    // 12 + 9 x 108 = 984. One more joined segment would need 1092, which is beyond the capacity.
    EXPECT_EQ(984u, sink.m_Batches[0]);
    // 12 + 38 x 108 = 4116 vertices over all batches, so the flushes neither lose nor repeat any.
    EXPECT_EQ(12u + 38u * 108u, sink.Total());
    for (u32 b : sink.m_Batches)
    {
        EXPECT_LE(b, KavuHD::CStrokeTessellator::CAPACITY);
        // Each batch is drawn as a triangle list of its own, so a flush must not cut a triangle in
        // two.
        EXPECT_EQ(0u, b % 3);
    }
}

// ---- the Flash path without a device ----------------------------------------

class CFakeFlashEffect final : public KavuHD::IFlashEffect
{
public:
    // Copies the values, so they can still be checked after the draw has returned. A later call
    // with the same hash replaces the earlier values.
    bool SetFloats(u32 nameHash, const f32* values, u32 count) override
    {
        m_Floats[nameHash].assign(values, values + count);
        return true;
    }
    bool SetBool(u32 nameHash, bool value) override
    {
        m_Bools[nameHash] = value;
        return true;
    }
    bool SetTexture(u32 nameHash, Kavu::CTexture* texture) override
    {
        m_Textures[nameHash] = texture;
        // The map keeps only the last texture per name; the history also shows one that was set
        // for the draw and taken off afterwards.
        m_TextureHistory.push_back(texture);
        return true;
    }
    void BeginPass() override { ++m_Passes; }

    std::map<u32, std::vector<f32>> m_Floats;
    std::map<u32, bool> m_Bools;
    std::map<u32, Kavu::CTexture*> m_Textures;
    std::vector<Kavu::CTexture*> m_TextureHistory;
    u32 m_Passes = 0;
};

// Replaces the two ends of the vector path, the effect that takes the parameters and the call that
// submits vertices. Everything between them is the real code, run without a device.
class CRecordingHDInterface final : public KavuHD::CRenderInterface
{
public:
    struct SDraw
    {
        u32 m_Kind;
        u32 m_Count;
        // Points to whatever memory was drawn from. It is kept to compare addresses and must not
        // be read after the draw, since a tessellated stroke does not come from the caller's
        // array.
        const Kavu::SSpriteVertex* m_First;
    };
    void DrawPrimitive2D(u32 kind, const Kavu::SSpriteVertex* vertices, u32 count) override
    {
        m_Draws.push_back(SDraw{kind, count, vertices});
    }
    CFakeFlashEffect m_Effect;
    std::vector<SDraw> m_Draws;

protected:
    // The fake belongs to the interface, so it lives as long as the interface does and the tests
    // can read it directly.
    KavuHD::IFlashEffect* AcquireFlashEffect() override { return &m_Effect; }
};

// A draw takes at most 16998 vertices, a multiple of 3 and of 2, so lists are cut between
// triangles and strips keep their winding.
TEST(FlashPrimitives, LongPrimitivesAreSplitIntoDrawsTheDeviceTakes)
{
    CRecordingHDInterface ri;
    ri.FlashInit(nullptr);
    std::vector<Kavu::SSpriteVertex> vertices(20000);
    KavuHD::SFlashDrawState state;
    struct SCase
    {
        u32 m_Kind;
        u32 m_Count;
        std::vector<u32> m_Draws;
        std::vector<u32> m_Starts;
    };
    // The strip's second draw starts at 16996, repeating the last two vertices so that no triangle
    // is missing at the seam: 20000 - 16996 = 3004. The list repeats nothing: 17001 - 16998 = 3.
    // The line list and the fan, both longer than one draw, give no draw at all.
    const SCase cases[] = {
        {KavuHD::PRIMITIVE_TRIANGLE_STRIP, 20000, {16998, 3004}, {0, 16996}},
        {KavuHD::PRIMITIVE_TRIANGLE_LIST, 17001, {16998, 3}, {0, 16998}},
        {KavuHD::PRIMITIVE_TRIANGLE_LIST, 16998, {16998}, {0}},
        {KavuHD::PRIMITIVE_LINE_LIST, 17000, {}, {}},
        {KavuHD::PRIMITIVE_TRIANGLE_FAN, 16999, {}, {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.m_Kind << " count " << c.m_Count);
        ri.m_Draws.clear();
        ri.DrawFlashPrimitive(state, c.m_Kind, vertices.data(), c.m_Count);
        ASSERT_EQ(c.m_Draws.size(), ri.m_Draws.size());
        for (size_t i = 0; i < c.m_Draws.size(); ++i)
        {
            EXPECT_EQ(c.m_Draws[i], ri.m_Draws[i].m_Count);
            // The subtraction works only because the parts are drawn in place from the caller's
            // array and not from a copy.
            EXPECT_EQ(c.m_Starts[i], u32(ri.m_Draws[i].m_First - vertices.data()));
        }
    }
}

// The width that decides is the one on screen, line width times world scale. A thin line goes out
// as the strip it came as, a thick one as tessellated triangles.
TEST(FlashPrimitives, LineStripsAreThickOnlyAboveOnePixelAndNotAtWidthOne)
{
    CRecordingHDInterface ri;
    ri.FlashInit(nullptr);
    const auto line = Points({{0, 0}, {400, 0}, {400, 400}});
    struct SCase
    {
        f32 m_Width;
        f32 m_Scale; // world scale: vertex units to pixels
        bool m_Thick;
    };
    // Width 10 at scale 0.05 is half a pixel and stays thin, while 40 at the same scale is two
    // pixels and becomes thick. 1.000001 lies just above one and still counts as one.
    for (const SCase& c : {SCase{1.0f, 1.0f, false}, SCase{1.000001f, 1.0f, false}, SCase{1.5f, 1.0f, true},
                           SCase{10.0f, 0.05f, false}, SCase{40.0f, 0.05f, true}})
    {
        SCOPED_TRACE(testing::Message() << "width " << c.m_Width << " scale " << c.m_Scale);
        KavuHD::SFlashDrawState state;
        state.m_LineWidth = c.m_Width;
        // Elements 0 and 5 are the x and y scale on the diagonal of the world matrix.
        state.m_World[0] = state.m_World[5] = c.m_Scale;
        ri.m_Draws.clear();
        ri.DrawFlashPrimitive(state, KavuHD::PRIMITIVE_LINE_STRIP, line.data(), 3);
        ASSERT_EQ(1u, ri.m_Draws.size());
        EXPECT_EQ(c.m_Thick ? KavuHD::PRIMITIVE_TRIANGLE_LIST : KavuHD::PRIMITIVE_LINE_STRIP, ri.m_Draws[0].m_Kind);
        // 24 is the count of a plain corner, two segments of 12; the thin line keeps its 3 points.
        EXPECT_EQ(c.m_Thick ? 24u : 3u, ri.m_Draws[0].m_Count);
    }
}

TEST(FlashPrimitives, StateBecomesEffectParameters)
{
    CRecordingHDInterface ri;
    ri.FlashInit(nullptr);
    KavuHD::SFlashDrawState state;
    // The packed colour reaches the effect as red, green, blue, alpha divided by 255: 0xFF is 1,
    // 0x40 is 64/255, 0x00 is 0 and the alpha 0x80 is 128/255. The additive colour's blue 0x33 is
    // 51/255 = 0.2.
    state.m_Colour = 0x80FF4000u;
    state.m_AdditiveColour = 0x00000033u;
    state.m_VPScale[0] = 2.0f;
    state.m_VPScale[1] = 3.0f;
    state.m_World[12] = 7.0f;
    const auto triangle = Points({{0, 0}, {1, 0}, {0, 1}});
    ri.DrawFlashPrimitive(state, KavuHD::PRIMITIVE_TRIANGLE_LIST, triangle.data(), 3);
    CFakeFlashEffect& e = ri.m_Effect;
    const std::vector<f32> colour = {1.0f, 64.0f / 255.0f, 0.0f, 128.0f / 255.0f};
    EXPECT_EQ(colour, e.m_Floats[KCRC32::Hash("DiffuseColor")]);
    EXPECT_EQ((std::vector<f32>{0.0f, 0.0f, 0.2f, 0.0f}), e.m_Floats[KCRC32::Hash("AdditiveColor")]);
    EXPECT_EQ((std::vector<f32>{2.0f, 3.0f}), e.m_Floats[KCRC32::Hash("VPScale")]);
    EXPECT_EQ((std::vector<f32>{-0.5f, -0.5f}), e.m_Floats[KCRC32::Hash("ScreenPos")]);
    // The x translation arrives at the same index it was set at, so the matrix is passed on
    // without being transposed.
    EXPECT_EQ(7.0f, e.m_Floats[KCRC32::Hash("FlashWorld")][12]);
    EXPECT_FALSE(e.m_Bools[KCRC32::Hash("UseDiffuseTexture")]);
    EXPECT_FALSE(e.m_Bools[KCRC32::Hash("UseTexGen")]);
    EXPECT_EQ(1u, e.m_Passes);
}

// FlashDrawPrimitive takes the display's own record and has to carry each field over into the
// parameters that DrawFlashPrimitive sets from its own state.
TEST(FlashPrimitives, TheDisplaysRecordDrawsWithTheTextureItsDescriptorShows)
{
    CRecordingHDInterface ri;
    ri.FlashInit(nullptr);
    Kavu::CTexture texture;
    Kavu::CTextureDescriptor descriptor(1, "flash0001", &texture);
    // This is Kavu::SFlashDrawState, a different type from the KavuHD::SFlashDrawState used by the
    // tests around it; the field names differ too.
    Kavu::SFlashDrawState display;
    display.m_Texture = &descriptor;
    display.m_TextureFlags = 2;
    display.m_ViewportScale[0] = 2.0f;
    display.m_WorldMatrix[12] = 7.0f;
    display.m_TextureMatrix[0] = 0.5f;
    display.m_Colour = 0xFF00FF00u;
    const auto triangle = Points({{0, 0}, {1, 0}, {0, 1}});
    ri.FlashDrawPrimitive(&display, KavuHD::PRIMITIVE_TRIANGLE_LIST, triangle.data(), 3);
    CFakeFlashEffect& e = ri.m_Effect;
    ASSERT_EQ(1u, ri.m_Draws.size());
    // The descriptor's texture is set for the draw and then replaced by null, so the effect is not
    // left holding it.
    EXPECT_EQ((std::vector<Kavu::CTexture*>{&texture, nullptr}), e.m_TextureHistory);
    EXPECT_TRUE(e.m_Bools[KCRC32::Hash("UseDiffuseTexture")]);
    EXPECT_TRUE(e.m_Bools[KCRC32::Hash("UseTexGen")]);
    // Only the x scale was set above; the 1 for y is the record's default.
    EXPECT_EQ((std::vector<f32>{2.0f, 1.0f}), e.m_Floats[KCRC32::Hash("VPScale")]);
    EXPECT_EQ(7.0f, e.m_Floats[KCRC32::Hash("FlashWorld")][12]);
    EXPECT_EQ(0.5f, e.m_Floats[KCRC32::Hash("TexMatrix")][0]);
    EXPECT_EQ((std::vector<f32>{0.0f, 1.0f, 0.0f, 1.0f}), e.m_Floats[KCRC32::Hash("DiffuseColor")]);
}

// Without the fixed size flag both switches have to leave the render size alone and the fixed size
// inactive.
TEST(FixedRenderSize, SwitchesChangeNothingWithoutTheDisplayFlag)
{
    CRecordingHDInterface ri;
    ri.m_RenderWidth = 640;
    ri.m_RenderHeight = 360;
    ri.SwitchToFixedRenderSize();
    EXPECT_EQ(640u, ri.GetRenderWidth());
    EXPECT_FALSE(ri.IsFixedSizeActive());
    ri.SwitchToBackBufferSize();
    EXPECT_EQ(360u, ri.GetRenderHeight());
}

// ---- on the device ------------------------------------------------------------

class HdRenderInterface : public RenderDeviceTest
{
protected:
    // Pixels of colour in the front image.
    u32 Count(u32 colour)
    {
        // Reads the finished front image and compares with a tolerance of 8, so small rounding
        // differences in the device do not change the count.
        const SImage front = ReadFront();
        u32 n = 0;
        for (u32 p : front.m_Pixels)
        {
            n += SameColour(p, colour, 8) ? 1 : 0;
        }
        return n;
    }

    // One solid stroke in pixel units.
    u32 StrokePixels(const std::vector<Kavu::SSpriteVertex>& points, f32 width, s32 startCap, s32 endCap, s32 join)
    {
        // Every call draws a frame of its own, so the returned count belongs to this stroke alone.
        // The points have to be white, as Points makes them, since white is what is counted.
        KavuHD::SFlashDrawState state;
        state.m_LineWidth = width;
        state.m_StartCap = startCap;
        state.m_EndCap = endCap;
        state.m_Join = join;
        state.m_BlendingMode = 1;
        Frame2D(
            [&]
            {
                m_Ri->FlashInit(nullptr);
                m_Ri->DrawFlashPrimitive(state, KavuHD::PRIMITIVE_LINE_STRIP, points.data(), u32(points.size()));
            });
        return Count(HD_WHITE);
    }
};

TEST_F(HdRenderInterface, StrokesCoverTheirWidthCapsAndJoins)
{
    Start(64, 64);
    const auto straight = Points({{10, 32}, {50, 32}});
    // Without caps the stroke ends exactly at its end points: 50 - 10 = 40 pixels long and as wide
    // as asked.
    EXPECT_EQ(40u * 8u, StrokePixels(straight, 8, 0, 0, 0));
    EXPECT_EQ(40u * 2u, StrokePixels(straight, 2, 0, 0, 0));
    EXPECT_EQ(40u * 6u, StrokePixels(straight, 6, 0, 0, 0));
    const u32 capped = StrokePixels(straight, 8, 1, 1, 0);
    EXPECT_NEAR(320.0 + 3.14159 * 16.0, f64(capped), 6.0); // two half discs of radius 4

    // An L: two 8-wide bars overlapping in a 4 x 4 square; the outer corner's
    // 4 x 4 notch stays open (plain), half filled (bevel), rounded (round).
    const auto corner = Points({{10, 32}, {50, 32}, {50, 60}});
    // 40 x 8 for the first bar, 28 x 8 for the second, less the 16 pixels they share: 528.
    const u32 plain = StrokePixels(corner, 8, 0, 0, 0);
    const u32 bevel = StrokePixels(corner, 8, 0, 0, 2);
    const u32 round = StrokePixels(corner, 8, 0, 0, 1);
    EXPECT_EQ(320u + 8u * 28u - 16u, plain);
    // A bevel fills half of the 16-pixel notch, which is 8. The round join below fills a quarter
    // disc of radius 4, about 12.6.
    EXPECT_NEAR(f64(plain) + 8.0, f64(bevel), 2.0);
    EXPECT_NEAR(f64(plain) + 3.14159 * 4.0, f64(round), 2.0);

    // A closed square ring, 4 wide: the three joined corners fill, the
    // closing corner does not.
    const auto closed = Points({{16, 16}, {48, 16}, {48, 48}, {16, 48}, {16, 16}});
    const u32 ringPlain = StrokePixels(closed, 4, 0, 0, 0);
    // The outer square is 36 wide and the inner one 28, so the full ring has 1296 - 784 = 512
    // pixels. Each of the four corners leaves a 2 x 2 notch open, which gives 496.
    EXPECT_EQ(36u * 36u - 28u * 28u - 4u * 2u * 2u, ringPlain);
    // A bevel fills 2 of a notch's 4 pixels, and only three corners are joined: 496 + 6 = 502.
    EXPECT_NEAR(f64(ringPlain) + 3.0 * 2.0, f64(StrokePixels(closed, 4, 0, 0, 2)), 2.0);
}

TEST_F(HdRenderInterface, BlendedStrokesAreOpaqueOnePixelInFromTheirEdges)
{
    Start(64, 64);
    std::vector<u32> ramp(32 * 4);
    for (u32 i = 0; i < ramp.size(); ++i)
    {
        // White throughout, with alpha rising from 0 in column 0 to 255 in column 31; column 15
        // has 255 x 15 / 31 = 123.
        ramp[i] = (255u * (i % 32) / 31) << 24 | 0x00FFFFFFu;
    }
    Kavu::CTexture* texture = MakeTexture("__flash_line_gradiant", 32, 4, ramp);
    Kavu::CTextureHandle handle(texture);
    KavuHD::SFlashDrawState state;
    state.m_LineWidth = 6.0f;
    state.m_BlendingMode = 4;
    const auto line = Points({{10, 32}, {50, 32}});
    Frame2D(
        [&]
        {
            // The gradient is handed over at initialisation and applies to the strokes drawn after
            // it.
            m_Ri->FlashInit(&handle);
            m_Ri->DrawFlashPrimitive(state, KavuHD::PRIMITIVE_LINE_STRIP, line.data(), 2);
        });
    const SImage front = ReadFront();
    // Rows 29-34 are covered; 30-33 lie a pixel or more inside.
    for (u32 y = 30; y <= 33; ++y)
    {
        EXPECT_TRUE(SameColour(front.At(30, y), HD_WHITE, 8)) << y;
    }
    // Row 26 lies three rows outside the stroke, so the background has to show unchanged.
    EXPECT_TRUE(SameColour(front.At(30, 26), BLACK, 8));
}

TEST_F(HdRenderInterface, FlashPrimitiveWithTextureMatrixAndAdditiveColour)
{
    Start(64, 64);
    std::vector<u32> blocks(16 * 16);
    for (u32 y = 0; y < 16; ++y)
    {
        for (u32 x = 0; x < 16; ++x)
        {
            // Four blocks of 8 x 8 texels: red and green above, blue and white below. Each one
            // covers 16 x 16 pixels of the quad.
            blocks[y * 16 + x] = y < 8 ? (x < 8 ? HD_RED : HD_GREEN) : (x < 8 ? HD_BLUE : HD_WHITE);
        }
    }
    Kavu::CTexture* texture = MakeTexture("flash0001", 16, 16, blocks);
    // A quad in twips (20 a pixel) covering pixels 0-31.
    const auto quad = Points({{0, 0}, {640, 0}, {0, 640}, {640, 0}, {640, 640}, {0, 640}});
    KavuHD::SFlashDrawState state;
    state.m_World[0] = state.m_World[5] = 1.0f / 20.0f;
    // Generated coordinates: world pixels / 32 (so the 16-texel texture
    // covers the quad); the second copy's matrix moves back by its offset.
    state.m_TexMatrix[0] = state.m_TexMatrix[5] = 1.0f / 32.0f;
    // With this flag the texture coordinates are generated from the position; the quad's own are
    // all zero and could not show the blocks.
    state.m_TextureFlags = 2;
    state.m_Texture.SetTexture(texture);
    state.m_AdditiveColour = 0x00000040u;
    state.m_Colour = 0xFFFFFFFFu;
    state.m_BlendingMode = 1;
    // Copied after the shared fields are filled in, so only the differences follow.
    KavuHD::SFlashDrawState moved = state;
    moved.m_World[12] = 32.0f; // second quad at pixels 32-63
    moved.m_TexMatrix[12] = -1.0f;
    moved.m_AdditiveColour = 0;
    moved.m_Colour = 0xFF808080u;
    Frame2D(
        [&]
        {
            m_Ri->FlashInit(nullptr);
            m_Ri->DrawFlashPrimitive(state, KavuHD::PRIMITIVE_TRIANGLE_LIST, quad.data(), 6);
            m_Ri->DrawFlashPrimitive(moved, KavuHD::PRIMITIVE_TRIANGLE_LIST, quad.data(), 6);
        });
    const SImage front = ReadFront();
    // The additive blue 0x40 turns red into FF0040 and green into 00FF40. Blue and white already
    // have full blue, so they stay as they are.
    EXPECT_TRUE(SameColour(front.At(6, 6), 0xFFFF0040u));
    EXPECT_TRUE(SameColour(front.At(26, 6), 0xFF00FF40u));
    EXPECT_TRUE(SameColour(front.At(6, 26), 0xFF0000FFu));
    EXPECT_TRUE(SameColour(front.At(26, 26), HD_WHITE));
    // World x 32-63 maps to u 1-2, moved back by 1: the same blocks, halved by the colour.
    EXPECT_TRUE(SameColour(front.At(38, 6), 0xFF800000u));
    // Pixel 38 gives u = 38 / 32 - 1 = 0.19, which lies in the left blocks. The colour 0x80 scales
    // 0xFF to 0x80, and this quad has no additive part.
    EXPECT_TRUE(SameColour(front.At(38, 26), 0xFF000080u));
}

TEST_F(HdRenderInterface, FixedRenderSizeSceneIsStretchedToTheBackBuffer)
{
    KavuDx9::SDeviceSettings settings;
    settings.m_DisplayFlags = Kavu::DISPLAY_FLAG_FIXED_RENDER_SIZE;
    Start(128, 72, settings);
    // The fixed size is known from the start, but until the pass begins the render size is still
    // that of the back buffer.
    EXPECT_EQ(1024u, m_Ri->GetFixedRenderWidth());
    EXPECT_EQ(128u, m_Ri->GetRenderWidth());
    m_Ri->BeginFrame();
    m_Ri->BeginHDRPass();
    EXPECT_TRUE(m_Ri->IsFixedSizeActive());
    EXPECT_EQ(1024u, m_Ri->GetRenderWidth());
    EXPECT_EQ(576u, m_Ri->m_CurrentViewport.m_Height);
    m_Ri->Enter2D();
    Kavu::SSpriteVertex quads[8];
    // Positions are in the 1024 x 576 scene. Stretching to 128 x 72 divides both axes by 8, so the
    // red half ends at pixel 64 and the green quarter starts at (64, 36).
    Quad(quads, 0, 0, 512, 576, HD_RED);
    Quad(quads + 4, 512, 288, 512, 288, HD_GREEN);
    m_Ri->DrawSprites(quads, 2, nullptr, false, 1);
    m_Ri->Leave2D();
    // Leaves the fixed size before the frame ends, and the render size is the back buffer's again.
    m_Ri->SwitchToNormalRenderSize();
    EXPECT_FALSE(m_Ri->IsFixedSizeActive());
    EXPECT_EQ(128u, m_Ri->GetRenderWidth());
    m_Ri->EndFrame();
    const SImage front = ReadFront();
    ASSERT_EQ(128u, front.m_Width);
    EXPECT_TRUE(SameColour(front.At(10, 10), HD_RED));
    EXPECT_TRUE(SameColour(front.At(60, 60), HD_RED));
    EXPECT_TRUE(SameColour(front.At(100, 10), HD_BLACK));
    EXPECT_TRUE(SameColour(front.At(100, 60), HD_GREEN));
    // Pixel (68, 40) stands for (544, 320) in the scene, just inside the green quarter and far
    // enough from its edges that filtering does not mix in a neighbour.
    EXPECT_TRUE(SameColour(front.At(68, 40), HD_GREEN));
}

TEST_F(HdRenderInterface, OverlayCoversTheBackBufferScaledToItsSize)
{
    Start(128, 72);
    std::vector<u32> halves(8 * 4);
    for (u32 i = 0; i < halves.size(); ++i)
    {
        // The left four columns are blue and the right four green. Stretched 16 times to a width
        // of 128, the border between them falls at x = 64.
        halves[i] = i % 8 < 4 ? HD_BLUE : HD_GREEN;
    }
    Kavu::CTexture* overlay = MakeTexture("overlay", 8, 4, halves);
    m_Ri->SetOverlayTexture(overlay);
    m_Ri->SetOverlayEnabled(true);
    Frame2D(
        [&]
        {
            Kavu::SSpriteVertex quad[4];
            // Red fills the whole frame, so blue and green at the sampled pixels mean that the
            // overlay was drawn over the sprites.
            Quad(quad, 0, 0, 128, 72, HD_RED);
            m_Ri->DrawSprites(quad, 1, nullptr, false, 1);
        });
    const SImage front = ReadFront();
    EXPECT_TRUE(SameColour(front.At(30, 36), HD_BLUE));
    EXPECT_TRUE(SameColour(front.At(96, 36), HD_GREEN));
    EXPECT_TRUE(SameColour(front.At(30, 60), HD_BLUE));
    // The overlay is switched off and its texture taken out, so the interface does not keep the
    // pointer beyond this test.
    m_Ri->SetOverlayEnabled(false);
    m_Ri->SetOverlayTexture(nullptr);
}

} // namespace
