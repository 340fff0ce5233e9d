// The loading screen's looks and end, frame by frame on 16 ms steps, for the
// three kinds of switch (with a tip, to a level, any other) and loads that
// end after 1 s and after 20 s; and its fades.
#include "jx_app/loading/game_loading_screen.h"

#include <gtest/gtest.h>

namespace
{

struct SRun
{
    u32 m_FirstPicture = 0; // ms at which the loading picture first showed (0: never)
    u32 m_FirstLookFrames = 0;
    u32 m_FadeOutStart = 0;
    u32 m_Done = 0;
};

// The main thread's side of a switch: the screen updated every 16 ms and,
// once the load has ended, asked whether it is done.
SRun Simulate(bool tip, bool level, u32 loadMs)
{
    u32 minimum = 0, window = 0;
    game::CLoadingScreen::SwitchTimes(tip, level, &minimum, &window);
    game::CLoadingScreen screen;
    screen.SetVideoPath("");
    screen.SetTipText(tip ? 41951249u : 0u);
    screen.Start(minimum, window);
    SRun run;
    for (u32 t = 16; t < 60000; t += 16)
    {
        screen.Update(16);
        if (!screen.IsPictureShown())
            ++run.m_FirstLookFrames;
        else if (run.m_FirstPicture == 0)
            run.m_FirstPicture = t;
        if (t < loadMs)
            continue;
        const bool done = screen.IsDone();
        if (run.m_FadeOutStart == 0 && screen.GetFadePhase() == game::CLoadingScreen::eFadingOut)
            run.m_FadeOutStart = t;
        if (done)
        {
            run.m_Done = t;
            break;
        }
    }
    screen.End();
    return run;
}

TEST(LoadingScreen, LooksAndEndOfEachKindOfSwitch)
{
    struct SCase
    {
        bool m_Tip, m_Level;
        u32 m_Load;
        u32 m_PictureFrom; // 0: the first look throughout
        u32 m_FadeOutFrom, m_FadeOutTo;
    } cases[] = {
        // With a tip: the tip for 4 s, or until 15 s and then the picture until the
        // load ends (at least 4 s more).
        {true, false, 1000, 0, 4000, 4016},
        {true, false, 20000, 15008, 20000, 20016},
        // To a level: one black frame, then the picture for at least 2 s.
        {false, true, 1000, 16, 2000, 2032},
        {false, true, 20000, 16, 20000, 20016},
        // Any other: black for 0.5 s (or the 10 s window), then the picture for 0.5 s more.
        {false, false, 1000, 0, 1000, 1008},
        {false, false, 20000, 10000, 20000, 20016},
    };
    for (const SCase& c : cases)
    {
        const SRun run = Simulate(c.m_Tip, c.m_Level, c.m_Load);
        const std::string label = std::to_string(c.m_Tip) + std::to_string(c.m_Level) + "/" + std::to_string(c.m_Load);
        if (c.m_PictureFrom == 0)
        {
            EXPECT_EQ(0u, run.m_FirstPicture) << label;
        }
        else
        {
            EXPECT_NEAR(double(c.m_PictureFrom), double(run.m_FirstPicture), 16.0) << label;
        }
        if (c.m_Level)
        {
            EXPECT_EQ(0u, run.m_FirstLookFrames) << label; // the start's own update alone looked black
        }
        EXPECT_GE(run.m_FadeOutStart, c.m_FadeOutFrom) << label;
        EXPECT_LE(run.m_FadeOutStart, c.m_FadeOutTo) << label;
        // Done once the 500 ms fade-out has run.
        EXPECT_GE(run.m_Done, run.m_FadeOutStart + game::CLoadingScreen::FADE_MS) << label;
        EXPECT_LE(run.m_Done, run.m_FadeOutStart + game::CLoadingScreen::FADE_MS + 16) << label;
    }
}

TEST(LoadingScreen, FadesInFromBlackAndOutToBlack)
{
    game::CLoadingScreen screen;
    screen.SetVideoPath("");
    screen.Start(500, 10000);
    EXPECT_EQ(255u, screen.GetBlackAlpha());
    EXPECT_EQ(0xFF000000u, screen.GetFadeColour());
    screen.Update(250);
    EXPECT_NEAR(127.0, double(screen.GetBlackAlpha()), 1.0);
    screen.Update(250);
    EXPECT_EQ(game::CLoadingScreen::eSteady, screen.GetFadePhase());
    EXPECT_EQ(0u, screen.GetBlackAlpha());
    EXPECT_EQ(0xFFFFFFFFu, screen.GetFadeColour());
    EXPECT_FALSE(screen.IsDone()); // starts the fade-out
    screen.Update(500);
    EXPECT_EQ(255u, screen.GetBlackAlpha());
    EXPECT_EQ(0xFF000000u, screen.GetFadeColour());
    EXPECT_TRUE(screen.IsDone());
}

} // namespace
