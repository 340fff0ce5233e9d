// The electric grid, the falling ground, the quake and the breakables in a
// small level at 120 bpm (500 ms beats, 10 ms frames): the grid's looks
// step by step, the ground's fall after its delay, the quake's stages and
// phase timelines with the player it carries, and the breaks' sounds,
// effects, shakes and bodies.
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "tests/support/game_club_rock_fixture.h"

#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_owner.h"

#include <memory>

namespace
{

using namespace game;
using namespace test_objects;

// Loads one hazard at a time into a small level, drives it by beats, updates or contacts, and
// compares its state with expected values. LoadOne puts the object under test at id 30:30 and
// returns a reference into the loaded level, so loops over several cases reset m_Level once a case
// has finished with it. The grid tests go through the level's clock, because the looks depend on
// the step in the bar. The quake timelines call OnBeat and Update directly instead, which makes
// their times exact to the 10 ms step. The last test builds its objects with no level at all.
class ElectroHazards : public ClubRockLevel
{
protected:
    template <class T> T& LoadOne(const char* type, const std::string& settings = "")
    {
        Load(ClubAsset(type, "30:30", 10.0f, 0.0f, settings));
        return Get<T>("30:30");
    }
    // Steps are positions 0 to 15 in a bar: {4} sets one step and {} sets none.
    std::string Mask(std::initializer_list<u32> steps) const { return ClubSetting("tempo", "rythm", ClubMask(steps)); }
    CAssetCamera& Camera() const { return *AssetAs<CAssetCamera>(m_Level->GetCamera()); }
    // Returns at once if the clock already stands on the step, so a caller that wants the next
    // bar's step has to move off it first. A step the clock does not reach would keep the loop
    // running without end.
    void ToStep(u32 step)
    {
        while (Step() != step)
        {
            NextBeat();
        }
    }
};

// ---- electric grid ----------------------------------------------------------------------------

struct SGridLook
{
    // One of ON, OFF and WARM_UP.
    u32 m_Look;
    bool m_Blended;
    bool m_Looping;
    // Checked apart from m_Look, as are the blend and the electrified flag: a grid can be OFF with
    // its arcs hidden and still be electrified.
    bool m_Arcs;
    bool m_Electrified;
};

// The values are matched to SGridLook by position. Four of them are bools, so two in the wrong
// order would still compile and compare the wrong flags.
SGridLook LookOf(const CAssetElectricGrid& grid)
{
    return {grid.m_Look, grid.m_LookBlended, grid.m_LookLooping, grid.m_ArcsShown, grid.m_Electrified};
}

// Uses EXPECT, not ASSERT, so one wrong step reports each field that differs. The step is just a
// label for the message and takes no part in the comparison.
void ExpectLook(const CAssetElectricGrid& grid, const SGridLook& want, u32 step)
{
    const SGridLook got = LookOf(grid);
    EXPECT_EQ(got.m_Look, want.m_Look) << "step " << step;
    EXPECT_EQ(got.m_Blended, want.m_Blended) << "step " << step;
    EXPECT_EQ(got.m_Looping, want.m_Looping) << "step " << step;
    EXPECT_EQ(got.m_Arcs, want.m_Arcs) << "step " << step;
    EXPECT_EQ(got.m_Electrified, want.m_Electrified) << "step " << step;
}

constexpr u32 kOn = CAssetElectricGrid::ON;
constexpr u32 kOff = CAssetElectricGrid::OFF;
constexpr u32 kWarm = CAssetElectricGrid::WARM_UP;
const SGridLook kLit{kOn, true, true, true, true};
// The first clear step after a lit one, where the OFF look is blended in. The clear steps after
// that are kDark, the same look without the blend.
const SGridLook kSwitchedOff{kOff, true, true, false, false};
const SGridLook kDark{kOff, false, true, false, false};
// The step before a set one: the warm-up plays once, with no arcs and no charge yet.
const SGridLook kWarming{kWarm, false, false, false, false};

TEST_F(ElectroHazards, TheGridAnnouncesSwitchesOnAndOffStepByStep)
{
    // With only step 4 set, step 3 warms up, 4 is lit, 5 switches off with a blend and 6 onwards
    // is dark. The announcement looks one step ahead across the bar's end, so with only step 0 set
    // it falls on step 15.
    const struct
    {
        const char* m_Name;
        std::initializer_list<u32> m_Steps;
        // Per step of the second bar.
        std::vector<SGridLook> m_Looks;
    } cases[] = {
        {"only step 4",
         {4},
         {kDark, kDark, kDark, kWarming, kLit, kSwitchedOff, kDark, kDark, kDark, kDark, kDark, kDark, kDark, kDark,
          kDark, kDark}},
        {"only step 0: announced on 15",
         {0},
         {kLit, kSwitchedOff, kDark, kDark, kDark, kDark, kDark, kDark, kDark, kDark, kDark, kDark, kDark, kDark, kDark,
          kWarming}},
        {"no step", {}, std::vector<SGridLook>(16, kDark)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        auto& grid = LoadOne<CAssetElectricGrid>("CAssetElectricGrid", Mask(c.m_Steps));
        ToBarStart();
        // Moves the clock on before ToStep(0), which would return at once if the clock still stood
        // on step 0. The looks are then read over a whole later bar, when the grid has already
        // been through the steps before it.
        NextBeat();
        ToStep(0);
        for (u32 step = 0; step < 16; ++step)
        {
            ExpectLook(grid, c.m_Looks[step], step);
            NextBeat();
        }
        m_Level.reset();
    }
}

TEST_F(ElectroHazards, AGridOfEveryStepSwitchesOnAtTheNextBeatAndStaysOnWithoutWarmUp)
{
    auto& grid =
        LoadOne<CAssetElectricGrid>("CAssetElectricGrid", Mask({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    ToBarStart();
    // Cleared by hand so that the electrified flag expected in kLit can only come from the next
    // beat.
    grid.m_Electrified = false;
    NextBeat();
    ExpectLook(grid, kLit, Step());
    // Twenty beats are more than the sixteen of a bar, so the run includes the wrap from step 15
    // to 0, where a warm-up could also show.
    for (u32 beat = 0; beat < 20; ++beat)
    {
        NextBeat();
        ASSERT_EQ(grid.m_Look, kOn) << beat;
    }
}

TEST_F(ElectroHazards, ATransitionForcesTheGridDarkUntilTheFirstSetStepAfterIt)
{
    auto& grid = LoadOne<CAssetElectricGrid>("CAssetElectricGrid", Mask({4, 5, 6}));
    ToBarStart();
    ToStep(4);
    ExpectLook(grid, kLit, 4);
    const u8 steps[4] = {0, 0, 0, 0};
    m_Level->GetClock().StartTransition(KCRC32::Hash("TMUS"), 0, 0, steps);
    // One frame without asking for a beat: the step is still 4, a set one, yet the grid is already
    // off.
    Frame();
    ExpectLook(grid, kSwitchedOff, 4);
    // Every frame of the transition keeps it dark, beats or not.
    for (int i = 0; i < 1000 && Clock().IsInTransition(); ++i)
    {
        // Turns the arcs back on by hand before the frame. That they are hidden again afterwards
        // shows the transition is applied in each frame and not just once at its start.
        grid.m_ArcsShown = true;
        Frame();
        // The frame may have ended the transition, and then the forced look no longer has to hold.
        if (Clock().IsInTransition())
        {
            ExpectLook(grid, kSwitchedOff, Step());
        }
    }
    ASSERT_FALSE(Clock().IsInTransition());
    // Normal stepping is back: steps 4 to 6 are set, so step 3 warms up and step 4 lights the
    // grid.
    ToStep(3);
    EXPECT_EQ(grid.m_Look, kWarm);
    NextBeat();
    ExpectLook(grid, kLit, 4);
}

TEST_F(ElectroHazards, AGridEnabledDuringASetRunStaysDarkUntilAClearStep)
{
    auto& grid = LoadOne<CAssetElectricGrid>("CAssetElectricGrid", Mask({4, 5, 6}));
    ToBarStart();
    ToStep(4);
    grid.Disable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(grid.m_OnUpdateList);
    grid.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(grid.m_OnUpdateList);
    // Culling and enabling in the middle of the set run turns the look off and hides the arcs but
    // leaves the electrified flag on. That lasts through steps 5 and 6. Step 7 is the first clear
    // one and drops the flag, and the grid lights again at step 4 of the next bar.
    const SGridLook offButLit{kOff, true, true, false, true};
    ExpectLook(grid, offButLit, 4);
    NextBeat();
    ExpectLook(grid, offButLit, 5);
    NextBeat();
    ExpectLook(grid, offButLit, 6);
    NextBeat();
    ExpectLook(grid, kSwitchedOff, 7);
    ToStep(4);
    ExpectLook(grid, kLit, 4);
}

// ---- falling ground -------------------------------------------------------------------------

TEST_F(ElectroHazards, TheGroundFallsAtOnceOrOnTheFirstUpdatePastItsDelay)
{
    // Without a delay setting the delay is 0 and the ground opens inside Activate, with no update
    // needed. The calls after it show that neither culling nor Deactivate closes it again.
    auto& now = LoadOne<CAssetFallingGround>("CAssetFallingGround");
    EXPECT_EQ(now.m_Delay, 0u);
    now.Activate();
    EXPECT_FALSE(BodyOn(now)) << "in the same call";
    EXPECT_FALSE(now.m_OnUpdateList);
    now.Disable(0);
    now.Enable(0);
    EXPECT_FALSE(BodyOn(now)) << "a fallen ground stays open";
    now.Deactivate();
    now.Enable(0);
    EXPECT_FALSE(BodyOn(now)) << "also once its activation is cleared";
    m_Level.reset();

    auto& later = LoadOne<CAssetFallingGround>("CAssetFallingGround", ClubSetting("delay", "int", "500"));
    EXPECT_EQ(later.m_Delay, 500u);
    later.Activate();
    u32 elapsed = 0;
    bool restarted = false;
    // The 2000 ms limit ends the loop for a ground that does not fall, and the 510 check below
    // then fails.
    while (BodyOn(later) && elapsed < 2000)
    {
        later.Update(10);
        elapsed += 10;
        // A second Activate after 250 ms starts the delay again, and the count here starts again
        // with it. Without the restarted flag the count would reach 250 once more, reset once
        // more, and the loop would not end.
        if (elapsed == 250 && !restarted)
        {
            later.Activate();
            restarted = true;
            elapsed = 0;
        }
    }
    // The fall needs more than the delay: at 500 ms the ground still holds, and the next 10 ms
    // update opens it.
    EXPECT_EQ(elapsed, 510u) << "more than 500 ms since the last Activate";
    EXPECT_TRUE(later.HasFallen());
}

TEST_F(ElectroHazards, AGroundCulledWhileCountingIsSolidAgainAndStillFalls)
{
    auto& ground = LoadOne<CAssetFallingGround>("CAssetFallingGround", ClubSetting("delay", "int", "500"));
    ground.Activate();
    ground.Update(100);
    ground.Disable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_FALSE(BodyOn(ground));
    // Given while the ground is culled, and it still counts: 100 + 100 + 301 = 501 ms is past the
    // delay of 500. Without it the sum would be 401 and the ground would hold at the last update.
    ground.Update(100);
    ground.Enable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_TRUE(BodyOn(ground));
    ground.Update(301);
    EXPECT_FALSE(BodyOn(ground));
    ground.Pause();
    ground.Resume();
}

// ---- quake ------------------------------------------------------------------------------------

TEST_F(ElectroHazards, AQuakeTakesAnActivationOnTheNextHalfBarBeatAndTwoAsOne)
{
    // An activation waits for the next beat on step 0 or 8. One made on step 8 itself comes after
    // that beat and so waits for step 0, and one made on step 0 waits for 8.
    const struct
    {
        u32 m_ActivateOn;
        u32 m_TakenOn;
    } cases[] = {{3, 8}, {9, 0}, {8, 0}, {0, 8}};
    for (const auto& c : cases)
    {
        auto& quake = LoadOne<CAssetQuake>("CAssetQuake");
        ToBarStart();
        ToStep(c.m_ActivateOn);
        quake.Activate();
        quake.Activate();
        NextBeat();
        while (Step() != c.m_TakenOn)
        {
            ASSERT_EQ(quake.m_Stage, 0u) << "step " << Step();
            NextBeat();
        }
        EXPECT_EQ(quake.m_Stage, 1u) << "activated on " << c.m_ActivateOn;
        EXPECT_EQ(quake.m_PhaseA, 1);
        EXPECT_FALSE(quake.m_Pending);
        // Takes the clock past at least one more half-bar beat. If the second activation were
        // still waiting, that beat would raise the stage to 2.
        ToStep(8);
        ToStep(0);
        EXPECT_EQ(quake.m_Stage, 1u) << "two activations count once";
        m_Level.reset();
    }
}

// A phase change of the timeline: at what ms of the stage, and the looks.
struct SQuakeChange
{
    u32 m_AtMs;
    s32 m_PhaseA;
    s32 m_PhaseB;
    CAssetQuake::SLayerLook m_Layer0;
    CAssetQuake::SLayerLook m_Layer1;
    // The running total of shakes at that moment, not the number added by this change.
    u32 m_Shakes;
};

// Drives the quake alone in 10 ms updates and lists every change of phase or look.
std::vector<SQuakeChange> QuakeTimeline(CAssetQuake& quake, u32 ms)
{
    std::vector<SQuakeChange> changes;
    auto same = [](const CAssetQuake::SLayerLook& a, const CAssetQuake::SLayerLook& b)
    { return a.m_Animation == b.m_Animation && a.m_SeekMs == b.m_SeekMs && a.m_Frozen == b.m_Frozen; };
    // Starts from the state on entry, so that state is not listed itself. Times count from this
    // call and not from the quake's own start.
    SQuakeChange last{0, quake.m_PhaseA, quake.m_PhaseB, quake.m_Layers[0], quake.m_Layers[1], quake.m_Shakes};
    for (u32 t = 10; t <= ms; t += 10)
    {
        quake.Update(10);
        const SQuakeChange now{t, quake.m_PhaseA, quake.m_PhaseB, quake.m_Layers[0], quake.m_Layers[1], quake.m_Shakes};
        // The shake count is left out of the test: a shake without a change of phase or look adds
        // no entry and shows only in the count of the next one.
        if (now.m_PhaseA != last.m_PhaseA || now.m_PhaseB != last.m_PhaseB || !same(now.m_Layer0, last.m_Layer0) ||
            !same(now.m_Layer1, last.m_Layer1))
        {
            changes.push_back(now);
        }
        last = now;
    }
    return changes;
}

void ExpectChanges(const std::vector<SQuakeChange>& got, const std::vector<SQuakeChange>& want)
{
    // Protects the indexing of got below. A failed ASSERT returns from this helper only, and the
    // calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        SCOPED_TRACE("change " + std::to_string(i) + " at " + std::to_string(want[i].m_AtMs));
        EXPECT_EQ(got[i].m_AtMs, want[i].m_AtMs);
        EXPECT_EQ(got[i].m_PhaseA, want[i].m_PhaseA);
        EXPECT_EQ(got[i].m_PhaseB, want[i].m_PhaseB);
        for (u32 layer = 0; layer < 2; ++layer)
        {
            const auto& g = layer == 0 ? got[i].m_Layer0 : got[i].m_Layer1;
            const auto& w = layer == 0 ? want[i].m_Layer0 : want[i].m_Layer1;
            EXPECT_EQ(g.m_Animation, w.m_Animation) << "layer " << layer;
            EXPECT_EQ(g.m_SeekMs, w.m_SeekMs) << "layer " << layer;
            EXPECT_EQ(g.m_Frozen, w.m_Frozen) << "layer " << layer;
        }
        EXPECT_EQ(got[i].m_Shakes, want[i].m_Shakes);
    }
}

using Look = CAssetQuake::SLayerLook;
constexpr u32 kStart01 = CAssetQuake::START01;
constexpr u32 kShake01 = CAssetQuake::SHAKE01;
constexpr u32 kStart02 = CAssetQuake::START02;
constexpr u32 kShake02 = CAssetQuake::SHAKE02;

TEST_F(ElectroHazards, TheFirstStageAlternatesTheHalvesOfShake01EveryFourSeconds)
{
    auto& quake = LoadOne<CAssetQuake>("CAssetQuake");
    Camera().m_Shaking = false;
    // Activate only asks for the stage and the beat on step 0 takes it, so the timeline below
    // starts at 0 ms of stage one.
    quake.Activate();
    quake.OnBeat(0);
    EXPECT_TRUE(Camera().m_Shaking);
    EXPECT_EQ(quake.m_Shakes, 1u);
    EXPECT_EQ(quake.m_Layers[0].m_Animation, kStart01);
    // Phase 2 plays from 1000 ms and freezes at 2000 one second later. Phase 3 plays from 3000
    // with no freeze before the next change. They alternate every 4000 ms with one shake each, so
    // the count goes from 1 at the start to 5 at 16000. Layer 1 keeps its default look throughout.
    ExpectChanges(QuakeTimeline(quake, 16000), {
                                                   {4000, 2, 0, Look{kShake01, 1000, false}, Look{}, 2},
                                                   {5000, 2, 0, Look{kShake01, 2000, true}, Look{}, 2},
                                                   {8000, 3, 0, Look{kShake01, 3000, false}, Look{}, 3},
                                                   {12000, 2, 0, Look{kShake01, 1000, false}, Look{}, 4},
                                                   {13000, 2, 0, Look{kShake01, 2000, true}, Look{}, 4},
                                                   {16000, 3, 0, Look{kShake01, 3000, false}, Look{}, 5},
                                               });
}

TEST_F(ElectroHazards, TheSecondStageShakesBothLayersInTurnAndCounterPhaseSwapsLayerZero)
{
    for (const bool counter : {false, true})
    {
        SCOPED_TRACE(counter ? "taken in the second half" : "taken in the first half");
        auto& quake = LoadOne<CAssetQuake>("CAssetQuake");
        quake.Activate();
        quake.OnBeat(8);
        // 4500 ms is past the change at 4000 and leaves phase 2; 8500 is past the one at 8000 and
        // leaves phase 3. The phase at which stage two is taken decides m_CounterPhase.
        QuakeTimeline(quake, counter ? 8500 : 4500);
        ASSERT_EQ(quake.m_PhaseA, counter ? 3 : 2);
        quake.Activate();
        quake.OnBeat(0);
        ASSERT_EQ(quake.m_Stage, 2u);
        EXPECT_EQ(quake.m_CounterPhase, counter);
        EXPECT_EQ(quake.m_Layers[1].m_Animation, kStart02);
        // Read after stage two has begun, so the counts below are relative to whatever stage one
        // and the start of stage two added.
        const u32 s = quake.m_Shakes;
        // Layer 0's phase while layer 1 is in phase 5. Normally both play their first halves
        // together; in counter phase layer 0 plays its second half, from 3000, against layer 1's
        // first.
        const s32 firstA = counter ? 3 : 2;
        const s32 secondA = counter ? 2 : 3;
        const s32 firstSeek = counter ? 3000 : 1000;
        const s32 secondSeek = counter ? 1000 : 3000;
        // Timer A no longer counts: layer 0 only follows layer 1's phases.
        std::vector<SQuakeChange> want = {
            {4000, firstA, 5, Look{kShake01, firstSeek, false}, Look{kShake02, 1000, false}, s + 1},
            {5000, firstA, 5, Look{kShake01, firstSeek, firstA == 2}, Look{kShake02, 1000, true}, s + 1},
            {8000, secondA, 6, Look{kShake01, secondSeek, false}, Look{kShake02, 3000, false}, s + 2},
            {12000, firstA, 5, Look{kShake01, firstSeek, false}, Look{kShake02, 1000, false}, s + 3},
        };
        // In counter phase layer 0 enters phase 2 at 8000 and freezes one second later, while
        // layer 1 is in phase 6 and plays on. That gives an extra entry at 9000, which belongs
        // between those at 8000 and 12000.
        if (secondA == 2)
        {
            want.insert(want.begin() + 3,
                        {9000, secondA, 6, Look{kShake01, secondSeek, true}, Look{kShake02, 3000, false}, s + 2});
        }
        ExpectChanges(QuakeTimeline(quake, 12000), want);
        // The third activation ends the cycling.
        quake.Activate();
        quake.OnBeat(8);
        EXPECT_EQ(quake.m_Stage, 3u);
        // Entering stage three adds one last shake to the s + 3 reached at 12000. The 9000 ms
        // after it are longer than two phases of 4000, so cycling that went on would show.
        EXPECT_EQ(quake.m_Shakes, s + 4);
        EXPECT_TRUE(QuakeTimeline(quake, 9000).empty());
        m_Level.reset();
    }
}

TEST_F(ElectroHazards, AQuakeCarriesAStandingPlayerByItsBodysMoveAndNotADeadOne)
{
    auto& quake = LoadOne<CAssetQuake>("CAssetQuake");
    // A world of the test's own that is not stepped: the body moves only where SetTransform puts
    // it.
    b2World world(b2Vec2(0.0f, 0.0f));
    b2BodyDef def;
    def.position.Set(10.0f, 2.0f);
    SBodyRecord record;
    record.m_Body = world.CreateBody(&def);
    auto onTop = [&](s32 kind)
    {
        // The contact carries the body's record, from which the quake can follow the move. The
        // upward normal makes it a player standing on top.
        CContactInfo contact = PlayerContact(kind, &record);
        contact.m_PointCount = 1;
        contact.m_Points[0].m_Normal = CKVector3(0.0f, 0.0f, 1.0f);
        return contact;
    };

    CContactInfo stands = onTop(eContactStay);
    EXPECT_TRUE(quake.OnCollision(stands));
    record.m_Body->SetTransform(b2Vec2(10.5f, 2.25f), 0.0f);
    Player().m_CarrierPlatform = nullptr;
    quake.Update(10);
    // The delta is the body's move since the contact, 10.5 - 10 and 2.25 - 2, with Box2D's y
    // becoming the world's z. The extra height is the body's new y plus the lift.
    EXPECT_FLOAT_EQ(quake.m_FollowDelta.x, 0.5f);
    EXPECT_FLOAT_EQ(quake.m_FollowDelta.z, 0.25f);
    EXPECT_FLOAT_EQ(quake.m_FollowExtra, 2.25f + CAssetQuake::CARRY_LIFT);
    EXPECT_EQ(Player().m_CarrierPlatform, static_cast<IPlayerCarrier*>(&quake));
    EXPECT_EQ(quake.m_Carries, 1u);

    const struct
    {
        const char* m_Name;
        s32 m_Kind;
        CKVector3 m_Normal;
        bool m_Dead;
    } ignored[] = {
        {"an ending contact", eContactEnd, CKVector3(0.0f, 0.0f, 1.0f), false},
        {"from the side", eContactStay, CKVector3(1.0f, 0.0f, 0.0f), false},
        {"a dead player", eContactStay, CKVector3(0.0f, 0.0f, 1.0f), true},
    };
    for (const auto& c : ignored)
    {
        SCOPED_TRACE(c.m_Name);
        Player().SetState(c.m_Dead ? PlayerState::Dead : PlayerState::Idle);
        CContactInfo contact = onTop(c.m_Kind);
        contact.m_Points[0].m_Normal = c.m_Normal;
        EXPECT_TRUE(quake.OnCollision(contact));
        // Had the first contact counted, the delta would have become 11.5 - 10.5 = 1. The carrier
        // is cleared before the update, so a carry would show there as well.
        record.m_Body->SetTransform(b2Vec2(11.5f, 3.0f), 0.0f);
        Player().m_CarrierPlatform = nullptr;
        quake.Update(10);
        EXPECT_EQ(Player().m_CarrierPlatform, nullptr);
        EXPECT_FLOAT_EQ(quake.m_FollowDelta.x, 0.5f) << "the last delta stays";
        EXPECT_EQ(quake.m_Carries, 1u);
    }
    Player().SetState(PlayerState::Idle);
}

// ---- breakables -------------------------------------------------------------------------------

TEST_F(ElectroHazards, APlatformOfTwoHitsCracksThenBreaksAndLosesItsBodyAFrameLater)
{
    // With break_once off the platform takes two hits; the next test loads one without the setting
    // and gets a single hit.
    auto& platform = LoadOne<CAssetBreakable>("CAssetBreakable", ClubSetting("break_once", "bool", "false"));
    EXPECT_EQ(platform.m_HitsLeft, 2u);
    m_Host.m_Sounds.clear();
    const size_t effects = m_Effects.m_Created.size();
    platform.Break();
    EXPECT_EQ(m_Host.m_Sounds, std::vector<std::string>({"FISS"}));
    ASSERT_EQ(m_Effects.m_Created.size(), effects + 1);
    EXPECT_EQ(m_Effects.m_Created.back(), CAssetBreakable::EFFECT);
    EXPECT_TRUE(platform.IsIntact());
    Frame();
    EXPECT_TRUE(BodyOn(platform));
    platform.Break();
    EXPECT_EQ(m_Host.m_Sounds, std::vector<std::string>({"FISS", "BREA"}));
    EXPECT_FALSE(platform.IsIntact());
    EXPECT_TRUE(BodyOn(platform)) << "until the next update";
    Frame();
    EXPECT_FALSE(BodyOn(platform));
    EXPECT_FALSE(platform.m_BreakPending);
    platform.Break();
    EXPECT_EQ(m_Host.m_Sounds.size(), 2u) << "no hits left";
    platform.Enable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_FALSE(BodyOn(platform));
}

TEST_F(ElectroHazards, AOneHitPlatformBreaksOnItsFirstPoundEvenWhenCulledBeforeItsUpdate)
{
    auto& platform = LoadOne<CAssetBreakable>("CAssetBreakable");
    EXPECT_EQ(platform.m_HitsLeft, 1u);
    m_Host.m_Sounds.clear();
    platform.Break();
    EXPECT_EQ(m_Host.m_Sounds, std::vector<std::string>({"BREA"}));
    // No frame runs between the break and the culling, so the update that normally removes the
    // body has had no chance to.
    platform.Disable(CAssetManager::CATEGORY_MIDDLE);
    platform.Enable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_FALSE(BodyOn(platform)) << "off the update list the break still ends";
    EXPECT_FALSE(platform.m_OnUpdateList);
}

TEST_F(ElectroHazards, AWallSoundsBrewThenItsOwnCodeShakesTheCameraAndBreaksOnce)
{
    // The code packs the characters from the high byte down and fills the rest with zeros: "AB" is
    // 0x41, 0x42, 0, 0. A code of 0 adds no sound after BREW.
    const struct
    {
        const char* m_IdSfx;
        u32 m_Code;
        std::vector<std::string> m_Sounds;
    } cases[] = {
        {"WALL", 0x57414C4Cu, {"BREW", "WALL"}},
        {"AB", 0x41420000u, {"BREW", "AB"}},
        {"", 0u, {"BREW"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_IdSfx);
        auto& wall = LoadOne<CAssetBreakableWall>("CAssetBreakableWall", ClubSetting("id_sfx", "string", c.m_IdSfx));
        EXPECT_EQ(wall.m_SoundCode, c.m_Code);
        // Makes sure that the camera whose flag is read below is also the first one in the asset
        // manager.
        ASSERT_EQ(FindFirstCamera(*m_Level->GetAssetManager()), m_Level->GetCamera());
        Camera().m_SecondaryShaking = false;
        m_Host.m_Sounds.clear();
        wall.BreakByDash();
        EXPECT_EQ(m_Host.m_Sounds, c.m_Sounds);
        EXPECT_TRUE(Camera().m_SecondaryShaking);
        EXPECT_NE(wall.m_Effect, 0u);
        wall.BreakByDash();
        EXPECT_EQ(m_Host.m_Sounds.size(), c.m_Sounds.size()) << "pending: once";
        Frame();
        EXPECT_FALSE(BodyOn(wall));
        wall.Break();
        EXPECT_EQ(m_Host.m_Sounds.size(), c.m_Sounds.size()) << "collision off: once";
        wall.Disable(CAssetManager::CATEGORY_NEAR);
        wall.Enable(CAssetManager::CATEGORY_NEAR);
        EXPECT_FALSE(wall.m_OnUpdateList) << "a broken wall does not come back";
        m_Level.reset();
    }
}

TEST(ElectroHazardsAlone, WithoutALevelOrACameraTheBreaksAndTheQuakeShakeNothing)
{
    LinkObjectClasses();
    CAssetBreakableWall wall;
    wall.Break();
    EXPECT_FALSE(wall.m_Intact);
    wall.Update(10);
    CAssetBreakable platform;
    platform.Break();
    platform.Update(10);
    EXPECT_FALSE(platform.IsIntact());
    CAssetQuake quake;
    quake.Activate();
    quake.OnBeat(0);
    // m_Shakes counts the quake's own shakes, so it goes up with no camera there to move.
    EXPECT_EQ(quake.m_Shakes, 1u);
    // Reaches the phase change at 4000 ms, which asks for another shake, again with no camera.
    quake.Update(4000);
}

} // namespace
