// A test program whose case is in no room's file: its start-up must refuse
// to run rather than leave the case out.
#include "test_rooms.h"

#include <gtest/gtest.h>

const JxTestRoomFile g_JxTestRoomFiles[] = {{"test_rooms_stray", "cmake/house/rooms/stray/elsewhere_test.cpp"},
                                            {nullptr, nullptr}};

TEST(RoomStray, IsInNoRoomsFile)
{
    SUCCEED();
}
