// The spider camera in the spiders' test level with the game renderer's
// light managers: its sweeps on the beat, what hides the player, its reach,
// the angles it tracks at and its cooldown.
#include "tests/support/game_spider_level.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/render/game_renderer.h"

#include "kavu/render/kavu_render_interface.h"

namespace
{

using namespace game;
using namespace test_objects;

// The constructor brings up the renderer and its light managers before a test loads a level,
// because the camera's light is expected to exist as soon as LoadCamera returns.
class SpiderCamera : public SpiderLevel
{
protected:
    SpiderCamera()
    {
        m_Renderer.Init(nullptr);
        m_Renderer.CreateLightManagers();
    }
    ~SpiderCamera() override
    {
        // The level belongs to the base class, which is destroyed after the members here. Without
        // this reset it would outlive the renderer and the render interface. The flush follows
        // while m_Ri still exists.
        m_Level.reset();
        m_Ri.FlushGPU(true);
    }

    // The camera 50:1 (no beats of the level's: the test gives them), the
    // manager 10:1 it switches, and the player settled on the floor at x 0.
    CAssetSpiderCamera& LoadCamera(const std::string& settings, const std::vector<SSpiderWall>& walls = {})
    {
        Load(ClubAsset("CAssetSpiderCamera", "50:1", 0.0f, 40.0f,
                       ClubSetting("tempo", "rythm", ClubMask({})) +
                           ClubSetting("activable_asset", "asset_list", "10:1") + settings) +
                 ClubAsset("CAssetSpidersManager", "10:1", 0.0f, 0.0f),
             0.0f, 0.1f, walls);
        // The frames let the player drop from 0.1 to the floor, so that Place starts from a
        // settled position.
        Frames(30);
        return Get<CAssetSpiderCamera>("50:1");
    }
    // The camera at the player plus (dx, dz).
    void Place(CAssetSpiderCamera& camera, f32 dx, f32 dz)
    {
        // Heights run along z, and y stays 0 for the plane of play. The camera does not follow
        // afterwards: the offset holds for the player's position at the time of the call.
        const CKVector3 p = Player().GetWorldPosition();
        camera.SetPosition(CKVector3(p.x + dx, 0.0f, p.z + dz));
    }
    bool Red(const CAssetSpiderCamera& camera) const
    {
        // A camera without a light counts as not red. Red and green are compared exactly, so a
        // colour halfway through a blend would fail.
        return camera.GetLight() != nullptr && camera.GetLight()->GetColor()[0] == 1.0f &&
               camera.GetLight()->GetColor()[1] == 0.0f;
    }

    // Members are destroyed in reverse order, so the interface has to be declared before the
    // renderer to outlast it.
    Kavu::CRenderInterface m_Ri;
    CRenderer m_Renderer;
};

TEST_F(SpiderCamera, A10DegreeSweepAt80DegreesASecondTakes125MsAndTheNextGoesBack)
{
    CAssetSpiderCamera& camera = LoadCamera("");
    ASSERT_NE(camera.GetLight(), nullptr);
    EXPECT_FLOAT_EQ(camera.GetLight()->GetRadius(), 15.0f * 1.5f);
    EXPECT_FLOAT_EQ(camera.m_Angle, 0.0f);
    // At 80 degrees a second a frame of 25 ms turns 2 degrees, so the 10 degrees take five frames,
    // 125 ms.
    m_FrameMs = 25;
    // LoadCamera gives an empty rhythm mask, so step 0 has to be switched on by hand before a beat
    // on it can start a sweep.
    camera.m_BeatMask[0] = true;
    const f32 forth[5] = {2.0f, 4.0f, 6.0f, 8.0f, 10.0f};
    const f32 back[5] = {8.0f, 6.0f, 4.0f, 2.0f, 0.0f};
    for (const f32* angles : {forth, back})
    {
        // The second beat finds the cone at 10 and has to bring it back to 0: the direction flips
        // from sweep to sweep.
        camera.OnBeat(0);
        EXPECT_TRUE(camera.m_Sweeping);
        for (u32 i = 0; i < 5; ++i)
        {
            Frame();
            EXPECT_NEAR(camera.m_Angle, angles[i], 1e-3f) << i;
        }
        EXPECT_FALSE(camera.m_Sweeping) << "done at 125 ms";
        Frames(2);
        EXPECT_NEAR(camera.m_Angle, angles[4], 1e-3f);
    }
    // Steps off the mask start nothing.
    camera.m_BeatMask[0] = false;
    camera.OnBeat(0);
    EXPECT_FALSE(camera.m_Sweeping);
}

TEST_F(SpiderCamera, APlayerInTheConeIsSeenUnlessAWallHidesHimAndTheListIsSwitched)
{
    for (const bool wall : {false, true})
    {
        SCOPED_TRACE(wall);
        // The previous round's level goes first, so its wall cannot stand in the round after it.
        m_Level.reset();
        std::vector<SSpiderWall> walls;
        if (wall)
        {
            walls.push_back({0.0f, 5.0f, 3.0f, 0.2f});
        }
        CAssetSpiderCamera& camera = LoadCamera(ClubSetting("angle_start", "float", "270"), walls);
        // At 270 degrees the cone points straight down, so a camera 8 above the player has him in
        // the middle. The wall at height 5 lies between them.
        Place(camera, 0.0f, 8.0f);
        Frames(2);
        EXPECT_EQ(camera.m_State, wall ? CAssetSpiderCamera::STATE_WATCHING : CAssetSpiderCamera::STATE_LOCKED);
        EXPECT_EQ(Red(camera), !wall);
        EXPECT_EQ(Get<CAssetSpidersManager>("10:1").IsActive(), !wall);
    }
    // Lost: the list switched back, the cone turns home and cools down.
    m_Level.reset();
    CAssetSpiderCamera& seen = LoadCamera(ClubSetting("angle_start", "float", "270"));
    Place(seen, 0.0f, 8.0f);
    Frames(2);
    ASSERT_EQ(seen.m_State, CAssetSpiderCamera::STATE_LOCKED);
    // Sixty units to the side is far beyond the light's radius of 22.5, so one frame is enough to
    // lose him.
    Place(seen, 60.0f, 8.0f);
    Frame();
    EXPECT_EQ(seen.m_State, CAssetSpiderCamera::STATE_RETURNING);
    EXPECT_FALSE(Get<CAssetSpidersManager>("10:1").IsActive());
    EXPECT_FALSE(Red(seen));
    ASSERT_TRUE(FramesUntil([&] { return seen.m_State == CAssetSpiderCamera::STATE_WATCHING; }, 400));
    EXPECT_FLOAT_EQ(seen.m_Angle, 270.0f);
    EXPECT_TRUE(seen.m_CoolingDown);
    seen.OnBeat(0);
    EXPECT_FALSE(seen.m_Sweeping) << "no sweep while cooling down";
    u32 cooled = 0;
    while (seen.m_CoolingDown && cooled < 3000)
    {
        Frame();
        cooled += m_FrameMs;
    }
    // Counting starts after the frame that brought the cone home, so the measured time may fall
    // one frame short of the cooldown but not exceed it.
    EXPECT_GE(cooled, CAssetSpiderCamera::COOLDOWN_MS - m_FrameMs);
    EXPECT_LE(cooled, CAssetSpiderCamera::COOLDOWN_MS);
    seen.m_BeatMask[0] = true;
    seen.OnBeat(0);
    EXPECT_TRUE(seen.m_Sweeping);
}

TEST_F(SpiderCamera, ReachIsMeasuredAtTheLowerLeftCornerOfThePlayer)
{
    // Reach 10 straight above: the corner (-0.5, -0.5) lies sqrt(0.25 +
    // (d + 0.5)^2) away.
    const struct
    {
        // At 9.45 the corner is sqrt(0.25 + 9.95^2) = 9.96 away and still in reach. At 9.6 it is
        // 10.11 away, although the player's centre is nearer than 10, so this row tells the corner
        // from the centre.
        f32 m_Height;
        bool m_Seen;
    } rows[] = {{9.0f, true}, {9.45f, true}, {9.6f, false}, {11.0f, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Height);
        m_Level.reset();
        CAssetSpiderCamera& camera =
            LoadCamera(ClubSetting("angle_start", "float", "270") + ClubSetting("length", "float", "10"));
        Place(camera, 0.0f, row.m_Height);
        Frames(2);
        EXPECT_EQ(camera.m_State == CAssetSpiderCamera::STATE_LOCKED, row.m_Seen);
    }
}

TEST_F(SpiderCamera, TrackingAnglesLieBetween180And360)
{
    const struct
    {
        // Each row equals 360 minus the arc cosine of x: for 0.6 that is 360 - 53.13 = 306.87. The
        // sign of z makes no difference, so straight up and straight down both give 270.
        CKVector3 m_Direction;
        f32 m_Angle;
    } rows[] = {
        {CKVector3(-1.0f, 0.0f, 0.0f), 180.0f},  {CKVector3(0.0f, 0.0f, -1.0f), 270.0f},
        {CKVector3(0.0f, 0.0f, 1.0f), 270.0f},   {CKVector3(1.0f, 0.0f, 0.0f), 360.0f},
        {CKVector3(0.6f, 0.0f, -0.8f), 306.87f}, {CKVector3(-0.6f, 0.0f, 0.8f), 233.13f},
    };
    for (const auto& row : rows)
    {
        EXPECT_NEAR(CAssetSpiderCamera::TrackingAngle(row.m_Direction), row.m_Angle, 0.01f);
    }
    // Locked, the cone turns toward the player at 100 degrees a second.
    CAssetSpiderCamera& camera = LoadCamera(ClubSetting("angle_start", "float", "300"));
    // From 6 left and 6 above, the player lies at 45 degrees down to the right, which is 315. The
    // cone starts 15 degrees off at 300, near enough to see him.
    Place(camera, -6.0f, 6.0f);
    Frames(2);
    ASSERT_EQ(camera.m_State, CAssetSpiderCamera::STATE_LOCKED);
    EXPECT_NEAR(camera.m_RestAngle, 315.0f, 0.5f);
    const f32 before = camera.m_Angle;
    Frame();
    // 100 degrees a second over a 16 ms frame make 1.6 degrees.
    EXPECT_NEAR(camera.m_Angle - before, 1.6f, 1e-3f);
    // The missing 15 degrees take about ten frames, so 200 leave ample time to settle and would
    // also show the goal angle leaving its range later.
    for (u32 i = 0; i < 200 && camera.m_State == CAssetSpiderCamera::STATE_LOCKED; ++i)
    {
        Frame();
        EXPECT_GE(camera.m_RestAngle, 180.0f);
        EXPECT_LE(camera.m_RestAngle, 360.0f);
    }
    EXPECT_NEAR(camera.m_Angle, 315.0f, 0.5f);
}

} // namespace
