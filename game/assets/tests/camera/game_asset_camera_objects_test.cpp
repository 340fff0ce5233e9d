// The placed camera objects over the level's camera rig: activation pushes
// with the object's settings, deactivation returns the camera to the one
// below, they leave the beat registry, and a deleted one leaves the stack.
#include "jx_assets/camera/game_asset_camera_objects.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

namespace
{

using namespace game;

// The tests read these numbers back from the rig, so a change here must be matched there. The two
// depths, -20 and -24, differ from each other and from the default follow's -32, which lets a
// check on the depth tell which of the three is in force.
const char* kCameras = "<level>"
                       "<asset type=\"CAssetFixedCamera\" pos_x=\"11\" pos_z=\"3\" rot_w=\"1\"><settings>"
                       "<setting name=\"cam_pos_y\" type=\"float\" value=\"-20\"/></settings></asset>"
                       "<asset type=\"CAssetFollowCamera\" pos_x=\"23\" pos_z=\"3\" rot_w=\"1\"><settings>"
                       "<setting name=\"cam_pos_y\" type=\"float\" value=\"-24\"/>"
                       "<setting name=\"offset_x\" type=\"float\" value=\"4\"/>"
                       "<setting name=\"lock_z\" type=\"bool\" value=\"true\"/>"
                       "<setting name=\"offset_z\" type=\"float\" value=\"1\"/></settings></asset>"
                       "</level>";

// Loads the two cameras through the asset manager and keeps a typed pointer to each. A failed
// assertion in SetUp keeps the test body from running, so the tests use both pointers without
// checking them again.
class CameraObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_List = test_assets::Compile(kCameras);
        m_Manager.LoadAssets(m_List.Root());
        m_Manager.BuildCategoryLists();
        m_Runtime.CollectAssets();
        m_Manager.InitAllAssets();
        ASSERT_EQ(m_Manager.GetAssets().GetCount(), 2u);
        // Sorting by priority leaves equal priorities in no set order.
        for (CAsset* a : m_Manager.GetAssets())
        {
            // The class id is compared before the cast, because static_cast itself checks nothing.
            if (a->GetClassId() == CAssetFixedCamera::CLASS_ID)
                m_Fixed = static_cast<CAssetFixedCamera*>(a);
            if (a->GetClassId() == CAssetFollowCamera::CLASS_ID)
                m_Follow = static_cast<CAssetFollowCamera*>(a);
        }
        ASSERT_TRUE(m_Fixed != nullptr && m_Follow != nullptr);
    }
    CCameraRig& Rig() { return m_Runtime.GetCameraRig(); }

    test_assets::CAssetDataScope m_Data;
    CAssetManager m_Manager;
    // Takes the manager's address, so it is declared after the manager: it is built later and
    // destroyed earlier.
    CLevelRuntime m_Runtime{&m_Manager, nullptr};
    test_assets::SDocument m_List;
    CAssetFixedCamera* m_Fixed = nullptr;
    CAssetFollowCamera* m_Follow = nullptr;
};

// Walks the stack up and down again: empty, fixed, fixed below follow, fixed, empty. After each
// change the rig's own fields show whose settings are in force.
TEST_F(CameraObjects, ActivationPushesAndDeactivationReturns)
{
    // Activables, but no beats for camera objects.
    EXPECT_TRUE(m_Fixed->IsA(CAssetActivable::CLASS_ID));
    EXPECT_EQ(m_Runtime.GetClock().GetRhythmicCount(), 0u);

    m_Fixed->ActivatedBy(nullptr);
    EXPECT_EQ(Rig().m_Mode, CameraFixed);
    EXPECT_FLOAT_EQ(Rig().m_FixedX, 11.0f);
    EXPECT_FLOAT_EQ(Rig().m_FixedZ, 3.0f);
    EXPECT_FLOAT_EQ(Rig().m_CamPosY, -20.0f);
    EXPECT_TRUE(Rig().m_NoTransition); // the level's first camera jumps
    m_Fixed->Activate();               // already active: nothing
    EXPECT_EQ(Rig().GetTargetStack().size(), 1u);

    m_Follow->Activate();
    // "lock_z" selects the mode with a fixed z. That z is the object's own plus its offset: 3 + 1
    // = 4.
    EXPECT_EQ(Rig().m_Mode, CameraFollowFixedZ);
    EXPECT_FLOAT_EQ(Rig().m_FixedZ, 4.0f);
    EXPECT_FLOAT_EQ(Rig().m_OffsetX, 4.0f);
    EXPECT_FLOAT_EQ(Rig().m_CamPosY, -24.0f);
    // No setting in kCameras asks for this, so it is on without one.
    EXPECT_TRUE(Rig().m_CheckOrientation);

    m_Follow->Deactivate();
    EXPECT_FALSE(m_Follow->IsActive());
    // The fixed camera stayed active beneath the follow camera, so it takes over again without a
    // new activation.
    EXPECT_EQ(Rig().GetCurrentTarget(), static_cast<ICameraTarget*>(m_Fixed));
    EXPECT_EQ(Rig().m_Mode, CameraFixed);
    EXPECT_TRUE(m_Fixed->IsActive());
    m_Fixed->Deactivate();
    // With the stack empty the rig is back on the default follow and its depth of -32.
    EXPECT_EQ(Rig().m_Mode, CameraFollow);
    EXPECT_FLOAT_EQ(Rig().m_CamPosY, -32.0f);
    EXPECT_EQ(Rig().GetCurrentTarget(), nullptr);
}

// Deletes the lower of two entries, so the current camera stays and the stack shrinks beneath it.
TEST_F(CameraObjects, ADeletedCameraObjectLeavesTheStack)
{
    m_Fixed->Activate();
    m_Follow->Activate();
    // This is a request; the stack is checked after the manager's Update and PostUpdate have run.
    // m_Fixed must not be used from then on.
    m_Manager.RequestDestroy(m_Fixed);
    m_Manager.Update(16);
    m_Manager.PostUpdate(16);
    ASSERT_EQ(Rig().GetTargetStack().size(), 1u);
    // Popping the last entry must lead to the default follow, not back to the deleted camera.
    m_Follow->Deactivate();
    EXPECT_EQ(Rig().GetCurrentTarget(), nullptr);
    EXPECT_EQ(Rig().m_Mode, CameraFollow);
}

} // namespace
