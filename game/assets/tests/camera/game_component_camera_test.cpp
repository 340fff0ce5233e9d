// The camera component: its orthographic camera looking along +y from a
// node placed as the level camera places it, points projected to the screen
// (the border, each edge, behind the camera mirrored through the centre),
// boxes and models against the view, the perspective switch, the class
// identities the manager's lists rely on, and the display and listener
// forgetting a camera that goes.
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/camera/game_component_camera.h"
#include "jx_assets/effects/game_component_particles.h"
#include "jx_assets/network/game_component_network.h"

#include "jx_app/audio/game_audio_manager.h"

#include "host/audio/mixer.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_display_view.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/scene/kavu_camera.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using game::CComponentCamera;

class CameraComponent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Camera = m_Asset.AddComponent<CComponentCamera>();
        m_Asset.SetCamera(m_Camera);
        m_Camera->Load(nullptr);
        m_Camera->Attach(&m_Asset.GetNode());
        // As the level camera stands: 32 in front of the origin, facing it.
        m_Asset.SetPosition(CKVector3(0.0f, -32.0f, 0.0f));
        m_Asset.GetNode().LookAt(CKVector3(0.0f, 0.0f, 0.0f), 0, false);
        m_Camera->GetCamera()->Update(0.0f);
    }

    game::CAsset m_Asset;
    CComponentCamera* m_Camera = nullptr;
};

TEST_F(CameraComponent, LoadMakesAnOrthographicCameraUnderTheModelRoot)
{
    Kavu::CCamera* camera = m_Camera->GetCamera();
    ASSERT_NE(nullptr, camera);
    EXPECT_STREQ("Camera", m_Camera->GetModel()->GetName());
    EXPECT_EQ(m_Camera->GetModel()->GetRoot(), camera->GetParent());
    EXPECT_EQ(&m_Asset.GetNode(), m_Camera->GetModel()->GetRoot()->GetParent());
    const Kavu::CFrustum& f = camera->GetFrustum();
    EXPECT_EQ(1, f.m_Orthographic);
    EXPECT_FLOAT_EQ(-26.0f, f.m_OrthoLeft);
    EXPECT_FLOAT_EQ(26.0f, f.m_OrthoRight);
    EXPECT_FLOAT_EQ(15.0f, f.m_OrthoTop);
    EXPECT_FLOAT_EQ(-15.0f, f.m_OrthoBottom);
    // The viewing axis is the world's +y once the node faces the origin.
    const CKMatrix4x3& m = camera->GetWorldMatrix();
    EXPECT_NEAR(1.0f, m.m[7], 1e-5f);
}

// (u, v) with v down the screen: x grows to the right, z to the top.
TEST_F(CameraComponent, ProjectToScreenTable)
{
    struct SCase
    {
        const char* m_Name;
        CKVector3 m_World;
        bool m_OnScreen;
        f32 m_U, m_V;
    };
    const SCase cases[] = {
        {"centre", {0, 0, 0}, true, 0.5f, 0.5f},
        {"right border is on screen", {26, 0, 0}, true, 1.0f, 0.5f},
        {"top-left corner is on screen", {-26, 0, 15}, true, 0.0f, 0.0f},
        {"past the right edge", {52, 0, 0}, false, 1.0f, 0.5f},
        {"past the left edge", {-52, 0, 0}, false, 0.0f, 0.5f},
        {"past the top edge", {0, 0, 30}, false, 0.5f, 0.0f},
        {"past the bottom edge", {0, 0, -30}, false, 0.5f, 1.0f},
        {"past the right edge, a little up", {78, 0, 5}, false, 1.0f, 0.5f - 1.0f / 18.0f},
        {"past a corner", {52, 0, -30}, false, 1.0f, 1.0f},
        {"behind, straight at the centre", {0, -64, 0}, false, 0.5f, 0.5f},
        {"behind, mirrored through the centre", {13, -64, 5}, false, 0.25f, 0.5f + 1.0f / 6.0f},
        {"behind, far right, comes out left", {78, -64, 0}, false, 0.0f, 0.5f},
    };
    for (const SCase& c : cases)
    {
        f32 u = -1.0f, v = -1.0f;
        EXPECT_EQ(c.m_OnScreen, m_Camera->ProjectToScreen(c.m_World, u, v)) << c.m_Name;
        EXPECT_NEAR(c.m_U, u, 1e-4f) << c.m_Name;
        EXPECT_NEAR(c.m_V, v, 1e-4f) << c.m_Name;
    }
}

TEST_F(CameraComponent, BoxesAndModelsAgainstTheView)
{
    EXPECT_TRUE(m_Camera->IsBoxInView(CKVector3(0, 0, 0), CKVector3(1, 1, 1)));
    EXPECT_TRUE(m_Camera->IsBoxInView(CKVector3(26.5f, 0, 0), CKVector3(1, 1, 1))); // straddles the edge
    EXPECT_FALSE(m_Camera->IsBoxInView(CKVector3(40, 0, 0), CKVector3(1, 1, 1)));
    EXPECT_FALSE(m_Camera->IsBoxInView(CKVector3(0, 0, -20), CKVector3(1, 1, 1)));

    game::CAsset other;
    auto* actor = other.AddComponent<game::CComponentActor>();
    EXPECT_FALSE(m_Camera->IsActorInView(*actor)); // no model, nothing to see
}

TEST_F(CameraComponent, SetFovSwitchesToPerspective)
{
    const f32 fov = 1.2f;
    m_Camera->SetFov(fov);
    const Kavu::CFrustum& f = m_Camera->GetCamera()->GetFrustum();
    EXPECT_FLOAT_EQ(fov, m_Camera->GetFov());
    EXPECT_EQ(0, f.m_Orthographic);
    EXPECT_FLOAT_EQ(f.VerticalFromHorizontalFov(fov), f.GetFovY());
    // Perspective: a point off the axis still lands where the ray leaves.
    m_Camera->GetCamera()->Update(0.0f);
    f32 u = 0, v = 0;
    EXPECT_TRUE(m_Camera->ProjectToScreen(CKVector3(0, 0, 0), u, v));
    EXPECT_NEAR(0.5f, u, 1e-4f);
}

TEST(CameraComponentIdentity, ClassesAnswerForThemselvesAndTheirBases)
{
    game::CAsset owner;
    CComponentCamera camera(&owner);
    game::CComponentParticles particles(&owner);
    EXPECT_TRUE(camera.IsA(game::CComponentActor::CLASS_ID));
    EXPECT_TRUE(camera.IsA(game::CComponent::CLASS_ID));
    EXPECT_STREQ("CComponentCamera", camera.GetClassName());
    EXPECT_TRUE(particles.IsA(game::CComponent::CLASS_ID));
    EXPECT_FALSE(particles.IsA(game::CComponentActor::CLASS_ID));
    EXPECT_EQ(0u, camera.GetNetworkClassId());
    EXPECT_EQ(KCRC32String("CComponentNetwork"), game::CComponentNetwork::CLASS_ID);
    EXPECT_EQ(nullptr, owner.GetNetwork());
}

TEST(CameraComponentLifetime, TheDisplayAndTheListenerForgetACameraThatGoes)
{
    Kavu::CRenderInterface ri;
    Kavu::CDisplay display;
    JxHost::Audio::MixerOptions options;
    options.m_Output = JxHost::Audio::Output::Pull;
    options.m_PullDevice = {2, 48000, false};
    game::CAudioManager audio(&options);
    Kavu::CCamera other;
    {
        game::CAsset owner;
        auto* camera = owner.AddComponent<CComponentCamera>();
        camera->Load(nullptr);
        EXPECT_EQ(camera->GetCamera(), audio.m_ListenerNode);
        camera->MakeCurrent();
        EXPECT_EQ(camera->GetCamera(), display.GetCamera());
        // Loaded again: the first camera goes with its model, and nothing keeps it.
        camera->Load(nullptr);
        EXPECT_EQ(nullptr, display.GetCamera());
        EXPECT_EQ(camera->GetCamera(), audio.m_ListenerNode);
        camera->MakeCurrent();
    }
    EXPECT_EQ(nullptr, display.GetCamera());
    EXPECT_EQ(nullptr, Kavu::GetDisplayView().m_Camera);
    EXPECT_EQ(nullptr, audio.m_ListenerNode);

    // A camera that is not the current one leaves the display's alone.
    display.SetCamera(&other);
    {
        game::CAsset owner;
        owner.AddComponent<CComponentCamera>()->Load(nullptr);
    }
    EXPECT_EQ(&other, display.GetCamera());
    display.SetCamera(nullptr);
}

} // namespace
