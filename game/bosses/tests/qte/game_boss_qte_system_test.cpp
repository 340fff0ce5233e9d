// The prompt system: its "qte_values" records, the prompts' windows and
// fade, and the presses that take a prompt down, in the bosses' test level.
#include "jx_bosses/qte/game_boss_qte_system.h"

#include "fuzz/boss_scripts_qte.h"

#include "tests/support/game_qte_level.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace game;
using test_bosses::QteLevel;
using test_bosses::QteObject;
using test_bosses::QteSetting;

// Feeds the prompt system record texts and presses, and checks the entries it parses and the
// picture it shows. A text goes either straight into ParseValues on a bare system or, through
// LoadSystem, into the object's setting in a loaded level. In the level, Frame moves the clock and
// Shown reads the HUD, so a test sees each prompt come, fade and go. Entries are taken in order
// through m_Current, and state 2 means that none is left.
class QteSystem : public QteLevel
{
protected:
    CAssetBossQteSystem& LoadSystem(const std::string& values)
    {
        Load(QteObject("CAssetBossQteSystem", "30:30", QteSetting("qte_values", "string", values)));
        return *Find<CAssetBossQteSystem>("30:30");
    }
    // The picture a HUD pass shows ("-" for none, "" for a sprite without one).
    std::string Shown(CAssetBossQteSystem& system)
    {
        const auto draws = Hud(system);
        return draws.empty() ? "-" : draws.front().m_Name;
    }
};

TEST_F(QteSystem, RecordsAreReadAsTheRunTimeReadsNumbers)
{
    // Each ';' closes a record even when it is empty, so ";" gives one of zeros, while nothing
    // after the last ';' adds none. Numbers skip leading blanks and stop at the first other
    // character, a missing one is 0, and a third field is dropped. Values beyond 32 signed bits
    // are clamped, and negative ones are then kept as unsigned: -1 becomes 0xFFFFFFFF.
    const struct
    {
        const char* m_Text;
        std::vector<std::pair<u32, u32>> m_Entries;
    } rows[] = {
        {"1000|8;2500|12", {{1000, 8}, {2500, 12}}},
        {"", {}},
        {";", {{0, 0}}},
        {"700", {{700, 0}}},
        {" 12abc|9x", {{12, 9}}},
        {"5|8|3;", {{5, 8}}},
        {"-1|12", {{0xFFFFFFFFu, 12}}},
        {"99999999999999999999|8", {{0x7FFFFFFFu, 8}}},
        {"-99999999999999999999|8", {{0x80000000u, 8}}},
    };
    for (const auto& row : rows)
    {
        CAssetBossQteSystem system;
        system.ParseValues(row.m_Text);
        std::vector<std::pair<u32, u32>> entries;
        for (const auto& e : system.m_Entries)
        {
            entries.emplace_back(e.m_Start, e.m_Action);
        }
        EXPECT_EQ(row.m_Entries, entries) << row.m_Text;
    }
}

TEST_F(QteSystem, EntriesPastFiftyAreIgnored)
{
    std::string text;
    for (u32 i = 0; i < 60; ++i)
    {
        text += std::to_string(i * 10) + "|8;";
    }
    CAssetBossQteSystem system;
    system.ParseValues(text.c_str());
    ASSERT_EQ(50u, system.m_Entries.GetCount());
    // Starts are ten apart, so the last one kept is 49 * 10 = 490; the first fifty stay, not the
    // last.
    EXPECT_EQ(490u, system.m_Entries[49].m_Start);
}

TEST_F(QteSystem, TwoPromptsEachShowForTheirWindowAndFade)
{
    CAssetBossQteSystem& system = LoadSystem("1000|8;2500|12");
    // The clock passes 1000 ms on the 101st update; the window counts from the next.
    std::vector<std::string> seen;
    u32 firstX = 0;
    u32 firstB = 0;
    for (u32 frame = 1; frame <= 600 && system.m_State != 2; ++frame)
    {
        Frame();
        const std::string shown = Shown(system);
        // Keeps only changes of picture, so the list reads as the order of events.
        if (seen.empty() || seen.back() != shown)
        {
            // The assignment below picks its target by picture. For "-" it assigns frame to
            // itself, which changes nothing.
            seen.push_back(shown);
            (shown == "x" ? firstX : (shown == "b" ? firstB : frame)) = frame;
        }
    }
    EXPECT_EQ((std::vector<std::string>{"-", "x", "-", "b", "-"}), seen);
    EXPECT_EQ(101u, firstX);
    // The first window ends once more than 2000 ms were shown (201 frames);
    // the second prompt, its start long past, shows on the very next frame.
    EXPECT_EQ(firstX + 202, firstB);
    // With 10 ms frames, "x" shows from frame 101 for 201 frames, frame 302 is blank and "b" comes
    // at 303.
    EXPECT_EQ(2, system.m_State);
}

TEST_F(QteSystem, ThePromptFadesOverItsWindowAtTheCentre)
{
    CAssetBossQteSystem& system = LoadSystem("0|9");
    RunUntil([&] { return system.m_Shown; });
    auto draws = Hud(system);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ("y", draws[0].m_Name);
    EXPECT_EQ(0xFFFFFFFFu, draws[0].m_Colour);
    EXPECT_FLOAT_EQ(640.0f, draws[0].m_Centre.x);
    EXPECT_FLOAT_EQ(360.0f, draws[0].m_Centre.y);
    EXPECT_FLOAT_EQ(100.0f, draws[0].m_Size.x);
    // Half of the 2000 ms window: 1000 * 255 / 2000 is cut to 127, which leaves an alpha of 128.
    RunMs(1000);
    draws = Hud(system);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(255u - 1000u * 255u / 2000u, draws[0].m_Colour >> 24);
}

TEST_F(QteSystem, ARecordWithoutActionShowsASpriteWithoutPicture)
{
    CAssetBossQteSystem& system = LoadSystem("300");
    RunUntil([&] { return system.m_Shown; });
    const auto draws = Hud(system);
    ASSERT_EQ(1u, draws.size());
    // The action is missing and read as 0. A sprite is still drawn, so the name is empty rather
    // than "-".
    EXPECT_EQ("", draws[0].m_Name);
}

TEST_F(QteSystem, NoEntryFinishesAtOnce)
{
    CAssetBossQteSystem& system = LoadSystem("");
    Frame();
    EXPECT_EQ(2, system.m_State);
    EXPECT_EQ("-", Shown(system));
}

TEST_F(QteSystem, AWrongPressHidesThePromptForTheRestOfItsWindow)
{
    // Both records start at 0, so the second is due as soon as the first window ends.
    CAssetBossQteSystem& system = LoadSystem("0|8;0|12");
    RunUntil([&] { return system.m_Shown; });
    Frame();
    // Jump is not tested; the prompted dash is right.
    Frame({eActionJump});
    EXPECT_FALSE(system.m_WrongPress);
    Frame({eActionDash});
    EXPECT_TRUE(system.m_RightPress);
    EXPECT_EQ("x", Shown(system));
    // A wrong press hides the prompt even after the right one was made.
    Frame({eActionSlam});
    EXPECT_TRUE(system.m_WrongPress);
    EXPECT_EQ("-", Shown(system));
    // Hidden, but the window runs on and ends as usual.
    u32 frames = 0;
    // The limit of 400 frames ends the loop should the window never close.
    while (system.m_Current == 0 && frames < 400)
    {
        Frame();
        ++frames;
        if (system.m_Current == 0)
        {
            ASSERT_EQ("-", Shown(system));
        }
    }
    EXPECT_EQ(1u, system.m_Current);
    // A full window takes about 200 frames, and some of it had passed before the wrong press.
    EXPECT_LT(frames, 200u);
    Frame();
    EXPECT_EQ("b", Shown(system));
}

TEST_F(QteSystem, TheFuzzCaseRunsTextsAndFrames)
{
    const struct
    {
        // A std::string with an explicit length carries zero bytes, which a plain literal would
        // end at. In the last row the leading zero byte ends the text at once, so there is no
        // entry.
        std::string m_Input;
        u32 m_Entries;
    } rows[] = {
        {"", 0},
        {"|||;;;", 3},
        {std::string(300, '9'), 1},
        {std::string(4000, ';'), 50},
        {std::string("0|8;0|12\x1f\x11\xf2\xf4\xf8\xff\xff\xff\xff", 17), 2},
        {std::string("\x00\xff|12", 5), 0},
    };
    for (const auto& row : rows)
    {
        // RunQteValues returns the number of entries parsed; 4000 separators stop at the limit of
        // 50.
        EXPECT_EQ(row.m_Entries, RunQteValues(reinterpret_cast<const u8*>(row.m_Input.data()), row.m_Input.size()))
            << row.m_Input.substr(0, 20);
        // The fuzz entry point gets the same bytes, and no result of it is compared.
        FuzzQteValues(reinterpret_cast<const u8*>(row.m_Input.data()), row.m_Input.size());
    }
}

} // namespace
