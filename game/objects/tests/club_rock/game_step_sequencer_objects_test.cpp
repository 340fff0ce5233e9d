// The step-sequencer figures and their gatekeeper in the club rock test
// level: each figure dances on its steps of the bar once the player's pulse
// switches it on, and the gatekeeper steps aside and starts its snake
// system while every group has a figure on.
#include "tests/support/game_club_rock_fixture.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace
{

using namespace game;
using namespace test_objects;

// Builds a small club level from generated asset text, then drives it by pulsing figures and
// stepping the beat, checking the results through the objects' public fields and the recorded
// sound calls. A pulse toggles a figure, and the figure reports the change to the gatekeeper it
// names, which keeps one count per group. The gate is open while all three counts are above zero,
// and opening it activates the linked snake system. Each test calls LoadPuzzle before using the
// accessors, because they look objects up in the loaded level and Figure also needs the ids stored
// there.
class StepSequencers : public ClubRockLevel
{
protected:
    // Figures "4x:4x" of the indexes (sound "Fnn"), the gatekeeper "40:40"
    // and its snake system "41:41".
    void LoadPuzzle(const std::vector<s32>& indexes, const char* snake = "41:41")
    {
        std::string objects =
            ClubAsset("CAssetBailerStepSequencer", "40:40", 60.0f, 0.0f,
                      ClubSetting("snake_to_activate", "asset", snake)) +
            ClubAsset("CAssetSnakeSystem", "41:41", 70.0f, 0.0f,
                      ClubSetting("nb_square", "int", "3") + ClubSetting("tempo", "string", ClubMask({0})),
                      {{10.0f, 0.0f}});
        for (size_t i = 0; i < indexes.size(); ++i)
        {
            char id[16];
            char sound[8];
            // Ids start at "50:50" for the first figure and rise by one, which keeps them clear of
            // the gate and the snake system and lets a test name a figure directly.
            std::snprintf(id, sizeof(id), "%zu:%zu", 50 + i, 50 + i);
            // The sound name uses the low 8 bits of the raw index, so 14 and 270 both give "F14",
            // while 0 gives "F00" and 20 gives "F20".
            std::snprintf(sound, sizeof(sound), "F%02d", int(indexes[i] & 0xFF) % 100);
            m_Ids.push_back(id);
            objects += ClubAsset("CAssetStepSequencer", m_Ids.back().c_str(), 10.0f + 2.0f * f32(i), 0.0f,
                                 ClubSetting("index", "int", std::to_string(indexes[i])) +
                                     ClubSetting("id_sfx", "string", sound) + ClubSetting("bailer", "asset", "40:40"));
        }
        Load(objects);
    }
    CAssetStepSequencer& Figure(size_t i) { return Get<CAssetStepSequencer>(m_Ids[i].c_str()); }
    CAssetBailerStepSequencer& Gate() { return Get<CAssetBailerStepSequencer>("40:40"); }
    CAssetSnakeSystem& Snake() { return Get<CAssetSnakeSystem>("41:41"); }

    std::vector<std::string> m_Ids;
};

TEST_F(StepSequencers, FiguresThatAreOnDanceOnTheirStepsOfTheBar)
{
    LoadPuzzle({1, 2, 4, 9, 14, 0, 20, 270});
    EXPECT_EQ(Figure(5).m_Index, 1u) << "0 counts as 1";
    EXPECT_EQ(Figure(6).m_Index, 14u);
    EXPECT_EQ(Figure(7).m_Index, 14u) << "270 taken as 8 bits is 14";
    // Only the first five are switched on; the last three stay off to show that loading alone
    // makes no figure dance.
    for (size_t i = 0; i < 5; ++i)
    {
        Figure(i).OnPulse();
        ASSERT_TRUE(Figure(i).m_On);
    }
    ToBarStart();
    // Drops whatever was played on the way to the bar start, so the 16 beats below cover each step
    // once.
    m_Sounds.m_Calls.clear();
    std::map<std::string, std::vector<u32>> steps;
    for (u32 beat = 0; beat < 16; ++beat)
    {
        NextBeat();
        for (const std::string& call : m_Sounds.m_Calls)
        {
            steps[call].push_back(Step());
        }
        m_Sounds.m_Calls.clear();
    }
    for (auto& entry : steps)
    {
        // Sorting makes the comparison independent of the step on which the walk began. Duplicates
        // are kept, so the idle second "F14" figure would show up as repeated steps if it danced.
        std::sort(entry.second.begin(), entry.second.end());
    }
    EXPECT_EQ(steps["play F01"], (std::vector<u32>{0, 2, 4, 6, 8, 10, 12, 14}));
    EXPECT_EQ(steps["play F02"], (std::vector<u32>{1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(steps["play F04"], (std::vector<u32>{1, 5, 9, 13}));
    EXPECT_EQ(steps["play F09"], (std::vector<u32>{2, 10}));
    EXPECT_EQ(steps["play F14"], (std::vector<u32>{7, 15}));
    EXPECT_EQ(steps.size(), 5u) << "figures that are off never dance";
}

TEST_F(StepSequencers, OneFigurePerGroupOpensTheGateAndStartsTheSnakeAndAnEmptyGroupClosesIt)
{
    LoadPuzzle({1, 2, 3, 7});
    CAssetBailerStepSequencer& gate = Gate();
    ASSERT_EQ(gate.m_Snake, &Snake());
    ASSERT_TRUE(gate.IsBodyOn());
    Figure(0).OnPulse();
    Figure(1).OnPulse();
    EXPECT_FALSE(gate.m_Open) << "figures 1 and 2 fill group 1 only";
    EXPECT_FALSE(Snake().IsActive());

    Figure(2).OnPulse();
    Figure(3).OnPulse();
    EXPECT_TRUE(gate.m_Open);
    EXPECT_TRUE(gate.m_Opening);
    EXPECT_TRUE(Snake().IsActive());
    EXPECT_TRUE(gate.IsBodyOn()) << "the body goes at the next update";
    // Opening only marks the gate; this update removes the body and takes the gate off the update
    // list.
    gate.Update(kFrameMs);
    EXPECT_FALSE(gate.IsBodyOn());
    EXPECT_FALSE(gate.m_OnUpdateList);

    // A second pulse switches index 3 off, and as it was the only one on in its group, the gate
    // closes and gets its body back without waiting for an update.
    Figure(2).OnPulse();
    EXPECT_FALSE(gate.m_Open);
    EXPECT_TRUE(gate.IsBodyOn());
    EXPECT_TRUE(gate.m_OnUpdateList);
    EXPECT_TRUE(Snake().IsActive()) << "the snake system stays on";

    // Open again: a second opening activates the same system again.
    Figure(2).OnPulse();
    EXPECT_TRUE(gate.m_Open);
    gate.Update(kFrameMs);
    ToBarStart();
    EXPECT_EQ(Snake().GetSnakeCount(), 1u) << "the snake runs on its mask";
}

TEST_F(StepSequencers, CountsStayInRangeSoAStrayReportNeverOpensTheGate)
{
    LoadPuzzle({});
    CAssetBailerStepSequencer& gate = Gate();
    gate.ReportFigure(true, 1);
    // Group 2 is already at zero, so this report must leave it there instead of wrapping round to
    // a large unsigned count.
    gate.ReportFigure(false, 2);
    gate.ReportFigure(true, 3);
    EXPECT_EQ(gate.m_GroupCounts[1], 0u);
    EXPECT_FALSE(gate.m_Open) << "a count below 0 would have read as on";
    // Groups are numbered from 1, so 0 and 4 fall outside and are ignored: the sum stays 1 + 0 + 1
    // = 2.
    gate.ReportFigure(true, 0);
    gate.ReportFigure(true, 4);
    EXPECT_EQ(gate.m_GroupCounts[0] + gate.m_GroupCounts[1] + gate.m_GroupCounts[2], 2);
    // Group 1 already holds 1, so 300 more reports would make 301; the count stops at 255 rather
    // than wrapping.
    for (int i = 0; i < 300; ++i)
    {
        gate.ReportFigure(true, 1);
    }
    EXPECT_EQ(gate.m_GroupCounts[0], 255u);
}

TEST_F(StepSequencers, AllFourteenOnUnlockAchievementTenOnce)
{
    std::vector<s32> all;
    for (s32 i = 1; i <= 14; ++i)
    {
        all.push_back(i);
    }
    LoadPuzzle(all);
    for (size_t i = 0; i < 13; ++i)
    {
        Figure(i).OnPulse();
    }
    EXPECT_TRUE(m_Host.m_Unlocks.empty());
    Figure(13).OnPulse();
    EXPECT_EQ(m_Host.m_Unlocks, std::vector<s32>{CAssetBailerStepSequencer::ACHIEVEMENT});
    // Off and on again completes the set of fourteen a second time, which must not unlock again.
    Figure(5).OnPulse();
    Figure(5).OnPulse();
    EXPECT_EQ(m_Host.m_Unlocks.size(), 1u);
}

TEST_F(StepSequencers, PausingTheLevelPausesTheDanceSoundAndResumingResumesIt)
{
    LoadPuzzle({1});
    Figure(0).OnPulse();
    // Index 1 dances on step 0, so reaching the bar start gives the figure a live sound handle to
    // pause.
    ToBarStart();
    ASSERT_EQ(m_Sounds.m_Calls.back(), "play F01");
    const u32 handle = Figure(0).m_SoundHandle;
    ASSERT_NE(handle, 0u);
    m_Sounds.m_Calls.clear();
    Figure(0).Pause();
    Figure(0).Resume();
    EXPECT_EQ(m_Sounds.m_Calls,
              (std::vector<std::string>{"pause " + std::to_string(handle), "resume " + std::to_string(handle)}));
}

TEST_F(StepSequencers, TheClosedGateThrowsThePlayerBack)
{
    LoadPuzzle({});
    CContactInfo contact = PlayerContact();
    EXPECT_TRUE(Gate().NotifyCollision(contact));
    EXPECT_FLOAT_EQ(Player().m_Velocity.x, CAssetBailerStepSequencer::REJECT_X);
    EXPECT_FLOAT_EQ(Player().m_Velocity.z, CAssetBailerStepSequencer::REJECT_Z);
}

TEST_F(StepSequencers, ReferencesToAssetsOfAnotherClassResolveToNothing)
{
    // The gate's snake names a figure; the figure's gate is the gate.
    LoadPuzzle({1, 3, 7}, "50:50");
    EXPECT_EQ(Gate().m_Snake, nullptr);
    for (size_t i = 0; i < 3; ++i)
    {
        Figure(i).OnPulse();
    }
    EXPECT_TRUE(Gate().m_Open) << "it opens and has no snake to start";

    m_Level.reset();
    m_Ids.clear();
    Load(ClubAsset("CAssetSnakeSystem", "41:41", 70.0f, 0.0f) +
         ClubAsset("CAssetStepSequencer", "50:50", 10.0f, 0.0f, ClubSetting("bailer", "asset", "41:41")));
    auto& figure = Get<CAssetStepSequencer>("50:50");
    EXPECT_EQ(figure.m_Bailer, nullptr);
    // With no gatekeeper resolved, the pulse must still switch the figure on.
    figure.OnPulse();
    EXPECT_TRUE(figure.m_On);
}

} // namespace
