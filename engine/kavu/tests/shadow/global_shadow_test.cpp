// The cascaded global shadow without a device: where the cascades end, the
// near and far of the scene inside a window, the atlas viewports and the
// info block, the refresh schedule with its partial depth clears (through
// the recording back end), the scene box the stage grows, and the texel
// snapping that keeps a cascade still while the camera moves less than a
// texel. A cascade with nothing to fit is not drawn and keeps its
// projection.
#include "kavu/light/kavu_light_manager.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/shadow/kavu_global_shadow.h"
#include "kavu/shadow/kavu_global_shadow_stage.h"

#include "tests/support/kavu_render_recording.h"
#include "tests/support/world_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{

// A light shining down -y (its z axis).
std::unique_ptr<CLightRenderData> Sun()
{
    auto light = std::make_unique<CLightRenderData>(nullptr);
    CKMatrix4x3& m = light->m_WorldMatrix;
    m.m[0] = 1, m.m[1] = 0, m.m[2] = 0;
    m.m[3] = 0, m.m[4] = 0, m.m[5] = 1;
    m.m[6] = 0, m.m[7] = -1, m.m[8] = 0;
    light->m_Properties.m_CastShadows = 1;
    light->m_Properties.m_Visible = 1;
    return light;
}

// A perspective view at position looking along +z (near 1, far 1001).
void Aim(CCamera& camera, const CKVector3& position, f32 nearDistance = 1.0f, f32 farDistance = 1001.0f)
{
    CFrustum& f = camera.GetFrustum();
    f.m_YScaleFromDisplay = 0;
    f.SetAspect(1.0f);
    f.SetFovY(1.5707964f);
    f.m_Near = nearDistance;
    f.m_Far = farDistance;
    camera.SetPosition(position);
    camera.LookAt(position + CKVector3(0, 0, 1), 2, false);
    camera.Update(0.0f);
    f.UpdatePlanes();
}

CAabb ShadowBox(const CKVector3& centre, const CKVector3& half)
{
    CAabb box;
    box.m_Centre = centre;
    box.m_HalfSize = half;
    return box;
}

class GlobalShadow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.SetTextureSize(2048);
        Aim(m_View, CKVector3(0, 5, 0));
    }
    std::unique_ptr<CLightRenderData> m_Light = Sun();
    CGlobalShadowContext m_Context{nullptr, m_Light.get()};
    CCamera m_View;
};

TEST_F(GlobalShadow, CascadesEndAtTheirShareOfTheRangeAndAllStartAtTheCamera)
{
    m_Context.GrowSceneBox(ShadowBox(CKVector3(0, 0, 500), CKVector3(600, 10, 600)));
    const f32 ends[4] = {50.0f, 100.0f, 200.0f, 1000.0f};
    for (u32 i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(m_Context.FitCascade(i, m_View)) << i;
        EXPECT_NEAR(m_Context.GetCascadeEnd(i), ends[i], 1e-3f);
    }
    // Longer cascades need wider windows: a smaller scale each.
    for (u32 i = 1; i < 4; ++i)
    {
        EXPECT_LT(std::fabs(m_Context.GetCascadeProjection(i)(0, 0)),
                  std::fabs(m_Context.GetCascadeProjection(i - 1)(0, 0)))
            << i;
    }

    m_Context.SetRangeOverride(300.0f);
    ASSERT_TRUE(m_Context.FitCascade(3, m_View));
    EXPECT_NEAR(m_Context.GetCascadeEnd(3), 299.0f, 1e-3f);
    EXPECT_NEAR(m_Context.GetCascadeEnd(0), 299.0f * 0.05f, 1e-3f);
}

TEST_F(GlobalShadow, CascadeSettingsReachTheRenderSideByCommand)
{
    SCascadeSettings settings;
    settings.m_FarPlane = 300.0f;
    settings.m_Splits[1] = 0.25f;
    settings.m_Biases[3] = 0.0004f;
    {
        KavuTest::CSceneCommandRing ring;
        m_Context.RequestCascadeSettings(settings);
        EXPECT_FLOAT_EQ(m_Context.GetRequestedCascadeSettings().m_Splits[1], 0.25f);
        EXPECT_FLOAT_EQ(m_Context.GetCascadeSettings().m_Splits[1], 0.1f) << "queued, not yet on the render side";
        EXPECT_FLOAT_EQ(m_Context.GetCascadeSettings().m_FarPlane, 0.0f);
        EXPECT_EQ(ring.Drain(), (std::vector<std::string>{"CGlobalShadowRenderCommandSetCascades"}));
    }
    const SCascadeSettings applied = m_Context.GetCascadeSettings();
    EXPECT_FLOAT_EQ(applied.m_FarPlane, 300.0f);
    EXPECT_FLOAT_EQ(applied.m_Splits[1], 0.25f);
    EXPECT_FLOAT_EQ(applied.m_Biases[3], 0.0004f);
    m_Context.GrowSceneBox(ShadowBox(CKVector3(0, 0, 500), CKVector3(600, 10, 600)));
    ASSERT_TRUE(m_Context.FitCascade(1, m_View));
    EXPECT_NEAR(m_Context.GetCascadeEnd(1), 299.0f * 0.25f, 1e-3f) << "the fit uses the new range and split";
}

TEST_F(GlobalShadow, NearAndFarComeFromTheSceneInsideTheWindow)
{
    CKVector3 corners[8];
    for (u32 k = 0; k < 8; ++k)
    {
        corners[k] = CKVector3((k & 4) ? 2.0f : -2.0f, (k & 2) ? 2.0f : -2.0f, (k & 1) ? 9.0f : 3.0f);
    }
    struct
    {
        f32 window[4];
        bool inside;
        f32 nearZ, farZ;
    } cases[] = {
        {{-10, 10, -10, 10}, true, 3.0f, 9.0f},
        {{-1, 1, -1, 1}, true, 3.0f, 9.0f},
        // Entirely beside the box in x, then in y: every triangle goes.
        {{5, 8, -10, 10}, false, FLT_MAX, -FLT_MAX},
        {{-10, 10, -9, -3}, false, FLT_MAX, -FLT_MAX},
    };
    for (const auto& c : cases)
    {
        f32 nearZ = 0, farZ = 0;
        EXPECT_EQ(CGlobalShadowContext::ComputeNearFar(c.window, corners, &nearZ, &farZ), c.inside) << c.window[0];
        EXPECT_FLOAT_EQ(nearZ, c.nearZ);
        EXPECT_FLOAT_EQ(farZ, c.farZ);
    }
    // A box tilted in depth: the window's part of it sets the interval.
    CKVector3 slope[8];
    for (u32 k = 0; k < 8; ++k)
    {
        const f32 x = (k & 4) ? 4.0f : -4.0f;
        slope[k] = CKVector3(x, (k & 2) ? 1.0f : -1.0f, ((k & 1) ? 1.0f : 0.0f) + x);
    }
    const f32 half[4] = {-1, 1, -10, 10};
    f32 nearZ = 0, farZ = 0;
    ASSERT_TRUE(CGlobalShadowContext::ComputeNearFar(half, slope, &nearZ, &farZ));
    EXPECT_NEAR(nearZ, -1.0f, 1e-5f);
    EXPECT_NEAR(farZ, 2.0f, 1e-5f);
}

TEST_F(GlobalShadow, BeforeAnyCasterOrOutsideTheSceneACascadeKeepsItsProjection)
{
    // The empty scene box: nothing to fit, the projection stays finite.
    const CKMatrix4 initial = m_Context.GetCascadeProjection(0);
    EXPECT_FALSE(m_Context.FitCascade(0, m_View));
    EXPECT_EQ(m_Context.GetCascadeProjection(0), initial);

    m_Context.GrowSceneBox(ShadowBox(CKVector3(0, 0, 30), CKVector3(20, 2, 20)));
    ASSERT_TRUE(m_Context.FitCascade(0, m_View));
    const CKMatrix4 fitted = m_Context.GetCascadeProjection(0);
    // Looking away from the scene, cascade 0's window holds none of it.
    Aim(m_View, CKVector3(5000, 5, 0));
    EXPECT_FALSE(m_Context.FitCascade(0, m_View));
    EXPECT_EQ(m_Context.GetCascadeProjection(0), fitted);
    f32 info[CGlobalShadowContext::INFO_ROWS * 4];
    m_Context.UpdateShadowInfo(info, m_View);
    for (f32 v : info)
    {
        EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(GlobalShadow, ACameraMovedByLessThanATexelLeavesEveryCascadeStill)
{
    // Cascade 0's texel: its slice's diagonal over half the texture (the
    // others' are 2, 4 and 20 of it). The camera starts half a texel off
    // the grid, so a move of a hundredth of one crosses no snap.
    const f32 texel = std::sqrt(3.0f) * 50.0f / 1024.0f;
    Aim(m_View, CKVector3(texel * 0.5f, 5.0f, texel * 0.5f));
    m_Context.GrowSceneBox(ShadowBox(CKVector3(0, 0, 500), CKVector3(600, 10, 600)));
    CKMatrix4 before[4];
    for (u32 i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(m_Context.FitCascade(i, m_View));
        before[i] = m_Context.GetCascadeProjection(i);
    }
    Aim(m_View, CKVector3(texel * 0.51f, 5.0f, texel * 0.49f));
    for (u32 i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(m_Context.FitCascade(i, m_View));
        EXPECT_EQ(m_Context.GetCascadeProjection(i), before[i]) << i;
    }
    // A move of many texels does shift the window.
    Aim(m_View, CKVector3(texel * 40.0f, 5.0f, 0.0f));
    ASSERT_TRUE(m_Context.FitCascade(0, m_View));
    EXPECT_NE(m_Context.GetCascadeProjection(0), before[0]);
}

TEST_F(GlobalShadow, AtlasViewportsAndTheLastRowsOfTheInfoBlock)
{
    const SViewport expected[4] = {{0, 0, 1024, 1024, 0, 1, 1},
                                   {1024, 0, 1024, 1024, 0, 1, 1},
                                   {0, 1024, 1024, 1024, 0, 1, 1},
                                   {1024, 1024, 1024, 1024, 0, 1, 1}};
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(m_Context.GetCascadeViewport(i) == expected[i]) << i;
    }
    f32 info[CGlobalShadowContext::INFO_ROWS * 4];
    m_Context.UpdateShadowInfo(info, m_View);
    const f32 rows[8] = {0.5f, 0.5f, 1.0f, 0.0f, 1.0f / 2048, 1.0f / 2048, 0.5f / 2048, 0.0f};
    for (u32 k = 0; k < 8; ++k)
    {
        EXPECT_FLOAT_EQ(info[48 + k], rows[k]) << k;
    }
    EXPECT_EQ(std::memcmp(info, m_Context.GetShadowInfo(), sizeof info), 0);
    // The size is limited to 4096.
    m_Context.SetTextureSize(8192);
    EXPECT_EQ(m_Context.GetTextureSize(), 4096u);
}

// The stage over the recording back end, with the dominant light's context.
class GlobalShadowStage : public GlobalShadow, public IStageRenderer
{
protected:
    void SetUp() override
    {
        GlobalShadow::SetUp();
        m_Manager.SetGlobalShadowEnabled(true);
        m_Light->m_Dominant = 1;
        m_Light->m_ShadowContext = &m_Context;
        ASSERT_TRUE(m_Manager.AddLight(m_Light.get()));
        ASSERT_EQ(m_Stage.GetShadowContext(), &m_Context);
        m_Ri.m_Camera.CopyFrom(&m_View);
    }
    void TearDown() override { m_Manager.RemoveLight(m_Light.get()); }
    CVisibleSet* CollectVisible(CCamera* camera, CRenderStage* stage) override
    {
        (void)stage;
        m_Set.Reset();
        m_Set.SetCamera(camera);
        return &m_Set;
    }
    CTextureHandle* GetGrabTarget() override { return nullptr; }

    CRecordingRenderInterface m_Ri;
    CLightManager m_Manager;
    CRenderStageGlobalShadowZPass m_Stage;
    CVisibleSet m_Set;
};

TEST_F(GlobalShadowStage, OnlyCastersGrowTheSceneBox)
{
    struct
    {
        u32 flags;
        bool grows;
    } cases[] = {{0, true}, {RENDER_FLAG_ALPHA, false}, {RENDER_FLAG_NO_SHADOWS, false}};
    f32 x = 10.0f;
    for (const auto& c : cases)
    {
        CEntityRenderData data(nullptr);
        data.m_RenderFlags = c.flags;
        data.m_GeometryRenderData = reinterpret_cast<CGeometryMeshRenderData*>(&data); // drawable, never drawn
        data.m_WorldBox = ShadowBox(CKVector3(x, 0, 0), CKVector3(1, 1, 1));
        const CAabb before = m_Context.GetSceneBox();
        m_Stage.ClassifyEntity(&data);
        const bool grew = !(m_Context.GetSceneBox().m_Centre == before.m_Centre &&
                            m_Context.GetSceneBox().m_HalfSize == before.m_HalfSize);
        EXPECT_EQ(grew, c.grows) << std::hex << c.flags;
        x += 10.0f;
    }
}

TEST_F(GlobalShadowStage, RefreshPeriodsRedrawDueCascadesAndClearOnlyTheirQuarters)
{
    const u32 periods[4] = {1, 2, 4, 8};
    std::copy(periods, periods + 4, m_Manager.m_CascadePeriods);
    m_Context.GrowSceneBox(ShadowBox(CKVector3(0, 0, 500), CKVector3(600, 10, 600)));
    const u32 masks[9] = {0xF, 0x1, 0x3, 0x1, 0x7, 0x1, 0x3, 0x1, 0xF};
    for (u32 frame = 0; frame < 9; ++frame)
    {
        m_Ri.ClearRecords();
        m_Stage.Render(this, &m_View);
        EXPECT_EQ(m_Stage.GetDrawnMask(), masks[frame]) << frame;
        EXPECT_EQ(m_Context.IsPartial(), masks[frame] != 0xF) << frame;
        const auto clears = m_Ri.GetRecords("ClearZBufferRect");
        if (masks[frame] == 0xF)
        {
            EXPECT_TRUE(clears.empty()) << frame;
            continue;
        }
        std::vector<std::string> expected;
        for (u32 i = 0; i < 4; ++i)
        {
            if ((masks[frame] & (1u << i)) != 0)
            {
                const SViewport v = m_Context.GetCascadeViewport(i);
                expected.push_back("ClearZBufferRect(" + std::to_string(v.m_X) + "," + std::to_string(v.m_Y) +
                                   ",1024,1024)");
            }
        }
        EXPECT_EQ(clears, expected) << frame;
    }
    EXPECT_EQ(m_Stage.GetFrameCounter(), 9u);
    // Frame 1 drew cascade 0 into the atlas's first quarter only.
    EXPECT_TRUE(CRenderStageGlobalShadowZPass::IsCascadeDue(0, 1));
    EXPECT_FALSE(CRenderStageGlobalShadowZPass::IsCascadeDue(3, 7));
}

} // namespace
