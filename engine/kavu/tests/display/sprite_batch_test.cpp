// Sprite and line batches on the recording back end: runs split by buffer
// size and state, buffer hand-over behind the drawing commands, line strips
// sharing headers, polylines split across buffers, and a buffer never
// written past its end.
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/display/kavu_sprite_batch.h"
#include "tests/support/display_test_support.h"
#include "tests/support/texture_test_support.h"

#include "jx_core/math/jx_random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kavu;
using displaytest::CCommandRing;
using displaytest::CLineRecordingRenderInterface;
using Names = std::vector<std::string>;

namespace
{

// Feeds the sprite and line batches known traffic and compares the draws that reach the recording
// render interface. Quads or lines gather in a run until a state change, a full buffer or a flush
// closes it, and a buffer is given up behind the draws that read it. Tests that care about command
// order put a CCommandRing in scope and read the queued names through Drain; the others look at
// the records straight after the flush. The fixture supplies two small textures, so that runs can
// differ by texture alone.
class Batches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Textures = new KavuDx9::CTextureManager();
        m_Textures->CreateEmptyTexture("batch_a", false, 8, 8, CTexture::eFormatARGB32, &m_A);
        m_Textures->CreateEmptyTexture("batch_b", false, 8, 8, CTexture::eFormatARGB32, &m_B);
    }
    // The handles are members and would outlive the manager, so they are released by hand before
    // it is deleted. The flush comes last because the manager leaves deletions queued.
    void TearDown() override
    {
        m_A.Release();
        m_B.Release();
        delete m_Textures;
        m_Ri.FlushGPU(true);
    }
    // Sprite i is centred on x = i, so a vertex position tells which sprite it came from. The
    // state is set before the quad is taken, since a change of state closes the run that the quad
    // would otherwise join.
    void AddSprites(CSprite2DBatch& batch, u32 count, bool alternate)
    {
        for (u32 i = 0; i < count; ++i)
        {
            batch.SetState(alternate && (i & 1) != 0 ? m_B : m_A, false, 1);
            CSprite2D sprite;
            sprite.SetPosition(CKVector2(f32(i), 0));
            sprite.BuildVertices(batch.AllocQuad());
        }
    }

    texturetest::CRecordingFactory m_Factory;
    CLineRecordingRenderInterface m_Ri;
    KavuDx9::CTextureManager* m_Textures = nullptr;
    TTextureHandle m_A;
    TTextureHandle m_B;
};

TEST_F(Batches, FullSpriteBufferIsFlushedAndHandedOverBehindItsRun)
{
    CCommandRing ring;
    CSprite2DBatch batch(256);
    AddSprites(batch, 300, false);
    // Quad 257 finds the 256-quad buffer full, so the run is queued first and the buffer's release
    // after it. In the other order the draw would read freed vertices.
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandRenderSprite2D", "CFreeRenderCommand"}));
    EXPECT_EQ(m_Ri.GetRecords("DrawSprites"), (Names{"DrawSprites(256,textured,0,1)"}));
    // Releasing also draws what is pending: 300 - 256 = 44 sprites from the second buffer.
    batch.ReleaseBuffer();
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandRenderSprite2D", "CFreeRenderCommand"}));
    EXPECT_EQ(m_Ri.GetRecords("DrawSprites").back(), "DrawSprites(44,textured,0,1)");
    // The last run's vertices are those of sprites 256 to 299, in order.
    ASSERT_EQ(m_Ri.m_LastSprites.size(), 44u * 4);
    EXPECT_EQ(m_Ri.m_LastSprites[0].m_X, 256.0f - 50.0f - 0.5f);
    EXPECT_FALSE(batch.HasBuffer());
    // The batch lets go of its texture too, so an idle batch does not keep one alive.
    EXPECT_EQ(batch.GetTexture().GetDescriptor(), nullptr);
}

TEST_F(Batches, EveryStateChangeEndsARun)
{
    CSprite2DBatch batch(256);
    AddSprites(batch, 6, true);
    batch.Flush();
    EXPECT_EQ(m_Ri.CountRecords("DrawSprites(1,"), 6u);
    // Setting the same state again keeps the run open.
    m_Ri.ClearRecords();
    for (u32 i = 0; i < 3; ++i)
    {
        // The first call differs from the state left by the sprites above, but nothing is pending
        // then, so no extra draw appears. The quads stay unfilled because only their count is
        // checked.
        batch.SetState(m_A, true, 4);
        batch.AllocQuad();
    }
    batch.ReleaseBuffer();
    EXPECT_EQ(m_Ri.GetRecords("DrawSprites"), (Names{"DrawSprites(3,textured,1,4)"}));
}

TEST_F(Batches, SpriteAlphaDecidesTheBlendingFlag)
{
    struct
    {
        // Alpha alone decides: 0xFE is the highest value that still asks for blending, and black
        // or white makes no difference. The -1 is the sprite's default blending mode.
        u32 m_Colour;
        const char* m_Expected;
    } cases[] = {
        {0xFFFFFFFFu, "DrawSprites(1,untextured,0,-1)"},
        {0xFE000000u, "DrawSprites(1,untextured,1,-1)"},
        {0x00FFFFFFu, "DrawSprites(1,untextured,1,-1)"},
    };
    CDisplay display;
    ASSERT_TRUE(display.Init(0));
    for (const auto& c : cases)
    {
        m_Ri.ClearRecords();
        CSprite2D sprite;
        sprite.SetColour(c.m_Colour);
        display.DrawSprite(sprite);
        // DrawSprite only adds to the batch, so the record appears after this flush.
        display.GetSpriteBatch()->Flush();
        EXPECT_EQ(m_Ri.GetRecords("DrawSprites"), (Names{c.m_Expected})) << std::hex << c.m_Colour;
    }
}

TEST_F(Batches, LinesOfOneColourShareAStripAndAColourChangeStartsAnother)
{
    CLineBatch lines;
    for (int i = 0; i < 10; ++i)
    {
        lines.AddLine(true, 0xFF00FF00u, CKVector3(f32(i), 0, 0), CKVector3(f32(i), 1, 0));
    }
    lines.AddLine(true, 0xFFFF0000u, CKVector3(0, 0, 0), CKVector3(0, 0, 1));
    lines.AddLine(false, 0xFFFF0000u, CKVector3(0, 0, 0), CKVector3(0, 0, 1));
    lines.Flush();
    // The record lists point count, colour, closed, depth test and kind. Ten segments of one
    // colour make 20 points in one draw; the last two lines share a colour but differ in depth
    // test, so they stay apart.
    EXPECT_EQ(m_Ri.GetRecords("DrawLines3D"), (Names{"DrawLines3D(20,FF00FF00,0,1,4)", "DrawLines3D(2,FFFF0000,0,1,4)",
                                                     "DrawLines3D(2,FFFF0000,0,0,4)"}));
    // Each segment is written end point b first.
    EXPECT_EQ(m_Ri.m_Lines[0].m_Points[0].y, 1.0f);
    EXPECT_EQ(m_Ri.m_Lines[0].m_Points[1].y, 0.0f);
    EXPECT_EQ(m_Ri.m_Lines[0].m_Points[19].x, 9.0f);
}

TEST_F(Batches, LongPolylineGetsOneBufferOfItsOwnSize)
{
    std::vector<CKVector3> points(2000);
    for (u32 i = 0; i < points.size(); ++i)
    {
        points[i] = CKVector3(f32(i), 0, 0);
    }
    CLineBatch lines;
    lines.AddPolyline(2000, points.data(), 0xFFFFFFFFu, true, false);
    // A point takes 12 bytes and a strip header 8, so this buffer holds exactly the one polyline,
    // 24008 bytes.
    EXPECT_EQ(lines.GetBufferSize(), 2000u * 12 + 8);
    lines.Flush();
    EXPECT_EQ(m_Ri.GetRecords("DrawLines3D"), (Names{"DrawLines3D(2000,FFFFFFFF,1,0,3)"}));
}

TEST_F(Batches, PolylineThatDoesNotFitSplitsIntoStripsSharingAPoint)
{
    CLineBatch lines;
    std::vector<CKVector3> first(1000, CKVector3(0, 0, 0));
    lines.AddPolyline(1000, first.data(), 0xFF000001u, false, false);
    std::vector<CKVector3> second(100);
    for (u32 i = 0; i < second.size(); ++i)
    {
        second[i] = CKVector3(f32(i), 0, 0);
    }
    // 1024 x 12 + 8 bytes: 1000 vertices and two headers leave room for 23.
    lines.AddPolyline(100, second.data(), 0xFF000002u, true, false);
    lines.ReleaseBuffer();
    ASSERT_EQ(m_Ri.m_Lines.size(), 3u);
    const auto& a = m_Ri.m_Lines[1];
    const auto& b = m_Ri.m_Lines[2];
    // The first polyline uses 8 + 12000 of 12296 bytes, leaving 288; after another header, 280
    // bytes hold 23 points. The second strip starts again at point 22, so that no gap shows, and
    // takes 100 - 22 = 78 points.
    EXPECT_EQ(a.m_Points.size(), 23u);
    EXPECT_FALSE(a.m_Closed);
    EXPECT_TRUE(b.m_Closed);
    EXPECT_EQ(b.m_Points.size(), 78u);
    EXPECT_EQ(b.m_Points.front().x, a.m_Points.back().x);
    EXPECT_EQ(b.m_Points.back().x, 99.0f);
}

TEST_F(Batches, LineFlushWithNothingPendingKeepsTheBufferAndQueuesNothing)
{
    CCommandRing ring;
    CLineBatch lines;
    std::vector<CKVector3> points(1021, CKVector3(1, 2, 3));
    lines.AddPolyline(1021, points.data(), 0xFFFFFFFFu, false, false);
    lines.Flush();
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandRenderBatchLine"}));
    ASSERT_TRUE(lines.HasBuffer());
    // 12296 - (8 + 1021 * 12) = 36 bytes. The line added later needs 8 + 2 * 12 = 32 of them,
    // which leaves 4.
    EXPECT_EQ(lines.GetBufferSize() - lines.GetWriteOffset(), 36u);
    lines.Flush();
    EXPECT_TRUE(ring.Drain().empty());
    EXPECT_TRUE(lines.HasBuffer());
    // The rest of the buffer still takes a header and one segment.
    lines.AddLine(false, 0xFFFFFFFFu, CKVector3(0, 0, 0), CKVector3(1, 1, 1));
    EXPECT_EQ(lines.GetBufferSize() - lines.GetWriteOffset(), 4u);
    lines.ReleaseBuffer();
    // Both runs sat in one buffer, so it is freed once, after the second draw.
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandRenderBatchLine", "CFreeRenderCommand"}));
    EXPECT_EQ(m_Ri.GetRecords("DrawLines3D"),
              (Names{"DrawLines3D(1021,FFFFFFFF,0,0,3)", "DrawLines3D(2,FFFFFFFF,0,0,4)"}));
}

TEST_F(Batches, RandomLineTrafficNeverRunsPastTheBufferAndDrawsEveryVertex)
{
    CKRandom random(1234);
    // Buffers this small make nearly every polyline, at 2 to 201 points, meet a buffer end. The
    // fixed seed repeats the same traffic on each run.
    for (u32 minimum : {2u, 5u, 64u})
    {
        SCOPED_TRACE(minimum);
        m_Ri.m_Lines.clear();
        CLineBatch lines(minimum);
        u32 expectedSegments = 0;
        u32 expectedPolylinePoints = 0;
        u32 polylines = 0;
        std::vector<CKVector3> points(300, CKVector3(0.5f, 0.5f, 0.5f));
        for (u32 step = 0; step < 2000; ++step)
        {
            const u32 colour = 0xFF000000u | (random.NextU32() % 3);
            const u32 what = random.NextU32() % 10;
            if (what < 6)
            {
                lines.AddLine((what & 1) != 0, colour, points[0], points[1]);
                // Counted in points, two to a line, to match the sizes of the drawn lists.
                expectedSegments += 2;
            }
            else if (what < 9)
            {
                const u32 count = 2 + random.NextU32() % 200;
                lines.AddPolyline(count, points.data(), colour, true, false);
                expectedPolylinePoints += count;
                polylines += 1;
            }
            else
            {
                lines.Flush();
            }
            ASSERT_LE(lines.GetWriteOffset(), lines.GetBufferSize());
        }
        lines.ReleaseBuffer();
        u32 segments = 0;
        u32 stripPoints = 0;
        u32 strips = 0;
        for (const auto& drawn : m_Ri.m_Lines)
        {
            ASSERT_GE(drawn.m_Points.size(), 2u);
            (drawn.m_Kind == LINE_KIND_LIST ? segments : stripPoints) += u32(drawn.m_Points.size());
            // Strips beyond one per polyline are splits. A polyline of 100 points drawn as 23 and
            // 78 gives 101 points in two strips, and 101 - (2 - 1) is 100 again.
            strips += drawn.m_Kind == LINE_KIND_STRIP;
        }
        EXPECT_EQ(segments, expectedSegments);
        // Every split repeats one point.
        EXPECT_EQ(stripPoints - (strips - polylines), expectedPolylinePoints);
    }
}

} // namespace
