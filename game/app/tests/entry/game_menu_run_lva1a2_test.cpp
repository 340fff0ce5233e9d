// The electro demo level A1 played by the built program from the main menu
// to its exit with the real player's body (0.8 x 1.8): the spiders, the
// hunters, the camera's corridor and the electro hazards on the course
// right of the start.
#include "tests/support/game_menu_run_program.h"
#include "tests/support/game_music_listening.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using JxMenuRunTest::MenuRunProgram;

// Normal build only: each program start costs seconds of CPU, and the
// sanitizer build's menu run covers the same path.
#ifndef JX_SANITIZER_BUILD
// From a save with every story level unlocked: down five times picks A1,
// return plays it alone, the recording runs the course (one death in the
// first room's spiders, then through the hunters, over the corridor's
// spiders, the grid and the drop, the wall broken by a dash) into the exit,
// and the level ends to the menu's result page. The save holds the run's
// record at A1's story index: its time and its one death.
TEST_F(MenuRunProgram, ElectroLevelPlayedFromTheMainMenuToItsExit)
{
    constexpr u32 kElectroStory = 6, kEndingMs = 2750;
    // The sound of the level's first 12 s: its music.
    const JxTestSupport::ProgramResult result = PlayToResultPage("a1_demo_electro.rec", CaptureOption("a1", 12000));
    // The exit's trigger (x 255 on the lower floor, at z -8) holds the
    // player at its edge.
    ExpectPlayerEndsAt(result, 253.0f, 254.0f, -7.07f, 0.1f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    EXPECT_TRUE(save->IsLevelCompleted(kElectroStory));
    // The course to the exit (reached at 29.2 s, within the recording's
    // 29.8 s), then the ending: the runs' saves hold 31,936 ms.
    ExpectStoryRecord(*save, kElectroStory, 29100u + kEndingMs, 29300u + kEndingMs, 1,
                      "A1: killed once, by the first room's spiders");
    // The electro world's music at the level's 120 bpm under the spiders.
    using namespace JxMusicListening;
    SCapture capture;
    size_t level = 0;
    ASSERT_TRUE(ReadCaptureNamed("a1", &capture));
    ASSERT_TRUE(FindMarker(result.m_Out, "LEVE", 0, &level)) << result.m_Out;
    KeepWav("a1_level", capture, level, capture.Frames());
    EXPECT_EQ(0u, CountClipped(capture));
    const double start = double(level) / kRate;
    ExpectMusicOnBeat(capture, start + 1.0, start + 11.0, 0.5, "A1, electro");
}
#endif

} // namespace
