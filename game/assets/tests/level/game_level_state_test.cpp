// The level state's loading and first start over a data root the tests
// write: which files it reads in which order for each theme, quality and
// mode, what a missing file does, the per-class lists, single assets and
// pools it takes from the lists, the background layers, and its teardown.
// Engine work goes to the recording services; the player, the camera and
// the level objects are test classes under the real class names.
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_script/state/jx_script_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CLevel;
using test_assets::CLevelWorld;

// One log for all the test classes below. The level creates its assets through the class registry,
// so a test has no chance to hand them a log of its own. The fixture empties it before each test.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> s_Calls;
    return s_Calls;
}

// Stands in for the player: an asset the lists can create and also the interface the level drives.
// Calls whose order matters go to the shared log, the squash is counted, and the camera is kept so
// that a test can compare it.
class CAssetPlayer : public game::CAsset, public game::ILevelPlayer
{
    JX_ASSET_CLASS(CAssetPlayer, game::CAsset)

public:
    void SetLevelCamera(game::CAsset* camera) override { m_Camera = camera; }
    void ResetBeatTracking() override { Calls().push_back("player.beat_tracking"); }
    void EnableSpecialMoves() override { Calls().push_back("player.special_moves"); }
    void CreateActionSounds() override { Calls().push_back("player.action_sounds"); }
    void FadeOutRunLoop() override { Calls().push_back("player.fade_loop"); }
    void SelectUniverseSoundSet(u8 universe) override { (void)universe; }
    void ApplySoundSet() override {}
    // Counted for each player object, since one beat must give one squash.
    void StartSquash() override { ++m_Squashes; }
    bool IsScriptedControl() const override { return false; }
    bool IsInputBlocked() const override { return false; }
    game::CAsset* m_Camera = nullptr;
    int m_Squashes = 0;
};

// A metronome is a pulse object, hence also rhythmic.
class CAssetMetronome : public game::CAssetPulse, public game::ILevelMusicRestart
{
    JX_ASSET_CLASS(CAssetMetronome, game::CAssetPulse)

public:
    void OnLevelMusicRestart() override { Calls().push_back("metronome.restart"); }
};

// Rhythmic but not a pulse, so it raises the clock's rhythmic count and leaves the pulse count
// alone.
class CAssetPianoKey : public game::CAssetRhythmic, public game::ILevelPendingSound
{
    JX_ASSET_CLASS(CAssetPianoKey, game::CAssetRhythmic)

public:
    void PlayPendingSound() override { ++m_Plays; }
    int m_Plays = 0;
};

class CAssetExit : public game::CAsset
{
    JX_ASSET_CLASS(CAssetExit, game::CAsset)
};
// Differs from its base only in its class id. Placed before a plain exit in a list, it shows
// whether a search takes exactly the class or also what derives from it.
class CAssetExitDerived : public CAssetExit
{
    JX_ASSET_CLASS(CAssetExitDerived, CAssetExit)
};

class CAssetFlashPanel : public game::CAsset
{
    JX_ASSET_CLASS(CAssetFlashPanel, game::CAsset)
};
// Plays the same part for the flash panels: a derived panel must stay out of the level's list.
class CAssetFlashPanelDerived : public CAssetFlashPanel
{
    JX_ASSET_CLASS(CAssetFlashPanelDerived, CAssetFlashPanel)
};

class CAssetTimeAttackSettings : public game::CAsset
{
    JX_ASSET_CLASS(CAssetTimeAttackSettings, game::CAsset)
};

class CAssetSquareSnake : public game::CAsset
{
    JX_ASSET_CLASS(CAssetSquareSnake, game::CAsset)
};
class CAssetSnakeDeathZone : public game::CAsset
{
    JX_ASSET_CLASS(CAssetSnakeDeathZone, game::CAsset)
};
class CAssetSpiderElectric : public game::CAsset
{
    JX_ASSET_CLASS(CAssetSpiderElectric, game::CAsset)
};

// The test classes go in front of any class of the same name, once, when
// the first test starts (after every static registration).
void RegisterLevelTestClasses()
{
    // The initialiser of a local static runs once per process, on the first call, so later
    // fixtures do not insert the classes again.
    static const bool s_Registered = []
    {
        game::CClassRegistry& registry = game::CClassRegistry::Get();
        registry.Insert(CAssetPlayer::CLASS_ID, &CAssetPlayer::Create);
        registry.Insert(CAssetMetronome::CLASS_ID, &CAssetMetronome::Create);
        registry.Insert(CAssetPianoKey::CLASS_ID, &CAssetPianoKey::Create);
        registry.Insert(CAssetExit::CLASS_ID, &CAssetExit::Create);
        registry.Insert(CAssetExitDerived::CLASS_ID, &CAssetExitDerived::Create);
        registry.Insert(CAssetFlashPanel::CLASS_ID, &CAssetFlashPanel::Create);
        registry.Insert(CAssetFlashPanelDerived::CLASS_ID, &CAssetFlashPanelDerived::Create);
        registry.Insert(CAssetTimeAttackSettings::CLASS_ID, &CAssetTimeAttackSettings::Create);
        registry.Insert(CAssetSquareSnake::CLASS_ID, &CAssetSquareSnake::Create);
        registry.Insert(CAssetSnakeDeathZone::CLASS_ID, &CAssetSnakeDeathZone::Create);
        registry.Insert(CAssetSpiderElectric::CLASS_ID, &CAssetSpiderElectric::Create);
        return true;
    }();
    (void)s_Registered;
}

// Builds one asset element of a level list. Without settings the settings element is left out
// altogether instead of being written empty.
std::string Asset(const std::string& type, const std::string& settings = "")
{
    return "<asset type=\"" + type + "\">" + (settings.empty() ? "" : "<settings>" + settings + "</settings>") +
           "</asset>";
}
// Nothing is escaped here, so names and values must not hold quotes or other XML markup.
std::string Setting(const std::string& name, const std::string& type, const std::string& value)
{
    return "<setting name=\"" + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}
std::string List(const std::string& assets)
{
    return "<level>" + assets + "</level>";
}

// Gives each test its own world of settings, save, files and recording services, and at most one
// level on top. A test writes its map files, selects theme and level, calls Enter and then reads
// the level or the log.
class LevelState : public ::testing::Test
{
protected:
    // A level number is the index into its theme's map names: level 1 of theme A is map1, level 0
    // of theme Z is tuto0.
    LevelState() : m_World({{'A', {"map0", "map1"}}, {'C', {"c0", "c1"}}, {'Z', {"tuto0", "tuto1"}}})
    {
        RegisterLevelTestClasses();
        // The call log is static and outlives a test, so what the previous one left must go first.
        Calls().clear();
    }
    void WriteMap(char theme, const std::string& map, const std::string& file, const std::string& assets)
    {
        m_World.WriteCompiled(CLevelWorld::MapFile(theme, map, file), List(assets));
    }
    // The assignment builds the new level before it deletes the one held so far. A test that
    // enters several levels therefore resets m_Level first, so that two levels, each with its own
    // registries, never live at once.
    CLevel& Enter()
    {
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        return *m_Level;
    }
    std::vector<std::string>& Log() { return m_World.m_Services.m_Log; }

    CLevelWorld m_World;
    // Declared after the world, so it is destroyed before it: the level's teardown still finds the
    // services, the physics and the files it works with.
    std::unique_ptr<CLevel> m_Level;
};

TEST_F(LevelState, EnterReadsTheMapInOrderAndStartsPlaying)
{
    // Two players with different IDs, so that the check below can tell which of them the level
    // took.
    WriteMap('A', "map0", "level.xmc",
             "<asset type=\"CAssetPlayer\" ID=\"1:7\"/><asset type=\"CAssetPlayer\" ID=\"1:8\"/>");
    // The third argument is the image quality; 1 leads to the medium_textures folders expected
    // below.
    m_World.Select('A', 0, 1);
    CLevel& level = Enter();
    ASSERT_TRUE(level.IsLoaded());
    EXPECT_EQ(CLevel::GetInstance(), &level);
    EXPECT_EQ(level.GetLevelName(), "map0");
    const std::vector<std::string> expected = {"shadow_managers",
                                               "particle_library",
                                               "texture_folder themes/theme_A/medium_textures",
                                               "texture_folder themes/theme_A/maps/map0/medium_textures",
                                               "theme_sounds A",
                                               "scene themes/default_level.kwo",
                                               "parallax themes/default_level.kwo"};
    ASSERT_GE(Log().size(), expected.size());
    // Only the start of the log is compared in full. What follows is checked by single entries and
    // their order, so a new call later in the loading does not break this test. The size check
    // before it keeps the iterator range valid.
    EXPECT_EQ(std::vector<std::string>(Log().begin(), Log().begin() + expected.size()), expected);
    EXPECT_TRUE(level.UsesDefaultScene());
    // The first player of the list, and the camera made for it.
    ASSERT_NE(level.GetPlayer(), nullptr);
    EXPECT_EQ(level.GetPlayer()->GetNetworkIdLow(), game::ParseAssetId("1:7"));
    auto* camera = dynamic_cast<game::CAssetCamera*>(level.GetCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_Followed, level.GetPlayer());
    // The link goes both ways: the camera follows the player and the player was given that same
    // camera.
    EXPECT_EQ(static_cast<CAssetPlayer*>(level.GetPlayer())->m_Camera, camera);
    EXPECT_EQ(m_World.m_Services.Count("game_script Menu = game.CLevel"), 1u);
    EXPECT_EQ(level.GetPlayState(), CLevel::ePlaying);
    EXPECT_EQ(level.GetNextPlayState(), CLevel::ePlaying);
    // The script global must name the level before the game chain is set up, and the chain must
    // come before the shadow lights.
    EXPECT_LT(m_World.m_Services.IndexOf("game_script Menu = game.CLevel"), m_World.m_Services.IndexOf("game_chain"));
    EXPECT_LT(m_World.m_Services.IndexOf("game_chain"), m_World.m_Services.IndexOf("shadow_lights"));
    ASSERT_NE(game::CActivableManager::GetInstance(), nullptr);
}

TEST_F(LevelState, MapSceneAndMusicRoadWhenPresent)
{
    WriteMap('A', "map0", "level.xmc", Asset("CAssetPlayer"));
    m_World.WriteText(CLevelWorld::MapFile('A', "map0", "level.kwo"), "scene");
    m_World.WriteText(CLevelWorld::MapFile('A', "map0", "music_road_visuel.kwo"), "road");
    // The names of animations the services are to know. default_level is among them on purpose:
    // the map has its own scene, so that one must not be started.
    m_World.m_Services.m_Animations = {"music_road_visuel", "level", "default_level"};
    m_World.Select('A', 0);
    CLevel& level = Enter();
    EXPECT_FALSE(level.UsesDefaultScene());
    // The blank at the end of the prefix keeps entries such as scene_pause_off out of the result.
    EXPECT_EQ(m_World.m_Services.Of("scene "),
              (std::vector<std::string>{"scene themes/theme_A/maps/map0/level.kwo",
                                        "scene themes/theme_A/maps/map0/music_road_visuel.kwo"}));
    // The music road's entities first, then the level's.
    EXPECT_EQ(m_World.m_Services.Of("parallax"),
              (std::vector<std::string>{"parallax themes/theme_A/maps/map0/music_road_visuel.kwo",
                                        "parallax themes/theme_A/maps/map0/level.kwo"}));
    EXPECT_NE(level.GetMusicRoadAnimation(), nullptr);
    level.OnLoaded();
    EXPECT_EQ(m_World.m_Services.Of("animation_start"),
              (std::vector<std::string>{"animation_start music_road_visuel", "animation_start level"}));
}

TEST_F(LevelState, DefaultSceneStartsItsOwnAnimation)
{
    WriteMap('A', "map0", "level.xmc", Asset("CAssetPlayer"));
    m_World.m_Services.m_Animations = {"default_level"};
    m_World.Select('A', 0);
    CLevel& level = Enter();
    level.OnLoaded();
    // With no level.kwo in the map the default scene is used, and the animation looked up is named
    // after that file, not after level.
    EXPECT_EQ(m_World.m_Services.Of("animation_start"), (std::vector<std::string>{"animation_start default_level"}));
}

TEST_F(LevelState, TextureFoldersByImageQuality)
{
    const struct
    {
        s32 m_Quality;
        const char* m_Folder;
    } cases[] = {{0, "low_textures"}, {1, "medium_textures"}, {2, "textures"}, {3, "textures"}};
    WriteMap('A', "map0", "level.xmc", Asset("CAssetPlayer"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Quality);
        // The order matters: the old level's teardown writes to the log as well, so it must be
        // over before the log is cleared for the next case.
        m_Level.reset();
        Log().clear();
        m_World.Select('A', 0, c.m_Quality);
        Enter();
        EXPECT_EQ(m_World.m_Services.Of("texture_folder "),
                  (std::vector<std::string>{std::string("texture_folder themes/theme_A/") + c.m_Folder,
                                            std::string("texture_folder themes/theme_A/maps/map0/") + c.m_Folder}));
    }
}

TEST_F(LevelState, FirstLaunchPlaysTheTutorialAndRemembersTheChoice)
{
    // Only the tutorial map gets a level list; map1 of theme A has none. The level can load only
    // if the switch to theme Z comes before the files are read.
    WriteMap('Z', "tuto1", "level.xmc", Asset("CAssetPlayer"));
    m_World.m_Save->SetFirstLaunch(true);
    m_World.Select('A', 1);
    CLevel& level = Enter();
    ASSERT_TRUE(level.IsLoaded());
    // The choice made before the tutorial stays readable on the level, while the current theme and
    // level name are the tutorial's.
    EXPECT_EQ(level.GetRequestedTheme(), 'A');
    EXPECT_EQ(level.GetRequestedLevel(), 1);
    EXPECT_EQ(level.GetTheme(), 'Z');
    EXPECT_EQ(level.GetLevelName(), "tuto1");
    EXPECT_EQ(m_World.m_Settings->m_CurrentLevel, 1);
}

TEST_F(LevelState, MissingGameFileStopsTheLoading)
{
    // The order of the cases matters, as they share one data root: the first needs the file to be
    // absent, and each later one overwrites it.
    const struct
    {
        const char* m_Name;
        bool m_Write;
        std::string m_Bytes;
    } cases[] = {
        {"no level.xmc", false, ""},
        {"not a compiled document", true, "<level/>"},
        {"a list without a player", true, "player"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        m_Level.reset();
        Log().clear();
        const std::string path = CLevelWorld::MapFile('A', "map1", "level.xmc");
        // The word player is a marker, not file content. It selects a well-formed compiled list
        // that has an exit but no player.
        if (c.m_Bytes == "player")
        {
            WriteMap('A', "map1", "level.xmc", Asset("CAssetExit"));
        }
        else if (c.m_Write)
        {
            m_World.WriteText(path, c.m_Bytes);
        }
        m_World.Select('A', 1);
        CLevel& level = Enter();
        // All three cases end in the same way: one fatal7 entry with the path of the list, even
        // when the file itself was readable and only the player was missing.
        EXPECT_EQ(m_World.m_Services.Of("fatal7"), (std::vector<std::string>{"fatal7 " + path}));
        EXPECT_FALSE(level.IsLoaded());
        EXPECT_EQ(level.GetPlayer(), nullptr);
        // The stop comes before any scene is loaded.
        EXPECT_TRUE(m_World.m_Services.Of("scene ").empty());
        // Nothing runs on a level that did not load; its teardown still does.
        level.OnLoaded();
        level.Update(16);
        // 0 is the state before play begins. OnLoaded and Update must leave it there instead of
        // touching a player or scene that does not exist.
        EXPECT_EQ(level.GetPlayState(), 0);
    }
}

TEST_F(LevelState, OptionalListsAndTheAdditionalTimeOnlyInTimeAttack)
{
    WriteMap('A', "map0", "level.xmc", Asset("CAssetPlayer"));
    WriteMap('A', "map0", "physics.xmc", Asset("CAssetExit"));
    WriteMap('A', "map0", "sound.xmc", Asset("CAssetFlashPanel"));
    WriteMap('A', "map0", "additional_time.xmc", Asset("CAssetTimeAttackSettings"));
    // Plain text where a compiled document is expected. The same content would stop the loading in
    // level.xmc, but a broken optional list is passed over and the level still loads.
    m_World.WriteText(CLevelWorld::MapFile('A', "map0", "cameras.xmc"), "broken");
    for (game::EGameMode mode : {game::eGameModeStory, game::eGameModeSongSelection, game::eGameModeTimeAttack})
    {
        SCOPED_TRACE(mode);
        m_Level.reset();
        m_World.Select('A', 0, 2, mode);
        CLevel& level = Enter();
        ASSERT_TRUE(level.IsLoaded());
        const game::CAssetManager& m = *level.GetAssetManager();
        // The exit stands only in physics.xmc and the panel only in sound.xmc, so finding them
        // proves that both lists were read into the same manager in each mode.
        EXPECT_NE(game::FindExit(m), nullptr);
        EXPECT_NE(game::FindFirst(m, game::AssetClass::kFlashPanel), nullptr);
        const bool timeAttack = mode == game::eGameModeTimeAttack;
        // The file lies on disk for all three modes; the mode alone decides whether it is read.
        EXPECT_EQ(game::FindTimeAttackSettings(m) != nullptr, timeAttack);
        EXPECT_EQ(level.GetTimeAttackSettings() != nullptr, timeAttack);
    }
}

TEST_F(LevelState, TimeAttackStartTimeFromItsSettingsElseTheDefault)
{
    // The settings asset may also stand in level.xmc itself; its start_time of 90000 is taken over
    // as milliseconds, which is 90 s.
    WriteMap('A', "map0", "level.xmc",
             Asset("CAssetPlayer") + Asset("CAssetTimeAttackSettings", Setting("start_time", "int", "90000")));
    WriteMap('A', "map1", "level.xmc", Asset("CAssetPlayer"));
    m_World.Select('A', 0, 2, game::eGameModeTimeAttack);
    EXPECT_EQ(Enter().GetTimeAttackMs(), 90000);
    m_Level.reset();
    // Without the settings asset the mode keeps its defaults.
    m_World.Select('A', 1, 2, game::eGameModeTimeAttack);
    CLevel& level = Enter();
    ASSERT_TRUE(level.IsLoaded());
    EXPECT_EQ(level.GetTimeAttackSettings(), nullptr);
    EXPECT_EQ(level.GetTimeAttackMs(), CLevel::kDefaultTimeAttackMs);
}

TEST_F(LevelState, PerClassListsSinglesAndTheirMaxima)
{
    // The derived exit comes first, so a search that accepted derived classes would return it and
    // fail the class check below.
    std::string assets = Asset("CAssetPlayer") + Asset("CAssetExitDerived") + Asset("CAssetExit");
    // Six, one more than the level's metronome list takes.
    for (int i = 0; i < 6; ++i)
    {
        assets += Asset("CAssetMetronome");
    }
    assets += Asset("CAssetPianoKey") + Asset("CAssetFlashPanelDerived") + Asset("CAssetFlashPanel");
    WriteMap('A', "map0", "level.xmc", assets);
    m_World.Select('A', 0);
    CLevel& level = Enter();
    ASSERT_TRUE(level.IsLoaded());
    // Five metronomes at most; each is also a pulse and a rhythmic object.
    EXPECT_EQ(level.GetList(CLevel::eMetronomes).GetCount(), 5u);
    const game::CBeatClock& clock = level.GetClock();
    // The maximum of five belongs to the level's list, not to the clock, which counts all six
    // metronomes as pulses. With the piano key on top, 6 + 1 makes seven rhythmic objects.
    EXPECT_EQ(clock.GetPulseCount(), 6u);
    EXPECT_EQ(clock.GetRhythmicCount(), 7u);
    EXPECT_EQ(level.GetList(CLevel::ePianoKeys).GetCount(), 1u);
    // The exit is the first of exactly its class.
    ASSERT_NE(level.GetExit(), nullptr);
    EXPECT_EQ(level.GetExit()->GetClassId(), CAssetExit::CLASS_ID);
    // Flash panels: exact class, filled at the start on the main thread.
    EXPECT_EQ(level.GetList(CLevel::eFlashPanels).GetCount(), 0u);
    level.OnLoaded();
    ASSERT_EQ(level.GetList(CLevel::eFlashPanels).GetCount(), 1u);
    EXPECT_EQ(level.GetList(CLevel::eFlashPanels)[0]->GetClassId(), CAssetFlashPanel::CLASS_ID);
    // A second collect appends.
    CKArray<game::CAsset*> exits(0, 10);
    game::CollectAll(exits, *level.GetAssetManager(), CAssetExit::CLASS_ID);
    game::CollectAll(exits, *level.GetAssetManager(), CAssetExit::CLASS_ID);
    // CollectAll also takes derived classes and does not look for duplicates: two exits found in
    // each of two calls make four entries.
    EXPECT_EQ(exits.GetCount(), 4u);
}

TEST_F(LevelState, BackgroundLayersAndTheGreyFallBack)
{
    // The plain background setting names layer 0 and background_layer3 names index 2, so the
    // numbers in the setting names start at 1. Layers 1 and 3 stay unnamed.
    const std::string layers = Setting("background", "string", "sky") + Setting("background_layer3", "string", "hills");
    WriteMap('A', "map0", "level.xmc", Asset("CAssetPlayer") + Asset("CAssetBackgroundPhysic", layers));
    WriteMap('A', "map1", "level.xmc", Asset("CAssetPlayer"));
    m_World.Select('A', 0);
    CLevel& level = Enter();
    // The whole sequence is fixed here, the map's own layers included: sky comes first, but hills
    // only after the world backgrounds and the transition mask.
    EXPECT_EQ(m_World.m_Services.Of("texture "),
              (std::vector<std::string>{
                  "texture sky", "texture background_W1_01", "texture background_W2_01", "texture background_W1_02",
                  "texture background_W1_03", "texture background_W1_04", "texture background_W2_02",
                  "texture background_W2_03", "texture background_W2_04", "texture transition_mask", "texture hills",
                  "texture background1", "texture background2", "texture background3"}));
    EXPECT_TRUE(level.IsLayerPresent(0));
    EXPECT_FALSE(level.IsLayerPresent(1));
    EXPECT_TRUE(level.IsLayerPresent(2));
    EXPECT_FALSE(level.IsLayerPresent(3));
    EXPECT_EQ(m_World.m_Services.Of("texture_load "),
              (std::vector<std::string>{"texture_load black", "texture_load white", "texture_load circle_help",
                                        "texture_load hexagone"}));
    // No background asset: no layer named, layer 0 grey, the default tempo.
    m_Level.reset();
    Log().clear();
    m_World.Select('A', 1);
    CLevel& bare = Enter();
    ASSERT_TRUE(bare.IsLoaded());
    EXPECT_EQ(bare.GetLayers().m_Names[0], "grey");
    EXPECT_TRUE(bare.IsLayerPresent(0));
    EXPECT_FALSE(bare.IsLayerPresent(1));
    EXPECT_EQ(m_World.m_Services.Count("texture grey"), 1u);
    // A beat of 500 ms is 60000 / 500 = 120 beats per minute.
    EXPECT_FLOAT_EQ(bare.GetClock().GetBeatPeriodMs(), 500.0f);
}

TEST_F(LevelState, PoolsOnlyInTheirMaps)
{
    // Only level 1 of themes A and C fills anything: 15 spiders in A1, and 100 snakes with 20
    // death zones in C1. Level 0 of both themes is the counter-check.
    const struct
    {
        char m_Theme;
        s32 m_Level;
        u32 m_Spiders, m_Snakes, m_Zones;
    } cases[] = {{'A', 0, 0, 0, 0}, {'A', 1, 15, 0, 0}, {'C', 0, 0, 0, 0}, {'C', 1, 0, 100, 20}};
    for (const char* map : {"map0", "map1"})
        WriteMap('A', map, "level.xmc", Asset("CAssetPlayer"));
    for (const char* map : {"c0", "c1"})
        WriteMap('C', map, "level.xmc", Asset("CAssetPlayer"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(1, c.m_Theme) + std::to_string(c.m_Level));
        m_Level.reset();
        m_World.Select(c.m_Theme, c.m_Level);
        CLevel& level = Enter();
        EXPECT_EQ(level.GetSpiderElectricPool().GetCount(), c.m_Spiders);
        EXPECT_EQ(level.GetSquareSnakePool().GetCount(), c.m_Snakes);
        EXPECT_EQ(level.GetSnakeDeathZonePool().GetCount(), c.m_Zones);
    }
}

TEST_F(LevelState, PoolHandsOutSwitchedOffAssetsUntilNoneIsLeft)
{
    WriteMap('A', "map1", "level.xmc", Asset("CAssetPlayer"));
    m_World.Select('A', 1);
    CLevel& level = Enter();
    game::CAssetSpawnerManager<>& pool = level.GetSpiderElectricPool();
    ASSERT_EQ(pool.GetCount(), CLevel::kSpiderPoolCount);
    std::vector<game::CAsset*> taken;
    for (u32 i = 0; i < CLevel::kSpiderPoolCount; ++i)
    {
        // Take switches the asset on and moves it to the given position; an asset counts as taken
        // for as long as it is switched on.
        game::CAsset* spider = pool.Take(CKVector3(1.0f, 2.0f, 3.0f));
        ASSERT_NE(spider, nullptr);
        EXPECT_FALSE(spider->m_Disabled);
        EXPECT_FLOAT_EQ(spider->GetLocalPosition().z, 3.0f);
        taken.push_back(spider);
    }
    // The last asset handed out is the last one in the pool, and the null that follows shows that
    // the pool neither grows nor gives an active asset twice.
    EXPECT_EQ(taken.back(), pool.Get(CLevel::kSpiderPoolCount - 1));
    EXPECT_EQ(pool.Take(), nullptr);
    // Nothing is handed back by a call: switching an asset off is enough. As the only free one it
    // must be the next that Take returns.
    taken[4]->DisableAll();
    EXPECT_EQ(pool.Take(), taken[4]);
    // A class the registry does not know leaves a pool empty.
    game::CAssetSpawnerManager<> unknown;
    unknown.Fill(*level.GetAssetManager(), "CAssetNoSuchClass", 3);
    EXPECT_EQ(unknown.GetCount(), 0u);
    EXPECT_EQ(unknown.Take(), nullptr);
}

TEST_F(LevelState, DeletedAssetsLeaveTheListsAndPools)
{
    WriteMap('A', "map1", "level.xmc", Asset("CAssetPlayer") + Asset("CAssetMetronome") + Asset("CAssetExit"));
    m_World.Select('A', 1);
    CLevel& level = Enter();
    level.OnLoaded();
    game::CAssetManager& manager = *level.GetAssetManager();
    ASSERT_EQ(level.GetList(CLevel::eMetronomes).GetCount(), 1u);
    // The pointer is fetched while the pool is still full. After the Update below it is no longer
    // valid and must not be read again.
    game::CAsset* spider = level.GetSpiderElectricPool().Get(0);
    manager.RequestDestroy(level.GetList(CLevel::eMetronomes)[0]);
    manager.RequestDestroy(level.GetExit());
    manager.RequestDestroy(spider);
    // RequestDestroy only marks the assets. The lists, the exit, the clock and the pool are
    // checked after this frame, in which the deletion is carried out.
    level.Update(16);
    EXPECT_EQ(level.GetList(CLevel::eMetronomes).GetCount(), 0u);
    EXPECT_EQ(level.GetExit(), nullptr);
    EXPECT_EQ(level.GetClock().GetPulseCount(), 0u);
    // One spider of fifteen is gone and fourteen stay; a deleted asset is not replaced.
    EXPECT_EQ(level.GetSpiderElectricPool().GetCount(), CLevel::kSpiderPoolCount - 1);
}

TEST_F(LevelState, OnLoadedRunsTheScriptAndStartsTheAssets)
{
    WriteMap('C', "c0", "level.xmc", Asset("CAssetPlayer"));
    // The script sets a global, which the test reads back later through the level's own script
    // state. That shows both that the file was run and in which state.
    m_World.WriteText(CLevelWorld::MapFile('C', "c0", "script.lua"), "loaded_level = 7");
    m_World.Select('C', 0, 0);
    CLevel& level = Enter();
    level.OnLoaded();
    // The entry joins the theme letter and the level number.
    EXPECT_EQ(m_World.m_Services.Count("post_processes C0"), 1u);
    KScript::CScriptValue value;
    KScript::RunScriptString("return loaded_level", level.GetScript(), value);
    EXPECT_EQ(value.GetType(), KScript::CScriptValue::eNumber);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 7.0);
    // A level without its script, or with a broken one, still starts.
    m_Level.reset();
    // The theme and level chosen above still hold, so the next level reads this broken script. The
    // error must not keep it from playing.
    m_World.WriteText(CLevelWorld::MapFile('C', "c0", "script.lua"), "this is not lua");
    CLevel& broken = Enter();
    broken.OnLoaded();
    EXPECT_EQ(broken.GetPlayState(), CLevel::ePlaying);
}

TEST_F(LevelState, UpdateRunsTheBeatClockAndTheBeatHooks)
{
    WriteMap('C', "c0", "level.xmc", Asset("CAssetPlayer") + Asset("CAssetPianoKey") + Asset("CAssetMetronome"));
    m_World.m_Services.m_Animations = {"default_level"};
    m_World.Select('C', 0);
    CLevel& level = Enter();
    level.OnLoaded();
    // 500 ms beats: 40 frames of 1/60 s cross one beat.
    for (int i = 0; i < 40; ++i)
    {
        level.Update(16);
        level.PostUpdate(16);
    }
    EXPECT_EQ(m_World.m_Services.Count("theme_post_off"), 1u);
    EXPECT_EQ(level.GetClock().GetBeatCounter(), 1);
    EXPECT_EQ(m_World.m_Services.m_Beats, 1u);
    EXPECT_EQ(static_cast<CAssetPlayer*>(level.GetPlayer())->m_Squashes, 1);
    auto* key = static_cast<CAssetPianoKey*>(level.GetList(CLevel::ePianoKeys)[0]);
    EXPECT_GT(key->m_Plays, 0);
    // The level animation follows the level clock.
    EXPECT_NEAR(m_World.m_Services.m_AnimationTimeMs, 40 * 1000 / 60, 1);
    // The music cycle restarts: the objects' loops and the player's tracking.
    Calls().clear();
    // The log was emptied just before, so only the calls made by the restart are compared: the
    // player's three first, then the metronome.
    level.GetClock().ResetBeatClock();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"player.beat_tracking", "player.special_moves", "player.action_sounds",
                                                 "metronome.restart"}));
}

// Services that count the frames' collections of the level's own state and
// leave its garbage where it is.
class CUncollectingServices : public test_assets::CRecordingLevelServices
{
public:
    // Does not call the base version: the state is noted, but its garbage stays.
    void CollectLevelScriptGarbage(KScript::CScriptState& state) override { m_Collected.push_back(&state); }
    std::vector<KScript::CScriptState*> m_Collected;
};

TEST_F(LevelState, EveryFrameCollectsTheLevelsStateInFullUnlessTheServicesDoOtherwise)
{
    WriteMap('C', "c0", "level.xmc", Asset("CAssetPlayer"));
    m_World.Select('C', 0);
    CLevel& level = Enter();
    level.OnLoaded();
    KScript::CScriptState* state = level.GetScript();
    ASSERT_NE(state, nullptr);
    KScript::CScriptValue ignored;
    const char* garbage = "local t = {} for i = 1, 5000 do t[i] = {i} end t = nil";
    // Makes 5000 small tables that nothing refers to any more, runs one frame and returns how many
    // bytes that frame freed in the level's script state.
    auto frameFrees = [&]()
    {
        KScript::RunScriptString(garbage, state, ignored);
        const uptr before = state->GetMemoryUsed();
        level.Update(16);
        return before - state->GetMemoryUsed();
    };
    // The game's state first, then the level's, every frame.
    EXPECT_GT(frameFrees(), uptr(100000));
    EXPECT_EQ(m_World.m_Services.Count("game_gc"), 1u);
    {
        // From here on these services take the place of the world's, for the same level.
        CUncollectingServices services;
        // Exactly zero: without the collection the frame itself neither frees nor adds memory in
        // this state.
        EXPECT_EQ(frameFrees(), uptr(0));
        level.Update(16);
        // Two entries for two frames, one run inside frameFrees and one directly above. The game's
        // own state is collected in both all the same.
        EXPECT_EQ(services.m_Collected, (std::vector<KScript::CScriptState*>{state, state}));
        EXPECT_EQ(services.Count("game_gc"), 2u);
        // The level goes while these services still live, because its teardown calls them too.
        m_Level.reset();
    }
    // The services of the block are destroyed by now, so the world's are put back before anything
    // else asks for them.
    game::SetLevelServices(&m_World.m_Services);
}

// Adds a level that is fully loaded and started, with its own scene, a music road and a stray
// physics body, so that each step of the teardown has something to release.
class LevelStateTeardown : public LevelState
{
protected:
    void Load()
    {
        WriteMap('A', "map0", "level.xmc", Asset("CAssetPlayer") + Asset("CAssetMetronome"));
        m_World.WriteText(CLevelWorld::MapFile('A', "map0", "level.kwo"), "scene");
        m_World.WriteText(CLevelWorld::MapFile('A', "map0", "music_road_visuel.kwo"), "road");
        m_World.Select('A', 0);
        Enter().OnLoaded();
        // A body the level left in the physics world.
        b2BodyDef body;
        m_World.m_Physics->GetWorld()->CreateBody(&body);
        // Drops the entries of loading and start; the tests below see only those of the teardown.
        Log().clear();
    }
};

TEST_F(LevelStateTeardown, DestructorPathSyncsBeforeScenesAndReleasesEverything)
{
    Load();
    // Without a body in the world, the zero checked at the end would prove nothing about the
    // reset.
    ASSERT_GT(m_World.m_Physics->GetWorld()->GetBodyCount(), 0);
    m_Level.reset();
    const auto& s = m_World.m_Services;
    // The order is the point of this test. The first sync comes before the scenes are deleted, the
    // second before the resources are released. Both texture folders loaded, the theme's and the
    // map's, are released one by one.
    const std::vector<std::string> expected = {"game_script Menu = game.CMenuState",
                                               "video_stop",
                                               "sounds_stop",
                                               "scene_pause_off",
                                               "game_gc",
                                               "sync",
                                               "scene_delete themes/theme_A/maps/map0/level.kwo",
                                               "scene_delete themes/theme_A/maps/map0/music_road_visuel.kwo",
                                               "particles_clear",
                                               "physics_reset",
                                               "theme_sounds_release",
                                               "texture_folder_release",
                                               "texture_folder_release",
                                               "sync",
                                               "resources_release"};
    EXPECT_EQ(s.m_Log, expected);
    // The registries and the level itself must be gone too, or the next level would find the
    // instances of this one.
    EXPECT_EQ(game::CAssetManager::GetInstance(), nullptr);
    EXPECT_EQ(game::CActivableManager::GetInstance(), nullptr);
    EXPECT_EQ(CLevel::GetInstance(), nullptr);
    // A fresh world for the next level.
    EXPECT_EQ(s.m_BodiesAtReset, 0);
}

TEST_F(LevelStateTeardown, EndOfLevelPathSyncsFirstAndUnloadsOnce)
{
    Load();
    m_Level->UnloadLevel();
    EXPECT_TRUE(m_Level->IsUnloaded());
    // On this path the sync leads, while the destructor path above first switches the menu global
    // and stops video and sounds.
    EXPECT_EQ(Log().front(), "sync");
    EXPECT_EQ(m_World.m_Services.Count("sync"), 2u);
    EXPECT_EQ(game::CAssetManager::GetInstance(), nullptr);
    EXPECT_EQ(m_Level->GetScript(), nullptr);
    m_Level->UnloadLevel();
    // Cleared after both unload calls, so that the entries compared below come from the destructor
    // alone.
    Log().clear();
    m_Level.reset();
    // The destructor puts the menu global back and does nothing else.
    EXPECT_EQ(Log(), (std::vector<std::string>{"game_script Menu = game.CMenuState", "video_stop"}));
}

} // namespace
