/*
 * Checks how a bitmap picks its frame over time, how a grid divides one image into cells, and how
 * frame textures are made. The first two parts work on bitmaps built directly in memory. The
 * texture tests load effect text through the library fixture and read the recording device's calls
 * and live texture count, including when device calls are made to fail.
 */
#include "pyro/bitmap/jx_pyro_bitmap.h"

#include "tests/support/pyro_effect_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PyroParticles;
using PyroTest::CLibraryFixture;
using PyroTest::CReportRecorder;

namespace
{
// The cases fill this by position, so the order of the fields matters: {4, 10, false, true} means
// four frames at rate 10, no ping-pong, reversed.
struct SBitmap
{
    s32 frames = 4;
    f32 rate = 10;
    bool pingPong = false;
    bool reverse = false;
    s32 loops = 0;
    bool overLife = false;
};

// A bitmap of `frames` separate frames, animated as asked.
class CAnimated : public CPyroBitmap
{
public:
    explicit CAnimated(const SBitmap& s)
    {
        m_Frames = new CPyroBitmapFrame[size_t(s.frames)];
        m_NumFrames = s.frames;
        m_FrameRate = s.rate;
        m_PingPong = s.pingPong;
        m_Reverse = s.reverse;
        m_Loops = s.loops;
        m_AnimateOverLife = s.overLife;
    }
};
} // namespace

TEST(PyroBitmap, FrameAtFollowsRateLoopsPingPongAndLife)
{
    struct Case
    {
        const char* what;
        SBitmap bitmap;
        s32 start;
        f32 age;
        f32 relative;
        s32 frame;
    };
    // Without over-life, age * rate steps are added to the start frame: 0.25 s * 10 = 2.5 gives
    // frame 2, and 0.45 s gives step 4, which wraps to 0. Reversed, step 1 counts back from the
    // last frame: 3 - 1 = 2. With over-life the age is ignored: 0.3 * 5 frames * 2 loops = 3, and
    // 0.5 gives 5, which wraps to 0. A NaN relative age falls back to the start frame.
    const Case cases[] = {
        {"one frame", {1, 10}, 0, 5.0f, 0.5f, 0},
        {"rate 10 at 0.25 s", {4, 10}, 0, 0.25f, 0, 2},
        {"rate 10 at 0.45 s wraps", {4, 10}, 0, 0.45f, 0, 0},
        {"rate 0 keeps the start", {4, 0}, 3, 9.0f, 0, 3},
        {"start past the end is the last frame", {4, 0}, 9, 0, 0, 3},
        {"reverse", {4, 10, false, true}, 0, 0.1f, 0, 2},
        {"one loop, before its end", {4, 10, false, false, 1}, 0, 0.35f, 0, 3},
        {"one loop, then 0 for good", {4, 10, false, false, 1}, 0, 0.4f, 0, 0},
        {"one loop, long after", {4, 10, false, false, 1}, 0, 7.7f, 0, 0},
        {"over life, loops 2, at 0.5", {5, 10, false, false, 2, true}, 0, 99.0f, 0.5f, 0},
        {"over life, loops 2, at 0.3", {5, 10, false, false, 2, true}, 0, 99.0f, 0.3f, 3},
        {"over life, NaN age", {5, 10, false, false, 0, true}, 2, 0, std::nanf(""), 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CAnimated b(c.bitmap);
        EXPECT_EQ(FrameAt(c.start, b, c.age, c.relative), c.frame);
    }

    // Ping-pong over h = 0 .. 6 (rate 1, one frame per second).
    CAnimated pingPong(SBitmap{4, 1, true});
    std::vector<s32> frames;
    for (s32 h = 0; h <= 6; ++h)
        frames.push_back(FrameAt(0, pingPong, f32(h), 0));
    // The period is 2 * (4 - 1) = 6 steps, so neither end frame is shown twice in a row.
    EXPECT_EQ(frames, (std::vector<s32>{0, 1, 2, 3, 2, 1, 0}));
}

TEST(PyroBitmap, GridRectanglesAndAspects)
{
    struct Case
    {
        s32 columns, rows;
        f32 scaleX, scaleY;
    };
    // The longer side of a cell keeps scale 1. With 4 columns and 2 rows a cell is half as wide as
    // it is high, so x gets 2 / 4 = 0.5. Counts of zero or below leave both scales at 1.
    for (Case c : {Case{4, 2, 0.5f, 1.0f}, Case{2, 4, 1.0f, 0.5f}, Case{3, 3, 1.0f, 1.0f}, Case{0, 4, 1.0f, 1.0f},
                   Case{4, -2, 1.0f, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
        CPyroBitmap b;
        b.m_Grid = true;
        b.m_GridColumns = c.columns;
        b.m_GridRows = c.rows;
        b.ComputeAspect();
        EXPECT_EQ(b.m_ScaleX, c.scaleX);
        EXPECT_EQ(b.m_ScaleY, c.scaleY);
        // A grid of no columns or rows is drawn as separate frames.
        EXPECT_EQ(b.IsGrid(), c.columns > 0 && c.rows > 0);
    }
    CPyroBitmap grid;
    grid.m_Grid = true;
    grid.m_GridColumns = 4;
    grid.m_GridRows = 2;
    // Frame 5 of 4 columns is column 5 % 4 = 1 and row 5 / 4 = 1, so it starts at 0.25 across and
    // 0.5 down.
    SPyroFrameRect r = grid.FrameRect(5);
    EXPECT_EQ(r.m_Width, 0.25f);
    EXPECT_EQ(r.m_Height, 0.5f);
    EXPECT_EQ(r.m_Left, 0.25f);
    EXPECT_EQ(r.m_Top, 0.5f);
    EXPECT_EQ(grid.GetFrameCount(), 8);

    CPyroBitmap zero;
    zero.m_Grid = true;
    zero.m_GridColumns = 0;
    zero.m_GridRows = 3;
    // With zero columns the cell arithmetic would divide by zero; the whole image is returned
    // instead, and FrameAt gives 0 whatever the start frame.
    SPyroFrameRect whole = zero.FrameRect(5);
    EXPECT_EQ(whole.m_Width, 1.0f);
    EXPECT_EQ(whole.m_Left, 0.0f);
    EXPECT_EQ(zero.GetFrameCount(), 0);
    EXPECT_EQ(FrameAt(2, zero, 1.0f, 0.5f), 0);
}

TEST(PyroBitmap, FramelessBitmapIsDrawnAsNone)
{
    CLibraryFixture f;
    CPyroFile* file = f.LoadText(PyroTest::OneLayerEffect(
        "", "", "bitmap=\"1\"", R"(<curve of="Life" value="100"/><curve of="Number" value="100"/>)",
        R"(<bitmap id="1" name="none" rate="10" random-start="1"/>)"));
    ASSERT_NE(file, nullptr);
    file->CreateTextures();
    EXPECT_EQ(f.m_Device.m_LiveTextures, 0);
    auto e = f.Instance(file);
    const CPyroParticleLayer& layer = e->GetLayer(0);
    // With no frame to measure, the layer takes 64 by 64 as its frame size.
    EXPECT_EQ(layer.m_FrameWidth, 64.0f);
    EXPECT_EQ(layer.m_FrameHeight, 64.0f);
    PyroTest::Step(*e, 0.1f, 0.1f);
    ASSERT_GT(e->GetNumParticles(), 0);
    // Drops the calls recorded so far, so that only those of the render are counted.
    f.m_Device.Clear();
    EXPECT_EQ(e->RenderAll(), e->GetNumParticles());
    std::vector<PyroTest::SDeviceCall> set = f.m_Device.Calls("SetTexture");
    ASSERT_EQ(set.size(), 1u);
    // The particles are still drawn, with texture 0 set once for the layer.
    EXPECT_EQ(set[0].m_Ints[1], 0);
}

TEST(PyroBitmap, FrameTexturesByNameOrFromEmbeddedBytes)
{
    // The first frame names an external texture and the second has embedded bytes, so the two take
    // different routes through the device.
    const std::string effect = R"(<pyro version="0x28000">
        <bitmap id="1" name="b"><frame external="1" texture="fx/a"/><frame/></bitmap>
        <emitter name="e"><layer bitmap="1"/></emitter></pyro>)";
    struct Case
    {
        u32 flags;
        std::set<std::string> fail;
        s32 textures;
        bool reported;
    };
    // Each failure costs one texture and is reported, and the other frame still gets its own: a
    // failed frame must not stop the loop over the rest. Flags 4 in place of 5 also lose one
    // texture, with no device call made to fail.
    for (const Case& c : {Case{5, {}, 2, false}, Case{4, {}, 1, true}, Case{5, {"CreateBitmap"}, 1, true},
                          Case{5, {"CreateTexture"}, 1, true}, Case{5, {"CreateTextureByName"}, 1, true}})
    {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.fail.size());
        CReportRecorder reports;
        CLibraryFixture f(c.flags);
        f.m_Device.m_Fail = c.fail;
        CPyroFile* file = f.LoadText(effect);
        ASSERT_NE(file, nullptr);
        file->CreateTextures();
        EXPECT_EQ(f.m_Device.m_LiveTextures, c.textures);
        EXPECT_EQ(reports.Saw("Can't create shape texture"), c.reported);
        // The bitmap made from the frame's bytes is gone once the texture is.
        EXPECT_EQ(file->GetBitmap(0)->GetFrames()[1].m_Bitmap, nullptr);
        // A second call makes nothing new.
        file->CreateTextures();
        // Holds after failures too: a frame that got no texture does not gain one on the second
        // call, and the one that did is not made twice.
        EXPECT_EQ(f.m_Device.m_LiveTextures, c.textures);
    }
}
