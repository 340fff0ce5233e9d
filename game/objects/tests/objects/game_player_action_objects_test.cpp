// The player's actions on the level objects they reach through their roles:
// tuners and the tune keys, the universe changer a grounded pulse switches,
// the power station an off-beat pulse resets.
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{

using namespace game;

// The keys the player sees, and nothing else from outside.
class CKeysHost final : public IPlayerActionHost
{
public:
    // The host registers itself while it lives and clears the global pointer on destruction, so
    // one instance at a time can serve the player.
    CKeysHost() { SetPlayerActionHost(this); }
    ~CKeysHost() override { SetPlayerActionHost(nullptr); }
    u32 PlaySound(u32, f32) override { return 0; }
    bool WasActionPressed(u32 action) override { return m_Pressed.count(action) != 0; }
    bool IsActionDown(u32 action) override { return m_Down.count(action) != 0; }
    void AddDebugLine(const char*) override {}
    std::set<u32> m_Pressed;
    std::set<u32> m_Down;
};

// A player whose physic component reports ground contact from the start, so a grounded pulse can
// be tested without a simulated floor. Playing an animation just stores its number, which needs no
// model.
class CGroundedPlayer final : public CAssetPlayer
{
public:
    CGroundedPlayer()
    {
        CComponentPhysic* physic = AddComponent<CComponentPhysic>();
        SetPhysic(physic);
        physic->m_GroundContact = true;
    }
    void PlayAnimation(s32 kind) override { m_CurrentAnim = kind; }
};

// Remembers the universe the player switched from.
class CRecordingChanger final : public CAssetUniverseChanger
{
public:
    bool SwitchTo(u8 levelUniverse) override
    {
        m_From.push_back(levelUniverse);
        return true;
    }
    std::vector<u8> m_From;
};

// Builds the contact a trigger would report: the other asset is set and the remaining fields stay
// zero. The contact keeps a bare pointer, so the asset must outlive it.
CContactInfo TriggerOf(CAsset& other)
{
    CContactInfo contact{};
    contact.m_OtherAsset = &other;
    return contact;
}

class PlayerActionObjects : public ::testing::Test
{
protected:
    PlayerActionObjects()
    {
        LinkObjectClasses();
        // At 120 bpm a beat comes every 500 ms. The margin decides whether a pulse counts as on
        // the beat: the tests below pulse 20 ms after a beat and halfway between two.
        Clock().SetBeatsPerMinute(120);
        Clock().SetBeatMargin(100);
    }
    CBeatClock& Clock() { return m_Runtime.GetClock(); }
    // Runs the clock from its start in frames of 10 ms.
    void Run(u32 ms)
    {
        // Each pass counts 10 ms, the same as the 0.01 s given to the clock, and a remainder
        // rounds up: Run(520) makes 52 frames, Run(525) would make 53.
        for (u32 t = 0; t < ms; t += 10)
        {
            Clock().AdvanceFrame(0.01, 10, false);
            Clock().Update();
            Clock().FinishFrame();
        }
    }

    // Declared first, so the host is registered before the player is built and cleared after the
    // player is destroyed.
    CKeysHost m_Keys;
    test_assets::CAssetDataScope m_Data;
    CAssetManager m_Manager;
    CLevelRuntime m_Runtime{&m_Manager, nullptr};
    CGroundedPlayer m_Player;
};

TEST_F(PlayerActionObjects, TunersTakeTheKeysInTheirOrderAndAreReleasedOnLeaving)
{
    CAssetTuner first;
    CAssetTuner second;
    CAssetActivableTuner activable;
    CContactInfo firstContact = TriggerOf(first);
    CContactInfo secondContact = TriggerOf(second);
    CContactInfo activableContact = TriggerOf(activable);

    m_Player.OnEnterTrigger(firstContact);
    EXPECT_TRUE(m_Player.m_NearTuner);
    // Tuning reads held keys, not fresh presses, so the test fills m_Down here and m_Pressed for
    // pulses.
    m_Keys.m_Down = {eActionTuneUp};
    m_Player.TuneCheck();
    EXPECT_TRUE(first.m_Held);
    EXPECT_TRUE(first.m_Up);

    // A second tuner becomes the first; the old one is released and waits.
    m_Player.OnEnterTrigger(secondContact);
    EXPECT_EQ(&second, m_Player.m_TunerA);
    EXPECT_EQ(&first, m_Player.m_TunerB);
    // The release comes from entering the second trigger itself, as TuneCheck has not run again
    // yet.
    EXPECT_FALSE(first.m_Held);
    m_Keys.m_Down = {eActionTuneDown};
    m_Player.TuneCheck();
    EXPECT_TRUE(second.m_Held);
    EXPECT_FALSE(second.m_Up);

    // One that cannot be tuned passes the keys on.
    second.m_Tunable = false;
    // The tune-down key is still held. The first tuner last had m_Up true, so finding it false
    // shows that this key reached it.
    m_Player.TuneCheck();
    EXPECT_TRUE(first.m_Held);
    EXPECT_FALSE(first.m_Up);

    // No key: the first tuner is released.
    m_Keys.m_Down.clear();
    // Set by hand, so that the release by TuneCheck shows.
    second.m_Held = true;
    m_Player.TuneCheck();
    EXPECT_FALSE(second.m_Held);

    // Leaving the front tuner moves the waiting one up and empties the second place. Leaving that
    // one too ends the nearness.
    m_Player.OnExitTrigger(secondContact);
    EXPECT_EQ(&first, m_Player.m_TunerA);
    EXPECT_EQ(nullptr, m_Player.m_TunerB);
    m_Player.OnExitTrigger(firstContact);
    EXPECT_FALSE(m_Player.m_NearTuner);

    // The activable tuner takes the keys when no tuner is there.
    m_Player.OnEnterTrigger(activableContact);
    EXPECT_TRUE(m_Player.m_NearTuner);
    m_Keys.m_Down = {eActionTuneUp};
    m_Player.TuneCheck();
    EXPECT_TRUE(activable.m_Held);
    // The key is still down here, so the release comes from leaving the trigger and not from a
    // missing key.
    m_Player.OnExitTrigger(activableContact);
    EXPECT_FALSE(activable.m_Held);
    EXPECT_FALSE(m_Player.m_NearTuner);
}

TEST_F(PlayerActionObjects, AGroundedPulseSwitchesTheUniverseOfTheChanger)
{
    CRecordingChanger changer;
    CContactInfo contact = TriggerOf(changer);
    m_Player.OnEnterTrigger(contact);
    EXPECT_EQ(&changer, m_Player.m_UniverseChanger);
    // 520 ms is 20 ms after the beat at 500, inside the margin, so the pulse counts as timely.
    Run(520);
    m_Keys.m_Pressed = {eActionPulse};
    m_Player.CheckPulseInput();
    // Stops the test here if nothing was recorded, as the next line reads the first entry.
    ASSERT_EQ(1u, changer.m_From.size());
    EXPECT_EQ(0, changer.m_From[0]);
    m_Player.OnExitTrigger(contact);
    EXPECT_EQ(nullptr, m_Player.m_UniverseChanger);
}

TEST_F(PlayerActionObjects, AnOffBeatPulseAtThePowerStationResetsIt)
{
    CAssetLvl12PowerStation station;
    // A progress above zero, so that the reset is visible.
    station.m_Progress = 3;
    CContactInfo contact = TriggerOf(station);
    m_Player.OnEnterTrigger(contact);
    EXPECT_EQ(&station, m_Player.m_PulseTarget);
    // 250 ms lies halfway between the beats at 0 and 500, as far from both as possible, so the
    // pulse counts as a failure and raises the fail count.
    Run(250);
    m_Keys.m_Pressed = {eActionPulse};
    m_Player.CheckPulseInput();
    EXPECT_EQ(1u, m_Player.m_FailCount);
    EXPECT_EQ(0u, station.m_Progress);
}

TEST_F(PlayerActionObjects, DeathStopsTheElevatorsOfTheLevel)
{
    // Created through the manager, not on the stack like the other objects: the player has touched
    // no trigger of this elevator, so its death must reach it through the level.
    auto* elevator =
        static_cast<CAssetElevator*>(m_Manager.CreateAsset("CAssetElevator", CKVector3(), CKQuaternion(), true));
    ASSERT_NE(nullptr, elevator);
    elevator->m_Moving = true;
    m_Player.KillPlayer();
    EXPECT_EQ(PlayerState::Dead, m_Player.GetState());
    EXPECT_FALSE(elevator->m_Moving);
}

} // namespace
