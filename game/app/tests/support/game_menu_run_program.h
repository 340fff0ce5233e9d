// The built program started on a test run from its own home, temporary and
// documents folders, the headless drivers and a deadline: the fixture of the
// runs that play recordings from the menu to a level's end, from a save with
// every story level unlocked written by the save object's own writer.
#pragma once

#include "jx_app/save/game_save_object.h"
#include "jx_platform/save/jx_secured_file.h"
#include "test_common/program_run.h"
#include "tests/support/game_listening.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace JxMenuRunTest
{

namespace fs = std::filesystem;

#ifdef JX_SANITIZER_BUILD
constexpr std::chrono::seconds kMenuRunTimeout{600};
#else
// Two levels of a start can hold close to three minutes of play, which a
// busy machine does not always run faster than real time.
constexpr std::chrono::seconds kMenuRunTimeout{360};
#endif

class MenuRunProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = JxTestSupport::MakeTempFolder("jx_game_menu_run");
        ASSERT_FALSE(m_Root.empty());
        m_Home = m_Root / "home";
        fs::create_directories(m_Home / "Documents/QuorlanStudio/Sonderwave");
        fs::create_directories(m_Root / "tmp");
        // A small window: the software GL driver's rasterising is most of a
        // level run's time, and nothing here looks at the pictures.
        std::ofstream(m_Home / "Documents/QuorlanStudio/Sonderwave/config.xml")
            << "<config>\n\t<video width=\"64\" height=\"48\" vsync=\"false\" fullscreen=\"false\"/>\n"
               "\t<lng value=\"en\"/>\n</config>\n";
        m_Env.m_Set = {{"HOME", m_Home.string()},        {"TMPDIR", (m_Root / "tmp").string()},
                       {"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"},
                       {"KAVU_NO_DIALOGS", "1"},         {"LANG", "en_US.UTF-8"}};
        m_Env.m_Unset = {"XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "LC_ALL",
                         "LC_MESSAGES",     "DISPLAY",           "WAYLAND_DISPLAY", "SONDERWAVE_TEST_RUN"};
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_Root, ignored);
    }
    JxTestSupport::ProgramResult Run(const std::string& testRun)
    {
        JxTestSupport::ProgramEnv env = m_Env;
        env.m_Set["SONDERWAVE_TEST_RUN"] = testRun;
        return JxTestSupport::RunProgram(std::string(JX_RUN_DIR) + "/sonderwave", JX_RUN_DIR, env, kMenuRunTimeout);
    }
    static void ExpectCleanEnd(const JxTestSupport::ProgramResult& result)
    {
        ASSERT_FALSE(result.m_TimedOut) << result.m_Err;
        EXPECT_EQ(0, result.Code()) << result.m_Err;
        EXPECT_EQ(std::string::npos, result.m_Err.find("Sanitizer")) << result.m_Err;
        EXPECT_EQ(std::string::npos, result.m_Err.find("runtime error")) << result.m_Err;
        EXPECT_EQ(std::string::npos, result.m_Err.find("SONDERWAVE_TEST_RUN")) << result.m_Err;
    }
    // The one save file under the home, read back through the save object's
    // own reader (null when there is none or it does not read).
    std::unique_ptr<game::CDefaultSaveObject> ReadSave() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_Home))
            if (entry.path().extension() == ".sav")
                files.push_back(entry.path());
        if (files.size() != 1)
            return nullptr;
        auto save = std::make_unique<game::CDefaultSaveObject>();
        KPlatformUtilityWin::CSecuredFile file(("Z:" + files[0].string()).c_str(), eRead, save->GetBufferSize());
        std::vector<u8> payload(file.GetFileSize());
        if (!file.IsValid() || payload.empty() || !file.Read(payload.data(), u32(payload.size())) ||
            !save->SetPayload(payload.data(), u32(payload.size())) || !save->Load(0))
            return nullptr;
        return save;
    }

    // A save with every story level completed and the first launch done,
    // written where the game keeps it, by the save object's own writer.
    bool WriteUnlockedSave() const
    {
        game::CDefaultSaveObject save;
        for (u32 level = 0; level < 20; ++level)
            save.SetLevelCompleted(level, true);
        save.SetFirstLaunch(false);
        save.SetStoryProgress(20);
        const fs::path folder = m_Home / "Documents/QuorlanStudio/QuorlanStudio/Sonderwave/Saves/Default";
        std::error_code error;
        fs::create_directories(folder, error);
        if (error || !save.Save(0))
            return false;
        KPlatformUtilityWin::CSecuredFile file(("Z:" + (folder / "_Saves.sav").string()).c_str(), eWrite);
        const bool written = file.IsValid() && file.Write(save.GetBuffer(), save.GetBufferSize());
        return file.CloseChecked() && written;
    }
    // The player's body as the recording's end reports it.
    static bool PlayerBodyAtEnd(const std::string& out, float* x, float* y)
    {
        const std::string line = "test run: recording played, player bodies ";
        const size_t at = out.find(line);
        u32 bodies = 0;
        return at != std::string::npos &&
               std::sscanf(out.c_str() + at + line.size(), "%u at %f %f", &bodies, x, y) == 3 && bodies == 2;
    }
    // The recording's end leaves the player's body between xMin and xMax,
    // within yTolerance of y (where the level's exit holds him).
    static void ExpectPlayerEndsAt(const JxTestSupport::ProgramResult& result, float xMin, float xMax, float y,
                                   float yTolerance)
    {
        float atX = 0.0f, atY = 0.0f;
        ASSERT_TRUE(PlayerBodyAtEnd(result.m_Out, &atX, &atY)) << result.m_Out << result.m_Err;
        EXPECT_GT(atX, xMin) << result.m_Out;
        EXPECT_LT(atX, xMax) << result.m_Out;
        EXPECT_LT(std::fabs(atY - y), yTolerance) << result.m_Out;
    }

    // The save's record of one story level as a run leaves it: its best time
    // strictly between minMs and maxMs, its fail count.
    static void ExpectStoryRecord(const game::CDefaultSaveObject& save, u32 storyIndex, u32 minMs, u32 maxMs, s32 fails,
                                  const char* level)
    {
        SCOPED_TRACE(level);
        EXPECT_GT(save.GetBestTime(storyIndex), minMs);
        EXPECT_LT(save.GetBestTime(storyIndex), maxMs);
        EXPECT_EQ(fails, save.GetFailCount(storyIndex));
    }

    // From a save with every level unlocked, a recording played by the
    // program to the menu's result page that a level's end leads to.
    JxTestSupport::ProgramResult PlayToResultPage(const std::string& recording, const std::string& more = "")
    {
        EXPECT_TRUE(WriteUnlockedSave());
        const JxTestSupport::ProgramResult result =
            Run("dt=16;rec=" + std::string(JX_ENTRY_DATA_DIR) + "/" + recording + ";frames=40000" + more);
        ExpectCleanEnd(result);
        EXPECT_NE(std::string::npos, result.m_Out.find("test run: next state MENU page main_result\n"))
            << result.m_Out << result.m_Err;
        return result;
    }

    // The test run's item that captures ms milliseconds of the program's sound
    // from state's first full update into the test's folder as NAME.raw
    // (game_listening.h reads it back: ReadCaptureNamed); with linger, the
    // run stays that long in the state after the recording before it quits.
    std::string CaptureOption(const std::string& name, u32 ms, const char* state = "LEVE", u32 lingerMs = 0) const
    {
        std::string option =
            ";audio=" + std::string(state) + ":" + std::to_string(ms) + ":" + (m_Root / (name + ".raw")).string();
        if (lingerMs != 0)
            option += ";linger=" + std::to_string(lingerMs);
        return option;
    }
    bool ReadCaptureNamed(const std::string& name, JxListening::SCapture* capture) const
    {
        return JxListening::ReadCapture((m_Root / (name + ".raw")).string(), capture);
    }

    fs::path m_Root;
    fs::path m_Home;
    JxTestSupport::ProgramEnv m_Env;
};

} // namespace JxMenuRunTest
