// The level's pause menu: the game's pause movie in a Flash player on the
// script state where the level ran "Menu = game.CLevel", made by the level
// as it loads. Its keys call the level back through Menu: confirm on
// "Resume" resumes, the highlight moved to "Quit" asks the level to quit.
#include "tests/support/script_level_fixture.h"

#include "ui/flash/jx_flash_player.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

using namespace game;
using ScriptClassesTest::ScriptLevel;

class LevelPauseMenu : public ScriptLevel
{
protected:
    void SetUp() override
    {
        ScriptLevel::SetUp();
        const char* movies = std::getenv("JX_SCRIPT_MOVIES");
        ASSERT_NE(movies, nullptr);
        std::ifstream in(std::string(movies) + "/pause.swf", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        ASSERT_FALSE(bytes.str().empty());
        m_World.m_Root.Write("menus/flash/pause.swf", bytes.str());
        m_Services = std::make_unique<test_assets::CPauseMenuServices>(m_State.get());
    }
    void TearDown() override
    {
        // The menu goes before the state it runs in.
        m_Level.reset();
        m_Services->m_Menu.reset();
        ScriptLevel::TearDown();
        m_Services.reset();
    }
    // One key through the menu while the level runs its paused frames (the
    // first of them starts the movie).
    void Press(u8 key)
    {
        m_Level->Update(16);
        m_Services->m_Menu->KeyDown(key);
        m_Level->Update(16);
        m_Services->m_Menu->KeyUp(key);
        m_Level->Update(16);
    }

    std::unique_ptr<test_assets::CPauseMenuServices> m_Services;
};

TEST_F(LevelPauseMenu, ResumeAndQuitGoBackToTheLevelThroughMenu)
{
    CLevel& level = EnterLevel("");
    ASSERT_NE(m_Services->m_Menu, nullptr);
    level.Update(16);
    level.Pause();
    ASSERT_TRUE(level.IsLevelPaused());
    // Confirm on the first line: Resume.
    Press(13);
    EXPECT_FALSE(level.IsLevelPaused());
    EXPECT_EQ(level.GetPlayState(), CLevel::ePlaying);

    // Back resumes too; other keys do nothing.
    level.Pause();
    Press(20);
    EXPECT_TRUE(level.IsLevelPaused());
    Press(14);
    EXPECT_FALSE(level.IsLevelPaused());

    // Down twice to "Quit" and confirm: a quit request, which the level's
    // end turns into the ending after resuming.
    level.Pause();
    Press(8);
    Press(8);
    Press(13);
    EXPECT_TRUE(level.IsQuitRequested());
    EXPECT_FALSE(level.IsRestartRequested());
    level.BeginEnding();
    EXPECT_FALSE(level.IsLevelPaused());
    EXPECT_EQ(level.GetPlayState(), CLevel::eEnding);
}

// Up from the first line wraps to the last; once more is "Restart level".
TEST_F(LevelPauseMenu, RestartLineAsksForTheRestart)
{
    CLevel& level = EnterLevel("");
    ASSERT_NE(m_Services->m_Menu, nullptr);
    level.Pause();
    Press(7);
    Press(7);
    Press(13);
    EXPECT_TRUE(level.IsRestartRequested());
    EXPECT_FALSE(level.IsQuitRequested());
}

} // namespace
