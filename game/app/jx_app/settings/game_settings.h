// game::CGameSettings: what the player is about to play and the small values
// the game, the level and the menu scripts hand to each other. It holds the
// catalogue of themes and their levels (downloadable themes kept only when
// their packages are present), the current selection and game mode, two
// video options, the last run's results and three stores of named variables
// (integers, floats, booleans) keyed by the CRC-32 of the name.
//
// Lookups go by the letter a theme record stores ('Z' is the last record), so
// a theme that was dropped does not shift the letters after it; a letter or
// a level without a record gives an empty name.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/string/jx_string.h"
#include "jx_core/system/jx_singleton.h"

#include <atomic>

class CKXmlNode;

namespace game
{

enum EGameMode : s32
{
    eGameModeStory = 0,
    eGameModeSongSelection = 1,
    eGameModeTimeAttack = 2,
};

struct SLevelInfo
{
    CKStr m_Name;    // the level's folder name
    u32 m_Title = 0; // text id
    s32 m_CollectableCount = 0;
};

struct SThemeInfo
{
    static constexpr u32 MAX_LEVELS = 100;
    u32 m_Title = 0; // text id
    char m_Letter = 'D';
    s32 m_LevelCount = 0;
    SLevelInfo m_Levels[MAX_LEVELS];
};

// One step of the story: a theme letter and a level index.
struct SStoryLevel
{
    char m_Letter;
    s32 m_Level;
};

class CGameSettings : public CKSingleton<CGameSettings>
{
public:
    static constexpr u32 MAX_THEMES = 25;
    static constexpr u32 MAX_VARIABLES = 1024;
    static constexpr u32 INITIAL_VARIABLES = 16;
    static constexpr u32 STORY_LEVELS = 20;
    static constexpr const char* THEME_LIST = "./themes/theme_list.xmc";
    static constexpr const char* LEVEL_LIST = "./themes/theme_%c/level_list.xmc";

    CGameSettings();
    ~CGameSettings() override;
    CGameSettings(const CGameSettings&) = delete;
    CGameSettings& operator=(const CGameSettings&) = delete;

    // Reads the catalogue from the theme list and the level list of every
    // kept theme, then makes the three variable stores empty. A document that
    // does not open or read gives no themes (or no levels); themes beyond 25
    // and levels beyond 100 are refused and logged.
    void LoadThemeList();
    // The same steps over documents already read (null: none).
    void ReadThemes(const CKXmlNode* themeList);
    void ReadLevels(SThemeInfo& theme, const CKXmlNode* levelList);
    void ResetVariables();

    u32 GetThemeCount() const { return m_ThemeCount; }
    const SThemeInfo& GetTheme(u32 index) const { return m_Themes[index]; }
    // The record holding the letter ('Z': the last record), null when none.
    const SThemeInfo* FindTheme(char letter) const;
    // The current level's name, "" when the letter or the level has no record.
    const char* GetCurrentLevelName() const;
    const char* GetLevelName(char letter, s32 level) const;

    // The theme letter and the level are set by the main thread's menu and
    // read by the render thread's stages and post-processes.
    char GetThemeLetter() const { return m_CurrentTheme.load(std::memory_order_relaxed); }
    void SetThemeLetter(char letter) { m_CurrentTheme.store(letter, std::memory_order_relaxed); }
    std::atomic<s32> m_CurrentLevel{0};
    EGameMode m_GameMode = eGameModeSongSelection;

    bool GetVSync() const { return m_VSync; }
    void SetVSync(bool on) { m_VSync = on; }
    s32 GetImageQuality() const { return m_ImageQuality; }
    void SetImageQuality(s32 quality) { m_ImageQuality = quality; }
    void SetDlc1Present() { m_Dlc1Present = true; }
    void SetDlc2Present() { m_Dlc2Present = true; }
    bool IsDlc1Present() const { return m_Dlc1Present; }
    bool IsDlc2Present() const { return m_Dlc2Present; }

    // Moves the selection to the next level of the story; false at the end
    // of the story and for selections the story does not go on from.
    bool NextStoryLevel();
    // The selection's place in the story, 0..19 (0 outside the story).
    s32 GetStoryLevelIndex() const;
    static const SStoryLevel& GetStoryLevel(u32 index);

    void SetInt(const char* name, s32 value);
    s32 GetInt(const char* name) const;
    void SetFloat(const char* name, f32 value);
    f32 GetFloat(const char* name, f32 defaultValue) const;
    void SetBool(const char* name, bool value);
    bool GetBool(const char* name) const;

    s32 m_LastRunTime = -1;
    s32 m_LastRunFailCount = -1;

private:
    template <class V> static void Store(CKHashMap<u32, V>& store, const char* kind, const char* name, V value);
    s32 StoryIndexOf(char letter, s32 level) const;

    CKHashMap<u32, s32> m_Ints;
    CKHashMap<u32, f32> m_Floats;
    CKHashMap<u32, u8> m_Bools;
    SThemeInfo* m_Themes;
    u32 m_ThemeCount = 0;
    std::atomic<char> m_CurrentTheme{'A'};
    bool m_VSync = true;
    s32 m_ImageQuality = 2;
    bool m_Dlc1Present = false;
    bool m_Dlc2Present = false;
};

} // namespace game
