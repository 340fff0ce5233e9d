// The rooms of a library's test program: each test file below the source
// tree, with the room (its CTest entry) it belongs to. jx_tests generates the
// table of each library, ended by an entry of null pointers.
#pragma once

struct JxTestRoomFile
{
    const char* m_Room;
    const char* m_File;
};

extern const JxTestRoomFile g_JxTestRoomFiles[];
