// The dialog's texts in the 19 interface languages, chosen by the user's
// locale: the table of that exact locale number, else the table of its
// primary language, else English.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Stargle
{

struct SStringEntry
{
    s32 m_Id;
    const char* m_Text; // UTF-8
};

struct SStringTable
{
    s32 m_LanguageId; // a locale number, or a primary language (1..29)
    const char* m_Name;
    const SStringEntry* m_Entries;
    u32 m_Count;
};

// Control and caption string ids.
enum : s32
{
    STRING_LAUNCH = 1,
    STRING_QUIT = 2,
    STRING_CAPTION = 3,
    STRING_DISPLAY_OPTIONS = 4,
    STRING_LANGUAGE = 6,
    STRING_WINDOWED = 7,
    STRING_RESOLUTION = 1008,
    STRING_VSYNC = 1010,
    STRING_YES = 1015,
    STRING_NO = 1016,
};

constexpr u32 STRING_TABLE_COUNT = 19;
const SStringTable& GetStringTable(u32 index);

const SStringTable& SelectStringTable(s32 localeNumber);
// The text of an id, "###" when the table has none.
const char* GetString(const SStringTable& table, s32 id);

} // namespace Stargle
