// The player's beat-judged actions against a running beat clock (120 beats
// per minute, 100 ms margins): the four checks, the common failure and its
// achievement, the fever gauge, the history and its hint, the time-attack
// feed, the low-pass and the propulsor, death, and the pulse sounds.
#include "jx_player/record/game_asset_player.h"

#include "jx_player/effects/game_player_particles.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{

using game::CAssetPlayer;
using game::PlayerState;

// Packs four characters with the first in the highest byte, so "FAIL" gives 0x4641494C. The array
// reference of size 5 counts the terminator, so a literal of another length does not compile. The
// cast to u8 keeps a negative char from spreading its sign over the other bytes.
constexpr u32 Code(const char (&c)[5])
{
    return (u32(u8(c[0])) << 24) | (u32(u8(c[1])) << 16) | (u32(u8(c[2])) << 8) | u32(u8(c[3]));
}

// CJudgedPlayer does not assign this code, unlike the five below, so it has to equal the one the
// player uses for a failure.
const u32 FAIL = Code("FAIL");
const u32 JUMP = Code("JMP1");
const u32 JUMP_ALT = Code("JMP2");
const u32 DASH = Code("DSH1");
const u32 CHAINED = Code("DSH2");
const u32 POUND = Code("PND1");

// The arguments of one DrawHintText call, kept so a test can look at them after DrawHud.
struct SHint
{
    u32 m_Text;
    f32 m_X;
    f32 m_Y;
    f32 m_Scale;
    u32 m_Alpha;
};

// Everything the actions reach outside the player, recorded.
class CRecordingHost final : public game::IPlayerActionHost
{
public:
    // The host is installed globally, so players created inside a test body report to it just as
    // the fixture's player does.
    CRecordingHost() { game::SetPlayerActionHost(this); }
    ~CRecordingHost() override { game::SetPlayerActionHost(nullptr); }

    u32 PlaySound(u32 code, f32 volume) override
    {
        (void)volume;
        m_Sounds.push_back(code);
        // The handle is the sound's position counted from 1, so it is never 0. Clearing m_Sounds
        // starts the numbering again.
        return u32(m_Sounds.size());
    }
    // Handle and fade share one number: handle 3 faded over 250 ms is stored as 3250. The
    // remainder by 1000 gives the fade back as long as it is below 1000.
    void StopSound(u32 handle, u32 fadeMs) override { m_Stopped.push_back(handle * 1000 + fadeMs); }
    void SetMusicLowPass(u32 hz) override { m_LowPass.push_back(hz); }
    bool IsAchievementUnlocked(s32 number) override
    {
        return std::find(m_Unlocked.begin(), m_Unlocked.end(), number) != m_Unlocked.end();
    }
    // Duplicates are kept on purpose of the count: a second unlock of the same number would show
    // up in the size of the list.
    void UnlockAchievement(s32 number) override { m_Unlocked.push_back(number); }
    bool WasActionPressed(u32 action) override { return m_Pressed.count(action) != 0; }
    bool IsActionDown(u32 action) override { return m_Down.count(action) != 0; }
    bool IsPadUsedLast() override { return m_Pad; }
    void StartVibration(u32 ms, f32 motor0, f32 motor1) override
    {
        (void)motor0;
        (void)motor1;
        m_Rumbles.push_back(ms);
    }
    // A fixed step gives a new value at each read and the same sequence in each run, so choices
    // based on the counter can be repeated.
    u64 ReadCounter() override { return m_Counter += 7919; }
    bool GetTimeAttack(game::STimeAttackActionValues& out) override
    {
        // The values are written even when the result is false, so a player that ignored the
        // result would feed points outside time attack and be caught.
        out = m_Values;
        return m_TimeAttack;
    }
    void AddComboScore(s32 points) override { m_Combo.push_back(points); }
    void AddTimeAttackTime(s32 ms) override { m_Times.push_back(ms); }
    void SetFeverPostStrength(char theme, f32 strength) override
    {
        m_PostTheme = theme;
        m_PostStrength = strength;
    }
    void AddDebugLine(const char* text) override { m_DebugLine = text; }
    void DrawHintText(u32 textId, f32 x, f32 y, f32 scale, u32 alpha) override
    {
        m_Hints.push_back({textId, x, y, scale, alpha});
    }

    u32 CountSound(u32 code) const { return u32(std::count(m_Sounds.begin(), m_Sounds.end(), code)); }

    std::vector<u32> m_Sounds;
    std::vector<u32> m_Stopped;
    std::vector<u32> m_LowPass;
    std::vector<s32> m_Unlocked;
    std::set<u32> m_Pressed;
    std::set<u32> m_Down;
    bool m_Pad = false;
    std::vector<u32> m_Rumbles;
    u64 m_Counter = 0;
    bool m_TimeAttack = false;
    game::STimeAttackActionValues m_Values;
    std::vector<s32> m_Combo;
    std::vector<s32> m_Times;
    char m_PostTheme = 0;
    // Starts at -1, a value the tests do not expect, so an expected 0 proves that the strength was
    // really sent.
    f32 m_PostStrength = -1.0f;
    std::string m_DebugLine;
    std::vector<SHint> m_Hints;
};

// The fever effects' emission as the player sets it.
class CRecordingParticles final : public game::IPlayerParticles
{
public:
    CRecordingParticles() { game::SetPlayerParticles(this); }
    ~CRecordingParticles() override { game::SetPlayerParticles(nullptr); }
    u32 SpawnAt(u32, const CKVector3&, f32) override { return 0; }
    u32 SpawnUnder(u32, Kavu::CNode*, f32) override { return 0; }
    // Keeps the last call only; a test reads it straight after the UpdateFever it is about.
    void SetEmission(u32 id, f32 multiplier, f32 second) override
    {
        m_Id = id;
        m_Emission = multiplier;
        m_Second = second;
    }
    void SetPaused(u32, bool) override {}
    void Stop(u32) override {}

    u32 m_Id = 0;
    f32 m_Emission = -1.0f;
    f32 m_Second = -1.0f;
};

// A player on a physics component whose ground contact the test sets, with
// the default fever settings and a sound set; it records its animations.
class CJudgedPlayer final : public CAssetPlayer
{
public:
    CJudgedPlayer()
    {
        // SetGrounded writes through GetPhysic, so the component has to exist before the call at
        // the end of this constructor.
        SetPhysic(AddComponent<game::CComponentPhysic>());
        // The fever numbers in the tests follow from these four. A first failure costs 0.07 + 0.05
        // = 0.12, a second in a row 0.07 + 2 * 0.05 = 0.17, a success that raises the target adds
        // 0.11, and a death costs 0.1.
        m_FailActionPercent = 0.07f;
        m_SuccActionPercent = 0.11f;
        m_FailCoeff = 0.05f;
        m_DeathPercent = 0.1f;
        m_Sounds.m_Jump = JUMP;
        m_Sounds.m_JumpAlt = JUMP_ALT;
        m_Sounds.m_Dash = DASH;
        m_Sounds.m_ChainedDash = CHAINED;
        m_Sounds.m_PoundStart = POUND;
        // Standing on the ground already counts as one jump used, so a jump from there brings the
        // count to 2.
        m_JumpCount = 1;
        SetGrounded(true);
    }
    // Takes the place of the variants' model animations, since these tests load no model. It sets
    // m_CurrentAnim itself because the tests read it.
    void PlayAnimation(s32 kind) override
    {
        m_Animations.push_back(kind);
        m_CurrentAnim = kind;
    }
    void SetGrounded(bool grounded) { GetPhysic()->m_GroundContact = grounded; }
    // What landing leaves: on the ground, one jump used, standing.
    void Land()
    {
        SetGrounded(true);
        m_JumpCount = 1;
        m_State = PlayerState::Idle;
    }

    std::vector<s32> m_Animations;
};

// Each test gets a fresh clock, host and player. The beat lasts 500 ms and a press counts up to
// 100 ms either side of it, so 530 ms is on beat 1, 750 ms is on no beat and 930 ms is already on
// beat 2.
class PlayerActions : public ::testing::Test
{
protected:
    PlayerActions()
    {
        Clock().SetBeatsPerMinute(120);
        Clock().SetBeatMargin(100);
    }

    game::CBeatClock& Clock() { return m_Runtime.GetClock(); }

    // Runs the clock in frames of at most 20 ms until offsetMs after the
    // given beat.
    void At(u32 beat, u32 offsetMs)
    {
        // The target is absolute time since the clock began, not a delay: At(2, 30) runs to 1030
        // ms wherever the clock stood before.
        const double target = double(beat) * 500.0 + double(offsetMs);
        // The clock cannot run backwards, so the calls within a test must go forward in time.
        ASSERT_GE(target, m_Now);
        while (m_Now < target)
        {
            // The last frame is cut short to land exactly on the target: from 0 to 530 ms there
            // are 26 frames of 20 ms and one of 10.
            const double step = std::min(20.0, target - m_Now);
            Clock().AdvanceFrame(step / 1000.0, u32(step), false);
            Clock().Update();
            Clock().FinishFrame();
            m_Now += step;
        }
    }

    // One frame's press of an action through the given check.
    void Press(u32 action)
    {
        // The press exists for this one check and is cleared afterwards, so later checks in the
        // same test do not see it again.
        m_Host.m_Pressed = {action};
        switch (action)
        {
        case game::eActionJump:
            m_Player.CheckJumpInput();
            break;
        case game::eActionDash:
            m_Player.CheckDashInput();
            break;
        case game::eActionSlam:
            m_Player.CheckSlamInput();
            break;
        default:
            m_Player.CheckPulseInput();
            break;
        }
        m_Host.m_Pressed.clear();
    }

    // The recorders are declared before the player and so destroyed after it; whatever the
    // player's destructor calls still finds them installed.
    CRecordingHost m_Host;
    CRecordingParticles m_Particles;
    game::CAssetManager m_Manager;
    game::CLevelRuntime m_Runtime{&m_Manager, nullptr};
    CJudgedPlayer m_Player;
    double m_Now = 0.0;
};

TEST_F(PlayerActions, TwoJumpsInOneBeatTheSecondFails)
{
    At(1, 40);
    Press(game::eActionJump);
    EXPECT_EQ(PlayerState::Jump, m_Player.GetState());
    EXPECT_TRUE(m_Player.m_Jumped);
    // Windows are numbered by their beat, so a press 40 ms after beat 1 uses up window 1.
    EXPECT_EQ(1u, m_Player.m_LastActionWindow);
    EXPECT_EQ(1u, m_Player.m_LastJumpWindow);
    EXPECT_EQ(0u, m_Host.CountSound(FAIL));
    EXPECT_EQ(2, m_Player.m_JumpCount);

    // Still inside the late margin of the same beat.
    m_Player.m_FeverTarget = 0.8f;
    // 80 ms is within the 100 ms margin, so the press fails for its used window and not for its
    // timing.
    At(1, 80);
    Press(game::eActionJump);
    EXPECT_EQ(1u, m_Host.CountSound(FAIL));
    EXPECT_EQ(1u, m_Player.m_FailCount);
    EXPECT_EQ(12, m_Player.m_CurrentAnim);
    // The target of 0.8 less the 0.12 of a first failure.
    EXPECT_NEAR(0.68f, m_Player.m_FeverFloor, 1e-5f);
    EXPECT_EQ(0.0f, m_Player.m_FeverLevel);
    ASSERT_EQ(2u, m_Player.m_ActionHistory.GetCount());
    // The history runs from oldest to newest, with 1 for a success and 0 for a failure.
    EXPECT_EQ(1, m_Player.m_ActionHistory[0]);
    EXPECT_EQ(0, m_Player.m_ActionHistory[1]);

    // The early margin of the next beat is a new chance.
    m_Player.Land();
    // 930 ms is 70 ms before beat 2, inside its early margin, so the press belongs to window 2
    // although beat 1 is the last one passed.
    At(1, 430);
    Press(game::eActionJump);
    EXPECT_EQ(PlayerState::Jump, m_Player.GetState());
    EXPECT_EQ(2u, m_Player.m_LastActionWindow);
    EXPECT_EQ(1u, m_Host.CountSound(FAIL));
}

TEST_F(PlayerActions, JumpsOnConsecutiveBeatsAlternateTheirSounds)
{
    std::vector<u32> played;
    for (u32 beat = 1; beat <= 4; ++beat)
    {
        At(beat, 30);
        // Emptied before each press so that the size check below sees this beat's sound alone.
        m_Host.m_Sounds.clear();
        Press(game::eActionJump);
        ASSERT_EQ(1u, m_Host.m_Sounds.size()) << "beat " << beat;
        played.push_back(m_Host.m_Sounds[0]);
        m_Player.Land();
    }
    // Different neighbours together with two plays of each sound leave strict alternation as the
    // one possible order.
    for (u32 i = 1; i < played.size(); ++i)
    {
        EXPECT_NE(played[i - 1], played[i]);
    }
    EXPECT_EQ(2u, u32(std::count(played.begin(), played.end(), JUMP)));
    EXPECT_EQ(2u, u32(std::count(played.begin(), played.end(), JUMP_ALT)));
}

TEST_F(PlayerActions, AnAirJumpOnlyForAPlayerWhoDidNotJumpOffTheGround)
{
    // Jumped from the ground: the next beat's jump in the air does nothing
    // but count as a success.
    At(1, 30);
    Press(game::eActionJump);
    // With the jump count at 2 and no ground contact, the next press has no jump left to give.
    m_Player.SetGrounded(false);
    m_Host.m_Sounds.clear();
    At(2, 30);
    Press(game::eActionJump);
    EXPECT_TRUE(m_Host.m_Sounds.empty());
    EXPECT_EQ(2, m_Player.m_JumpCount);
    // The dropped press enters the history but does not use up window 2, so the last window is
    // still that of the first jump.
    EXPECT_EQ(1u, m_Player.m_LastActionWindow);
    EXPECT_EQ(2u, m_Player.m_ActionHistory.GetCount());

    // Walked off a ledge: one air jump.
    m_Player.m_JumpCount = 1;
    // Fall with a count of 1 is how a player looks who left the ground without jumping.
    m_Player.m_State = PlayerState::Fall;
    At(3, 30);
    Press(game::eActionJump);
    EXPECT_EQ(PlayerState::Jump, m_Player.GetState());
    EXPECT_EQ(2, m_Player.m_JumpCount);
}

TEST_F(PlayerActions, AWallJumpGoesAwayFromTheWall)
{
    m_Player.SetGrounded(false);
    m_Player.m_State = PlayerState::Fall;
    // The wall is on the positive x side, so the jump must turn the player to -1 and give a
    // negative x velocity.
    m_Player.m_WallSide = 1;
    m_Player.m_Sounds.m_WallJump = Code("WJMP");
    At(1, 30);
    Press(game::eActionJump);
    EXPECT_EQ(PlayerState::Jump, m_Player.GetState());
    EXPECT_EQ(-1, m_Player.m_Facing);
    EXPECT_LT(m_Player.m_Velocity.x, 0.0f);
    EXPECT_EQ(21, m_Player.m_CurrentAnim);
    // The wall jump uses up the air jump too: the count goes from 1 to 2.
    EXPECT_EQ(2, m_Player.m_JumpCount);
    EXPECT_EQ(1u, m_Host.CountSound(Code("WJMP")));
}

// Without the power, three beats in a row give two dashes and the third is dropped; with it, all
// three happen.
TEST_F(PlayerActions, DashesOnConsecutiveBeatsWithAndWithoutThePower)
{
    const struct
    {
        bool m_Power;
        u32 m_Dashes;
    } cases[] = {{false, 2}, {true, 3}};
    for (const auto& c : cases)
    {
        CJudgedPlayer player;
        player.m_SuperPower = c.m_Power;
        m_Host.m_Sounds.clear();
        u32 dashes = 0;
        // Beats 2, 3 and 4 in a row (the clock goes on between cases).
        const u32 first = u32(m_Now / 500.0) + 2;
        // The first case runs on beats 2, 3 and 4 and ends at 2030 ms; the second then starts at 4
        // + 2 = 6, so At is never asked to go back.
        for (u32 beat = first; beat < first + 3; ++beat)
        {
            At(beat, 30);
            // Set back to Idle so that Dash after the check can only come from this beat's press.
            player.m_State = PlayerState::Idle;
            // Press drives the fixture's own player, so the press is set by hand for the local
            // one.
            m_Host.m_Pressed = {game::eActionDash};
            player.CheckDashInput();
            m_Host.m_Pressed.clear();
            dashes += player.GetState() == PlayerState::Dash ? 1 : 0;
            // Every beat is used, dashed or not.
            EXPECT_EQ(beat, player.m_LastActionWindow);
        }
        EXPECT_EQ(c.m_Dashes, dashes) << "power " << c.m_Power;
        EXPECT_EQ(c.m_Dashes, m_Host.CountSound(DASH));
        EXPECT_EQ(0u, m_Host.CountSound(FAIL)) << "the dropped dash is silent";
    }
}

TEST_F(PlayerActions, ADashOnTheBeatAfterAJumpIsChained)
{
    At(1, 30);
    Press(game::eActionJump);
    m_Player.m_State = PlayerState::Jump;
    // Beat 2 directly follows the beat of the jump, which is what makes the dash a chained one
    // with its own sound and animation.
    At(2, 30);
    Press(game::eActionDash);
    EXPECT_TRUE(m_Player.m_ChainedDash);
    EXPECT_EQ(1u, m_Host.CountSound(CHAINED));
    EXPECT_EQ(14, m_Player.m_CurrentAnim);

    // Two beats later a plain dash; the chained sound fades out first.
    m_Player.m_ChainedDash = false;
    // The last action was on beat 2, so beat 3 went unused and the chain is broken.
    At(4, 30);
    Press(game::eActionDash);
    EXPECT_TRUE(m_Player.m_Dashed);
    EXPECT_FALSE(m_Player.m_ChainedDash);
    EXPECT_EQ(1u, m_Host.CountSound(DASH));
    ASSERT_FALSE(m_Host.m_Stopped.empty());
    // The remainder strips the handle from the stored number and leaves the 250 ms fade.
    EXPECT_EQ(250u, m_Host.m_Stopped.back() % 1000);
}

TEST_F(PlayerActions, ASlamOnTheGroundJumpsAndPoundsAtTheNextBeat)
{
    At(1, 30);
    Press(game::eActionSlam);
    EXPECT_EQ(PlayerState::Jump, m_Player.GetState());
    EXPECT_TRUE(m_Player.m_SlamAfterJump);
    m_Player.SetGrounded(false);
    // Runs from 60 to 460 ms after beat 1. The steps from 420 ms on are already in beat 2's early
    // margin, where a press would count, yet the stored slam must still wait for the beat itself.
    for (u32 t = 60; t < 500; t += 40)
    {
        At(1, t);
        // No button is pressed here: the same check also carries out the slam that was put off by
        // the jump.
        m_Player.CheckSlamInput();
        ASSERT_EQ(PlayerState::Jump, m_Player.GetState()) << t;
    }
    At(2, 10);
    m_Player.CheckSlamInput();
    EXPECT_EQ(PlayerState::GroundPound, m_Player.GetState());
    EXPECT_TRUE(m_Player.m_Slammed);
    EXPECT_FALSE(m_Player.m_SlamAfterJump);
    EXPECT_EQ(1u, m_Host.CountSound(POUND));

    // In the air on the beat the pound is at once.
    CJudgedPlayer air;
    // A separate player, so no earlier window or pending slam plays a part in the immediate pound.
    air.SetGrounded(false);
    air.m_State = PlayerState::Jump;
    At(3, 30);
    m_Host.m_Pressed = {game::eActionSlam};
    air.CheckSlamInput();
    EXPECT_EQ(PlayerState::GroundPound, air.GetState());
    EXPECT_EQ(3u, air.m_LastSlamWindow);
}

TEST_F(PlayerActions, EveryPressHalfAPeriodAfterTheBeatFailsAndTheFifthUnlocksTheAchievement)
{
    const u32 presses[] = {game::eActionJump, game::eActionDash, game::eActionSlam, game::eActionPulse,
                           game::eActionJump};
    // With a pulse sound available, its absence at the end shows that the failed pulse was stopped
    // by the judgment and not by an empty list.
    m_Player.m_PulseIds.PushBack(Code("PLS1"));
    u32 beat = 1;
    for (u32 action : presses)
    {
        const PlayerState before = m_Player.GetState();
        // 250 ms is the middle between two beats, 150 ms away from the nearer edge of either
        // window.
        At(beat++, 250);
        Press(action);
        EXPECT_EQ(before, m_Player.GetState()) << "action " << action;
        EXPECT_EQ(12, m_Player.m_CurrentAnim);
        const bool fifth = m_Player.m_FailCount == 5;
        // Compared on each pass, so unlocking too early fails the test just as not unlocking at
        // all does.
        EXPECT_EQ(fifth, m_Host.IsAchievementUnlocked(game::FAIL_STREAK_ACHIEVEMENT)) << m_Player.m_FailCount;
    }
    EXPECT_EQ(5u, m_Player.m_FailCount);
    EXPECT_EQ(5u, m_Host.CountSound(FAIL));
    EXPECT_EQ(0u, m_Host.CountSound(Code("PLS1")));
    EXPECT_EQ(5u, m_Player.m_ActionHistory.GetCount());

    // Facing left the fail animation is 13; a success ends both streaks.
    m_Player.m_Facing = -1;
    // The loop leaves beat at 6, the first beat not yet used.
    At(beat, 250);
    Press(game::eActionJump);
    EXPECT_EQ(13, m_Player.m_CurrentAnim);
    At(beat + 1, 30);
    // An on-beat pulse is enough: any judged action that succeeds can end the streaks, not just
    // the kind that failed.
    Press(game::eActionPulse);
    EXPECT_EQ(0u, m_Player.m_FailStreak);
    EXPECT_EQ(0u, m_Player.m_FailStreakForAchievement);
}

// Uses the failure count as a probe: a check that runs off the beat adds one failure, and a check
// stopped by its guard adds none.
TEST_F(PlayerActions, ChecksAreGuardedByTheBlockTheMaskAndTheSpecialMoves)
{
    const struct
    {
        const char* m_Name;
        bool m_Blocked;
        u32 m_Mask;
        bool m_SpecialOff;
        bool m_JumpRuns;
        bool m_PulseRuns;
    } cases[] = {
        {"free", false, game::ActionMask::ALL, false, true, true},
        {"blocked", true, game::ActionMask::ALL, false, false, false},
        {"no jump bit", false, game::ActionMask::ALL & ~game::ActionMask::JUMP, false, false, true},
        {"no pulse bit", false, game::ActionMask::ALL & ~game::ActionMask::PULSE, false, true, false},
        {"special moves off", false, game::ActionMask::ALL, true, false, true},
    };
    for (const auto& c : cases)
    {
        CJudgedPlayer player;
        player.m_InputBlocked = c.m_Blocked;
        player.m_ActionMask = c.m_Mask;
        player.m_SpecialMovesDisabled = c.m_SpecialOff;
        // Off the beat: a check that runs fails.
        At(u32(m_Now / 500.0) + 1, 250);
        m_Host.m_Pressed = {game::eActionJump};
        player.CheckJumpInput();
        EXPECT_EQ(c.m_JumpRuns ? 1u : 0u, player.m_FailCount) << c.m_Name;
        m_Host.m_Pressed = {game::eActionPulse};
        player.CheckPulseInput();
        // The count includes the jump's failure from just before, hence the sum of both
        // expectations.
        EXPECT_EQ((c.m_JumpRuns ? 1u : 0u) + (c.m_PulseRuns ? 1u : 0u), player.m_FailCount) << c.m_Name;
        m_Host.m_Pressed.clear();
    }
}

TEST_F(PlayerActions, ScriptedDashesSlamsAndPulsesSkipTheJudgmentScriptedJumpsDoNot)
{
    // A held player takes its presses from the input record in place of the input manager.
    m_Player.SetHeld(true);
    game::PlayerInputRecord& record = m_Player.GetInputRecord();
    // In the middle between two beats, so an action that was judged would fail here.
    At(1, 250);
    record.SetDown(game::eActionDash, true);
    m_Player.CheckDashInput();
    EXPECT_EQ(PlayerState::Dash, m_Player.GetState());
    // Shift makes the current buttons the previous ones. The SetDown calls after it then give the
    // new frame its own state, and a button that was up before counts as pressed.
    record.Shift();
    record.SetDown(game::eActionDash, false);
    record.SetDown(game::eActionJump, true);
    m_Player.CheckJumpInput();
    EXPECT_EQ(1u, m_Player.m_FailCount);
    record.Shift();
    record.SetDown(game::eActionJump, false);
    record.SetDown(game::eActionPulse, true);
    m_Player.CheckPulseInput();
    EXPECT_TRUE(m_Player.m_Pulsed);
    EXPECT_EQ(1u, m_Player.m_FailCount);
    // Held down the next frame is no press.
    record.Shift();
    // Cleared by hand so that a second pulse from the button still held would be seen.
    m_Player.m_Pulsed = false;
    m_Player.CheckPulseInput();
    EXPECT_FALSE(m_Player.m_Pulsed);
    // Held, the input manager's presses do not count, and death waits.
    m_Host.m_Pressed = {game::eActionJump};
    // The jump is pressed in the host only and is up in the record, so the failure count must stay
    // at 1.
    m_Player.CheckJumpInput();
    EXPECT_EQ(1u, m_Player.m_FailCount);
    m_Player.KillPlayer();
    EXPECT_NE(PlayerState::Dead, m_Player.GetState());
}

TEST_F(PlayerActions, FeverFallsOnFailuresAndClimbsBackToItsFloor)
{
    m_Player.m_FeverTarget = 0.8f;
    m_Player.m_FeverLevel = 0.8f;
    m_Player.FailAction();
    EXPECT_NEAR(0.68f, m_Player.m_FeverFloor, 1e-5f);
    EXPECT_EQ(0.0f, m_Player.m_FeverTarget);
    EXPECT_EQ(0.0f, m_Player.m_FeverLevel);

    // The gauge refills from 0 at 1/450 per millisecond up to the floor.
    m_Player.UpdateFever(16);
    EXPECT_EQ(0.0f, m_Player.m_FeverLevel);
    EXPECT_NEAR(0.68f, m_Player.m_FeverTarget, 1e-5f);
    // 225 / 450 = 0.5, exactly the level at which the post process strength reaches 0.
    m_Player.UpdateFever(225);
    EXPECT_NEAR(0.5f, m_Player.m_FeverLevel, 1e-4f);
    EXPECT_NEAR(0.0f, m_Host.m_PostStrength, 1e-4f);
    // 200 ms would add another 0.44 and reach 0.94, but the level stops at its target of 0.68.
    m_Player.UpdateFever(200);
    EXPECT_NEAR(0.68f, m_Player.m_FeverLevel, 1e-5f);
    EXPECT_EQ("Fever : 0.680000", m_Host.m_DebugLine);

    // A second failure in a row costs 0.17.
    m_Player.m_FeverTarget = 0.8f;
    // The streak is now 2, so the cost is 0.07 + 2 * 0.05 = 0.17 and 0.8 falls to 0.63.
    m_Player.FailAction();
    EXPECT_NEAR(0.63f, m_Player.m_FeverFloor, 1e-5f);
    // The success after failures only ends the streak; the next one raises.
    m_Player.m_FeverTarget = 0.6f;
    m_Player.FeverSuccess();
    EXPECT_NEAR(0.6f, m_Player.m_FeverTarget, 1e-6f);
    // With the streak gone this success adds 0.11 to 0.6.
    m_Player.FeverSuccess();
    EXPECT_NEAR(0.71f, m_Player.m_FeverTarget, 1e-5f);
    m_Player.m_FeverTarget = 0.95f;
    // 0.95 + 0.11 would be 1.06, so the target is capped at 1.
    m_Player.FeverSuccess();
    EXPECT_EQ(1.0f, m_Player.m_FeverTarget);
}

TEST_F(PlayerActions, HighFeverFeedsTheEffectsAndLowFeverThePostProcess)
{
    m_Player.m_FeverEffect = 17;
    m_Player.m_FeverLevel = 0.9f;
    m_Player.m_FeverTarget = 0.9f;
    // A step of 0 ms leaves the gauge where it is but still sends its values on, which tests the
    // outputs alone.
    m_Player.UpdateFever(0);
    EXPECT_EQ(17u, m_Particles.m_Id);
    EXPECT_NEAR(0.7f, m_Particles.m_Emission, 1e-5f);
    EXPECT_NEAR(1.7f, m_Particles.m_Second, 1e-5f);
    EXPECT_EQ(0.0f, m_Host.m_PostStrength);

    // Above the target it sinks at 1/450 per millisecond.
    m_Player.m_FeverTarget = 0.2f;
    m_Player.m_FeverFloor = 0.5f;
    // 450 ms allows a change of 1, more than the 0.7 needed, so the level stops at the target
    // instead of passing it.
    m_Player.UpdateFever(450);
    EXPECT_NEAR(0.2f, m_Player.m_FeverLevel, 1e-5f);
    EXPECT_NEAR(0.5f, m_Player.m_FeverTarget, 1e-6f) << "below 0.5 the target goes back to the floor";
    EXPECT_EQ(0.0f, m_Particles.m_Emission);
    EXPECT_EQ(1.0f, m_Particles.m_Second);
    // Below 0.5 the strength is the distance to 0.5: 0.5 - 0.2 = 0.3.
    EXPECT_NEAR(0.3f, m_Host.m_PostStrength, 1e-5f);

    // With the power the gauge stands still.
    m_Player.m_SuperPower = true;
    // The target is 0.5 by now, so without the power this step would raise the level.
    m_Player.UpdateFever(450);
    EXPECT_NEAR(0.2f, m_Player.m_FeverLevel, 1e-5f);
}

TEST_F(PlayerActions, TimeAttackTakesThePointsOfEachActionAndTheFailedAndDeathTimes)
{
    m_Host.m_TimeAttack = true;
    // Six different values, so each recorded number names its source: 11 for the jump, 22 for the
    // dash, 33 for the slam, 44 for the pulse, 1500 for a failure and 2500 for a death.
    m_Host.m_Values = {11, 22, 33, 44, 1500, 2500};
    m_Player.m_PulseIds.PushBack(Code("PLS1"));
    At(1, 30);
    Press(game::eActionJump);
    // In the air the slam pounds at once instead of jumping first.
    m_Player.SetGrounded(false);
    At(2, 30);
    Press(game::eActionSlam);
    At(4, 30);
    Press(game::eActionDash);
    At(5, 30);
    Press(game::eActionPulse);
    At(5, 250);
    Press(game::eActionPulse);
    m_Player.KillPlayer();
    // The points follow the order of the presses, so the slam's 33 comes before the dash's 22. The
    // failed pulse adds none.
    EXPECT_EQ((std::vector<s32>{11, 33, 22, 44}), m_Host.m_Combo);
    // Times are taken off, hence the signs. The death costs its own 2500 without the 1500 of a
    // failed action on top.
    EXPECT_EQ((std::vector<s32>{-1500, -2500}), m_Host.m_Times);

    // Outside time attack neither is fed.
    m_Host.m_TimeAttack = false;
    m_Host.m_Combo.clear();
    m_Host.m_Times.clear();
    CJudgedPlayer other;
    At(6, 30);
    m_Host.m_Pressed = {game::eActionJump};
    other.CheckJumpInput();
    other.FailAction();
    EXPECT_TRUE(m_Host.m_Combo.empty());
    EXPECT_TRUE(m_Host.m_Times.empty());
}

TEST_F(PlayerActions, PulseSoundsOneIdAlwaysElseNeverTheSameTwice)
{
    m_Player.m_PulseIds.PushBack(Code("PLS1"));
    for (u32 beat = 1; beat <= 4; ++beat)
    {
        At(beat, 30);
        Press(game::eActionPulse);
    }
    // With one id there is nothing to alternate with, so the rule against repeats gives way.
    EXPECT_EQ(4u, m_Host.CountSound(Code("PLS1")));
    EXPECT_EQ(4u, m_Player.m_PulseCount);

    for (u32 count = 2; count <= 5; ++count)
    {
        std::set<u32> seen;
        u32 last = 0;
        for (u64 counter = 1; counter < 400; counter += 13)
        {
            // The product spreads the small, evenly spaced counters over more bits, so the index
            // does not simply follow the loop's step.
            const u32 index = game::ChoosePulseIndex(counter * 2654435761u, count, last);
            ASSERT_LT(index, count);
            ASSERT_NE(index, last);
            seen.insert(index);
            // Each choice becomes the one to avoid next, as it would with pulses in a row.
            last = index;
        }
        EXPECT_EQ(count, u32(seen.size())) << "every id gets its turn";
    }
    // In a list of one, index 0 is returned although it was also the last.
    EXPECT_EQ(0u, game::ChoosePulseIndex(5, 1, 0));
    // A last index past a list that was emptied and refilled shorter.
    for (u64 counter = 1; counter < 50; ++counter)
    {
        // The last index 7 lies outside a list of 3; the result must still be 0, 1 or 2.
        ASSERT_LT(game::ChoosePulseIndex(counter, 3, 7), 3u);
    }
}

TEST_F(PlayerActions, TwentyPulsesUnlockTheManagersThirteenthAchievementOnce)
{
    // One beat more than needed, so the 21st pulse can show that the unlock is not repeated.
    for (u32 beat = 1; beat <= 21; ++beat)
    {
        At(beat, 30);
        Press(game::eActionPulse);
        const bool due = beat >= 20;
        // The constant is an index from 0 while the host takes numbers from 1, hence the + 1.
        EXPECT_EQ(due, m_Host.IsAchievementUnlocked(s32(game::PULSE_ACHIEVEMENT_INDEX) + 1)) << beat;
    }
    EXPECT_EQ(1u, u32(m_Host.m_Unlocked.size()));
}

TEST_F(PlayerActions, PulseListsHoldTenCodesAndRefuseTheRest)
{
    for (u32 i = 0; i < 12; ++i)
    {
        // Codes 100 to 109 fit; 110 and 111 are refused and must leave the list as it is.
        EXPECT_EQ(i < 10, m_Player.AddPulseId(100 + i)) << i;
        EXPECT_EQ(i < 10, m_Player.AddPulseIdUniverse(3, 100 + i)) << i;
    }
    EXPECT_EQ(10u, m_Player.m_PulseIds.GetCount());
    // Universes are numbered from 1, so universe 3 fills the list at index 2. That is also why 0
    // and 4 are refused below.
    EXPECT_EQ(10u, m_Player.m_UniversePulseIds[2].GetCount());
    EXPECT_EQ(109u, m_Player.m_PulseIds[9]);
    // The list is full, but a code it already holds is still reported as accepted.
    EXPECT_TRUE(m_Player.AddPulseId(105)) << "a code already there";
    EXPECT_FALSE(m_Player.AddPulseIdUniverse(0, 1));
    EXPECT_FALSE(m_Player.AddPulseIdUniverse(4, 1));

    // A full list plays only its own codes.
    for (u32 beat = 1; beat <= 12; ++beat)
    {
        At(beat, 30);
        Press(game::eActionPulse);
    }
    // One sound per pulse, so none of the twelve was silent.
    ASSERT_EQ(12u, m_Host.m_Sounds.size());
    for (u32 code : m_Host.m_Sounds)
    {
        EXPECT_TRUE(code >= 100 && code < 110) << code;
    }
}

TEST_F(PlayerActions, MissesFadeTheHintInAndSuccessesFadeItOut)
{
    for (u32 i = 0; i < 5; ++i)
    {
        m_Player.FailAction();
    }
    // The hint takes 1000 ms to fade in, so 500 ms leave it half visible.
    m_Player.UpdateBeatHelp(500);
    EXPECT_TRUE(m_Player.m_HelpShown);
    EXPECT_NEAR(0.5f, m_Player.m_HelpAlpha, 1e-5f);
    m_Player.DrawHud();
    ASSERT_EQ(1u, m_Host.m_Hints.size());
    EXPECT_EQ(42000454u, m_Host.m_Hints[0].m_Text);
    // 0.5 * 255 = 127.5, cut down to 127.
    EXPECT_EQ(127u, m_Host.m_Hints[0].m_Alpha);
    // The position is a fraction of a 1280 by 720 screen: x is 1203.2 here and y about 666.7.
    EXPECT_NEAR(1280.0f * 0.94f, m_Host.m_Hints[0].m_X, 0.5f);
    EXPECT_NEAR(720.0f / 1.08f, m_Host.m_Hints[0].m_Y, 0.5f);
    // 0.5 + 0.6 would pass 1, so the alpha stops there and the fade in ends.
    m_Player.UpdateBeatHelp(600);
    EXPECT_EQ(1.0f, m_Player.m_HelpAlpha);
    EXPECT_FALSE(m_Player.m_HelpFadingIn);
    m_Host.m_Pad = true;
    m_Player.DrawHud();
    EXPECT_EQ(42000455u, m_Host.m_Hints.back().m_Text);
    EXPECT_EQ(1, m_Player.m_HelpModes[0]) << "the style goes back to mode 1";

    // The level's own beat help hides the hint and forgives the streak.
    Clock().m_BeatHelp = true;
    m_Player.DrawHud();
    // Still the two hints from before: DrawHud added nothing.
    EXPECT_EQ(2u, m_Host.m_Hints.size());
    m_Player.UpdateBeatHelp(16);
    EXPECT_EQ(0u, m_Player.m_FailStreak);
    Clock().m_BeatHelp = false;

    // Eight entries at most: six successes push three failures out.
    for (u32 i = 0; i < 6; ++i)
    {
        // Five failures and six successes make eleven results. The oldest three go, leaving two
        // failures and six successes, few enough misses for the hint to fade out.
        m_Player.AddActionResult(true);
    }
    EXPECT_EQ(game::CAssetPlayer::HISTORY, m_Player.m_ActionHistory.GetCount());
    m_Player.UpdateBeatHelp(400);
    EXPECT_TRUE(m_Player.m_HelpFadingOut);
    EXPECT_NEAR(0.6f, m_Player.m_HelpAlpha, 1e-5f);
    m_Player.UpdateBeatHelp(600);
    EXPECT_FALSE(m_Player.m_HelpShown);
    m_Player.DrawHud();
    EXPECT_EQ(2u, m_Host.m_Hints.size());
}

TEST_F(PlayerActions, ThePropulsorMufflesTheMusicAndEndsADashAndTheMusicComesBack)
{
    m_Player.m_HitDeceleration = 10.0f;
    m_Player.m_State = PlayerState::Dash;
    m_Player.m_Velocity.x = 5.0f;
    m_Player.m_InPropulsor = true;
    // In 100 ms the speed loses 10 * 0.1 = 1 and the cutoff falls by 10050 Hz, which is 100.5 Hz a
    // millisecond.
    m_Player.UpdateMusicCutoff(100);
    EXPECT_EQ(PlayerState::Idle, m_Player.GetState());
    EXPECT_NEAR(4.0f, m_Player.m_Velocity.x, 1e-5f);
    EXPECT_NEAR(44000.0f - 10050.0f, m_Player.m_MusicCutoff, 0.5f);
    EXPECT_FALSE(m_Player.m_InPropulsor);
    for (u32 i = 0; i < 10; ++i)
    {
        // Each update clears the flag, so staying in the propulsor means setting it again before
        // the next one.
        m_Player.m_InPropulsor = true;
        m_Player.UpdateMusicCutoff(100);
    }
    // Three of these updates would already pass 5000 from 33950, so the rest show that the cutoff
    // holds at its lower limit.
    EXPECT_EQ(5000.0f, m_Player.m_MusicCutoff);
    EXPECT_EQ(5000u, m_Host.m_LowPass.back());

    // Out of it the cutoff holds for 500 ms, then rises 20.5 Hz a
    // millisecond up to 44000.
    m_Host.m_LowPass.clear();
    m_Player.UpdateMusicCutoff(500);
    // While the cutoff stands still no value is sent to the host.
    EXPECT_TRUE(m_Host.m_LowPass.empty());
    // 100 ms at 20.5 Hz add 2050 to 5000.
    m_Player.UpdateMusicCutoff(100);
    EXPECT_NEAR(7050.0f, m_Player.m_MusicCutoff, 0.5f);
    EXPECT_EQ(7050u, m_Host.m_LowPass.back());
    m_Player.UpdateMusicCutoff(5000);
    EXPECT_EQ(44000.0f, m_Player.m_MusicCutoff);
}

TEST_F(PlayerActions, DeathRespawnsCostsFeverAndHappensOnce)
{
    m_Player.SetRespawnPosition(3.0f, 0.0f, 2.0f);
    m_Player.m_Velocity = CKVector3(4.0f, 0.0f, 1.0f);
    m_Player.m_FeverTarget = 0.9f;
    m_Player.m_JumpCount = 2;
    m_Player.m_AfterimagePath.PushBack(CKVector3(1.0f, 0.0f, 1.0f));
    m_Player.KillPlayer();
    EXPECT_EQ(PlayerState::Dead, m_Player.GetState());
    // A death also counts as one failure.
    EXPECT_EQ(1u, m_Player.m_FailCount);
    EXPECT_EQ(1, m_Player.m_JumpCount);
    EXPECT_EQ(0u, m_Player.m_AfterimagePath.GetCount());
    EXPECT_EQ(0.0f, m_Player.m_Velocity.x);
    // 0.9 less the death cost of 0.1.
    EXPECT_NEAR(0.8f, m_Player.m_FeverFloor, 1e-5f);
    EXPECT_EQ(0.0f, m_Player.m_FeverLevel);
    EXPECT_TRUE(m_Player.m_RespawnPending);
    EXPECT_EQ(1u, m_Host.CountSound(Code("DEAT")));
    EXPECT_EQ((std::vector<u32>{200}), m_Host.m_Rumbles);
    // The player is already at the respawn point when KillPlayer returns, while m_RespawnPending
    // is still set.
    EXPECT_NEAR(3.0f, m_Player.GetWorldPosition().x, 1e-5f);
    m_Player.KillPlayer();
    EXPECT_EQ(1u, m_Player.m_FailCount) << "already dead";

    // A low target leaves the floor at 0.5.
    CJudgedPlayer low;
    low.m_FeverTarget = 0.3f;
    low.KillPlayer();
    // 0.3 - 0.1 would be 0.2, which is raised to the lowest floor of 0.5.
    EXPECT_EQ(0.5f, low.m_FeverFloor);
}

TEST_F(PlayerActions, ResetBeatTrackingForgetsTheWindows)
{
    At(1, 30);
    Press(game::eActionJump);
    // The jump and the dash leave windows 1 and 3 behind, so the zeros below come from the reset.
    // The slam window was not used before it.
    At(3, 30);
    Press(game::eActionDash);
    m_Player.ResetBeatTracking();
    EXPECT_EQ(0u, m_Player.m_LastActionWindow);
    EXPECT_EQ(0u, m_Player.m_LastJumpWindow);
    EXPECT_EQ(0u, m_Player.m_LastDashWindow);
    EXPECT_EQ(0u, m_Player.m_LastSlamWindow);
}

TEST_F(PlayerActions, PulseTargetsComeAndGoWithTheirTriggers)
{
    game::CAssetPulse pulse;
    game::CContactInfo contact{};
    contact.m_OtherAsset = &pulse;
    m_Player.OnEnterTrigger(contact);
    EXPECT_EQ(&pulse, m_Player.m_PulseTarget);
    // Leaving the trigger of the current target drops it.
    m_Player.OnExitTrigger(contact);
    EXPECT_EQ(nullptr, m_Player.m_PulseTarget);
    pulse.m_Pulsable = false;
    // Set by hand, because entering the trigger of this pulse would no longer make it the target.
    m_Player.m_PulseTarget = &pulse;
    m_Player.OnEnterTrigger(contact);
    EXPECT_EQ(nullptr, m_Player.m_PulseTarget) << "a target that cannot be pulsed clears it";
    contact.m_OtherAsset = nullptr;
    // A contact without an asset must be ignored by both callbacks; the test passes if neither
    // reads through the null pointer.
    m_Player.OnEnterTrigger(contact);
    m_Player.OnExitTrigger(contact);
}

} // namespace
