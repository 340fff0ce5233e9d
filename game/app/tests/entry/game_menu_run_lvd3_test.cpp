// Theme D's disco boss D3 played by the built program from the main menu to
// its end, from a save with every story level unlocked; what its start
// sounds like.
#include "tests/support/game_menu_run_program.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using JxMenuRunTest::MenuRunProgram;

// Normal build only: about 2 min 40 s of play on top of the program's start.
#ifndef JX_SANITIZER_BUILD
// Up six times from the menu's start picks D3. The player pounds the stunned
// boss three times from its top and waits out the web between its zones;
// in the second phase he keeps against the right wall, out of the floor
// zones its landings crush and of its flights, and dashes into it whenever
// it idles or rests: thirty hits with no death, the last of which opens the
// exit and ends the level to the menu's result page. A death anywhere would
// show in the save's fail count and, each giving the boss a hit back, leave
// the fight unfinished when the recording runs out.
TEST_F(MenuRunProgram, DiscoBossPoundedThenDashedIntoThirtyTimesToItsDefeat)
{
    constexpr u32 kDiscoBossStory = 12;
    // The first 9 s of the level's sound: its music, and the run-up jump.
    const JxTestSupport::ProgramResult result = PlayToResultPage("d3_disco_boss.rec", CaptureOption("d3", 9000));
    // The last dash met the resting boss on the right station (x 13.33);
    // the ending holds him there, on the floor.
    ExpectPlayerEndsAt(result, 17.9f, 18.4f, 0.93f, 0.1f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    EXPECT_TRUE(save->IsLevelCompleted(kDiscoBossStory));
    // From the level's start to its end: the thirtieth hit near 156.7 s,
    // then the half second before the level ends (157.2 s in its runs).
    ExpectStoryRecord(*save, kDiscoBossStory, 157000u, 157500u, 0, "D3: no death in either phase");

    // The boss levels load theme D's bank (issue 93): the player's jump
    // (its key seen two frames after 7400 ms) is heard over the music, its
    // band rising over what the same stretch of the four beats before held.
    using namespace JxListening;
    constexpr double kBeat = 0.5;
    SCapture capture;
    size_t level = 0;
    ASSERT_TRUE(ReadCaptureNamed("d3", &capture));
    ASSERT_TRUE(FindMarker(result.m_Out, "LEVE", 0, &level)) << result.m_Out;
    const double jump = double(level) / kRate + 7.4 + 0.032;
    ASSERT_GE(capture.Seconds(), jump + 0.2);
    KeepWav("d3_level", capture, level, capture.Frames());
    EXPECT_EQ(0u, CountClipped(capture));
    EXPECT_GT(RmsDb(capture.MonoSeconds(jump - 4.0, jump)), -40.0);
    const std::array<double, kOctaveBands> after = OctaveBandEnergy(capture.MonoSeconds(jump, jump + 0.2));
    std::array<double, kOctaveBands> before{};
    for (int k = 1; k <= 4; ++k)
        before = LouderBands(before, OctaveBandEnergy(capture.MonoSeconds(jump - k * kBeat, jump - k * kBeat + 0.2)));
    EXPECT_GT(LargestBandRiseDb(before, after), 6.0);
}
#endif

} // namespace
