// The menu scripting interface on its C++ methods: the record split and its
// "none" values, the display-mode list and its names, the score loop, game
// variables, achievements by number, options and the web links.
#include "jx_app/game/game.h"
#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "tests/support/game_menu_doubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace
{

// Drives the script-facing getters and setters straight from C++ and checks what they return and
// what they leave behind. The fixture builds a services double, a save object and the settings
// before the interface, so these exist first and are destroyed after it. Nothing is handed to the
// interface by the tests: it works on the same objects. Each test either seeds one of them and
// reads through m_Lua, or calls m_Lua and inspects the state or the calls that the double
// recorded.
class LuaInterface : public ::testing::Test
{
protected:
    gametest::CMenuServicesDouble m_Services;
    std::unique_ptr<game::CDefaultSaveObject> m_Save = std::make_unique<game::CDefaultSaveObject>();
    std::unique_ptr<game::CGameSettings> m_Settings = std::make_unique<game::CGameSettings>();
    game::CDefaultLuaInterface m_Lua;
};

TEST_F(LuaInterface, IsTheSingletonWhileItLives)
{
    EXPECT_EQ(&m_Lua, game::CDefaultLuaInterface::GetInstance());
}

TEST_F(LuaInterface, BestTimeSplitsIntoMinutesSecondsAndMilliseconds)
{
    struct SCase
    {
        u32 m_Stored;
        u32 m_Minutes, m_Seconds, m_Milliseconds;
    };
    // 125500 ms is 2 x 60000 with 5500 left over, which gives 5 s and 500 ms; 59999 stays just
    // below a minute. NO_TIME reads as three zeros and is not split like a number.
    const SCase cases[] = {
        {game::CDefaultSaveObject::NO_TIME, 0, 0, 0},
        {125500, 2, 5, 500},
        {125042, 2, 5, 42},
        {59999, 0, 59, 999},
    };
    for (const SCase& c : cases)
    {
        m_Save->SetBestTime(3, c.m_Stored);
        EXPECT_EQ(c.m_Minutes, m_Lua.GetBestTimeMn(3)) << c.m_Stored;
        EXPECT_EQ(c.m_Seconds, m_Lua.GetBestTimeSec(3)) << c.m_Stored;
        EXPECT_EQ(c.m_Milliseconds, m_Lua.GetBestTimeMSec(3)) << c.m_Stored;
    }
}

TEST_F(LuaInterface, RecordsWithoutARunReadAsNone)
{
    // The none count is the largest u32, so it cannot be mistaken for a run with 0 fails. The time
    // getters answer 0 instead.
    EXPECT_EQ(4294967295u, m_Lua.GetFailCount(7));
    EXPECT_EQ(0u, m_Lua.GetLastTimeMn());
    EXPECT_EQ(0u, m_Lua.GetLastTimeSec());
    EXPECT_EQ(0u, m_Lua.GetLastTimeMSec());
    EXPECT_EQ(4294967295u, m_Lua.GetLastFailCount());
    // 61001 is 60000 + 1000 + 1, so each getter has to take the larger units off first to answer
    // 1.
    m_Settings->m_LastRunTime = 61001;
    m_Settings->m_LastRunFailCount = 3;
    EXPECT_EQ(1u, m_Lua.GetLastTimeMn());
    EXPECT_EQ(1u, m_Lua.GetLastTimeSec());
    EXPECT_EQ(1u, m_Lua.GetLastTimeMSec());
    EXPECT_EQ(3u, m_Lua.GetLastFailCount());
    // 5000000000 is above the u32 limit of 4294967295; cut to 32 bits it would read as 705032704.
    m_Save->SetBestScore(4, 5000000000ll);
    EXPECT_EQ(5000000000ull, m_Lua.GetBestScore(4));
}

// Script numbers outside the 100 records give the none answers, whatever
// lies beside the table.
TEST_F(LuaInterface, RecordIndicesOutsideTheTableGiveNone)
{
    // Every record gets values unlike none, so an index that was clamped or that hit a neighbour
    // would show up as 2 fails or score 9.
    for (u32 i = 0; i < 100; ++i)
    {
        m_Save->SetBestTime(i, 125500);
        m_Save->SetFailCount(i, 2);
        m_Save->SetBestScore(i, 9);
    }
    for (s32 level : {-1, 100, 1000000, std::numeric_limits<s32>::min()})
    {
        EXPECT_EQ(0u, m_Lua.GetBestTimeMn(level)) << level;
        EXPECT_EQ(0u, m_Lua.GetBestTimeSec(level)) << level;
        EXPECT_EQ(0u, m_Lua.GetBestTimeMSec(level)) << level;
        EXPECT_EQ(4294967295u, m_Lua.GetFailCount(level)) << level;
        EXPECT_EQ(0u, m_Lua.GetBestScore(level)) << level;
    }
    EXPECT_EQ(2u, m_Lua.GetFailCount(99));
}

TEST_F(LuaInterface, ModeListKeeps32BitModesWithinTheDesktop)
{
    // Of these modes 640 x 480 x 16 goes for its depth, 2560 x 1440 for both sides and 1920 x 1200
    // for its height alone. An index counts the modes kept, not the adapter's: 1920 x 1080 is
    // adapter entry 5 but index 2.
    m_Services.m_Desktop = {1920, 1080, 32};
    m_Services.m_Modes = {{640, 480, 16},   {640, 480, 32},   {1280, 720, 32},
                          {2560, 1440, 32}, {1920, 1200, 32}, {1920, 1080, 32}};
    EXPECT_EQ(3u, m_Lua.GetResolutionCount());
    EXPECT_STREQ("640 x 480", m_Lua.GetResolutionName(0));
    EXPECT_STREQ("1280 x 720", m_Lua.GetResolutionName(1));
    EXPECT_STREQ("1920 x 1080", m_Lua.GetResolutionName(2));
    // Past the list (or before it): an empty name and no mode.
    EXPECT_STREQ("", m_Lua.GetResolutionName(3));
    EXPECT_STREQ("", m_Lua.GetResolutionName(-1));
    game::SMenuDisplayMode mode;
    EXPECT_FALSE(m_Lua.FindResolution(3, &mode));
}

TEST_F(LuaInterface, OnlyTheFirstHundredAdapterModesAreRead)
{
    // The hundred 16-bit modes use up the whole read limit. The limit counts modes read, not modes
    // kept, so the 32-bit mode in place 101 is not reached.
    m_Services.m_Modes.assign(100, {800, 600, 16});
    m_Services.m_Modes.push_back({1280, 720, 32});
    EXPECT_EQ(0u, m_Lua.GetResolutionCount());
}

TEST_F(LuaInterface, InitFromDisplayPicksTheBackBufferModeAndWindowedFlag)
{
    m_Services.m_Modes = {{1280, 720, 32}, {1600, 900, 32}};
    // The last argument has the opposite sense of the getter: false here reads back as windowed.
    // The index is found by matching the back buffer size against the mode list.
    m_Lua.InitFromDisplay(1600, 900, false);
    EXPECT_EQ(1, m_Lua.GetCurrentResolutionIdx());
    EXPECT_TRUE(m_Lua.GetWindowedMode());
}

TEST_F(LuaInterface, ScoreLoopStopsOnlyTheLastLiveLoop)
{
    m_Lua.StopScoreSFX();
    EXPECT_TRUE(m_Services.m_Stops.empty());
    m_Lua.StartScoreSFX();
    // The interface remembers one handle, so the second start replaces the first. The first loop
    // goes on playing and a later stop no longer reaches it, which is what the last expectation
    // pins down.
    const u32 first = m_Lua.GetScoreSoundHandle();
    m_Lua.StartScoreSFX();
    const u32 second = m_Lua.GetScoreSoundHandle();
    EXPECT_EQ(u32('TASC'), m_Services.m_Sounds[second].m_Id);
    EXPECT_TRUE(m_Services.m_Sounds[second].m_Loop);
    m_Lua.StopScoreSFX();
    m_Lua.StopScoreSFX(); // the loop has gone: nothing more
    ASSERT_EQ(1u, m_Services.m_Stops.size());
    EXPECT_EQ(second, m_Services.m_Stops[0].m_Handle);
    EXPECT_EQ(100u, m_Services.m_Stops[0].m_FadeMs);
    EXPECT_TRUE(m_Services.IsSoundAlive(first));
}

TEST_F(LuaInterface, MenuSoundsShareTheirEffects)
{
    using F = void (game::CDefaultLuaInterface::*)();
    const std::pair<F, u32> cases[] = {
        {&game::CDefaultLuaInterface::PlaySelectSFX, 'MEVA'},    {&game::CDefaultLuaInterface::PlayBackSFX, 'MEVA'},
        {&game::CDefaultLuaInterface::PlayMoveSFX, 'MEMO'},      {&game::CDefaultLuaInterface::PlayMoveLeftSFX, 'MEMO'},
        {&game::CDefaultLuaInterface::PlayMoveRightSFX, 'MEMO'}, {&game::CDefaultLuaInterface::PlayMoveUpSFX, 'MEMO'},
        {&game::CDefaultLuaInterface::PlayMoveDownSFX, 'MEMO'},  {&game::CDefaultLuaInterface::PlayLeftRight, 'MDWN'},
        {&game::CDefaultLuaInterface::PlayNewRecordSFX, 'TARE'},
    };
    for (const auto& c : cases)
    {
        (m_Lua.*c.first)();
        // The newest sound is the one just below the next free handle.
        const auto& played = m_Services.m_Sounds[m_Services.m_NextHandle - 1];
        EXPECT_EQ(c.second, played.m_Id);
        EXPECT_FALSE(played.m_Loop);
        EXPECT_FLOAT_EQ(1.0f, played.m_Volume);
    }
}

TEST_F(LuaInterface, SetIntTruncatesTowardZeroAndRefusesWhatDoesNotFit)
{
    // Truncation differs from rounding down only below zero: -2.9 gives -2, where a floor would
    // give -3.
    m_Lua.SetInt("Score", 7.9);
    EXPECT_EQ(7, m_Lua.GetInt("Score"));
    m_Lua.SetInt("Score", -2.9);
    EXPECT_EQ(-2, m_Lua.GetInt("Score"));
    // Converting NaN or a value outside the s32 range to an integer is undefined in C++, so such
    // numbers are refused and the earlier -2 stays.
    for (f64 bad : {std::nan(""), 3e9, -3e9, std::numeric_limits<f64>::infinity()})
    {
        m_Lua.SetInt("Score", bad);
        EXPECT_EQ(-2, m_Lua.GetInt("Score")) << bad;
    }
    EXPECT_EQ(0, m_Lua.GetInt("Never"));
    EXPECT_FALSE(m_Lua.GetBool("Never"));
}

TEST_F(LuaInterface, AchievementNumbersStartAtOne)
{
    m_Services.m_Unlocked.insert(4);
    // Index 4 was unlocked above, so number 5 makes no new call. 0 and 26 would be indices -1 and
    // 25, just outside on either side.
    for (s32 n : {1, 0, -5, 26, 5, 25})
    {
        m_Lua.UnlockAchievementLua(n);
    }
    // 1 -> index 0; 5 was unlocked already; 25 -> index 24; others outside.
    EXPECT_EQ((std::vector<s32>{0, 24}), m_Services.m_UnlockCalls);
}

TEST_F(LuaInterface, OptionSettersMarkDirtyOnlyOnChange)
{
    // Writing back the value just read must not mark the options dirty.
    m_Lua.SetUseVibrations(m_Lua.GetUseVibrations());
    m_Lua.SetMainVolume(m_Lua.GetMainVolume());
    EXPECT_FALSE(m_Save->AreOptionsDirty());
    m_Lua.SetMainVolume(0.25f);
    EXPECT_TRUE(m_Save->AreOptionsDirty());
    EXPECT_FLOAT_EQ(0.25f, m_Lua.GetMainVolume());
    // The names cross over here: the main volume reaches the services as the effects volume, while
    // the music volume below arrives as their main volume.
    EXPECT_FLOAT_EQ(0.25f, m_Services.m_EffectsVolume);
    m_Lua.SetMainMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(0.5f, m_Lua.GetMainMusicVolume());
    EXPECT_FLOAT_EQ(0.5f, m_Services.m_MainVolume);
}

TEST_F(LuaInterface, WindowedChoiceSetsTheFullScreenFlagOnly)
{
    game::SetFullScreenFlag(true);
    m_Lua.SetWindowedMode(true);
    EXPECT_TRUE(m_Lua.GetWindowedMode());
    EXPECT_FALSE(game::IsFullScreenFlag());
    // The choice changes only the flag; no display mode is applied until something asks for it.
    EXPECT_TRUE(m_Services.m_Applied.empty());
    m_Lua.SetWindowedMode(false);
    EXPECT_TRUE(game::IsFullScreenFlag());
}

TEST_F(LuaInterface, WebLinksOpenOnlyOurHttpAddresses)
{
    m_Lua.ShowFacebookPage(); // no address set: nothing
    m_Lua.ShowBuyPage();
    EXPECT_TRUE(m_Services.m_Pages.empty());
    EXPECT_EQ(0u, m_Services.m_Minimised);

    // An address that is not http or https opens nothing, and the window is not minimised for it
    // either.
    m_Lua.SetWebAddress(game::CDefaultLuaInterface::eWebBuy, "file:///etc/passwd");
    m_Lua.ShowBuyPage();
    EXPECT_TRUE(m_Services.m_Pages.empty());
    EXPECT_EQ(0u, m_Services.m_Minimised);

    m_Lua.SetWebAddress(game::CDefaultLuaInterface::eWebTwitter, "https://example.org/t");
    m_Lua.SetWebAddress(game::CDefaultLuaInterface::eWebGreenlight, "http://example.org/greenlight");
    m_Lua.ShowTwitterPage();
    // Opening this page leaves the window as it is; the greenlight page is the one that minimises
    // it.
    EXPECT_EQ(0u, m_Services.m_Minimised);
    m_Lua.ShowGreenlightPage();
    EXPECT_EQ(1u, m_Services.m_Minimised);
    EXPECT_EQ((std::vector<std::string>{"https://example.org/t", "http://example.org/greenlight"}), m_Services.m_Pages);
}

} // namespace
