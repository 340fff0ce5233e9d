// The game's platform hooks: the file-error policy (fatal cases in a child
// process), the pause on deactivation only in a running level, the save
// icon's blink and place, the save-warning text and the language filter.
#include "jx_app/fatal/game_fatal.h"
#include "jx_app/game/game.h"
#include "jx_app/platform/game_platform_hooks.h"
#include "tests/support/game_test_doubles.h"

#include "host/win/host_message_box.h"
#include "test_common/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace
{

// Calls the platform hooks directly and compares their answers with tables; calls that end the
// process run in a child, whose exit code and error text are read back. The child has to call
// QuietHooks before the fatal call, so that no message box waits for a user. For the pause, a
// small state template plays either a level or a menu and counts how often it is paused. The
// callbacks are handed no game there and find the live one themselves.
void QuietHooks()
{
    JxHost::Win::MessageBox::SetPolicy(JxHost::Win::BoxPolicy::Never);
}

TEST(PlatformHooks, FileErrorPolicy)
{
    // With the flag set, any of the paths is fatal. Without it, only a path that ends in .jxp in
    // either case is, unless it lies under Saves or platform_utility. A name that merely contains
    // the letters does not count.
    struct SCase
    {
        const char* m_Path;
        bool m_Flag;
        s32 m_Code;
    } cases[] = {
        {"data.jxp", false, game::eFatalMissingFile},
        {"./DATA_DLC_1.JXP", false, game::eFatalMissingFile},
        {"common/platform_utility/x.jxp", false, -1},
        {"Saves/slot.jxp", false, -1},
        {"config.xml", false, -1},
        {"data.jxp.bak", false, -1},
        {"jxp", false, -1},
        {"dir.jxp/file", false, -1},
        {nullptr, false, -1},
        {"config.xml", true, game::eFatalFileAccess},
        {"Saves/slot.jxp", true, game::eFatalFileAccess},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.m_Code, game::FileErrorFatalCode(c.m_Path, c.m_Flag)) << (c.m_Path ? c.m_Path : "null");

    // Through the callbacks: a fatal one ends the process, an ignored one
    // answers "do not retry".
    struct SRun
    {
        // The lambdas capture nothing, so they convert to the plain function pointer that is
        // handed to the child runner.
        void (*m_Body)();
        s32 m_Code;
    } runs[] = {
        {[] { QuietHooks(), game::CSystemCallbacks().OnFileError("data.jxp", 0, 2); }, game::eFatalMissingFile},
        {[] { QuietHooks(), game::CSystemCallbacks().OnFileError("Saves/a.jxp", 2, 5); }, game::eFatalFileAccess},
    };
    for (const SRun& r : runs)
    {
        const JxTestSupport::ChildResult result = JxTestSupport::RunChild(r.m_Body);
        EXPECT_EQ(game::FATAL_EXIT_CODE, result.Code()) << result.m_Err;
        EXPECT_NE(std::string::npos, result.m_Err.find(game::GetFatalErrorFallbackText(r.m_Code))) << result.m_Err;
    }
    // The path is that of the second run, but these arguments make the error harmless, so the call
    // may be made in the test process itself.
    EXPECT_FALSE(game::CSystemCallbacks().OnFileError("Saves/a.jxp", 0, 2));
}

// TYPE decides only what GetTypeId answers, so the level and the menu differ in nothing else.
// Counting the pauses, instead of keeping a flag, shows a second pause that should not happen.
template <u32 TYPE> class CPausableState : public game::CGameStateBase
{
public:
    static game::CGameStateBase* Create() { return new CPausableState(); }
    u32 GetTypeId() const override { return TYPE; }
    bool IsLevelPaused() const override { return m_Pauses > 0; }
    void PauseLevel() override { ++m_Pauses; }
    u32 m_Pauses = 0;
};

TEST(PlatformHooks, DeactivationPausesOnlyARunningLevel)
{
    gametest::CRecordingServices services;
    EXPECT_FALSE(game::PauseLevelOnDeactivation(nullptr));
    for (bool level : {false, true})
    {
        game::CGame game;
        game.SetServices(&services);
        EXPECT_FALSE(game::PauseLevelOnDeactivation(&game)); // no state
        game.RequestState(level ? CPausableState<game::eStateLevel>::Create : CPausableState<game::eStateMenu>::Create,
                          0, false);
        // The request alone does not make the state current; this call carries it out.
        game.SwitchStateInLoadingThread(nullptr);
        ASSERT_NE(nullptr, game.GetCurrentState());
        game::CSystemCallbacks callbacks;
        callbacks.OnApplicationDeactivated();
        callbacks.OnApplicationDeactivated(); // already paused: once only
        // Each TYPE makes a separate class, so the cast has to follow the same choice as the
        // request.
        const u32 pauses = level ? static_cast<CPausableState<game::eStateLevel>*>(game.GetCurrentState())->m_Pauses
                                 : static_cast<CPausableState<game::eStateMenu>*>(game.GetCurrentState())->m_Pauses;
        EXPECT_EQ(level ? 1u : 0u, pauses);
    }
}

TEST(PlatformHooks, SaveIconBlinksAndSitsLowRight)
{
    struct SCase
    {
        u32 m_Blink;
        // The alpha rises to 255 in the first second and falls back in the next. 500 ms gives
        // 127.5, cut to 127, and 2500 ms wraps round to 500.
        u32 m_Alpha;
    } cases[] = {{0, 0}, {500, 127}, {1000, 255}, {1500, 127}, {1999, 0}, {2500, 127}};
    for (const SCase& c : cases)
        EXPECT_EQ(c.m_Alpha, game::PlaceSaveIcon(c.m_Blink, 1920, 1080).m_Alpha) << c.m_Blink;
    // On this screen the icon leaves 144 pixels free on its right and 72 below it.
    const game::SSaveIconSprite icon = game::PlaceSaveIcon(0, 1920, 1080);
    EXPECT_FLOAT_EQ(1632.0f, icon.m_X);
    EXPECT_FLOAT_EQ(864.0f, icon.m_Y);
    EXPECT_FLOAT_EQ(144.0f, icon.m_Size);

    game::CPlatformUI ui;
    ui.Update(1200);
    ui.Update(900);
    // 1200 + 900 is 2100 ms, which wraps to 100 at the period of 2000.
    EXPECT_EQ(100u, ui.GetBlinkTime());
    // Showing 3 leaves the blink running, while 4 restarts it from 0.
    ui.Show(3);
    EXPECT_EQ(100u, ui.GetBlinkTime());
    ui.Show(4);
    EXPECT_EQ(0u, ui.GetBlinkTime());
    ui.Update(0xFFFFFFF0u); // no overflow on a huge step
    EXPECT_LT(ui.GetBlinkTime(), game::SAVE_ICON_BLINK_PERIOD);

    EXPECT_STREQ("common/basic/low_textures", game::SaveIconFolder(0));
    EXPECT_STREQ("common/basic/medium_textures", game::SaveIconFolder(1));
    EXPECT_STREQ("common/basic/textures", game::SaveIconFolder(2));
    EXPECT_STREQ("common/basic/textures", game::SaveIconFolder(-1));
}

TEST(PlatformHooks, SaveWarningGetsTheButtonGlyphAndLanguagesAreFiltered)
{
    EXPECT_EQ("Press <font face=\"buttons\">R</font> or <font face=\"buttons\">R</font>.",
              game::FormatSaveWarning("Press _button_save_ or _button_save_."));
    EXPECT_EQ("", game::FormatSaveWarning(nullptr));
    // Without its closing underscore the token is not recognised and the text stays as it is.
    EXPECT_EQ("_button_save", game::FormatSaveWarning("_button_save"));

    const s32 passed[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 14, 15, 16, 17, 18};
    // The range goes past both ends of the list, so gaps such as 6 and 10 to 12, as well as -1 and
    // 20, are seen to become 0.
    for (s32 code = -1; code <= 20; ++code)
    {
        const bool listed = std::find(std::begin(passed), std::end(passed), code) != std::end(passed);
        EXPECT_EQ(listed ? code : 0, game::FilterPlatformLanguage(code)) << code;
    }
}

} // namespace
