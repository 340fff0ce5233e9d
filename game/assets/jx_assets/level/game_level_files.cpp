/*
 * Works out what loading a level needs: the level asked for, the paths of its files, its pools,
 * its parallax factors and its layer names. The functions share no state, and each result follows
 * from the arguments alone. TakeLevelRequest is the one that also changes the settings.
 */
#include "jx_assets/level/game_level_files.h"

#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"

#include <cctype>
#include <cstdio>

namespace game
{

SLevelRequest TakeLevelRequest(CGameSettings& settings, const CDefaultSaveObject& save)
{
    SLevelRequest request;
    request.m_Theme = settings.GetThemeLetter();
    request.m_Level = settings.m_CurrentLevel;
    // The request is copied first, because a first launch replaces the level in the settings with
    // Z 1 while the caller still receives the one originally chosen.
    if (save.IsFirstLaunch())
    {
        settings.SetThemeLetter('Z');
        settings.m_CurrentLevel = 1;
    }
    return request;
}

SLevelPaths MakeLevelPaths(char theme, const char* levelName, s32 quality, s32 gameMode)
{
    // Any quality other than 0 and 1, negative values included, takes the full textures.
    const char* folder = quality == 0 ? "low_textures" : (quality == 1 ? "medium_textures" : "textures");
    const std::string themeRoot = std::string("themes/theme_") + theme + "/";
    SLevelPaths p;
    p.m_Map = themeRoot + "maps/" + (levelName != nullptr ? levelName : "") + "/";
    p.m_ThemeTextures = themeRoot + folder;
    p.m_MapTextures = p.m_Map + folder;
    p.m_ObjectList = p.m_Map + "level.xmc";
    p.m_Scene = p.m_Map + "level.kwo";
    p.m_MusicRoad = p.m_Map + "music_road_visuel.kwo";
    p.m_Script = p.m_Map + "script.lua";
    p.m_OptionalLists = {p.m_Map + "physics.xmc", p.m_Map + "cameras.xmc", p.m_Map + "sound.xmc"};
    if (gameMode == 2)
    {
        p.m_OptionalLists.push_back(p.m_Map + "additional_time.xmc");
    }
    return p;
}

SLevelPools LevelPools(char theme, s32 level)
{
    SLevelPools pools;
    pools.m_Spiders = theme == 'A' && level == 1;
    pools.m_Snakes = theme == 'C' && level == 1;
    return pools;
}

// Case, spaces and tabs are ignored: "Sky Parallax = 0.5" becomes "skyparallax=0.5" and gives 0.5.
// A name with the word but no readable number returns true with factor 0; without the word, or
// with a null name, factor is left untouched.
bool ReadParallaxFactor(const char* entityName, float& factor)
{
    std::string name;
    for (const char* c = entityName; c != nullptr && *c != 0; ++c)
    {
        if (*c != ' ' && *c != '\t')
        {
            name += char(std::tolower(u8(*c)));
        }
    }
    const size_t at = name.find("parallax");
    if (at == std::string::npos)
    {
        return false;
    }
    factor = 0.0f;
    if (std::sscanf(name.c_str() + at, "parallax=%f", &factor) != 1)
    {
        factor = 0.0f;
    }
    return true;
}

SLevelLayers ChooseLevelLayers(const std::string (&names)[4])
{
    SLevelLayers layers;
    bool any = false;
    for (int i = 0; i < 4; ++i)
    {
        layers.m_Present[i] = !names[i].empty();
        layers.m_Names[i] = names[i];
        any = any || layers.m_Present[i];
    }
    // The grey layer stands in only when all four names are empty; a single name in any slot keeps
    // it out.
    if (!any)
    {
        layers.m_Names[0] = "grey";
        layers.m_Present[0] = true;
    }
    return layers;
}

} // namespace game
