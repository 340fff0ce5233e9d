// The spider hunter and its nest in the spiders' test level: the hunter's
// states over frames, stun and kill, the achievement of ten kills, the fall
// off a ledge, the limits of the hunt, and nests on the ground and ceiling.
#include "tests/support/game_spider_level.h"

#include <algorithm>

namespace
{

using namespace game;
using namespace test_objects;

// Hunters are driven both through whole frames, where the level's beat and physics act on them,
// and by setting their state directly. Run gathers the sequence of states, so a test can compare
// the order without knowing the exact frame of each change.
class SpiderHunter : public SpiderLevel
{
protected:
    // With frames of 10 ms the times in the tests come out as whole numbers of frames.
    SpiderHunter() { m_FrameMs = 10; }

    std::string Hunter(const char* id, f32 x, f32 z, const std::string& settings = "")
    {
        return ClubAsset("CAssetSpiderHunter", id, x, z, settings);
    }
    // Frames while the states met are written down (each change once).
    std::vector<s32> Run(CAssetSpiderHunter& hunter, u32 ms, std::vector<s32> states = {})
    {
        for (u32 t = 0; t < ms; t += m_FrameMs)
        {
            Frame();
            // States handed in stay at the front, and a state equal to the last one is not added
            // again. Starting with {10} therefore gives {10, 0, ...} if the hunter is still
            // dropping when the run begins.
            if (states.empty() || states.back() != hunter.m_State)
            {
                states.push_back(hunter.m_State);
            }
        }
        return states;
    }
    // The player held on a slab at (x, 2.4), out of the hunter's reach.
    static SSpiderWall Slab(f32 x) { return {x, 2.0f, 1.5f, 0.2f}; }
};

TEST_F(SpiderHunter, APlacedHunterLandsIdlesPatrolsOnTheBeatHuntsTheSeenPlayerAndLosesHim)
{
    // Patrols of 2.5 to 3 from home keep the slab at 5 in sight.
    Load(Hunter("30:1", 0.0f, 1.0f,
                ClubSetting("dist_max_idle_right", "float", "3") + ClubSetting("dist_max_idle_left", "float", "3")),
         -80.0f, 0.1f, {Slab(5.0f)});
    auto& hunter = Get<CAssetSpiderHunter>("30:1");
    EXPECT_EQ(hunter.m_State, CAssetSpiderHunter::STATE_DROPPING);
    EXPECT_EQ(Run(hunter, 490), (std::vector<s32>{10})) << "the first 500 ms do nothing";
    // Idle 500 + r mod 3000 ms, then a walk from the next beat, back to idle.
    const std::vector<s32> patrol = Run(hunter, 5000, {10});
    // Idling lasts at most 3499 ms, so 5000 ms leave time for the landing, the wait for a beat and
    // the walk back to idle.
    ASSERT_GE(patrol.size(), 4u);
    EXPECT_EQ(std::vector<s32>(patrol.begin(), patrol.begin() + 4), (std::vector<s32>{10, 0, 1, 0}));
    EXPECT_GE(hunter.m_IdleDuration, 500u);
    EXPECT_LT(hunter.m_IdleDuration, 3500u);
    EXPECT_GE(std::fabs(hunter.m_Target.x - hunter.m_Home.x), CAssetSpiderHunter::PATROL_MIN - 0.01f);
    // The player on the slab in its sight: alerted, 100 ms later hunting.
    HoldPlayer(5.0f, 2.5f);
    const std::vector<s32> seen = Run(hunter, 400);
    // The length of the idling is drawn, so the hunter may be idle or walking at the moment the
    // player appears. Both are right.
    EXPECT_EQ(seen[0] == 1 || seen[0] == 0, true);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 2), seen.end());
    EXPECT_EQ(seen.back(), CAssetSpiderHunter::STATE_HUNT);
    EXPECT_EQ(Player().GetFailCount(), 0) << "out of reach on the slab";
    EXPECT_TRUE(hunter.m_PlayerSeen);
    // Gone: lost, and after "duration_alerted" a walk.
    HoldPlayer(-80.0f, 0.5f);
    const std::vector<s32> lost = Run(hunter, 1400);
    // Being lost has to outlast the 1400 ms of this run and turn into a walk within the next 200.
    EXPECT_EQ(lost.back(), CAssetSpiderHunter::STATE_LOST);
    EXPECT_EQ(Run(hunter, 200).back(), CAssetSpiderHunter::STATE_WALK);
}

TEST_F(SpiderHunter, ADashStunsItForTheStunnedDurationAndASecondDashKillsIt)
{
    Load(Hunter("30:1", 0.0f, 1.0f, ClubSetting("duration_stunned", "int", "1000")), -80.0f);
    auto& hunter = Get<CAssetSpiderHunter>("30:1");
    // The drop takes at least the first 500 ms and idling at least another 500, so the hunter
    // cannot have left on a patrol yet after 1000 ms.
    Run(hunter, 1000);
    ASSERT_EQ(hunter.m_State, CAssetSpiderHunter::STATE_IDLE);
    hunter.SetHunterState(CAssetSpiderHunter::STATE_STUNNED);
    EXPECT_EQ(Count("SPCH"), 1u);
    // Back to idle once 750 ms have passed.
    Run(hunter, 750);
    // Exactly 750 ms is still stunned. The frame that makes it 760 ends the stun.
    EXPECT_EQ(hunter.m_State, CAssetSpiderHunter::STATE_STUNNED);
    Frame();
    EXPECT_EQ(hunter.m_State, CAssetSpiderHunter::STATE_IDLE);
    hunter.SetHunterState(CAssetSpiderHunter::STATE_STUNNED);
    Run(hunter, 300);
    // The second stun is 300 ms old, well before it would end by itself. The kill is counted and
    // its sound played in the call, without a frame in between.
    hunter.SetHunterState(CAssetSpiderHunter::STATE_DYING);
    EXPECT_EQ(hunter.m_State, CAssetSpiderHunter::STATE_DYING);
    EXPECT_EQ(Count("SPKI"), 1u);
    EXPECT_EQ(m_Level->m_Mode.m_KilledHunters, 1u);
    EXPECT_EQ(std::count(m_Effects.m_Created.begin(), m_Effects.m_Created.end(),
                         "common/vfx/pyro/explosion_spider_hunter.pyro"),
              0)
        << "the stand-in model has no \"dummy_fx\": the blast is skipped, nothing else";
    // Dying is final.
    hunter.SetHunterState(CAssetSpiderHunter::STATE_IDLE);
    Run(hunter, 100);
    EXPECT_EQ(hunter.m_State, CAssetSpiderHunter::STATE_DYING);
    EXPECT_FALSE(hunter.GetPhysic()->IsEnabled());
    // The refused change of state must not run the kill a second time, which would count one
    // hunter twice toward the achievement.
    EXPECT_EQ(m_Level->m_Mode.m_KilledHunters, 1u);
}

TEST_F(SpiderHunter, TenKillsInALevelUnlockTheAchievementOnce)
{
    std::string hunters;
    for (u32 i = 0; i < 12; ++i)
    {
        // The temporary string lives until the end of the whole statement, so its characters are
        // still there while Hunter builds the asset.
        hunters += Hunter((std::to_string(30 + i) + ":1").c_str(), 20.0f * f32(i), 1.0f);
    }
    Load(hunters, -80.0f);
    for (u32 i = 0; i < 12; ++i)
    {
        Get<CAssetSpiderHunter>((std::to_string(30 + i) + ":1").c_str())
            .SetHunterState(CAssetSpiderHunter::STATE_DYING);
        // No frames run here: the unlock comes from the state change itself. It appears at index
        // 9, the tenth kill, and the two kills after it must not add another.
        EXPECT_EQ(m_Host.m_Unlocks.size(), i + 1 >= 10 ? 1u : 0u) << i;
    }
    EXPECT_EQ(m_Host.m_Unlocks, (std::vector<s32>{CAssetSpiderHunter::ACHIEVEMENT}));
}

TEST_F(SpiderHunter, OffALedgeFor250MsItIsKnockedOffAndDiesAtItsNextCollision)
{
    // The ledge is at height 5 and ends well before x 12, where the hunter is moved to later.
    // There is nothing below it there but the floor.
    Load(Hunter("30:1", 0.0f, 6.0f), -80.0f, 0.1f, {{0.0f, 5.0f, 3.0f, 0.2f}});
    auto& hunter = Get<CAssetSpiderHunter>("30:1");
    Run(hunter, 1000);
    ASSERT_EQ(hunter.m_State, CAssetSpiderHunter::STATE_IDLE);
    hunter.SetPosition(CKVector3(12.0f, 0.0f, 5.5f));
    u32 air = 0;
    while (hunter.m_State != CAssetSpiderHunter::STATE_KNOCKED_OFF && air < 1000)
    {
        Frame();
        air += m_FrameMs;
    }
    // Past 250 ms without ground (the body leaves the ledge a step after
    // the move).
    EXPECT_GT(hunter.m_AirTimer, CAssetSpiderHunter::AIR_MS);
    EXPECT_LE(hunter.m_AirTimer, CAssetSpiderHunter::AIR_MS + m_FrameMs);
    // The test's own count also holds the frames until the body has left the ledge, so it gets
    // three frames of leeway where the hunter's timer gets one.
    EXPECT_LE(air, CAssetSpiderHunter::AIR_MS + 3 * m_FrameMs);
    hunter.SetHunterState(CAssetSpiderHunter::STATE_STUNNED);
    EXPECT_EQ(hunter.m_State, CAssetSpiderHunter::STATE_KNOCKED_OFF) << "only dying ends it";
    ASSERT_TRUE(FramesUntil([&] { return hunter.m_State == CAssetSpiderHunter::STATE_DYING; }, 300));
    EXPECT_LT(hunter.GetWorldPosition().z, 2.0f) << "it died on the floor";
}

TEST_F(SpiderHunter, TheHuntStopsAtHomePlusTheHuntingDistanceAndAttacksThere)
{
    Load(Hunter("30:1", 0.0f, 1.0f, ClubSetting("dist_max_hunting_right", "float", "3")), -80.0f, 0.1f, {Slab(7.0f)});
    auto& hunter = Get<CAssetSpiderHunter>("30:1");
    // Enough to land but not to finish idling, so the hunter is still near home when the player
    // appears.
    Run(hunter, 700);
    ASSERT_EQ(hunter.m_State, CAssetSpiderHunter::STATE_IDLE);
    // The slab at 7 lies beyond this limit of home plus 3, so the hunter keeps seeing a player it
    // cannot get to.
    const f32 limit = hunter.m_Home.x + 3.0f;
    HoldPlayer(7.0f, 2.5f);
    f32 furthest = -100.0f;
    for (u32 i = 0; i < 150; ++i)
    {
        Frame();
        // The furthest point is kept over all 150 frames, since a hunter that overshot and came
        // back would pass a check of its final position alone.
        furthest = std::max(furthest, hunter.GetWorldPosition().x);
    }
    EXPECT_EQ(hunter.m_State, CAssetSpiderHunter::STATE_HUNT);
    EXPECT_LE(furthest, limit + 0.01f);
    EXPECT_NEAR(hunter.GetWorldPosition().x, limit, 0.05f);
    EXPECT_TRUE(hunter.m_AtHuntLimit);
    EXPECT_EQ(Player().GetFailCount(), 0);
}

TEST_F(SpiderHunter, PatrolTargetsKeepTwoAndAHalfFromHomeInsideTheIdleDistances)
{
    Load(Hunter("30:1", 0.0f, 1.0f, ClubSetting("dist_max_idle_right", "float", "4")), -80.0f);
    auto& hunter = Get<CAssetSpiderHunter>("30:1");
    // PatrolTarget is called directly with a chosen r and no frame runs after this, so moving the
    // home to 10 moves the expected targets and nothing else.
    hunter.m_Home = CKVector3(10.0f, 0.0f, 1.0f);
    const struct
    {
        bool m_Right;
        // A distance below 2.5 is raised to it. On the right 0 gives 10 + 2.5, 30 gives 10 + 3,
        // and 119 gives 11.9, cut to 4, so 14. On the left 39 gives 10 - 3.9 = 6.1, and 10 gives
        // 1, raised to 2.5, so 7.5.
        u32 m_R;
        f32 m_Target;
    } rows[] = {
        // Right: (r mod 120) / 10 from the left distance 12, clamped to 4.
        {true, 0, 12.5f},
        {true, 30, 13.0f},
        {true, 119, 14.0f},
        // Left: (r mod 40) / 10.
        {false, 39, 6.1f},
        {false, 10, 7.5f},
    };
    for (const auto& row : rows)
    {
        // The contact flags choose the side of the next patrol, so exactly one of them is set for
        // each row.
        hunter.m_RightContact = row.m_Right;
        hunter.m_LeftContact = !row.m_Right;
        EXPECT_NEAR(hunter.PatrolTarget(row.m_R), row.m_Target, 1e-4f) << row.m_R;
    }
}

TEST_F(SpiderHunter, NestsReleaseTheirHunterOnTheBeatAboveTheGroundOrBelowTheCeiling)
{
    // The hunters wait far to the left of their nests. Being released moves them, which the checks
    // of their homes rely on.
    Load(Hunter("30:1", -40.0f, 1.0f) + Hunter("31:1", -60.0f, 1.0f) +
             ClubAsset("CAssetSpiderHunterNest", "40:1", 0.0f, 0.0f, ClubSetting("spider", "asset", "30:1")) +
             ClubAsset("CAssetSpiderHunterNest", "41:1", 20.0f, 10.0f,
                       ClubSetting("spider", "asset", "31:1") + ClubSetting("on_ground", "int", "0")) +
             ClubAsset("CAssetSpiderHunterNest", "42:1", 40.0f, 0.0f, ClubSetting("spider", "asset", "2:2")),
         -80.0f);
    auto& ground = Get<CAssetSpiderHunterNest>("40:1");
    auto& ceiling = Get<CAssetSpiderHunterNest>("41:1");
    auto& wrong = Get<CAssetSpiderHunterNest>("42:1");
    EXPECT_EQ(wrong.m_Hunter, nullptr) << "the player is no hunter";
    EXPECT_LE(ground.m_ModelIndex, 3u);
    for (CAssetSpiderHunterNest* nest : {&ground, &ceiling, &wrong})
    {
        // Activation just marks the nest as pending. The release waits for a beat, so the test
        // runs frames until it comes.
        nest->Activate();
    }
    ASSERT_TRUE(FramesUntil([&] { return ground.m_Released; }, 100));
    EXPECT_TRUE(ceiling.m_Released);
    EXPECT_TRUE(wrong.m_Released) << "released, with no hunter";
    auto& hatched = Get<CAssetSpiderHunter>("30:1");
    auto& dropped = Get<CAssetSpiderHunter>("31:1");
    EXPECT_EQ(hatched.m_State, CAssetSpiderHunter::STATE_HATCHING);
    EXPECT_NEAR(hatched.m_Home.x, 0.0f, 1e-4f);
    // The home is 0.7 from the nest, on the open side: 0 + 0.7 above the one on the ground, and 10
    // - 0.7 = 9.3 below the one on the ceiling.
    EXPECT_NEAR(hatched.m_Home.z, 0.7f, 1e-4f);
    EXPECT_EQ(dropped.m_State, CAssetSpiderHunter::STATE_DROPPING);
    EXPECT_NEAR(dropped.m_Home.x, 20.0f, 1e-4f);
    EXPECT_NEAR(dropped.m_Home.z, 9.3f, 1e-4f);
    // Activated again: nothing more.
    ground.Activate();
    EXPECT_FALSE(ground.m_ActivationPending);
    // Both come to idle: the hatched one when its animation is over, the
    // dropped one on the floor.
    ASSERT_TRUE(FramesUntil([&] { return hatched.m_State == 0 && dropped.m_State == 0; }, 600));
    EXPECT_LT(dropped.GetWorldPosition().z, 2.0f);
}

TEST_F(SpiderHunter, ANestOpensByItselfOnlyWhenTheDeadPlayerIsInside)
{
    Load(ClubAsset("CAssetSpiderHunterNest", "40:1", 0.0f, 0.0f), 0.0f, 0.5f);
    auto& nest = Get<CAssetSpiderHunterNest>("40:1");
    // The nest learns that the player is inside while frames run, so it needs a few before the
    // flag can be checked.
    Frames(10);
    ASSERT_TRUE(nest.m_PlayerInside);
    EXPECT_FALSE(nest.m_Opened);
    Player().KillPlayer();
    // The flag is set again by hand and the nest updated on its own, so the update surely sees a
    // dead player inside, whatever the death did to the flag.
    nest.m_PlayerInside = true;
    nest.Update(10);
    EXPECT_TRUE(nest.m_Opened);
    // Opening and releasing are separate: the nest opens over the dead player without letting a
    // hunter out.
    EXPECT_FALSE(nest.m_Released);
}

} // namespace
