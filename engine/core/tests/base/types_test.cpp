/*
 * Checks that JxFourCC puts its first character in the highest byte, like multi-character
 * constants.
 */
#include "jx_core/base/jx_types.h"

#include <gtest/gtest.h>

TEST(Types, FourCCMatchesMultiCharConstants)
{
    EXPECT_EQ(JxFourCC('K', 'B', 'A', 'S'), u32('KBAS'));
    EXPECT_EQ(JxFourCC('G', 'L', 'A', 'L'), 0x474C414Cu);
    static_assert(sizeof(u64) == 8 && sizeof(uptr) == sizeof(void*), "64-bit layout");
}
