// The club C1 played by the built program from the main menu to its exit,
// with the real player's body (0.8 x 1.8) and the program's input.
#include "tests/support/game_menu_run_program.h"
#include "tests/support/game_music_listening.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using JxMenuRunTest::MenuRunProgram;

// Normal build only: the sanitizer build plays A6 from the menu, the same
// path from the menu to a level, at one program start.
#ifndef JX_SANITIZER_BUILD
// C1, story index 2, picked in the main menu (down three times from no pick:
// A0, C0, C1) and played alone to its exit: the girls let in by the bailer,
// the VIP rooms, the grounds, the crowd, the rock corner's figures, the
// rockers, the speakers' waves flown over with a dash at each jump's top,
// the guitarist stunned by a dash into his glasses and jumped over, into the
// exit's trigger. The save then holds the run's record at story index 2.
TEST_F(MenuRunProgram, ClubDemoPickedThirdInTheStoryPlayedToItsExit)
{
    // The sound of the level's first 12 s: the club's music.
    const JxTestSupport::ProgramResult result = PlayToResultPage("c1_demo_club.rec", CaptureOption("c1", 12000));
    // The exit's trigger (x 920) holds the player at its edge on the floor.
    ExpectPlayerEndsAt(result, 917.5f, 920.0f, -1.58f, 0.1f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    // From the level's start to its end: the course to the exit's trigger
    // (reached near 87.4 s, within the recording's 88.5 s), then the
    // ending's 2.75 s.
    ExpectStoryRecord(*save, 2, 87000u + 2750u, 88500u + 2750u, 0, "C1: no death on the way");
    for (u32 story : {0u, 1u})
    {
        EXPECT_EQ(game::CDefaultSaveObject::NO_TIME, save->GetBestTime(story)) << story << ": not played";
    }
    using namespace JxMusicListening;
    SCapture capture;
    size_t level = 0;
    ASSERT_TRUE(ReadCaptureNamed("c1", &capture));
    ASSERT_TRUE(FindMarker(result.m_Out, "LEVE", 0, &level)) << result.m_Out;
    KeepWav("c1_level", capture, level, capture.Frames());
    EXPECT_EQ(0u, CountClipped(capture));
    const double start = double(level) / kRate;
    ExpectMusicOnBeat(capture, start + 1.0, start + 11.0, 0.5, "C1, club");
}
#endif

} // namespace
