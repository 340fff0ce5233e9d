// A light shaft drawn on the headless device with its code-built geometry
// and its "light_shaft" material: pixels while it has a colour, none once
// it is black.
#include "tests/support/geometry_test_support.h"
#include "tests/support/render_device_test_support.h"

#include "kavu/device/kavu_dx9_render_data.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/extra/kavu_extra_entities.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/world/kavu_scene.h"

#include <cmath>

using namespace Kavu;
using namespace KavuTest;
using namespace rdtest;

namespace
{

class LightShaftDraw : public RenderDeviceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start(64, 64));
        m_Managers = std::make_unique<CSceneManagers>();
        m_Effects = std::make_unique<CMaterialEffectManager>(256, GetBuiltInEffects(), GetNamedEffects());
        m_Effects->InitializeResources();
        GetRenderSwitches().Reset();
        m_Scene = std::make_unique<CScene>();
    }
    void TearDown() override
    {
        m_Scene.reset();
        // The shaft's deletion is deferred: let it run while its textures'
        // manager is still there.
        if (m_Ri != nullptr)
        {
            m_Ri->DrainRing(m_Ri->GetRenderRing());
            m_Ri->FlushGPU(true);
        }
        m_Managers.reset();
        m_Effects.reset();
        RenderDeviceTest::TearDown();
    }

    // Pixels that are not black, and the draws, of one frame of the shaft.
    std::pair<u32, u32> Draw(CEntityLightShaft& shaft)
    {
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Ri->BeginFrame();
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_PROJECTION, identity, 4);
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_VIEW, identity, 4);
        shaft.Update(16);
        const u32 before = KavuDx9::GetGeometryDrawCount();
        shaft.RenderShaft();
        const u32 draws = KavuDx9::GetGeometryDrawCount() - before;
        m_Ri->EndFrame();
        const SImage image = ReadFront();
        u32 lit = 0;
        for (u32 p : image.m_Pixels)
            lit += (p & 0x00FFFFFFu) != 0 ? 1 : 0;
        return {lit, draws};
    }

    std::unique_ptr<CSceneManagers> m_Managers;
    std::unique_ptr<CMaterialEffectManager> m_Effects;
    std::unique_ptr<CScene> m_Scene;
};

TEST_F(LightShaftDraw, AShaftDrawsWhileItHasAColourAndNothingWhenBlack)
{
    MakeTexture("white_blob", 4, 4, std::vector<u32>(16, 0xFFFFFFFFu));
    auto* shaft = new CEntityLightShaft();
    shaft->m_Texture = m_Handles.back();
    shaft->m_ParticleCount = 4;
    shaft->m_OffsetZ = -0.5f;
    shaft->m_SizeStart = shaft->m_SizeEnd = 0.3f;
    shaft->m_Min = 1.0f;
    // Its z axis turned into the screen's y axis.
    const f32 s = std::sqrt(0.5f);
    shaft->GetLocalTransformer().SetRotation(CKQuaternion(-s, 0, 0, s));
    shaft->SetTransformDirty();
    ASSERT_TRUE(shaft->Init(&m_Managers->Bank()));
    shaft->PrepareRender(0);
    ASSERT_TRUE(m_Scene->RegisterNode(shaft));
    ASSERT_NE(nullptr, shaft->GetRenderData());

    const auto coloured = Draw(*shaft);
    EXPECT_TRUE(shaft->WasDrawn());
    EXPECT_GE(coloured.second, 1u);
    EXPECT_GT(coloured.first, 50u);

    shaft->m_Color[0] = shaft->m_Color[1] = shaft->m_Color[2] = 0.0f;
    const auto black = Draw(*shaft);
    EXPECT_FALSE(shaft->WasDrawn());
    EXPECT_EQ(0u, black.second);
    EXPECT_EQ(0u, black.first);
}

} // namespace
