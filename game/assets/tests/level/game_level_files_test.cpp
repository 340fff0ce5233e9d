// What a level reads: first launch, texture folders by quality, optional
// lists by mode, pools by map, parallax names, layers and the grey layer.
#include "jx_assets/level/game_level_files.h"

#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"

#include <gtest/gtest.h>

namespace
{

// Checks the free functions that turn the player's choice into what a level loads: the request
// taken from settings and save, the paths for a theme, map, quality and mode, the pools of a map,
// the parallax factor in an entity name and the four background layers. Each test calls its
// function directly and compares the returned values, so no level state is entered and no test
// depends on another.
TEST(LevelFiles, FirstLaunchPlaysTheTutorialAndKeepsTheRequest)
{
    game::CGameSettings settings;
    settings.SetThemeLetter('C');
    settings.m_CurrentLevel = 3;
    game::CDefaultSaveObject save;
    save.SetFirstLaunch(true);
    game::SLevelRequest r = game::TakeLevelRequest(settings, save);
    EXPECT_EQ(r.m_Theme, 'C');
    EXPECT_EQ(r.m_Level, 3);
    // On a first launch the request keeps what was chosen, C and 3, while the settings themselves
    // are switched to theme Z, level 1. Whoever reads the settings afterwards sees the tutorial.
    EXPECT_EQ(settings.GetThemeLetter(), 'Z');
    EXPECT_EQ(settings.m_CurrentLevel, 1);

    save.SetFirstLaunch(false);
    settings.SetThemeLetter('B');
    settings.m_CurrentLevel = 2;
    r = game::TakeLevelRequest(settings, save);
    EXPECT_EQ(settings.GetThemeLetter(), 'B');
    EXPECT_EQ(settings.m_CurrentLevel, 2);
}

TEST(LevelFiles, FoldersByQualityAndListsByMode)
{
    const struct
    {
        s32 m_Quality;
        const char* m_Folder;
    } qualities[] = {{0, "low_textures"}, {1, "medium_textures"}, {2, "textures"}, {3, "textures"}};
    for (const auto& q : qualities)
    {
        const game::SLevelPaths p = game::MakeLevelPaths('A', "demo_beat", q.m_Quality, 0);
        EXPECT_EQ(p.m_ThemeTextures, std::string("themes/theme_A/") + q.m_Folder);
        EXPECT_EQ(p.m_MapTextures, std::string("themes/theme_A/maps/demo_beat/") + q.m_Folder);
    }
    const game::SLevelPaths story = game::MakeLevelPaths('B', "b3", 2, 0);
    EXPECT_EQ(story.m_ObjectList, "themes/theme_B/maps/b3/level.xmc");
    EXPECT_EQ(story.m_Script, "themes/theme_B/maps/b3/script.lua");
    EXPECT_EQ(story.m_OptionalLists,
              (std::vector<std::string>{"themes/theme_B/maps/b3/physics.xmc", "themes/theme_B/maps/b3/cameras.xmc",
                                        "themes/theme_B/maps/b3/sound.xmc"}));
    // Modes 0 and 1 get the same number of lists; mode 2 has one more, at index 3.
    EXPECT_EQ(game::MakeLevelPaths('B', "b3", 2, 1).m_OptionalLists.size(), 3u);
    const game::SLevelPaths attack = game::MakeLevelPaths('B', "b3", 2, 2);
    ASSERT_EQ(attack.m_OptionalLists.size(), 4u);
    EXPECT_EQ(attack.m_OptionalLists[3], "themes/theme_B/maps/b3/additional_time.xmc");
}

TEST(LevelFiles, PoolsOnlyInTheFirstLevelsOfThemesAAndC)
{
    EXPECT_TRUE(game::LevelPools('A', 1).m_Spiders);
    EXPECT_FALSE(game::LevelPools('A', 1).m_Snakes);
    EXPECT_TRUE(game::LevelPools('C', 1).m_Snakes);
    EXPECT_FALSE(game::LevelPools('C', 1).m_Spiders);
    // A2 and C0 lie one level beside a map with a pool, and B1 and Z1 share its level number, so
    // both theme and level must match.
    for (const auto& other : {std::make_pair('A', 0), std::make_pair('A', 2), std::make_pair('C', 0),
                              std::make_pair('B', 1), std::make_pair('Z', 1)})
    {
        const game::SLevelPools p = game::LevelPools(other.first, other.second);
        EXPECT_FALSE(p.m_Spiders || p.m_Snakes) << other.first << other.second;
    }
}

TEST(LevelFiles, ParallaxFactorsFromEntityNames)
{
    // Case and blanks do not count, even a blank inside the word. A missing or unreadable number
    // still marks the entity as parallax, with factor 0.
    const struct
    {
        const char* m_Name;
        bool m_Parallax;
        float m_Factor;
    } cases[] = {
        {"hills_Parallax = 0.5", true, 0.5f},
        {"PARALLAX=\t2", true, 2.0f},
        {"parallax", true, 0.0f},
        {"sky parallax=x", true, 0.0f},
        {"para llax=0.3", true, 0.3f},
        {"floor", false, 0.0f},
        {"", false, 0.0f},
    };
    for (const auto& c : cases)
    {
        // No case expects -1, so a factor that was never written shows up as a failure.
        float factor = -1.0f;
        EXPECT_EQ(game::ReadParallaxFactor(c.m_Name, factor), c.m_Parallax) << c.m_Name;
        if (c.m_Parallax)
        {
            EXPECT_FLOAT_EQ(factor, c.m_Factor) << c.m_Name;
        }
    }
}

TEST(LevelFiles, LayersAndTheGreyFallBack)
{
    const std::string none[4];
    game::SLevelLayers l = game::ChooseLevelLayers(none);
    EXPECT_EQ(l.m_Names[0], "grey");
    EXPECT_TRUE(l.m_Present[0]);
    EXPECT_FALSE(l.m_Present[1] || l.m_Present[2] || l.m_Present[3]);

    // One named layer is enough to keep grey away: layer 0 then stays empty and absent.
    const std::string some[4] = {"", "hills", "", "sky"};
    l = game::ChooseLevelLayers(some);
    EXPECT_FALSE(l.m_Present[0]);
    EXPECT_TRUE(l.m_Names[0].empty());
    EXPECT_TRUE(l.m_Present[1]);
    EXPECT_TRUE(l.m_Present[3]);
}

} // namespace
