// End to end: a menu movie built by jxswfmake, played by a Flash player in
// the game's own script state (made by the game data loading, with the
// program's class table), calls the menu services and reads the menu state
// through the natives: the save object's option and the movie's variables
// change.
#include "jx_script_classes/game/script_menu.h"
#include "tests/support/script_menu_fakes.h"

#include "host/swf/swf_clip.h"
#include "host/swf/swf_movie.h"
#include "host/swf/swf_player.h"
#include "jx_app/game/game.h"
#include "jx_app/game/game_services.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/system/jx_thread.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script_classes/registry/script_classes.h"
#include "ui/flash/jx_flash_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

namespace Swf = JxHost::Swf;

class CNoDisplayServices : public game::CGameServices
{
public:
    bool UpdateDisplay() override { return true; }
    bool CanDrawFrame() override { return false; }
    void BindLoadingRing() override {}
    void UnbindLoadingRing() override {}
    bool IsLoadingRingEmpty() override { return true; }
    s32 GetPendingTextureLoads() override { return 0; }
    void CollectScriptGarbage() override {}
    void Sleep(u32) override { KSystem::SwitchToOtherThread(); }
};

class MenuMovie : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[KFILE_MAX_PATH];
        ASSERT_TRUE(KCreateTempFolder(folder, sizeof folder));
        m_Os = std::string(folder).substr(2);
        m_PreviousRoot = KGetDataRoot();
        KSetDataRoot(folder);
        const char* movies = std::getenv("JX_SCRIPT_MOVIES");
        ASSERT_NE(nullptr, movies);
        std::filesystem::create_directories(m_Os + "menus/flash");
        std::filesystem::copy_file(std::string(movies) + "/menu_options.swf", m_Os + "menus/flash/menu_options.swf");
        std::filesystem::copy_file(std::string(movies) + "/main.swf", m_Os + "menus/flash/main.swf");
        WriteInitScript(m_Os + "menus/flash/init.lua");
        game::SetMenuServices(&m_Services);
        KScript::InstallGameClasses();
        m_Game = std::make_unique<game::CGame>();
        m_Game->SetServices(&m_Services2);
        m_Game->LoadGameData();
        ASSERT_NE(nullptr, m_Game->GetScriptState());
        m_Settings = std::make_unique<game::CGameSettings>();
    }
    // The menus' first script: the menu services do not exist yet.
    virtual void WriteInitScript(const std::string& path)
    {
        std::ofstream(path) << "early = game.CDefaultLuaInterface.GetInstance() == nil\n";
    }
    void TearDown() override
    {
        m_Player.reset();
        m_Menu.reset();
        m_Interface.reset();
        m_Settings.reset();
        m_Game.reset();
        game::SetMenuServices(nullptr);
        KSetDataRoot(m_PreviousRoot.c_str());
        std::filesystem::remove_all(m_Os);
    }

    ScriptClassesTest::CRecordingMenuServices m_Services;
    CNoDisplayServices m_Services2;
    std::string m_Os, m_PreviousRoot;
    std::unique_ptr<game::CGame> m_Game;
    std::unique_ptr<game::CGameSettings> m_Settings;
    std::unique_ptr<game::CDefaultLuaInterface> m_Interface;
    std::unique_ptr<game::CMenuState> m_Menu;
    std::unique_ptr<CKFlashPlayer> m_Player;
};

TEST_F(MenuMovie, MovieSetsTheMainVolumeAndReadsTheMenuPage)
{
    KScript::CScriptState* state = m_Game->GetScriptState();
    KScript::CScriptValue early;
    EXPECT_TRUE(KScript::RunScriptString("return early", state, early).GetBoolean());
    // The game data loading makes the menu services after "init.lua" (made
    // here while it does not).
    if (game::CDefaultLuaInterface::GetInstance() == nullptr)
    {
        m_Interface = std::make_unique<game::CDefaultLuaInterface>();
    }
    game::CMenuState::GetPendingArgument().SetPage("options");
    m_Menu = std::make_unique<game::CMenuState>();
    m_Menu->TakeArgument();
    KScript::CScriptValue ignored;
    KScript::RunScriptString("Menu = game.CDefaultLuaInterface", state, ignored);
    game::CDefaultSaveObject* save = game::CDefaultSaveObject::GetInstance();
    ASSERT_NE(nullptr, save);
    ASSERT_NE(0.25f, save->GetEffectsVolume());
    ASSERT_FALSE(save->AreOptionsDirty());

    m_Player = std::make_unique<CKFlashPlayer>();
    m_Player->Init("menus/flash/", state);
    m_Player->SetFolder("menus/flash/");
    ASSERT_NE(nullptr, m_Player->LoadMovie("menu_options.swf"));
    m_Player->Update(0);

    EXPECT_FLOAT_EQ(0.25f, save->GetEffectsVolume());
    EXPECT_TRUE(save->AreOptionsDirty());
    EXPECT_EQ(std::vector<f32>{0.25f}, m_Services.m_EffectsVolumes);
    Swf::Clip* root = m_Player->GetRoot()->RootClip();
    Swf::Value page, volume;
    ASSERT_TRUE(root->GetMember("r_page", page));
    EXPECT_TRUE(page == Swf::Value("options"));
    ASSERT_TRUE(root->GetMember("r_volume", volume));
    EXPECT_TRUE(volume == Swf::Value(0.25));
}

// The game's main menu and its own boot script: a key the movie listens to
// goes through the script's menus functions and the bound menu state.
class MainMenuMovie : public MenuMovie
{
protected:
    void WriteInitScript(const std::string& path) override
    {
        const char* init = std::getenv("JX_MENU_INIT_LUA");
        ASSERT_NE(nullptr, init);
        std::filesystem::copy_file(init, path);
    }
    void PlayMainMenu()
    {
        if (game::CDefaultLuaInterface::GetInstance() == nullptr)
        {
            m_Interface = std::make_unique<game::CDefaultLuaInterface>();
        }
        m_Menu = std::make_unique<game::CMenuState>();
        m_Player = std::make_unique<CKFlashPlayer>();
        m_Player->Init(game::CMenuState::MOVIE_FOLDER, m_Game->GetScriptState());
        m_Player->SetFolder(game::CMenuState::MOVIE_FOLDER);
        ASSERT_NE(nullptr, m_Player->LoadMovie(game::CMenuState::MOVIE));
        m_Player->Update(0);
    }
    void Press(u8 key)
    {
        m_Player->KeyDown(key);
        m_Player->Update(16);
        m_Player->KeyUp(key);
        m_Player->Update(16);
    }
};

TEST_F(MainMenuMovie, StartKeyReachesOnGameStartThroughLua)
{
    PlayMainMenu();
    m_Settings->m_GameMode = game::eGameModeTimeAttack;
    m_Settings->SetThemeLetter('F');
    ASSERT_FALSE(m_Menu->IsStartRequested());

    Press(13);

    EXPECT_TRUE(m_Menu->IsStartRequested());
    EXPECT_FALSE(m_Menu->IsQuitRequested());
    EXPECT_EQ(1u, m_Services.m_MusicStops);
    // menus.Start chose the story and the continue level before starting.
    EXPECT_EQ(game::eGameModeStory, m_Settings->m_GameMode);
    EXPECT_EQ('A', m_Settings->GetThemeLetter());
}

// Up from the story's start walks back to the levels outside the story, the
// last first (A6, then A3), and the start key plays the pick alone.
TEST_F(MainMenuMovie, UpPicksTheLevelsOutsideTheStoryAsSongSelections)
{
    PlayMainMenu();
    struct SPick
    {
        s32 m_Level;
    } picks[] = {{6}, {3}};
    for (const SPick& pick : picks)
    {
        m_Settings->SetThemeLetter('F');
        m_Settings->m_CurrentLevel = 0;
        Press(7);
        Press(13);
        EXPECT_TRUE(m_Menu->IsStartRequested()) << pick.m_Level;
        EXPECT_EQ(game::eGameModeSongSelection, m_Settings->m_GameMode) << pick.m_Level;
        EXPECT_EQ('A', m_Settings->GetThemeLetter()) << pick.m_Level;
        EXPECT_EQ(pick.m_Level, m_Settings->m_CurrentLevel);
    }
}

TEST_F(MainMenuMovie, QuitKeyReachesQuitAndOtherKeysStartNothing)
{
    PlayMainMenu();
    Press(20);
    EXPECT_FALSE(m_Menu->IsStartRequested());
    EXPECT_FALSE(m_Menu->IsQuitRequested());

    Press(14);

    EXPECT_TRUE(m_Menu->IsQuitRequested());
    EXPECT_FALSE(m_Menu->IsStartRequested());
    EXPECT_EQ(0u, m_Services.m_MusicStops);
}

} // namespace
