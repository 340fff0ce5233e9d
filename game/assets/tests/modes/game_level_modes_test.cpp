// The level's game modes over a data root the tests write: combo
// multipliers and scores, the time-attack countdown with its warnings,
// bonuses and penalties, the ending delay, and every exit by mode with what
// it records and the state it asks for. The modes' services are a recording
// double; the player, the exit and the time-attack settings are test
// classes (this program has its own registry, so the exit can be an
// activable under its real name).
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/frontend/game_front_states.h"
#include "jx_app/game/game.h"
#include "jx_app/menu/game_menu_state.h"

#include "jx_platform/save/jx_save_manager.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using game::CLevel;
using test_assets::CLevelWorld;

// Stands in for the player and records what the level does to it. The overrides with empty bodies
// are calls these tests do not look at; the fields let a test set the answers or read back the
// results.
class CModePlayer : public game::CAsset, public game::ILevelPlayer, public game::ILevelPlayerResults
{
public:
    static game::CAsset* Create() { return new CModePlayer(); }
    // Reports the player's own class id, so that exact-class queries find it as well as those
    // using IsA.
    u32 GetClassId() const override { return game::AssetClass::kPlayer; }
    bool IsA(u32 classId) const override { return classId == game::AssetClass::kPlayer || CAsset::IsA(classId); }
    void SetLevelCamera(game::CAsset*) override {}
    void ResetBeatTracking() override {}
    void EnableSpecialMoves() override {}
    void CreateActionSounds() override {}
    void FadeOutRunLoop() override {}
    void SelectUniverseSoundSet(u8) override {}
    void ApplySoundSet() override {}
    void StartSquash() override {}
    bool IsScriptedControl() const override { return m_Scripted; }
    bool IsInputBlocked() const override { return false; }
    s32 GetFailCount() const override { return m_Fails; }
    void SetEndOfLevelView(f32 x, f32 y) override { m_View = CKVector2(x, y); }
    void SetHeld(bool held) override
    {
        // The base call keeps the real held state; the counter adds up holds only, so a release
        // does not hide an earlier hold.
        CAsset::SetHeld(held);
        m_HeldCalls += held ? 1 : 0;
    }

    bool m_Scripted = false;
    s32 m_Fails = 0;
    // Starts at a value no expected view has, so a view that was never set cannot pass for one.
    CKVector2 m_View{-1.0f, -1.0f};
    int m_HeldCalls = 0;
};

class CAssetExit : public game::CAssetActivable
{
    JX_ASSET_CLASS(CAssetExit, game::CAssetActivable)
};

class CAssetTimeAttackSettings : public game::CAsset
{
    JX_ASSET_CLASS(CAssetTimeAttackSettings, game::CAsset)
};

// The static is initialised on the first call only, so the classes are inserted once per process
// although the fixture's constructor calls this for every test.
void RegisterModeTestClasses()
{
    static const bool s_Registered = []
    {
        game::CClassRegistry& registry = game::CClassRegistry::Get();
        registry.Insert(game::AssetClass::kPlayer, &CModePlayer::Create);
        registry.Insert(CAssetExit::CLASS_ID, &CAssetExit::Create);
        registry.Insert(CAssetTimeAttackSettings::CLASS_ID, &CAssetTimeAttackSettings::Create);
        return true;
    }();
    (void)s_Registered;
}

// Turns the factory pointer into a word for the log. A factory not known here becomes "other", so
// an unexpected state shows up in the failed comparison.
const char* FactoryName(game::FStateFactory factory)
{
    if (factory == &game::CreateMenuState)
    {
        return "menu";
    }
    if (factory == &game::CreateLevelState)
    {
        return "level";
    }
    if (factory == &game::CreateIntroState)
    {
        return "intro";
    }
    if (factory == &game::CreateOutroVideoState)
    {
        return "outro_video";
    }
    return "other";
}

// Unpacks four characters from the highest byte down: 0x54415741 becomes "TAWA".
std::string CodeText(u32 code)
{
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// Double for the services the modes call. It writes each request as one line of text, and tests
// compare those lines, so the wording and spacing here are part of every expectation below.
class CRecordingModeServices : public game::CLevelModeServices
{
public:
    CRecordingModeServices() { game::SetLevelModeServices(this); }
    // Takes the pointer back, so the global never refers to a double that has been destroyed.
    ~CRecordingModeServices() override { game::SetLevelModeServices(nullptr); }

    u32 PlayOnce(u32 code, f32) override { return Start("once " + CodeText(code)); }
    u32 PlayLoop(u32 code, f32) override { return Start("loop " + CodeText(code)); }
    // The handle stops counting as playing, but its name stays in m_Names, so the log can tell
    // which sound was stopped.
    void StopSound(u32 handle, u32 fadeMs) override
    {
        m_Playing.erase(handle);
        Log("stop " + m_Names[handle] + " " + std::to_string(fadeMs));
    }
    bool IsPlaying(u32 handle) override { return m_Playing.count(handle) != 0; }
    void FadeOutAllEffects(u32 fadeMs) override { Log("fade_all " + std::to_string(fadeMs)); }
    // The position is ignored. The colour is written as eight capital hex digits, so opaque white
    // reads FFFFFFFF.
    void ShowNotice(const char* text, u32 colour, u32 durationMs, const CKVector3&) override
    {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", colour);
        Log(std::string("notice ") + text + " " + hex + " " + std::to_string(durationMs));
    }
    void UnlockAchievement(const char* id) override { Log(std::string("achievement ") + id); }
    void UnlockAchievementNumber(s32 number) override { Log("achievement #" + std::to_string(number)); }
    bool IsLevelFinished() override { return m_LevelFinished; }
    void SetMenuPage(const char* page) override { Log(std::string("page '") + page + "'"); }
    void RequestState(game::FStateFactory factory, u32 tip, bool nextIsLevel) override
    {
        // The optional " level" at the end is the nextIsLevel flag, not the state: "state level 0
        // level" is the level state with tip 0 and the flag set.
        Log(std::string("state ") + FactoryName(factory) + " " + std::to_string(tip) + (nextIsLevel ? " level" : ""));
    }
    void SaveProgression() override
    {
        // Logged in either case; the real save runs only when a test asks for it with m_RealSave.
        Log("save");
        if (m_RealSave)
        {
            CLevelModeServices::SaveProgression();
        }
    }
    void ClearLevelSoundContext() override { Log("sound_context"); }

    // Entries that begin with the prefix, in the order they were logged.
    std::vector<std::string> Of(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& entry : m_Log)
        {
            if (entry.compare(0, prefix.size(), prefix) == 0)
            {
                out.push_back(entry);
            }
        }
        return out;
    }
    // The exit's requests: page, state and saves, in order.
    std::vector<std::string> Exit() const
    {
        std::vector<std::string> out;
        for (const std::string& entry : m_Log)
        {
            // Sounds, fades, notices, achievements and the sound context are left out, so exits
            // can be compared whole. "save" has to match exactly.
            if (entry.rfind("page", 0) == 0 || entry.rfind("state", 0) == 0 || entry == "save")
            {
                out.push_back(entry);
            }
        }
        return out;
    }

    std::vector<std::string> m_Log;
    bool m_LevelFinished = false;
    bool m_RealSave = false;

private:
    u32 Start(const std::string& what)
    {
        // The name is what follows the first space: "loop TAWA" is kept as "TAWA", which StopSound
        // prints later.
        m_Names[m_Next] = what.substr(what.find(' ') + 1);
        m_Playing.insert(m_Next);
        Log(what);
        return m_Next++;
    }
    void Log(const std::string& entry) { m_Log.push_back(entry); }

    // Starts at 1, so no started sound ever gets handle 0.
    u32 m_Next = 1;
    // A sound leaves this set only through StopSound; none ends by itself, not even one played
    // once.
    std::set<u32> m_Playing;
    std::map<u32, std::string> m_Names;
};

// With no settings the whole settings element is left out, rather than written empty.
std::string Asset(const std::string& type, const std::string& settings = "")
{
    return "<asset type=\"" + type + "\" ID=\"" + type + ":1\">" +
           (settings.empty() ? "" : "<settings>" + settings + "</settings>") + "</asset>";
}
std::string IntSetting(const std::string& name, s32 value)
{
    return "<setting name=\"" + name + "\" type=\"int\" value=\"" + std::to_string(value) + "\"/>";
}

class LevelModes : public ::testing::Test
{
protected:
    LevelModes()
        : m_World({{'A', {"a0", "a1", "a2", "a3", "a4", "a5"}},
                   {'B', {"b0", "b1", "b2", "b3"}},
                   {'C', {"c0", "c1", "c2", "c3", "c4"}},
                   {'D', {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"}},
                   {'Z', {"z0", "z1"}}})
    {
        RegisterModeTestClasses();
        // The counter is a global that survives a test, so without this the restart tips would
        // depend on which tests ran before.
        game::g_RestartTipCounter = 0;
    }

    // Every map of the world gets the same list: a player, an exit and, in
    // time attack, the settings.
    CLevel& Enter(char theme, s32 level, game::EGameMode mode, const std::string& settings = "")
    {
        // The settings asset is written in every mode; outside time attack it is simply there.
        const std::string assets =
            Asset("CAssetPlayer") + Asset("CAssetExit") + Asset("CAssetTimeAttackSettings", settings);
        for (const char t : std::string("ABCDZ"))
        {
            for (s32 i = 0; i < 8; ++i)
            {
                // Map names are the lower-case theme letter and a number: theme 'C' with 3 gives
                // "c3". Eight files are written per theme, more than some themes list.
                const std::string map = std::string(1, char(std::tolower(t))) + std::to_string(i);
                m_World.WriteCompiled(CLevelWorld::MapFile(t, map, "level.xmc"), "<level>" + assets + "</level>");
            }
        }
        m_World.Select(theme, level, 2, mode);
        // The new level is constructed before the old one is deleted by the assignment. Tests that
        // enter several levels therefore reset m_Level at the end of each turn, so two never exist
        // together.
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        // Loading is finished when Enter returns, so OnLoaded can follow directly without any
        // frames between.
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    // The cast holds because the registry creates a CModePlayer for the player's class id.
    CModePlayer& Player() { return *static_cast<CModePlayer*>(m_Level->GetPlayer()); }
    game::CAssetActivable& Exit() { return *static_cast<game::CAssetActivable*>(m_Level->GetExit()); }
    // Both halves of a frame get the same step; the level's timers advance in steps of this size.
    void Frame(u32 ms)
    {
        m_Level->Update(ms);
        m_Level->PostUpdate(ms);
    }
    // Frames of 50 ms until the level asked for its next state (or 10 s).
    u32 RunToExit()
    {
        u32 elapsed = 0;
        // The limit keeps a level that never leaves from hanging the test; such a run returns
        // 10000. Otherwise the result is a multiple of 50, so it can lie up to one step past the
        // real delay.
        while (!m_Level->IsUnloaded() && elapsed < 10000)
        {
            Frame(50);
            elapsed += 50;
        }
        return elapsed;
    }
    // Reaching the exit, then the ending.
    void FinishThroughExit()
    {
        // The exit is activated before the level is told that it was reached, as in the tests that
        // do both steps by hand.
        Exit().Activate();
        m_Level->ReachExit(false);
        RunToExit();
    }

    CLevelWorld m_World;
    CRecordingModeServices m_Modes;
    // Declared last and so destroyed first, while the world and the recording services still exist
    // for it to use.
    std::unique_ptr<CLevel> m_Level;
};

// The rows fit a threshold that begins at the first start and grows by the whole-number ratio of
// the two starts, with the multiplier doubling at each one reached. With 4 and 16 the ratio is 4;
// with 4 and 2 it is 0, so the growth ends after the first doubling.
TEST(ComboMultiplier, ThresholdsByStartsAndTheEndlessCases)
{
    struct SCase
    {
        // The combo count, the two configured starts and the multiplier expected from them.
        s32 m_Combo, m_Start2x, m_Start4x, m_Multiplier;
    };
    const SCase cases[] = {
        // defaults 4 and 16: 2 from 4, 4 from 16, 8 from 64, 16 from 256
        {3, 4, 16, 1},
        {4, 4, 16, 2},
        {15, 4, 16, 2},
        {16, 4, 16, 4},
        {63, 4, 16, 4},
        {64, 4, 16, 8},
        {255, 4, 16, 8},
        {256, 4, 16, 16},
        // starts 5 and 10: thresholds 5, 10, 20, 40
        {4, 5, 10, 1},
        {5, 5, 10, 2},
        {10, 5, 10, 4},
        {19, 5, 10, 4},
        {20, 5, 10, 8},
        {40, 5, 10, 16},
        // a start <= 0 keeps 1; a ratio <= 0 stops once t stops growing
        {1000, 0, 16, 1},
        {1000, -3, 16, 1},
        {1000, 4, 4, 2},
        {1000, 4, 2, 2},
        // the multiplier stops doubling before it overflows
        {INT_MAX, 1, 2, 1 << 30},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(game::ComboMultiplier(c.m_Combo, c.m_Start2x, c.m_Start4x), c.m_Multiplier)
            << c.m_Combo << " with " << c.m_Start2x << "/" << c.m_Start4x;
    }
}

TEST_F(LevelModes, ComboScoreNoticesAndAFailedActionResetTheMultiplier)
{
    CLevel& level = Enter('A', 0, game::eGameModeTimeAttack);
    for (int i = 0; i < 4; ++i)
    {
        level.AddComboScore(10);
    }
    EXPECT_EQ(level.GetCombo(), 4);
    EXPECT_EQ(level.GetMultiplier(), 2);
    // The combo is raised before the points are worked out, so the fourth gain already counts
    // double: 30 + 20 = 50.
    EXPECT_EQ(level.GetScore(), 3 * 10 + 20);
    EXPECT_EQ(m_Modes.Of("notice").back(), "notice 20 FFFFFFFF 1000");
    // A loss of time counts as a failed action and clears the combo and the multiplier, while the
    // best combo of the run stays at 4.
    level.AddTimeAttackTime(-1500);
    EXPECT_EQ(level.GetCombo(), 0);
    EXPECT_EQ(level.GetMultiplier(), 1);
    EXPECT_EQ(level.GetComboMax(), 4);
    // Milliseconds are cut to whole seconds towards zero: -1500 reads "-1 sec" and 2500 below
    // reads "+2 sec". Losses also get another colour.
    EXPECT_EQ(m_Modes.Of("notice").back(), "notice -1 sec FFFF8080 1000");
    level.AddTimeAttackTime(2500);
    EXPECT_EQ(m_Modes.Of("notice").back(), "notice +2 sec FFFFFFFF 1000");
    EXPECT_TRUE(m_Modes.Of("achievement").empty());
    // 256 steps reach multiplier 16 (its achievement), a large gain the score one.
    for (int i = 0; i < 256; ++i)
    {
        // The penalty set the combo back to 0, so it takes the full 256 steps to get from the
        // start to multiplier 16.
        level.AddComboScore(1);
    }
    EXPECT_EQ(level.GetMultiplier(), 16);
    EXPECT_EQ(m_Modes.Of("achievement").back(), "achievement TIME_ATTACK_COMBO_1_23");
    // At multiplier 16 this gain is worth 640000000, which still fits a signed 32-bit score.
    level.AddComboScore(40000000);
    EXPECT_EQ(m_Modes.Of("achievement").back(), "achievement TIME_ATTACK_SCORE_1_22");
}

TEST_F(LevelModes, CountdownWarningsBonusAndTimeRunningOut)
{
    // The asset's setting replaces the default start time and puts the clock 100 ms above the
    // first warning.
    CLevel& level = Enter('A', 0, game::eGameModeTimeAttack, IntSetting("start_time", 10100));
    EXPECT_EQ(level.GetTimeAttackMs(), 10100);
    // One frame crosses 10 s and 5 s: both warnings in that update.
    Frame(5200);
    EXPECT_EQ(level.GetTimeAttackMs(), 4900);
    EXPECT_EQ(m_Modes.Of("loop"), (std::vector<std::string>{"loop TAWA"}));
    EXPECT_EQ(m_Modes.Of("once"), (std::vector<std::string>{"once TAW5"}));
    // A bonus above 10 s: the loop fades out over 200 ms, the 5 s warning stops at once.
    level.AddTimeAttackTime(6000);
    // Adding time does not touch the sounds; the next update sees 10900 - 16 = 10884 ms and stops
    // both warnings.
    Frame(16);
    EXPECT_EQ(m_Modes.Of("stop"), (std::vector<std::string>{"stop TAWA 200", "stop TAW5 0"}));
    // Scripted control holds the countdown.
    Player().m_Scripted = true;
    Frame(5000);
    // Five seconds passed without a change, so this is still the value left by the previous frame.
    EXPECT_EQ(level.GetTimeAttackMs(), 10884);
    Player().m_Scripted = false;
    // Running out: the loop stops at once, "TAGO", the ending starts.
    Frame(11000);
    // The step of 11000 is larger than the 10884 left; the clock stops at 0 and does not go
    // negative.
    EXPECT_EQ(level.GetTimeAttackMs(), 0);
    EXPECT_EQ(m_Modes.Of("stop").back(), "stop TAWA 0");
    EXPECT_EQ(m_Modes.Of("once").back(), "once TAGO");
    EXPECT_EQ(level.GetPlayState(), CLevel::eEnding);
    // The same long step also uses up the whole ending wait, which leaves 0 ms for the fade.
    EXPECT_EQ(m_Modes.Of("fade_all"), (std::vector<std::string>{"fade_all 0"}));
}

TEST_F(LevelModes, PenaltyBelowZeroEndsByTimeOverAfterThreeSeconds)
{
    CLevel& level = Enter('A', 0, game::eGameModeTimeAttack, IntSetting("start_time", 60000));
    Frame(16);
    level.AddTimeAttackTime(-70000);
    // 59984 - 70000 would be negative, so the time is held at 0. The call only requests the quit;
    // the play state changes in the next update.
    EXPECT_EQ(level.GetTimeAttackMs(), 0);
    EXPECT_TRUE(level.IsQuitRequested());
    EXPECT_EQ(level.GetPlayState(), CLevel::ePlaying);
    Frame(100);
    EXPECT_EQ(level.GetPlayState(), CLevel::eEnding);
    // The countdown is skipped at 0: nothing plays.
    EXPECT_TRUE(m_Modes.Of("once").empty());
    EXPECT_TRUE(m_Modes.Of("loop").empty());
    // The fade lasts for what remains of the three-second wait after this first step: 3000 - 100 =
    // 2900.
    EXPECT_EQ(m_Modes.Of("fade_all"), (std::vector<std::string>{"fade_all 2900"}));
    EXPECT_EQ(level.GetTimeOverWaitMs(), 100u);
    // 28 more steps bring the wait to 2900 ms, one step short of the end.
    for (int i = 0; i < 28; ++i)
    {
        Frame(100);
    }
    EXPECT_FALSE(level.IsUnloaded());
    Frame(500);
    // 2900 + 500 would be 3400; the wait is capped at 3000.
    EXPECT_EQ(level.GetTimeOverWaitMs(), 3000u);
    EXPECT_TRUE(level.IsUnloaded());
    // Running out of time is no completion: the level returns to the time attack page and nothing
    // is saved.
    EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"page 'main_time_attack'", "state menu 0"}));
}

TEST_F(LevelModes, QuitPagesByModeAndTheEndingDelay)
{
    struct SCase
    {
        game::EGameMode m_Mode;
        char m_Theme;
        const char* m_Page;
        // Time from the quit to the exit, counted in RunToExit's steps of 50 ms. Theme 'D' leaves
        // much sooner than theme 'A'.
        u32 m_ExitAfterMs;
    };
    const SCase cases[] = {
        {game::eGameModeStory, 'A', "page ''", 2800},
        {game::eGameModeSongSelection, 'A', "page 'main_select_song'", 2800},
        {game::eGameModeTimeAttack, 'A', "page 'main_time_attack'", 2800},
        {game::eGameModeStory, 'D', "page ''", 550},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Page);
        m_Modes.m_Log.clear();
        CLevel& level = Enter(c.m_Theme, 0, c.m_Mode);
        level.Quit();
        EXPECT_EQ(RunToExit(), c.m_ExitAfterMs);
        EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{c.m_Page, "state menu 0"}));
        // The sound context is cleared once per exit, not again by the frames that follow.
        EXPECT_EQ(m_Modes.Of("sound_context").size(), 1u);
        // Unloaded, the level waits for the next state: frames do nothing.
        Frame(50);
        EXPECT_EQ(m_Modes.Exit().size(), 2u);
        m_Level.reset();
    }
}

TEST_F(LevelModes, RestartTipsByTheCounterAndTheLevelFlag)
{
    // Five restarts in one test: each takes the next tip, and the fifth is back at the first, so
    // the cycle is four long. The counter carries over from level to level.
    for (const u32 tip : {42070028u, 42070025u, 42070026u, 42070027u, 42070028u})
    {
        m_Modes.m_Log.clear();
        Enter('A', 0, game::eGameModeTimeAttack).RestartLevel();
        RunToExit();
        EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"state level " + std::to_string(tip)}));
        m_Level.reset();
    }
    struct SCase
    {
        char m_Theme;
        s32 m_Level;
        const char* m_State;
    };
    // In story mode the tip is 0 and the level flag depends on the level: A1 and B2 set it, D2 and
    // B3 do not.
    for (const SCase& c : {SCase{'A', 1, "state level 0 level"}, SCase{'D', 2, "state level 0"},
                           SCase{'B', 3, "state level 0"}, SCase{'B', 2, "state level 0 level"}})
    {
        m_Modes.m_Log.clear();
        Enter(c.m_Theme, c.m_Level, game::eGameModeStory).RestartLevel();
        RunToExit();
        EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{c.m_State})) << c.m_Theme << c.m_Level;
        m_Level.reset();
    }
}

TEST_F(LevelModes, ReachedExitWinsOverAQuitAndHoldsThePlayer)
{
    CLevel& level = Enter('A', 2, game::eGameModeStory);
    Exit().Activate();
    level.ReachExit(false);
    Frame(16);
    EXPECT_EQ(Player().m_HeldCalls, 1);
    EXPECT_FLOAT_EQ(Player().m_View.x, 1.0f); // A2 takes (1, 0)
    // The ending is only scheduled at this point; the current play state follows later.
    EXPECT_EQ(level.GetNextPlayState(), CLevel::eEnding);
    // Comes after the exit was reached, so it must not turn the completion into a return to the
    // menu.
    level.Quit();
    RunToExit();
    // A2 is followed by D3: no level flag.
    EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"save", "state level 0"}));
}

// Outside the plain levels the player's end-of-level view is the virtual
// screen's far corner in pixels of the screen the last pass drew on: the
// 16:9 frame inside the pillars of a wider screen or the bars of a taller one.
TEST_F(LevelModes, EndOfLevelViewIsTheVirtualCornerOnTheLastPassesScreen)
{
    struct SCase
    {
        f32 m_Width, m_Height;
        f32 m_X, m_Y;
    };
    // 1024x768 holds a 16:9 frame 576 high between bars of 96, so the far corner is at 96 + 576 =
    // 672. 2560x1080 holds one 1920 wide between pillars of 320, which gives 320 + 1920 = 2240.
    const SCase cases[] = {
        {1280, 720, 1280, 720}, {1920, 1080, 1920, 1080}, {1024, 768, 1024, 672}, {2560, 1080, 2240, 1080}};
    for (const SCase& c : cases)
    {
        CLevel& level = Enter('A', 1, game::eGameModeStory);
        m_World.m_Services.m_ScreenSize[0] = c.m_Width;
        m_World.m_Services.m_ScreenSize[1] = c.m_Height;
        Frame(16);
        // The view is taken from the last drawing pass, so the new size has to go through a pass
        // before the exit is reached.
        level.Render(0);
        Exit().Activate();
        level.ReachExit(false);
        Frame(16);
        EXPECT_FLOAT_EQ(Player().m_View.x, c.m_X) << c.m_Width << "x" << c.m_Height;
        EXPECT_FLOAT_EQ(Player().m_View.y, c.m_Y) << c.m_Width << "x" << c.m_Height;
        m_Level.reset();
    }
}

TEST_F(LevelModes, SongSelectionCompletionRecordsAndShowsTheResult)
{
    // A1 keeps its records at story index 6. The stored time is easy to beat and the stored 2
    // fails are not, so the run should set one record and miss the other.
    m_World.m_Save->SetBestTime(6, 100000);
    m_World.m_Save->SetFailCount(6, 2);
    CLevel& level = Enter('A', 1, game::eGameModeSongSelection);
    Player().m_Fails = 5;
    Frame(1000);
    FinishThroughExit();
    EXPECT_LT(level.GetInGameTime(), 100000u);
    EXPECT_EQ(m_World.m_Save->GetBestTime(6), level.GetInGameTime());
    EXPECT_EQ(m_World.m_Save->GetFailCount(6), 2);
    EXPECT_TRUE(m_World.m_Settings->GetBool("IsNewTimeRecord"));
    EXPECT_FALSE(m_World.m_Settings->GetBool("IsNewFailRecord"));
    // The menu gets the figures of this run whether or not they are records, so the 5 fails appear
    // here while the save keeps 2.
    EXPECT_EQ(m_World.m_Settings->m_LastRunTime, s32(level.GetInGameTime()));
    EXPECT_EQ(m_World.m_Settings->m_LastRunFailCount, 5);
    // In song selection the save comes after the state request; a story completion saves first.
    EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"page 'main_result'", "state menu 0", "save"}));
}

TEST_F(LevelModes, FirstRunSetsTheFailRecordWhereNoneWasStored)
{
    // A stored count of -1 means none: the first run is the record.
    Enter('A', 1, game::eGameModeSongSelection);
    // Read when the level ends, so it has to be set before the exit is reached.
    Player().m_Fails = 3;
    FinishThroughExit();
    EXPECT_EQ(m_World.m_Save->GetFailCount(6), 3);
    EXPECT_TRUE(m_World.m_Settings->GetBool("IsNewFailRecord"));
}

// A3 and A6 have no story step, so no record of their own in the save: a
// run of them must not write story level 0's (A0's) record or progress.
TEST_F(LevelModes, LevelOutsideTheStoryLeavesTheStoryRecordsAlone)
{
    for (const game::EGameMode mode : {game::eGameModeSongSelection, game::eGameModeTimeAttack, game::eGameModeStory})
    {
        // Puts story level 0 at the current step, so a run wrongly taken for it would be marked as
        // completed.
        m_World.m_Save->SetStoryProgress(0);
        CLevel& level = Enter('A', 3, mode, IntSetting("start_time", 60000));
        Player().m_Fails = 1;
        // Gives the run a score above 0, so that a best score written by mistake would show.
        level.AddComboScore(10);
        Frame(1000);
        FinishThroughExit();
        EXPECT_EQ(game::CDefaultSaveObject::NO_TIME, m_World.m_Save->GetBestTime(0)) << mode;
        EXPECT_EQ(game::CDefaultSaveObject::NO_FAILS, m_World.m_Save->GetFailCount(0)) << mode;
        EXPECT_EQ(0, m_World.m_Save->GetBestScore(0)) << mode;
        EXPECT_FALSE(m_World.m_Save->IsLevelCompleted(0)) << mode;
        EXPECT_FALSE(m_World.m_Settings->GetBool("IsNewTimeRecord")) << mode;
        EXPECT_FALSE(m_World.m_Settings->GetBool("IsNewRecord")) << mode;
        if (mode == game::eGameModeSongSelection)
        {
            // The menu still shows the run.
            EXPECT_EQ(m_World.m_Settings->m_LastRunTime, s32(level.GetInGameTime()));
            EXPECT_EQ(m_World.m_Settings->m_LastRunFailCount, 1);
            EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"page 'main_result'", "state menu 0", "save"}));
        }
        m_Level.reset();
    }
}

TEST_F(LevelModes, TimeAttackCompletionFinalScoreAndRecords)
{
    // Raising the first combo start to 100 keeps the multiplier at 1 for the whole run, which
    // makes the points plain: 20 x 50 = 1000.
    CLevel& level =
        Enter('A', 0, game::eGameModeTimeAttack, IntSetting("start_time", 90000) + IntSetting("combo_2x_start", 100));
    Player().m_Scripted = true; // keeps the 90 s
    for (int i = 0; i < 20; ++i)
    {
        level.AddComboScore(50);
    }
    FinishThroughExit();
    EXPECT_EQ(m_World.m_Settings->GetInt("ComboMax"), 20);
    EXPECT_EQ(m_World.m_Settings->GetInt("SecRemaining"), 90);
    // The settings keep the parts for the result page, with the points as collected. The level's
    // own score becomes the final one, and that is what goes into the save as the best score.
    EXPECT_EQ(m_World.m_Settings->GetInt("Score"), 1000);
    EXPECT_EQ(level.GetScore(), 170100000);
    EXPECT_EQ(m_World.m_Save->GetBestScore(0), 170100000);
    EXPECT_TRUE(m_World.m_Settings->GetBool("IsNewRecord"));
    EXPECT_EQ(m_Modes.Of("achievement"),
              (std::vector<std::string>{"achievement DONT_NEED_HELP_1_12", "achievement TIME_ATTACK_ONE_LEVEL_1_21"}));
    EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"page 'main_result_time_attack'", "state menu 0", "save"}));
}

TEST_F(LevelModes, TimeAttackAllLevelsAchievementOnceEveryListedLevelScored)
{
    // Gives every other level that counts a best score; 1 is enough. Index 0 is left out, because
    // the run of A0 below supplies it and so triggers the achievement.
    for (const u32 i : {1u, 2u, 6u, 7u, 8u, 11u})
    {
        m_World.m_Save->SetBestScore(i, 1);
    }
    Enter('A', 0, game::eGameModeTimeAttack, IntSetting("start_time", 60000)).AddComboScore(10);
    FinishThroughExit();
    EXPECT_EQ(m_Modes.Of("achievement").back(), "achievement TIME_ATTACK_ALL_LEVELS_1_20");
}

TEST_F(LevelModes, StoryCompletionAdvancesWithTheNextLevelsLoading)
{
    struct SCase
    {
        char m_Theme;
        s32 m_Level;
        // The expected request with its tip and flag; the level it leads to is named beside each
        // row.
        const char* m_State;
    };
    const SCase cases[] = {
        {'A', 0, "state level 42053653"}, // to C0
        {'C', 0, "state level 42053654"}, // to C1
        {'C', 1, "state level 0"},        // to C4
        {'A', 1, "state level 42020875"}, // to B0
        {'B', 0, "state level 42053655"}, // to B1
        {'A', 5, "state level 0 level"},  // to A2
    };
    for (const SCase& c : cases)
    {
        m_Modes.m_Log.clear();
        Enter(c.m_Theme, c.m_Level, game::eGameModeStory);
        FinishThroughExit();
        // Progress is saved before the next state is asked for, in every row.
        EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"save", c.m_State})) << c.m_Theme << c.m_Level;
        m_Level.reset();
    }
}

TEST_F(LevelModes, StoryProgressOnlyAtTheCurrentIndex)
{
    m_World.m_Save->SetStoryProgress(0);
    Enter('A', 0, game::eGameModeStory);
    FinishThroughExit();
    EXPECT_EQ(m_World.m_Save->GetStoryProgress(), 1);
    EXPECT_TRUE(m_World.m_Save->IsLevelCompleted(0));
    // The selection already points to the next level, C0, which is how the requested level state
    // knows where to go.
    EXPECT_EQ(m_World.m_Settings->GetThemeLetter(), 'C');
    EXPECT_EQ(m_World.m_Settings->m_CurrentLevel, 0);
    m_Level.reset();
    // Replaying A0 later changes no progress; a mode outside 0..2 is story.
    m_World.m_Save->SetStoryProgress(5);
    Enter('A', 0, game::EGameMode(3));
    FinishThroughExit();
    // The progress stands at 5 and A0 is index 0, so the run does not match the current step and
    // the progress stays. The next level is still the one after A0.
    EXPECT_EQ(m_World.m_Save->GetStoryProgress(), 5);
    EXPECT_EQ(m_Modes.Exit().back(), "state level 42053653");
}

TEST_F(LevelModes, LastStoryLevelStartsTheOutro)
{
    // D7 is story index 19, so the progress matches and the level counts as the current one.
    m_World.m_Save->SetStoryProgress(19);
    Enter('D', 7, game::eGameModeStory);
    FinishThroughExit();
    EXPECT_TRUE(m_World.m_Save->IsLevelCompleted(19));
    // There is no step after 19, so the progress does not move on although the level is marked as
    // completed.
    EXPECT_EQ(m_World.m_Save->GetStoryProgress(), 19);
    EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"save", "save", "state outro_video 0"}));
    // Story index 19 never earns the "no help" achievement.
    EXPECT_TRUE(m_Modes.Of("achievement").empty());
}

TEST_F(LevelModes, TutorialOutroPathsByTheRequestedLevel)
{
    // First launch: A0 was asked for, the tutorial (Z1) plays instead.
    m_World.m_Save->SetFirstLaunch(true);
    // Some progress is set beforehand so that its reset to 0 by the tutorial can be seen.
    m_World.m_Save->SetStoryProgress(4);
    CLevel& level = Enter('A', 0, game::eGameModeStory);
    // The theme played differs from the one requested; the outro goes by the requested one to
    // choose where to go next.
    EXPECT_EQ(level.GetTheme(), 'Z');
    level.StartOutro();
    EXPECT_TRUE(RunToExit() < 10000);
    EXPECT_TRUE(level.IsTutorialOutro());
    EXPECT_EQ(m_World.m_Save->GetStoryProgress(), 0);
    EXPECT_FALSE(m_World.m_Save->IsFirstLaunch());
    // The selection is back at the level first asked for, A0, and not at the tutorial.
    EXPECT_EQ(m_World.m_Settings->GetThemeLetter(), 'A');
    EXPECT_EQ(m_World.m_Settings->m_CurrentLevel, 0);
    EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"state intro 0", "save"}));
    m_Level.reset();

    m_Modes.m_Log.clear();
    Enter('Z', 0, game::eGameModeStory).StartOutro();
    RunToExit();
    // The tutorial was requested itself, so there is no level to go on to and the exit leads to
    // the menu.
    EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"page ''", "state menu 0", "save"}));
    m_Level.reset();

    m_Modes.m_Log.clear();
    // Set again, because the outro in the first part of this test cleared the flag.
    m_World.m_Save->SetFirstLaunch(true);
    Enter('C', 1, game::eGameModeSongSelection).StartOutro();
    RunToExit();
    EXPECT_EQ(m_World.m_Settings->GetThemeLetter(), 'C');
    EXPECT_EQ(m_World.m_Settings->m_CurrentLevel, 1);
    // Any other requested level is entered directly, without the intro: the level state with its
    // flag, then the save.
    EXPECT_EQ(m_Modes.Exit(), (std::vector<std::string>{"state level 0 level", "save"}));
}

TEST_F(LevelModes, StartOutroOutsideThemeZIsAPlainCompletion)
{
    Enter('A', 1, game::eGameModeSongSelection).StartOutro();
    RunToExit();
    EXPECT_FALSE(m_Level->IsTutorialOutro());
    EXPECT_EQ(m_Modes.Exit().front(), "page 'main_result'");
}

TEST_F(LevelModes, LevelFinishedFlagEndsTheLevel)
{
    CLevel& level = Enter('A', 1, game::eGameModeSongSelection);
    m_Modes.m_LevelFinished = true;
    // The flag is polled by the update, so one frame is enough to go over to the ending.
    Frame(16);
    EXPECT_EQ(level.GetPlayState(), CLevel::eEnding);
    // The frame that switches to the ending does not count towards its timer.
    EXPECT_EQ(level.GetStateTimerMs(), 0u);
    RunToExit();
    EXPECT_EQ(m_Modes.Exit().front(), "page 'main_result'");
}

TEST_F(LevelModes, LongFirstEndingStepFadesOverNothing)
{
    CLevel& level = Enter('A', 1, game::eGameModeStory);
    level.Quit();
    // The first ending step is longer than the whole wait: the fade is 0,
    // never a wrapped count, and the level leaves in that step.
    Frame(4000);
    EXPECT_EQ(m_Modes.Of("fade_all"), (std::vector<std::string>{"fade_all 0"}));
    EXPECT_TRUE(level.IsUnloaded());
}

TEST_F(LevelModes, BusyTaskManagerKeepsTheSavePending)
{
    auto game = std::make_unique<game::CGame>();
    KPlatformUtility::CSaveManager saves;
    // Leaves the save manager with a running task, so the save at the exit cannot start at once.
    saves.StartTask(1);
    // Lets the request through to the real service; the recording alone would never reach the
    // pending flag.
    m_Modes.m_RealSave = true;
    Enter('A', 1, game::eGameModeSongSelection);
    FinishThroughExit();
    EXPECT_EQ(m_Modes.Exit().back(), "save");
    // The request is remembered on the game object rather than dropped.
    EXPECT_EQ(game->m_ProgressionSavePending, 1);
    // The game object deletes the process-wide managers it finds.
    m_Level.reset();
    (void)m_World.m_Save.release();
    (void)m_World.m_Settings.release();
    (void)m_World.m_Physics.release();
    // Runs after the releases above; otherwise the world's own pointers would delete the same
    // objects a second time.
    game.reset();
}

TEST_F(LevelModes, PlayTimeStopsOnRequest)
{
    CLevel& level = Enter('A', 1, game::eGameModeStory);
    Frame(100);
    level.StopIncInGameTime();
    Frame(100);
    // The first 100 ms were counted before the stop; the second frame adds nothing, though the
    // level keeps running.
    EXPECT_EQ(level.GetInGameTime(), 100u);
}

} // namespace
