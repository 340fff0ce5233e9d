// The disco boss's two fight phases beat by beat in the 120-bpm test level:
// the first phase's dashes, stuns, pounds, kills and web, the second
// phase's jumps, landings, rhythm, music layers, hits and defeat.
#include "tests/support/game_disco_level.h"

namespace
{

using namespace game;
using test_bosses::QteSetting;
using test_disco::DiscoBossLevel;

// Drives the disco boss through its fight on simulated frames and checks states, animations,
// sounds, hit counts and the player's fate at chosen beats. The tests load a level, bring the boss
// to a phase, step the beat clock or run frames, then read the phase objects directly. Phase one
// acts on the steps of a sixteen-step bar; its third hit brings the web, which hands over to phase
// two through m_Phase2Start. Phase two counts its hits down from thirty. States are often forced
// by hand, so the order of forcing, stepping and reading matters.
class DiscoPhases : public DiscoBossLevel
{
protected:
    // Only the state changes here: the fail count, the respawn position and the boss's counters
    // stay, so a test can compare them across several deaths.
    void Revive() { Player().SetState(PlayerState::Idle); }
    // Phase 2 entered from the station, the player standing at x.
    void EnterPhase2(s32 start, f32 playerX)
    {
        // The player has to stand at x before SetPhase, because entering the phase picks the first
        // jump at once from the player's side and from m_Phase2Start (0 left, 1 middle, 2 right).
        PlayerIs(PlayerState::Idle, playerX);
        Boss().m_Phase2Start = start;
        Boss().SetPhase(CAssetBossDisco::ePhaseTwo);
    }
    // Frames until phase 2 idles (its first idle after two jumps).
    void ToIdle()
    {
        ASSERT_TRUE(RunUntil([this] { return Phase2().GetState() == CDiscoBossPhase2::eIdle; }));
        Frame();
    }
};

// ---- phase 1 ----------------------------------------------------------------------------

TEST_F(DiscoPhases, PhaseOneOverTwoBarsStunsIdlesAndDashesOnItsSteps)
{
    LoadBoss();
    ToPhase1();
    EXPECT_TRUE(Phase1().IsVulnerable());
    // The steps only go forward, so 0 after 12 is the next bar. Counted from the first row's bar
    // the rows lie at 8, 12, 16, 24, 28, 32 and 40: the pattern repeats after 32 steps and the
    // last row is the first one again.
    const struct
    {
        u32 m_Step;
        s32 m_State;
        const char* m_Animation;
        const char* m_Sound;
    } rows[] = {
        {8, CDiscoBossPhase1::eStunnedLeft, "p1_idleStunL", nullptr},
        {12, CDiscoBossPhase1::eIdleLeft, "p1_idleL", nullptr},
        {0, CDiscoBossPhase1::eRight, "p1_dashLtoR", "BRET"},
        {8, CDiscoBossPhase1::eStunnedRight, "p1_idleStunR", nullptr},
        {12, CDiscoBossPhase1::eIdleRight, "p1_idleR", nullptr},
        {0, CDiscoBossPhase1::eLeft, "p1_dashRtoL", "BRET"},
        {8, CDiscoBossPhase1::eStunnedLeft, "p1_idleStunL", nullptr},
    };
    for (const auto& row : rows)
    {
        const size_t mark = SoundCount();
        ToStep(row.m_Step);
        SCOPED_TRACE(std::to_string(row.m_Step) + " " + row.m_Animation);
        EXPECT_EQ(row.m_State, Phase1().GetState());
        EXPECT_EQ(Named(row.m_Animation), Animation());
        // A row without a sound compares 0 with 0, which keeps the null name out of Count.
        EXPECT_EQ(row.m_Sound != nullptr ? 1u : 0u, row.m_Sound != nullptr ? Count(Sounds(mark), row.m_Sound) : 0u);
        EXPECT_FALSE(IsDead());
    }
    EXPECT_FALSE(Phase1().IsVulnerable()) << "the first stun ends the opening's vulnerability";
    // The stun on the left stands the left body up.
    ASSERT_NE(nullptr, Phase1().GetBody3());
    EXPECT_TRUE(Phase1().GetBody3()->m_Enabled);
    EXPECT_FALSE(Phase1().GetBody2()->m_Enabled);
}

TEST_F(DiscoPhases, PhaseOneAttacksTheSideThePlayerStandsIn)
{
    LoadBoss();
    ToPhase1();
    ToStep(8);
    // The flag must be up before step 12, where the boss chooses: with the player in the left zone
    // it attacks, with the zone empty the same step gives eIdleLeft.
    Zone("left", true);
    const size_t mark = SoundCount();
    ToStep(12);
    EXPECT_EQ(CDiscoBossPhase1::eAttackLeft, Phase1().GetState());
    EXPECT_EQ(Named("p1_attackL"), Animation());
    EXPECT_EQ(1u, Count(Sounds(mark), "BAT1"));
    // Its reach: the right-hand touch box kills while it attacks on the left.
    PlayerIs(PlayerState::Run);
    Zone("dummy_colision_R", true);
    EXPECT_TRUE(IsDead());
}

TEST_F(DiscoPhases, APoundOnTheStunnedBossIsAHitAndTheSameLandingOnTheDashingBossKills)
{
    LoadBoss();
    ToPhase1();
    ToStep(8);
    ASSERT_EQ(CDiscoBossPhase1::eStunnedLeft, Phase1().GetState());
    PlayerIs(PlayerState::GroundPound);
    const size_t mark = SoundCount();
    // The normal (0, 0, 1) is a contact exactly from above. The hit is counted inside the call;
    // only the gauge is read after a frame.
    EXPECT_TRUE(Touch("body3", CKVector3(0.0f, 0.0f, 1.0f)));
    EXPECT_EQ(1u, Phase1().GetHitCount());
    EXPECT_EQ(1u, Count(Sounds(mark), "BIP1"));
    EXPECT_EQ(Named("p1_hitL"), Animation());
    EXPECT_EQ(PlayerState::Fall, Player().GetState()) << "launched";
    EXPECT_FLOAT_EQ(35.0f, Player().m_Velocity.x);
    EXPECT_EQ(CDiscoBossPhase1::KNOCKED_MASK, Player().m_ActionMask);
    Frame();
    EXPECT_FLOAT_EQ(778.0f, Boss().GetGaugeShown()) << "shown at once";
    RunMs(200);
    // The narrowed action mask is temporary: 200 ms after the hit the full mask is back.
    EXPECT_EQ(0xFFu, Player().m_ActionMask);

    // Not quite from above: no hit.
    PlayerIs(PlayerState::GroundPound);
    // 0.99 lies just under the limit, so the count stays at 1. That one hit is also what the kill
    // below gives back.
    Touch("body3", CKVector3(0.0f, 0.0f, 0.99f));
    EXPECT_EQ(1u, Phase1().GetHitCount());

    // Dashing (state 4) and no longer vulnerable: the pound kills and the
    // boss gets its hit back.
    Phase1().SetState(CDiscoBossPhase1::eRight);
    PlayerIs(PlayerState::GroundPound);
    Touch("dummy_colision_body", CKVector3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(IsDead());
    EXPECT_EQ(0u, Phase1().GetHitCount());
    EXPECT_EQ(CAssetBossDisco::REFILL_DELAY_MS, Boss().GetRefillDelay());
    // The boss on the right of the middle: back on the left floor.
    EXPECT_FLOAT_EQ(-12.4f, Player().m_RespawnPosition.x);
}

TEST_F(DiscoPhases, RightAfterTheEntryAPoundCountsInAnyStateAndATouchOnlyKnocksBack)
{
    LoadBoss();
    ToPhase1();
    // This window lasts from the entry to the first stun at step 8, so the frames run below have
    // to stay short of that step.
    ASSERT_TRUE(Phase1().IsVulnerable());
    PlayerIs(PlayerState::Run);
    Touch("dummy_colision_body", CKVector3(-1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(IsDead()) << "the side touch does not kill";
    RunMs(200);
    PlayerIs(PlayerState::Run);
    Touch("dummy_colision_body", CKVector3(-1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(IsDead());
    EXPECT_EQ(PlayerState::Fall, Player().GetState());
    EXPECT_FLOAT_EQ(35.0f, Player().m_Velocity.x) << "state 1 throws the player right";
    EXPECT_EQ(0u, Phase1().GetHitCount());
    PlayerIs(PlayerState::GroundPound);
    Touch("dummy_colision_body", CKVector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(1u, Phase1().GetHitCount());
}

TEST_F(DiscoPhases, OnlyARealKillGivesTheBossAHitBack)
{
    LoadBoss();
    ToPhase1();
    // The first stun ends the opening's vulnerability, in which a touch knocks the player back
    // instead of killing.
    ToStep(8);
    // A kill at no hits leaves none.
    Phase1().SetState(CDiscoBossPhase1::eLeft);
    PlayerIs(PlayerState::Run);
    Phase1().CrushPlayer();
    EXPECT_TRUE(IsDead());
    EXPECT_EQ(0u, Phase1().GetHitCount());

    // Touching the dashing boss crushes on every frame; only the first kills.
    Revive();
    // From 2 the single hit back ends at 1; one for each crushing frame would end at 0.
    Phase1().SetHitCount(2);
    Zone("dummy_colision_body", true);
    RunMs(300);
    EXPECT_TRUE(IsDead());
    EXPECT_EQ(1u, Phase1().GetHitCount()) << "one death, one hit back";
    Zone("dummy_colision_body", false);

    // A dead player earns the boss nothing and starts no refill.
    RunMs(1000);
    // The delay started by the kill above must have run out, or the last check could not tell an
    // old delay from a new one.
    ASSERT_EQ(0, Boss().GetRefillDelay());
    Player().SetState(PlayerState::Dead);
    Phase1().CrushPlayer();
    EXPECT_EQ(1u, Phase1().GetHitCount());
    EXPECT_EQ(0, Boss().GetRefillDelay());
}

TEST_F(DiscoPhases, TheThirdHitLaunchesTheWebFromTheSideTheBossIdlesOn)
{
    const struct
    {
        s32 m_From;
        s32 m_Web;
        const char* m_Animation;
    } rows[] = {
        {CDiscoBossPhase1::eIdleLeft, CDiscoBossPhase1::eWebLeft, "p1_web_launchL"},
        {CDiscoBossPhase1::eIdleRight, CDiscoBossPhase1::eWebRight, "p1_web_launchR"},
        {CDiscoBossPhase1::eAttackRight, CDiscoBossPhase1::eWebRight, "p1_web_launchR"},
        {CDiscoBossPhase1::eAttackLeft, CDiscoBossPhase1::eWebRight, "p1_web_launchR"},
    };
    LoadBoss();
    ToPhase1();
    // Of these states only eIdleLeft launches from the left; both attacks, the left one too,
    // launch from the right.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Animation);
        // Step 12 makes its own choice of state, so it has to pass before the state is forced;
        // step 0 then decides from the forced state and the count of 3.
        ToStep(12);
        Phase1().SetState(row.m_From);
        Phase1().SetHitCount(3);
        const size_t mark = SoundCount();
        ToStep(0);
        EXPECT_EQ(row.m_Web, Phase1().GetState());
        EXPECT_EQ(Named(row.m_Animation), Animation());
        EXPECT_EQ(1u, Count(Sounds(mark), "ZIC3"));
        // Left alone, the web would run on and enter phase two at step 8, before the next row's
        // step 12, so the boss is put back to a plain dash without hits.
        Phase1().SetState(CDiscoBossPhase1::eLeft);
        Phase1().SetHitCount(0);
    }
}

TEST_F(DiscoPhases, TheWebKillsInItsZonesOnItsStepsThenSwitchesTheWallsOnAndEntersPhaseTwo)
{
    LoadBoss();
    ToPhase1();
    ToStep(12);
    Phase1().SetState(CDiscoBossPhase1::eIdleRight);
    Phase1().SetHitCount(3);
    ToStep(0);
    ASSERT_EQ(CDiscoBossPhase1::eWebRight, Phase1().GetState());

    // Step 4: the right zone kills, respawn on the left.
    PlayerIs(PlayerState::Idle);
    Zone("right", true);
    const s32 deaths = Player().GetFailCount();
    ToStep(4);
    EXPECT_EQ(deaths + 1, Player().GetFailCount());
    EXPECT_FLOAT_EQ(-12.0f, Player().m_RespawnPosition.x);
    // The left zone is safe until step 7.
    Zone("right", false);
    Revive();
    Zone("left", true);
    // Step 6 is checked on its own to show that the left zone kills from step 7 on and not already
    // after step 4.
    ToStep(6);
    EXPECT_EQ(deaths + 1, Player().GetFailCount());
    ToStep(7);
    EXPECT_EQ(deaths + 2, Player().GetFailCount());
    EXPECT_FLOAT_EQ(-12.0f, Player().m_RespawnPosition.x);
    // Still in the left zone at step 8: respawn on the right.
    Revive();
    auto* wall = Find<CAssetWallNoWallJump>("40:40");
    ASSERT_FALSE(wall->IsActive());
    ToStep(8);
    // Revive undid the death of step 7 while the left zone stayed on, so step 8 kills once more,
    // now with the respawn at 12 instead of -12.
    EXPECT_EQ(deaths + 3, Player().GetFailCount());
    EXPECT_FLOAT_EQ(12.0f, Player().m_RespawnPosition.x);
    EXPECT_EQ(3u, Phase1().GetHitCount()) << "web deaths give nothing back";

    EXPECT_TRUE(wall->IsActive());
    EXPECT_TRUE(Find<CAssetWallNoWallJump>("41:41")->IsActive());
    Frame();
    EXPECT_TRUE(wall->IsBoxOn());
    EXPECT_EQ(CAssetBossDisco::ePhaseTwo, Boss().GetPhase());
    EXPECT_FALSE(Phase1().IsEnabled());
    EXPECT_TRUE(Phase2().IsEnabled());
    // A web from the right starts phase two at station 2, the right one, whose first jump is
    // p2_jumpRM.
    EXPECT_EQ(2, Boss().m_Phase2Start);
    EXPECT_EQ(1u, Count(Loops(), "ZIC4"));
    EXPECT_EQ(1u, Count(Loops(), "ZIC5"));
}

TEST_F(DiscoPhases, LeavingAZoneClearsItsFlagForAnyBody)
{
    LoadBoss();
    ToPhase1();
    Zone("left", true);
    ASSERT_TRUE(Phase1().IsPlayerInLeft());
    CContactInfo contact{};
    contact.m_Kind = eContactEnd;
    // The other asset is a wall and not the player, yet the flag still falls: the exit is judged
    // by the zone's own body in m_SelfBody.
    contact.m_OtherAsset = Find<CAsset>("40:40");
    contact.m_SelfBody = Boss().GetTrigger()->FindBody("left");
    Boss().NotifyTriggerExit(contact);
    EXPECT_FALSE(Phase1().IsPlayerInLeft());
}

// ---- phase 2 ----------------------------------------------------------------------------

TEST_F(DiscoPhases, PhaseTwoJumpsTowardsThePlayerFromEachStation)
{
    // Both outer stations lead to the middle whatever the player's x. From the middle the sign
    // decides: 0.0 counts as right and goes to 2, -0.1 goes to 0.
    const struct
    {
        s32 m_Start;
        f32 m_PlayerX;
        const char* m_Jump;
        u32 m_To;
    } rows[] = {
        {2, 5.0f, "p2_jumpRM", 1},  {2, 20.0f, "p2_jumpRM", 1},  {1, 0.0f, "p2_jumpMR", 2},
        {1, -0.1f, "p2_jumpML", 0}, {0, -20.0f, "p2_jumpLM", 1}, {0, 5.0f, "p2_jumpLM", 1},
    };
    LoadBoss();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Jump);
        const size_t mark = SoundCount();
        EnterPhase2(row.m_Start, row.m_PlayerX);
        EXPECT_EQ(Named(row.m_Jump), Animation());
        // GetPosition already names the station the boss is jumping to, while the state is still
        // eJumping.
        EXPECT_EQ(row.m_To, Phase2().GetPosition());
        EXPECT_EQ(CDiscoBossPhase2::eJumping, Phase2().GetState());
        EXPECT_EQ(1u, Count(Sounds(mark), "BJ01"));
        EXPECT_EQ(30u, Phase2().GetHitsLeft());
        Boss().SetPhase(CAssetBossDisco::ePhaseOne);
    }
}

TEST_F(DiscoPhases, ALandingCrushesThePlayerUnderTheBossAfter1406Ms)
{
    // From the middle with the player at 5 the boss lands on station 2 and the respawn is at -12;
    // from the left it lands on the middle and the respawn is at 12.
    const struct
    {
        s32 m_Start;
        f32 m_PlayerX;
        f32 m_RespawnX;
    } rows[] = {{1, 5.0f, -12.0f}, {0, 5.0f, 12.0f}};
    LoadBoss();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Start);
        EnterPhase2(row.m_Start, row.m_PlayerX);
        // Below the full 30, so that the hit given back shows: 20 becomes 21.
        Phase2().SetHitsLeft(20);
        Zone("dummy_colision_body", true);
        const CKVector3 before = Player().m_RespawnPosition;
        RunMs(1300);
        EXPECT_FALSE(IsDead());
        EXPECT_TRUE(RunUntil([this] { return IsDead(); }, 20));
        EXPECT_LE(Phase2().GetJumpTimer(), 100u) << "the landing";
        EXPECT_FLOAT_EQ(row.m_RespawnX, Player().m_RespawnPosition.x);
        EXPECT_NE(before.x, Player().m_RespawnPosition.x);
        EXPECT_EQ(21u, Phase2().GetHitsLeft());
        EXPECT_EQ(CAssetBossDisco::REFILL_DELAY_MS, Boss().GetRefillDelay());
        // The zone is cleared before the revive, or the player would come back still standing
        // under the boss.
        Zone("dummy_colision_body", false);
        Revive();
        Boss().SetPhase(CAssetBossDisco::ePhaseOne);
    }
}

TEST_F(DiscoPhases, CrushesGiveHitsBackOnlyForRealKillsAndNeverAboveTheCount)
{
    LoadBoss();
    EnterPhase2(1, 5.0f);
    Zone("dummy_colision_body", true);
    // From above: crushed, at the full count nothing is added.
    PlayerIs(PlayerState::Run, 5.0f);
    EXPECT_FALSE(Touch("dummy_colision_body", CKVector3(0.0f, 0.0f, -1.0f)));
    EXPECT_TRUE(IsDead());
    EXPECT_EQ(30u, Phase2().GetHitsLeft());
    // The dead player under the landing boss gives nothing back.
    Phase2().SetHitsLeft(10);
    // Stops short of the landing at 1406 ms, so the player can be set dead just before it; the
    // next 200 ms then cross it.
    RunMs(1300);
    Player().SetState(PlayerState::Dead);
    RunMs(200);
    EXPECT_TRUE(Phase2().GetJumpTimer() < 200u) << "landed";
    // 10 is well under 30, so a hit given back would show; at the full count the upper limit would
    // hide it.
    EXPECT_EQ(10u, Phase2().GetHitsLeft());
}

TEST_F(DiscoPhases, PhaseTwoKeepsItsRhythmOfJumpsIdlesAndRests)
{
    LoadBoss();
    ToBarStart();
    EnterPhase2(1, -30.0f);
    // The entry's jump sounds before the mark is taken, so its J is written in by hand.
    std::string events = "J";
    std::string steps;
    size_t mark = SoundCount();
    RunUntil(
        [&]
        {
            for (const std::string& s : Sounds(mark))
            {
                const char e = s == "BJ01" ? 'J' : s == "BVU1" ? 'I' : s == "BVU2" ? 'R' : 0;
                if (e == 0)
                    continue;
                events += e;
                const u32 step = u32(Clock().GetBeatCounter() & 15);
                // Collects just the events off their grid: a jump on step 3 would add "J3 ", while
                // a run in rhythm leaves the string empty.
                if ((e == 'J' && step % 2 != 0) || (e == 'I' && step % 4 != 0))
                    steps += std::string(1, e) + std::to_string(step) + " ";
            }
            mark = SoundCount();
            return events.size() >= 19;
        },
        20000);
    // Eight events, JJIJIJJR, make one round: the 19 are two rounds and the JJI of a third. Had
    // the frame limit ended the run first, the string would be too short and fail here.
    EXPECT_EQ("JJIJIJJRJJIJIJJRJJI", events);
    EXPECT_EQ("", steps) << "jumps on even steps, idles on multiples of four";
    EXPECT_FALSE(IsDead());
    EXPECT_EQ(30u, Phase2().GetHitsLeft());
    EXPECT_EQ(0u, Count(Loops(), "ZIC6") + Count(Loops(), "ZIC7")) << "no music layer at full health";
}

TEST_F(DiscoPhases, MusicLayersComeInAtTenAndFiveHitsLeft)
{
    // The limits are inclusive: 11 gives no layer, 10 the first, 6 still one, 5 both. The last two
    // rows raise the count again, since hits given back must also switch layers off.
    const struct
    {
        u32 m_Hits;
        bool m_Six;
        bool m_Seven;
    } rows[] = {{30, false, false}, {11, false, false}, {10, true, false}, {6, true, false},
                {5, true, true},    {0, true, true},    {8, true, false},  {20, false, false}};
    LoadBoss();
    EnterPhase2(1, -30.0f);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Hits);
        Phase2().SetHitsLeft(row.m_Hits);
        RunMs(20);
        EXPECT_EQ(row.m_Six, Phase2().IsLayer6On());
        EXPECT_EQ(row.m_Seven, Phase2().IsLayer7On());
    }
    EXPECT_EQ(1u, Count(Loops(), "ZIC6"));
    EXPECT_EQ(1u, Count(Loops(), "ZIC7"));
}

TEST_F(DiscoPhases, WithTenHitsTheLayersStillCountThirtyAndTheGaugeStartsAt571)
{
    LoadBoss(40.0f, QteSetting("phase_2_nb_hit", "int", "10"));
    EnterPhase2(1, -30.0f);
    EXPECT_EQ(10u, Phase2().GetMaxHits());
    // 10 / 15 * 207 + 433 = 571: the gauge measures the hits against 30 and not against the
    // setting, so a boss of ten hits starts with a third of the bar.
    EXPECT_NEAR(571.0f, Boss().GetGaugeTarget(), 0.01f);
    RunMs(20);
    EXPECT_TRUE(Phase2().IsLayer6On());
    EXPECT_FALSE(Phase2().IsLayer7On());
    const auto hud = Hud(Boss());
    ASSERT_GE(hud.size(), 2u);
    EXPECT_NEAR(414.0f / 3.0f, hud[1].m_Size.x, 0.01f) << "the bar: hits left of 30";
}

TEST_F(DiscoPhases, DashesHurtTheIdleBossAndKnockThePlayerBack)
{
    LoadBoss();
    EnterPhase2(1, -30.0f);
    // While it jumps a dash neither hurts nor throws back.
    PlayerIs(PlayerState::Dash, -30.0f);
    // A dash with eContactStay is what hurts the idle boss below, so here only the jump prevents
    // the hit.
    EXPECT_TRUE(Touch("dummy_colision_body", CKVector3(1.0f, 0.0f, 0.0f), eContactStay));
    EXPECT_EQ(30u, Phase2().GetHitsLeft());
    EXPECT_EQ(PlayerState::Dash, Player().GetState());

    ToIdle();
    const size_t mark = SoundCount();
    PlayerIs(PlayerState::Dash, -30.0f);
    EXPECT_TRUE(Touch("dummy_colision_body", CKVector3(1.0f, 0.0f, 0.0f), eContactStay));
    EXPECT_EQ(29u, Phase2().GetHitsLeft());
    EXPECT_EQ(1u, Count(Sounds(mark), "BIP1"));
    EXPECT_EQ(CDiscoBossPhase2::HitAnimation(Phase2().GetPosition()), Animation());
    EXPECT_FLOAT_EQ(40.0f, Player().m_Velocity.x);
    Frame();
    // 29 / 15 * 207 + 433 = 833.2, against 847 at thirty hits.
    EXPECT_NEAR(29.0f / 15.0f * 207.0f + 433.0f, Boss().GetGaugeShown(), 0.01f);

    // The start of a contact: a hit too, vetoed.
    PlayerIs(PlayerState::Dash, -30.0f);
    EXPECT_FALSE(Touch("dummy_colision_body", CKVector3(-1.0f, 0.0f, 0.0f)));
    EXPECT_EQ(28u, Phase2().GetHitsLeft());
    // The throw follows the sign of the normal's x: 1 gave 40, -1 gives -40.
    EXPECT_FLOAT_EQ(-40.0f, Player().m_Velocity.x);
    // Not dashing: vetoed, nothing else.
    PlayerIs(PlayerState::Run, -30.0f);
    EXPECT_FALSE(Touch("dummy_colision_body", CKVector3(-1.0f, 0.0f, 0.0f)));
    EXPECT_EQ(28u, Phase2().GetHitsLeft());
}

TEST_F(DiscoPhases, TheLastHitDefeatsTheBossAndOpensTheExit)
{
    LoadBoss();
    EnterPhase2(1, -30.0f);
    ToIdle();
    Phase2().SetHitsLeft(1);
    ASSERT_FALSE(Exit()->IsActive());
    PlayerIs(PlayerState::Dash, -30.0f);
    Touch("dummy_colision_body", CKVector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(0u, Phase2().GetHitsLeft());
    // The defeat is complete inside the contact, with no frame in between: the phase, the exit and
    // the station stored in m_Phase2Start.
    EXPECT_EQ(CAssetBossDisco::ePhaseDefeated, Boss().GetPhase());
    EXPECT_FALSE(Phase2().IsEnabled());
    EXPECT_TRUE(Exit()->IsActive());
    EXPECT_EQ(s32(Phase2().GetPosition()), Boss().m_Phase2Start);
    Frame();
    EXPECT_FLOAT_EQ(433.0f, Boss().GetGaugeShown());
    // Beats reach no phase any more.
    Boss().OnBeat(0);
    // Steps 0 and 8 are the ones on which phase one dashes and stuns, so a phase still listening
    // would act on them.
    Boss().OnBeat(8);
    EXPECT_EQ(CAssetBossDisco::ePhaseDefeated, Boss().GetPhase());
    EXPECT_FALSE(Phase1().IsEnabled());
    EXPECT_FALSE(Phase2().IsEnabled());
}

TEST_F(DiscoPhases, ANegativeOrZeroHitCountEndsTheFightAtTheFirstHitWithoutWrapping)
{
    for (const char* setting : {"-5", "0"})
    {
        SCOPED_TRACE(setting);
        LoadBoss(40.0f, QteSetting("phase_2_nb_hit", "int", setting));
        EnterPhase2(1, -30.0f);
        // Minus five taken as unsigned would be 4294967291 hits; it becomes 0, just like the plain
        // zero.
        EXPECT_EQ(0u, Phase2().GetMaxHits());
        EXPECT_EQ(0u, Phase2().GetHitsLeft());
        EXPECT_FLOAT_EQ(433.0f, Boss().GetGaugeTarget());
        ToIdle();
        PlayerIs(PlayerState::Dash, -30.0f);
        // The defeat still needs a hit: with 0 left the phase goes on until this dash, and the
        // count stays at 0 instead of wrapping below it.
        Touch("dummy_colision_body", CKVector3(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(0u, Phase2().GetHitsLeft());
        EXPECT_EQ(CAssetBossDisco::ePhaseDefeated, Boss().GetPhase());
        EXPECT_FLOAT_EQ(433.0f, Boss().GetGaugeTarget());
        m_Level.reset();
    }
}

} // namespace
