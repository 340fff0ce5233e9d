// The snake system in the club rock test level: its track, the snakes of
// pooled heads and squares stepping along it, their cell sounds, culling and
// what an empty pool leaves of a snake.
#include "tests/support/game_club_rock_fixture.h"

#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

// Most tests set the time themselves: StartSnake launches a snake and Update with the step
// interval moves it by one cell. The counts of free pool members before and after show whether
// each part taken was given back.
class SnakeObjects : public ClubRockLevel
{
protected:
    // A system "10:10" at (100, 0, 3) with a path and its settings.
    CAssetSnakeSystem& LoadSystem(const std::string& settings, const std::vector<std::pair<f32, f32>>& path)
    {
        // The caller's settings follow the mask, which holds step 0 alone, so a snake starts just
        // on the first step of a bar.
        Load(ClubAsset("CAssetSnakeSystem", "10:10", 100.0f, 3.0f,
                       ClubSetting("tempo", "string", ClubMask({0})) + settings, path));
        return Get<CAssetSnakeSystem>("10:10");
    }
    // One snake started as a mask beat starts it.
    void StartSnake(CAssetSnakeSystem& system)
    {
        // A beat starts a snake only in an active system, so activation comes first. Calling this
        // again adds another snake and leaves the running ones alone.
        system.Activate();
        system.OnBeat(0);
    }
    u32 FreeSquares() { return FreeIn(m_Level->GetSquareSnakePool()); }
    u32 FreeHeads() { return FreeIn(m_Level->GetSnakeDeathZonePool()); }
};

TEST_F(SnakeObjects, TheTrackLaysCellsAlongEachSegmentOnTheNewVertexLineAndStopsAt125)
{
    const struct
    {
        std::vector<std::pair<f32, f32>> m_Path;
        std::vector<std::pair<f32, f32>> m_Entries; // offsets from (100, 3)
    } rows[] = {
        {{{10.0f, 0.0f}}, {{0, 0}, {2.5f, 0}, {5, 0}, {7.5f, 0}, {10, 0}}},
        {{{10.0f, 0.5f}}, {{0, 0}, {2.5f, 0.5f}, {5, 0.5f}, {7.5f, 0.5f}, {10, 0.5f}}},
        {{{10.0f, 5.0f}}, {{0, 0}, {2.5f, 5}, {5, 5}, {7.5f, 5}, {10, 5}, {10, 2.5f}, {10, 5}}},
        // Back along x, then down: runs go the way of their difference.
        {{{-5.0f, 0.0f}, {-5.0f, -5.0f}}, {{0, 0}, {-2.5f, 0}, {-5, 0}, {-5, -2.5f}, {-5, -5}}},
        // Differences of 1 or less, or under a cell, lay nothing.
        {{{1.0f, 0.0f}, {3.0f, 1.0f}}, {{0, 0}}},
        {{}, {{0, 0}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Entries.size());
        m_Level.reset();
        CAssetSnakeSystem& system = LoadSystem("", row.m_Path);
        ASSERT_EQ(system.GetTrackCount(), row.m_Entries.size());
        // The cell count is one more than the number of track entries, for the longest track as
        // well: 127 against 126.
        EXPECT_EQ(system.m_CellCount, row.m_Entries.size() + 1);
        for (u32 i = 0; i < row.m_Entries.size(); ++i)
        {
            const CKVector3 at = system.GetTrackPosition(u8(i));
            EXPECT_FLOAT_EQ(at.x, 100.0f + row.m_Entries[i].first) << i;
            EXPECT_FLOAT_EQ(at.z, 3.0f + row.m_Entries[i].second) << i;
            EXPECT_FLOAT_EQ(at.y, 0.0f);
        }
    }

    // 400 cells asked for: the signed 8-bit steps reach 125 of them.
    m_Level.reset();
    // 1000 / 2.5 asks for 400 cells. With the start entry the track has 126 entries, the last at
    // 100 + 125 * 2.5 = 412.5.
    CAssetSnakeSystem& longest = LoadSystem(ClubSetting("nb_square", "int", "5"), {{1000.0f, 0.0f}});
    EXPECT_EQ(longest.GetTrackCount(), 126u);
    EXPECT_EQ(longest.m_CellCount, 127u);
    EXPECT_FLOAT_EQ(longest.GetTrackPosition(125).x, 100.0f + 125 * 2.5f);
    // A snake runs the whole of it and comes back to the pools.
    StartSnake(longest);
    // The head needs 126 steps to leave the track and the five squares up to five more to drain,
    // so the bound is enough for a whole run and still ends if a snake never does.
    for (u32 i = 0; i < 126 + 5 && longest.GetSnakeCount() > 0; ++i)
    {
        longest.Update(longest.m_StepInterval);
    }
    EXPECT_EQ(longest.GetSnakeCount(), 0u);
    EXPECT_EQ(FreeSquares(), CLevel::kSquareSnakePoolCount);
}

// At step s, square s mod 3 jumps to entry s, which the head has just left, and the head moves on
// to s + 1. The squares therefore do not slide: the rearmost one is moved to the front.
TEST_F(SnakeObjects, ASnakeOfThreeRunsTheFiveEntryTrackStepByStepAndGivesItsPartsBack)
{
    CAssetSnakeSystem& system = LoadSystem(ClubSetting("nb_square", "int", "3"), {{10.0f, 0.0f}});
    ASSERT_EQ(m_Level->GetSnakeDeathZonePool().GetCount(), CLevel::kSnakeDeathZonePoolCount);
    ASSERT_EQ(m_Level->GetSquareSnakePool().GetCount(), CLevel::kSquareSnakePoolCount);
    // Half of a 500 ms beat.
    EXPECT_EQ(system.m_StepInterval, 250u);
    StartSnake(system);
    ASSERT_EQ(system.GetSnakeCount(), 1u);
    const CAssetSnakeSystem::Snake& snake = *system.GetSnake(0);
    ASSERT_EQ(snake.body.GetCount(), 3u);
    CAssetSnakeDeathZone& head = *snake.head;
    EXPECT_TRUE(head.m_Armed);
    EXPECT_TRUE(Shown(head));
    EXPECT_FLOAT_EQ(head.GetWorldPosition().x, 100.0f);
    // The squares are taken from the pool at once but stay hidden and without a body until their
    // first step places them.
    for (CAssetSquareSnake* square : snake.body)
    {
        EXPECT_FALSE(Shown(*square));
        EXPECT_FALSE(BodyOn(*square));
    }
    EXPECT_EQ(FreeHeads(), CLevel::kSnakeDeathZonePoolCount - 1);
    EXPECT_EQ(FreeSquares(), CLevel::kSquareSnakePoolCount - 3);

    // Per step: the entry each square holds (-1 hidden) and the head's (-1
    // hidden and disarmed).
    const struct
    {
        s32 m_Squares[3];
        s32 m_Head;
    } steps[] = {
        {{0, -1, -1}, 1}, {{0, 1, -1}, 2},  {{0, 1, 2}, 3},    {{3, 1, 2}, 4},
        {{3, 4, 2}, -1},  {{3, 4, -1}, -1}, {{-1, 4, -1}, -1},
    };
    CAssetSquareSnake* squares[3] = {snake.body[0], snake.body[1], snake.body[2]};
    for (u32 s = 0; s < 7; ++s)
    {
        SCOPED_TRACE(s);
        // The step's 250 ms are split into 100 and 150 to show that time adds up between updates
        // and that nothing moves before the interval is full.
        system.Update(100);
        ASSERT_EQ(snake.step, s32(s) - 1) << "not yet: the step takes 250 ms";
        system.Update(150);
        // The snake is held by reference, so the test stops here if the system has already dropped
        // it.
        ASSERT_EQ(system.GetSnakeCount(), 1u);
        EXPECT_EQ(snake.step, s32(s));
        for (u32 q = 0; q < 3; ++q)
        {
            const s32 entry = steps[s].m_Squares[q];
            EXPECT_EQ(Shown(*squares[q]), entry >= 0) << "square " << q;
            EXPECT_EQ(BodyOn(*squares[q]), entry >= 0) << "square " << q;
            if (entry >= 0)
            {
                EXPECT_FLOAT_EQ(squares[q]->GetWorldPosition().x, system.GetTrackPosition(u8(entry)).x);
            }
        }
        EXPECT_EQ(head.m_Armed, steps[s].m_Head >= 0);
        EXPECT_EQ(Shown(head), steps[s].m_Head >= 0);
        if (steps[s].m_Head >= 0)
        {
            EXPECT_FLOAT_EQ(head.GetWorldPosition().x, system.GetTrackPosition(u8(steps[s].m_Head)).x);
        }
    }
    // The eighth step hides the last square, and with nothing left on the track the snake is
    // removed and its parts return to the pools. The head itself belongs to the pool, so it can
    // still be looked at afterwards.
    system.Update(250);
    EXPECT_EQ(system.GetSnakeCount(), 0u);
    EXPECT_EQ(FreeHeads(), CLevel::kSnakeDeathZonePoolCount);
    EXPECT_EQ(FreeSquares(), CLevel::kSquareSnakePoolCount);
    EXPECT_FALSE(Shown(head));
}

// The interval comes from the 500 ms beat: 250 normally and 125 with "faster" set. This test runs
// on the level's own frames, so it also covers the path from the clock to the system.
TEST_F(SnakeObjects, StepsTakeHalfABeatOrAQuarterWhenFasterAndOnlyWhileActive)
{
    for (const bool faster : {false, true})
    {
        SCOPED_TRACE(faster);
        m_Level.reset();
        CAssetSnakeSystem& system =
            LoadSystem(ClubSetting("nb_square", "int", "2") + ClubSetting("active_at_start", "bool", "true") +
                           ClubSetting("faster", "bool", faster ? "true" : "false"),
                       {{20.0f, 0.0f}});
        EXPECT_EQ(system.m_StepInterval, faster ? 125u : 250u);
        ToBarStart();
        ASSERT_EQ(system.GetSnakeCount(), 1u) << "the mask's beat started one";
        const CAssetSnakeSystem::Snake& snake = *system.GetSnake(0);
        u32 frames = 0;
        // A new snake is at step -1, so reaching step 1 takes two intervals: 500 ms, or 250 when
        // faster.
        for (; frames < 100 && snake.step < 1; ++frames)
        {
            Frame();
        }
        // Two steps after the start beat's frame.
        EXPECT_NEAR(f32(frames * kFrameMs), 2.0f * f32(system.m_StepInterval), f32(kFrameMs));
        // Deactivating stops the steps but gives nothing back: the snake stays where it is, and
        // its head remains deadly.
        system.Deactivate();
        const s32 frozen = snake.step;
        for (int i = 0; i < 60; ++i)
        {
            Frame();
        }
        EXPECT_EQ(snake.step, frozen) << "a deactivated system freezes its snakes";
        EXPECT_TRUE(snake.head->m_Armed);
    }
}

// The number in front of the bar counts from 1, so "3|SN03" belongs to entry 2 at x = 105 and
// "5|SN05" to entry 4 at x = 110.
TEST_F(SnakeObjects, CellSoundsPlayAtTheEntryBeforeTheirNumberAndMalformedEntriesAreIgnored)
{
    m_Sounds.m_ListenerHeight = 20.0f;
    CAssetSnakeSystem& system =
        LoadSystem(ClubSetting("nb_square", "int", "1") + ClubSetting("sfxs", "string", "3|SN03;1|SN01;5|SN05") +
                       ClubSetting("radius", "float", "15"),
                   {{10.0f, 0.0f}});
    // The range combines the listener's height and the radius as the sides of a right angle: the
    // root of 20 * 20 + 15 * 15 is 25.
    EXPECT_FLOAT_EQ(system.m_SoundRange, 25.0f);
    StartSnake(system);
    std::vector<std::vector<std::string>> heard;
    for (u32 s = 0; s < 6; ++s)
    {
        // Clearing the calls before each update ties every sound to the step that played it, so
        // the list also shows the steps that stay silent.
        m_Sounds.m_Calls.clear();
        system.Update(250);
        heard.push_back(m_Sounds.m_Calls);
    }
    const std::vector<std::vector<std::string>> expected = {{}, {}, {"play3d SN03 105 3"}, {}, {"play3d SN05 110 3"},
                                                            {}};
    EXPECT_EQ(heard, expected) << "N = 1 is entry 0, which never sounds";

    const struct
    {
        const char* m_Text;
        std::vector<u32> m_Codes;
    } rows[] = {
        {"", {0, 0, 0, 0, 0}},
        {"2|AB", {0, 0x41420000u, 0, 0, 0}},
        {"2|ABCDEF;2|WXYZ", {0, 0x5758595Au, 0, 0, 0}},
        {"abc|SN01;0|SN01;-1|SN01;6|SN01;|SN01;4SN01;1 |SN01", {0, 0, 0, 0, 0}},
        {"99999999999999999999999|SN01;18446744073709551617|SN01;4294967297|SN01", {0, 0, 0, 0, 0}},
        {"5|;;;1|A|B", {0x417C4200u, 0, 0, 0, 0}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Text);
        CKArray<u32> sounds;
        // The parser writes into an array that already has its size; five cells here, so 5 is the
        // highest number accepted.
        for (u32 i = 0; i < 5; ++i)
        {
            sounds.PushBack(0u);
        }
        CAssetSnakeSystem::ParseCellSounds(row.m_Text, sounds);
        EXPECT_EQ(std::vector<u32>(sounds.GetData(), sounds.GetData() + 5), row.m_Codes);
    }
}

TEST_F(SnakeObjects, AnArmedHeadKillsAndADisarmedOneDoesNot)
{
    CAssetSnakeSystem& system = LoadSystem(ClubSetting("nb_square", "int", "1"), {{5.0f, 0.0f}});
    StartSnake(system);
    CAssetSnakeDeathZone& head = *system.GetSnake(0)->head;
    CContactInfo touch = PlayerContact();
    // The track has entries 0 to 2. The first two steps take the head to entries 1 and 2, and the
    // third would need entry 3, so it is disarmed.
    for (int i = 0; i < 3; ++i)
    {
        system.Update(250);
    }
    ASSERT_FALSE(head.m_Armed) << "the head ran off the three-entry track";
    head.NotifyTriggerEnter(touch);
    EXPECT_EQ(Player().GetFailCount(), 0);

    StartSnake(system);
    // The first snake still has its square on the track and keeps index 0, so the new one is at
    // index 1.
    CAssetSnakeDeathZone& second = *system.GetSnake(1)->head;
    ASSERT_TRUE(second.m_Armed);
    second.NotifyTriggerEnter(touch);
    EXPECT_EQ(Player().GetFailCount(), 1);
}

// The snakes are started one step apart on a track of 13 entries, so all three are still running,
// at different places, when the system is culled.
TEST_F(SnakeObjects, CullingGivesEveryRunningSnakeBackAndEnablingStartsAgainOnTheMask)
{
    CAssetSnakeSystem& system = LoadSystem(ClubSetting("nb_square", "int", "4"), {{30.0f, 0.0f}});
    for (int i = 0; i < 3; ++i)
    {
        StartSnake(system);
        system.Update(250);
    }
    ASSERT_EQ(system.GetSnakeCount(), 3u);
    ASSERT_EQ(FreeSquares(), CLevel::kSquareSnakePoolCount - 12);
    // The flag and the Disable call are set by hand here, in place of the level's own culling.
    system.m_Culled = true;
    system.Disable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_EQ(system.GetSnakeCount(), 0u);
    EXPECT_EQ(FreeSquares(), CLevel::kSquareSnakePoolCount);
    EXPECT_EQ(FreeHeads(), CLevel::kSnakeDeathZonePoolCount);
    system.m_Culled = false;
    system.Enable(CAssetManager::CATEGORY_MIDDLE);
    // No new activation is needed: the system stays active through culling, and the next beat on
    // the mask starts a snake.
    system.OnBeat(0);
    EXPECT_EQ(system.GetSnakeCount(), 1u);
}

// A missing head prevents the start, while missing squares only shorten the body. The numbers come
// from pools of 20 heads and 100 squares: 16 * 6 = 96 leaves four for the 17th snake.
TEST_F(SnakeObjects, AnEmptyPoolStartsNoHeadlessSnakeAndAShortBodyRunsAndDrainsWhatItGot)
{
    // Six squares a snake: 16 whole snakes use 96, the 17th gets 4, the
    // 18th none; no head is left for a 21st.
    CAssetSnakeSystem& system = LoadSystem(ClubSetting("nb_square", "int", "6"), {{10.0f, 0.0f}});
    for (int i = 0; i < 21; ++i)
    {
        StartSnake(system);
    }
    ASSERT_EQ(system.GetSnakeCount(), CLevel::kSnakeDeathZonePoolCount);
    EXPECT_EQ(FreeHeads(), 0u);
    EXPECT_EQ(FreeSquares(), 0u);
    EXPECT_EQ(system.GetSnake(15)->body.GetCount(), 6u);
    EXPECT_EQ(system.GetSnake(16)->body.GetCount(), 4u);
    EXPECT_EQ(system.GetSnake(17)->body.GetCount(), 0u);
    // Five track entries and six squares bound the run to 11 steps. Snakes with a short or empty
    // body must finish within it too and give back just what they took.
    for (int i = 0; i < 5 + 6 && system.GetSnakeCount() > 0; ++i)
    {
        system.Update(250);
    }
    EXPECT_EQ(system.GetSnakeCount(), 0u);
    EXPECT_EQ(FreeHeads(), CLevel::kSnakeDeathZonePoolCount);
    EXPECT_EQ(FreeSquares(), CLevel::kSquareSnakePoolCount);
}

TEST_F(SnakeObjects, NoBodyLengthStartsNothingAndLevelsWithoutPoolsStartNothing)
{
    // Without the setting the body length is 0, and the start is refused before a head is taken
    // from the pool.
    CAssetSnakeSystem& system = LoadSystem("", {{10.0f, 0.0f}});
    StartSnake(system);
    EXPECT_EQ(system.GetSnakeCount(), 0u) << "nb_square 0";
    EXPECT_EQ(FreeHeads(), CLevel::kSnakeDeathZonePoolCount);

    // Level 0 of the theme keeps no pools.
    m_Level.reset();
    // This part writes and enters its level by hand because it needs another level than the one
    // the fixture's Load prepares.
    m_World.WriteCompiled(
        test_assets::CLevelWorld::MapFile('C', "c0", "level.xmc"),
        "<level>" +
            ClubAsset("CAssetSnakeSystem", "10:10", 0.0f, 0.0f, ClubSetting("nb_square", "int", "3"), {{10.0f, 0.0f}}) +
            "</level>");
    m_World.Select('C', 0);
    m_Level = std::make_unique<CLevel>();
    m_Level->Enter();
    m_Level->OnLoaded();
    CAssetSnakeSystem& elsewhere = Get<CAssetSnakeSystem>("10:10");
    EXPECT_EQ(m_Level->GetSnakeDeathZonePool().GetCount(), 0u);
    elsewhere.Activate();
    for (u32 step = 0; step < 16; ++step)
    {
        // With every step of the mask switched on, the missing pools are the one reason left for
        // no snake to start.
        elsewhere.m_BeatMask[step] = true;
        elsewhere.OnBeat(step);
    }
    EXPECT_EQ(elsewhere.GetSnakeCount(), 0u);
}

} // namespace
