/*
 * Renders hand-made particles on a device that records its calls, then checks which calls were
 * made, in what order and with what numbers. Particles with the same texture are gathered into one
 * vertex copy and one quad draw; a texture change or the end of the vertex buffer closes the
 * batch. The write position in that buffer belongs to the library and carries on from one batch to
 * the next. A vertex takes 48 bytes and a quad 192, which is where the expected offsets and sizes
 * come from.
 */
#include "pyro/particle/jx_pyro_particle.h"

#include "tests/support/pyro_effect_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace PyroParticles;
using PyroTest::CLibraryFixture;
using PyroTest::OneLayerEffect;
using PyroTest::SDeviceCall;

namespace
{
using Ints = std::vector<long long>;

// Bitmap 1 has a texture for each frame, so changing frames changes the texture. Bitmap 2 cuts its
// four frames out of a single texture.
const char* const kBitmaps = R"(
    <bitmap id="1" name="frames"><frame external="1" texture="a"/><frame external="1" texture="b"/></bitmap>
    <bitmap id="2" name="grid" grid="1" columns="2" rows="2"><frame external="1" texture="g"/></bitmap>)";

// A layer of the given attributes on a recording device, with `count`
// visible particles injected; the first injected ends up last in the list.
struct SBatch
{
    // The textures are created before the emitter is instanced, and the device log is cleared last
    // so that tests see only the calls made by rendering.
    SBatch(const std::string& emitterAttributes, const std::string& layerAttributes, s32 count)
    {
        file = f.LoadText(OneLayerEffect(emitterAttributes, "", layerAttributes, "", kBitmaps));
        file->CreateTextures();
        e = f.Instance(file);
        for (s32 i = 0; i < count; ++i)
            Add(0);
        f.m_Device.Clear();
    }
    // Stands in for a normal birth, so it must raise m_LiveCount itself to keep it in step with
    // the list. The new count also becomes the x position, 1 for the first particle, 2 for the
    // second, which lets tests tell particles apart in the copied vertices.
    CPyroParticle* Add(s32 frame)
    {
        CPyroParticleLayer& layer = e->GetLayer(0);
        CPyroParticle* p = TakeParticle(layer);
        ++layer.m_LiveCount;
        p->m_Alive = true;
        p->m_Visibility = 1.0f;
        p->m_SizeX = p->m_SizeY = 1.0f;
        p->m_Frame = frame;
        p->m_Position = {f32(layer.m_LiveCount), 0, 0};
        return p;
    }
    std::vector<SDeviceCall> Calls(const char* op) const { return f.m_Device.Calls(op); }
    // The x of the first vertex of each quad copied, in copy order.
    std::vector<f32> CopiedX() const
    {
        std::vector<f32> xs;
        // One copy may hold several quads, so it is walked in steps of 192 bytes, four vertices of
        // 48.
        for (const SDeviceCall& c : Calls("CopyData"))
            for (size_t at = 0; at + 192 <= c.m_Bytes.size(); at += 192)
            {
                f32 x;
                // The bytes have no guaranteed float alignment, so the value is copied out and not
                // read through a cast pointer.
                std::memcpy(&x, &c.m_Bytes[at], 4);
                xs.push_back(x);
            }
        return xs;
    }

    // Members are destroyed in reverse order, so the emitter goes before the fixture whose library
    // it was made from. Keep the fixture declared first.
    CLibraryFixture f;
    CPyroFile* file = nullptr;
    std::unique_ptr<CPyroParticleEmitter> e;
};
} // namespace

TEST(PyroBatching, ParticlesOfOneFrameGoOutInOneDraw)
{
    SBatch b("", "bitmap=\"1\"", 3);
    // Starting at vertex 8 makes the offsets visible: the copy begins at byte 8 * 48 = 384, the
    // draw at quad 8 / 4 = 2, and three quads move the position on to 8 + 12 = 20.
    b.f.m_Library->SetNextVertex(8);
    EXPECT_EQ(b.e->RenderAll(), 3);
    EXPECT_EQ(b.f.m_Device.Ops(), (std::vector<std::string>{"SetBillboardParameters", "SetRenderState", "SetBlendMode",
                                                            "SetRenderState", "SetTexture", "CopyData", "DrawQuads"}));
    EXPECT_EQ(b.Calls("SetTexture")[0].m_Ints, (Ints{0, 1}));
    EXPECT_EQ(b.Calls("CopyData")[0].m_Ints, (Ints{1, 8 * 48, 3 * 192, 0}));
    EXPECT_EQ(b.Calls("DrawQuads")[0].m_Ints, (Ints{1, 2, 3, 0}));
    EXPECT_EQ(b.f.m_Library->GetNextVertex(), 20);
}

TEST(PyroBatching, EveryFrameChangeFlushesAndSwitchesTexture)
{
    SBatch b("", "bitmap=\"1\"", 0);
    // Neighbours with the same frame share a draw, giving the runs 0, then 1 1, then 0. Frame 0
    // comes back as a third run because particles are not sorted by texture.
    for (s32 frame : {0, 1, 1, 0})
        b.Add(frame);
    EXPECT_EQ(b.e->RenderAll(), 4);
    std::vector<SDeviceCall> set = b.Calls("SetTexture");
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[0].m_Ints[1], 1);
    EXPECT_EQ(set[1].m_Ints[1], 2);
    EXPECT_EQ(set[2].m_Ints[1], 1);
    std::vector<SDeviceCall> draws = b.Calls("DrawQuads");
    ASSERT_EQ(draws.size(), 3u);
    // The middle run starts at quad 1, after the single quad of the first run, and holds two
    // quads.
    EXPECT_EQ(draws[1].m_Ints, (Ints{1, 1, 2, 0}));

    // A grid sheet is one texture whatever the frames.
    SBatch grid("", "bitmap=\"2\"", 0);
    for (s32 frame : {0, 3, 1, 2})
        grid.Add(frame);
    EXPECT_EQ(grid.e->RenderAll(), 4);
    EXPECT_EQ(grid.Calls("SetTexture").size(), 1u);
    EXPECT_EQ(grid.Calls("DrawQuads").size(), 1u);
}

TEST(PyroBatching, FullBufferWrapsWithADiscard)
{
    SBatch b("", "bitmap=\"1\"", 5);
    // The buffer ends at vertex 2048, so from 2040 there is room for two quads. The other three go
    // to offset 0, where the last number of the copy changes from 0 to 1 to ask for a discard, and
    // the next free vertex is 12.
    b.f.m_Library->SetNextVertex(2040);
    EXPECT_EQ(b.e->RenderAll(), 5);
    std::vector<SDeviceCall> copies = b.Calls("CopyData");
    std::vector<SDeviceCall> draws = b.Calls("DrawQuads");
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(copies[0].m_Ints, (Ints{1, 2040 * 48, 2 * 192, 0}));
    EXPECT_EQ(draws[0].m_Ints, (Ints{1, 510, 2, 0}));
    EXPECT_EQ(copies[1].m_Ints, (Ints{1, 0, 3 * 192, 1}));
    EXPECT_EQ(draws[1].m_Ints, (Ints{1, 0, 3, 0}));
    EXPECT_EQ(b.f.m_Library->GetNextVertex(), 12);
}

TEST(PyroBatching, OnlyLiveParticlesAboveTheVisibilityFloorAreDrawn)
{
    SBatch b("", "", 0);
    // The floor itself is excluded: 0.01 is skipped and 0.0101 is drawn. The NaN particle is
    // skipped as well, since a comparison with NaN is false. That leaves the second particle, with
    // x = 2.
    b.Add(0)->m_Visibility = 0.01f;
    b.Add(0)->m_Visibility = 0.0101f;
    b.Add(0)->m_Alive = false;
    b.Add(0)->m_Visibility = std::nanf("");
    EXPECT_EQ(b.e->RenderAll(), 1);
    EXPECT_EQ(b.CopiedX(), (std::vector<f32>{2}));
    // No bitmap: the texture is none.
    EXPECT_EQ(b.Calls("SetTexture")[0].m_Ints, (Ints{0, 0}));
}

TEST(PyroBatching, LimitsAndTheRandomSubset)
{
    // Injected x = 1, 2, 3, 4: the list runs 4, 3, 2, 1 from its head.
    SBatch b("", "", 4);
    CPyroParticleLayer& layer = b.e->GetLayer(0);
    // A limit of zero returns before touching the device, so not even the render states are set.
    EXPECT_EQ(b.e->Render(0, false), 0);
    EXPECT_TRUE(b.f.m_Device.m_Calls.empty());

    // The limit picks the two particles nearest the head, 4 and 3, but they are drawn from the far
    // end back to the head, hence 3 before 4. A limit of -1 means no limit.
    EXPECT_EQ(b.e->Render(2, false), 2);
    EXPECT_EQ(b.CopiedX(), (std::vector<f32>{3, 4}));
    b.f.m_Device.Clear();
    EXPECT_EQ(b.e->Render(-1, false), 4);
    EXPECT_EQ(b.CopiedX(), (std::vector<f32>{1, 2, 3, 4}));

    // Forward walk from the head.
    layer.m_RenderFlagD = true;
    b.f.m_Device.Clear();
    EXPECT_EQ(b.e->Render(2, false), 2);
    EXPECT_EQ(b.CopiedX(), (std::vector<f32>{4, 3}));

    // A subset of at least the count takes every particle; a smaller one
    // some of them.
    b.f.m_Device.Clear();
    EXPECT_EQ(b.e->Render(4, true), 4);
    // The choice is random, so only the upper bound can be checked.
    s32 some = b.e->Render(1, true);
    EXPECT_LE(some, 4);
}

TEST(PyroBatching, BlendAndDepthFollowTheRenderFlags)
{
    struct Case
    {
        const char* emitter;
        const char* layer;
        Ints blend;
        s64 depth;
    };
    // In these cases render-flag-e alone turns the first blend number from 1 to 4. The second is 0
    // with render-flag-b, or with render-flag-a and render-flag-c together, 1 with render-flag-c
    // alone, and 5 with none of them. Depth is 1 only where the emitter has render-flag-b.
    const Case cases[] = {
        {"render-flag-b=\"1\"", "", {1, 0}, 1},
        {"render-flag-b=\"1\" render-flag-a=\"1\"", "render-flag-e=\"1\"", {4, 0}, 1},
        {"", "render-flag-c=\"1\"", {1, 1}, 0},
        {"", "render-flag-c=\"1\" render-flag-e=\"1\"", {4, 1}, 0},
        {"render-flag-a=\"1\"", "render-flag-c=\"1\"", {1, 0}, 0},
        {"", "", {1, 5}, 0},
        {"", "render-flag-e=\"1\"", {4, 5}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.emitter << " / " << c.layer);
        SBatch b(c.emitter, c.layer, 1);
        b.e->RenderAll();
        std::vector<SDeviceCall> states = b.Calls("SetRenderState");
        // Stops here on a wrong count, as the lines below index both entries.
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0].m_Ints, (Ints{0, 1}));
        EXPECT_EQ(states[1].m_Ints, (Ints{1, c.depth}));
        EXPECT_EQ(b.Calls("SetBlendMode")[0].m_Ints, c.blend);
    }
}

TEST(PyroBatching, FailedCopyIsReportedAndStillDrawn)
{
    PyroTest::CReportRecorder reports;
    SBatch b("", "", 2);
    b.f.m_Device.m_Fail = {"CopyData"};
    // The return value counts the particles submitted, so a failed copy does not lower it.
    EXPECT_EQ(b.e->RenderAll(), 2);
    EXPECT_TRUE(reports.Saw("Can't copy data to particles vertex buffer"));
    EXPECT_EQ(b.Calls("DrawQuads").size(), 1u);
}

TEST(PyroBatching, SubEmittersDrawFirstAndTheLayerKeepsItsOwnBillboardValues)
{
    CLibraryFixture f;
    CPyroFile* file = f.LoadText(OneLayerEffect("", "", "pivot=\"0.25 0.75\" flags=\"0x21\" burst-count=\"1\"",
                                                R"(<curve of="Life" value="1000"/>
           <emitter name="sub"><curve of="LifeFactor" value="1"/><curve of="EmissionFactor" value="1"/>
             <curve of="VisibilityFactor" value="1"/><curve of="SizeFactor" value="1"/><curve of="Zoom" value="1"/>
             <layer pivot="0.5 0.5"><curve of="Life" value="1000"/><curve of="Number" value="100"/>
               <curve of="Visibility" value="1"/><curve of="VisibilityOverLife" value="1"/>
               <curve of="SizeXOverLife" value="1"/></layer></emitter>)"));
    auto e = f.Instance(file);
    // Two steps give the burst particle time to be born and its sub-emitter time to emit; the
    // check on the total below confirms that both have particles.
    PyroTest::Step(*e, 0.1f, 0.1f);
    PyroTest::Step(*e, 0.2f, 0.1f);
    const s32 total = e->GetNumParticles();
    ASSERT_GT(total, 1);
    f.m_Device.Clear();
    EXPECT_EQ(e->RenderAll(), total);
    std::vector<SDeviceCall> billboards = f.m_Device.Calls("SetBillboardParameters");
    ASSERT_EQ(billboards.size(), 2u);
    // The sub-emitter's pivot is set first. The outer layer must then set its own again, or its
    // particle would be drawn with the pivot 0.5 left behind.
    EXPECT_EQ(billboards[0].m_Floats[0], 0.5f);
    EXPECT_EQ(billboards[1].m_Floats[0], 0.25f);
    EXPECT_EQ(billboards[1].m_Floats[1], 0.75f);
    // The last draw is the outer layer's single particle, after its values.
    std::vector<std::string> ops = f.m_Device.Ops();
    EXPECT_EQ(ops.back(), "DrawQuads");
    EXPECT_EQ(f.m_Device.Calls("DrawQuads").back().m_Ints[2], 1);

    // A limit shares itself out by particle count.
    f.m_Device.Clear();
    EXPECT_LE(e->Render(2, false), 2);
}
