// Cut-scene sequence storage: aliases of one key stay side by side and the
// one added last is found; the list grows by moving its sequences (names and
// alias maps intact), finds names regardless of letter case and clears.
#include "jx_assets/rtc/game_rtc_sequence.h"

#include "jx_assets/asset/game_asset.h"

#include "jx_core/names/jx_crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace game;

TEST(RtcSequence, AliasAddedLastIsFoundAndTheEarlierOneStays)
{
    CAsset player;
    CAsset ownPlayer;
    CAsset cameraElement;
    CAsset levelCamera;
    CRTCSequence sequence("intro");
    // The level's player first, then the sequence's own objects, then the
    // level camera: an element named "player" hides the level's player, and
    // the level camera hides an element named "camera".
    ASSERT_TRUE(sequence.AddAlias("player", &player));
    ASSERT_TRUE(sequence.AddAlias("player", &ownPlayer));
    ASSERT_TRUE(sequence.AddAlias("camera", &cameraElement));
    ASSERT_TRUE(sequence.AddAlias(KCRC32String("camera"), &levelCamera));
    EXPECT_EQ(sequence.FindAlias("player"), &ownPlayer);
    EXPECT_EQ(sequence.FindAlias("camera"), &levelCamera);
    EXPECT_EQ(sequence.CountAliases(KCRC32String("player")), 2u);
    EXPECT_EQ(sequence.CountAliases(KCRC32String("camera")), 2u);
    EXPECT_EQ(sequence.FindAlias("door"), nullptr);
    EXPECT_EQ(sequence.FindAlias(nullptr), nullptr);
    EXPECT_FALSE(sequence.AddAlias(static_cast<const char*>(nullptr), &player));
}

TEST(RtcSequence, AliasesUpToTheMaximumKeepTheirOrderWhileTheTableGrows)
{
    // One key added again after every few others: the table grows under it,
    // and its last alias is still the one found.
    std::vector<CAsset> assets(CRTCSequence::MAX_ALIASES);
    CRTCSequence sequence("long");
    const u32 repeated = KCRC32String("player");
    for (u32 i = 0; i < CRTCSequence::MAX_ALIASES; ++i)
    {
        ASSERT_TRUE(sequence.AddAlias(i % 7 == 0 ? repeated : 1000 + i, &assets[i])) << i;
        if (i % 7 == 0)
        {
            EXPECT_EQ(sequence.FindAlias(repeated), &assets[i]) << i;
        }
    }
    for (u32 i = 0; i < CRTCSequence::MAX_ALIASES; ++i)
    {
        if (i % 7 != 0)
        {
            EXPECT_EQ(sequence.FindAlias(1000 + i), &assets[i]) << i;
        }
    }
    EXPECT_EQ(sequence.CountAliases(repeated), (CRTCSequence::MAX_ALIASES + 6) / 7);
    CAsset extra;
    EXPECT_FALSE(sequence.AddAlias(5000, &extra)) << "one past the maximum";
    EXPECT_EQ(sequence.FindAlias(5000), nullptr);
}

TEST(RtcSequence, ListGrowsByMovingItsSequences)
{
    CRTCSequenceList list;
    CAsset marker;
    // Short names live inside the string object: a bytewise move would
    // leave them pointing into the old storage.
    for (u32 i = 0; i < 100; ++i)
    {
        const std::string name =
            (i % 2 == 0 ? "s" : "a_sequence_name_longer_than_any_small_buffer_") + std::to_string(i);
        CRTCSequence* s = list.Add(name.c_str());
        ASSERT_NE(s, nullptr);
        s->AddAlias(i, &marker);
    }
    ASSERT_EQ(list.GetCount(), 100u);
    for (u32 i = 0; i < 100; ++i)
    {
        const std::string name =
            (i % 2 == 0 ? "s" : "a_sequence_name_longer_than_any_small_buffer_") + std::to_string(i);
        EXPECT_EQ(list.Get(i).GetName(), name);
        EXPECT_EQ(list.Get(i).FindAlias(i), &marker);
        EXPECT_EQ(list.Get(i).CountAliases(i), 1u);
    }
    EXPECT_EQ(list.Find("S4"), 4);
    EXPECT_EQ(list.Find("A_SEQUENCE_NAME_LONGER_THAN_ANY_SMALL_BUFFER_7"), 7);
    EXPECT_EQ(list.Find("missing"), -1);
    EXPECT_EQ(list.Find(nullptr), -1);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.Find("s0"), -1);
}

} // namespace
