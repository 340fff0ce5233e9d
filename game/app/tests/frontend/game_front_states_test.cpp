// The front-end states' own rules: the splash's phases (with and without the
// platform's splash picture, the save task holding phase 7) and their black
// cover, and the skip key of the videos.
#include "jx_app/frontend/game_front_states.h"
#include "jx_app/game/game.h"
#include "tests/support/game_test_doubles.h"

#include "jx_core/file/jx_file.h"
#include "test_common/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

class SplashEnter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder = JxTestSupport::MakeTempFolder("jx_game_splash");
        m_PreviousRoot = KGetDataRoot();
        KSetDataRoot(("Z:" + m_Folder + "/").c_str());
    }
    void TearDown() override
    {
        KSetDataRoot(m_PreviousRoot.c_str());
        std::filesystem::remove_all(m_Folder);
    }
    std::string m_Folder, m_PreviousRoot;
};

TEST_F(SplashEnter, PlatformPictureDecidesTheFirstPhase)
{
    {
        game::CSplashState splash;
        splash.Enter();
        EXPECT_EQ(6, splash.GetPhase());
    }
    std::filesystem::create_directories(m_Folder + "/common/platform_utility");
    std::ofstream(m_Folder + "/" + game::CSplashState::PLATFORM_SPLASH) << "png";
    game::CSplashState splash;
    splash.Enter();
    EXPECT_EQ(0, splash.GetPhase());
}

// The phases a 100 ms step at a time from the platform picture's phase 0:
// each changes once its time has passed, the end of phase 7 waits for the
// save task, and the cover fades in and out around the pictures.
TEST_F(SplashEnter, PhasesRunTheirTimesAndWaitForTheSaveTask)
{
    std::filesystem::create_directories(m_Folder + "/common/platform_utility");
    std::ofstream(m_Folder + "/" + game::CSplashState::PLATFORM_SPLASH) << "png";
    game::CSplashState splash;
    splash.Enter();
    ASSERT_EQ(0, splash.GetPhase());
    EXPECT_FLOAT_EQ(1.0f, splash.GetCoverAlpha());
    struct SChange
    {
        u32 m_At;
        s32 m_Phase;
    } changes[] = {{1100, 1}, {4100, 2}, {5100, 3}, {6200, 4}, {9200, 5}, {10200, 6}, {11300, 7}, {14300, 8}};
    u32 t = 0;
    size_t next = 0;
    while (t < 20000 && !splash.IsMenuRequested())
    {
        t += 100;
        // The save task runs until 14 s: phase 7 waits for it.
        const s32 before = splash.GetPhase();
        splash.AdvancePhases(100, t < 14300);
        if (splash.GetPhase() != before)
        {
            ASSERT_LT(next, std::size(changes)) << t;
            EXPECT_EQ(changes[next].m_At, t) << "phase " << splash.GetPhase();
            EXPECT_EQ(changes[next].m_Phase, splash.GetPhase());
            ++next;
        }
        if (t == 500)
        {
            EXPECT_FLOAT_EQ(0.5f, splash.GetCoverAlpha());
        }
        if (t == 2000 || t == 7000 || t == 12000)
        {
            EXPECT_FLOAT_EQ(0.0f, splash.GetCoverAlpha()) << t;
        }
        if (t == 4500 || t == 14800)
        {
            EXPECT_FLOAT_EQ(0.5f, splash.GetCoverAlpha()) << t;
        }
    }
    EXPECT_EQ(std::size(changes), next);
    // The menu is due 1 s into phase 8.
    EXPECT_EQ(15400u, t);
}

// The splash holds each frame to real time with a pause, unless the run
// counts its own frames on a fixed frame time; its phases follow the frame
// time either way.
TEST_F(SplashEnter, FramePacingPausesEachFrameOnlyWhileOn)
{
    class CSleepSum : public gametest::CRecordingServices
    {
    public:
        void Sleep(u32 milliseconds) override { m_Slept += milliseconds; }
        u32 m_Slept = 0;
    };
    for (bool pacing : {true, false})
    {
        CSleepSum services;
        services.SetFramePacing(pacing);
        game::CGame game;
        game.SetServices(&services);
        game::CSplashState splash;
        splash.Enter();
        for (int frame = 0; frame < 100; ++frame)
            splash.Update(20);
        EXPECT_EQ(pacing ? 100 * game::CSplashState::UPDATE_SLEEP_MS : 0u, services.m_Slept) << pacing;
        // 2 s of frames: phase 6's second has passed (no platform picture).
        EXPECT_EQ(7, splash.GetPhase()) << pacing;
    }
}

TEST(SkipKey, HoldingForMoreThanASecondSkipsAndTheHintFollowsTheKey)
{
    struct SStep
    {
        bool m_Held;
        u32 m_Ms;
        bool m_Skip, m_Hint;
    } steps[] = {
        {true, 500, false, true},  {true, 490, false, true}, // 990 ms: not yet
        {false, 16, false, true},                            // released: the count starts again
        {true, 600, false, true},  {false, 2990, false, true}, {false, 20, false, false}, // hint gone 3 s after
        {true, 1000, false, true}, {true, 1, true, false},                                // 1001 ms held: skip
    };
    game::CSkipHold skip;
    for (const SStep& s : steps)
    {
        EXPECT_EQ(s.m_Skip, skip.Update(s.m_Held, s.m_Ms)) << s.m_Held << " " << s.m_Ms;
        EXPECT_EQ(s.m_Hint, skip.IsHintVisible()) << s.m_Held << " " << s.m_Ms;
    }
}

} // namespace
