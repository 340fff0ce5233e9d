// The movable platform in the mixing carriers' level (a real Box2D world,
// 500 ms beats, 10 ms frames) with the game's description of it: its trip
// frame by frame, the carrier choice between platforms, its body switched
// off over and beside the player, and the one-way rule of the physics on
// the real class.
#include "jx_objects/mixing/game_movable_platforms.h"
#include "tests/support/game_mixing_level.h"

#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"

#include <cmath>
#include <map>

namespace
{

using namespace game;
using namespace test_objects;

// Units a second for a trip of 2 units in 0.165 s, about 12.12, which is 0.1212 a frame of 10 ms.
// The rise test compares both the frame moves and m_Speed with it, and it holds for an offset of
// 2.
constexpr f32 kTripSpeed = 2.0f / 0.165f;

class MovablePlatforms : public MixingCarrierLevel
{
protected:
    // The mask is set on the listed steps and clear on the others, so the default {0} sends the
    // platform to its offset on step 0 and back on step 1.
    static std::string Platform(const char* id, f32 x, f32 z, f32 offsetZ, std::initializer_list<u32> steps = {0})
    {
        return ClubAsset("CAssetMovablePlatform", id, x, z,
                         ClubSetting("tempo", "rythm", ClubMask(steps)) +
                             ClubSetting("offset_z", "float", std::to_string(offsetZ)));
    }
    CAssetMovablePlatform& PlatformOf(const char* id) { return Get<CAssetMovablePlatform>(id); }
    // The player reported on top of (normal up) or under (down) the platform.
    void Touch(CAssetMovablePlatform& platform, f32 normalZ)
    {
        // This records the contact and no more. The carrier choice and the switching of the body
        // happen in PreUpdate, so a test calls that afterwards to see the effect.
        CContactInfo contact = PlayerReport({CKVector3(0.0f, 0.0f, normalZ)});
        platform.NotifyCollision(contact);
    }
};

TEST_F(MovablePlatforms, APlatformRisesOnItsStepAtTwelveUnitsASecondAndGoesBackOnTheNext)
{
    Load(Platform("30:1", 10.0f, 5.0f, 2.0f));
    auto& platform = PlatformOf("30:1");
    // The recording starts on the step before the set one, so that the whole rise is caught and
    // step 15 can be shown to hold no movement.
    ASSERT_TRUE(ToStep(15));
    struct SFrame
    {
        u32 m_Step;
        CKVector3 m_At;
        CKVector3 m_Delta;
        f32 m_CarryHeight;
    };
    std::vector<SFrame> frames;
    // Runs through steps 0 and 1 and also records the frame that enters step 2, where the trip
    // back has long ended. At 500 ms a beat and 10 ms a frame, each step gives about 50 frames,
    // hence the floor of 100 below.
    while (Step() != 2)
    {
        Frame();
        frames.push_back({Step(), platform.GetLocalPosition(), platform.m_FollowDelta, platform.m_FollowExtra});
    }
    ASSERT_GT(frames.size(), 100u);
    u32 movingFrames[16] = {};
    // Starts at 1 because each move is the difference from the frame before.
    for (size_t i = 1; i < frames.size(); ++i)
    {
        const SFrame& f = frames[i];
        const f32 dz = f.m_At.z - frames[i - 1].m_At.z;
        EXPECT_FLOAT_EQ(f.m_At.x, 10.0f) << i;
        EXPECT_NEAR(f.m_Delta.z, dz, 1e-4f) << "the follow displacement is the frame's move, frame " << i;
        EXPECT_NEAR(f.m_CarryHeight, f.m_At.z + CAssetMovablePlatform::CARRY_LIFT, 1e-4f) << i;
        // The last frame of a trip is cut short: after 16 frames of 0.1212 the platform has done
        // 1.939 of 2 units, so the 17th moves about 0.061. Such a move is accepted only if it ends
        // on A (5) or B (7).
        const bool atEnd = std::fabs(f.m_At.z - 5.0f) < 1e-4f || std::fabs(f.m_At.z - 7.0f) < 1e-4f;
        ASSERT_TRUE(std::fabs(dz) < 1e-5f || std::fabs(std::fabs(dz) - kTripSpeed * 0.01f) < 1e-4f || atEnd)
            << "frame " << i << " dz " << dz;
        if (std::fabs(dz) > 1e-5f)
        {
            ++movingFrames[f.m_Step];
            EXPECT_EQ(dz > 0.0f, f.m_Step == 0) << "up on step 0, down on step 1";
        }
    }
    EXPECT_EQ(movingFrames[15], 0u);
    // 2 units at 0.1212 a frame: 16 full frames and the clamped 17th.
    EXPECT_EQ(movingFrames[0], 17u);
    EXPECT_EQ(movingFrames[1], 17u);
    EXPECT_NEAR(platform.m_Speed, kTripSpeed, 1e-3f);
    EXPECT_FLOAT_EQ(frames.back().m_At.z, 5.0f) << "the trip back ends on A";
    EXPECT_FLOAT_EQ(platform.m_FollowDelta.z, 0.0f);
    // The body's y is the level's z, so this is the vertical speed. A speed left on a kinematic
    // body would carry it on past A.
    EXPECT_FLOAT_EQ(platform.GetPhysic()->GetLinearVelocity().y, 0.0f) << "the kinematic body stands still at rest";
}

TEST_F(MovablePlatforms, ThePlayerOnTopIsHandedToThePlatformTheCarrierChoicePicks)
{
    Load(Platform("30:1", 10.0f, 20.0f, -1.0f) + Platform("30:2", 20.0f, 20.0f, -3.0f) +
         Platform("30:3", 30.0f, 20.0f, -0.5f) + Platform("30:4", 40.0f, 20.0f, 2.0f) +
         Platform("30:5", 50.0f, 20.0f, 0.0f));
    std::map<std::string, CAssetMovablePlatform*> platforms;
    for (const char* id : {"30:1", "30:2", "30:3", "30:4", "30:5"})
    {
        platforms[id] = &PlatformOf(id);
        // Starts the four platforms that have an offset; 30:5 has none and serves as the one at
        // rest. No whole frame is run afterwards, so the rows compare trips that have just begun.
        platforms[id]->OnBeat(0);
    }
    // The rows spell out the choice. Without a carrier an offered platform is taken, unless it
    // descends while the player has ground under him. With one, a rising platform beats a
    // descending one and is kept against one at rest, and of two descending ones the larger drop
    // wins: -3 replaces -1, -0.5 does not.
    const struct
    {
        const char* m_Name;
        const char* m_Current;
        bool m_OnGround;
        PlayerState m_State;
        const char* m_Offered;
        const char* m_Expected;
    } rows[] = {
        {"rising, no carrier", nullptr, false, PlayerState::Idle, "30:4", "30:4"},
        {"at rest, no carrier", nullptr, false, PlayerState::Idle, "30:5", "30:5"},
        {"going down, no carrier", nullptr, false, PlayerState::Idle, "30:1", "30:1"},
        {"going down onto level ground", nullptr, true, PlayerState::Idle, "30:1", nullptr},
        {"rising over level ground", nullptr, true, PlayerState::Idle, "30:4", "30:4"},
        {"-1 then -3 switches", "30:1", false, PlayerState::Idle, "30:2", "30:2"},
        {"-1 then -0.5 keeps", "30:1", false, PlayerState::Idle, "30:3", "30:1"},
        {"-1 then rising switches", "30:1", false, PlayerState::Idle, "30:4", "30:4"},
        {"rising then going down keeps", "30:4", false, PlayerState::Idle, "30:1", "30:4"},
        {"rising then at rest keeps", "30:4", false, PlayerState::Idle, "30:5", "30:4"},
        {"a dead player is not on top", nullptr, false, PlayerState::Dead, "30:4", nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        CAssetPlayer& player = Player();
        // The rows share one level and one player, so carrier, ground and state are all set again;
        // otherwise the result of one row would decide the next.
        player.m_CarrierPlatform = row.m_Current != nullptr ? platforms[row.m_Current] : nullptr;
        player.m_GroundSpecial = row.m_OnGround;
        player.m_State = row.m_State;
        CAssetMovablePlatform& offered = *platforms[row.m_Offered];
        Touch(offered, 1.0f);
        offered.PreUpdate(0);
        EXPECT_EQ(player.m_CarrierPlatform,
                  row.m_Expected != nullptr ? static_cast<IPlayerCarrier*>(platforms[row.m_Expected]) : nullptr);
        EXPECT_FALSE(offered.m_Contacts.m_PlayerOnTop) << "cleared at the end of the frame";
    }
}

TEST_F(MovablePlatforms, ABodyIsOffOverThePlayerWhileDescendingAndWhileTravellingBesideTheCarrier)
{
    Load(Platform("30:1", 10.0f, 20.0f, -1.0f) + Platform("30:2", 20.0f, 20.0f, 2.0f));
    auto& down = PlatformOf("30:1");
    auto& up = PlatformOf("30:2");
    down.OnBeat(0);
    up.OnBeat(0);
    // The trip needs one frame before m_FollowDelta shows a descent; the beat alone has not moved
    // the platform yet.
    Frame();
    ASSERT_LT(down.m_FollowDelta.z, 0.0f);
    // Under the descending one: off for that frame only.
    Touch(down, -1.0f);
    // The first PreUpdate uses up the contact from below and turns the body off. The second has no
    // new contact and turns it on again, so the player must be reported each frame to keep it off.
    down.PreUpdate(0);
    EXPECT_FALSE(BodyOn(down));
    down.PreUpdate(0);
    EXPECT_TRUE(BodyOn(down));
    // Under the rising one: it stays solid.
    Touch(up, -1.0f);
    up.PreUpdate(0);
    EXPECT_TRUE(BodyOn(up));
    // Riding the rising one, the travelling one beside is off until at rest.
    Player().m_State = PlayerState::Idle;
    // The carrier is set by hand, with no contact on either platform, so what turns the other body
    // off here is its own travel and not a player underneath.
    Player().m_CarrierPlatform = &up;
    Frame();
    EXPECT_FALSE(BodyOn(down));
    ASSERT_TRUE(FramesUntil([&] { return down.IsAtRest(down.GetLocalPosition()); }, 50));
    // Set again so that the last check rests on the platform having stopped, whatever the frames
    // in between did to the carrier.
    Player().m_CarrierPlatform = &up;
    Frame();
    EXPECT_TRUE(BodyOn(down));
}

// The one-way rule of the physics on the real class: the player's body in
// the platform's, the player's own vertical speed and the platform's trip
// of this frame; the contact after the step.
TEST_F(MovablePlatforms, ThePlayerRisesThroughAPlatformThatIsStillOrGoingDownAndNotOneThatRises)
{
    // m_Enabled is the state of the Box2D contact after the step: true means the platform pushes
    // back, false lets the player through. In the last row the platform climbs at about 12.1
    // against the player's launch at 10, so it gains on him from below his head height.
    const struct
    {
        const char* m_Name;
        f32 m_OffsetZ;
        bool m_Departs;
        f32 m_PlayerSpeed;
        bool m_Enabled;
    } rows[] = {
        {"at rest, the player rising", 0.0f, false, 10.0f, false},
        {"at rest, the player falling", 0.0f, false, -10.0f, true},
        {"going down, the player rising", -2.0f, true, 10.0f, false},
        {"rising, the player rising", 2.0f, true, 10.0f, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        // The player's body reaches 2.8 above its position, into the slab.
        Load(Platform("30:1", 10.0f, 23.0f, row.m_OffsetZ), 10.0f, 20.0f);
        auto& platform = PlatformOf("30:1");
        Player().SetPosition(CKVector3(10.0f, 0.0f, 20.0f));
        Player().Launch(0.0f, row.m_PlayerSpeed);
        if (row.m_Departs)
        {
            // The beat comes before the frame, so the platform's trip is already known when the
            // physics judges the contact in that same frame.
            platform.OnBeat(0);
        }
        Frame();
        const b2Body* mine = platform.GetPhysic()->GetMainBody();
        const b2Body* players = Player().GetPhysic()->GetMainBody();
        ASSERT_TRUE(mine != nullptr && players != nullptr);
        EXPECT_EQ(mine->GetType(), b2_kinematicBody) << "the description's mover is kinematic";
        const b2Contact* contact = nullptr;
        // Box2D gives no promise about which body is fixture A, so both orders are tested.
        for (const b2Contact* c = CPhysicManager::GetInstance()->GetWorld()->GetContactList(); c != nullptr;
             c = c->GetNext())
        {
            const b2Body* a = c->GetFixtureA()->GetBody();
            const b2Body* b = c->GetFixtureB()->GetBody();
            if ((a == mine && b == players) || (a == players && b == mine))
            {
                contact = c;
            }
        }
        ASSERT_NE(contact, nullptr);
        // Box2D enables a contact anew at each update, so a disabled one here was turned off
        // during this frame's step and is not left from an earlier one.
        EXPECT_EQ(contact->IsEnabled(), row.m_Enabled);
        m_Level.reset();
    }
}

TEST_F(MovablePlatforms, WithoutOffsetOrCulledAPlatformStaysAndLeavesItsRegistries)
{
    Load(Platform("30:1", 10.0f, 5.0f, 0.0f));
    auto& platform = PlatformOf("30:1");
    EXPECT_EQ(platform.m_CullingCategories, CAssetManager::CATEGORY_FAR);
    // Step 0, the set one, has gone by at this point, so the platform had its chance to leave and
    // stayed for want of an offset.
    ASSERT_TRUE(ToStep(1));
    EXPECT_FLOAT_EQ(platform.m_Speed, 0.0f);
    EXPECT_FLOAT_EQ(platform.GetLocalPosition().z, 5.0f);
    const u32 registered = m_Level->GetClock().GetRhythmicCount();
    platform.Disable(CAssetManager::CATEGORY_FAR);
    EXPECT_FALSE(BodyOn(platform));
    EXPECT_FALSE(platform.m_OnUpdateList);
    // The registry count is compared after a frame in both directions, while the body and the
    // update list are checked right after Disable.
    Frame();
    EXPECT_EQ(m_Level->GetClock().GetRhythmicCount(), registered - 1);
    platform.Enable(CAssetManager::CATEGORY_FAR);
    Frame();
    EXPECT_TRUE(BodyOn(platform));
    // The exact count also shows that enabling registers the platform once and not twice.
    EXPECT_EQ(m_Level->GetClock().GetRhythmicCount(), registered);
}

} // namespace
