// The other room of the fixture library: it runs in a process of its own, in
// which no case of the first room ran.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(RoomSecond, RunsWithoutTheCasesOfTheFirstRoom)
{
    EXPECT_EQ(std::getenv("JX_HOUSE_ROOM_MARK"), nullptr);
}
