// Theme D's electro boss arena D0 played by the built program from the main
// menu to its end, from a save with every story level unlocked.
#include "tests/support/game_menu_run_program.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using JxMenuRunTest::MenuRunProgram;

// Normal build only: the bombing's fixed length (about 20 s of play) is the
// run's whole cost, on top of the program's start.
#ifndef JX_SANITIZER_BUILD
// Up from the menu's start picks D0, the story's last level; the player
// steps to the floor's left end, out of every egg's landing zone, and waits
// there until the boss, its bombing over, opens the exit, which ends the
// level to the menu's result page. The save records the run at D0's story
// index with no death, which an egg landing on him would have cost.
TEST_F(MenuRunProgram, ElectroBossArenaWaitedOutAtTheFloorsEndToTheOpenedExit)
{
    constexpr u32 kElectroArenaStory = 18;
    const JxTestSupport::ProgramResult result = PlayToResultPage("d0_electro_bombing.rec");
    // Past the first column's zone (to -15.8), short of the floor's end.
    ExpectPlayerEndsAt(result, -16.6f, -15.8f, 0.92f, 0.1f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    EXPECT_TRUE(save->IsLevelCompleted(kElectroArenaStory));
    // The boss's wait, launch, eighteen beats of rows and the last eggs'
    // fall (17 s), its four end beats, then the exit's short ending.
    ExpectStoryRecord(*save, kElectroArenaStory, 17000u + 2000u, 17000u + 2000u + 1000u, 0, "D0: no egg landed on him");
}
#endif

} // namespace
