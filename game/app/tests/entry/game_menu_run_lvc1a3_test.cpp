// The gates demo A3 played by the built program from the main menu to its
// exit, with the real player's body (0.8 x 1.8) and the program's input.
#include "tests/support/game_menu_run_program.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using JxMenuRunTest::MenuRunProgram;

// Normal build only: the sanitizer build plays A6 from the menu, the same
// path to a level outside the story, at one program start.
#ifndef JX_SANITIZER_BUILD
// A3, no story step, picked in the main menu (up twice from no pick: A6,
// then A3) and played alone to its exit: the universe changer's pulse, the
// zone passed before its deadly step, the three doors, the bridge, the wall,
// the saw, checkpoint B and the props, into the exit's trigger. A level
// outside the story leaves the save's records as they were: no story index
// gains a time or a fault.
TEST_F(MenuRunProgram, GatesDemoPickedOutsideTheStoryPlayedToItsExit)
{
    const JxTestSupport::ProgramResult result = PlayToResultPage("a3_demo_gates.rec");
    // The exit's trigger (x 150) holds the player at its edge on the floor.
    ExpectPlayerEndsAt(result, 147.5f, 150.0f, 0.94f, 0.1f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    for (u32 story = 0; story < 20; ++story)
    {
        EXPECT_EQ(game::CDefaultSaveObject::NO_TIME, save->GetBestTime(story)) << story;
        EXPECT_EQ(game::CDefaultSaveObject::NO_FAILS, save->GetFailCount(story)) << story;
        EXPECT_TRUE(save->IsLevelCompleted(story)) << story << ": the unlocked save kept";
    }
}
#endif

} // namespace
