// The kung-fu boss in the bosses' test level: its prompts every four beats,
// a replayed input answering all seven, the failures that rewind the scene,
// the ghost trail and the ring.
#include "jx_bosses/qte/game_boss_kungfu.h"
#include "jx_bosses/qte/game_qte_boss_stage.h"

#include "tests/support/game_qte_level.h"

#include "jx_assets/settings/game_settings_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace game;
using test_bosses::QteLevel;
using test_bosses::QteObject;

// Plays the boss scene frame by frame with scripted presses and checks how it ends, rewinds and
// draws. Start loads the level and activates the boss; the tests then read its state, beat count
// and prompts, and feed actions back through Frame. A prompt raised on beat b is due while the
// beat count is b + 3, which Due looks up for the press loops. The ghost trail and the two number
// helpers are tested without Start. This table is indexed by a prompt's kind, so kind 3 is
// answered with eActionPulse.
constexpr u32 kKungfuTestActions[4] = {eActionJump, eActionDash, eActionSlam, eActionPulse};

class KungfuBoss : public QteLevel
{
protected:
    CAssetBossKungfu& Start(bool withExit = true)
    {
        Load(QteObject("CAssetBossKungfu", "30:30") + (withExit ? QteObject("CAssetExit", "40:40") : std::string()));
        // The bar start comes before Activate, so that every test begins the scene at the same
        // point of the music.
        ToBarStart();
        CAssetBossKungfu& boss = *Find<CAssetBossKungfu>("30:30");
        boss.Activate();
        return boss;
    }
    // The prompt whose press is due now, when there is one.
    static const CAssetBossKungfu::SPrompt* Due(const CAssetBossKungfu& boss)
    {
        for (const auto& prompt : boss.m_Prompts)
        {
            // The prompt of beat 4 is due while the count is 7, and no longer once it reaches 8.
            if (u32(prompt.m_Beat) + 3 == boss.m_BeatCount)
            {
                return &prompt;
            }
        }
        return nullptr;
    }
    // Frames, answering each due prompt once on the beat, until the state is
    // no longer 2 (or the frame count runs out).
    void Answer(CAssetBossKungfu& boss, u32 frames = 4000)
    {
        std::set<u32> answered;
        for (u32 i = 0; i < frames && boss.m_State == CAssetBossKungfu::eRunning; ++i)
        {
            const auto* due = Due(boss);
            // On-beat can hold for several frames. The insert succeeds only for the first of them,
            // so a prompt gets one press and the other frames run without input.
            if (due != nullptr && Clock().IsOnBeat() && answered.insert(due->m_Beat).second)
            {
                Frame({kKungfuTestActions[due->m_Kind]});
                continue;
            }
            Frame();
        }
    }
    // Frames until the prompt of that beat exists.
    void UntilPrompt(CAssetBossKungfu& boss, u8 beat)
    {
        // The gtest ASSERT macros return from the function they stand in, so this helper has to
        // return void.
        ASSERT_TRUE(RunUntil(
            [&]
            {
                for (const auto& prompt : boss.m_Prompts)
                {
                    if (prompt.m_Beat == beat)
                    {
                        return true;
                    }
                }
                return false;
            }));
    }
};

TEST_F(KungfuBoss, SevenAnsweredPromptsEndTheSceneAndOpenTheExit)
{
    CAssetBossKungfu& boss = Start();
    EXPECT_EQ(CAssetBossKungfu::eRunning, boss.m_State);
    EXPECT_TRUE(boss.m_SkipWindowEnd);

    // Each prompt beat: its kind, the anchor it slides from, the sound of its answer.
    const struct
    {
        u8 m_Beat;
        u8 m_Kind;
        f32 m_AnchorX;
        const char* m_Sound;
    } rows[] = {
        {0, 3, 909, "QTE1"},  {4, 0, 510, "QTE2"},  {8, 0, 543, "QTE3"},   {12, 1, 509, "QTE4"},
        {16, 0, 490, "QTE5"}, {20, 0, 868, "QTE6"}, {24, 3, 1065, "QTE7"},
    };
    const size_t before = SoundCount();
    for (const auto& row : rows)
    {
        UntilPrompt(boss, row.m_Beat);
        const auto& prompt = boss.m_Prompts[boss.m_Prompts.GetCount() - 1];
        EXPECT_EQ(row.m_Kind, prompt.m_Kind) << int(row.m_Beat);
        // The anchor is checked one frame after the prompt appears. The array is indexed again for
        // it, since a frame may change the array and leave the reference above stale.
        Frame();
        EXPECT_FLOAT_EQ(row.m_AnchorX, boss.m_Prompts[boss.m_Prompts.GetCount() - 1].m_Position.x);
        // Answered on the beat of its third beat after.
        std::set<u32> answered;
        // Runs through the due beat to the end of its window: for the prompt of beat 4 the press
        // falls in count 7 and the loop stops at 8. The state test ends the last row, whose scene
        // is over at 28.
        while (boss.m_BeatCount < row.m_Beat + 4 && boss.m_State == CAssetBossKungfu::eRunning)
        {
            const auto* due = Due(boss);
            const bool press = due != nullptr && Clock().IsOnBeat() && answered.insert(due->m_Beat).second;
            Frame(press ? std::set<u32>{kKungfuTestActions[due->m_Kind]} : std::set<u32>{});
        }
    }
    const std::vector<std::string> sounds = Sounds(before);
    EXPECT_EQ((std::vector<std::string>{"QTE1", "QTE2", "QTE3", "QTE4", "QTE5", "QTE6", "QTE7"}), sounds);
    // A rumble on each third beat after a prompt.
    EXPECT_EQ(7u, m_Keys.m_Rumbles.size());
    EXPECT_EQ("100 0.5 0.0", m_Keys.m_Rumbles.front());

    ASSERT_TRUE(RunUntil([&] { return boss.m_State == CAssetBossKungfu::eEnded; }));
    // The last prompt is raised on beat 24 and takes four beats: 24 + 4 = 28.
    EXPECT_EQ(28, boss.m_BeatCount);
    EXPECT_EQ(1u, m_World.m_Services.Count("video_play themes/theme_C/video/qte_end.ogv"));
    EXPECT_EQ("RTC1", Sounds().back());
    EXPECT_TRUE(Hud(boss).empty());

    auto* exit = Find<CAssetActivable>("40:40");
    ASSERT_NE(nullptr, exit);
    const u32 ended = m_Elapsed;
    ASSERT_TRUE(RunUntil([&] { return exit->IsActive(); }, 2000));
    // The opening is seen only at frame ends, so the delay may be off by one frame either way.
    EXPECT_GE(m_Elapsed - ended, CAssetBossKungfu::kExitMs - kFrameMs);
    EXPECT_LE(m_Elapsed - ended, CAssetBossKungfu::kExitMs + kFrameMs);
}

TEST_F(KungfuBoss, WithoutAnExitTheEndWaitsForever)
{
    CAssetBossKungfu& boss = Start(false);
    Answer(boss);
    ASSERT_EQ(CAssetBossKungfu::eEnded, boss.m_State);
    // Long enough to pass kExitMs, as the check of m_EndTime proves; only then does the unchanged
    // state mean anything.
    RunMs(17000);
    EXPECT_GE(boss.m_EndTime, CAssetBossKungfu::kExitMs);
    EXPECT_EQ(CAssetBossKungfu::eEnded, boss.m_State);
}

TEST_F(KungfuBoss, ABadPressRewindsForFourBeatsUntilTheMusicRestarts)
{
    enum EPress
    {
        eEarly,
        eLate,
        eWrong,
        eNone,
        eOffBeat,
    };
    const struct
    {
        EPress m_Press;
        const char* m_Name;
    } rows[] = {{eEarly, "early"}, {eLate, "late"}, {eWrong, "wrong"}, {eNone, "none"}, {eOffBeat, "off-beat"}};
    // Static, so that the sink can reach it without a capture.
    static std::vector<bool> s_KungfuDesaturations;
    game::QteStage::SetDesaturateSink([](bool on) { s_KungfuDesaturations.push_back(on); });
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        // Drops the level of the previous row before Start loads a fresh one.
        m_Level.reset();
        CAssetBossKungfu& boss = Start();
        // Cleared after Start, so that only calls made by the running scene are compared.
        s_KungfuDesaturations.clear();
        // The second prompt is raised on beat 4 and due at 4 + 3 = 7. Early therefore presses at 6
        // and late aims at 8; the other rows stay at 7, with a wrong action, no press or one off
        // the beat.
        const u32 target = row.m_Press == eEarly ? 6 : (row.m_Press == eLate ? 8 : 7);
        bool pressed = false;
        for (u32 i = 0; i < 2000 && boss.m_State == CAssetBossKungfu::eRunning; ++i)
        {
            // The first prompt is answered as it should be.
            const auto* due = Due(boss);
            // m_Hit stops a second press in the same window. The prompt of beat 0 is of kind 3,
            // hence the pulse.
            if (due != nullptr && due->m_Beat == 0 && Clock().IsOnBeat() && !boss.m_Hit)
            {
                Frame({eActionPulse});
                continue;
            }
            // Once pressed is set, no further press is sent, so the failure comes from this single
            // one.
            const bool now = !pressed && boss.m_BeatCount == target && row.m_Press != eNone &&
                             (row.m_Press == eOffBeat ? !Clock().IsOnBeat() : Clock().IsOnBeat());
            pressed = pressed || now;
            // The second prompt is of kind 0 and wants a jump. Only the wrong row sends a dash;
            // early, late and off-beat send the right action, so that timing alone fails them.
            Frame(now ? std::set<u32>{row.m_Press == eWrong ? u32(eActionDash) : u32(eActionJump)} : std::set<u32>{});
        }
        ASSERT_EQ(CAssetBossKungfu::eRewinding, boss.m_State);
        // Judged at the end of the window pressed in; a late press comes
        // after the due window has already failed for want of one.
        EXPECT_EQ(row.m_Press == eEarly ? 7 : 8, boss.m_BeatCount);
        EXPECT_EQ("QTEF", Sounds().back());
        EXPECT_EQ(StringToFourCC("REW1"), Clock().GetSecondMusicCode());
        EXPECT_EQ(std::vector<bool>{true}, s_KungfuDesaturations);
        EXPECT_TRUE(boss.m_Prompts.GetCount() == 0 && boss.m_PathSamples.GetCount() == 0);

        // The count-down: "4" for the first beat, then "3", "2", "1", gone after four beats.
        std::vector<std::pair<u32, std::string>> shown;
        // Each pass looks at the HUD before it runs a frame, so the failing frame's own picture is
        // the first one recorded. The loop goes past the 2000 ms of four 500 ms beats to see the
        // digits disappear.
        for (u32 t = 0; t <= 2100; t += kFrameMs)
        {
            const auto draws = Hud(boss);
            const std::string name = draws.empty() ? "-" : draws[0].m_Name;
            // Only changes are kept, each with the rewind time at which the new picture was first
            // seen.
            if (shown.empty() || shown.back().second != name)
            {
                shown.emplace_back(u32(boss.m_RewindTime), name);
            }
            Frame();
        }
        // (The failing frame already counts its own 10 ms.)
        const std::vector<std::pair<u32, std::string>> expected = {
            {10, "4"}, {500, "3"}, {1000, "2"}, {1510, "1"}, {2000, "-"}};
        EXPECT_EQ(expected, shown);
        // The level's new music cycle starts the sequence again.
        boss.OnMusicStart();
        EXPECT_EQ(CAssetBossKungfu::eRunning, boss.m_State);
        EXPECT_EQ(0, boss.m_BeatCount);
        EXPECT_TRUE(boss.m_SkipWindowEnd);
        EXPECT_FALSE(boss.m_Rewinding);
        EXPECT_EQ((std::vector<bool>{true, false}), s_KungfuDesaturations);
    }
    // The sink is global to the stage, so it is removed before other tests run.
    game::QteStage::SetDesaturateSink(nullptr);
}

TEST_F(KungfuBoss, TheRewindCoversThePlayedTimeInFourBeats)
{
    const struct
    {
        // The speed is the played time over four beats: 500 / (4 * 500) = 0.25. A beat of zero
        // length gives 0 instead of a division by zero.
        f32 m_Played, m_Beat, m_Speed;
    } rows[] = {{2000, 500, 1.0f}, {500, 500, 0.25f}, {0, 500, 0.0f}, {1000, 0, 0.0f}};
    for (const auto& row : rows)
    {
        EXPECT_FLOAT_EQ(row.m_Speed, KungfuRewindSpeed(row.m_Played, row.m_Beat));
    }
}

TEST_F(KungfuBoss, APromptFadesInOverItsFirstBeatAndOutOverItsFourth)
{
    const struct
    {
        // Both ramps cut fractions. Fading in, 250 * 255 / 500 gives 127; fading out, the same 127
        // is taken from 255, which leaves 128 at 1750. At 2000 nothing is left.
        u32 m_Age, m_Alpha;
    } rows[] = {{0, 0}, {250, 127}, {499, 254}, {500, 255}, {1500, 255}, {1750, 128}, {1999, 1}, {2000, 0}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.m_Alpha, KungfuPromptAlpha(row.m_Age, 500)) << row.m_Age;
    }
}

TEST_F(KungfuBoss, TheRingShrinksToThePressAndTurnsGreenInItsWindow)
{
    CAssetBossKungfu& boss = Start();
    UntilPrompt(boss, 0);
    m_Keys.m_Pad = true;
    // At 500 ms the fade-in is over and the ring is still well above its final size.
    ASSERT_TRUE(RunUntil([&] { return boss.m_PromptClock >= 500; }));
    auto draws = Hud(boss);
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ(std::string("<font face=\"buttons\">F</font>"), draws[0].m_Name);
    EXPECT_EQ("qte_ring", draws[1].m_Name);
    // The ring shrinks over three beats of 500 ms. At 500 ms r is 1/3 and the size (2 - 1/3) *
    // 113.6, about 189.3; at r = 1 it is 113.6.
    const f32 r = f32(boss.m_PromptClock) / 1500.0f;
    EXPECT_NEAR((2.0f - r) * 142.0f * 0.8f, draws[1].m_Size.x, 0.01f);
    EXPECT_FLOAT_EQ(909.0f, draws[1].m_Centre.x);
    EXPECT_FLOAT_EQ(7.0f + 240.0f, draws[1].m_Centre.y);
    ASSERT_TRUE(RunUntil([&] { return boss.m_PromptClock >= 1400 && Clock().IsOnBeat(); }));
    draws = Hud(boss);
    // Inside the press window a third draw is added, and it is the green one.
    ASSERT_EQ(3u, draws.size());
    EXPECT_NEAR(142.0f * 0.8f, draws[1].m_Size.x, 0.01f);
    EXPECT_EQ(0xFF00FF00u, draws[2].m_Colour);
    // The keyboard's key text in place of the glyph.
    m_Keys.m_Pad = false;
    draws = Hud(boss);
    EXPECT_EQ("text#" + std::to_string(0x280201C), draws[0].m_Name);
}

TEST_F(KungfuBoss, TheGhostsFollowThePathHalfAUnitApart)
{
    CAssetBossKungfu boss;
    // Standing still: no pose, every ghost hidden.
    for (u32 i = 0; i < 20; ++i)
    {
        boss.StepTrail(16, CKVector3(3.0f, 0.0f, 1.0f));
    }
    EXPECT_EQ(0u, boss.m_GhostPoses.GetCount());
    for (const auto& look : boss.m_GhostLooks)
    {
        EXPECT_FALSE(look.m_Shown);
    }

    // A straight path 2 units long: four poses; ghost 0 nearest the player.
    CAssetBossKungfu walker;
    // The samples run from x = 0 to 2 in steps of 0.25, so a pose falls on every second one: 0.5,
    // 1, 1.5 and 2.
    for (u32 i = 0; i <= 8; ++i)
    {
        walker.StepTrail(16, CKVector3(0.25f * f32(i), 0.0f, 0.0f));
    }
    ASSERT_EQ(4u, walker.m_GhostPoses.GetCount());
    EXPECT_FLOAT_EQ(0.5f, walker.m_GhostPoses[0].m_Position.x);
    EXPECT_FLOAT_EQ(2.0f, walker.m_GhostPoses[3].m_Position.x);
    const auto& first = walker.m_GhostLooks[0];
    EXPECT_TRUE(first.m_Shown);
    // Poses are stored oldest first but ghosts count from the newest, so ghost 0 takes pose 3.
    EXPECT_FLOAT_EQ(2.0f, first.m_Position.x);
    EXPECT_EQ(0x7FFFFFFFu, first.m_Colour);
    EXPECT_FLOAT_EQ(1.0f, first.m_Scale.x);
    const auto& second = walker.m_GhostLooks[1];
    // 127 / 4 is cut to 31, so the alpha is 96 and the colour 0x60FFFFFF. Ghosts get fainter and
    // narrower with distance, but keep their height.
    EXPECT_EQ(u32(127 - 127 / 4) << 24 | 0xFFFFFFu, second.m_Colour);
    EXPECT_FLOAT_EQ(0.95f, second.m_Scale.x);
    EXPECT_FLOAT_EQ(1.0f, second.m_Scale.y);
    // Four poses can place only ghosts 0 to 3.
    EXPECT_FALSE(walker.m_GhostLooks[4].m_Shown);

    // Upwards the yaw is a quarter turn about the axis (0, 1, 0).
    CAssetBossKungfu climber;
    climber.StepTrail(16, CKVector3(0.0f, 0.0f, 0.0f));
    climber.StepTrail(16, CKVector3(0.0f, 0.0f, 1.0f));
    ASSERT_EQ(2u, climber.m_GhostPoses.GetCount());
    EXPECT_NEAR(-1.5707964f, climber.m_GhostPoses[0].m_Yaw, 1e-5f);
    // The rotation is a quaternion, which holds the sine of half the angle: half of -1.5708 is
    // -0.7854.
    EXPECT_NEAR(std::sin(-0.7853982f), climber.m_GhostLooks[0].m_Rotation.y, 1e-5f);

    // A long run: at most 50 poses and 30 ghosts.
    CAssetBossKungfu runner;
    // The path is 140 units long, which at half a unit each would make 280 poses, far beyond both
    // limits.
    for (u32 i = 0; i < 15; ++i)
    {
        runner.StepTrail(16, CKVector3(10.0f * f32(i), 0.0f, 0.0f));
    }
    EXPECT_EQ(CAssetBossKungfu::kMaxPoses, runner.m_GhostPoses.GetCount());
    u32 shown = 0;
    for (const auto& look : runner.m_GhostLooks)
    {
        shown += look.m_Shown ? 1 : 0;
    }
    EXPECT_EQ(CAssetBossKungfu::kGhosts, shown);
}

} // namespace
