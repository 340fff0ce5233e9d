// The tutorial on a first launch, played by the built program from the main
// menu to its end: a fresh home without a save, the menu's start key, the
// tutorial level in place of A0, its workshops and its outro through the
// door to its exit, then the story's intro.
#include "tests/support/game_menu_run_program.h"
#include "tests/support/game_music_listening.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using JxMenuRunTest::MenuRunProgram;

#ifndef JX_SANITIZER_BUILD
// A first launch: no save, so the start key continues the story at A0 and
// the level state plays the tutorial in its place. The recording closes
// every pop-up text and does each workshop's exercise on the beat; the
// outro's last text opens the door, the trigger behind it reaches the exit
// and the tutorial ends to the story's intro. The save the game writes then
// marks the first launch done with the story at its start, and holds no
// record: the tutorial is no story level.
TEST_F(MenuRunProgram, FirstLaunchPlaysTheTutorialFromTheMenuToItsEnd)
{
    // The sound of the tutorial's first 12 s: its music, started through its
    // count-in.
    const JxTestSupport::ProgramResult result =
        Run("dt=16;rec=" + std::string(JX_ENTRY_DATA_DIR) + "/z_tutorial_first_launch.rec;frames=40000" +
            CaptureOption("z", 12000));
    ExpectCleanEnd(result);
    EXPECT_NE(std::string::npos, result.m_Out.find("test run: next state INTR\n")) << result.m_Out << result.m_Err;
    // The exit's trigger (from x 762) holds the player at its edge, on the
    // floor behind the outro's door.
    ExpectPlayerEndsAt(result, 760.5f, 762.5f, 0.92f, 0.1f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    EXPECT_FALSE(save->IsFirstLaunch());
    EXPECT_EQ(0, save->GetStoryProgress());
    for (u32 level = 0; level < 20; ++level)
    {
        EXPECT_FALSE(save->IsLevelCompleted(level)) << level;
        EXPECT_EQ(game::CDefaultSaveObject::NO_TIME, save->GetBestTime(level)) << level;
    }
    using namespace JxMusicListening;
    SCapture capture;
    size_t level = 0;
    ASSERT_TRUE(ReadCaptureNamed("z", &capture));
    ASSERT_TRUE(FindMarker(result.m_Out, "LEVE", 0, &level)) << result.m_Out;
    KeepWav("z_level", capture, level, capture.Frames());
    EXPECT_EQ(0u, CountClipped(capture));
    const double start = double(level) / kRate;
    ExpectMusicOnBeat(capture, start + 3.0, start + 12.0, 0.5, "the tutorial");
}
#endif

} // namespace
