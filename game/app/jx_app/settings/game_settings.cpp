/*
 * Builds the catalogue of themes and levels from compiled documents, steps the selection through a
 * fixed story order and keeps named values by hash. LoadThemeList drives the reading: ReadThemes
 * appends theme records, ReadLevels fills them, and the variable stores are emptied last. Name
 * lookups go through FindTheme into that catalogue. The story methods use the selection and kStory
 * alone, so they work without a loaded catalogue.
 */
#include "jx_app/settings/game_settings.h"

#include "jx_app/settings/game_documents.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_diagnostics/tracer/jx_tracer.h"

#include <memory>

namespace game
{
namespace
{

// The order of play, which is not the order of letters or level indices. A pair occurs once at
// most, so StoryIndexOf can turn a selection back into its step. A3, B2 and C2 are absent, and
// NextStoryLevel has to deal with them apart from the table.
const SStoryLevel kStory[CGameSettings::STORY_LEVELS] = {
    {'A', 0}, {'C', 0}, {'C', 1}, {'C', 4}, {'C', 3}, {'A', 4}, {'A', 1}, {'B', 0}, {'B', 1}, {'B', 3},
    {'A', 5}, {'A', 2}, {'D', 3}, {'D', 1}, {'D', 4}, {'D', 5}, {'D', 2}, {'D', 6}, {'D', 0}, {'D', 7},
};

} // namespace

// The whole array of 25 records is made at once and never moved, so pointers from FindTheme stay
// valid while themes are appended.
CGameSettings::CGameSettings() : m_Themes(new SThemeInfo[MAX_THEMES])
{
    ResetVariables();
}

CGameSettings::~CGameSettings()
{
    delete[] m_Themes;
}

// The stores grow as variables come, up to their maximum: most settings
// objects hold a few, and zeroing room for all of each kind was most of
// making one.
void CGameSettings::ResetVariables()
{
    m_Ints.Init(INITIAL_VARIABLES, MAX_VARIABLES);
    m_Floats.Init(INITIAL_VARIABLES, MAX_VARIABLES);
    m_Bools.Init(INITIAL_VARIABLES, MAX_VARIABLES);
}

void CGameSettings::LoadThemeList()
{
    std::unique_ptr<CKXmlNodeLite> themes = LoadCompiledDocument(THEME_LIST);
    // ReadLevels appends to a record, so levels are read just for the themes added by this call;
    // going over older records would add their levels a second time.
    const u32 first = m_ThemeCount;
    ReadThemes(themes.get());
    for (u32 i = first; i < m_ThemeCount; ++i)
    {
        SThemeInfo& theme = m_Themes[i];
        // A theme without an id has no letter to build a path from; it stays in the catalogue with
        // no levels.
        if (theme.m_Letter == 0)
        {
            continue;
        }
        char path[KFILE_MAX_PATH];
        // Letter 'B' gives "./themes/theme_B/level_list.xmc".
        KStrFormatN(path, sizeof path, LEVEL_LIST, theme.m_Letter);
        std::unique_ptr<CKXmlNodeLite> levels = LoadCompiledDocument(path);
        ReadLevels(theme, levels.get());
    }
    // Values set before the load do not survive it, so set them afterwards.
    ResetVariables();
}

void CGameSettings::ReadThemes(const CKXmlNode* themeList)
{
    if (themeList == nullptr)
    {
        return;
    }
    for (const CKXmlNode* node = themeList->GetChild("theme"); node != nullptr; node = node->GetNextSiblingSameName())
    {
        if (node->GetAttributeBool("is_dlc", false))
        {
            const s32 id = node->GetAttributeInt("dlc_id", -1);
            // The presence flags must be set before the list is read. With just the first package
            // present, a theme with dlc_id 0 is kept and one with dlc_id 1 is skipped; a missing
            // dlc_id reads as -1 and is skipped too.
            if (!((id == 0 && m_Dlc1Present) || (id == 1 && m_Dlc2Present)))
            {
                continue;
            }
        }
        // Tested after the package check, so a skipped theme takes none of the 25 places.
        if (m_ThemeCount >= MAX_THEMES)
        {
            KTrace(0, KDebug::eTypeWarning, "theme list: more than %u themes, the rest is left out\n", MAX_THEMES);
            return;
        }
        SThemeInfo& theme = m_Themes[m_ThemeCount++];
        theme = SThemeInfo();
        theme.m_Title = node->GetAttributeHex("title", 0);
        char id[256] = {};
        if (!node->GetAttributeText("id", id, sizeof id))
        {
            id[0] = 0;
        }
        // The first character alone identifies the theme. An empty or unreadable id leaves 0 here,
        // which LoadThemeList tests for.
        theme.m_Letter = id[0];
    }
}

void CGameSettings::ReadLevels(SThemeInfo& theme, const CKXmlNode* levelList)
{
    if (levelList == nullptr)
    {
        return;
    }
    for (const CKXmlNode* node = levelList->GetChild("level"); node != nullptr; node = node->GetNextSiblingSameName())
    {
        if (theme.m_LevelCount >= s32(SThemeInfo::MAX_LEVELS))
        {
            KTrace(0, KDebug::eTypeWarning, "level list of theme %c: more than %u levels, the rest is left out\n",
                   theme.m_Letter, SThemeInfo::MAX_LEVELS);
            return;
        }
        // A level's position in the document is the level index used by GetLevelName and the
        // story. A level whose name cannot be read still takes its place, so the ones after it
        // keep their indices.
        SLevelInfo& level = theme.m_Levels[theme.m_LevelCount++];
        char name[256] = {};
        if (!node->GetAttributeText("name", name, sizeof name))
        {
            name[0] = 0;
        }
        level.m_Name.Assign(name);
        level.m_Title = node->GetAttributeHex("title", 0);
        level.m_CollectableCount = node->GetAttributeInt("collectable_count", 0);
    }
}

// The test for no themes must come first, because for 'Z' the unsigned m_ThemeCount - 1 would wrap
// around. 'Z' is answered before the search, and when records share a letter the first one wins.
const SThemeInfo* CGameSettings::FindTheme(char letter) const
{
    if (m_ThemeCount == 0)
    {
        return nullptr;
    }
    if (letter == 'Z')
    {
        return &m_Themes[m_ThemeCount - 1];
    }
    for (u32 i = 0; i < m_ThemeCount; ++i)
    {
        if (m_Themes[i].m_Letter == letter)
        {
            return &m_Themes[i];
        }
    }
    return nullptr;
}

const char* CGameSettings::GetLevelName(char letter, s32 level) const
{
    const SThemeInfo* theme = FindTheme(letter);
    if (theme == nullptr || level < 0 || level >= theme->m_LevelCount)
    {
        return "";
    }
    return theme->m_Levels[level].m_Name.GetText();
}

const char* CGameSettings::GetCurrentLevelName() const
{
    return GetLevelName(m_CurrentTheme, m_CurrentLevel);
}

const SStoryLevel& CGameSettings::GetStoryLevel(u32 index)
{
    // An index past the end gives the first step, A0.
    return kStory[index < STORY_LEVELS ? index : 0];
}

// Gives -1 for a pair outside the story, which keeps it distinct from step 0.
s32 CGameSettings::StoryIndexOf(char letter, s32 level) const
{
    for (u32 i = 0; i < STORY_LEVELS; ++i)
    {
        if (kStory[i].m_Letter == letter && kStory[i].m_Level == level)
        {
            return s32(i);
        }
    }
    return -1;
}

// Looks up the current step and selects the one after it: A0 is step 0, so C0 follows. At D7, step
// 19, it returns false and leaves the selection alone.
bool CGameSettings::NextStoryLevel()
{
    const s32 index = StoryIndexOf(m_CurrentTheme, m_CurrentLevel);
    if (index >= 0)
    {
        if (index + 1 >= s32(STORY_LEVELS))
        {
            return false;
        }
        m_CurrentTheme = kStory[index + 1].m_Letter;
        m_CurrentLevel = kStory[index + 1].m_Level;
        return true;
    }
    // Levels the story does not hold: B2 and C2 go on as B3 and C3 do, the
    // levels after a theme's last story level stay where they are.
    switch (m_CurrentTheme)
    {
    case 'B':
        if (m_CurrentLevel == 2)
        {
            m_CurrentTheme = 'A';
            m_CurrentLevel = 5;
            return true;
        }
        // Levels 0, 1 and 3 were found in the table, so what arrives here is above 3 or negative.
        // B4 gives true with the selection unchanged.
        return m_CurrentLevel > 3;
    case 'C':
        if (m_CurrentLevel == 2)
        {
            m_CurrentTheme = 'A';
            m_CurrentLevel = 4;
            return true;
        }
        return m_CurrentLevel > 4;
    case 'D':
        return m_CurrentLevel > 7;
    default:
        // A3 and the A levels above 5 end here, as do letters the story does not use.
        return false;
    }
}

s32 CGameSettings::GetStoryLevelIndex() const
{
    const s32 index = StoryIndexOf(m_CurrentTheme, m_CurrentLevel);
    return index >= 0 ? index : 0;
}

// An existing name is overwritten in place, so the limit counts different names and not calls.
// When Insert finds no room the value is dropped with a warning, and a later read gives the
// getter's fallback.
template <class V> void CGameSettings::Store(CKHashMap<u32, V>& store, const char* kind, const char* name, V value)
{
    const u32 key = KCRC32String(name);
    if (V* slot = store.FindValue(key))
    {
        *slot = value;
        return;
    }
    if (store.Insert(key, value) == nullptr)
    {
        KTrace(0, KDebug::eTypeWarning, "settings: no room for the %s variable '%s' (%u of each kind)\n", kind,
               name != nullptr ? name : "", MAX_VARIABLES);
    }
}

void CGameSettings::SetInt(const char* name, s32 value)
{
    Store<s32>(m_Ints, "integer", name, value);
}

// A name never set reads as 0, the same as a stored 0. The stores are separate, so a value set
// with SetFloat is not seen here.
s32 CGameSettings::GetInt(const char* name) const
{
    const s32* value = m_Ints.FindValue(KCRC32String(name));
    return value != nullptr ? *value : 0;
}

void CGameSettings::SetFloat(const char* name, f32 value)
{
    Store<f32>(m_Floats, "float", name, value);
}

f32 CGameSettings::GetFloat(const char* name, f32 defaultValue) const
{
    const f32* value = m_Floats.FindValue(KCRC32String(name));
    return value != nullptr ? *value : defaultValue;
}

void CGameSettings::SetBool(const char* name, bool value)
{
    Store<u8>(m_Bools, "boolean", name, value ? 1 : 0);
}

bool CGameSettings::GetBool(const char* name) const
{
    const u8* value = m_Bools.FindValue(KCRC32String(name));
    return value != nullptr && *value != 0;
}

} // namespace game
