// Theme D's two boss levels played by the built program from the main menu
// to their ends in one start: D1, the call-and-response boss and the
// kung-fu boss it hands over to, then D2, the dub boss's laser and egg
// phases, picked from the result page D1 ended on.
#include "tests/support/game_menu_run_program.h"
#include "tests/support/game_music_listening.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using JxMenuRunTest::MenuRunProgram;

// Normal build only: one start plays both, about 2 min 40 s of play.
#ifndef JX_SANITIZER_BUILD
// D1: ten clean bars of the fight, each pattern repeated on the beat (a
// seed drawn from the level's own time gives the same patterns every run),
// then the kung-fu boss's seven prompts answered; its end opens the exit.
// D2: four dashes into the boss in its laser stun and four in its egg
// stun, with no death; the last one opens the exit. The save holds each
// run's record at its story index (D1 13, D2 16), no death in either.
TEST_F(MenuRunProgram, BossLevelsOfThemeDPlayedInARowFromTheMenu)
{
    // The sound of D1's first 14 s: the arena's music under the fight.
    const JxTestSupport::ProgramResult result = PlayToResultPage("d1_d2_boss_fights.rec", CaptureOption("d1", 14000));
    // D2's last dash leaves the player by the boss's left side, stunned at
    // x -10, on the arena's floor.
    ExpectPlayerEndsAt(result, -14.5f, -11.0f, 0.92f, 0.35f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    struct SBossRecord
    {
        u32 m_StoryIndex;
        u32 m_MinMs;
        u32 m_MaxMs;
        const char* m_Level;
    } records[] = {
        // the fight from 3.8 s, ten bars of 8 s, the outro, the kung-fu
        // boss's 14.5 s and 16.7 s to the exit, then the ending
        {13, 115000, 122000, "D1"},
        // the laser phase to its stun's last hit (19.1 s), the egg phase to
        // its stun's last hit (43 s), then the ending
        {16, 42500, 47500, "D2"},
    };
    for (const SBossRecord& r : records)
    {
        ExpectStoryRecord(*save, r.m_StoryIndex, r.m_MinMs, r.m_MaxMs, 0, r.m_Level);
    }
    EXPECT_EQ(game::CDefaultSaveObject::NO_TIME, save->GetBestTime(12)) << "D3 passed over in the menu";
    using namespace JxMusicListening;
    SCapture capture;
    size_t level = 0;
    ASSERT_TRUE(ReadCaptureNamed("d1", &capture));
    ASSERT_TRUE(FindMarker(result.m_Out, "LEVE", 0, &level)) << result.m_Out;
    KeepWav("d1_level", capture, level, capture.Frames());
    EXPECT_EQ(0u, CountClipped(capture));
    const double start = double(level) / kRate;
    ExpectMusicOnBeat(capture, start + 4.0, start + 14.0, 0.5, "D1, the bosses' arena");
}
#endif

} // namespace
