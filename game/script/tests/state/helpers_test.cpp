/*
 * Checks the bounds of small helpers and containers: string comparison at null and at differing
 * lengths, path formatting into 260 bytes, and arrays and maps that refuse to grow past their
 * maximum.
 */
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_script/state/jx_script_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(ScriptHelpers, StringEqualsTextUpToTheTerminator)
{
    CKStr level("level_01");
    EXPECT_TRUE(CKStrEqualsCString(level, "level_01"));
    // One text is shorter and one longer than the string, so a comparison that stops at the end of
    // either would fail.
    EXPECT_FALSE(CKStrEqualsCString(level, "level_0"));
    EXPECT_FALSE(CKStrEqualsCString(level, "level_012"));
    EXPECT_FALSE(CKStrEqualsCString(level, nullptr));
    EXPECT_TRUE(CKStrEqualsCString(CKStr(), ""));
    // Null counts as empty text, hence equal only to the empty string.
    EXPECT_TRUE(CKStrEqualsCString(CKStr(), nullptr));
}

TEST(ScriptHelpers, PathFormatterCutsAt259)
{
    char buffer[260];
    std::string text(300, 'p');
    // The result is the length written, not the 300 wanted; the last byte is left for the
    // terminator.
    EXPECT_EQ(KStrFormat260(buffer, "%s", text.c_str()), 259u);
    EXPECT_EQ(std::strlen(buffer), 259u);
    EXPECT_EQ(KStrFormat260(buffer, "%s_%d", "screen", 7), 8u);
    EXPECT_STREQ(buffer, "screen_7");
}

// The container behaviour the game's fixed instances rely on.
TEST(ScriptHelpers, ContainersKeepTheirBounds)
{
    CKArray<u32> full(3, 3);
    for (u32 i = 0; i < 3; ++i)
    {
        ASSERT_NE(full.PushBack(i), nullptr);
    }
    EXPECT_EQ(full.PushBack(9u), nullptr) << "an array full at its maximum does not grow";
    EXPECT_EQ(full.GetCount(), 3u);
    EXPECT_EQ(full.GetCapacity(), 3u);

    CKArray<u32> none(0, 0);
    EXPECT_EQ(none.GetCapacity(), 0u);
    EXPECT_EQ(none.GetData(), nullptr);

    CKHashMap<s32, s32> aliases(64, 64);
    *aliases.Insert(5) = 1;
    *aliases.Insert(5) = 2;
    EXPECT_EQ(aliases.GetCount(), 2u) << "a repeated key adds a second node";
    EXPECT_EQ(*aliases.FindValue(5), 2) << "and the newer one is found first";
    // The two nodes of key 5 plus these 62 make 64.
    for (s32 k = 0; k < 62; ++k)
    {
        ASSERT_NE(aliases.Insert(100 + k), nullptr);
    }
    EXPECT_EQ(aliases.Insert(1000), nullptr) << "a map full at its maximum refuses the key";
    EXPECT_EQ(aliases.GetCount(), 64u);
}
