// A room of the fixture library of the room selection: its case leaves a mark
// in the process that a case of another room must not see.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(RoomFirst, LeavesAMarkInItsProcess)
{
    ASSERT_EQ(setenv("JX_HOUSE_ROOM_MARK", "first", 1), 0);
    EXPECT_STREQ(std::getenv("JX_HOUSE_ROOM_MARK"), "first");
}
