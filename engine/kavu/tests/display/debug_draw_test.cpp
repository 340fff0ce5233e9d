// Debug drawing on the recording back end: the built-in font and its glyph
// lookup, text layout, wire shapes, 2-D polylines, frame statistics on an
// injected clock and the statistics overlay.
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/display/kavu_debug_font.h"
#include "kavu/scene/kavu_aabb.h"
#include "tests/support/display_test_support.h"
#include "tests/support/texture_test_support.h"

#include "jx_core/system/jx_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

using namespace Kavu;
using displaytest::CCommandRing;
using displaytest::CLineRecordingRenderInterface;
using Names = std::vector<std::string>;

namespace
{

// The tick source is a plain function without a context argument, so the time it returns has to
// live at namespace scope. Tests move the clock by storing here.
std::atomic<s64> g_Now{1};
s64 TestTicks()
{
    return g_Now.load();
}
// One tick is 100 ns, so a sixtieth of a second is 166666 ticks after integer division.
constexpr s64 TICKS_PER_SECOND = 10000000;

// The characters the quads show, read back from their texture coordinates.
std::string DecodeText(const std::vector<SSpriteVertex>& vertices)
{
    // Reverses the glyph lookup. The first vertex of each four is the top left corner, one texel
    // inside its 16-texel cell: for A, left 17 and top 33 give column 1 and row 2, and 32 + 2 x 16
    // + 1 = 65.
    std::string text;
    for (size_t i = 0; i + 3 < vertices.size(); i += 4)
    {
        // Rounded before the integer division, because a product a hair below a multiple of 16
        // would otherwise fall into the cell before.
        const s32 column = s32(std::lround(vertices[i].m_U * 256.0f - 1.0f)) / 16;
        const s32 row = s32(std::lround(vertices[i].m_V * 128.0f - 1.0f)) / 16;
        text += char(32 + row * 16 + column);
    }
    return text;
}

TEST(DebugFont, GlyphsAreWhiteWithABlackOutlineInTheirCells)
{
    // Filled with a value that is neither ink, outline nor zero, so a texel the builder fails to
    // write is caught.
    std::vector<u32> pixels(DEBUG_FONT_WIDTH * DEBUG_FONT_HEIGHT, 0x12345678u);
    BuildDebugFontPixels(pixels.data(), DEBUG_FONT_WIDTH);
    auto at = [&](u32 x, u32 y) { return pixels[y * DEBUG_FONT_WIDTH + x]; };
    for (u32 c = DEBUG_FONT_FIRST; c <= DEBUG_FONT_LAST; ++c)
    {
        SCOPED_TRACE(c);
        const u8* rows = GetDebugFontGlyphRows(c);
        ASSERT_NE(rows, nullptr);
        const u32 i = c - DEBUG_FONT_FIRST;
        // Sixteen cells of 16 x 16 texels to a row, in character order.
        const u32 cellX = (i % 16) * 16;
        const u32 cellY = (i / 16) * 16;
        u32 ink = 0;
        for (u32 y = 0; y < 16; ++y)
        {
            for (u32 x = 0; x < 16; ++x)
            {
                // The 8 x 8 glyph starts two texels into its cell. One of the two takes the
                // outline and the other stays empty, so neighbouring cells do not touch.
                const s32 gx = s32(x) - 2;
                const s32 gy = s32(y) - 2;
                const bool inGlyph = gx >= 0 && gy >= 0 && gx < 8 && gy < 8;
                // The highest bit of a row is its leftmost texel. inGlyph has to be tested first,
                // since gx and gy run from -2 to 13 and would index outside the rows.
                const bool lit = inGlyph && (rows[gy] & (0x80u >> gx)) != 0;
                bool nearInk = false;
                // A texel belongs to the outline if any of the nine texels around and including it
                // is lit, so diagonal neighbours count too.
                for (s32 dy = -1; dy <= 1; ++dy)
                {
                    for (s32 dx = -1; dx <= 1; ++dx)
                    {
                        const s32 nx = gx + dx;
                        const s32 ny = gy + dy;
                        nearInk |= nx >= 0 && ny >= 0 && nx < 8 && ny < 8 && (rows[ny] & (0x80u >> nx)) != 0;
                    }
                }
                // Ink comes before outline, because a lit texel also counts as near ink.
                const u32 expected = lit ? DEBUG_FONT_INK : (nearInk ? DEBUG_FONT_OUTLINE : 0u);
                ASSERT_EQ(at(cellX + x, cellY + y), expected) << x << "," << y;
                ink += lit;
            }
        }
        // Space is the only empty glyph; the outline stays inside the 10 x 10 quad.
        EXPECT_EQ(ink == 0, c == ' ');
    }
    // The font covers 32 to 127; the characters just outside both ends have no rows.
    EXPECT_EQ(GetDebugFontGlyphRows(31), nullptr);
    EXPECT_EQ(GetDebugFontGlyphRows(128), nullptr);
}

// The quad starts one texel into the cell, where the outline begins, and is 8 + 2 = 10 texels wide
// and high. Character 127 is index 95, so column 15 and row 5, which gives left 241 and top 81.
TEST(DebugFont, GlyphLookupCoversTheTenTexelQuadOfTheCell)
{
    struct
    {
        u32 m_Character;
        u32 m_Left;
        u32 m_Top;
    } cases[] = {{'!', 17, 1}, {'A', 17, 33}, {'0', 1, 17}, {127, 241, 81}};
    for (const auto& c : cases)
    {
        SDebugGlyph glyph;
        ASSERT_TRUE(GetDebugFontGlyph(c.m_Character, &glyph)) << c.m_Character;
        EXPECT_EQ(glyph.m_Left, f32(c.m_Left) / 256.0f);
        EXPECT_EQ(glyph.m_Top, f32(c.m_Top) / 128.0f);
        EXPECT_EQ(glyph.m_Right, f32(c.m_Left + 10) / 256.0f);
        EXPECT_EQ(glyph.m_Bottom, f32(c.m_Top + 10) / 128.0f);
        EXPECT_EQ(glyph.m_Width, 10u);
        EXPECT_EQ(glyph.m_Height, 10u);
    }
    SDebugGlyph glyph;
    EXPECT_FALSE(GetDebugFontGlyph(31, &glyph));
    EXPECT_FALSE(GetDebugFontGlyph(128, &glyph));
}

class DebugDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Round sizes keep the expected positions of relative text and of the overlay easy to work
        // out.
        m_Ri.m_BackBufferWidth = 1000;
        m_Ri.m_BackBufferHeight = 800;
        m_Textures = new KavuDx9::CTextureManager();
        // Created but not initialised. Tests that need the font call Init themselves, and one test
        // depends on the state before it.
        m_Display = new CDisplay();
    }
    void TearDown() override
    {
        // The display goes before the texture manager it uses, and the flush comes last, so that
        // anything the two left with the render interface is dealt with while that still exists.
        delete m_Display;
        delete m_Textures;
        m_Ri.FlushGPU(true);
    }
    std::vector<SSpriteVertex> TextQuads(const char* text, f32 x, f32 y, f32 scale)
    {
        m_Display->DrawText(text, x, y, scale, 0xFFFFFFFFu);
        // Text is only collected in the batch, so it has to be flushed before the recorded sprites
        // can be read.
        m_Display->GetSpriteBatch()->Flush();
        return m_Ri.m_LastSprites;
    }

    texturetest::CRecordingFactory m_Factory;
    CLineRecordingRenderInterface m_Ri;
    KavuDx9::CTextureManager* m_Textures = nullptr;
    CDisplay* m_Display = nullptr;
};

TEST_F(DebugDraw, FontTextureIsBuiltAtInit)
{
    ASSERT_TRUE(m_Display->Init(0));
    ASSERT_TRUE(m_Display->HasDebugFont());
    CTexture* font = m_Display->GetDebugFont()->GetDescriptor()->GetOwnedTexture();
    EXPECT_EQ(font->GetWidth(), 256u);
    EXPECT_EQ(font->GetHeight(), 128u);
    auto* data = static_cast<texturetest::CRecordingTextureRenderData*>(font->GetRenderData());
    std::vector<u32> expected(DEBUG_FONT_WIDTH * DEBUG_FONT_HEIGHT);
    BuildDebugFontPixels(expected.data(), DEBUG_FONT_WIDTH);
    // The sizes are compared first, 256 x 128 x 4 = 131072 bytes, so that memcmp cannot read past
    // either buffer.
    ASSERT_EQ(data->m_LastUpload.size(), expected.size() * 4);
    EXPECT_EQ(std::memcmp(data->m_LastUpload.data(), expected.data(), data->m_LastUpload.size()), 0);
}

TEST_F(DebugDraw, TextLaysOutGlyphsWithTabsNewlinesAndUnknownBytes)
{
    ASSERT_TRUE(m_Display->Init(0));
    // The letters after the two hex escapes are deliberate for the compiler: z and y are not hex
    // digits, so each escape ends there. A letter from a to f would become part of the escape.
    const std::vector<SSpriteVertex> quads = TextQuads("a\tb\n\x01z\xC3y", 10.7f, 20.2f, 2.0f);
    EXPECT_EQ(DecodeText(quads), "abzy");
    ASSERT_EQ(quads.size(), 16u);
    // a at the floored pen, b at column 4 (pen moved by 8 x 2 x 3 after a).
    EXPECT_EQ(quads[0].m_X, 9.5f);
    EXPECT_EQ(quads[0].m_Y, 19.5f);
    EXPECT_EQ(quads[4].m_X, 9.5f + 64.0f);
    // After the newline: back to the given x (not floored), 20 pixels down;
    // the control byte and the byte from 128 up advance without a glyph.
    EXPECT_FLOAT_EQ(quads[8].m_X, 10.7f + 16.0f - 0.5f);
    EXPECT_EQ(quads[8].m_Y, 39.5f);
    // Three characters of 16 pixels come before y on this line: the control byte, z and the byte
    // 0xC3.
    EXPECT_FLOAT_EQ(quads[12].m_X, 10.7f + 48.0f - 0.5f);
    // One glyph: 10 x scale pixels, corners top-left, top-right, bottom-right, bottom-left.
    EXPECT_EQ(quads[1].m_X - quads[0].m_X, 20.0f);
    EXPECT_EQ(quads[2].m_Y - quads[1].m_Y, 20.0f);
    EXPECT_EQ(quads[3].m_X, quads[0].m_X);
    EXPECT_EQ(quads[0].m_Z, 0.0f);
    EXPECT_EQ(quads[0].m_W, 1.0f);
    EXPECT_EQ(m_Ri.GetRecords("DrawSprites").back(), "DrawSprites(4,textured,1,4)");
}

TEST_F(DebugDraw, PrintfCutsAt2047CharactersAndNeedsTheFont)
{
    const std::string longText(3000, 'x');
    m_Display->Printf(0, 0, 0xFFFFFFFFu, "%s", longText.c_str()); // before Init: no font, no batch
    EXPECT_EQ(m_Ri.CountRecords("DrawSprites"), 0u);
    ASSERT_TRUE(m_Display->Init(0));
    m_Display->Printf(0, 0, 0xFFFFFFFFu, "%s", longText.c_str());
    // Submits what is still collected. The text may be spread over several draws, so the loop
    // below adds up their quads.
    m_Display->GetSpriteBatch()->ReleaseBuffer();
    u32 quads = 0;
    for (const std::string& record : m_Ri.GetRecords("DrawSprites("))
    {
        // The prefix "DrawSprites(" has 12 characters, and stoul stops at the comma after the quad
        // count.
        quads += u32(std::stoul(record.substr(12)));
    }
    EXPECT_EQ(quads, 2047u);
    // A transparent colour does not blend.
    m_Display->PrintfRelative(0.5f, 0.25f, 0x00FFFFFFu, "%d", 7);
    m_Display->GetSpriteBatch()->Flush();
    EXPECT_EQ(m_Ri.GetRecords("DrawSprites").back(), "DrawSprites(1,textured,0,4)");
    // Relative positions are fractions of the 1000 x 800 back buffer: 500 and 200, each less the
    // half pixel by which glyph quads are shifted.
    EXPECT_EQ(m_Ri.m_LastSprites[0].m_X, 499.5f);
    EXPECT_EQ(m_Ri.m_LastSprites[0].m_Y, 199.5f);
}

TEST_F(DebugDraw, WireShapesDrawTheirStrips)
{
    const u32 red = 0xFFFF0000u;
    struct
    {
        const char* m_Name;
        std::function<void(CDisplay&)> m_Draw;
        // The expected records, in order. The box is a single strip of 16 points, because covering
        // 12 edges without lifting the pen takes 15 segments, three of them retraced. The oriented
        // box uses two closed loops of four points and four separate edges instead.
        Names m_Lines;
    } cases[] = {
        {"sphere radius 0", [&](CDisplay& d) { d.DrawWireSphere(CKVector3(0, 0, 0), 0.0f, &red, true); }, {}},
        {"sphere",
         [&](CDisplay& d) { d.DrawWireSphere(CKVector3(0, 0, 0), 1.0f, &red, true); },
         {"DrawLines3D(55,FFFF0000,0,1,3)", "DrawLines3D(24,FFFF0000,0,1,3)"}},
        {"one-point polyline",
         [&](CDisplay& d)
         {
             // One point makes no line, and a null array is skipped even when the count says 5.
             const CKVector3 p(1, 1, 1);
             d.DrawPolyline3D(&p, 1, &red, false, false);
             d.DrawPolyline3D(nullptr, 5, &red, false, false);
         },
         {}},
        {"line",
         [&](CDisplay& d) { d.DrawLine(CKVector3(0, 0, 0), CKVector3(1, 0, 0), &red, false); },
         {"DrawLines3D(2,FFFF0000,0,0,4)"}},
        {"box",
         [&](CDisplay& d) { d.DrawBox(CKVector3(0, 0, 0), CKVector3(1, 2, 3), &red, false); },
         {"DrawLines3D(16,FFFF0000,0,0,3)"}},
        {"oriented box",
         [&](CDisplay& d) {
             d.DrawOrientedBox(CKVector3(1, 0, 0), CKVector3(0, 1, 0), CKVector3(0, 0, 1), CKVector3(0, 0, 0), &red,
                               false);
         },
         {"DrawLines3D(4,FFFF0000,1,0,3)", "DrawLines3D(4,FFFF0000,1,0,3)", "DrawLines3D(2,FFFF0000,0,0,3)",
          "DrawLines3D(2,FFFF0000,0,0,3)", "DrawLines3D(2,FFFF0000,0,0,3)", "DrawLines3D(2,FFFF0000,0,0,3)"}},
        {"flat capsule",
         [&](CDisplay& d) { d.DrawWireCapsule(CKVector3(1, 1, 1), CKVector3(1, 1, 1), 1, &red, 0); },
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // The recorder keeps adding to its lists, so both are emptied before each shape.
        m_Ri.ClearRecords();
        m_Ri.m_Lines.clear();
        c.m_Draw(*m_Display);
        EXPECT_EQ(m_Ri.GetRecords("DrawLines3D"), c.m_Lines);
    }
}

TEST_F(DebugDraw, WireShapesLieOnTheirSurfaces)
{
    const u32 white = 0xFFFFFFFFu;
    m_Display->DrawWireSphere(CKVector3(1, 2, 3), 2.0f, &white, false);
    m_Display->DrawWireCapsule(CKVector3(0, 0, 0), CKVector3(0, 0, 4), 1.0f, &white, false);
    // Two strips for the sphere and eight for the capsule; the loops below rely on this order.
    ASSERT_EQ(m_Ri.m_Lines.size(), 2u + 8u);
    for (u32 i = 0; i < 2; ++i)
    {
        for (const CKVector3& p : m_Ri.m_Lines[i].m_Points)
        {
            const CKVector3 d = p - CKVector3(1, 2, 3);
            EXPECT_NEAR(std::sqrt(d.Dot(d)), 2.0f, 1e-5f);
        }
    }
    for (u32 i = 2; i < m_Ri.m_Lines.size(); ++i)
    {
        for (const CKVector3& p : m_Ri.m_Lines[i].m_Points)
        {
            // Distance to the axis segment from (0, 0, 0) to (0, 0, 4).
            const f32 z = std::fmax(0.0f, std::fmin(4.0f, p.z));
            const CKVector3 d = p - CKVector3(0, 0, z);
            EXPECT_NEAR(std::sqrt(d.Dot(d)), 1.0f, 1e-5f);
        }
    }
    // The box of an AABB passes its centre and half size.
    m_Ri.m_Lines.clear();
    CAabb box;
    box.m_Centre = CKVector3(1, 1, 1);
    box.m_HalfSize = CKVector3(1, 2, 3);
    m_Display->DrawAabb(box, &white, false);
    ASSERT_EQ(m_Ri.m_Lines.size(), 1u);
    // Centre less half size is (0, -1, -2) and centre plus half size is (2, 3, 4). Both have to
    // occur in the strip, at points 0 and 9.
    EXPECT_EQ(m_Ri.m_Lines[0].m_Points[0], CKVector3(0, -1, -2));
    EXPECT_EQ(m_Ri.m_Lines[0].m_Points[9], CKVector3(2, 3, 4));
}

TEST_F(DebugDraw, TwoDShapesAreClosedPolylines)
{
    m_Display->DrawRect2D(CKVector2(100, 50), 20, 10, 0xFF00FF00u);
    EXPECT_EQ(m_Ri.GetRecords("DrawPolyLine2D"), (Names{"DrawPolyLine2D(4,FF00FF00,1)"}));
    // The position is the centre of the rectangle: 100 less half of 20 is 90, and 50 less half of
    // 10 is 45.
    EXPECT_EQ(m_Ri.m_Points2D[0], CKVector2(90, 45));
    EXPECT_EQ(m_Ri.m_Points2D[2], CKVector2(110, 55));
    m_Display->DrawTriangle2D(CKVector2(0, 0), CKVector2(1, 0), CKVector2(0, 1), 1);
    m_Display->DrawLine2D(CKVector2(0, 0), CKVector2(1, 1), 2);
    // A null array adds no record, so the list below ends with the line.
    m_Display->DrawPolyline2D(nullptr, 3, 3, false);
    EXPECT_EQ(m_Ri.GetRecords("DrawPolyLine2D"),
              (Names{"DrawPolyLine2D(4,FF00FF00,1)", "DrawPolyLine2D(3,00000001,1)", "DrawPolyLine2D(2,00000002,0)"}));
}

TEST(FrameStatistics, FirstFrameOpensTheWindowAndASecondGivesTheAverages)
{
    ASSERT_TRUE(KSystem::SetTickSource(&TestTicks, TICKS_PER_SECOND));
    CFrameStatistics statistics;
    // This call only marks the start of the window and is not counted in it, so its render time of
    // 5 stays out of the average.
    statistics.Update(1000, 0, 5.0f);
    EXPECT_EQ(statistics.GetWindowFrames(), 0);
    for (s64 frame = 1; frame < 60; ++frame)
    {
        // Frame 59 comes 9833333 ticks after the start, still short of a second, so no result may
        // appear yet.
        statistics.Update(1000 + frame * TICKS_PER_SECOND / 60, TICKS_PER_SECOND / 600, 5.0f);
        ASSERT_EQ(statistics.GetFramesPerSecond(), 0.0f) << frame;
    }
    statistics.Update(1000 + TICKS_PER_SECOND, TICKS_PER_SECOND / 600, 8.0f);
    EXPECT_FLOAT_EQ(statistics.GetFramesPerSecond(), 60.0f);
    // One second less 60 waits of 1/600 s, over 60 frames.
    EXPECT_NEAR(statistics.GetUpdateTime(), 900.0f / 60.0f, 1e-3f);
    // 59 frames of 5 and one of 8 give 303 / 60 = 5.05.
    EXPECT_NEAR(statistics.GetRenderTime(), (59 * 5.0f + 8.0f) / 60.0f, 1e-4f);
    EXPECT_EQ(statistics.GetWindowFrames(), 0);
    // The total includes the opening frame, unlike the window, which has just been reset to 0.
    EXPECT_EQ(statistics.GetTotalFrames(), 61u);
    // The tick source is shared by the whole process, so it is put back for the tests that follow.
    KSystem::SetTickSource(nullptr, 0);
}

TEST(FrameStatistics, TheGpuTimeIsTheWindowsAverageAndZeroWithoutTimers)
{
    ASSERT_TRUE(KSystem::SetTickSource(&TestTicks, TICKS_PER_SECOND));
    CFrameStatistics timed;
    CFrameStatistics untimed;
    for (s64 frame = 0; frame <= 4; ++frame)
    {
        const s64 now = 1000 + frame * TICKS_PER_SECOND / 4;
        // Frame 0 opens the window and its 2.0 is left out. Counting it would give 14 / 5 = 2.8
        // instead of 3.
        timed.Update(now, 0, 5.0f, frame % 2 == 0 ? 2.0f : 4.0f);
        untimed.Update(now, 0, 5.0f);
    }
    EXPECT_NEAR(timed.GetGpuTime(), 3.0f, 1e-5f) << "frames 1 to 4: 4, 2, 4, 2";
    EXPECT_EQ(untimed.GetGpuTime(), 0.0f);
    KSystem::SetTickSource(nullptr, 0);
}

TEST_F(DebugDraw, OverlayShowsTheMeasuredFramesPerSecond)
{
    ASSERT_TRUE(KSystem::SetTickSource(&TestTicks, TICKS_PER_SECOND));
    ASSERT_TRUE(m_Display->Init(0));
    // Starts well after the clock's initial value, so the first frame here opens the window at a
    // known time.
    const s64 start = 5 * TICKS_PER_SECOND;
    for (s64 frame = 0; frame <= 60; ++frame)
    {
        // The clock has to move before the frame begins. The 61 frames span exactly one second,
        // and the last of them closes the window.
        g_Now = start + frame * TICKS_PER_SECOND / 60;
        m_Display->BeginFrame();
        m_Display->EndFrame();
    }
    EXPECT_FLOAT_EQ(m_Display->GetFramesPerSecond(), 60.0f);
    m_Display->SetOverlayFlags(CDisplay::OVERLAY_FPS);
    m_Ri.ClearRecords();
    // The clock stands still for this frame, so the overlay shows the rate measured above.
    m_Display->BeginFrame();
    m_Display->EndFrame();
    EXPECT_EQ(DecodeText(m_Ri.m_LastSprites), "FPS:60");
    // At w x 0.95 - 400 and h x 0.05, scale 1.
    EXPECT_FLOAT_EQ(m_Ri.m_LastSprites[0].m_X, 550.0f - 0.5f);
    EXPECT_FLOAT_EQ(m_Ri.m_LastSprites[0].m_Y, 40.0f - 0.5f);
    EXPECT_EQ(m_Ri.m_LastSprites[1].m_X - m_Ri.m_LastSprites[0].m_X, 10.0f);

    m_Display->SetOverlayFlags(CDisplay::OVERLAY_RESOURCES);
    m_Display->SetDebugFrame(true);
    // Created just before the frame that reads it; the memory figures in the overlay text below
    // are taken while it exists.
    displaytest::CRecordingServices services;
    m_Ri.ClearRecords();
    m_Display->BeginFrame();
    m_Display->EndFrame();
    EXPECT_EQ(m_Ri.GetRecords("DrawPolyLine2D"), (Names{"DrawPolyLine2D(4,FFFFFFFF,1)"}));
    EXPECT_FLOAT_EQ(m_Ri.m_Points2D[0].x, 1000.0f * 0.052083343f);
    EXPECT_FLOAT_EQ(m_Ri.m_Points2D[2].y, 800.0f - 40.0f);
    // Three lines in one run; the last one names the textures' memory.
    const std::string text = DecodeText(m_Ri.m_LastSprites);
    // Line breaks produce no quads, so the decoded lines run straight into each other and "3KB" is
    // followed at once by "Geom".
    EXPECT_EQ(text.substr(0, 13), "Anims:3KBGeom");
    EXPECT_NE(text.find("Geoms:5KB"), std::string::npos);
    EXPECT_NE(text.find("Textures:"), std::string::npos);
    KSystem::SetTickSource(nullptr, 0);
}

} // namespace
