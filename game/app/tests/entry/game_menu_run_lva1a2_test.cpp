// The electro demo level A1 played by the built program from the main menu
// to its exit with the real player's body (0.8 x 1.8): the spiders, the
// hunters, the camera's corridor and the electro hazards on the course
// right of the start.
#include "tests/support/game_menu_run_program.h"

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
    const JxTestSupport::ProgramResult result = PlayToResultPage("a1_demo_electro.rec");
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
}
#endif

} // namespace
