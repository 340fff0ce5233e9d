// Fuzz target: the theme catalogue. The input is one compiled document read
// as the theme list and as the level list of every kept theme; the
// catalogue stays within its limits and every lookup (any letter, 'Z', any
// level) answers a name or the empty one.
#include "jx_app/settings/game_settings.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "themes.xmc"))
        return 0;
    CKXmlNodeLite root;
    const bool loaded = root.Load(&file);
    game::CGameSettings settings;
    settings.SetDlc1Present();
    settings.ReadThemes(loaded ? &root : nullptr);
    if (settings.GetThemeCount() > game::CGameSettings::MAX_THEMES)
        std::abort();
    for (u32 i = 0; i < settings.GetThemeCount(); ++i)
    {
        game::SThemeInfo& theme = const_cast<game::SThemeInfo&>(settings.GetTheme(i));
        settings.ReadLevels(theme, &root);
        if (theme.m_LevelCount < 0 || theme.m_LevelCount > s32(game::SThemeInfo::MAX_LEVELS))
            std::abort();
    }
    for (int letter = 0; letter < 256; letter += 7)
    {
        for (s32 level : {-1, 0, 1, 99, 100, 1000})
        {
            const char* name = settings.GetLevelName(char(letter), level);
            if (name == nullptr || std::strlen(name) > 255)
                std::abort();
        }
    }
    settings.SetThemeLetter('Z');
    (void)settings.GetCurrentLevelName();
    return 0;
}
