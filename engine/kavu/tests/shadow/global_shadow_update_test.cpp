// The global shadow stage's Update on the game thread: the volume it builds
// around the view along the dominant light, and the scene's dynamic
// entities it marks for a full geometry update (inside the volume) or a box
// update only (outside); "NoShadows" entities keep their mark, and without a
// camera, a context or a light nothing is marked.
#include "tests/support/geometry_test_support.h"
#include "tests/support/kavu_render_recording.h"

#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/shadow/kavu_global_shadow.h"
#include "kavu/shadow/kavu_global_shadow_stage.h"
#include "kavu/world/kavu_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

class GlobalShadowUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sun shines straight down: its z axis is -y.
        m_Sun.LookAt(CKVector3(0, -1, 0), 2, false);
        m_Sun.UpdateWorldMatrix();
        m_SunData.m_Dominant = 1;
        m_SunData.m_ShadowContext = &m_Context;
        m_Manager.SetGlobalShadowEnabled(true);
        ASSERT_TRUE(m_Manager.AddLight(&m_SunData));

        // The view from (0, 5, 0) along +z, 90 degrees, near 1, far 1001.
        CFrustum& f = m_View.GetFrustum();
        f.m_YScaleFromDisplay = 0;
        f.SetAspect(1.0f);
        f.SetFovY(1.5707964f);
        f.m_Near = 1.0f;
        f.m_Far = 1001.0f;
        m_View.SetPosition(CKVector3(0, 5, 0));
        m_View.LookAt(CKVector3(0, 5, 1), 2, false);
        m_View.Update(0.0f);
        f.UpdatePlanes();
        m_Display.SetCamera(&m_View);
    }
    void TearDown() override
    {
        m_Display.SetCamera(nullptr);
        m_Manager.RemoveLight(&m_SunData);
    }

    // A dynamic entity with a noise sphere of its own at position, in the
    // scene's render list.
    CEntity* Dynamic(const CKVector3& position, u32 forcedFlags = 0)
    {
        const std::string name = "noise" + std::to_string(m_Count++);
        CGeometryMesh* mesh = m_Managers.Geometry().CreateMesh(name.c_str(), CLASS_TAG_GEOMETRY_NOISE);
        EXPECT_TRUE(mesh != nullptr && mesh->CreateSphere(8, 6));
        auto* entity = new CEntity();
        entity->SetName(name.c_str());
        entity->SetGeometry(m_Managers.Geometry().GetKey(name.c_str(), 0));
        entity->SetPosition(position);
        if (forcedFlags != 0)
        {
            entity->SetRenderFlag(forcedFlags);
        }
        entity->PrepareRender(0);
        EXPECT_TRUE(m_Scene->RegisterNode(entity));
        EXPECT_TRUE(m_Scene->GetDynamicEntities().Contains(entity));
        return entity;
    }

    static std::vector<CKVector3> Positions(const CEntity* entity)
    {
        CVertexBufferBase* vertices = entity->GetGeometry()->GetVertexBuffer();
        std::vector<CKVector3> out(vertices->GetSize());
        for (u32 i = 0; i < vertices->GetSize(); ++i)
        {
            CGenericVertex v;
            vertices->GetVertex(i, v);
            out[i] = v.m_Position;
        }
        return out;
    }

    static bool Same(const std::vector<CKVector3>& a, const std::vector<CKVector3>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
        {
            if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z)
            {
                return false;
            }
        }
        return a.size() == b.size();
    }

    CSceneManagers m_Managers;
    std::unique_ptr<CScene> m_Scene = std::make_unique<CScene>();
    CRecordingRenderInterface m_Ri;
    CDisplay m_Display;
    CLightManager m_Manager;
    CLight m_Sun;
    CLightRenderData m_SunData{nullptr};
    CGlobalShadowContext m_Context{&m_Sun, &m_SunData};
    CCamera m_View;
    CRenderStageGlobalShadowZPass m_Stage;
    u32 m_Count = 0;
};

TEST_F(GlobalShadowUpdate, TheVolumeHoldsTheViewUpTo1000AlongTheLightWithDepthsFromATenth)
{
    m_Stage.Update(16);
    const CFrustum& volume = m_Stage.GetViewVolume();
    EXPECT_EQ(1, volume.m_Orthographic);
    // The view's box spans y from 5 - 1000 to 5 + 1000 around its middle
    // (0, 5, 500.5); the volume's camera stands 500 above it. Depths below
    // 0.1 are clamped.
    EXPECT_FLOAT_EQ(0.1f, volume.m_Near);
    EXPECT_NEAR(1500.0f, volume.m_Far, 0.1f);
    // Seen from above, the window is the view's footprint on the ground:
    // 2000 across, 999 deep (from the near plane at 1 to 1000).
    const f32 width = volume.m_OrthoRight - volume.m_OrthoLeft, height = volume.m_OrthoTop - volume.m_OrthoBottom;
    EXPECT_NEAR(999.0f, std::min(width, height), 0.5f);
    EXPECT_NEAR(2000.0f, std::max(width, height), 0.5f);
}

TEST_F(GlobalShadowUpdate, EntitiesInsideTheVolumeAreMarkedOthersAreNotAndNoShadowsKeepTheirMark)
{
    struct Case
    {
        const char* what;
        CKVector3 position;
        u32 flags;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {"in front of the view", CKVector3(0, 0, 50), 0, false, true},
        {"far ahead, below the view", CKVector3(300, -400, 900), 0, false, true},
        {"behind the view", CKVector3(0, 0, -100), 0, true, false},
        {"beside the view's footprint", CKVector3(2000, 0, 50), 0, true, false},
        {"no shadows, inside", CKVector3(0, 0, 50), RENDER_FLAG_NO_SHADOWS, false, false},
        {"no shadows, outside", CKVector3(0, 0, -100), RENDER_FLAG_NO_SHADOWS, true, true},
    };
    std::vector<CEntity*> entities;
    for (const Case& c : cases)
    {
        entities.push_back(Dynamic(c.position, c.flags));
        entities.back()->SetUpdatesGeometry(c.before);
    }
    m_Stage.Update(16);
    for (size_t i = 0; i < entities.size(); ++i)
    {
        EXPECT_EQ(cases[i].after, entities[i]->UpdatesGeometry()) << cases[i].what;
    }
}

TEST_F(GlobalShadowUpdate, TheScenesGeometryUpdateDeformsOnlyMarkedEntities)
{
    CEntity* inside = Dynamic(CKVector3(0, 0, 50));
    CEntity* outside = Dynamic(CKVector3(0, 0, -100));
    m_Stage.Update(16);
    ASSERT_TRUE(inside->UpdatesGeometry());
    ASSERT_FALSE(outside->UpdatesGeometry());
    const std::vector<CKVector3> insideBefore = Positions(inside), outsideBefore = Positions(outside);
    m_Scene->Update(16);
    EXPECT_FALSE(Same(insideBefore, Positions(inside)));
    EXPECT_TRUE(Same(outsideBefore, Positions(outside)));
}

TEST_F(GlobalShadowUpdate, WithoutCameraContextOrLightNothingIsMarked)
{
    CEntity* entity = Dynamic(CKVector3(0, 0, 50));
    const auto unmarkedAfterUpdate = [&]
    {
        entity->SetUpdatesGeometry(false);
        m_Stage.Update(16);
        return !entity->UpdatesGeometry();
    };
    ASSERT_FALSE(unmarkedAfterUpdate()); // the frame as set up marks it

    m_Display.SetCamera(nullptr);
    EXPECT_TRUE(unmarkedAfterUpdate()) << "no camera";
    m_Display.SetCamera(&m_View);

    m_SunData.m_ShadowContext = nullptr;
    EXPECT_TRUE(unmarkedAfterUpdate()) << "no context";
    m_SunData.m_ShadowContext = &m_Context;

    CGlobalShadowContext unlit{nullptr, &m_SunData};
    m_SunData.m_ShadowContext = &unlit;
    EXPECT_TRUE(unmarkedAfterUpdate()) << "a context without a light";
    m_SunData.m_ShadowContext = &m_Context;

    m_Manager.RemoveLight(&m_SunData);
    EXPECT_TRUE(unmarkedAfterUpdate()) << "no dominant light";
    ASSERT_TRUE(m_Manager.AddLight(&m_SunData));
    EXPECT_FALSE(unmarkedAfterUpdate());
}

} // namespace
