// Theme D's disco boss D3 played by the built program from the main menu
// through the boss's first phase and its web, from a save with every story
// level unlocked.
#include "tests/support/game_menu_run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using JxMenuRunTest::MenuRunProgram;

// Normal build only: 37 s of play on top of the program's start.
#ifndef JX_SANITIZER_BUILD
// Up six times from the menu's start picks D3. The player pounds the stunned
// boss three times, from its top between its reach boxes, and waits out the
// web between its zones. The recording ends a second into the second phase,
// with him still where he waited: every way the first phase can go wrong kills him
// there and brings him back at a respawn point (x -21.4, -12.4, 12 or 21.4),
// for without the third hit the boss dashes through that spot on beat 48,
// and the web's zones would reach him on either side.
TEST_F(MenuRunProgram, DiscoBossFirstPhasePoundedThriceAndItsWebWaitedOut)
{
    ASSERT_TRUE(WriteUnlockedSave());
    // The level starts about 1,700 frames in; the recording's end (33 s into
    // it) reports the body, and the run stops a few seconds later.
    const JxTestSupport::ProgramResult result =
        Run("dt=16;rec=" + std::string(JX_ENTRY_DATA_DIR) + "/d3_disco_boss.rec;frames=4200");
    ExpectCleanEnd(result);
    EXPECT_EQ(std::string::npos, result.m_Out.find("next state MENU page main_result")) << result.m_Out;
    ExpectPlayerEndsAt(result, 6.6f, 6.85f, 0.92f, 0.1f);
}
#endif

} // namespace
