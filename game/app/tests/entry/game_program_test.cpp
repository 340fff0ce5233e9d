// The built program, started from its run folder the way a player starts it:
// windowed through the splash into the menu (screenshots read back), a first
// start without a configuration (with the launcher beside it, and without
// one), a second copy while one runs, and a missing loading video. Each run
// gets its own home, temporary and documents folders, the headless video and
// sound drivers, and a deadline.
#include "jx_core/image/jx_image.h"
#include "test_common/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using JxTestSupport::ProgramEnv;
using JxTestSupport::ProgramResult;

#ifdef JX_SANITIZER_BUILD
// A start under the sanitizers on two busy cores takes minutes: the bound
// only has to catch a program that never reaches its end.
constexpr std::chrono::seconds TIMEOUT{420};
#else
constexpr std::chrono::seconds TIMEOUT{90};
#endif
constexpr const char* INSTANCE_MESSAGE = "There are already an instance of this application running";
constexpr const char* MISSING_FILE_TEXT = "Un fichier du jeu est manquant. Veuillez réinstaller l'application.";

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class GameProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = JxTestSupport::MakeTempFolder("jx_game_program");
        ASSERT_FALSE(m_Root.empty());
        NewHome();
        m_Env.m_Set["TMPDIR"] = (m_Root / "tmp").string();
        fs::create_directories(m_Root / "tmp");
        m_Env.m_Set["SDL_VIDEODRIVER"] = "offscreen";
        m_Env.m_Set["SDL_AUDIODRIVER"] = "dummy";
        m_Env.m_Set["KAVU_NO_DIALOGS"] = "1";
        m_Env.m_Set["LANG"] = "en_US.UTF-8";
        m_Env.m_Unset = {"XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "LC_ALL",
                         "LC_MESSAGES",     "DISPLAY",           "WAYLAND_DISPLAY", "SONDERWAVE_TEST_RUN"};
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_Root, ignored);
    }

    // A home folder of its own, with a documents folder.
    void NewHome()
    {
        m_Home = m_Root / ("home" + std::to_string(m_Homes++));
        fs::create_directories(m_Home / "Documents");
        m_Env.m_Set["HOME"] = m_Home.string();
    }
    fs::path ConfigPath() const { return m_Home / "Documents/QuorlanStudio/Sonderwave/config.xml"; }
    void WriteConfig(const std::string& text)
    {
        fs::create_directories(ConfigPath().parent_path());
        std::ofstream(ConfigPath()) << text;
    }
    void WriteWindowedConfig(int width, int height)
    {
        WriteConfig("<config>\n\t<video width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
                    "\" vsync=\"false\" fullscreen=\"false\"/>\n\t<lng value=\"en\"/>\n</config>\n");
    }
    // The program and its data (the glitch's noise video under themes/
    // included) without the launcher, in a run folder of its own.
    fs::path CopyRunFolder(const std::vector<std::string>& leaveOut = {})
    {
        const fs::path run = m_Root / "run";
        fs::create_directories(run);
        for (const char* entry : {"sonderwave", "data.jxp", "init_cache.jxp", "common", "menus", "themes"})
            fs::copy(fs::path(JX_RUN_DIR) / entry, run / entry, fs::copy_options::recursive);
        for (const std::string& path : leaveOut)
            fs::remove(run / path);
        return run;
    }
    ProgramResult Run(const fs::path& folder, const std::string& testRun)
    {
        ProgramEnv env = m_Env;
        env.m_Set["SONDERWAVE_TEST_RUN"] = testRun;
        return JxTestSupport::RunProgram((folder / "sonderwave").string(), folder.string(), env, TIMEOUT);
    }
    static void ExpectNoSanitizerReport(const ProgramResult& result)
    {
        EXPECT_EQ(std::string::npos, result.m_Err.find("LeakSanitizer")) << result.m_Err;
        EXPECT_EQ(std::string::npos, result.m_Err.find("AddressSanitizer")) << result.m_Err;
        EXPECT_EQ(std::string::npos, result.m_Err.find("runtime error")) << result.m_Err;
    }

    // A shot of 640 x 480 as a colour reader.
    static std::function<u32(u32, u32)> LoadShot(const fs::path& shot, CKImage* image)
    {
        if (!CKImage::Load(("Z:" + shot.string()).c_str(), image) || image->GetWidth() != 640u ||
            image->GetHeight() != 480u)
        {
            return nullptr;
        }
        return [image](u32 x, u32 y)
        {
            u8 r, g, b, a;
            image->GetPixel(x, y, &r, &g, &b, &a);
            return (u32(r) << 16) | (u32(g) << 8) | b;
        };
    }
    static void ExpectSplashPicture(const fs::path& shot)
    {
        CKImage image;
        const auto at = LoadShot(shot, &image);
        ASSERT_TRUE(at != nullptr) << shot;
        // 16:9 of a 4:3 back buffer: 60 px bars above and below.
        for (u32 x : {0u, 320u, 639u})
        {
            for (u32 y : {0u, 59u, 420u, 479u})
                EXPECT_EQ(0u, at(x, y)) << x << "," << y;
        }
        // The platform splash picture fills the 640 x 360 between them, its
        // four quarters in their authored colours
        // (data/.../splash_screen.png.txt).
        struct SSample
        {
            u32 m_X, m_Y, m_Colour;
        } samples[] = {{8, 62, 0xC83C28},   {300, 230, 0xC83C28}, {340, 70, 0x28B45A},  {630, 235, 0x28B45A},
                       {10, 250, 0x2850C8}, {310, 417, 0x2850C8}, {330, 245, 0xE6D232}, {632, 418, 0xE6D232}};
        for (const SSample& s : samples)
            EXPECT_EQ(s.m_Colour, at(s.m_X, s.m_Y)) << s.m_X << "," << s.m_Y;
    }
    // The title picture with the title text over it.
    static void ExpectTitleScreen(const fs::path& shot)
    {
        CKImage image;
        const auto at = LoadShot(shot, &image);
        ASSERT_TRUE(at != nullptr) << shot;
        // The picture's band (data/.../splashscreen.jxt.txt) at half size
        // below the bar.
        EXPECT_EQ(0xF0C030u, at(320, 213));
        EXPECT_EQ(0x20104Au, at(100, 240));
        EXPECT_EQ(0xF0C030u, at(500, 267));
        // The title text, white, centred at 0.35 of the height: letters,
        // not the solid quads of their glyphs (about a quarter of their box
        // is ink).
        u32 white = 0, left = 640, right = 0, top = 480, bottom = 0;
        for (u32 y = 150; y < 210; ++y)
            for (u32 x = 120; x < 520; ++x)
                if (at(x, y) == 0xFFFFFFu)
                {
                    ++white;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_GT(white, 40u);
        EXPECT_NEAR(320.0, (left + right) / 2.0, 8.0);
        const double ink = double(white) / double((right - left + 1) * (bottom - top + 1));
        EXPECT_GT(ink, 0.1);
        EXPECT_LT(ink, 0.5);
    }
    // The menu: its first frames covered in black, then the movie
    // (data/menus/flash/src/main.swft) over the background, in the 640 x 360
    // of the virtual screen between the bars.
    static void ExpectMenuFrame(const fs::path& shot, bool covered)
    {
        CKImage image;
        const auto at = LoadShot(shot, &image);
        ASSERT_TRUE(at != nullptr) << shot;
        // The red band over the top 100 movie pixels, the blue panel at
        // (440, 300) to (840, 420), both at half size below the 60 px bar.
        const u32 band = covered ? 0u : 0xE03C28u;
        const u32 panel = covered ? 0u : 0x2850C8u;
        for (u32 x : {2u, 320u, 637u})
            EXPECT_EQ(band, at(x, 85)) << x;
        EXPECT_EQ(panel, at(240, 220));
        EXPECT_EQ(panel, at(400, 240));
        EXPECT_EQ(0u, at(320, 20)); // the bar stays black
    }

    fs::path m_Root;
    fs::path m_Home;
    int m_Homes = 0;
    ProgramEnv m_Env;
};

// One windowed run from the splash to the menu, shot four times: the splash
// picture between black bars, the title screen later in the splash, and
// the menu's first covered and first shown frames.
TEST_F(GameProgram, WindowedRunShowsTheSplashPicturesThenTheMenuMovie)
{
    WriteWindowedConfig(640, 480);
    const fs::path splash = m_Root / "splash.bmp", title = m_Root / "title.bmp", covered = m_Root / "menu1.bmp",
                   menu = m_Root / "menu6.bmp";
    // Phases 0 to 6 of the splash take 11 s; 720 updates of 16 ms are
    // inside phase 7.
    const ProgramResult result =
        Run(JX_RUN_DIR, "dt=16;shot=SPLA:120:" + splash.string() + ";shot=SPLA:720:" + title.string() +
                            ";shot=MENU:1:" + covered.string() + ";shot=MENU:6:" + menu.string() + ";frames=40000");
    ASSERT_FALSE(result.m_TimedOut) << result.m_Err;
    EXPECT_EQ(0, result.Code()) << result.m_Err;
    ExpectNoSanitizerReport(result);
    {
        SCOPED_TRACE("splash picture");
        ExpectSplashPicture(splash);
    }
    {
        SCOPED_TRACE("title screen");
        ExpectTitleScreen(title);
    }
    for (const auto& [shot, covers] : {std::pair{covered, true}, std::pair{menu, false}})
    {
        SCOPED_TRACE(shot.filename().string());
        ExpectMenuFrame(shot, covers);
    }
}

TEST_F(GameProgram, FirstStartWithTheLauncherBesideHandsOverToIt)
{
    const ProgramResult result = Run(JX_RUN_DIR, "frames=600");
    ASSERT_FALSE(result.m_TimedOut) << result.m_Err;
    EXPECT_EQ(255, result.Code()) << result.m_Err;
    // The launcher, started without a display, writes the file and ends.
    const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
    while (!fs::exists(ConfigPath()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(ConfigPath()));
}

TEST_F(GameProgram, FirstStartWithoutTheLauncherWritesTheDefaultFileInTheUsersLanguage)
{
    const fs::path run = CopyRunFolder();
    struct SCase
    {
        const char* m_Locale;
        const char* m_Code;
    } cases[] = {{"en_US.UTF-8", "en"}, {"fr_CA.UTF-8", "fr"}, {"ar_SA.UTF-8", "ar"}};
    for (const SCase& c : cases)
    {
        NewHome();
        m_Env.m_Set["LANG"] = c.m_Locale;
        const ProgramResult result = Run(run, "frames=40");
        ASSERT_FALSE(result.m_TimedOut) << c.m_Locale << result.m_Err;
        EXPECT_EQ(0, result.Code()) << c.m_Locale << result.m_Err;
        ExpectNoSanitizerReport(result);
        const std::vector<std::string> lines = Lines(ReadText(ConfigPath()));
        ASSERT_EQ(16u, lines.size()) << c.m_Locale;
        EXPECT_EQ("<config>", lines[0]);
        int width = 0, height = 0;
        ASSERT_EQ(2, std::sscanf(lines[1].c_str(),
                                 "\t<video width=\"%d\" height=\"%d\" vsync=\"true\" fullscreen=\"true\"/>", &width,
                                 &height))
            << lines[1];
        EXPECT_GE(width, 1024);
        EXPECT_GE(height, 768);
        EXPECT_EQ(std::string("\t<lng value=\"") + c.m_Code + "\"/>", lines[2]);
        EXPECT_EQ("\t<keyboard>", lines[3]);
        EXPECT_EQ("\t\t<key name=\"jump\" id=\"7\" code=\"105\" sec_code=\"51\"/>", lines[4]);
        for (size_t i = 4; i < 14; ++i)
            EXPECT_EQ(0u, lines[i].find("\t\t<key name=\"")) << lines[i];
        EXPECT_EQ("\t</keyboard>", lines[14]);
        EXPECT_EQ("</config>", lines[15]);
    }
}

TEST_F(GameProgram, RebindingSaveKeepsTheLaunchersKeyboardBlock)
{
    // The launcher's file: every saved action, each key on one line.
    std::string keys;
    const char* names[] = {"jump",  "dash", "slam",   "move_left", "move_right",
                           "pulse", "help", "absorb", "tune_up",   "tune_down"};
    const int ids[] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 15};
    for (int i = 0; i < 10; ++i)
        keys += "\t\t<key name=\"" + std::string(names[i]) + "\" id=\"" + std::to_string(ids[i]) + "\" code=\"" +
                std::to_string(30 + i) + "\" sec_code=\"0\"/>\n";
    WriteConfig("<config>\n\t<video width=\"640\" height=\"480\" vsync=\"false\" fullscreen=\"false\"/>\n"
                "\t<lng value=\"en\"/>\n\t<keyboard>\n" +
                keys + "\t</keyboard>\n</config>\n");
    // Help (13) gets W (51), which the file gave nobody.
    const ProgramResult result = Run(JX_RUN_DIR, "dt=16;bind=SPLA:13:51;frames=20000");
    ASSERT_FALSE(result.m_TimedOut) << result.m_Err;
    EXPECT_EQ(0, result.Code()) << result.m_Err;
    ExpectNoSanitizerReport(result);
    const std::string text = ReadText(ConfigPath());
    // Ten keys still, in the launcher's order, the loaded codes kept and the
    // rebinding added as help's second key.
    std::vector<std::string> found;
    for (const std::string& line : Lines(text))
        if (line.find("<key ") != std::string::npos)
            found.push_back(line.substr(line.find("<key ")));
    ASSERT_EQ(10u, found.size()) << text;
    for (int i = 0; i < 10; ++i)
    {
        const std::string second = ids[i] == 13 ? "51" : "0";
        EXPECT_EQ("<key name=\"" + std::string(names[i]) + "\" id=\"" + std::to_string(ids[i]) + "\" code=\"" +
                      std::to_string(30 + i) + "\" sec_code=\"" + second + "\"/>",
                  found[i].substr(0, found[i].find_last_of('>') + 1))
            << text;
    }
    EXPECT_NE(std::string::npos, text.find("<lng value=\"en\"/>")) << text;
}

// The screenshot key (id 85) pressed on the splash screen: one picture of the
// window, named by the UTC time with every field zero-padded, in the
// screenshots folder beside the program.
TEST_F(GameProgram, ScreenshotKeyWritesTheWindowUnderAPaddedTimeName)
{
    WriteWindowedConfig(320, 240);
    const fs::path run = CopyRunFolder();
    const std::time_t before = std::time(nullptr);
    const ProgramResult result = Run(run, "dt=16;key=SPLA:30:85;frames=20000");
    const std::time_t after = std::time(nullptr);
    ASSERT_FALSE(result.m_TimedOut) << result.m_Err;
    EXPECT_EQ(0, result.Code()) << result.m_Err;
    ExpectNoSanitizerReport(result);
    std::vector<fs::path> shots;
    if (fs::exists(run / "screenshots"))
        for (const auto& entry : fs::directory_iterator(run / "screenshots"))
            shots.push_back(entry.path());
    ASSERT_EQ(1u, shots.size()) << result.m_Err;
    const std::string name = shots[0].filename().string();
    std::tm utc{};
    char tail[8] = {};
    ASSERT_EQ(26u, name.size()) << name;
    ASSERT_EQ(7, std::sscanf(name.c_str(), "screen_%4d%2d%2d_%2d%2d%2d%4s", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                             &utc.tm_hour, &utc.tm_min, &utc.tm_sec, tail))
        << name;
    EXPECT_STREQ(".bmp", tail);
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    const std::time_t taken = timegm(&utc);
    EXPECT_GE(taken, before) << name;
    EXPECT_LE(taken, after) << name;
    CKImage image;
    ASSERT_TRUE(CKImage::Load(("Z:" + shots[0].string()).c_str(), &image));
    EXPECT_EQ(320u, image.GetWidth());
    EXPECT_EQ(240u, image.GetHeight());
}

TEST_F(GameProgram, SecondInstanceIsRefusedWhileTheFirstRuns)
{
    WriteWindowedConfig(320, 240);
    JxTestSupport::RunningProgram first;
    ProgramEnv env = m_Env;
    env.m_Set["SONDERWAVE_TEST_RUN"] = "frames=10000000";
    ASSERT_TRUE(first.Start(std::string(JX_RUN_DIR) + "/sonderwave", JX_RUN_DIR, env));
    const std::string lock =
        m_Env.m_Set["TMPDIR"] + "/game_launch_lock-" + std::to_string(JxTestSupport::CurrentUserId()) + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
    while (!JxTestSupport::IsFileLockedByAnotherProcess(lock) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(JxTestSupport::IsFileLockedByAnotherProcess(lock));

    const ProgramResult second = Run(JX_RUN_DIR, "frames=10");
    ASSERT_FALSE(second.m_TimedOut);
    EXPECT_EQ(255, second.Code());
    EXPECT_NE(std::string::npos, second.m_Err.find(INSTANCE_MESSAGE)) << second.m_Err;

    first.Signal(SIGTERM);
    const ProgramResult result = first.Wait(TIMEOUT);
    ASSERT_FALSE(result.m_TimedOut) << result.m_Err;
    EXPECT_EQ(0, result.Code()) << result.m_Err;
    ExpectNoSanitizerReport(result);
}

TEST_F(GameProgram, MissingLoadingVideoIsAMissingGameFile)
{
    WriteWindowedConfig(320, 240);
    const fs::path run = CopyRunFolder({"menus/movies/loop.ogv"});
    const ProgramResult result = Run(run, "dt=16;frames=600");
    ASSERT_FALSE(result.m_TimedOut) << result.m_Err;
    EXPECT_EQ(255, result.Code()) << result.m_Err;
    EXPECT_NE(std::string::npos, result.m_Err.find(std::string("Sonderwave: ") + MISSING_FILE_TEXT)) << result.m_Err;
}

} // namespace
