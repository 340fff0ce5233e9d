// The rockers in the club rock test level: looping rockers that always kill,
// one-shot rockers attacking at the next half beat or beat, bursting figure
// by figure, their touch rules, and their reset when the level restores its
// checkpoint. The test data has no rocker models: a missing attack
// animation counts as ended and a missing "ctrl_pj" node bursts at the
// rocker.
#include "tests/support/game_club_rock_fixture.h"

#include "jx_assets/physic/game_component_physic_base.h"

namespace
{

using namespace game;
using namespace test_objects;

// The rockers are mostly driven through OnBeat and Update with chosen times; the tests that need
// the real clock go through Frame and the beat helpers instead.
class RockerObjects : public ClubRockLevel
{
protected:
    // Sound "RK01" goes to the first three one-shot rockers, so that their attacks can be heard in
    // the recorded calls. "24:24" has a model name that climbs out of the model folder, for the
    // test of names at the end.
    void LoadRockers()
    {
        const std::string sound = ClubSetting("id_sfx", "string", "RK01");
        Load(ClubAsset("CAssetRockerOneshot", "20:20", 10.0f, 0.0f,
                       sound + ClubSetting("dae_anim_attack", "string", "rockeur_attack")) +
             ClubAsset("CAssetTwoRockersOneshot", "21:21", 20.0f, 0.0f, sound) +
             ClubAsset("CAssetThreeRockersOneshot", "22:22", 30.0f, 0.0f, sound) +
             ClubAsset("CAssetRockerDash", "23:23", 40.0f, 0.0f) +
             ClubAsset("CAssetRockerOneshot", "24:24", 50.0f, 0.0f,
                       ClubSetting("dae_anim_attack", "string", "../../../menus/secret")));
    }
    // Counts just the burst effect, so other effects the level creates do not disturb the totals.
    // The count runs over the whole test, which is why later checks compare sums or differences.
    size_t Bursts() const
    {
        size_t n = 0;
        for (const std::string& name : m_Effects.m_Created)
        {
            n += name == CRockerOneshotCommon::BURST_EFFECT ? 1 : 0;
        }
        return n;
    }
    // Frames until the attack sound plays; the time it took.
    u32 MsUntilAttack()
    {
        // Any new sound call ends the wait, so the caller checks which one it was. The result is a
        // whole number of frames, and it reaches 2000 if nothing was played.
        const size_t before = m_Sounds.m_Calls.size();
        u32 ms = 0;
        for (; ms < 2000 && m_Sounds.m_Calls.size() == before; ms += kFrameMs)
        {
            Frame();
        }
        return ms;
    }
};

// A beat lasts 500 ms, so its half is at 250. Activated at 100, the rocker waits 150 ms for the
// half; activated at 300 it has missed the half and waits 200 ms for the next beat.
TEST_F(RockerObjects, ActivationEarlyInABeatAttacksAtItsHalfAndLateInABeatOnTheNextBeat)
{
    LoadRockers();
    const struct
    {
        f32 m_ActivateAt;
        u32 m_Wait;
        // An attack position of 0 stands for the start of the next beat, which is why the expected
        // wait below adds 500 in that case: 0 - 300 + 500 = 200.
        f32 m_AttackAt;
    } rows[] = {{100.0f, 150, 250.0f}, {300.0f, 200, 0.0f}};
    auto& rocker = Get<CAssetTwoRockersOneshot>("21:21");
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_ActivateAt);
        // The same rocker serves both rows, and the first leaves it attacking; without the reset
        // the second activation would change nothing.
        rocker.Reset();
        ToBarStart();
        ToBeatPosition(row.m_ActivateAt);
        // The clock moves in frames and may pass the requested position. The first wait check uses
        // the position really reached and allows one frame; the second uses the nominal wait and
        // allows two.
        const f32 activatedAt = Clock().GetBeatPositionMs();
        rocker.Activate();
        EXPECT_EQ(rocker.m_AttackOnHalfBeat, row.m_ActivateAt < 250.0f);
        EXPECT_EQ(rocker.m_AttackOnBeat, row.m_ActivateAt >= 250.0f);
        const u32 waited = MsUntilAttack();
        EXPECT_NEAR(f32(waited), row.m_AttackAt - activatedAt + (row.m_AttackAt == 0.0f ? 500.0f : 0.0f),
                    f32(kFrameMs));
        EXPECT_NEAR(f32(waited), f32(row.m_Wait), 2.0f * kFrameMs);
        EXPECT_EQ(m_Sounds.m_Calls.back(), "play RK01");
        EXPECT_TRUE(rocker.m_Attacking);
        // Activating again changes nothing.
        const u32 timer = rocker.m_Timer;
        rocker.Activate();
        EXPECT_FALSE(rocker.m_AttackOnBeat || rocker.m_AttackOnHalfBeat);
        EXPECT_EQ(rocker.m_Timer, timer);
    }
}

TEST_F(RockerObjects, FiguresBurstOneAFrameAtTheirTimesAndTheSingleRockerWhenItsAttackEnds)
{
    LoadRockers();
    auto& two = Get<CAssetTwoRockersOneshot>("21:21");
    auto& three = Get<CAssetThreeRockersOneshot>("22:22");
    auto& one = Get<CAssetRockerOneshot>("20:20");
    for (CRockerOneshotCommon* rocker :
         {static_cast<CRockerOneshotCommon*>(&two), static_cast<CRockerOneshotCommon*>(&three)})
    {
        rocker->m_Active = true;
        rocker->m_AttackOnBeat = true;
        rocker->OnBeat(0);
        ASSERT_TRUE(rocker->m_Attacking);
    }
    const struct
    {
        u32 m_Dt;
        u8 m_TwoPhase;
        u8 m_ThreePhase;
    } frames[] = {{499, 0, 0}, {1, 1, 1}, {499, 1, 1}, {1, 2, 2}, {1000, 2, 3}};
    // The timers reach 499, 500, 999, 1000 and 2000. The values just below 500 and 1000 show that
    // a figure bursts exactly at its time and not before; by 2000 the third figure of the larger
    // group has gone too.
    for (const auto& f : frames)
    {
        two.Update(f.m_Dt);
        three.Update(f.m_Dt);
        EXPECT_EQ(two.m_Phase, f.m_TwoPhase) << two.m_Timer;
        EXPECT_EQ(three.m_Phase, f.m_ThreePhase) << three.m_Timer;
    }
    EXPECT_TRUE(two.m_Dead);
    EXPECT_FALSE(two.m_Attacking);
    EXPECT_TRUE(three.m_Dead);
    // Two figures and three figures, one burst each.
    EXPECT_EQ(Bursts(), 5u);

    // A frame crossing two times bursts one figure, the next the other.
    three.Reset();
    three.m_Active = true;
    three.m_AttackOnBeat = true;
    three.OnBeat(3);
    // At 1200 the times 500 and 1000 have both passed, yet the phase goes up by one per update, so
    // no figure is skipped and the second bursts in the following frame.
    three.Update(1200);
    EXPECT_EQ(three.m_Phase, 1u);
    three.Update(10);
    EXPECT_EQ(three.m_Phase, 2u);

    // No attack animation: the single rocker's attack has ended at once.
    one.Activate();
    // Activate arms one of the two flags according to the clock. Both are set here so that the
    // beat starts the attack wherever the clock stands.
    one.m_AttackOnHalfBeat = false;
    one.m_AttackOnBeat = true;
    one.OnBeat(0);
    ASSERT_TRUE(one.m_Attacking);
    EXPECT_EQ(one.m_AttackAnimation, nullptr);
    one.Update(10);
    EXPECT_TRUE(one.m_Dead);
    EXPECT_FALSE(one.m_Attacking);
    // Five bursts from the first run, two from the three-figure rocker's second run and one from
    // the single rocker.
    EXPECT_EQ(Bursts(), 5u + 2u + 1u);
}

// The rules differ by class: a single rocker kills even when idle, while the groups kill only once
// their attack has been updated at least once. A dead single rocker kills no more.
TEST_F(RockerObjects, TouchRulesKillBurstTheTouchedFigureAndStopTheAttackSound)
{
    LoadRockers();
    auto& one = Get<CAssetRockerOneshot>("20:20");
    auto& two = Get<CAssetTwoRockersOneshot>("21:21");
    auto& three = Get<CAssetThreeRockersOneshot>("22:22");
    CContactInfo touch = PlayerContact();

    two.NotifyTriggerEnter(touch);
    EXPECT_EQ(Player().GetFailCount(), 0) << "an idle two-figure rocker is harmless";
    one.NotifyTriggerEnter(touch);
    EXPECT_EQ(Player().GetFailCount(), 1) << "an idle single rocker kills";
    EXPECT_EQ(Bursts(), 1u);
    // No attack sound was started, so the handle that gets stopped is 0.
    EXPECT_EQ(m_Sounds.m_Calls.back(), "stop 0");

    // The touch before this cost the player a fail. He is put back to running so that the next
    // fail can be counted on its own.
    Player().SetState(PlayerState::Run);
    two.m_Active = true;
    two.m_AttackOnBeat = true;
    two.OnBeat(0);
    two.NotifyTriggerEnter(touch);
    EXPECT_EQ(Player().GetFailCount(), 1) << "not while the attack starts";
    // The beat alone leaves the timer at 0. After this update the attack has begun to run, and the
    // same touch now kills.
    two.Update(10);
    two.NotifyTriggerEnter(touch);
    EXPECT_EQ(Player().GetFailCount(), 2);
    // The stopped handle is the last one the sound recorder gave out, which is the sound of this
    // rocker's attack.
    EXPECT_EQ(m_Sounds.m_Calls.back(), "stop " + std::to_string(m_Sounds.m_NextHandle));
    EXPECT_TRUE(two.m_Attacking) << "the rocker's own state stays";

    // The box names pick the figure.
    CPhysicBody box;
    const struct
    {
        const char* m_Box;
        u32 m_Two;
        u32 m_Three;
    } boxes[] = {{"01_ctrl", 0, 2}, {"ctrl_pj1", 1, 0}, {"ctrl_pj2", 1, 1}, {"other", 1, 2}};
    // A name that is not recognised falls to the last figure, 1 for two and 2 for three. "01_ctrl"
    // is figure 0 of the pair but figure 2 of the three, so the names cannot be read the same way
    // for both classes.
    for (const auto& row : boxes)
    {
        box.m_Name = row.m_Box;
        EXPECT_EQ(two.FigureOfBox(&box), row.m_Two) << row.m_Box;
        EXPECT_EQ(three.FigureOfBox(&box), row.m_Three) << row.m_Box;
        EXPECT_EQ(one.FigureOfBox(&box), 0u);
    }
    // Without a box the pair answers with the same figure as for an unknown name.
    EXPECT_EQ(two.FigureOfBox(nullptr), 1u);

    // A dead rocker is harmless.
    one.m_Dead = true;
    Player().SetState(PlayerState::Run);
    one.NotifyTriggerEnter(touch);
    EXPECT_EQ(Player().GetFailCount(), 2);
}

// Covers the lists the level keeps for each one-shot class, the state after a restore, and a full
// second attack that shows the restored state can really be played.
TEST_F(RockerObjects, TheRespawnRestorePutsEveryOneShotRockerBackAndABurstOneAttacksAgain)
{
    LoadRockers();
    // Two single rockers: "20:20" and the one with the unusable model name.
    ASSERT_EQ(m_Level->GetList(CLevel::eRockerOneshots).GetCount(), 2u);
    ASSERT_EQ(m_Level->GetList(CLevel::eTwoRockersOneshots).GetCount(), 1u);
    ASSERT_EQ(m_Level->GetList(CLevel::eThreeRockersOneshots).GetCount(), 1u);
    auto& one = Get<CAssetRockerOneshot>("20:20");
    auto& two = Get<CAssetTwoRockersOneshot>("21:21");
    auto& three = Get<CAssetThreeRockersOneshot>("22:22");
    for (CRockerOneshotCommon* rocker :
         {static_cast<CRockerOneshotCommon*>(&one), static_cast<CRockerOneshotCommon*>(&two),
          static_cast<CRockerOneshotCommon*>(&three)})
    {
        rocker->m_Active = true;
        rocker->m_AttackOnBeat = true;
        rocker->OnBeat(0);
        // 200 updates of 10 ms make 2000 ms, past the last burst time of each class.
        for (int i = 0; i < 200; ++i)
        {
            rocker->Update(10);
        }
        ASSERT_TRUE(rocker->m_Dead);
    }
    m_Level->RestoreCheckpointState();
    EXPECT_FALSE(one.m_Active || one.m_Attacking);
    EXPECT_TRUE(one.m_Dead) << "the single rocker keeps its death flag";
    EXPECT_FALSE(two.m_Active || two.m_Attacking || two.m_Dead);
    EXPECT_EQ(two.m_Phase, 0u);
    EXPECT_EQ(two.m_Timer, 0u);
    EXPECT_FALSE(three.m_Active || three.m_Attacking);
    EXPECT_EQ(three.m_Phase, 0u);

    const size_t before = Bursts();
    ToBarStart();
    // Activated at the start of a bar, the pair attacks at the half beat and its second figure
    // bursts 1000 ms later, at about 1250 ms. The loop runs on the level's frames, so the beat has
    // to reach the rocker through the level.
    two.Activate();
    for (int i = 0; i < 200 && !two.m_Dead; ++i)
    {
        Frame();
    }
    EXPECT_TRUE(two.m_Dead);
    EXPECT_EQ(Bursts(), before + 2);
}

TEST_F(RockerObjects, LoopingRockersKillAlwaysAndAnswerForTheirClasses)
{
    LoadRockers();
    auto& dash = Get<CAssetRockerDash>("23:23");
    CContactInfo touch = PlayerContact();
    dash.NotifyTriggerEnter(touch);
    EXPECT_EQ(Player().GetFailCount(), 1);
    // Pausing and resuming must not switch the deadly trigger off.
    dash.Pause();
    dash.Resume();
    Player().SetState(PlayerState::Run);
    dash.NotifyTriggerEnter(touch);
    EXPECT_EQ(Player().GetFailCount(), 2);

    for (const char* name : {"CAssetRockerDash", "CAssetRockerJump", "CAssetRockerPingPong", "CAssetRockerPogot",
                             "CAssetRocker05Jump", "CAssetRocker06JumpDash", "CAssetRocker07Dash",
                             "CAssetRocker08JumpDash", "CAssetRocker09DoubleJump", "CAssetRocker10HeadBang"})
    {
        // The classes are created by name through the asset manager, so a class that is not
        // registered there fails here.
        CAsset* rocker =
            m_Level->GetAssetManager()->CreateAsset(name, CKVector3(), CKQuaternion(0.0f, 0.0f, 0.0f, 1.0f), true);
        ASSERT_NE(rocker, nullptr) << name;
        EXPECT_TRUE(rocker->IsA(KCRC32String(name)) && rocker->IsA(CAssetRocker::CLASS_ID)) << name;
        // Looping rockers play on regardless of the beat, so they must not be taken for rhythmic
        // assets.
        EXPECT_FALSE(rocker->IsA(CAssetRhythmic::CLASS_ID)) << name;
        EXPECT_NE(rocker->GetTrigger(), nullptr) << name;
    }
    for (const char* id : {"20:20", "21:21", "22:22"})
    {
        CAsset* rocker = m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId(id), 0);
        EXPECT_TRUE(rocker->IsA(CAssetActivable::CLASS_ID)) << id;
    }
    // The groups share a common base with the single rocker but are not kinds of it; code that
    // asks for the single class must not get a pair.
    EXPECT_FALSE(Get<CAssetTwoRockersOneshot>("21:21").IsA(CAssetRockerOneshot::CLASS_ID));
}

TEST_F(RockerObjects, ModelNamesAreKeptWholeAndNamesLeavingTheFolderLoadNothing)
{
    const struct
    {
        // The 80-letter name shows that length alone does not rule a name out. The others fail for
        // being empty or for holding a separator, a drive colon or a parent folder.
        std::string m_Name;
        bool m_Safe;
    } rows[] = {{"rockeur_attack", true},
                {std::string(80, 'r'), true},
                {"", false},
                {"../menus/x", false},
                {"a/b", false},
                {"a\\b", false},
                {"..", false},
                {"c:x", false}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(CRockerOneshotCommon::IsSafeModelName(row.m_Name), row.m_Safe) << row.m_Name;
    }
    LoadRockers();
    auto& unsafe = Get<CAssetRockerOneshot>("24:24");
    // The setting is stored as it was written. The check applies where the model is loaded, so the
    // stored name alone does not show whether it was used.
    EXPECT_EQ(unsafe.m_AttackName, "../../../menus/secret");
    const auto modelPath = [](const CAsset& asset)
    {
        // An asset without a model gives an empty path, which contains no name and so passes the
        // first check below.
        const Kavu::CActor* model = asset.GetActor()->GetModel();
        return std::string(model != nullptr ? model->GetResourcePath() : "");
    };
    EXPECT_EQ(modelPath(unsafe).find("secret"), std::string::npos) << "no model from outside the folder";
    EXPECT_NE(modelPath(Get<CAssetRockerOneshot>("20:20")).find("rockeurs/oneshot/rockeur_attack"), std::string::npos);
    EXPECT_EQ(unsafe.m_AttackAnimation, nullptr);
}

} // namespace
