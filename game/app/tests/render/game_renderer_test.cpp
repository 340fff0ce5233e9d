// The game renderer's stages over a small set of render data: which stage
// gets an entity, the default stage's counts and bucket hooks (video
// sprites, light managers A and B), the parallax windows and depth clear,
// the glow by world, and the renderer's per-frame update.
#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/post/game_post_process_manager.h"
#include "jx_app/render/game_renderer.h"
#include "jx_app/settings/game_settings.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/scene/kavu_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// These tests render the three stages through doubles that append a word to one shared log, then
// compare the words and their order. Entities pass through CListRenderer::Add, which sorts them
// into one bucket for each stage, and CollectVisible later hands the rendering stage its own
// buckets. The fixture builds the renderer, the camera and the settings, and World picks the theme
// and level that stages look up for themselves. The log outlives a single test, so SetUp empties
// it, and a test that renders several times clears it in between.
std::vector<std::string>& Log()
{
    static std::vector<std::string> s_Log;
    return s_Log;
}

class CTestRenderData final : public Kavu::CEntityRenderData
{
public:
    // The flags decide which stage and bucket take the entity. The user value carries the parallax
    // factor, so it has to be set before Add, where the stages look at the entity.
    CTestRenderData(const char* name, u32 flags, f32 factor = 1.0f) : CEntityRenderData(nullptr), m_Name(name)
    {
        m_RenderFlags = flags;
        m_UserValue = factor;
        m_Shown = 1;
    }
    void Render() override { Log().push_back(m_Name); }

private:
    std::string m_Name;
};

// Classifies like the engine renderer: the first stage that claims an
// entity gets it alone, otherwise every stage sorts it.
class CListRenderer final : public Kavu::IStageRenderer
{
public:
    // The position of a stage in this list is also its index into m_Buckets, so the order must
    // stay fixed once entities have been added.
    explicit CListRenderer(std::vector<Kavu::CRenderStage*> stages) : m_Stages(std::move(stages)) {}
    // Sorting happens here and not at render time: a flag changed after Add has no effect on the
    // buckets. The stages also learn from it, as the largest parallax factor already grows during
    // Add.
    void Add(Kavu::CEntityRenderData* rd)
    {
        Kavu::CRenderStage* claimer = nullptr;
        for (Kavu::CRenderStage* s : m_Stages)
            if (claimer == nullptr && s->ClaimsEntity(rd))
                claimer = s;
        // A claimed entity gets -1 in the stages that did not claim it. With the parallax stage as
        // claimer in slot 0, the buckets are its own bucket, -1, -1, and the test of the entity
        // with both bits relies on -1 meaning that it is not drawn.
        for (u32 i = 0; i < m_Stages.size(); ++i)
            rd->m_Buckets[i] = s8(claimer != nullptr && claimer != m_Stages[i] ? -1 : m_Stages[i]->ClassifyEntity(rd));
        m_List.push_back(rd);
    }
    // Does no culling of its own: the listed entities go in whatever the camera sees, so an entity
    // skipped in a test was skipped by the stage. There is one set for all calls, so a result
    // holds only until the next call, and the stage must be one of those given to the constructor.
    Kavu::CVisibleSet* CollectVisible(Kavu::CCamera* camera, Kavu::CRenderStage* stage) override
    {
        m_Set.Reset();
        m_Set.SetCamera(camera);
        const u32 index = u32(std::find(m_Stages.begin(), m_Stages.end(), stage) - m_Stages.begin());
        for (Kavu::CEntityRenderData* rd : m_List)
            m_Set.Append(rd->m_Buckets[index], rd);
        return &m_Set;
    }
    Kavu::CTextureHandle* GetGrabTarget() override { return nullptr; }
    bool IsFreezeCamera() const override { return m_Frozen; }
    // Tells a test which camera the stage passed to its last CollectVisible call, which may differ
    // from the one given to Render.
    Kavu::CCamera* GetCollectedCamera() const { return m_Set.GetCamera(); }

    bool m_Frozen = false;

private:
    std::vector<Kavu::CRenderStage*> m_Stages;
    std::vector<Kavu::CEntityRenderData*> m_List;
    Kavu::CVisibleSet m_Set;
};

// Puts the depth clear into the same log as the draws, so a test can check that it comes after the
// layers.
class CRecordingRi final : public Kavu::CRenderInterface
{
public:
    void ClearZBuffer() override { Log().push_back("clear depth"); }
};

class CSprites final : public game::IVideoSpriteDraw
{
public:
    void DrawFirstList() override { Log().push_back("sprites 1"); }
    void DrawSecondList() override { Log().push_back("sprites 2"); }
};

// Logs at BeginLightBuffer and nowhere else, so a manager's pass leaves one word however many fans
// and beams it draws.
class CNamedPainter final : public game::IShadowLightPainter
{
public:
    explicit CNamedPainter(const char* name) : m_Name(name) {}
    void BeginLightBuffer() override { Log().push_back(m_Name); }
    void DrawFan(const game::SLightVertex*, u32) override {}
    void EndLightBuffer() override {}
    void DownScale() override {}
    void Composite() override {}
    void DrawBeam(const Kavu::TTextureHandle&, const game::STexturedLightVertex*, u32) override {}

private:
    std::string m_Name;
};

const f32 kRendererWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

class GameRenderer : public ::testing::Test
{
protected:
    // Init comes first because the stage getters are used right after it to fill CListRenderer.
    // The camera's window is set before the projection and planes that derive from it, and the
    // copy into the render interface comes last so that it takes the finished camera.
    void SetUp() override
    {
        Log().clear();
        m_Renderer.Init(nullptr);
        m_Stages = std::make_unique<CListRenderer>(std::vector<Kavu::CRenderStage*>{
            m_Renderer.GetParallaxStage(), m_Renderer.GetDefaultStage(), m_Renderer.GetGlowStage()});
        // The play field's window reaches 10 units to each side of the centre. The parallax test
        // counts on this: x = 15 is outside it, but inside the window of factor 2, which reaches
        // 20.
        m_Camera.GetFrustum().SetOrthoBounds(-10.0f, 10.0f, 10.0f, -10.0f);
        m_Camera.GetFrustum().UpdateProjection();
        m_Camera.GetFrustum().UpdatePlanes();
        m_Ri.m_Camera.CopyCamera(m_Camera);
    }
    // What the test's objects left to the deferred delete goes now.
    void TearDown() override { m_Ri.FlushGPU(true); }
    // The level counts from zero, so World('A', 2) is the third level of theme A.
    void World(char letter, s32 level)
    {
        m_Settings.SetThemeLetter(letter);
        m_Settings.m_CurrentLevel = level;
    }

    // Declared first, so it is constructed before the renderer and the cameras and destroyed after
    // them.
    CRecordingRi m_Ri;
    game::CGameSettings m_Settings;
    game::CRenderer m_Renderer;
    // Holds plain pointers to stages obtained from m_Renderer, and goes before it because it is
    // declared later.
    std::unique_ptr<CListRenderer> m_Stages;
    Kavu::CCamera m_Camera;
};

TEST_F(GameRenderer, InitBuildsTheThreeStagesInDrawingOrder)
{
    Kavu::CRenderer* engine = m_Renderer.GetEngineRenderer();
    ASSERT_EQ(3u, engine->GetStageCount());
    EXPECT_EQ(m_Renderer.GetParallaxStage(), engine->GetStage(0));
    EXPECT_EQ(m_Renderer.GetDefaultStage(), engine->GetStage(1));
    EXPECT_EQ(m_Renderer.GetGlowStage(), engine->GetStage(2));
    for (u32 i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(engine->GetStage(i)->IsEnabled());
        // The three stages share one name, so a lookup by name could not tell them apart; the
        // checks above compare pointers instead.
        EXPECT_STREQ("RenderStageDefault", engine->GetStage(i)->GetName());
    }
}

TEST_F(GameRenderer, EntityWithBothBitsIsDrawnOnlyByTheParallaxStage)
{
    CTestRenderData both("both", game::RENDER_FLAG_GLOW | game::RENDER_FLAG_PARALLAX);
    CTestRenderData glow("glow", game::RENDER_FLAG_GLOW);
    CTestRenderData plain("plain", 0);
    for (CTestRenderData* rd : {&both, &glow, &plain})
        m_Stages->Add(rd);
    // The glow stage draws in certain worlds only, and C at level 0 is one of them. In world B the
    // last "glow" would not appear.
    World('C', 0);
    m_Renderer.GetParallaxStage()->Render(m_Stages.get(), &m_Camera);
    m_Renderer.GetDefaultStage()->Render(m_Stages.get(), &m_Camera);
    m_Renderer.GetGlowStage()->Render(m_Stages.get(), &m_Camera);
    // The parallax stage draws "both" before its depth clear; the default
    // stage draws "glow" and "plain" (in its own order), the glow stage "glow".
    const std::vector<std::string>& log = Log();
    // Five entries: "both", the depth clear, "glow" and "plain" from the default stage in either
    // order, then "glow" again from the glow stage. The counts below avoid fixing the default
    // stage's order.
    ASSERT_EQ(5u, log.size());
    EXPECT_EQ("both", log[0]);
    EXPECT_EQ("clear depth", log[1]);
    EXPECT_EQ(1, std::count(log.begin(), log.end(), "both"));
    EXPECT_EQ(2, std::count(log.begin(), log.end(), "glow"));
    EXPECT_EQ("glow", log[4]);
}

TEST_F(GameRenderer, DefaultStageCountsOpaquePunchThroughAndAlpha)
{
    CTestRenderData a("a", 0), b("b", 0), alpha("alpha", Kavu::RENDER_FLAG_ALPHA),
        second("second", Kavu::RENDER_FLAG_SECOND_PASS), down("down", Kavu::RENDER_FLAG_ALPHA_DOWN_SCALED);
    for (CTestRenderData* rd : {&a, &b, &alpha, &second, &down})
        m_Stages->Add(rd);
    game::CRenderStageDefault& stage = *m_Renderer.GetDefaultStage();
    // The counters describe a finished Render, so adding entities leaves them at zero.
    EXPECT_EQ(0u, stage.GetOpaqueCount());
    stage.Render(m_Stages.get(), &m_Camera);
    EXPECT_EQ(2u, stage.GetOpaqueCount());
    EXPECT_EQ(0u, stage.GetPunchThroughCount());
    EXPECT_EQ(1u, stage.GetAlphaCount()); // buckets 2 and 4 are not counted
}

TEST_F(GameRenderer, DefaultStageCullsWithTheCameraItFrozeWhileTheRendererFreezes)
{
    // A camera local to the test gives an address to compare with, which shows whether the stage
    // passed the caller's camera on or a copy.
    Kavu::CCamera camera;
    game::CRenderStageDefault* stage = m_Renderer.GetDefaultStage();
    stage->Render(m_Stages.get(), &camera);
    EXPECT_EQ(m_Stages->GetCollectedCamera(), &camera);
    m_Stages->m_Frozen = true;
    stage->Render(m_Stages.get(), &camera);
    Kavu::CCamera* frozen = m_Stages->GetCollectedCamera();
    EXPECT_NE(frozen, &camera);
    EXPECT_EQ(frozen, stage->GetCamera()) << "the stage's own copy";
    // Unfreezing must bring back the caller's camera at the next Render, not keep the copy.
    m_Stages->m_Frozen = false;
    stage->Render(m_Stages.get(), &camera);
    EXPECT_EQ(m_Stages->GetCollectedCamera(), &camera);
}

TEST_F(GameRenderer, BucketHooksDrawSpritesThenLightsAInThreeAndBInFour)
{
    CSprites sprites;
    m_Renderer.SetVideoSprites(&sprites);
    // Has to run before the painters are set and the lights are made, since both need the managers
    // it creates.
    m_Renderer.CreateLightManagers();
    CNamedPainter painterA("lights A"), painterB("lights B");
    m_Renderer.GetLightManagerA()->SetPainter(&painterA);
    m_Renderer.GetLightManagerB()->SetPainter(&painterB);
    game::CShadow2DPointLight a(m_Renderer.GetLightManagerA(), 3, kRendererWhite, 1.0f, 0.0f, 0.0f);
    game::CShadow2DPointLight b(m_Renderer.GetLightManagerB(), 3, kRendererWhite, 1.0f, 0.0f, 0.0f);
    CTestRenderData alpha("alpha", Kavu::RENDER_FLAG_ALPHA), down("down", Kavu::RENDER_FLAG_ALPHA_DOWN_SCALED);
    m_Stages->Add(&alpha);
    m_Stages->Add(&down);
    m_Renderer.GetDefaultStage()->Render(m_Stages.get(), &m_Camera);
    // The alpha entity is in bucket 3 and the down-scaled one in bucket 4. The hooks run ahead of
    // the entities of their bucket, sprites first and then lights, so each entity's name follows
    // its two hook entries.
    EXPECT_EQ((std::vector<std::string>{"sprites 1", "lights A", "alpha", "sprites 2", "lights B", "down"}), Log());
    // Created once: a second call keeps them.
    game::CShadow2DLightManager* before = m_Renderer.GetLightManagerA();
    // Lights and painters are already attached to the first managers, so replacing them here would
    // leave the lights with pointers to the old ones.
    m_Renderer.CreateLightManagers();
    EXPECT_EQ(before, m_Renderer.GetLightManagerA());
}

TEST_F(GameRenderer, ParallaxLayersAreDrawnThroughWidenedWindowsThenDepthIsCleared)
{
    game::CRenderStageParallax& stage = *m_Renderer.GetParallaxStage();
    CTestRenderData near("near", game::RENDER_FLAG_PARALLAX, 0.5f), far("far", game::RENDER_FLAG_PARALLAX, 2.0f);
    // Out of the play field's window but inside the factor-2 window.
    far.m_WorldBox.m_Centre = CKVector3(15.0f, 0.0f, 0.0f);
    m_Stages->Add(&near);
    EXPECT_FLOAT_EQ(1.0f, stage.GetLargestFactor()); // a factor below 1 leaves it at 1
    m_Stages->Add(&far);
    EXPECT_FLOAT_EQ(2.0f, stage.GetLargestFactor());
    stage.Render(m_Stages.get(), &m_Camera);
    std::vector<std::string> drawn = Log();
    ASSERT_EQ(3u, drawn.size());
    EXPECT_EQ("clear depth", drawn[2]);
    // The order of the two layers is left open, so just these two entries are sorted; the depth
    // clear stays at the end, where its place has been checked.
    std::sort(drawn.begin(), drawn.begin() + 2);
    EXPECT_EQ((std::vector<std::string>{"far", "near", "clear depth"}), drawn);
    EXPECT_EQ(2u, stage.GetLayerDraws());
    // Outside even the widest window an entity is skipped.
    CTestRenderData away("away", game::RENDER_FLAG_PARALLAX, 2.0f);
    // At x = 100 it is far beyond the 20 units of the factor-2 window.
    away.m_WorldBox.m_Centre = CKVector3(100.0f, 0.0f, 0.0f);
    m_Stages->Add(&away);
    Log().clear();
    stage.Render(m_Stages.get(), &m_Camera);
    // Still 2 after a second Render, so the counter starts again with each Render: "near" and
    // "far" are drawn once more and "away" adds nothing.
    EXPECT_EQ(2u, stage.GetLayerDraws());

    // Without layers the depth is still cleared.
    Log().clear();
    CListRenderer empty({&stage});
    stage.Render(&empty, &m_Camera);
    EXPECT_EQ((std::vector<std::string>{"clear depth"}), Log());
}

// The factor-2 window is twice as wide, so doubled coordinates land on the same place: 3 of 10 and
// 6 of 20 are both 0.3 of the half-width, and 4 of 10 and 8 of 20 are both 0.4. Spacing and
// position are checked apart, because a shifted layer could still have the right size.
TEST_F(GameRenderer, LayerOfFactorTwoKeepsItsSizeOnScreen)
{
    Kavu::CCamera play, layer;
    game::MakeParallaxCamera(play, m_Camera, 1.0f);
    game::MakeParallaxCamera(layer, m_Camera, 2.0f);
    // A layer object scaled by 2 sits twice as far out and is twice as wide.
    CKVector3 a, b, c, d;
    play.GetFrustum().ProjectToViewport(a, CKVector3(3.0f, 0.0f, 1.0f));
    play.GetFrustum().ProjectToViewport(b, CKVector3(4.0f, 0.0f, 1.0f));
    layer.GetFrustum().ProjectToViewport(c, CKVector3(6.0f, 0.0f, 2.0f));
    layer.GetFrustum().ProjectToViewport(d, CKVector3(8.0f, 0.0f, 2.0f));
    EXPECT_NEAR(b.x - a.x, d.x - c.x, 1e-5f);
    EXPECT_NEAR(a.x, c.x, 1e-5f);
    // Factor 1 is the play field itself.
    EXPECT_NEAR(m_Camera.GetFrustum().m_OrthoRight, play.GetFrustum().m_OrthoRight, 1e-6f);
}

TEST_F(GameRenderer, LayerNodesAreScaledOnTheGameThreadButNotInWorldDLevelZero)
{
    struct SCase
    {
        char m_World;
        s32 m_Level;
        f32 m_Scale;
    };
    // A fresh node for each case keeps one scale from building on another. The user value is 3
    // throughout, so the 1 expected for D at level 0 comes from the world alone.
    for (const SCase& c : {SCase{'A', 0, 3.0f}, SCase{'D', 1, 3.0f}, SCase{'D', 0, 1.0f}})
    {
        World(c.m_World, c.m_Level);
        Kavu::CNode node;
        node.SetUserValue(3.0f);
        game::CRenderStageParallax::ApplyLayerScale(node);
        CKVector3 scale;
        node.GetLocalTransformer().GetScale(scale);
        EXPECT_FLOAT_EQ(c.m_Scale, scale.x) << c.m_World << c.m_Level;
    }
}

TEST_F(GameRenderer, GlowDrawsOnlyInItsWorldsWithTheDiscoStrength)
{
    CTestRenderData glow("glow", game::RENDER_FLAG_GLOW);
    m_Stages->Add(&glow);
    struct SCase
    {
        char m_World;
        s32 m_Level;
        bool m_Draws;
    };
    const SCase cases[] = {{'C', 0, true},  {'D', 3, true},  {'A', 2, true},
                           {'A', 1, false}, {'B', 2, false}, {'E', 0, false}};
    // The entity is added once and rendered in all six worlds, so the world is the only thing that
    // changes between the cases.
    for (const SCase& c : cases)
    {
        World(c.m_World, c.m_Level);
        Log().clear();
        m_Renderer.GetGlowStage()->Render(m_Stages.get(), &m_Camera);
        EXPECT_EQ(c.m_Draws, !Log().empty()) << c.m_World << c.m_Level;
    }
    EXPECT_FLOAT_EQ(0.0f, m_Renderer.GetGlowStage()->GetLastStrength()); // no post-processes at all

    KavuHD::CPostProcessManager engine;
    game::CPostProcessManager post;
    post.Init();
    // The loop above ended in world E, where the glow does not draw, so a glowing world must be
    // picked before the strength means anything.
    World('C', 0);
    post.GetDisco()->m_Strength = 0.5f;
    // The strength is published while the effect is still disabled, and the next Render must read
    // 0. Enabling it afterwards is enough to make 0.5 show, without a second Publish.
    post.GetDisco()->Publish();
    m_Renderer.GetGlowStage()->Render(m_Stages.get(), &m_Camera);
    EXPECT_FLOAT_EQ(0.0f, m_Renderer.GetGlowStage()->GetLastStrength()); // disco disabled
    post.GetDisco()->SetEnabled(true);
    m_Renderer.GetGlowStage()->Render(m_Stages.get(), &m_Camera);
    EXPECT_FLOAT_EQ(0.5f, m_Renderer.GetGlowStage()->GetLastStrength());
}

TEST_F(GameRenderer, UpdateBeforeTheFirstFrameWritesFrameCounterZeroThenCounts)
{
    const u32 hash = KCRC32String("FrameCounter");
    game::CRenderStageDefault& stage = *m_Renderer.GetDefaultStage();
    // Reads the value as the stage would bind it, by copying the bytes at the parameter's offset
    // out of the block. It gives -1 while the parameter or the binding is absent, so an unwritten
    // counter cannot pass for the expected 0.
    auto renderValue = [&]
    {
        const Kavu::CParameter* p = stage.GetSettings().FindByHash(hash);
        s32 v = -1;
        if (p != nullptr && stage.GetBinding() != nullptr)
            std::memcpy(&v, stage.GetBinding()->GetBlock().data() + p->m_Offset, sizeof v);
        return v;
    };
    m_Renderer.Update(16);
    EXPECT_EQ(0, renderValue());
    // Update draws nothing, so the opaque count is untouched.
    EXPECT_EQ(0u, stage.GetOpaqueCount());
    m_Renderer.Update(16);
    m_Renderer.Update(16);
    // The value written is the counter before it is raised: three updates write 0, 1 and 2, and
    // leave the counter itself at 3.
    EXPECT_EQ(2, renderValue());
    EXPECT_EQ(3u, m_Renderer.GetFrameCounter());
}

TEST_F(GameRenderer, DebugLinesAreCollectedOnTheGameThreadAndDrawnFromTheSnapshot)
{
    struct CSource final : game::IDebugLineSource
    {
        void CollectDebugLines(std::vector<game::SDebugLine>& out) override
        {
            out.push_back({CKVector3(0, 0, 0), CKVector3(1, 0, 0), m_Colour});
        }
        u32 m_Colour = 0xFF00FF00u;
    } source;
    m_Renderer.SetDebugLineSource(&source);
    // Collecting happens in Update, not when the source is set, so the colour it has now is the
    // one the stage keeps.
    m_Renderer.Update(16);
    source.m_Colour = 0xFFFF0000u; // later changes wait for the next update
    ASSERT_EQ(1u, m_Renderer.GetDefaultStage()->GetDebugLines().size());
    EXPECT_EQ(0xFF00FF00u, m_Renderer.GetDefaultStage()->GetDebugLines()[0].m_Colour);
}

} // namespace
