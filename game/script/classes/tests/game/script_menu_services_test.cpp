// game.CDefaultLuaInterface: its table, the time split and the records
// outside the table, options and their changed flag, the score loop, the
// display-mode list, game variables, achievements, web links, the image
// quality name cut at a character, and the instances of an object that is
// gone.
#include "jx_script_classes/game/script_menu.h"
#include "tests/support/script_classes_fixture.h"
#include "tests/support/script_menu_fakes.h"

#include "jx_app/game/game.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "jx_core/file/jx_file.h"
#include "lng/lng.h"
#include "ui/text/jx_text_manager.h"

#include <filesystem>
#include <fstream>

namespace
{

using ScriptClassesTest::CRecordingMenuServices;
using ScriptClassesTest::FourCC;
using ScriptClassesTest::ScriptClasses;

// Lua text passed to Run drives a real save, settings and menu object, while a recording services
// object stands where sounds, display modes, web pages and achievements would be. Tests cross from
// one side to the other: a Lua call is checked in m_Save, m_Settings or the lists in m_Services,
// and a value set in C++ is read back through Lua.
class MenuServicesClass : public ScriptClasses
{
protected:
    // The base comes first because the last line already runs Lua. The services are registered
    // before the menu object exists, so nothing built here sees a missing one.
    void SetUp() override
    {
        ScriptClasses::SetUp();
        game::SetMenuServices(&m_Services);
        m_Save = std::make_unique<game::CDefaultSaveObject>();
        m_Settings = std::make_unique<game::CGameSettings>();
        m_Menu = std::make_unique<game::CDefaultLuaInterface>();
        // i is a Lua global, so later Run, Number and Bool texts can use it. It has to be fetched
        // after m_Menu is built, since GetInstance gives nil without an object.
        Run("i = game.CDefaultLuaInterface.GetInstance()");
    }
    // Undoes SetUp in reverse. The explicit resets matter: left to the member destructors, the
    // objects would outlive both the services registration and the base's TearDown.
    void TearDown() override
    {
        m_Menu.reset();
        m_Settings.reset();
        m_Save.reset();
        // The registered pointer aims at a member of this fixture, and gtest builds a new fixture
        // for each test, so a pointer left in place would dangle.
        game::SetMenuServices(nullptr);
        ScriptClasses::TearDown();
    }

    // Registered by address, so it must outlive the registration. Being declared first, it is also
    // destroyed after the three objects below.
    CRecordingMenuServices m_Services;
    std::unique_ptr<game::CDefaultSaveObject> m_Save;
    std::unique_ptr<game::CGameSettings> m_Settings;
    // Held by pointer so that a test can destroy the menu object halfway and watch what Lua then
    // gets.
    std::unique_ptr<game::CDefaultLuaInterface> m_Menu;
};

// The vectors are compared whole, so order and duplicates count as well as names. Adding, renaming
// or moving a method in the table needs the same change in this list.
TEST_F(MenuServicesClass, TableHoldsTheStaticAndTheSixtyMethodsOnce)
{
    const std::vector<std::string> expected = {"PlaySelectSFX",
                                               "PlayBackSFX",
                                               "PlayMoveSFX",
                                               "PlayMoveLeftSFX",
                                               "PlayMoveRightSFX",
                                               "PlayMoveUpSFX",
                                               "PlayMoveDownSFX",
                                               "PlayLeftRight",
                                               "PlayNewRecordSFX",
                                               "StartScoreSFX",
                                               "StopScoreSFX",
                                               "SetMainVolume",
                                               "SetMainMusicVolume",
                                               "SetCharacterMusicVolume",
                                               "SetEnvMusicVolume",
                                               "GetMainVolume",
                                               "GetMainMusicVolume",
                                               "GetCharacterMusicVolume",
                                               "GetEnvMusicVolume",
                                               "IsForRelease",
                                               "GetControllerCount",
                                               "ShowFacebookPage",
                                               "ShowTwitterPage",
                                               "ShowGreenlightPage",
                                               "ShowBuyPage",
                                               "ShowQuorlanPage",
                                               "SetResolutionIdx",
                                               "SetImageQualityIdx",
                                               "GetCurrentResolutionIdx",
                                               "GetCurrentImageQualityIdx",
                                               "GetActivateHelpAtStart",
                                               "SetActivateHelpAtStart",
                                               "GetBestTimeMn",
                                               "GetBestTimeSec",
                                               "GetBestTimeMSec",
                                               "GetFailCount",
                                               "GetBestScore",
                                               "GetLastTimeMn",
                                               "GetLastTimeSec",
                                               "GetLastTimeMSec",
                                               "GetLastFailCount",
                                               "GetUseVibrations",
                                               "SetUseVibrations",
                                               "GetHelpUseVibrations",
                                               "SetHelpUseVibrations",
                                               "GetHelpUseVisual",
                                               "SetHelpUseVisual",
                                               "GetResolutionCount",
                                               "GetResolutionName",
                                               "GetImageQualityName",
                                               "SetWindowedMode",
                                               "GetWindowedMode",
                                               "SetVSync",
                                               "GetVSync",
                                               "GetInt",
                                               "GetBool",
                                               "SetInt",
                                               "UnlockAchievementLua",
                                               "SetLastLevelLaunched",
                                               "GetLastLevelLaunched"};
    // Counts the expected list itself, so a method removed from both the table and the list still
    // fails here.
    EXPECT_EQ(60u, expected.size());
    EXPECT_EQ(expected, MethodNames<game::CDefaultLuaInterface>());
    EXPECT_TRUE(EachMethodHasOneOverload<game::CDefaultLuaInterface>());
    EXPECT_EQ(std::vector<std::string>{"GetInstance"}, StaticNames<game::CDefaultLuaInterface>());
    // The class must be reachable by its dotted name and by the flat one with two underscores, and
    // it has no parent class.
    EXPECT_TRUE(Bool("game.CDefaultLuaInterface == game__CDefaultLuaInterface and "
                     "game.CDefaultLuaInterface.__ParentName == ''"));
    // Calling the class like a constructor yields nil, so a script obtains its object through
    // GetInstance.
    EXPECT_TRUE(IsNil("game.CDefaultLuaInterface()"));
}

// The colon form passes the class table as an extra first argument, which must not disturb the
// result. The comparison is on slot 1 of the two instances, so it does not depend on GetInstance
// returning the same Lua table twice.
TEST_F(MenuServicesClass, GetInstanceBeforeTheObjectAndWithAColon)
{
    EXPECT_TRUE(Bool("game.CDefaultLuaInterface:GetInstance()[1] == i[1]"));
    // TearDown resets this pointer again, which does nothing on an empty one.
    m_Menu.reset();
    EXPECT_TRUE(IsNil("game.CDefaultLuaInterface.GetInstance()"));
}

TEST_F(MenuServicesClass, RecordsSplitTheTimeAndLevelsOutsideTheTableHaveNone)
{
    // 125042 ms in total, which the three getters must split into 2 minutes, 5 seconds and 42
    // milliseconds.
    m_Save->SetBestTime(5, 2 * 60000 + 5 * 1000 + 42);
    m_Save->SetFailCount(5, 3);
    // 2^40 + 7 does not fit in 32 bits, so a narrowed score would show. It is still below 2^53, so
    // a Lua double holds it exactly and the equality check is fair.
    m_Save->SetBestScore(5, (s64(1) << 40) + 7);
    // Level 99 gets a time but no fail count or score, so its row mixes a real time (61001 ms is
    // 1, 1 and 1) with the values read when nothing was recorded.
    m_Save->SetBestTime(99, 61001);
    // The level is Lua source text, not a number, so a row can hold a fraction or a value too
    // large for an integer. 5.9 reads the record of level 5, and 1e11 must come out as no record
    // instead of wrapping onto some real level.
    struct SCase
    {
        const char* m_Level;
        // 4294967295 is the largest unsigned 32-bit value and marks a missing fail count. It is
        // expected as a positive number, not as -1.
        f64 m_Mn, m_Sec, m_MSec, m_Fails, m_Score;
    } cases[] = {
        {"5", 2, 5, 42, 3, f64((s64(1) << 40) + 7)},
        {"5.9", 2, 5, 42, 3, f64((s64(1) << 40) + 7)},
        {"99", 1, 1, 1, 4294967295.0, 0},
        {"6", 0, 0, 0, 4294967295.0, 0}, // never played
        {"100", 0, 0, 0, 4294967295.0, 0},
        {"-1", 0, 0, 0, 4294967295.0, 0},
        {"1e11", 0, 0, 0, 4294967295.0, 0},
    };
    for (const SCase& c : cases)
    {
        const std::string l = std::string("(") + c.m_Level + ")";
        EXPECT_EQ(c.m_Mn, Number("i:GetBestTimeMn" + l)) << c.m_Level;
        EXPECT_EQ(c.m_Sec, Number("i:GetBestTimeSec" + l)) << c.m_Level;
        EXPECT_EQ(c.m_MSec, Number("i:GetBestTimeMSec" + l)) << c.m_Level;
        EXPECT_EQ(c.m_Fails, Number("i:GetFailCount" + l)) << c.m_Level;
        EXPECT_EQ(c.m_Score, Number("i:GetBestScore" + l)) << c.m_Level;
    }
    // Before any run.
    EXPECT_EQ(0, Number("i:GetLastTimeMn() + i:GetLastTimeSec() + i:GetLastTimeMSec()"));
    // With no run yet the fail count is the missing mark, not 0, which keeps it apart from a run
    // without fails.
    EXPECT_EQ(4294967295.0, Number("i:GetLastFailCount()"));
    // The same 125042 ms as the best time above, now set directly in the settings: 125042 / 60000
    // gives 2, and the remaining 5042 ms give 5 and 42.
    m_Settings->m_LastRunTime = 125042;
    m_Settings->m_LastRunFailCount = 2;
    EXPECT_EQ(2, Number("i:GetLastTimeMn()"));
    EXPECT_EQ(5, Number("i:GetLastTimeSec()"));
    EXPECT_EQ(42, Number("i:GetLastTimeMSec()"));
    EXPECT_EQ(2, Number("i:GetLastFailCount()"));
}

TEST_F(MenuServicesClass, OptionsConvertTheirArgumentsAndKeepTheChangedFlagForEqualValues)
{
    // Equal values leave the flag down.
    Run("i:SetMainVolume(i:GetMainVolume()) i:SetCharacterMusicVolume(1) i:SetEnvMusicVolume(1)"
        " i:SetUseVibrations(true) i:SetHelpUseVisual(true) i:SetActivateHelpAtStart(false)"
        " i:SetImageQualityIdx(2)");
    // This holds only while the literals above match the defaults of a new save object: volumes at
    // 1, vibrations and visual help on, help at start off, image quality 2. Changing one of those
    // defaults means changing the literal too.
    EXPECT_FALSE(m_Save->AreOptionsDirty());
    // Forgets whatever the calls above recorded, so that the list checked after the loop starts
    // with the first row of the table.
    m_Services.m_EffectsVolumes.clear();
    // Rows are a setter and the getter read straight after it. The fractions used are exact in
    // binary, so they survive the trip through f32 and can be compared for equality. The index
    // -3.5 is stored as -3: it is cut toward zero, and the setter keeps it although it names no
    // mode.
    struct SCase
    {
        const char* m_Set;
        const char* m_Get;
        f64 m_Number;
    } numbers[] = {
        {"i:SetMainVolume('loud')", "i:GetMainVolume()", 0.0}, // not a number: 0
        {"i:SetMainVolume(0.5)", "i:GetMainVolume()", 0.5},
        {"i:SetMainMusicVolume(0.25)", "i:GetMainMusicVolume()", 0.25},
        {"i:SetCharacterMusicVolume('0.75')", "i:GetCharacterMusicVolume()", 0.75},
        {"i:SetEnvMusicVolume(0.125)", "i:GetEnvMusicVolume()", 0.125},
        {"i:SetImageQualityIdx(1.9)", "i:GetCurrentImageQualityIdx()", 1},
        {"i:SetResolutionIdx(-3.5)", "i:GetCurrentResolutionIdx()", -3},
        {"i:SetLastLevelLaunched(12)", "i:GetLastLevelLaunched()", 12},
    };
    for (const SCase& c : numbers)
    {
        Run(c.m_Set);
        EXPECT_EQ(c.m_Number, Number(c.m_Get)) << c.m_Set;
    }
    EXPECT_TRUE(m_Save->AreOptionsDirty());
    // Both SetMainVolume rows arrive in order, including the 0 made from 'loud'. Note where the
    // calls land: SetMainVolume drives the effects volume, and SetMainMusicVolume drives the main
    // one checked on the next line.
    EXPECT_EQ(std::vector<f32>({0.0f, 0.5f}), m_Services.m_EffectsVolumes);
    EXPECT_EQ(std::vector<f32>({0.25f}), m_Services.m_MainVolumes);
    // Order matters for the two SetUseVibrations rows: the first turns the option off, so the
    // second proves that the number 1 really turns it on again.
    struct SFlag
    {
        const char* m_Set;
        const char* m_Get;
        bool m_Value;
    } flags[] = {
        {"i:SetUseVibrations(false)", "i:GetUseVibrations()", false},
        {"i:SetUseVibrations(1)", "i:GetUseVibrations()", true}, // any value but nil and false
        {"i:SetHelpUseVibrations(false)", "i:GetHelpUseVibrations()", false},
        {"i:SetHelpUseVisual(nil)", "i:GetHelpUseVisual()", false},
        {"i:SetActivateHelpAtStart(true)", "i:GetActivateHelpAtStart()", true},
        {"i:SetVSync(false)", "i:GetVSync()", false},
        {"i:SetWindowedMode(true)", "i:GetWindowedMode()", true},
    };
    for (const SFlag& c : flags)
    {
        Run(c.m_Set);
        EXPECT_EQ(c.m_Value, Bool(c.m_Get)) << c.m_Set;
    }
    // The last row switched to windowed mode, and the full-screen flag is its opposite. Switching
    // back below must raise it again.
    EXPECT_FALSE(game::IsFullScreenFlag());
    Run("i:SetWindowedMode(false)");
    EXPECT_TRUE(game::IsFullScreenFlag());
    EXPECT_TRUE(Bool("i:IsForRelease()"));
}

TEST_F(MenuServicesClass, GameVariablesTruncateTowardZero)
{
    // A name that was never set reads as 0 and false, not as nil.
    EXPECT_EQ(0, Number("i:GetInt('never')"));
    EXPECT_FALSE(Bool("i:GetBool('never')"));
    // The rows overwrite one variable in turn. -2.9 is the telling case: cutting toward zero gives
    // -2, where rounding down would give -3. The inner quotes in '7' make it a Lua string, which
    // is converted to a number.
    struct SCase
    {
        const char* m_Value;
        f64 m_Stored;
    } cases[] = {{"5", 5}, {"2.9", 2}, {"-2.9", -2}, {"'7'", 7}};
    for (const SCase& c : cases)
    {
        Run(std::string("i:SetInt('v', ") + c.m_Value + ")");
        EXPECT_EQ(c.m_Stored, Number("i:GetInt('v')")) << c.m_Value;
    }
    // The value left by the last row is visible from C++, so Lua and the settings object share one
    // store.
    EXPECT_EQ(7, m_Settings->GetInt("v"));
}

TEST_F(MenuServicesClass, MenuSoundsAndTheScoreLoop)
{
    Run("i:PlaySelectSFX() i:PlayBackSFX() i:PlayMoveSFX() i:PlayMoveLeftSFX() i:PlayMoveRightSFX()"
        " i:PlayMoveUpSFX() i:PlayMoveDownSFX() i:PlayLeftRight() i:PlayNewRecordSFX()");
    const u32 meva = FourCC("MEVA"), memo = FourCC("MEMO");
    // One code per call, in call order: select and back share one sound, the five move calls share
    // another, and the last two have their own.
    EXPECT_EQ(std::vector<u32>({meva, meva, memo, memo, memo, memo, memo, FourCC("MDWN"), FourCC("TARE")}),
              m_Services.m_Sfx);
    EXPECT_EQ(std::vector<f32>(9, 1.0f), m_Services.m_SfxVolumes);
    // A second start stops the first loop (100 ms), the stop then the second.
    Run("i:StartScoreSFX()");
    // Must be read before the second start, which replaces the handle kept by the menu object.
    const u32 first = m_Menu->GetScoreSoundHandle();
    Run("i:StartScoreSFX()");
    const u32 second = m_Menu->GetScoreSoundHandle();
    EXPECT_EQ(std::vector<u32>({FourCC("TASC"), FourCC("TASC")}), m_Services.m_Loops);
    // ASSERT rather than EXPECT, because the next lines index the vector and would read past its
    // end if it were empty.
    ASSERT_EQ(1u, m_Services.m_Stops.size());
    EXPECT_EQ(first, m_Services.m_Stops[0].m_Handle);
    EXPECT_EQ(100u, m_Services.m_Stops[0].m_Fade);
    // The second stop finds no loop left, so the total goes from 1 to 2 and not to 3.
    Run("i:StopScoreSFX() i:StopScoreSFX()");
    ASSERT_EQ(2u, m_Services.m_Stops.size());
    EXPECT_EQ(second, m_Services.m_Stops[1].m_Handle);
    EXPECT_TRUE(m_Services.m_Alive.empty());
    // A loop that cannot start leaves handle 0, which stops nothing.
    m_Services.m_SilentCode = FourCC("TASC");
    Run("i:StartScoreSFX() i:StopScoreSFX()");
    EXPECT_EQ(0u, m_Menu->GetScoreSoundHandle());
    // Still the two stops from before: with handle 0 the stop call does not reach the services.
    EXPECT_EQ(2u, m_Services.m_Stops.size());
}

TEST_F(MenuServicesClass, ResolutionListFiltersAndIndicesOutsideItHaveNoMode)
{
    // Against a 1920 x 1080 desktop at 32 bits, 2560 x 1440 is too large and 1920 x 1200 too tall,
    // and the 16-bit 800 x 600 mode is dropped as well. Two modes remain.
    m_Services.m_Modes = {{1280, 720, 32}, {800, 600, 16}, {2560, 1440, 32}, {1920, 1080, 32}, {1920, 1200, 32}};
    m_Services.m_Desktop = {1920, 1080, 32};
    EXPECT_EQ(2, Number("i:GetResolutionCount()"));
    EXPECT_EQ("1280 x 720", Text("i:GetResolutionName(0)"));
    // Indices count in the filtered list: 1.7 is cut to 1, which is 1920 x 1080, although that
    // mode stands fourth in m_Modes.
    EXPECT_EQ("1920 x 1080", Text("i:GetResolutionName(1.7)"));
    // Outside the list no mode is named; a non-number reads as index 0.
    const std::pair<const char*, const char*> names[] = {{"2", ""}, {"-1", ""}, {"1e12", ""}, {"'x'", "1280 x 720"}};
    for (const auto& n : names)
        EXPECT_EQ(n.second, Text(std::string("i:GetResolutionName(") + n.first + ")")) << n.first;
    // An all-zero desktop mode leaves the list empty, so the count is 0.
    m_Services.m_Desktop = {};
    EXPECT_EQ(0, Number("i:GetResolutionCount()"));
    m_Services.m_Pads = 3;
    EXPECT_EQ(3, Number("i:GetControllerCount()"));
}

TEST_F(MenuServicesClass, AchievementsFromOneAndWebPagesWithTheirMinimise)
{
    // Lua numbers achievements from 1 and the services from 0, so 5 arrives as 4. The numbers 0
    // and 26 reach nothing, and 5 and 5.5 together leave a single recorded call.
    Run("i:UnlockAchievementLua(0) i:UnlockAchievementLua(26) i:UnlockAchievementLua(5) i:UnlockAchievementLua(5.5)");
    EXPECT_EQ(std::vector<s32>{4}, m_Services.m_UnlockCalls);
    m_Menu->SetWebAddress(game::CDefaultLuaInterface::eWebFacebook, "https://example.org/f");
    m_Menu->SetWebAddress(game::CDefaultLuaInterface::eWebTwitter, "https://example.org/t");
    m_Menu->SetWebAddress(game::CDefaultLuaInterface::eWebGreenlight, "https://example.org/greenlight");
    m_Menu->SetWebAddress(game::CDefaultLuaInterface::eWebBuy, "https://example.org/buy");
    m_Menu->SetWebAddress(game::CDefaultLuaInterface::eWebHome, "https://example.org/");
    Run("i:ShowFacebookPage() i:ShowTwitterPage()");
    EXPECT_EQ(std::vector<std::string>({"open", "open"}), m_Services.m_Steps);
    // Clears the steps but not m_Opened, which goes on collecting and is compared at the end with
    // the addresses of all five calls.
    m_Services.m_Steps.clear();
    Run("i:ShowGreenlightPage() i:ShowBuyPage() i:ShowQuorlanPage()");
    // For these three pages the window is minimised before the page opens, while the two above
    // just open theirs.
    EXPECT_EQ(std::vector<std::string>({"minimise", "open", "minimise", "open", "minimise", "open"}),
              m_Services.m_Steps);
    EXPECT_EQ(
        std::vector<std::string>({"https://example.org/f", "https://example.org/t", "https://example.org/greenlight",
                                  "https://example.org/buy", "https://example.org/"}),
        m_Services.m_Opened);
}

TEST_F(MenuServicesClass, ImageQualityNameIsCutAtACharacterBoundary)
{
    char folder[KFILE_MAX_PATH];
    ASSERT_TRUE(KCreateTempFolder(folder, sizeof folder));
    // The engine functions take the folder as given, while the standard library calls get it
    // without its first two characters.
    const std::string os = std::string(folder).substr(2);
    // Copied into a string, so it stays valid after the root changes and can be put back at the
    // end.
    const std::string previous = KGetDataRoot();
    KSetDataRoot(folder);
    JxLng::SSource source;
    // 254 bytes and a two-byte character: the 255-byte buffer ends inside it.
    source.m_Texts.push_back({game::CDefaultLuaInterface::TEXT_QUALITY_LOW, {{std::string(254, 'a') + "\xC3\xA9"}}});
    source.m_Texts.push_back({game::CDefaultLuaInterface::TEXT_QUALITY_HIGH, {{"High \xC3\xA9t\xC3\xA9"}}});
    const std::vector<u8> bytes = JxLng::Build(source);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before LoadTextFile reads it. No separator is added, so the folder path has to end in one.
    std::ofstream(os + "q.lng", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto text = std::make_unique<CKTextManager>();
    EXPECT_NE(0u, text->LoadTextFile("q.lng"));
    // The argument is 0, yet the high quality name comes back, because the stored option still has
    // its default of 2. The two-byte characters of a short name pass through unchanged.
    EXPECT_EQ("High \xC3\xA9t\xC3\xA9", Text("i:GetImageQualityName(0)"));
    Run("i:SetImageQualityIdx(0)");
    // The name follows the stored option, not the argument.
    EXPECT_EQ(std::string(254, 'a'), Text("i:GetImageQualityName(2)"));
    // The text manager goes first, then the old data root returns, and the folder is deleted once
    // nothing points at it.
    text.reset();
    KSetDataRoot(previous.c_str());
    std::filesystem::remove_all(os);
}

TEST_F(MenuServicesClass, KeptInstanceOfAGoneObjectIsRefusedAndMenuReachesTheLiveOne)
{
    // Menu holds the class table, not an instance. A colon call on it passes that table as self,
    // and the method then works on whichever object is alive at the time, while i stays tied to
    // the object it was fetched from.
    Run("Menu = game.CDefaultLuaInterface Menu:SetMainVolume(0.5)");
    EXPECT_FLOAT_EQ(0.5f, m_Save->GetEffectsVolume());
    m_Menu.reset();
    EXPECT_TRUE(IsNil("i:GetMainVolume()"));
    EXPECT_TRUE(IsNil("Menu:GetMainVolume()"));
    // Setters on a gone object must have no effect: the checks below find the volume still at 0.5
    // and no loop started.
    Run("i:SetMainVolume(0.75) i:StartScoreSFX() Menu:SetLastLevelLaunched(3)");
    EXPECT_FLOAT_EQ(0.5f, m_Save->GetEffectsVolume());
    EXPECT_TRUE(m_Services.m_Loops.empty());
    m_Menu = std::make_unique<game::CDefaultLuaInterface>();
    // The 3 sent while no object existed was not kept for the new one.
    EXPECT_EQ(0, Number("Menu:GetLastLevelLaunched()"));
    // A dot call passes no self at all and still reaches the live object. The volume is still 0.5
    // because m_Save outlived the first menu object.
    EXPECT_EQ(0.5, Number("game.CDefaultLuaInterface.GetMainVolume()"));
}

} // namespace
