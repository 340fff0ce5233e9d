/*
 * Checks the process-wide log writer by what ends up on disk. Most tests open it on a path in the
 * fixture's temporary folder, write through it and read the file back with Lines while the writer
 * is still open, so they also require each line to reach the file without a Close. The others
 * check the state of a closed, disabled or failed writer.
 */
#include "pyro/base/jx_pyro_log.h"

#include "tests/support/pyro_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using Engine::CLogWriter;

namespace
{
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The log is one writer per process: each test leaves it closed.
class PyroLog : public ::testing::Test
{
protected:
    void TearDown() override { CLogWriter::GetInstance()->Close(); }
    CLogWriter* Log() { return CLogWriter::GetInstance(); }
    PyroTest::CTempDir m_Dir;
};

// The prefix "[hh:mm:ss] " is 11 characters long, the offset at which
// EndSectionWithoutASectionDoesNothing cuts its line.
const std::regex kTime("^\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\] ");
} // namespace

TEST_F(PyroLog, ClosedWriterWritesNothing)
{
    Log()->WriteLine("nobody reads %d", 1);
    EXPECT_FALSE(Log()->IsOpen());
    // Size 0 shows that a closed writer returns before it allocates a buffer or formats anything.
    EXPECT_EQ(Log()->GetBufferSize(), 0);
}

TEST_F(PyroLog, SectionLinesArePrefixedAndIndented)
{
    std::string path = m_Dir.File("log.txt");
    ASSERT_TRUE(Log()->Open(path.c_str(), false));
    Log()->BeginSection(Engine::CString("load"));
    // The embedded newline makes two file lines, and each must get its own time and the four-space
    // indent of level 1. The begin and end lines stay at the outer level.
    Log()->WriteLine("a\nb");
    Log()->EndSection();
    std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 4u);
    const char* bodies[] = {"[load begin]", "    a", "    b", "[load end]"};
    for (size_t i = 0; i < 4; ++i)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(lines[i], m, kTime)) << lines[i];
        EXPECT_EQ(lines[i].substr(m.length()), bodies[i]);
    }
    EXPECT_EQ(Log()->GetLevel(), 0);
}

TEST_F(PyroLog, LongTextGrowsTheBufferByDoubling)
{
    std::string path = m_Dir.File("long.txt");
    ASSERT_TRUE(Log()->Open(path.c_str(), false));
    EXPECT_EQ(Log()->GetBufferSize(), 1024);
    std::string text(3000, 'x');
    Log()->WriteRawLine("%s", text.c_str());
    // 1024 doubles to 2048, still too short for 3000 characters, then to 4096. The single line
    // read back shows that the failed attempts left no partial text.
    EXPECT_EQ(Log()->GetBufferSize(), 4096);
    std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], text);
}

TEST_F(PyroLog, PercentSignsInTheTextAreWrittenAsTheyStand)
{
    std::string path = m_Dir.File("percent.txt");
    ASSERT_TRUE(Log()->Open(path.c_str(), true));
    Log()->WriteRawLine("%s", "100% %d %s");
    Log()->BeginSection(Engine::CString("50%s"));
    std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u);
    // Full equality also shows that a raw line carries no time prefix, whereas the section line
    // below is searched for its text.
    EXPECT_EQ(lines[0], "100% %d %s");
    EXPECT_NE(lines[1].find("[50%s begin]"), std::string::npos);
}

TEST_F(PyroLog, DisabledWriterKeepsNoSections)
{
    // A null path counts as a successful Open that leaves the writer disabled.
    ASSERT_TRUE(Log()->Open(nullptr, false));
    EXPECT_TRUE(Log()->IsDisabled());
    Log()->BeginSection(Engine::CString("ignored"));
    EXPECT_EQ(Log()->GetLevel(), 0);
    EXPECT_EQ(Log()->GetSectionCount(), 0);
}

TEST_F(PyroLog, EndSectionWithoutASectionDoesNothing)
{
    std::string path = m_Dir.File("end.txt");
    ASSERT_TRUE(Log()->Open(path.c_str(), false));
    Log()->EndSection();
    EXPECT_EQ(Log()->GetLevel(), 0);
    Log()->WriteLine("after");
    std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_search(lines[0], kTime));
    EXPECT_EQ(lines[0].substr(11), "after");
}

TEST_F(PyroLog, OpenFailsForAFolderThatDoesNotExist)
{
    std::string path = m_Dir.File("missing/log.txt");
    EXPECT_FALSE(Log()->Open(path.c_str(), false));
    EXPECT_FALSE(Log()->IsOpen());
}
