// The level camera asset: created by name in the asset manager, placed and
// zoomed by Start from its own depth, moved by the running level's rig every
// late pass (orthographic bounds from its depth), steered by the followed
// asset's facing and input block, pushes of camera objects only, and the
// shakes: without a shake model they only set their flags; over the shake
// model the build writes into the run folder, each shake moves the camera by
// ten times the "dummy_cam" node's position until its animation ends.
#include "jx_assets/camera/game_asset_camera.h"

#include "jx_assets/actor/game_animation_layer.h"
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera_objects.h"
#include "jx_assets/camera/game_camera_followed.h"
#include "jx_assets/camera/game_component_camera.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "tests/support/game_asset_fixtures.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/package/jx_file_pack.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/display/kavu_display_view.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/world/kavu_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using namespace game;

// A followed asset whose facing and input block the test sets.
class CFollowedDouble : public CAsset, public ICameraFollowed
{
public:
    bool IsFacingLeft() const override { return m_Left; }
    bool IsInputBlocked() const override { return m_Blocked; }
    bool m_Left = false;
    bool m_Blocked = false;
};

// Compares the axes one by one, each within the same absolute tolerance, so a failure shows which
// axis is off and the text tells which case it was.
void ExpectNear(const CKVector3& expected, const CKVector3& actual, f32 tolerance, const std::string& what)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

// Sets up a level camera that follows the double at (10, 0, 2), without loading a level. For that
// position DefaultTarget gives (10, -32, 3.92), the resting point the tests measure from.
class LevelCamera : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The display view is shared by the whole process, so its aspect ratio is saved here and
        // put back in TearDown; otherwise later tests would run with this one.
        m_PreviousAspect = Kavu::GetDisplayView().m_AspectRatio;
        // The expected bounds depend on this ratio: a half width of 18 gives a half height of 18 /
        // (16 / 9) = 10.125.
        Kavu::GetDisplayView().m_AspectRatio = 16.0f / 9.0f;
        m_Followed.SetPosition(CKVector3(10.0f, 0.0f, 2.0f));
        m_Camera = static_cast<CAssetCamera*>(
            m_Manager.CreateAsset("CAssetCamera", CKVector3(), CKQuaternion(0, 0, 0, 1), false));
        ASSERT_NE(nullptr, m_Camera);
        // The target is handed over through the camera's level role, so the role has to be found
        // before anything can be followed.
        ILevelCamera* role = LevelRoleOf<ILevelCamera>(m_Camera);
        ASSERT_NE(nullptr, role);
        role->SetLevelTarget(&m_Followed); // as the level does
    }
    void TearDown() override { Kavu::GetDisplayView().m_AspectRatio = m_PreviousAspect; }
    const Kavu::CFrustum& Frustum() const { return m_Camera->GetCameraComponent()->GetCamera()->GetFrustum(); }
    // The default follow's target: 32 in front, raised by 1.5 x 32 / 25.
    CKVector3 DefaultTarget() { return m_Followed.GetLocalPosition() + CKVector3(0.0f, -32.0f, 1.92f); }

    f32 m_PreviousAspect = 1.0f;
    // What loading the shake model needs; gone after the assets.
    Kavu::CFactory m_Factory;
    Kavu::CScene m_Scene;
    Kavu::CAnimationKeyBufferManager m_Buffers{256, 64};
    Kavu::CAnimationDataManager m_AnimationData{64, 16};
    C3DResourceManager m_Resources;
    test_assets::CAssetDataScope m_Data;
    CAssetManager m_Manager;
    CLevelRuntime m_Runtime{&m_Manager, nullptr};
    CFollowedDouble m_Followed;
    CAssetCamera* m_Camera = nullptr;
};

// Checks the two stages apart: the placement made by Start, at half the follow depth and without
// the lift, then the position and zoom reached after many frames.
TEST_F(LevelCamera, StartPlacesAndZoomsFromItsOwnDepthThenTheLatePassFollows)
{
    EXPECT_TRUE(m_Manager.GetCameraAssets().Contains(m_Camera));
    EXPECT_TRUE(m_Manager.GetActorAssets().Contains(m_Camera));
    // The runtime hands out the camera's own rig, not a second one, so a change made through
    // either is seen by both.
    EXPECT_EQ(&m_Runtime.GetCameraRig(), &m_Camera->GetRig());

    m_Camera->FinishInit();
    m_Camera->Start();
    ExpectNear(CKVector3(10.0f, -16.0f, 2.0f), m_Camera->GetWorldPosition(), 1e-5f, "start");
    // Facing the followed asset, whose depth is 0: k = 1, not 0.
    f32 u = 0, v = 0;
    // Updated by hand before projecting, as no frame has run since Start. A followed asset
    // straight ahead must then land in the middle of the screen, at (0.5, 0.5).
    m_Camera->GetCameraComponent()->GetCamera()->Update(0.0f);
    EXPECT_TRUE(m_Camera->GetCameraComponent()->ProjectToScreen(m_Followed.GetWorldPosition(), u, v));
    EXPECT_NEAR(0.5f, u, 1e-4f);
    EXPECT_NEAR(0.5f, v, 1e-4f);
    EXPECT_FLOAT_EQ(18.0f, Frustum().m_OrthoRight);
    EXPECT_FLOAT_EQ(10.125f, Frustum().m_OrthoTop);

    // 300 frames of 16 ms are 4.8 seconds, time for the camera to travel from depth -16 to -32 and
    // settle.
    for (int frame = 0; frame < 300; ++frame)
    {
        m_Manager.Update(16);
    }
    // No camera object: the default follow, with the sway of at most 0.02.
    ExpectNear(DefaultTarget(), m_Camera->GetWorldPosition(), 0.021f, "followed");
    // The zoom is the depth over -30, so at -32 it is about 1.067: the half width becomes 19.2 and
    // the half height 10.8. It is taken from the actual position, so the bounds are checked
    // against where the camera really is.
    const f32 k = m_Camera->GetWorldPosition().y / -30.0f;
    EXPECT_FLOAT_EQ(18.0f * k, Frustum().m_OrthoRight);
    EXPECT_NEAR(19.2f, Frustum().m_OrthoRight, 0.02f); // x from -19.2 to +19.2 at y = -32
    EXPECT_FLOAT_EQ(-18.0f * k / (16.0f / 9.0f), Frustum().m_OrthoBottom);
}

TEST_F(LevelCamera, TheFollowedAssetsFacingAndInputBlockSteerOffsetAndSway)
{
    auto* object = static_cast<CAssetFollowCamera*>(
        m_Manager.CreateAsset("CAssetFollowCamera", CKVector3(), CKQuaternion(0, 0, 0, 1), true));
    ASSERT_NE(nullptr, object);
    CAsset* plain = m_Manager.CreateAsset("CAsset", CKVector3(), CKQuaternion(0, 0, 0, 1), true);
    m_Camera->PushFollowTarget(plain, -20.0f, 0.0f, 0.0f, false, 18.0f, 1.0f, false);
    EXPECT_TRUE(m_Camera->GetRig().GetTargetStack().empty()); // no camera object: refused

    // The depth equals the default follow's and the z offset is 0, so DefaultTarget still holds
    // for y and z, and x differs by the offset of 4.
    m_Camera->PushFollowTarget(object, -32.0f, 4.0f, 0.0f, true, 18.0f, 1.0f, false);
    ASSERT_EQ(1u, m_Camera->GetRig().GetTargetStack().size());
    struct SCase
    {
        const char* m_Name;
        bool m_Left, m_Blocked, m_Held;
        f32 m_X, m_Z; // beside the default target
    };
    // Facing left mirrors the offset but not the sway, which is added afterwards: -4 - 0.02 =
    // -4.02, not -3.98. The rows without sway expect the bare offset.
    const SCase cases[] = {
        {"facing right, sway phase 0", false, false, false, 4.0f - 0.02f, -0.02f},
        {"facing left", true, false, false, -4.0f - 0.02f, -0.02f},
        {"input blocked: no sway", true, true, false, -4.0f, 0.0f},
        {"held: no sway", false, false, true, 4.0f, 0.0f},
    };
    for (const SCase& c : cases)
    {
        m_Followed.m_Left = c.m_Left;
        m_Followed.m_Blocked = c.m_Blocked;
        m_Followed.SetHeld(c.m_Held);
        // Set again for each row because the rig's update clears it. Without the jump the camera
        // would still be travelling when its position is compared.
        m_Camera->GetRig().m_NoTransition = true; // a jump, as the first push makes
        m_Camera->LateUpdate(16);
        ExpectNear(DefaultTarget() + CKVector3(c.m_X, 0.0f, c.m_Z), m_Camera->GetWorldPosition(), 1e-4f, c.m_Name);
    }
    // Popping the object also takes its offset back to 0, so facing no longer shifts the camera.
    m_Camera->PopCameraTarget(object);
    EXPECT_TRUE(m_Camera->GetRig().GetTargetStack().empty());
    EXPECT_FLOAT_EQ(0.0f, m_Camera->GetRig().m_OffsetX);
}

// Both shakes are started with nothing to play. The flags go up at once, and a single late pass
// has to drop them again without moving the camera.
TEST_F(LevelCamera, WithoutAShakeModelTheShakesOnlySetTheirFlags)
{
    m_Camera->FinishInit(); // no data root with the model: an empty actor without layers
    // A held asset gets no sway, which allows the tight tolerance at the end.
    m_Followed.SetHeld(true);
    m_Camera->GetRig().m_NoTransition = true;
    m_Camera->LateUpdate(16);
    // Even a quake asked to loop must end here, since there is no animation to keep it going.
    m_Camera->StartQuake(true);
    EXPECT_TRUE(m_Camera->m_Shaking);
    m_Camera->StartSecondaryShake();
    EXPECT_TRUE(m_Camera->m_SecondaryShaking);
    m_Camera->LateUpdate(16);
    EXPECT_FALSE(m_Camera->m_Shaking);
    EXPECT_FALSE(m_Camera->m_SecondaryShaking);
    ExpectNear(DefaultTarget(), m_Camera->GetWorldPosition(), 1e-5f, "no offset");
}

// ---- over the built shake model ----------------------------------------------------

class LevelCameraShakes : public LevelCamera
{
protected:
    // The order matters: the data root and the package must be in place before FinishInit, which
    // loads the shake model. Without them the camera would get the empty actor of the test above.
    void SetUp() override
    {
        // Kept as a copied string, so restoring it does not depend on a pointer into the old
        // setting.
        m_PreviousRoot = KGetDataRoot();
        KSetDataRoot("Z:" JX_RUN_DIR "/");
        m_Packages = CKPackageManager::Create();
        m_Package = m_Packages->Mount("data.jxp", 0, "./");
        ASSERT_NE(nullptr, m_Package);
        LevelCamera::SetUp();
        m_Camera->FinishInit();
        m_Followed.SetHeld(true); // no sway: the offset is the shake alone
        // Jumps onto the resting point first, so later offsets hold no remainder of the travel.
        m_Camera->GetRig().m_NoTransition = true;
        m_Camera->LateUpdate(16);
    }
    void TearDown() override
    {
        LevelCamera::TearDown();
        // TearDown also runs when the assertion on the mount fails, so the package can be null
        // here.
        if (m_Package != nullptr)
            m_Packages->Unmount(m_Package);
        delete m_Packages;
        KSetDataRoot(m_PreviousRoot.c_str());
    }
    CComponentActor* ShakeModel() const { return m_Camera->GetActor(); }
    // One frame; answers the offset the shake added.
    CKVector3 Frame(u32 ms)
    {
        m_Manager.Update(ms);
        return m_Camera->GetWorldPosition() - DefaultTarget();
    }
    CKVector3 DummyCam() const
    {
        // The local matrix is refreshed before it is read, so the translation belongs to the pose
        // of the current frame.
        m_Camera->m_ShakeNode->UpdateLocalMatrix();
        return m_Camera->m_ShakeNode->GetLocalMatrix().GetTranslation();
    }

    std::string m_PreviousRoot;
    CKPackageManager* m_Packages = nullptr;
    CKPackage* m_Package = nullptr;
};

// The other tests start these animations by hash, so a missing one shows up here by its hash
// rather than as a shake that does not move.
TEST_F(LevelCameraShakes, TheShakeModelHasTheFiveShakesOnItsLayer)
{
    ASSERT_NE(nullptr, m_Camera->m_ShakeNode);
    ASSERT_GE(ShakeModel()->GetLayerCount(), 1u);
    const CAnimationLayer* layer = ShakeModel()->GetLayer(0);
    for (u32 hash : {CAssetCamera::SHAKE_ANIM, CAssetCamera::SHORT_SHAKE_ANIM, CAssetCamera::QUAKE_ANIM,
                     CAssetCamera::LITTLE_SHAKE_ANIM, CAssetCamera::TREMBLE_ANIM})
    {
        EXPECT_NE(nullptr, layer->FindInstance(hash)) << std::hex << hash;
    }
    // The model only drives the camera and must not be drawn.
    EXPECT_FALSE(ShakeModel()->IsVisible());
}

// Runs the shakes one after another on the same camera, so one that leaves a flag or an offset
// behind also disturbs the next. While a shake plays, the camera's offset is compared with the
// animated node, frame by frame.
TEST_F(LevelCameraShakes, EachShakeMovesTheCameraByTenTimesDummyCamUntilItEnds)
{
    struct SCase
    {
        const char* m_Name;
        // Lambdas without captures convert to plain function pointers, which lets the table hold
        // the call that starts each shake.
        void (*m_Start)(CAssetCamera&);
        u32 m_Animation;
        bool m_Secondary;
        // Multiplies the usual factor of ten: with 2, a node at 0.01 moves the camera by 0.2.
        f32 m_Scale;
    };
    const SCase cases[] = {
        {"StartShake", [](CAssetCamera& camera) { camera.StartShake(); }, CAssetCamera::SHAKE_ANIM, false, 1.0f},
        {"StartShortShake", [](CAssetCamera& camera) { camera.StartShortShake(); }, CAssetCamera::SHORT_SHAKE_ANIM,
         false, 1.0f},
        {"StartLittleShake", [](CAssetCamera& camera) { camera.StartLittleShake(); }, CAssetCamera::LITTLE_SHAKE_ANIM,
         false, 2.0f},
        {"StartSecondaryShake", [](CAssetCamera& camera) { camera.StartSecondaryShake(); }, CAssetCamera::TREMBLE_ANIM,
         true, 1.0f},
    };
    for (const SCase& c : cases)
    {
        m_Camera->SetShakeAmplitude(c.m_Scale);
        c.m_Start(*m_Camera);
        EXPECT_EQ(c.m_Secondary, m_Camera->m_SecondaryShaking) << c.m_Name;
        EXPECT_EQ(c.m_Animation, ShakeModel()->GetLayerAnimation(0)) << c.m_Name;
        f32 largest = 0.0f;
        u32 elapsed = 0;
        // A limit for a shake that does not end: after 313 frames elapsed is 5008, and the check
        // below the loop fails instead of the test hanging.
        for (; elapsed < 5000; elapsed += 16)
        {
            const CKVector3 offset = Frame(16);
            // The secondary shake is waited for through this flag too, so it must raise both
            // flags; otherwise the loop would stop at once with largest still 0. On the frame
            // where the flag drops, the offset must already be gone.
            if (!m_Camera->m_Shaking)
            {
                ExpectNear(CKVector3(), offset, 1e-5f, std::string(c.m_Name) + " on its last frame");
                break;
            }
            ExpectNear(DummyCam() * (10.0f * c.m_Scale), offset, 1e-4f, c.m_Name);
            // Guards against an empty success: if the node stood still, both sides of the
            // comparison above would be zero and match.
            largest = std::fmax(largest, offset.Length());
        }
        EXPECT_LT(elapsed, 5000u) << c.m_Name << " never ends";
        EXPECT_GT(largest, 0.05f) << c.m_Name << " does not move the camera";
        // One more frame, to show that the camera stays at rest once the shake is over.
        ExpectNear(CKVector3(), Frame(16), 1e-5f, std::string(c.m_Name) + " after its end");
        EXPECT_FALSE(m_Camera->m_Shaking) << c.m_Name;
        EXPECT_FALSE(m_Camera->m_SecondaryShaking) << c.m_Name;
    }
}

TEST_F(LevelCameraShakes, ALoopingQuakeShakesUntilStopped)
{
    m_Camera->StartQuake(true);
    EXPECT_EQ(CAssetCamera::QUAKE_ANIM, ShakeModel()->GetLayerAnimation(0));
    f32 late = 0.0f;
    for (u32 t = 0; t < 3000; t += 16)
    {
        const CKVector3 offset = Frame(16);
        // Counts frames from t = 2016 on, so the movement of the first pass cannot satisfy the
        // check; the animation has to have started again.
        late = t > 2000 ? std::fmax(late, offset.Length()) : late;
    }
    EXPECT_TRUE(m_Camera->m_Shaking);
    EXPECT_GT(late, 0.05f); // still shaking well past the 1.2 s of one quake
    // Stopping takes effect within the next frame: the offset goes straight to zero instead of
    // playing the quake to its end.
    m_Camera->StopShake();
    ExpectNear(CKVector3(), Frame(16), 1e-5f, "stopped");
    EXPECT_FALSE(m_Camera->m_Shaking);
}

} // namespace
