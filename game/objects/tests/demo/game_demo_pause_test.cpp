// The demo level A0 as the game data writes it (its lists and script, the
// real player and level objects) with the game's own pause movie from the
// run folder, on a script state with the game's classes where the level
// ran "Menu = game.CLevel": the pause key stops the level, the menu's
// "Resume" lets it play on and its "Quit level" ends it into the menu.
#include "jx_objects/common/game_object_links.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_modes.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/menu/game_menu_state.h"
#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script_classes/registry/script_classes.h"
#include "ui/flash/jx_flash_player.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace
{

using namespace game;

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Where the level's exits go.
class CExitModeServices : public CLevelModeServices
{
public:
    CExitModeServices() { SetLevelModeServices(this); }
    ~CExitModeServices() override { SetLevelModeServices(nullptr); }
    void RequestState(FStateFactory factory, u32, bool) override { m_Factory = factory; }
    void SetMenuPage(const char* page) override { m_Page = page; }
    void SaveProgression() override {}
    FStateFactory m_Factory = nullptr;
    std::string m_Page = "(none)";
};

class DemoLevelPauseMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KScript::InstallGameClasses();
        KScript::SortClassRegistrars();
        m_State = std::make_unique<KScript::CScriptState>(KMemory::GetCurrentAllocator());
        LinkPlayerClass();
        LinkObjectClasses();
        const std::string folder = JX_DEMO_LEVEL_DIR "/";
        for (const char* list : {"level", "cameras", "sound", "rtc_sequences"})
        {
            const std::string text = ReadBytes(folder + list + ".xml");
            ASSERT_FALSE(text.empty()) << list;
            m_World.WriteCompiled(test_assets::CLevelWorld::MapFile('A', "demo_beat", std::string(list) + ".xmc"),
                                  text);
        }
        m_World.WriteText(test_assets::CLevelWorld::MapFile('A', "demo_beat", "script.lua"),
                          ReadBytes(folder + "script.lua"));
        const std::string movie = ReadBytes(JX_RUN_DIR "/menus/flash/pause.swf");
        ASSERT_FALSE(movie.empty());
        m_World.m_Root.Write("menus/flash/pause.swf", movie);
        m_Services = std::make_unique<test_assets::CPauseMenuServices>(m_State.get());
        m_World.Select('A', 0);
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        ASSERT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        ASSERT_NE(m_Services->m_Menu, nullptr);
    }
    void TearDown() override
    {
        m_Level.reset();
        if (m_Services != nullptr)
        {
            m_Services->m_Menu.reset();
        }
        m_State.reset();
        KScript::ReleaseClassRegistrars();
        m_Services.reset();
    }
    void Frame()
    {
        m_Level->Update(16);
        m_Level->PostUpdate(16);
    }
    void PressPause()
    {
        m_Services->m_PausePressed = true;
        Frame();
    }
    // One key through the menu over three frames (the first starts the movie).
    void Press(u8 key)
    {
        Frame();
        m_Services->m_Menu->KeyDown(key);
        Frame();
        m_Services->m_Menu->KeyUp(key);
        Frame();
    }

    test_assets::CLevelWorld m_World{{{'A', {"demo_beat"}}}};
    CExitModeServices m_Modes;
    std::unique_ptr<KScript::CScriptState> m_State;
    std::unique_ptr<test_assets::CPauseMenuServices> m_Services;
    std::unique_ptr<CLevel> m_Level;
};

TEST_F(DemoLevelPauseMenu, PauseKeyStopsA0AndTheMenuResumesAndQuits)
{
    CLevel& level = *m_Level;
    ASSERT_NE(dynamic_cast<CAssetPlayer*>(level.GetPlayer()), nullptr);
    ASSERT_NE(level.GetExit(), nullptr);
    for (int i = 0; i < 30; ++i)
    {
        Frame();
    }
    PressPause();
    ASSERT_TRUE(level.IsLevelPaused());
    EXPECT_EQ(level.GetPlayState(), CLevel::ePaused);
    // Paused frames move neither the beat nor the assets; the menu is drawn.
    const s32 beat = level.GetClock().GetBeatCounter();
    const u32 inGame = level.GetInGameTime();
    for (int i = 0; i < 60; ++i)
    {
        Frame();
    }
    EXPECT_EQ(level.GetClock().GetBeatCounter(), beat);
    EXPECT_EQ(level.GetInGameTime(), inGame);
    m_Services->m_Log.clear();
    level.Render(3);
    EXPECT_EQ(m_Services->Count("pause_menu_draw"), 1u);

    // "Resume" is the first line: the level plays on and its clock moves.
    Press(13);
    EXPECT_FALSE(level.IsLevelPaused());
    EXPECT_EQ(level.GetPlayState(), CLevel::ePlaying);
    for (int i = 0; i < 60; ++i)
    {
        Frame();
    }
    EXPECT_GT(level.GetClock().GetBeatCounter(), beat);
    EXPECT_GT(level.GetInGameTime(), inGame);
    m_Services->m_Log.clear();
    level.Render(3);
    EXPECT_EQ(m_Services->Count("pause_menu_draw"), 0u);

    // Down twice to "Quit level": the level resumes, ends and asks for the
    // menu's default page.
    PressPause();
    ASSERT_TRUE(level.IsLevelPaused());
    Press(8);
    Press(8);
    Press(13);
    EXPECT_TRUE(level.IsQuitRequested());
    EXPECT_FALSE(level.IsLevelPaused());
    EXPECT_EQ(level.GetPlayState(), CLevel::eEnding);
    for (int i = 0; i < 300 && !level.IsUnloaded(); ++i)
    {
        Frame();
    }
    EXPECT_TRUE(level.IsUnloaded());
    EXPECT_EQ(m_Modes.m_Factory, &CreateMenuState);
    EXPECT_EQ(m_Modes.m_Page, "");
}

} // namespace
