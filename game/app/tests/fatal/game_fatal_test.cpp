// Fatal errors, each reported in a forked child (the report ends the
// process): the code's built-in text on standard error and exit code 255,
// code 0's text for a code outside the table, the first code's text for a
// fatal error raised while one is reported, and the built-in text without
// the text systems while a state switch runs.
#include "jx_app/fatal/game_fatal.h"
#include "jx_app/game/game.h"
#include "tests/support/game_test_doubles.h"

#include "host/win/host_message_box.h"
#include "test_common/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

void Quiet()
{
    JxHost::Win::MessageBox::SetPolicy(JxHost::Win::BoxPolicy::Never);
}

std::string Shown(s32 code)
{
    return std::string("Sonderwave: ") + game::GetFatalErrorFallbackText(code);
}

TEST(FatalError, ReportShowsTheCodesTextAndEndsWith255)
{
    struct SCase
    {
        void (*m_Body)();
        s32 m_ShownCode;
    } cases[] = {
        {[] { Quiet(), game::ReportFatalError(game::eFatalMissingFile); }, game::eFatalMissingFile},
        {[] { Quiet(), game::ReportFatalError(game::eFatalAudio); }, game::eFatalAudio},
        {[] { Quiet(), game::ReportFatalError(42); }, game::eFatalUnexpected},
        {[] { Quiet(), game::ReportFatalError(-3); }, game::eFatalUnexpected},
    };
    for (const SCase& c : cases)
    {
        const JxTestSupport::ChildResult result = JxTestSupport::RunChild(c.m_Body);
        EXPECT_EQ(game::FATAL_EXIT_CODE, result.Code()) << result.m_Err;
        EXPECT_NE(std::string::npos, result.m_Err.find(Shown(c.m_ShownCode))) << result.m_Err;
    }
}

TEST(FatalError, SecondFatalWhileReportingShowsTheFirstCodesText)
{
    const JxTestSupport::ChildResult result = JxTestSupport::RunChild(
        []
        {
            Quiet();
            game::SetFatalErrorObserver(
                [](s32 code, const char*)
                {
                    // Reporting the first: something fails on the way.
                    if (code == game::eFatalPhysics)
                    {
                        game::SetFatalErrorObserver(nullptr);
                        game::ReportFatalError(game::eFatalAudio);
                    }
                });
            game::ReportFatalError(game::eFatalPhysics);
        });
    EXPECT_EQ(game::FATAL_EXIT_CODE, result.Code());
    EXPECT_NE(std::string::npos, result.m_Err.find(Shown(game::eFatalPhysics))) << result.m_Err;
    EXPECT_EQ(std::string::npos, result.m_Err.find(Shown(game::eFatalAudio))) << result.m_Err;
}

TEST(FatalError, FatalOnTheLoadingThreadEndsTheProcess)
{
    const JxTestSupport::ChildResult result = JxTestSupport::RunChild(
        []
        {
            Quiet();
            std::thread([] { game::ReportFatalError(game::eFatalFileAccess); }).join();
        });
    EXPECT_EQ(game::FATAL_EXIT_CODE, result.Code());
    EXPECT_NE(std::string::npos, result.m_Err.find(Shown(game::eFatalFileAccess))) << result.m_Err;
}

// The text systems belong to the loading thread while a switch runs: the
// main thread does not touch them then.
TEST(FatalError, TextSystemsAreLeftAloneDuringASwitch)
{
    const JxTestSupport::ChildResult result = JxTestSupport::RunChild(
        []
        {
            gametest::CRecordingServices services;
            services.m_RingDrains = false; // keeps the switch running
            game::CGame game;
            game.SetServices(&services);
            game.RequestState(gametest::CStateA::Create, 0, false);
            game.Update(16);
            // The first caller is this thread: during the switch, no lookup.
            const bool duringSwitch = game::EnsureFatalErrorSystems();
            game.StopStateSwitch();
            const bool afterwards = game::EnsureFatalErrorSystems();
            std::_Exit(!duringSwitch && afterwards ? 0 : 1);
        });
    EXPECT_EQ(0, result.Code()) << result.m_Err;
}

TEST(FatalError, EngineErrorKindsMapToTheirCodes)
{
    struct SCase
    {
        s32 m_Kind, m_Code;
    } cases[] = {{1, 2}, {3, 4}, {4, 3}, {5, 3}, {6, 3}, {-2, 3}, {2, 0}, {-1, 0}, {0, 0}, {7, 0}};
    for (const SCase& c : cases)
        EXPECT_EQ(c.m_Code, game::FatalCodeOfEngineError(c.m_Kind)) << c.m_Kind;
}

} // namespace
