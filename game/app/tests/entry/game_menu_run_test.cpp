// The test hook's input recordings: their text read as a table of cases, and
// the built program played from the menu through a recording to a level's
// end, from a save with every story level unlocked written by the save
// object's writer (or by the program itself, "unlock="), each start with its
// own home, temporary and documents folders, the headless drivers and a
// deadline.
#include "jx_app/entry/game_test_recording.h"
#include "jx_app/entry/game_test_run.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/state/game_state.h"
#include "tests/support/game_menu_run_program.h"
#include "tests/support/game_music_listening.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

using JxMenuRunTest::MenuRunProgram;

TEST(TestRecording, SectionsKeysAndActionsRead)
{
    std::vector<game::SRecordingSection> sections;
    std::string error;
    ASSERT_TRUE(game::ParseRecording("# menu\nstate MENU\n300 KEY 106\n\n  600 KEY 109  \nstate LEVE\n0 MOVE_RIGHT 1\n"
                                     "2340 JUMP 1\n2400 JUMP 0\n",
                                     &sections, &error))
        << error;
    ASSERT_EQ(2u, sections.size());
    EXPECT_EQ(u32(game::eStateMenu), sections[0].m_State);
    ASSERT_EQ(2u, sections[0].m_Inputs.size());
    EXPECT_EQ(300u, sections[0].m_Inputs[0].m_Ms);
    EXPECT_EQ(106u, sections[0].m_Inputs[0].m_Key);
    EXPECT_EQ(109u, sections[0].m_Inputs[1].m_Key);
    EXPECT_EQ(u32(game::eStateLevel), sections[1].m_State);
    ASSERT_EQ(3u, sections[1].m_Inputs.size());
    EXPECT_EQ(u32(game::eActionMoveRight), sections[1].m_Inputs[0].m_Action);
    EXPECT_TRUE(sections[1].m_Inputs[0].m_Held);
    EXPECT_EQ(u32(game::eActionJump), sections[1].m_Inputs[2].m_Action);
    EXPECT_FALSE(sections[1].m_Inputs[2].m_Held);
}

TEST(TestRecording, TextsThatAreNoRecordingAreRefused)
{
    struct SCase
    {
        const char* m_Text;
        const char* m_Why;
    } cases[] = {
        {"", "no section"},
        {"# only a comment\n", "no section"},
        {"0 JUMP 1\n", "an input before any section"},
        {"state MEN\n", "a state code of three letters"},
        {"state MENU\n100 JUMP 1\n50 JUMP 0\n", "time going back"},
        {"state MENU\n100 FLY 1\n", "an unknown action"},
        {"state MENU\n100 JUMP 2\n", "a value other than 0 or 1"},
        {"state MENU\n100 KEY 1000\n", "a key id out of range"},
        {"state MENU\n100 KEY 0\n", "no key"},
        {"state MENU\n-5 JUMP 1\n", "a negative time"},
        {"state MENU\n+5 JUMP 1\n", "a signed time"},
        {"state MENU\n1234567890 JUMP 1\n", "a time of ten digits"},
        {"state MENU\n100 KEY 10x\n", "a key id with a letter"},
        {"state MENU\n100 JUMP 1 extra\n", "a field too many"},
    };
    for (const SCase& c : cases)
    {
        std::vector<game::SRecordingSection> sections;
        std::string error;
        EXPECT_FALSE(game::ParseRecording(c.m_Text, &sections, &error)) << c.m_Why;
        EXPECT_FALSE(error.empty()) << c.m_Why;
    }
}

// The sound capture's items: the state, the length and an absolute path;
// anything else leaves the capture out.
TEST(TestRunOptions, AudioCaptureAndLingerRead)
{
    game::STestRunOptions options;
    std::string error;
    EXPECT_TRUE(game::ParseTestRun("dt=16;audio=LEVE:18500:/tmp/a b/c.raw;linger=2500", &options, &error)) << error;
    EXPECT_EQ(u32(game::eStateLevel), options.m_AudioState);
    EXPECT_EQ(18500u, options.m_AudioMs);
    EXPECT_EQ("/tmp/a b/c.raw", options.m_AudioPath);
    EXPECT_EQ(2500u, options.m_LingerMs);
    for (const char* bad : {"audio=LEVE:18500:c.raw", "audio=LEV:100:/c.raw", "audio=LEVE::/c.raw",
                            "audio=LEVE:1x:/c.raw", "audio=LEVE:100"})
    {
        game::STestRunOptions refused;
        game::ParseTestRun(bad, &refused, &error);
        EXPECT_EQ(0u, refused.m_AudioMs) << bad;
        EXPECT_EQ(0u, refused.m_AudioState) << bad;
        EXPECT_TRUE(refused.m_AudioPath.empty()) << bad;
    }
}

// "unlock=": the program marks every story level completed, the first
// launch done, and saves through the save object's writer before it quits.
// The normal build's tests only: the level runs below write that save
// themselves.
#ifndef JX_SANITIZER_BUILD
TEST_F(MenuRunProgram, UnlockSavesEveryStoryLevelCompleted)
{
    ExpectCleanEnd(Run("dt=16;unlock=MENU;frames=40000"));
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    for (u32 level = 0; level < 20; ++level)
        EXPECT_TRUE(save->IsLevelCompleted(level)) << level;
    EXPECT_FALSE(save->IsFirstLaunch());
    EXPECT_EQ(game::CDefaultSaveObject::NO_TIME, save->GetBestTime(0));
}
#endif

// A0 runs in the normal build only: the sanitizer build plays A6 below,
// which covers the same path from the menu, at one program start.
#ifndef JX_SANITIZER_BUILD
// What the run of A0 below played (issue 93): while the player stands the
// level's music is heard, its onsets repeating at the level's beat (128 bpm,
// 468.75 ms); the jump on beat 13 adds its sound; nothing reaches full
// scale; and the result page that follows plays its own loops without the
// level's music. JX_LISTENING_DIR keeps the level and the page as WAV files.
void ExpectA0sMusicAndJumpHeard(const std::string& output, const JxListening::SCapture& capture)
{
    using namespace JxListening;
    constexpr double kBeat = 0.46875;
    size_t level = 0, page = 0;
    ASSERT_TRUE(FindMarker(output, "LEVE", 0, &level)) << output;
    ASSERT_TRUE(FindMarker(output, "MENU", 0, &page)) << output;
    const double start = double(level) / kRate, end = double(page) / kRate;
    ASSERT_GE(capture.Seconds(), end + 2.3) << "the capture ends before the result page's second second";
    KeepWav("a0_level", capture, level, page);
    KeepWav("a0_result_page", capture, page, capture.Frames());
    EXPECT_EQ(0u, CountClipped(capture));

    // The intro and the dialog, before the course: the music alone.
    const std::vector<float> standing = capture.MonoSeconds(start + 0.3, start + 4.2);
    EXPECT_GT(RmsDb(standing), -45.0);
    const SPeriod beat = OnsetPeriod(standing, 0.6 * kBeat, 1.4 * kBeat);
    EXPECT_NEAR(kBeat, beat.m_Seconds, 0.02 * kBeat);
    // The capture's start falls some 80 ms differently from run to run
    // against the beat, which moves the strength between 0.48 and 0.63.
    EXPECT_GT(beat.m_Strength, 0.35);

    // The jump's key is seen two frames after its line (6068 ms): the band
    // it sounds in rises over what the same stretch of the four beats before
    // held.
    const double jump = start + 6.068 + 0.032;
    const std::array<double, kOctaveBands> after = OctaveBandEnergy(capture.MonoSeconds(jump, jump + 0.2));
    std::array<double, kOctaveBands> before{};
    for (int k = 1; k <= 4; ++k)
        before = LouderBands(before, OctaveBandEnergy(capture.MonoSeconds(jump - k * kBeat, jump - k * kBeat + 0.2)));
    EXPECT_GT(LargestBandRiseDb(before, after), 6.0);

    // A second of the music is found again in the level's last seconds, and
    // not in the result page, which is not silent.
    const std::vector<float> music = capture.MonoSeconds(start + 1.0, start + 2.0);
    EXPECT_GT(BestCorrelation(music, capture.MonoSeconds(start + 8.0, start + 11.5), 2, 2), 0.5);
    const std::vector<float> resultPage = capture.MonoSeconds(end + 0.3, end + 2.3);
    EXPECT_GT(RmsDb(resultPage), -40.0);
    EXPECT_LT(BestCorrelation(music, resultPage, 2, 2), 0.25);
}

// The demo level A0 played by the built program from the main menu to its
// exit, from a save with every story level unlocked: down picks A0, return
// plays it alone (a song selection), the recording runs the course on the
// beat into the exit, and the level ends to the menu's result page. The
// save then holds the run's record: its time and no fault.
TEST_F(MenuRunProgram, DemoLevelPlayedFromTheMainMenuToItsExit)
{
    // The sound is captured from the level's start to 2 s into the result
    // page (the run stays there 2.5 s before it quits): see
    // ExpectA0sMusicAndJumpHeard above.
    const JxTestSupport::ProgramResult result =
        PlayToResultPage("a0_demo_beat.rec", ";trace=2000" + CaptureOption("a0", 18500, "LEVE", 2500));
    // The exit's trigger (from x 87) holds the player at its edge on floor C.
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(PlayerBodyAtEnd(result.m_Out, &x, &y)) << result.m_Out << result.m_Err;
    // The trace of the level's section (the second): a line every 2 s of it
    // from its start, the player going right along the course, the last one
    // short of where the recording leaves him.
    std::vector<float> traced;
    for (size_t at = result.m_Out.find("test run: trace "); at != std::string::npos;
         at = result.m_Out.find("test run: trace ", at + 1))
    {
        unsigned section = 0, ms = 0;
        float tx = 0.0f, ty = 0.0f;
        ASSERT_EQ(4, std::sscanf(result.m_Out.c_str() + at, "test run: trace %u %u at %f %f", &section, &ms, &tx, &ty))
            << result.m_Out.substr(at, 60);
        EXPECT_EQ(1u, section);
        EXPECT_EQ(traced.size() * 2000, ms);
        traced.push_back(tx);
    }
    ASSERT_GE(traced.size(), 6u) << result.m_Out;
    EXPECT_LT(traced.front(), traced.back());
    EXPECT_LE(traced.back(), x + 0.01f);
    EXPECT_GT(x, 86.0f) << result.m_Out;
    EXPECT_LT(x, 89.0f) << result.m_Out;
    EXPECT_LT(std::fabs(y - 2.925f), 0.1f) << "on floor C: " << result.m_Out;
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    EXPECT_TRUE(save->IsLevelCompleted(0));
    // The level's time from its start to its end: the intro and the course
    // to the exit (past 10 s, within the recording's 12.3 s), then the
    // ending's 2.75 s.
    ExpectStoryRecord(*save, 0, 10000u + 2750u, 12400u + 2750u, 0, "A0: every move on the beat");
    JxListening::SCapture capture;
    ASSERT_TRUE(ReadCaptureNamed("a0", &capture));
    ExpectA0sMusicAndJumpHeard(result.m_Out, capture);
}
#endif

// The universes demo A6, no story step, picked from the main menu and played
// to its end: up walks back from the story's start to the catalogue's levels
// outside the story, A6 first, and return plays it alone. The well's pulse,
// the lasers, the paths, the shower and the wall take the player to the top
// of the pipe's slope, where he stays while the balls fill the receptacle,
// which opens the exit: the level ends to the menu's result page. A level
// outside the story has no record in the save: story level 0's stays empty.
TEST_F(MenuRunProgram, UniversesDemoPickedOutsideTheStoryPlayedToItsEnd)
{
    // The sound of the level's first 10 s: the universes' stems.
    const JxTestSupport::ProgramResult result = PlayToResultPage("a6_demo_universes.rec", CaptureOption("a6", 10000));
    // At the top of the pipe's slope.
    ExpectPlayerEndsAt(result, 86.5f, 89.5f, 0.93f, 0.2f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    EXPECT_EQ(game::CDefaultSaveObject::NO_TIME, save->GetBestTime(0));
    EXPECT_EQ(game::CDefaultSaveObject::NO_FAILS, save->GetFailCount(0));
    EXPECT_TRUE(save->IsLevelCompleted(0)) << "the unlocked save kept";

    // One stem a universe: universe 0's (red) until the pulse on beat 4
    // switches to universe 1 (blue), whose stem then plays in its place.
    using namespace JxMusicListening;
    SCapture capture;
    size_t level = 0;
    ASSERT_TRUE(ReadCaptureNamed("a6", &capture));
    ASSERT_TRUE(FindMarker(result.m_Out, "LEVE", 0, &level)) << result.m_Out;
    KeepWav("a6_level", capture, level, capture.Frames());
    EXPECT_EQ(0u, CountClipped(capture));
    const double start = double(level) / kRate;
    ExpectMusicOnBeat(capture, start + 0.5, start + 9.5, 0.5, "A6, the universes' stems");
    ExpectHeardNotOther(capture, start + 0.1, start + 2.0, "universes_stem_red", "universes_stem_blue");
    ExpectHeardNotOther(capture, start + 2.8, start + 4.8, "universes_stem_blue", "universes_stem_red");
}

// The other themes' demo levels, one after the other in one program start
// (the normal build only): C0, whose floor is the background's physics, and
// B0, each picked in the main menu and played to its exit, the second from
// the result page the first ended on. Each run records its time and faults
// at its story index (C0 1, B0 7); B0, the last, holds the player at its
// exit.
#ifndef JX_SANITIZER_BUILD
TEST_F(MenuRunProgram, ThemesDemoLevelsPlayedInARowFromTheMenu)
{
    // The sound from the menu's start to B0's 12th second: the menu's layers
    // as its sections change, then each level's music.
    const JxTestSupport::ProgramResult result =
        PlayToResultPage("themes_c0_b0.rec", CaptureOption("themes", 45000, "MENU"));
    // B0's exit (x 222 on the lowest floor, at y -15.08) holds the player at
    // its edge.
    ExpectPlayerEndsAt(result, 218.5f, 222.0f, -15.08f, 0.2f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    struct SRecord
    {
        u32 m_StoryIndex;
        u32 m_MinMs;
        u32 m_MaxMs;
        const char* m_Level;
    } records[] = {
        // the walk to x 25, then the ending's 2.75 s
        {1, 1500 + 2750, 3000 + 2750, "C0"},
        // the course to the exit on beat 87, then the ending
        {7, 42000 + 2750, 44500 + 2750, "B0"},
    };
    for (const SRecord& r : records)
    {
        ExpectStoryRecord(*save, r.m_StoryIndex, r.m_MinMs, r.m_MaxMs, 0, r.m_Level);
    }
    EXPECT_EQ(game::CDefaultSaveObject::NO_TIME, save->GetBestTime(2)) << "C1 passed over in the menu";

    using namespace JxMusicListening;
    SCapture capture;
    size_t menu = 0, c0 = 0, b0 = 0;
    ASSERT_TRUE(ReadCaptureNamed("themes", &capture));
    ASSERT_TRUE(FindMarker(result.m_Out, "MENU", 0, &menu)) << result.m_Out;
    ASSERT_TRUE(FindMarker(result.m_Out, "LEVE", 0, &c0)) << result.m_Out;
    ASSERT_TRUE(FindMarker(result.m_Out, "LEVE", 1, &b0)) << result.m_Out;
    KeepWav("themes_menu", capture, menu, c0);
    KeepWav("themes_b0", capture, b0, capture.Frames());
    EXPECT_EQ(0u, CountClipped(capture));
    // The menu's base loop under its section's layer: the electro layer,
    // the disco one after the right key (3 s), the electro one again after
    // the left key (6 s).
    const double m = double(menu) / kRate;
    ExpectHeardNotOther(capture, m + 1.0, m + 3.0, "menu_layer_electro", "menu_layer_disco");
    ExpectHeardNotOther(capture, m + 4.0, m + 6.0, "menu_layer_disco", "menu_layer_electro");
    ExpectHeardNotOther(capture, m + 7.0, m + 9.0, "menu_layer_electro", "menu_layer_disco");
    EXPECT_GT(Presence(capture, m + 4.0, m + 6.0, "credits_loop"), kHeard) << "the base under every section";
    ExpectMusicOnBeat(capture, m + 1.0, m + 9.0, 0.5, "the menu");
    ExpectMusicOnBeat(capture, double(c0) / kRate + 0.5, double(c0) / kRate + 4.0, 0.5, "C0, the end");
    ExpectMusicOnBeat(capture, double(b0) / kRate + 1.0, double(b0) / kRate + 11.0, 0.5, "B0, the stage");
}
#endif

// The story's demo levels A4 and A5 played by the built program one after
// the other in one start, each from the main menu to its exit: the menu
// picks A4, its end brings the menu back on its result page, whose pick
// goes on to A5, whose end brings it back there again. The save holds each
// run's record; the player's body is reported at A5's exit. Normal build
// only: one start plays both, and each costs seconds of CPU.
#ifndef JX_SANITIZER_BUILD
TEST_F(MenuRunProgram, SoundsAndChaseLevelsPlayedInTurnFromTheMenuToTheirExits)
{
    constexpr u32 kSoundsStory = 5, kChaseStory = 10, kEndingMs = 2750;
    const JxTestSupport::ProgramResult result = PlayToResultPage("a4_a5_sounds_chase.rec");
    // A5's exit (from x 94.5) holds the player on the floor past it.
    ExpectPlayerEndsAt(result, 94.0f, 97.0f, 0.925f, 0.1f);
    const std::unique_ptr<game::CDefaultSaveObject> save = ReadSave();
    ASSERT_NE(nullptr, save);
    // A4: the course to the exit at x 70 within the recording's 10 s, then
    // the ending.
    EXPECT_GT(save->GetBestTime(kSoundsStory), 8000u + kEndingMs);
    EXPECT_LT(save->GetBestTime(kSoundsStory), 10500u + kEndingMs);
    EXPECT_EQ(0, save->GetFailCount(kSoundsStory)) << "no death";
    // A5: the scroller's rise, chase and sink (12 s) before the exit opens.
    EXPECT_GT(save->GetBestTime(kChaseStory), 12000u + kEndingMs);
    EXPECT_LT(save->GetBestTime(kChaseStory), 13500u + kEndingMs);
    EXPECT_EQ(0, save->GetFailCount(kChaseStory)) << "never caught";
}
#endif

// A recording that does not read is left out and said so; the run goes on
// to its frame limit.
TEST_F(MenuRunProgram, UnreadableRecordingIsLeftOut)
{
    const JxTestSupport::ProgramResult result = Run("rec=" + (m_Root / "missing.rec").string() + ";frames=30");
    ASSERT_FALSE(result.m_TimedOut) << result.m_Err;
    EXPECT_EQ(0, result.Code()) << result.m_Err;
    EXPECT_NE(std::string::npos, result.m_Err.find("SONDERWAVE_TEST_RUN: recording: no section")) << result.m_Err;
    EXPECT_EQ(std::string::npos, result.m_Out.find("test run: next state")) << result.m_Out;
}

} // namespace
