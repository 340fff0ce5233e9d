// What a level reads, decided before anything is opened: the texture
// folders by image quality, the map's object lists by game mode, the scene
// fall-back, which maps fill the spawner pools, the parallax factor of a
// scene entity's name and the background layers with the grey fall-back.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace game
{

class CGameSettings;
class CDefaultSaveObject;

// The theme and level the game settings held when the level was entered.
struct SLevelRequest
{
    char m_Theme = 'A';
    s32 m_Level = 0;
};

// Remembers the selection; a first launch plays the tutorial level ('Z', 1).
SLevelRequest TakeLevelRequest(CGameSettings& settings, const CDefaultSaveObject& save);

struct SLevelPaths
{
    std::string m_ThemeTextures;
    std::string m_MapTextures;
    std::string m_Map; // "themes/theme_%c/maps/%s/"
    std::string m_ObjectList;
    std::string m_Scene;
    std::string m_MusicRoad;
    std::string m_Script;
    // The optional lists, in loading order (the additional time in time
    // attack only).
    std::vector<std::string> m_OptionalLists;
};

static constexpr const char* kDefaultLevelScene = "themes/default_level.kwo";

// quality: 0 low, 1 medium, any other value high; gameMode 2 is time attack.
SLevelPaths MakeLevelPaths(char theme, const char* levelName, s32 quality, s32 gameMode);

// Which spawner pools a map fills.
struct SLevelPools
{
    bool m_Spiders = false;
    bool m_Snakes = false;
};
SLevelPools LevelPools(char theme, s32 level);

// An entity name holding "parallax" (any case, blanks and tabs ignored):
// true, with the number after "parallax=" (0 when none can be read).
bool ReadParallaxFactor(const char* entityName, float& factor);

// The four background layers named by the background asset: a layer with a
// name is present; when none is, layer 0 becomes "grey".
struct SLevelLayers
{
    std::string m_Names[4];
    bool m_Present[4] = {};
};
SLevelLayers ChooseLevelLayers(const std::string (&names)[4]);

} // namespace game
