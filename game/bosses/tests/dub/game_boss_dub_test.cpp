// The dub boss in the bosses' 120 bpm test level (a beat of 500 ms, fixed
// 10 ms frames), as D2 "demo_dub_boss" so that the death zones give their
// hits back: the boss (0:0 at the origin), its pools, the exit and death
// zones, with the descriptions of the game data. No model is loaded: the
// hatch and drop animations count as ended at once, and the grid's
// animations are the tests' own.
#include "jx_bosses/dub/game_boss_dub.h"
#include "jx_bosses/dub/game_dub_eggs.h"
#include "jx_bosses/dub/game_dub_laser.h"

#include "jx_objects/remaining/game_death_zone.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/physic/game_component_trigger.h"
#include "tests/support/game_qte_level.h"

#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

#include <fstream>
#include <sstream>

namespace
{

using namespace game;
using test_bosses::QteLevel;

std::string DubGameData(const std::string& path)
{
    std::ifstream in(std::string(JX_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

std::string DubAsset(const char* type, const char* id, f32 x, f32 z = 0.0f)
{
    return std::string("<asset type=\"") + type + "\" ID=\"" + id + "\" pos_x=\"" + std::to_string(x) +
           "\" pos_y=\"0\" pos_z=\"" + std::to_string(z) + "\" rot_w=\"1\"/>";
}

class DubBoss : public QteLevel
{
protected:
    DubBoss()
    {
        LinkDubBossClasses();
        m_World.m_Data.AddDescriptions(DubGameData("common/assets/descriptions/common.xml"));
        m_World.m_Data.AddDescriptions(DubGameData("common/assets/descriptions/bosses_dub.xml"));
    }

    // D2 with the boss, the exit and death zones at the given x; the
    // player at playerX.
    CLevel& LoadDub(const std::vector<f32>& zones = {}, f32 playerX = 0.0f, char theme = 'D', s32 index = 2)
    {
        std::string objects = DubAsset("CAssetBossDub", "40:40", 0.0f) + DubAsset("CAssetExit", "50:50", 90.0f);
        for (size_t i = 0; i < zones.size(); ++i)
        {
            const std::string id = "60:" + std::to_string(60 + i);
            objects += DubAsset("CAssetDeathZone", id.c_str(), zones[i]);
        }
        return LoadIn(theme, index, theme == 'D' ? "demo_dub_boss" : "bosses", objects, playerX);
    }
    CAssetBossDub& Boss() const { return *Find<CAssetBossDub>("40:40"); }
    CDubBossPhase1& Laser() const { return *Boss().GetPhase1(); }
    CDubBossPhase3& Eggs() const { return *Boss().GetPhase3(); }
    CAssetPlayer& Player() const { return *AsPlayer(m_Level->GetPlayer()); }
    CAssetDeathZone& Zone(u32 i) const
    {
        const std::string id = "60:" + std::to_string(60 + i);
        return *Find<CAssetDeathZone>(id.c_str());
    }
    // Frames until the intro has handed over to the laser phase.
    void ToLaser()
    {
        ASSERT_TRUE(RunUntil([this] { return Boss().GetPhase() == CAssetBossDub::ePhaseLaser; }));
    }
    // Frames until the next dispatched beat (the frame it came in).
    void ToNextBeat()
    {
        const s32 beat = Clock().GetBeatCounter();
        ASSERT_TRUE(RunUntil([&] { return Clock().GetBeatCounter() != beat; }, 200));
    }
    // The player touching (or leaving) an asset's trigger or body.
    static CContactInfo PlayerContact(CAsset& player, s32 kind = eContactBegin, f32 normalX = 1.0f)
    {
        CContactInfo contact{};
        contact.m_Kind = kind;
        contact.m_OtherAsset = &player;
        contact.m_PointCount = 1;
        contact.m_Points[0].m_Normal = CKVector3(normalX, 0.0f, 0.0f);
        return contact;
    }
    // The player back on its feet (as its respawn leaves it).
    void Revive() const { Player().m_State = PlayerState::Idle; }
    size_t Kills() const { return m_World.m_Services.Of("sfx").size(); }
    CComponentTrigger* BossTrigger() const { return Boss().GetTrigger(); }
};

// ---- the gauge, the walk and the grid ------------------------------------------------------

TEST_F(DubBoss, GaugeFollowsTheHitsAtOnceDownAndRefillsAtThirtyTwoPixelsASecond)
{
    LoadDub();
    CAssetBossDub& boss = Boss();
    EXPECT_FLOAT_EQ(boss.GetGaugeTargetHeld(), 847.0f);
    EXPECT_FLOAT_EQ(boss.GetGaugeShown(), 847.0f);
    ToLaser();
    auto bar = [&]() -> test_assets::CRecordingLevelServices::SDrawn
    {
        for (const auto& d : Hud(boss))
            if (d.m_Name == "gauge_boss")
                return d;
        return {};
    };
    // Phase 1 with four hits left: the whole bar, its left end kept.
    EXPECT_FLOAT_EQ(bar().m_Size.x, 414.0f);
    EXPECT_FLOAT_EQ(bar().m_UVMax.x, 2.0f);
    EXPECT_FLOAT_EQ(bar().m_Centre.x, 640.0f);

    Laser().SetHitsLeft(3);
    Frame();
    EXPECT_FLOAT_EQ(boss.GetGaugeTargetHeld(), 795.25f);
    EXPECT_FLOAT_EQ(boss.GetGaugeShown(), 795.25f) << "a fall is shown at once";
    EXPECT_FLOAT_EQ(bar().m_Size.x, 414.0f * 0.875f);
    EXPECT_FLOAT_EQ(bar().m_Centre.x, 640.0f - 414.0f * 0.125f / 2.0f);

    // A hit back: the target at once, the shown end at 32 px/s with the
    // refill sprite between them.
    Laser().GiveHitBack();
    Frame();
    EXPECT_FLOAT_EQ(boss.GetGaugeTargetHeld(), 847.0f);
    EXPECT_NEAR(boss.GetGaugeShown(), 795.25f + 0.32f, 1e-3f);
    RunMs(990);
    EXPECT_NEAR(boss.GetGaugeShown(), 795.25f + 32.0f, 1e-2f);
    bool refill = false;
    for (const auto& d : Hud(boss))
    {
        if (d.m_Name != "gauge_boss_up")
            continue;
        refill = true;
        EXPECT_NEAR(d.m_Size.x, 847.0f - boss.GetGaugeShown(), 1e-3f);
        EXPECT_NEAR(d.m_Centre.x, (847.0f + boss.GetGaugeShown()) / 2.0f, 1e-3f);
        EXPECT_NEAR(d.m_UVMin.x, boss.GetGaugeShown() / 256.0f, 1e-5f);
        EXPECT_NEAR(d.m_UVMax.x, 847.0f / 256.0f, 1e-5f);
    }
    EXPECT_TRUE(refill);
    RunMs(1000);
    EXPECT_FLOAT_EQ(boss.GetGaugeShown(), 847.0f) << "never past the target";
    for (const auto& d : Hud(boss))
        EXPECT_NE(d.m_Name, "gauge_boss_up");

    // The egg phase at four hits: 640, half a bar; defeated: 847 answered,
    // the target held, no bar.
    boss.SetPhase(CAssetBossDub::ePhaseEggs);
    Frame();
    EXPECT_FLOAT_EQ(boss.GetGaugeTargetHeld(), 640.0f);
    EXPECT_FLOAT_EQ(bar().m_Size.x, 207.0f);
    Eggs().SetHitsLeft(0);
    boss.SetPhase(CAssetBossDub::ePhaseDefeated);
    Frame();
    EXPECT_FLOAT_EQ(boss.GetGaugeTarget(), 847.0f);
    EXPECT_FLOAT_EQ(boss.GetGaugeTargetHeld(), 640.0f);
    const auto drawn = Hud(boss);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].m_Name, "gauge_boss_back");
    EXPECT_EQ(drawn[1].m_Name, "head_boss");
    EXPECT_FLOAT_EQ(drawn[1].m_Centre.x, 430.0f);
}

TEST_F(DubBoss, GaugeTargetsByPhaseAndHits)
{
    LoadDub();
    CAssetBossDub& boss = Boss();
    const struct
    {
        s32 m_Phase;
        u32 m_Hits;
        f32 m_Target;
    } rows[] = {
        {CAssetBossDub::ePhaseLaser, 4, 847.0f},    {CAssetBossDub::ePhaseLaser, 3, 795.25f},
        {CAssetBossDub::ePhaseLaser, 2, 743.5f},    {CAssetBossDub::ePhaseLaser, 1, 691.75f},
        {CAssetBossDub::ePhaseLaser, 0, 847.0f},    {CAssetBossDub::ePhaseEggs, 4, 640.0f},
        {CAssetBossDub::ePhaseEggs, 3, 588.25f},    {CAssetBossDub::ePhaseEggs, 2, 536.5f},
        {CAssetBossDub::ePhaseEggs, 1, 484.75f},    {CAssetBossDub::ePhaseEggs, 0, 847.0f},
        {CAssetBossDub::ePhaseDefeated, 2, 536.5f},
    };
    for (const auto& row : rows)
    {
        boss.SetPhase(row.m_Phase);
        Laser().SetHitsLeft(u8(row.m_Hits));
        Eggs().SetHitsLeft(row.m_Hits);
        EXPECT_FLOAT_EQ(boss.GetGaugeTarget(), row.m_Target) << row.m_Phase << " " << row.m_Hits;
    }
}

TEST_F(DubBoss, SetPhaseToTheCurrentPhaseLeavesAndEntersItAgain)
{
    LoadDub({}, 60.0f);
    ToLaser();
    ASSERT_TRUE(RunUntil([&] { return Laser().GetState() == CDubBossPhase1::eOpening; }));
    Laser().SetHitsLeft(2);
    Boss().SetPhase(CAssetBossDub::ePhaseLaser);
    EXPECT_TRUE(Laser().IsEnabled());
    EXPECT_EQ(Laser().GetState(), CDubBossPhase1::eWaiting);
    EXPECT_EQ(Laser().GetHitsLeft(), 4u);
    EXPECT_FALSE(BossTrigger()->IsEnabled()) << "the beam is off again";
}

TEST_F(DubBoss, WalkToClampsArrivesAndPausesABeatAfterATurn)
{
    LoadDub();
    CAssetBossDub& boss = Boss();
    // Not beat-synced: 10 units/s, clamped at 18.
    u32 frames = 0;
    while (!boss.WalkTo(CKVector3(25.0f, 0.0f, 0.0f), 10.0f, 10, false, 1) && frames < 1000)
        ++frames;
    EXPECT_FLOAT_EQ(boss.GetWorldPosition().x, 18.0f);
    EXPECT_EQ(frames, 179u) << "0.1 a frame, the last step lands on the target";
    EXPECT_TRUE(boss.WalkTo(CKVector3(18.000001f, 0.0f, 0.0f), 10.0f, 10, false, 1));
    EXPECT_FLOAT_EQ(boss.GetWorldPosition().x, 18.0f);

    // Beat-synced: right after ResetWalkTimer it moves at once; turning
    // back waits one beat period (500 ms) before the first step.
    boss.SetWalkState(CAssetBossDub::eStanding);
    boss.ResetWalkTimer();
    EXPECT_EQ(boss.GetWalkTimer(), 500u);
    EXPECT_FALSE(boss.WalkTo(CKVector3(-18.0f, 0.0f, 0.0f), 10.0f, 10, true, 1));
    EXPECT_FLOAT_EQ(boss.GetWorldPosition().x, 17.9f);
    EXPECT_EQ(boss.GetWalkState(), CAssetBossDub::eWalkingLeft);
    EXPECT_FALSE(boss.WalkTo(CKVector3(25.0f, 0.0f, 0.0f), 10.0f, 10, true, 1));
    EXPECT_EQ(boss.GetWalkTimer(), 0u);
    EXPECT_EQ(boss.GetWalkState(), CAssetBossDub::eStanding);
    u32 still = 0;
    while (!boss.WalkTo(CKVector3(25.0f, 0.0f, 0.0f), 10.0f, 10, true, 1) && boss.GetWorldPosition().x < 17.95f &&
           still < 100)
        ++still;
    EXPECT_EQ(still, 50u) << "fifty frames of 10 ms stand still";
}

TEST_F(DubBoss, GridArmsItsZonesOnlyWhenTheWarmUpHasEnded)
{
    LoadDub({-6.0f, 6.0f}, 30.0f);
    CAssetBossDub& boss = Boss();
    ASSERT_EQ(boss.GetDeathZones().GetCount(), 2u);
    Kavu::CAnimation on, off, warm;
    boss.SetGridAnimations(&on, &off, &warm);
    on.Play(0, false);
    Frame();
    EXPECT_TRUE(Zone(0).GetTrigger()->IsEnabled());

    boss.SetGridActive(false);
    EXPECT_FALSE(boss.IsGridActive());
    EXPECT_FALSE(Zone(0).GetTrigger()->IsEnabled());
    EXPECT_FALSE(Zone(1).GetTrigger()->IsEnabled());
    EXPECT_FALSE(on.IsPlaying());
    EXPECT_TRUE(off.IsPlaying());
    RunMs(100);
    EXPECT_FALSE(Zone(0).GetTrigger()->IsEnabled()) << "down until powered up";

    boss.SetGridActive(true);
    EXPECT_TRUE(boss.IsGridWarming());
    EXPECT_TRUE(warm.IsPlaying());
    RunMs(100);
    EXPECT_FALSE(Zone(0).GetTrigger()->IsEnabled()) << "not while warming up";
    // A second power-up changes nothing: the warm-up is not restarted.
    warm.Pause();
    boss.SetGridActive(true);
    EXPECT_EQ(warm.GetState(), Kavu::CAnimation::STATE_PAUSED);
    warm.StopNow();
    Frame();
    EXPECT_TRUE(Zone(0).GetTrigger()->IsEnabled());
    EXPECT_TRUE(Zone(1).GetTrigger()->IsEnabled());
    EXPECT_TRUE(on.IsPlaying()) << "\"on\" plays again, endlessly";
    EXPECT_FALSE(boss.IsGridWarming());
}

TEST_F(DubBoss, WithoutGridAnimationsTheZonesAreArmedRightAfterPowerUp)
{
    LoadDub({-6.0f}, 30.0f);
    CAssetBossDub& boss = Boss();
    EXPECT_EQ(boss.GetGrid(), nullptr);
    boss.SetGridActive(false);
    Frame();
    EXPECT_FALSE(Zone(0).GetTrigger()->IsEnabled());
    boss.SetGridActive(true);
    Frame();
    EXPECT_TRUE(Zone(0).GetTrigger()->IsEnabled());
    EXPECT_FALSE(boss.IsGridWarming());
}

// ---- the laser phase ------------------------------------------------------------------------

TEST_F(DubBoss, LaserPhaseRunsItsCycleBeatByBeat)
{
    // The player far to the left: the sweep goes left, the shots fall away.
    LoadDub({}, -60.0f);
    ToLaser();
    CDubBossPhase1& laser = Laser();
    EXPECT_EQ(laser.GetState(), CDubBossPhase1::eWaiting);
    EXPECT_FALSE(BossTrigger()->IsEnabled()) << "the beam is off while waiting";
    EXPECT_EQ(laser.GetShots().GetCount(), CDubBossPhase1::POOL_SIZE);

    // The state after each beat from the phase's start, the shots in flight.
    std::vector<s32> states;
    std::vector<u32> shots;
    std::vector<f32> xs;
    std::vector<bool> grid;
    for (int beat = 0; beat < 8 + 1 + 4 + 4 + 8 + 16 + 4; ++beat)
    {
        ToNextBeat();
        states.push_back(laser.GetState());
        shots.push_back(laser.GetShots().CountActive());
        xs.push_back(Boss().GetWorldPosition().x);
        grid.push_back(Boss().IsGridActive());
        if (laser.GetState() == CDubBossPhase1::eSweepLeft && laser.GetBeatCount() == 0)
        {
            EXPECT_TRUE(BossTrigger()->IsEnabled()) << "the beam sweeps";
        }
    }
    std::vector<s32> expected;
    expected.insert(expected.end(), 7, CDubBossPhase1::eWaiting);
    expected.push_back(CDubBossPhase1::eOpening);
    // Without a model the hatch has opened by the next beat.
    expected.insert(expected.end(), 5, CDubBossPhase1::eSweepLeft);
    expected.back() = CDubBossPhase1::eResting;
    expected.insert(expected.end(), 4, CDubBossPhase1::eResting);
    expected.back() = CDubBossPhase1::eDropping;
    expected.insert(expected.end(), 8, CDubBossPhase1::eDropping);
    expected.back() = CDubBossPhase1::eStunned;
    expected.insert(expected.end(), 16, CDubBossPhase1::eStunned);
    expected.back() = CDubBossPhase1::eReturning;
    expected.insert(expected.end(), 4, CDubBossPhase1::eReturning);
    expected.back() = CDubBossPhase1::eOpening;
    ASSERT_EQ(states.size(), expected.size());
    for (size_t i = 0; i < states.size(); ++i)
        EXPECT_EQ(states[i], expected[i]) << "beat " << i + 1;

    // The sweep's fourth beat puts the boss exactly at -15.
    EXPECT_FLOAT_EQ(xs[12], -15.0f);
    // Shots leave on the 1st, 3rd, 5th and 7th beat of the drop (a shot
    // lives 1 s of flight and 200 ms of spread: two beats and a bit).
    const size_t drop = 16;
    EXPECT_EQ(shots[drop], 0u);
    EXPECT_EQ(shots[drop + 1], 1u);
    EXPECT_EQ(shots[drop + 2], 1u);
    EXPECT_EQ(shots[drop + 3], 2u) << "the second shot is out, the first one still spreading";
    EXPECT_GE(shots[drop + 7], 1u);
    EXPECT_EQ(shots[drop + 13], 0u) << "all back in the pool during the stun";
    // The grid is down from the stun's first beat to its last.
    for (size_t i = 0; i < grid.size(); ++i)
        EXPECT_EQ(grid[i], i < drop + 8 || i >= drop + 8 + 16) << "beat " << i + 1;
}

TEST_F(DubBoss, SweepTakesFourBeatsFromTheCentreToFifteen)
{
    LoadDub({}, 60.0f);
    ToLaser();
    ASSERT_TRUE(RunUntil([&] { return Laser().GetState() == CDubBossPhase1::eSweepRight; }));
    EXPECT_TRUE(Laser().AreLasersShown());
    // The sweep began in the frame of its beat.
    const u32 start = m_Elapsed - Laser().GetTimer();
    ASSERT_TRUE(RunUntil([&] { return Laser().GetTimer() >= 1000; }));
    EXPECT_NEAR(Boss().GetWorldPosition().x, 7.5f, 0.01f);
    ASSERT_TRUE(RunUntil([&] { return Laser().GetTimer() >= 2000; }));
    EXPECT_EQ(m_Elapsed - start, 2000u);
    EXPECT_FLOAT_EQ(Boss().GetWorldPosition().x, 15.0f);
    ASSERT_TRUE(RunUntil([&] { return Laser().GetState() == CDubBossPhase1::eResting; }));
    EXPECT_FALSE(Laser().AreLasersShown());
    EXPECT_FALSE(BossTrigger()->IsEnabled());
}

TEST_F(DubBoss, BeamKillsAfterFourteenHundredMsOnlyWhoStaysAndGivesOneHitPerDeath)
{
    LoadDub({}, 60.0f);
    ToLaser();
    CDubBossPhase1& laser = Laser();
    ASSERT_TRUE(RunUntil([&] { return laser.GetState() == CDubBossPhase1::eOpening; }));
    // Entering and leaving before 1400 ms: alive.
    CContactInfo enter = PlayerContact(Player());
    laser.OnTriggerEnter(enter);
    EXPECT_TRUE(laser.IsPlayerInBeam());
    CContactInfo leave = PlayerContact(Player(), eContactEnd);
    laser.OnTriggerExit(leave);
    EXPECT_FALSE(laser.IsPlayerInBeam());
    // Hold the opening: the hatch of this model-less boss opens at the next
    // beat, so the beam time is driven directly.
    for (u32 t = 0; t < 150; ++t)
        laser.Update(10);
    EXPECT_NE(Player().GetState(), PlayerState::Dead);

    // Staying inside from the start: dead at 1400 ms, one hit back for the
    // one death though the beam calls its kill every frame.
    laser.OnEnter();
    laser.SetHitsLeft(1);
    ASSERT_TRUE(RunUntil([&] { return laser.GetState() == CDubBossPhase1::eOpening; }));
    laser.OnTriggerEnter(enter);
    while (laser.GetBeamTime() + 10 < CDubBossPhase1::BEAM_DELAY_MS)
    {
        laser.Update(10);
        ASSERT_NE(Player().GetState(), PlayerState::Dead) << laser.GetBeamTime();
    }
    laser.Update(10);
    EXPECT_EQ(laser.GetBeamTime(), 1400u);
    EXPECT_EQ(Player().GetState(), PlayerState::Dead);
    for (u32 t = 0; t < 30; ++t)
        laser.Update(10);
    EXPECT_EQ(laser.GetHitsLeft(), 2u);
    EXPECT_FLOAT_EQ(Player().m_RespawnPosition.x, -12.0f) << "respawned on the other side";

    // At four hits a death leaves four.
    Revive();
    laser.SetHitsLeft(4);
    laser.KillPlayer();
    EXPECT_EQ(laser.GetHitsLeft(), 4u);
}

TEST_F(DubBoss, FiveDeathsInItsZonesLeaveTheCounterAtFour)
{
    LoadDub({30.0f}, 60.0f);
    ToLaser();
    Laser().SetHitsLeft(0);
    CContactInfo enter = PlayerContact(Player());
    for (u32 i = 0; i < 5; ++i)
    {
        Revive();
        Zone(0).OnTriggerEnter(enter);
        EXPECT_EQ(Player().GetState(), PlayerState::Dead);
    }
    EXPECT_EQ(Zone(0).GetKills(), 5u);
    EXPECT_EQ(Laser().GetHitsLeft(), 4u);
}

TEST_F(DubBoss, DashesHurtOnlyTheStunnedBossAndTheLastHitEndsThePhaseOnTheNextBeat)
{
    LoadDub({}, 60.0f);
    ToLaser();
    CDubBossPhase1& laser = Laser();
    CAssetPlayer& player = Player();
    // Not stunned: a knock-back only.
    player.m_State = PlayerState::Dash;
    CContactInfo hit = PlayerContact(player, eContactBegin, 1.0f);
    EXPECT_TRUE(laser.OnCollision(hit));
    EXPECT_EQ(laser.GetHitsLeft(), 4u);
    EXPECT_FLOAT_EQ(player.m_Velocity.x, 28.0f);
    ASSERT_TRUE(RunUntil([&] { return laser.GetState() == CDubBossPhase1::eStunned; }, 10000));
    const size_t sounds = SoundCount();
    player.m_State = PlayerState::Dash;
    CContactInfo fromLeft = PlayerContact(player, eContactBegin, -1.0f);
    EXPECT_TRUE(laser.OnCollision(fromLeft));
    EXPECT_EQ(laser.GetHitsLeft(), 3u);
    EXPECT_FLOAT_EQ(player.m_Velocity.x, -28.0f);
    EXPECT_EQ(Sounds(sounds), (std::vector<std::string>{"BIP1"}));
    EXPECT_FLOAT_EQ(AssetAs<CAssetCamera>(m_Level->GetCamera())->GetRig().m_ShakeScale, 1.5f);
    // A contact that does not begin, or a walk into it: nothing.
    player.m_State = PlayerState::Run;
    EXPECT_TRUE(laser.OnCollision(hit));
    CContactInfo stay = PlayerContact(player, eContactStay);
    player.m_State = PlayerState::Dash;
    EXPECT_TRUE(laser.OnCollision(stay));
    EXPECT_EQ(laser.GetHitsLeft(), 3u);
    // The last hit: the gauge shows one hit until the next beat.
    laser.SetHitsLeft(1);
    EXPECT_TRUE(laser.OnCollision(hit));
    EXPECT_TRUE(laser.IsDefeated());
    EXPECT_EQ(laser.GetHitsLeft(), 1u);
    Frame();
    EXPECT_FLOAT_EQ(Boss().GetGaugeTargetHeld(), 691.75f);
    ToNextBeat();
    EXPECT_EQ(Boss().GetPhase(), CAssetBossDub::ePhaseEggs);
    EXPECT_FALSE(laser.IsEnabled());
    EXPECT_TRUE(Eggs().IsEnabled());
}

TEST_F(DubBoss, LaserShotFliesASecondExplodesAndKillsInItsSpreadFor200Ms)
{
    LoadDub({}, 60.0f);
    ToLaser();
    CDubBossPhase1& laser = Laser();
    CAssetBossDubLaserShot* shot = laser.GetShots().Take(CKVector3());
    ASSERT_NE(shot, nullptr);
    EXPECT_FLOAT_EQ(shot->GetSpeed(), 10.0f) << "the description's speed";
    EXPECT_EQ(laser.GetShots().CountActive(), 1u);
    shot->Drop(&laser, CKVector3(60.0f, 10.0f, 8.0f), CKVector3(60.0f, 10.0f, 0.0f));
    const u32 dropped = m_Elapsed;
    RunMs(500);
    EXPECT_NEAR(shot->GetWorldPosition().z, 4.0f, 0.01f);
    EXPECT_FALSE(shot->IsExploded());
    // Its core kills while it flies; a second touch of the dead player
    // gives nothing.
    laser.SetHitsLeft(2);
    CContactInfo core = PlayerContact(Player());
    core.m_SelfBody = shot->GetTrigger()->FindBody("core");
    ASSERT_NE(core.m_SelfBody, nullptr);
    shot->NotifyTriggerEnter(core);
    shot->NotifyTriggerEnter(core);
    EXPECT_EQ(Player().GetState(), PlayerState::Dead);
    EXPECT_EQ(laser.GetHitsLeft(), 3u);
    Revive();
    ASSERT_TRUE(RunUntil([&] { return shot->IsExploded(); }, 100));
    EXPECT_EQ(m_Elapsed - dropped, 1000u);
    // In the spread for its 200 ms: one death, one hit.
    CContactInfo spread = PlayerContact(Player());
    spread.m_SelfBody = shot->GetTrigger()->FindBody("spread");
    shot->NotifyTriggerEnter(spread);
    EXPECT_TRUE(shot->IsPlayerInSpread());
    RunMs(100);
    EXPECT_EQ(Player().GetState(), PlayerState::Dead);
    EXPECT_EQ(laser.GetHitsLeft(), 4u);
    ASSERT_TRUE(RunUntil([&] { return shot->m_Disabled; }, 30));
    EXPECT_EQ(laser.GetShots().CountActive(), 0u);
    // A shot without speed stays where it starts.
    CAssetBossDubLaserShot* still = laser.GetShots().Take(CKVector3());
    still->SetSpeed(0.0f);
    still->Drop(&laser, CKVector3(60.0f, 10.0f, 8.0f), CKVector3(60.0f, 10.0f, 0.0f));
    RunMs(3000);
    EXPECT_FALSE(still->IsExploded());
    EXPECT_FLOAT_EQ(still->GetWorldPosition().z, 8.0f);
}

TEST_F(DubBoss, ThePoolOfShotsRunsDryWithoutHarm)
{
    LoadDub({}, 60.0f);
    ToLaser();
    CDubBossPhase1& laser = Laser();
    ASSERT_TRUE(RunUntil([&] { return laser.GetState() == CDubBossPhase1::eDropping; }, 10000));
    // Every shot out (held at their start without speed): the drop beats
    // drop nothing and the phase goes on.
    for (u32 i = 0; i < CDubBossPhase1::POOL_SIZE; ++i)
    {
        CAssetBossDubLaserShot* shot = laser.GetShots().Take(CKVector3());
        ASSERT_NE(shot, nullptr);
        shot->SetSpeed(0.0f);
    }
    EXPECT_EQ(laser.GetShots().Take(CKVector3()), nullptr);
    ASSERT_TRUE(RunUntil([&] { return laser.GetState() == CDubBossPhase1::eStunned; }, 10000));
    EXPECT_EQ(laser.GetShots().CountActive(), CDubBossPhase1::POOL_SIZE);
}

// ---- the egg phase ------------------------------------------------------------------------

TEST_F(DubBoss, EggPhaseRunsSevenEggsThenAStunOfTenSecondsAndTheFourthDashWins)
{
    // The player far to the right, out of the spiders' reach.
    LoadDub({}, 200.0f);
    ToLaser();
    CAssetBossDub& boss = Boss();
    boss.SetPosition(CKVector3(-8.0f, 0.0f, 0.0f));
    boss.SetPhase(CAssetBossDub::ePhaseEggs);
    CDubBossPhase3& eggs = Eggs();
    EXPECT_EQ(eggs.GetEggs().GetCount(), 4u);
    EXPECT_EQ(eggs.GetSpiders().GetCount(), 4u);
    EXPECT_EQ(eggs.GetHitsLeft(), 4u);
    EXPECT_EQ(Clock().GetMusicCode(), JxFourCC('Z', 'I', 'C', '2'));
    // To the centre at 16 units/s (once the music's transition has begun).
    ASSERT_TRUE(RunUntil([&] { return boss.GetWorldPosition().x > -8.0f; }));
    const f32 c0 = boss.GetWorldPosition().x;
    Frame();
    EXPECT_NEAR(boss.GetWorldPosition().x - c0, 0.16f, 1e-4f);
    ASSERT_TRUE(RunUntil([&] { return eggs.IsAtCentre(); }));

    // Runs at 40 / 1.5 = 26.67 units/s, an egg at the end of each, the
    // boss turning on the bar's quarter beats; seven eggs, no eighth run.
    ASSERT_TRUE(RunUntil([&] { return eggs.GetState() == CDubBossPhase3::eRunning; }));
    Frame();
    const f32 x0 = boss.GetWorldPosition().x;
    Frame();
    EXPECT_NEAR(std::fabs(boss.GetWorldPosition().x - x0), 0.26667f, 1e-4f);
    ASSERT_TRUE(RunUntil([&] { return eggs.GetEggsDropped() == 7; }, 20000));
    const f32 lastX = boss.GetWorldPosition().x;
    EXPECT_FLOAT_EQ(std::fabs(lastX), 18.0f) << "runs end at the clamp";
    ASSERT_TRUE(RunUntil([&] { return eggs.GetState() == CDubBossPhase3::eStunned; }, 200));

    // The stun walk: 30 / 2 = 15 units/s towards +-10, then the grid goes down.
    Frame();
    const f32 s0 = boss.GetWorldPosition().x;
    Frame();
    EXPECT_NEAR(std::fabs(boss.GetWorldPosition().x - s0), 0.15f, 1e-4f);
    ASSERT_TRUE(RunUntil([&] { return eggs.IsStunReached(); }));
    EXPECT_FLOAT_EQ(std::fabs(boss.GetWorldPosition().x), 10.0f);
    EXPECT_FALSE(boss.IsGridActive());
    // A quarter-bar beat during the stun starts no run.
    ToBarStart();
    EXPECT_EQ(eggs.GetState(), CDubBossPhase3::eStunned);

    // Three dashes, then the fourth defeats the boss and opens the exit.
    CAssetPlayer& player = Player();
    for (u32 hit = 0; hit < 4; ++hit)
    {
        player.m_State = PlayerState::Dash;
        CContactInfo contact = PlayerContact(player);
        EXPECT_FALSE(eggs.OnCollision(contact)) << "the contact is vetoed";
    }
    EXPECT_EQ(eggs.GetHitsLeft(), 0u);
    EXPECT_EQ(boss.GetPhase(), CAssetBossDub::ePhaseDefeated);
    EXPECT_TRUE(Find<CAssetExit>("50:50")->IsActive());
    EXPECT_FALSE(eggs.IsEnabled());
    Frame();
    for (const auto& d : Hud(boss))
        EXPECT_NE(d.m_Name, "gauge_boss");
}

TEST_F(DubBoss, TheStunLastsTwentyBeatsAndItsRestartTimeNeverUnderflows)
{
    LoadDub({}, 200.0f);
    ToLaser();
    CAssetBossDub& boss = Boss();
    boss.SetPhase(CAssetBossDub::ePhaseEggs);
    CDubBossPhase3& eggs = Eggs();
    // The wait after the seventh egg counts into the stun's twenty beats.
    ASSERT_TRUE(
        RunUntil([&] { return eggs.GetEggsDropped() == 7 && eggs.GetState() == CDubBossPhase3::eWaiting; }, 30000));
    const u32 start = m_Elapsed - eggs.GetTimer();
    ASSERT_TRUE(RunUntil([&] { return eggs.GetState() == CDubBossPhase3::eStunned; }, 100));
    EXPECT_GE(eggs.GetTimer(), 500u);
    // Early in the stun a hit animation's end restarts the stun from 0, not
    // from 2^32 - 2000 + the timer.
    ASSERT_LT(eggs.GetTimer(), 2000u);
    EXPECT_EQ(eggs.StunRestartTime(), 0u);
    RunMs(2000);
    EXPECT_EQ(eggs.StunRestartTime(), eggs.GetTimer() - 2000u);
    ASSERT_TRUE(RunUntil([&] { return eggs.GetState() != CDubBossPhase3::eStunned; }, 2000));
    EXPECT_EQ(m_Elapsed - start, 10000u);
    EXPECT_EQ(eggs.GetState(), CDubBossPhase3::eWaiting);
    EXPECT_TRUE(boss.IsGridActive()) << "powered up again";
}

TEST_F(DubBoss, AnEggFallsHalfASecondHatchesASpiderAndWithoutItsAnimationGoesBack)
{
    LoadDub({}, 200.0f);
    ToLaser();
    Boss().SetPhase(CAssetBossDub::ePhaseEggs);
    CDubBossPhase3& eggs = Eggs();
    ASSERT_TRUE(RunUntil([&] { return eggs.GetEggs().CountActive() == 1; }, 5000));
    CDubBossPhase3Egg* egg = nullptr;
    for (u32 i = 0; i < 4; ++i)
        if (!eggs.GetEggs().Get(i)->m_Disabled)
            egg = eggs.GetEggs().Get(i);
    ASSERT_NE(egg, nullptr);
    EXPECT_FLOAT_EQ(egg->GetWorldPosition().z, 7.5f);
    const u32 dropped = m_Elapsed;
    ASSERT_TRUE(RunUntil([&] { return egg->GetState() != CDubBossPhase3Egg::eFalling; }, 100));
    EXPECT_EQ(m_Elapsed - dropped, 500u) << "7.5 units at 15 units/s";
    EXPECT_FLOAT_EQ(egg->GetWorldPosition().z, 0.0f);
    Frame();
    EXPECT_EQ(eggs.GetSpiders().CountActive(), 1u) << "hatched";
    Frame();
    EXPECT_TRUE(egg->m_Disabled) << "no hatching animation: back in the pool";
}

TEST_F(DubBoss, AnEggKillsWhoWalksIntoItButNotADash)
{
    LoadDub({}, 200.0f);
    ToLaser();
    Boss().SetPhase(CAssetBossDub::ePhaseEggs);
    CDubBossPhase3& eggs = Eggs();
    eggs.SetHitsLeft(2);
    CDubBossPhase3Egg* egg = eggs.GetEggs().Take(CKVector3(0.0f, 0.0f, 7.5f));
    egg->Drop(&eggs);
    Player().m_State = PlayerState::Dash;
    CContactInfo contact = PlayerContact(Player());
    egg->NotifyTriggerEnter(contact);
    EXPECT_TRUE(egg->m_Disabled);
    EXPECT_NE(Player().GetState(), PlayerState::Dead);
    egg = eggs.GetEggs().Take(CKVector3(0.0f, 0.0f, 7.5f));
    egg->Drop(&eggs);
    Player().m_State = PlayerState::Run;
    egg->NotifyTriggerEnter(contact);
    EXPECT_EQ(Player().GetState(), PlayerState::Dead);
    EXPECT_EQ(eggs.GetHitsLeft(), 3u);
    EXPECT_FLOAT_EQ(Player().m_RespawnPosition.x, eggs.IsRightSide() ? -14.0f : 14.0f);
}

TEST_F(DubBoss, SpidersRunAtThePlayerExplodeAfter1670MsAndDieHarmlesslyUnderADashOrAPound)
{
    LoadDub({}, 200.0f);
    ToLaser();
    Boss().SetPhase(CAssetBossDub::ePhaseEggs);
    CDubBossPhase3& eggs = Eggs();
    CDubBossPhase3SmallSpider* spider = eggs.GetSpiders().Take(CKVector3(0.0f, 0.0f, 0.0f));
    ASSERT_NE(spider, nullptr);
    const size_t sounds = SoundCount();
    spider->Activate(&eggs);
    spider->Update(10);
    EXPECT_FLOAT_EQ(spider->GetDirection(), 1.0f) << "towards the player on the right";
    EXPECT_NEAR(spider->GetWorldPosition().x, 0.2f, 1e-5f);
    spider->Update(1660);
    EXPECT_FALSE(spider->m_Disabled) << "alive at 1670 ms";
    spider->Update(1);
    EXPECT_TRUE(spider->m_Disabled) << "exploded at 1671 ms";
    EXPECT_EQ(Sounds(sounds), (std::vector<std::string>{"SPEX"}));
    EXPECT_TRUE(spider->IsActivating()) << "ready for its next run";

    const struct
    {
        PlayerState m_State;
        bool m_Dies;
    } rows[] = {{PlayerState::Dash, false}, {PlayerState::GroundPound, false}, {PlayerState::Run, true}};
    for (const auto& row : rows)
    {
        Revive();
        eggs.SetHitsLeft(3);
        spider = eggs.GetSpiders().Take(CKVector3());
        spider->Activate(&eggs);
        spider->Update(10);
        Player().m_State = row.m_State;
        CContactInfo contact = PlayerContact(Player());
        EXPECT_FALSE(spider->OnCollision(contact));
        EXPECT_TRUE(spider->m_Disabled);
        EXPECT_EQ(Player().GetState() == PlayerState::Dead, row.m_Dies) << s32(row.m_State);
        EXPECT_EQ(eggs.GetHitsLeft(), row.m_Dies ? 4u : 3u);
    }
    // Contacts with others are kept; one that does not begin with the
    // player is not.
    spider = eggs.GetSpiders().Take(CKVector3());
    CContactInfo other{};
    other.m_Kind = eContactBegin;
    other.m_OtherAsset = &Boss();
    EXPECT_TRUE(spider->OnCollision(other));
    CContactInfo stay = PlayerContact(Player(), eContactStay);
    EXPECT_FALSE(spider->OnCollision(stay));
    EXPECT_FALSE(spider->m_Disabled);
}

// ---- the death zones ------------------------------------------------------------------------

TEST_F(DubBoss, ADeathZoneGivesTheBossOneHitBackForEachRealDeathInD2)
{
    LoadDub({-6.0f}, 30.0f);
    ToLaser();
    CAssetDeathZone& zone = Zone(0);
    CContactInfo contact = PlayerContact(Player());
    Laser().SetHitsLeft(2);
    zone.NotifyTriggerEnter(contact);
    zone.NotifyTriggerEnter(contact);
    EXPECT_EQ(Player().GetState(), PlayerState::Dead);
    EXPECT_EQ(zone.GetKills(), 1u);
    EXPECT_EQ(Laser().GetHitsLeft(), 3u) << "the dead player is not killed again";
    // In the egg phase the egg phase's hits, up to four.
    Boss().SetPhase(CAssetBossDub::ePhaseEggs);
    Eggs().SetHitsLeft(3);
    for (u32 i = 0; i < 3; ++i)
    {
        Revive();
        zone.NotifyTriggerEnter(contact);
    }
    EXPECT_EQ(Eggs().GetHitsLeft(), 4u);
    EXPECT_EQ(zone.GetKills(), 4u);
}

TEST_F(DubBoss, ADeathZoneExplodesASmallSpider)
{
    LoadDub({-6.0f}, 30.0f);
    ToLaser();
    CDubBossPhase3SmallSpider* spider = Eggs().GetSpiders().Take(CKVector3(-6.0f, 0.0f, 0.0f));
    CContactInfo contact{};
    contact.m_Kind = eContactBegin;
    contact.m_OtherAsset = spider;
    Zone(0).NotifyTriggerEnter(contact);
    EXPECT_TRUE(spider->m_Disabled);
    EXPECT_EQ(spider->GetExplosions(), 1u);
    EXPECT_EQ(Zone(0).GetKills(), 0u);
}

class DubDeathZoneElsewhere : public DubBoss
{
};

TEST_F(DubDeathZoneElsewhere, OutsideD2OrWithoutABossTheZoneOnlyKills)
{
    // Another level with a dub boss: the kill, no hit.
    LoadDub({-6.0f}, 30.0f, 'A', 0);
    ToLaser();
    Laser().SetHitsLeft(2);
    CContactInfo contact = PlayerContact(Player());
    Zone(0).NotifyTriggerEnter(contact);
    EXPECT_EQ(Player().GetState(), PlayerState::Dead);
    EXPECT_EQ(Laser().GetHitsLeft(), 2u);
    // D2 without a boss.
    m_Level.reset();
    LoadIn('D', 2, "demo_dub_boss", DubAsset("CAssetDeathZone", "60:60", -6.0f), 30.0f);
    CContactInfo again = PlayerContact(Player());
    Zone(0).NotifyTriggerEnter(again);
    EXPECT_EQ(Player().GetState(), PlayerState::Dead);
    EXPECT_EQ(Zone(0).GetKills(), 1u);
}

// ---- with the boss's model ------------------------------------------------------------------

// The boss's model, its three layers of animations and their description
// as the build writes them into the level's data root.
class DubBossModel : public DubBoss
{
protected:
    DubBossModel()
    {
        const std::string folder = "common/assets/boss/final/finalB/";
        const JxScene::SScene scene = DubScene("packages/scenes/bosses/boss_dub.xml");
        m_World.m_Root.Write(folder + "boss_dub.kwo", JxScene::WriteKwo(scene));
        m_World.m_Root.Write(folder + "boss_dub.geo", JxScene::WriteGeo(scene));
        for (const char* name : {"l1_idle", "l1_walkL", "l1_walkR", "l1_walkL2", "l1_walkR2", "l1_stun", "l1_hit",
                                 "l2_look", "l3_opening", "l3_laser_on", "l3_laser_off", "l3_closing", "l3_drop"})
        {
            const JxScene::SScene bank =
                DubScene(std::string("packages/scenes/bosses/anims/boss_dub_") + name + ".xml");
            m_World.m_Root.Write(folder + "anims/" + name + ".ani", JxScene::WriteAni(bank));
        }
        m_World.WriteCompiled(folder + "boss_dub.xmc",
                              DubGameData("packages/data/common/assets/boss/final/finalB/boss_dub.xml"));
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~DubBossModel() override
    {
        m_Level.reset();
        m_Resources.reset();
    }
    static JxScene::SScene DubScene(const std::string& path)
    {
        JxScene::SScene scene;
        std::string error;
        EXPECT_TRUE(JxScene::ParseScene(DubGameData(path), &scene, &error)) << path << ": " << error;
        return scene;
    }
    u32 Layer(u32 layer) const { return Boss().GetActor()->GetLayerAnimation(layer); }
    f32 ShakeScale() const { return AssetAs<CAssetCamera>(m_Level->GetCamera())->GetRig().m_ShakeScale; }

    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 64};
    Kavu::CAnimationDataManager m_AnimationData{64, 16};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

TEST_F(DubBossModel, TheHatchOpensOverItsAnimationWithAQuakeFromItsThirdBeatThenTheSweepBegins)
{
    LoadDub({}, -60.0f);
    CAssetBossDub& boss = Boss();
    ASSERT_EQ(boss.GetActor()->GetLayerCount(), 3u);
    EXPECT_NE(boss.GetActor()->FindModelNode(KCRC32StringNoCase("dummy_fx_sol")), nullptr);
    EXPECT_NE(boss.GetActor()->FindModelNode(KCRC32StringNoCase("dummy_fx_laser_particules")), nullptr);
    auto* camera = AssetAs<CAssetCamera>(m_Level->GetCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->GetRig().m_ClampMinX, -5.0f) << "the camera stays within 5 of the boss";
    EXPECT_FLOAT_EQ(camera->GetRig().m_ClampMaxX, 5.0f);
    ToLaser();
    EXPECT_EQ(Layer(0), CAssetBossDub::L1_IDLE);
    CDubBossPhase1& laser = Laser();
    ASSERT_TRUE(RunUntil([&] { return laser.GetState() == CDubBossPhase1::eOpening; }));
    EXPECT_EQ(Layer(2), CDubBossPhase1::L3_OPENING);
    const u32 opened = m_Elapsed;
    // The hatch takes 1.6 s: the boss opens for four beats, the quake from
    // the third.
    std::vector<f32> shakes;
    while (laser.GetState() == CDubBossPhase1::eOpening && m_Elapsed - opened < 5000)
    {
        ToNextBeat();
        shakes.push_back(ShakeScale());
    }
    EXPECT_EQ(laser.GetState(), CDubBossPhase1::eSweepLeft) << "towards the player on the left";
    ASSERT_EQ(shakes.size(), 4u);
    EXPECT_FLOAT_EQ(shakes[2], 0.5f);
    EXPECT_EQ(Layer(0), CAssetBossDub::L1_WALK_L);
    EXPECT_EQ(Layer(2), CDubBossPhase1::L3_LASER_ON);
    EXPECT_TRUE(laser.AreLasersShown());
}

} // namespace
