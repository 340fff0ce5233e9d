// The disco boss: its gauge, rocks, intro and phase switch, and the mends
// of its missing parts.
#include "tests/support/game_disco_level.h"

#include "jx_app/physics/game_box2d.h"

#include <bitset>
#include <cmath>
#include <set>

namespace
{

using namespace game;
using test_assets::CLevelWorld;
using test_disco::DiscoBossLevel;

// Fixture for the tests below. It adds a look at the physics world itself, so that positions are
// checked on the real bodies and not on what the boss reports.
class DiscoBoss : public DiscoBossLevel
{
protected:
    // Where the physics world holds the boss's body or trigger box.
    b2Vec2 BodyAt(const char* name, bool trigger = false) const
    {
        // The same node name can exist in both components, so the caller says which one is meant.
        // The casts give both branches one common type.
        CComponentPhysicBase* component = trigger ? static_cast<CComponentPhysicBase*>(Boss().GetTrigger())
                                                  : static_cast<CComponentPhysicBase*>(Boss().GetPhysic());
        const CPhysicBody* record = component->FindBody(name);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The far-off
        // fallback position then makes the caller's own comparison fail too, without following a
        // null pointer.
        EXPECT_NE(nullptr, record) << name;
        return record != nullptr && record->m_Body != nullptr ? record->m_Body->GetPosition() : b2Vec2(-1e6f, -1e6f);
    }
};

TEST_F(DiscoBoss, StartsInTheIntroWithAFullGaugeAndEntersPhaseOneOnTheFirstStepEight)
{
    LoadBoss();
    CAssetBossDisco& boss = Boss();
    EXPECT_EQ(CAssetBossDisco::ePhaseIntro, boss.GetPhase());
    EXPECT_TRUE(boss.GetIntro()->IsEnabled());
    EXPECT_FALSE(Phase1().IsEnabled());
    EXPECT_FALSE(Phase2().IsEnabled());
    EXPECT_FLOAT_EQ(847.0f, boss.GetGaugeShownTarget());
    EXPECT_FLOAT_EQ(847.0f, boss.GetGaugeShown());
    EXPECT_EQ(Named("p1_firstdash"), Animation());
    EXPECT_EQ(1u, Count(Sounds(), "ZIC1"));

    // The bar is full: 414 wide, centred on the back.
    const auto hud = Hud(boss);
    ASSERT_EQ(3u, hud.size()) << "back, bar and head; no refill";
    EXPECT_FLOAT_EQ(414.0f, hud[1].m_Size.x);
    // The gauge values are the x of the bar's right end. With a width of 414 centred on 640 the
    // bar runs from 433 to 847, the full target checked above.
    EXPECT_FLOAT_EQ(640.0f, hud[1].m_Centre.x);
    EXPECT_FLOAT_EQ(2.0f, hud[1].m_UVMax.x);

    // Until the first step 8 the intro runs; then phase 1, with the fight's
    // loop and a restarted beat clock.
    s32 lastStep = -1;
    ASSERT_TRUE(RunUntil(
        [&]
        {
            // Remembers the last step seen while the intro still ran. Had the intro lasted through
            // a frame of step 8, this would be 8 and the check after the loop would fail.
            if (boss.GetPhase() == CAssetBossDisco::ePhaseIntro)
                lastStep = Clock().GetBeatCounter() & 15;
            return boss.GetPhase() == CAssetBossDisco::ePhaseOne;
        }));
    EXPECT_NE(8, lastStep);
    EXPECT_FALSE(boss.GetIntro()->IsEnabled());
    EXPECT_TRUE(Phase1().IsEnabled());
    EXPECT_EQ(1u, Count(Loops(), "ZIC2"));
    EXPECT_LE(Clock().GetBeatCounter(), 1) << "the intro's end restarts the music cycle";
    EXPECT_EQ(CDiscoBossPhase1::eLeft, Phase1().GetState());
}

TEST_F(DiscoBoss, GaugeFollowsHitsAtOnceAndRefillsAfterTheDelayAt32PixelsASecond)
{
    LoadBoss();
    ToPhase1();
    CAssetBossDisco& boss = Boss();
    struct
    {
        u8 m_Hits;
        // The first three hits take 69 pixels each, the fourth takes 34.5, the fifth takes nothing
        // and the sixth drops to 320. The last row, a count of 7, gives the full gauge again.
        f32 m_Target;
    } const rows[] = {{0, 847.0f}, {1, 778.0f}, {2, 709.0f}, {3, 640.0f},
                      {4, 605.5f}, {5, 605.5f}, {6, 320.0f}, {7, 847.0f}};
    for (const auto& row : rows)
    {
        Phase1().SetHitCount(row.m_Hits);
        EXPECT_FLOAT_EQ(row.m_Target, boss.GetGaugeTarget()) << int(row.m_Hits);
    }

    // A hit lowers both ends at once, with no refill sprite.
    Phase1().SetHitCount(2);
    Frame();
    EXPECT_FLOAT_EQ(709.0f, boss.GetGaugeShown());
    EXPECT_EQ(3u, Hud(boss).size());

    // The boss gets a hit back: 709 -> 778, shown after the 1000 ms delay.
    Phase1().SetHitCount(1);
    boss.StartRefillDelay();
    // Stops 10 ms short of the delay: the target has already moved to 778 while the drawn end is
    // still at 709.
    RunMs(990);
    EXPECT_FLOAT_EQ(778.0f, boss.GetGaugeShownTarget());
    EXPECT_FLOAT_EQ(709.0f, boss.GetGaugeShown());
    const auto hud = Hud(boss);
    ASSERT_EQ(4u, hud.size());
    EXPECT_EQ("gauge_boss_up", hud[2].m_Name);
    // The refill sprite fills exactly the gap between the two ends: 69 wide, centred on 743.5. Its
    // texture coordinates are the same two ends divided by 256.
    EXPECT_FLOAT_EQ((709.0f + 778.0f) / 2.0f, hud[2].m_Centre.x);
    EXPECT_FLOAT_EQ(69.0f, hud[2].m_Size.x);
    EXPECT_FLOAT_EQ(709.0f / 256.0f, hud[2].m_UVMin.x);
    EXPECT_FLOAT_EQ(778.0f / 256.0f, hud[2].m_UVMax.x);
    // Brings the total to 2000 ms, of which 1000 come after the delay, so the gauge has grown by
    // 32 to about 741.
    RunMs(1010);
    EXPECT_NEAR(709.0f + 32.0f, boss.GetGaugeShown(), 0.5f);
    // The gap of 69 needs about 2.16 seconds at this speed. Three seconds have passed after the
    // delay, so the gauge must have stopped at the target and the refill sprite must be gone.
    RunMs(2000);
    EXPECT_FLOAT_EQ(778.0f, boss.GetGaugeShown());
    EXPECT_EQ(3u, Hud(boss).size());
}

TEST_F(DiscoBoss, TwoRocksAreAlwaysTwoDifferentOnesWhateverTheSeed)
{
    Rocks();
    LoadBoss();
    CAssetBossDisco& boss = Boss();
    for (u32 i = 0; i < CAssetBossDisco::kRocks; ++i)
    {
        ASSERT_NE(nullptr, boss.GetRock(i)) << i;
        ASSERT_NE(nullptr, boss.GetRockAnimation(i)) << i;
    }
    std::set<u32> pairs;
    for (u32 ms = 0; ms <= 500; ++ms)
    {
        // The frame time is what varies the draw here. It is set again before the second call so
        // that both calls start from the same time.
        SetFrameTime(ms);
        const u32 picked = boss.PlayFallingRocks(1);
        // The result is a mask with one bit per rock. Two set bits mean two different rocks; the
        // same rock drawn twice would leave just one.
        EXPECT_EQ(2u, std::bitset<3>(picked).count()) << ms;
        pairs.insert(picked);
        SetFrameTime(ms);
        EXPECT_EQ(1u, std::bitset<3>(boss.PlayFallingRocks(0)).count());
    }
    // Three rocks allow three pairs, the masks 3, 5 and 6. Seeing them all shows that the draw
    // isn't stuck on one pair.
    EXPECT_EQ(3u, pairs.size()) << "every pair comes up";
    // Kind 2 drops all three rocks, the mask 7. A kind outside the known ones drops none and
    // returns 0.
    EXPECT_EQ(7u, boss.PlayFallingRocks(2));
    EXPECT_EQ(0u, boss.PlayFallingRocks(5));
    for (u32 i = 0; i < CAssetBossDisco::kRocks; ++i)
        EXPECT_TRUE(boss.GetRockAnimation(i)->IsPlaying()) << i;
    // Paused with the level, playing again after.
    boss.Pause();
    EXPECT_EQ(Kavu::CAnimation::STATE_PAUSED, boss.GetRockAnimation(0)->GetState());
    boss.Resume();
    EXPECT_EQ(Kavu::CAnimation::STATE_PLAYING, boss.GetRockAnimation(0)->GetState());
}

TEST_F(DiscoBoss, MissingRocksNodesAndBodiesAreSkipped)
{
    // No rock files, no level nodes, a description without bodies.
    LoadBoss(5.0f, "", true,
             "<descriptions><asset type=\"CAssetBossDisco\">"
             "<component type=\"CComponentActor\" filename=\"common/assets/boss/disco/boss_disco.dae\"/>"
             "<component type=\"CDiscoBossIntro\" enabled=\"false\"/>"
             "<component type=\"CDiscoBossPhase1\" enabled=\"false\"/>"
             "<component type=\"CDiscoBossPhase2\" enabled=\"false\"/></asset></descriptions>");
    CAssetBossDisco& boss = Boss();
    for (u32 i = 0; i < CAssetBossDisco::kRocks; ++i)
        EXPECT_EQ(nullptr, boss.GetRock(i)) << i;
    // The mask tells which rocks were picked, not which exist, so two bits are set even though no
    // rock was loaded.
    EXPECT_EQ(2u, std::bitset<3>(boss.PlayFallingRocks(1)).count());
    ToPhase1();
    EXPECT_EQ(nullptr, Phase1().GetBody2());
    EXPECT_EQ(nullptr, Phase1().GetBody3());
    // The stun switches bodies that are not there.
    ToStep(8);
    EXPECT_EQ(CDiscoBossPhase1::eStunnedLeft, Phase1().GetState());
}

TEST_F(DiscoBoss, WithoutABodyNodeTheCrushTakesTheBossSideFromItsOwnPosition)
{
    struct
    {
        f32 m_BossX;
        // The player must come back on the side away from the boss: a boss at 5 sends them to
        // -12.4, one at -5 to 12.0.
        f32 m_RespawnX;
    } const rows[] = {{5.0f, -12.4f}, {-5.0f, 12.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_BossX);
        // A model without "dummy_colision_body".
        m_World.m_Root.Write("common/assets/boss/disco/boss_disco.kwo",
                             JxScene::WriteKwo(test_disco::DiscoScene("packages/scenes/objects/boss_electro.xml")));
        LoadBoss(row.m_BossX);
        ToPhase1();
        Phase1().SetState(CDiscoBossPhase1::eStunnedLeft);
        PlayerIs(PlayerState::Run);
        Phase1().CrushPlayer();
        EXPECT_TRUE(IsDead());
        EXPECT_FLOAT_EQ(row.m_RespawnX, Player().m_RespawnPosition.x);
        EXPECT_FLOAT_EQ(0.5f, Player().m_RespawnPosition.z);
        // Drops the level so that the next row loads a fresh one with the boss on the other side.
        m_Level.reset();
    }
}

TEST_F(DiscoBoss, DefeatWithoutAnExitOnlyChangesThePhaseAndTheHeadFollowsThePlayer)
{
    LoadBoss(40.0f, "", false);
    CAssetBossDisco& boss = Boss();
    boss.SetPhase(CAssetBossDisco::ePhaseDefeated);
    EXPECT_EQ(CAssetBossDisco::ePhaseDefeated, boss.GetPhase());
    EXPECT_FALSE(boss.GetIntro()->IsEnabled());
    Kavu::CNode* head = boss.GetActor()->FindModelNode(CAssetBossDisco::HEAD);
    ASSERT_NE(nullptr, head);
    CKQuaternion before;
    head->GetLocalTransformer().GetRotation(before);
    PlayerIs(PlayerState::Idle, -15.0f);
    Frame();
    CKQuaternion after;
    head->GetLocalTransformer().GetRotation(after);
    // For unit quaternions a dot product of 1 means the same rotation, so a clear distance from 1
    // shows that the head moved. The player was placed at -15 to give it something to turn to.
    EXPECT_GT(std::fabs(before.Dot(after) - 1.0f), 1e-4f) << "the head turned";
    // Beats go to no phase.
    ToStep(8);
    EXPECT_EQ(CAssetBossDisco::ePhaseDefeated, boss.GetPhase());
}

TEST_F(DiscoBoss, BodiesAndTouchBoxesFollowTheModelAcrossTheArenaAndTheFloorZonesStay)
{
    LoadBoss();
    ToPhase1();
    // Stunned on the left: the model's body node 10 left of the boss's place.
    ToStep(8);
    RunMs(100);
    const struct
    {
        const char* m_Name;
        bool m_Trigger;
        // Offset from the body node: the left and right parts sit 3 units to either side, and the
        // others share its x.
        f32 m_Dx;
    } rows[] = {
        {"dummy_colision_body", false, 0.0f},
        {"body2", false, 0.0f},
        {"body3", false, 0.0f},
        {"dummy_colision_L", false, -3.0f},
        {"dummy_colision_R", false, 3.0f},
        {"dummy_colision_body", true, 0.0f},
        {"dummy_colision_L", true, -3.0f},
        {"dummy_colision_R", true, 3.0f},
    };
    // Checks every row against one station, so solid bodies and touch boxes must move together. At
    // station 30 the left parts are expected at 27 and the right ones at 33.
    const auto allAt = [&](f32 station)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE(std::string(row.m_Name) + (row.m_Trigger ? " box" : " body") + " at " +
                         std::to_string(station));
            EXPECT_NEAR(station + row.m_Dx, BodyAt(row.m_Name, row.m_Trigger).x, 1e-3f);
        }
    };
    allAt(30.0f);
    // The dash to the right carries them 20 units across.
    ToStep(0);
    RunMs(1000);
    // The dash covers 20 units in about two seconds, so after one second the body is near 40. The
    // wide tolerance allows for frame steps; the exact check follows once the dash is over.
    EXPECT_NEAR(40.0f, BodyAt("dummy_colision_body").x, 0.2f) << "half way";
    RunMs(1100);
    EXPECT_EQ(CDiscoBossPhase1::eRight, Phase1().GetState());
    allAt(50.0f);
    for (const char* zone : {"left", "right"})
        EXPECT_NEAR(40.0f, BodyAt(zone, true).x, 1e-3f) << zone;

    // Phase 2 from the left station: the jump lands the boss in the middle.
    Boss().m_Phase2Start = 0;
    Boss().SetPhase(CAssetBossDisco::ePhaseTwo);
    RunMs(100);
    const f32 rising = BodyAt("dummy_colision_body").x;
    EXPECT_GT(rising, 40.0f - 13.333f);
    EXPECT_LT(rising, 40.0f);
    EXPECT_GT(BodyAt("dummy_colision_body").y, 2.5f) << "in the air";
    RunMs(1500);
    // Bodies and boxes must land exactly in the middle with their offsets kept: 40 for the body,
    // 37 for the left part and 43 for the right box.
    EXPECT_NEAR(40.0f, BodyAt("dummy_colision_body").x, 1e-3f);
    EXPECT_NEAR(37.0f, BodyAt("dummy_colision_L").x, 1e-3f);
    EXPECT_NEAR(43.0f, BodyAt("dummy_colision_R", true).x, 1e-3f);
}

TEST_F(DiscoBoss, WallsStayOffUntilActivatedAndSwitchOnAtTheNextUpdate)
{
    LoadBoss();
    auto* wall = Find<CAssetWallNoWallJump>("40:40");
    ASSERT_NE(nullptr, wall);
    // The body exists even while the box is off, so the checks below are about its switch and not
    // about a missing body.
    ASSERT_NE(nullptr, wall->GetPhysic()->FindBody("box"));
    EXPECT_FALSE(wall->IsBoxOn());
    wall->Activate();
    EXPECT_TRUE(wall->IsActive());
    // Activation changes the state at once but leaves the box to the wall's next update. Code that
    // activates a wall can't count on it blocking within the same frame.
    EXPECT_FALSE(wall->IsBoxOn()) << "not before its next update";
    Frame();
    EXPECT_TRUE(wall->IsBoxOn());
    EXPECT_FALSE(wall->IsSwitchPending());
}

TEST_F(DiscoBoss, AWallActiveAtStartHasItsBoxOnAndGivesNoWallJump)
{
    LoadBoss();
    // The boss level is dropped and replaced by one with just the wall, whose setting asks for an
    // active start.
    m_Level.reset();
    Load("<asset type=\"CAssetWallNoWallJump\" ID=\"40:40\" pos_x=\"-23\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\">"
         "<settings><setting name=\"physx_active_at_start\" type=\"bool\" value=\"true\"/></settings></asset>");
    auto* wall = Find<CAssetWallNoWallJump>("40:40");
    ASSERT_NE(nullptr, wall);
    // The test runs no frame of its own first: unlike a wall activated later, this one needs no
    // further update.
    EXPECT_TRUE(wall->IsBoxOn());
    EXPECT_TRUE(wall->IsActive()) << "made active at start, it counts as activated";
}

TEST_F(DiscoBoss, TheArenaLevelFromItsTextsSetsUpTheBossItsWallsAndTheExit)
{
    const std::string list = test_disco::DiscoData("packages/data/themes/theme_D/level_list.xml");
    EXPECT_NE(std::string::npos, list.find("name=\"demo_disco_boss\"")) << "theme D lists the arena";
    // Descriptions and the compiled level have to be in place before the level is entered, as it
    // is built from them. The arena's text is stored under the map that Select then picks.
    m_World.m_Data.AddDescriptions(test_disco::DiscoData("common/assets/descriptions/bosses_disco.xml"));
    m_World.WriteCompiled(CLevelWorld::MapFile('A', "bosses", "level.xmc"),
                          test_disco::DiscoData("packages/data/themes/theme_D/maps/demo_disco_boss/level.xml"));
    m_World.Select('A', 0);
    m_Level = std::make_unique<CLevel>();
    m_Level->Enter();
    ASSERT_TRUE(m_Level->IsLoaded());
    m_Level->OnLoaded();
    CAssetBossDisco& boss = Boss();
    // The default passed here is 0, so 30 can only come from the loaded texts.
    EXPECT_EQ(30, boss.GetSettingInt(KCRC32StringNoCase("phase_2_nb_hit"), 0));
    EXPECT_TRUE(boss.GetIntro()->IsEnabled()) << "the only phase on after the start";
    EXPECT_FALSE(Phase1().IsEnabled() || Phase2().IsEnabled());
    for (const char* body : {"body2", "body3", "dummy_colision_L", "dummy_colision_R", "dummy_colision_body"})
        EXPECT_NE(nullptr, boss.GetPhysic()->FindBody(body)) << body;
    for (const char* box : {"left", "right", "dummy_colision_L", "dummy_colision_R", "dummy_colision_body"})
        EXPECT_NE(nullptr, boss.GetTrigger()->FindBody(box)) << box;
    EXPECT_NE(nullptr, boss.GetActor()->FindModelNode(CAssetBossDisco::HEAD));
    ToPhase1();
    // The count is read after phase one has begun. Both walls are found by then but still off, and
    // the exit is inactive, so the arena starts open with no way out.
    EXPECT_EQ(2u, Phase1().GetWallCount());
    for (const char* id : {"40:40", "41:41"})
    {
        auto* wall = Find<CAssetWallNoWallJump>(id);
        ASSERT_NE(nullptr, wall) << id;
        EXPECT_FALSE(wall->IsBoxOn()) << id;
    }
    ASSERT_NE(nullptr, Exit());
    EXPECT_FALSE(Exit()->IsActive());
}

} // namespace
