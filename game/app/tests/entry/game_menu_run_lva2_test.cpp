// The mixing demo A2 played by the built program from the main menu to its
// exit, with the real player's body (0.8 x 1.8) and the program's input.
#include "tests/support/game_menu_run_program.h"
#include "tests/support/game_music_listening.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using JxMenuRunTest::MenuRunProgram;

// Normal build only: one start plays the whole course, about 95 s of play.
#ifndef JX_SANITIZER_BUILD
// A2, story step 11, picked in the main menu (the eighth down from no pick)
// and played alone to its exit: the reels passed while they are up, the
// speakers while their lasers are off, then the mixing section: the climb,
// the grid platform's universe, one death in the beam it makes deadly, the
// box in the floor beam, the emitter's universe, the obstacle, the sound
// ground, the table's four channels tuned, the bass's throw, the tapes, the
// equalizer's lever and bars, and the bouncer door the channels open.
TEST_F(MenuRunProgram, MixingDemoPickedEighthInTheStoryPlayedToItsExit)
{
    constexpr u32 kMixingStory = 11, kEndingMs = 2750;
    // The sound of the level's first 12 s: the mixing world's stems.
    const JxTestSupport::ProgramResult result = PlayToResultPage("a2_demo_mixing.rec", CaptureOption("a2", 12000));
    // The exit's trigger (from x 379.5) holds the player at its edge on the
    // floor.
    ExpectPlayerEndsAt(result, 377.5f, 379.5f, 0.925f, 0.1f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    EXPECT_TRUE(save->IsLevelCompleted(kMixingStory));
    // The course reaches the exit past 89.5 s, within the recording's 92.3 s,
    // then the ending.
    // One death: the beam the grid platform's universe makes deadly.
    ExpectStoryRecord(*save, kMixingStory, 89500u + kEndingMs, 92300u + kEndingMs, 1, "A2");
    EXPECT_EQ(game::CDefaultSaveObject::NO_TIME, save->GetBestTime(10)) << "A5 passed over in the menu";
    using namespace JxMusicListening;
    SCapture capture;
    size_t level = 0;
    ASSERT_TRUE(ReadCaptureNamed("a2", &capture));
    ASSERT_TRUE(FindMarker(result.m_Out, "LEVE", 0, &level)) << result.m_Out;
    KeepWav("a2_level", capture, level, capture.Frames());
    EXPECT_EQ(0u, CountClipped(capture));
    const double start = double(level) / kRate;
    ExpectMusicOnBeat(capture, start + 1.0, start + 11.0, 0.5, "A2, mixing");
}
#endif

} // namespace
