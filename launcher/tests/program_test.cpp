// The stargle program as a user meets it without a display: what it keeps
// of "config.xml", its exit code and its messages, and "--help".
#include "test_common/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{

namespace fs = std::filesystem;

// A new folder under /tmp is the home of each test. SetUp only works out the paths: the documents
// folder does not exist until Store or the program makes it, which lets a test put a plain file
// there instead.
class StargleProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/jx_stargle_XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and is copied
        // only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Home = pattern;
        m_Docs = m_Home + "/Docs";
        m_Config = m_Docs + "/QuorlanStudio/Sonderwave/config.xml";
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_Home, ignored);
    }
    void Store(const std::string& text)
    {
        fs::create_directories(fs::path(m_Config).parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the text is
        // complete before Run starts the program.
        std::ofstream(m_Config, std::ios::binary) << text;
    }
    // The program headless, with its own home and documents folder; args
    // are shell words.
    JxTest::SProgramRun Run(const std::string& args = "") const
    {
        // Both display variables are unset, or the program could find the desktop of whoever runs
        // the tests. The paths are quoted; args is not, so the shell splits it.
        return JxTest::RunProgram("env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + JxTest::ShellQuote(m_Home) +
                                  " XDG_DOCUMENTS_DIR=" + JxTest::ShellQuote(m_Docs) + " SDL_VIDEODRIVER=offscreen " +
                                  JxTest::ShellQuote(JX_STARGLE_PROGRAM) + " " + args);
    }

    std::string m_Home, m_Docs, m_Config;
};

void ExpectEveryLineNamesTheProgram(const std::string& err)
{
    // The prefix has nine characters, counting the blank.
    for (const std::string& line : JxTest::TextLines(err))
        EXPECT_EQ(line.compare(0, 9, "stargle: "), 0) << line;
}

TEST_F(StargleProgram, HeadlessRunKeepsTheStoredResolution)
{
    Store("<config><video width=\"800\" height=\"600\" vsync=\"false\" fullscreen=\"true\"/><lng "
          "value=\"de\"/></config>");
    JxTest::SProgramRun run = Run();
    EXPECT_EQ(run.m_Exit, 0) << run.m_Err;
    const std::string written = JxTest::ReadWholeText(m_Config);
    // The match is on the raw text, so attribute order and spacing count too. fullscreen is not
    // checked.
    EXPECT_NE(written.find("width=\"800\" height=\"600\" vsync=\"false\""), std::string::npos) << written;
    EXPECT_NE(written.find("<lng value=\"de\""), std::string::npos) << written;
    ExpectEveryLineNamesTheProgram(run.m_Err);
}

TEST_F(StargleProgram, UnreadableFileIsNamedByItsRealPath)
{
    Store("<config><video width=");
    JxTest::SProgramRun run = Run();
    EXPECT_EQ(run.m_Exit, 0) << run.m_Err;
    EXPECT_NE(run.m_Err.find("stargle: " + m_Config + " could not be read; kept as " + m_Config + ".bad"),
              std::string::npos)
        << run.m_Err;
    // The engine form of the path begins with "Z:"; a message must show the OS path instead.
    EXPECT_EQ(run.m_Err.find("Z:"), std::string::npos) << run.m_Err;
    EXPECT_EQ(JxTest::ReadWholeText(m_Config + ".bad"), "<config><video width=");
    ExpectEveryLineNamesTheProgram(run.m_Err);
}

TEST_F(StargleProgram, FileThatCannotBeWrittenEndsWithExit1)
{
    // The documents folder is a plain file: no folder can be made in it.
    std::ofstream(m_Docs) << "not a folder";
    JxTest::SProgramRun run = Run();
    EXPECT_EQ(run.m_Exit, 1);
    EXPECT_NE(run.m_Err.find("stargle: the configuration could not be written to " + m_Config), std::string::npos)
        << run.m_Err;
    ExpectEveryLineNamesTheProgram(run.m_Err);
}

TEST_F(StargleProgram, HelpSaysWhatItDoesWhereTheFileIsAndThatLabelsFollowTheLocale)
{
    for (const char* help : {"--help", "-h"})
    {
        JxTest::SProgramRun run = Run(help);
        EXPECT_EQ(run.m_Exit, 0) << help;
        EXPECT_EQ(run.m_Out.compare(0, 15, "usage: stargle "), 0) << run.m_Out;
        EXPECT_NE(run.m_Out.find(m_Config), std::string::npos) << run.m_Out;
        EXPECT_NE(run.m_Out.find("locale"), std::string::npos) << run.m_Out;
        EXPECT_EQ(run.m_Err, "");
        // Nothing was stored in this test, so a file here could only come from the help run.
        EXPECT_FALSE(fs::exists(m_Config)) << "help wrote the configuration";
    }
}

} // namespace
