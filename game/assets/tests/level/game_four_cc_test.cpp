// Four-character codes and their texts.
#include "jx_assets/level/game_four_cc.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(FourCC, TextsAndCodes)
{
    EXPECT_EQ(game::StringToFourCC("SWAP"), u32('SWAP'));
    EXPECT_EQ(game::StringToFourCC("ABCDEF"), u32('ABCD'));
    // Short text fills from the high byte and leaves zeros below: 'ZI' is 0x5A49, so the code is
    // 0x5A490000.
    EXPECT_EQ(game::StringToFourCC("ZI"), u32('ZI') << 16);
    EXPECT_EQ(game::StringToFourCC(""), 0u);
    EXPECT_EQ(game::StringToFourCC(nullptr), 0u);
    // Four characters plus the terminator that EXPECT_STREQ needs.
    char text[5];
    game::FourCCToText('SWAP', text);
    EXPECT_STREQ(text, "SWAP");
    EXPECT_STREQ(game::FourCCToString(game::StringToFourCC("TRA1")), "TRA1");
}

TEST(FourCC, EightBuffersInTurn)
{
    const char* first = game::FourCCToString('AAA0');
    const char* results[8] = {first};
    for (int i = 1; i < 8; ++i)
    {
        // The last character sits in the low byte, so adding 3 turns 'AAA0' into 'AAA3'.
        results[i] = game::FourCCToString(u32('AAA0') + u32(i));
    }
    // Reading back only after all eight calls exposes any buffer reused too early.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(std::string(results[i]), std::string("AAA") + char('0' + i));
    }
    // The ninth reuses the first one's buffer.
    const char* ninth = game::FourCCToString('NINE');
    // Compares addresses, not text.
    EXPECT_EQ(ninth, first);
    EXPECT_STREQ(first, "NINE");
}

} // namespace
