// Render states and 2-D drawing of the device render interface, by the
// pixels they leave: every blending mode over a known background, the alpha
// test at its thresholds, culling with and without inversion, sprites with
// sub-rectangles, rotation and tint, primitives, poly-lines (closed and over
// the scratch limit) and Flash masks, one and nested.
#include "tests/support/render_device_test_support.h"

#include <cmath>

using namespace rdtest;

namespace
{

// The three channels differ, so a blend that mixes up channels or factors gives a visibly
// different colour.
constexpr u32 BACKGROUND = 0xFF4080C0u;
constexpr u32 STATES_RED = 0xFFFF0000u, STATES_GREEN = 0xFF00FF00u, STATES_BLUE = 0xFF0000FFu,
              STATES_WHITE = 0xFFFFFFFFu, STATES_BLACK = 0xFF000000u;

// Every test here runs on a fresh 64 x 64 frame started by SetUp, so the bodies begin directly
// with states and drawing.
class Dx9RenderStates : public RenderDeviceTest
{
protected:
    void SetUp() override { Start(64, 64); }

    // Draws one untextured quad, so the pixel depends only on vertex colour, blending mode and
    // what is already there. It opens no frame itself and must be called while 2-D drawing is
    // active, as inside Frame2D. The default mode 1 overwrites the background, alpha included.
    void FillRect(f32 x, f32 y, f32 w, f32 h, u32 colour, s32 mode = 1)
    {
        Kavu::SSpriteVertex quad[4];
        Quad(quad, x, y, w, h, colour);
        m_Ri->DrawSprites(quad, 1, nullptr, false, mode);
    }
};

TEST_F(Dx9RenderStates, BlendingModesCombineSourceAndBackgroundAsMapped)
{
    // Source red at alpha 192 over BACKGROUND (0x40, 0x80, 0xC0, alpha 255).
    struct SCase
    {
        s32 m_Mode;
        u32 m_Colour;     // what the window shows
        s32 m_SceneAlpha; // alpha left in the scene target, -1: not checked
    };
    // Alpha 192 is about 0.753. Mode 4 mixes by it: red 255 * 0.753 + 64 * 0.247 = 208 (0xD0),
    // green 128 * 0.247 = 32 (0x20), blue 192 * 0.247 = 47 (0x2F). Mode 8 adds and saturates red
    // at 0xFF. Mode 16 multiplies, which leaves only the background's red, 0x40. In mode 256 green
    // is 128 * 0.753 = 96 (0x60). Mode 128 shows the colour of mode 4 but leaves alpha 255 - 192 =
    // 63.
    const SCase cases[] = {
        {1, 0xFFFF0000u, 192},   {2, 0xFFFF0000u, 192},  {4, 0xFFD0202Fu, -1},   {8, 0xFFFF80C0u, -1},
        {2048, 0xFFFF80C0u, -1}, {16, 0xFF400000u, -1},  {32, 0xFFD0202Fu, -1},  {64, 0xFFFF202Fu, -1},
        {128, 0xFFD0202Fu, 63},  {256, 0xFFFF6091u, -1}, {512, 0xFFFF80C0u, -1}, {1024, 0xFFFF202Fu, -1},
    };
    m_Ri->m_ClearColour = BACKGROUND;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Mode);
        Frame2D([&] { FillRect(0, 0, 32, 32, 0xC0FF0000u, c.m_Mode); });
        const SImage front = ReadFront();
        EXPECT_TRUE(SameColour(front.At(10, 10), c.m_Colour));
        // Outside the rectangle the background must survive whatever the mode.
        EXPECT_TRUE(SameColour(front.At(50, 50), BACKGROUND));
        if (c.m_SceneAlpha >= 0)
        {
            // Alpha is read from the scene target, not the front image, and may be off by 2 for
            // rounding.
            EXPECT_NEAR(c.m_SceneAlpha, s32(ReadScene().At(10, 10) >> 24), 2);
        }
    }
}

TEST_F(Dx9RenderStates, UnknownBlendingModeKeepsTheDeviceBlending)
{
    m_Ri->m_ClearColour = BACKGROUND;
    Frame2D(
        [&]
        {
            FillRect(0, 0, 16, 16, 0xC0FF0000u, 4);
            // Mode 3 is not one of the mapped modes. It is drawn straight after mode 4 in the same
            // frame, so it should blend exactly as mode 4 did; falling back to overwriting would
            // give pure red instead.
            FillRect(16, 0, 16, 16, 0xC0FF0000u, 3);
        });
    const SImage front = ReadFront();
    EXPECT_TRUE(SameColour(front.At(20, 8), 0xFFD0202Fu));
}

TEST_F(Dx9RenderStates, AlphaTestPassesAboveItsReference)
{
    struct SCase
    {
        s32 m_Mode;
        u32 m_Alpha;
        bool m_Drawn;
    };
    // The comparison is strictly greater: modes 2, 64 and 512 reject 128 and pass 129, while mode
    // 32 has a reference of 1 and so rejects 1 and passes 2.
    const SCase cases[] = {{2, 127, false}, {2, 128, false}, {2, 129, true},    {64, 128, false}, {64, 129, true},
                           {32, 1, false},  {32, 2, true},   {512, 128, false}, {512, 129, true}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_Mode << " alpha " << c.m_Alpha);
        Frame2D([&] { FillRect(0, 0, 16, 16, (c.m_Alpha << 24) | 0x00FFFFFFu, c.m_Mode); });
        // Tolerance 0 is needed here: white blended at alpha 2 over black leaves only about 2 in
        // each channel, which still counts as drawn.
        const bool drawn = !SameColour(ReadFront().At(8, 8), STATES_BLACK, 0);
        EXPECT_EQ(c.m_Drawn, drawn);
    }
}

TEST_F(Dx9RenderStates, AutomaticBlendingFollowsTheTextureAlphaModeAndTheCaller)
{
    // White at alpha 0x80 over black gives 0x80 grey when blended and full white when not, so one
    // pixel answers the question.
    const std::vector<u32> half(4, 0x80FFFFFFu);
    struct SCase
    {
        u32 m_AlphaMode;
        bool m_HasAlpha;
        bool m_Blended;
    };
    // Alpha mode 0 follows the caller's flag. Modes 1 and 3 blend even though the caller reports
    // no alpha, and mode 4 stays opaque in the case tried.
    for (const SCase& c : {SCase{0, false, false}, SCase{0, true, true}, SCase{1, false, true}, SCase{3, false, true},
                           SCase{4, false, false}})
    {
        SCOPED_TRACE(testing::Message() << "alpha mode " << c.m_AlphaMode << " has alpha " << c.m_HasAlpha);
        Kavu::CTexture* texture = MakeTexture("half", 2, 2, half, c.m_AlphaMode);
        Kavu::CTextureHandle handle(texture);
        Frame2D(
            [&]
            {
                Kavu::SSpriteVertex quad[4];
                Quad(quad, 0, 0, 16, 16, STATES_WHITE);
                // Mode -1 asks for the automatic choice; any explicit mode would bypass what is
                // tested.
                m_Ri->DrawSprites(quad, 1, &handle, c.m_HasAlpha, -1);
            });
        const u32 pixel = ReadFront().At(8, 8);
        EXPECT_TRUE(SameColour(pixel, c.m_Blended ? 0xFF808080u : STATES_WHITE)) << std::hex << pixel;
    }
}

TEST_F(Dx9RenderStates, CullingModesCullTheMappedWinding)
{
    // Clockwise on screen (y down).
    const Kavu::SSpriteVertex triangle[3] = {
        {0, 0, 0, 1, STATES_GREEN, 0, 0}, {32, 0, 0, 1, STATES_GREEN, 0, 0}, {0, 32, 0, 1, STATES_GREEN, 0, 0}};
    struct SCase
    {
        s32 m_Mode;
        bool m_Inverse;
        bool m_Drawn;
    };
    // Mode 2 culls this clockwise triangle and mode 4 keeps it; inversion swaps the two. Modes 1
    // and 3 draw it.
    for (const SCase& c : {SCase{1, false, true}, SCase{2, false, false}, SCase{2, true, true}, SCase{4, false, true},
                           SCase{4, true, false}, SCase{3, false, true}})
    {
        SCOPED_TRACE(testing::Message() << c.m_Mode << (c.m_Inverse ? " inverse" : ""));
        Frame2D(
            [&]
            {
                // Set before SetCullingMode so that the flag is in place when the mode is applied,
                // and cleared again below so that later drawing is not inverted.
                m_Ri->m_InverseCulling = c.m_Inverse;
                m_Ri->SetCullingMode(c.m_Mode);
                // Raw primitives do not go through DrawSprites, so the sprite shaders are set by
                // hand first.
                m_Ri->SetSpriteShaders();
                m_Ri->DrawPrimitive2D(0, triangle, 3);
                m_Ri->m_InverseCulling = false;
            });
        EXPECT_EQ(c.m_Drawn, SameColour(ReadFront().At(5, 5), STATES_GREEN));
    }
}

TEST_F(Dx9RenderStates, SpritesTakeSubRectanglesRotationAndTint)
{
    // Four 8 x 8 blocks, red, green / blue, white, drawn 1:1.
    std::vector<u32> blocks(16 * 16);
    for (u32 y = 0; y < 16; ++y)
    {
        for (u32 x = 0; x < 16; ++x)
        {
            blocks[y * 16 + x] = y < 8 ? (x < 8 ? STATES_RED : STATES_GREEN) : (x < 8 ? STATES_BLUE : STATES_WHITE);
        }
    }
    Kavu::CTexture* texture = MakeTexture("quads", 16, 16, blocks);
    Kavu::CTextureHandle handle(texture);
    Frame2D(
        [&]
        {
            Kavu::SSpriteVertex quads[12];
            Quad(quads, 0, 0, 8, 8, STATES_WHITE, 0.5f, 0.0f, 1.0f, 0.5f); // the green texel only
            Quad(quads + 4, 16, 0, 16, 16, 0xFF808080u);                   // tinted grey
            // Turned a quarter clockwise: corner 0 (top-left) goes to the top right.
            Quad(quads + 8, 32, 0, 16, 16, STATES_WHITE);
            // The loop overwrites the positions it reads: by the time corner 3 needs corner 0's
            // place, corner 0 has already moved. Hence the copy.
            const Kavu::SSpriteVertex straight[4] = {quads[8], quads[9], quads[10], quads[11]};
            // Corners run clockwise from the top left. Each takes the position of the next but
            // keeps its texture coordinates, so the picture turns with them: corner 3, bottom
            // left, moves to the top left.
            for (u32 i = 0; i < 4; ++i)
            {
                quads[8 + i].m_X = straight[(i + 1) % 4].m_X;
                quads[8 + i].m_Y = straight[(i + 1) % 4].m_Y;
            }
            // All three sprites share one call, so sub-rectangle, tint and rotation must be
            // carried by each sprite's own vertices.
            m_Ri->DrawSprites(quads, 3, &handle, false, 1);
        });
    const SImage front = ReadFront();
    EXPECT_TRUE(SameColour(front.At(1, 1), STATES_GREEN));
    EXPECT_TRUE(SameColour(front.At(6, 6), STATES_GREEN));
    // The same grey tint turns the red block into 0x800000 and the white block into 0x808080.
    EXPECT_TRUE(SameColour(front.At(17, 1), 0xFF800000u));
    EXPECT_TRUE(SameColour(front.At(30, 14), 0xFF808080u));
    // The blue block was the bottom-left corner: now top-left.
    EXPECT_TRUE(SameColour(front.At(33, 1), STATES_BLUE));
    EXPECT_TRUE(SameColour(front.At(46, 1), STATES_RED));
    EXPECT_TRUE(SameColour(front.At(46, 14), STATES_GREEN));
    EXPECT_TRUE(SameColour(front.At(33, 14), STATES_WHITE));
}

TEST_F(Dx9RenderStates, PrimitiveKindsDrawTheirCountsAndUnknownKindsNothing)
{
    const Kavu::SSpriteVertex strip[4] = {{0, 0, 0, 1, STATES_BLUE, 0, 0},
                                          {16, 0, 0, 1, STATES_BLUE, 0, 0},
                                          {0, 16, 0, 1, STATES_BLUE, 0, 0},
                                          {16, 16, 0, 1, STATES_BLUE, 0, 0}};
    u32 draws = 0;
    Frame2D(
        [&]
        {
            m_Ri->SetSpriteShaders();
            const u32 before = m_Ri->GetDrawCount();
            // Kind 5 is not a known primitive kind. Like the short triangle list after it, it must
            // be dropped without reaching the device.
            m_Ri->DrawPrimitive2D(5, strip, 4);
            m_Ri->DrawPrimitive2D(0, strip, 2); // not one whole triangle
            // The difference is taken before the valid strip is drawn, so it covers just the two
            // rejected calls.
            draws = m_Ri->GetDrawCount() - before;
            // Kind 1 reads the vertices as a strip, so four of them make two triangles and fill
            // the 16 x 16 square.
            m_Ri->DrawPrimitive2D(1, strip, 4);
        });
    EXPECT_EQ(0u, draws);
    const SImage front = ReadFront();
    EXPECT_TRUE(SameColour(front.At(3, 12), STATES_BLUE));
    EXPECT_TRUE(SameColour(front.At(12, 3), STATES_BLUE));
}

// Walks down column x from y0 to y1, both ends included, and stops at the first match. Callers
// give a few rows of slack, because a line may be rasterised one row beside its ideal place. Both
// ends must lie inside the image.
bool RowHas(const SImage& image, u32 x, u32 y0, u32 y1, u32 colour)
{
    for (u32 y = y0; y <= y1; ++y)
    {
        if (SameColour(image.At(x, y), colour))
        {
            return true;
        }
    }
    return false;
}

TEST_F(Dx9RenderStates, PolyLinesCloseWhenAskedAndStopAtTheScratchLimit)
{
    const CKVector2 square[4] = {{8, 8}, {40, 8}, {40, 40}, {8, 40}};
    std::vector<CKVector2> many(147);
    // A zigzag between x = 50 and x = 60, sinking from y = 2 to 2 + 145 * 0.4 = 60. It never goes
    // left of column 50, which keeps the columns searched for stray red empty.
    for (u32 i = 0; i < 146; ++i)
    {
        many[i] = CKVector2(50.0f + f32(i % 2) * 10.0f, 2.0f + f32(i) * 0.4f);
    }
    many[146] = CKVector2(0.0f, 60.0f); // beyond the 146 points that fit
    Frame2D(
        [&]
        {
            m_Ri->DrawPolyLine2D(square, 4, STATES_GREEN, true);
            // Closing is requested here too. A segment to (0, 60), or one from there back to (50,
            // 2), would run through the columns left of 48.
            m_Ri->DrawPolyLine2D(many.data(), 147, STATES_RED, true);
        });
    const SImage front = ReadFront();
    EXPECT_TRUE(RowHas(front, 24, 7, 9, STATES_GREEN));   // top edge
    EXPECT_TRUE(RowHas(front, 24, 39, 41, STATES_GREEN)); // bottom edge
    bool closingEdge = false;                             // left edge: only the closing line draws it
    for (u32 x = 7; x <= 9; ++x)
    {
        closingEdge = closingEdge || SameColour(front.At(x, 24), STATES_GREEN);
    }
    EXPECT_TRUE(closingEdge);
    // The middle stays black: the square is an outline, not a filled shape.
    EXPECT_TRUE(SameColour(front.At(24, 24), STATES_BLACK));
    u32 stray = 0; // neither the 147th point nor a closing line back to the first
    for (u32 y = 0; y < 64; ++y)
    {
        for (u32 x = 0; x < 48; ++x)
        {
            stray += SameColour(front.At(x, y), STATES_RED) ? 1 : 0;
        }
    }
    EXPECT_EQ(0u, stray);
    // Without this check the stray count would also be 0 if the long line had been dropped
    // altogether.
    EXPECT_TRUE(RowHas(front, 55, 2, 60, STATES_RED));
}

TEST_F(Dx9RenderStates, FlashMaskClipsToOneMaskAndNestedMasksToTheirIntersection)
{
    // The masks are checked only with an 8-bit stencil, so the test stops here if the device
    // offers anything else.
    ASSERT_EQ(8u, m_Ri->GetStencilBits());
    Frame2D(
        [&]
        {
            // One mask: the left half.
            m_Ri->FlashBeginMask();
            // Between FlashBeginMask and FlashEndMask a shape only marks the mask and leaves no
            // colour; its white must not show up in the image. Drawing after FlashEndMask is
            // clipped to the marked area.
            FillRect(0, 0, 32, 16, STATES_WHITE);
            m_Ri->FlashEndMask();
            FillRect(0, 0, 64, 16, STATES_GREEN);
            m_Ri->FlashDisableMask();
            // Two levels: columns 0-39 and 24-63 leave 24-39.
            m_Ri->FlashBeginMask();
            FillRect(0, 16, 40, 16, STATES_WHITE);
            m_Ri->FlashEndMask();
            // Beginning a mask while another is active nests it: the depth becomes 2, and only
            // pixels inside both shapes remain drawable.
            m_Ri->FlashBeginMask();
            FillRect(24, 16, 40, 16, STATES_WHITE);
            m_Ri->FlashEndMask();
            EXPECT_EQ(2u, m_Ri->GetFlashMaskDepth());
            FillRect(0, 16, 64, 16, STATES_RED);
            // A single call drops both levels, not just the inner one.
            m_Ri->FlashDisableMask();
            // A mask after the others were switched off starts empty.
            m_Ri->FlashBeginMask();
            FillRect(48, 32, 16, 16, STATES_WHITE);
            m_Ri->FlashEndMask();
            // Covers the full width, so blue outside columns 48 to 63 would mean the new mask is
            // not clipping.
            FillRect(0, 32, 64, 16, STATES_BLUE);
            m_Ri->FlashDisableMask();
            FillRect(0, 48, 8, 8, STATES_WHITE); // unmasked again
        });
    const SImage front = ReadFront();
    EXPECT_TRUE(SameColour(front.At(10, 8), STATES_GREEN));
    EXPECT_TRUE(SameColour(front.At(50, 8), STATES_BLACK));
    // Column 10 is inside the first mask only, column 50 inside the second only, and column 30
    // inside both, so red is expected at column 30 alone.
    EXPECT_TRUE(SameColour(front.At(10, 24), STATES_BLACK));
    EXPECT_TRUE(SameColour(front.At(30, 24), STATES_RED));
    EXPECT_TRUE(SameColour(front.At(50, 24), STATES_BLACK));
    EXPECT_TRUE(SameColour(front.At(56, 40), STATES_BLUE));
    EXPECT_TRUE(SameColour(front.At(30, 40), STATES_BLACK));
    EXPECT_TRUE(SameColour(front.At(4, 52), STATES_WHITE));
}

} // namespace
