// The tools' command lines as a user meets them: "--help" on standard
// output with exit 0 and nothing written; bad arguments named on standard
// error with exit 2; failed files named with the system's reason and a
// non-zero exit; nothing left behind by a run that failed.
#include "cli/tool_cli.h"

#include "test_common/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace
{

namespace fs = std::filesystem;

// Every test starts with an empty scratch folder, which is also the working directory of the
// tools. Relative names in the arguments therefore land there, and Left() can show whether a run
// left a file behind.
class ToolCommandLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/jx_tool_cli_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }
    // Runs a tool of the build in the scratch folder.
    JxTest::SProgramRun Run(const std::string& tool, const std::vector<std::string>& args) const
    {
        // && keeps the tool from running elsewhere when cd fails. The folder is changed first, so
        // JX_TOOLS_BIN_DIR must be an absolute path.
        return JxTest::RunProgram("cd " + JxTest::ShellQuote(m_Dir) + " && " +
                                  JxTest::ShellQuote(std::string(JX_TOOLS_BIN_DIR) + "/" + tool) + " " +
                                  JxTest::ShellWords(args));
    }
    // Lists files and folders at the top level only, in no set order; a comparison with more than
    // one name would need sorting.
    std::vector<std::string> Left() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_Dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string m_Dir;
};

// The help test runs over this list, so a new tool is covered once its name is added here.
const char* const kTools[] = {"jxjxp", "jxxmlc", "jxwav", "jxswfmake", "jxogvgen", "jxjxt", "jxdds", "jxfxpack"};

TEST_F(ToolCommandLine, HelpGoesToStandardOutputAndWritesNothing)
{
    for (const char* tool : kTools)
    {
        for (const char* help : {"--help", "-h"})
        {
            // As the only argument, and where an output file would stand.
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{help}, std::vector<std::string>{"out.bin", help}})
            {
                SCOPED_TRACE(std::string(tool) + " " + JxTest::ShellWords(args));
                JxTest::SProgramRun run = Run(tool, args);
                EXPECT_EQ(run.m_Exit, 0);
                // The 7 is the length of "usage: " with its blank: for jxdds the first 12
                // characters must be "usage: jxdds".
                EXPECT_EQ(run.m_Out.compare(0, 7 + std::strlen(tool), std::string("usage: ") + tool), 0) << run.m_Out;
                EXPECT_EQ(run.m_Err, "");
                // The second form names out.bin first, so a tool that opened its output before
                // looking for help would leave it here.
                EXPECT_EQ(Left(), std::vector<std::string>{});
            }
        }
    }
}

TEST_F(ToolCommandLine, BadArgumentsAreNamedWithExit2)
{
    // The first row asks for 100000 x 100000 texels of four bytes, 40,000,000,000 bytes in all,
    // far beyond the 4,294,967,295 that 32 bits can hold. m_Named is what stands between the
    // quotes of the message: sometimes the option rather than its value, as with --volume, and
    // both together for --block 16.
    struct SCase
    {
        const char* m_Tool;
        std::vector<std::string> m_Args;
        const char* m_Named; // the argument the message names
    } const cases[] = {
        // Sizes that would wrap the size arithmetic, negative counts, junk.
        {"jxdds", {"out.dds", "ARGB32", "100000", "100000"}, "100000"},
        {"jxdds", {"out.dds", "ARGB33"}, "ARGB33"},
        {"jxdds", {"out.dds", "DXT1", "8", "8", "mip"}, "mip"},
        {"jxjxt", {"out.jxt", "ARGB", "16x"}, "16x"},
        {"jxjxt", {"out.jxt", "RGBA"}, "RGBA"},
        {"jxjxt", {"out.jxt", "ARGB", "4", "4", "0"}, "0"},
        {"jxjxt", {"out.jxt", "ARGB", "4", "4", "1", "0x1g"}, "0x1g"},
        {"jxwav", {"out.wav", "--sine", "440", "-5", "0.5"}, "-5"},
        {"jxwav", {"out.wav", "--sine", "440", "100", "1.5"}, "1.5"},
        {"jxwav", {"out.wav", "--rate", "48k"}, "48k"},
        {"jxwav", {"out.wav", "--channels", "3"}, "3"},
        {"jxwav", {"out.wav", "--loop", "0", "10", "smpl,xyz"}, "smpl,xyz"},
        {"jxwav", {"out.wav", "--volume", "2"}, "--volume"},
        {"jxogvgen", {"out.ogv", "--size", "320x240x"}, "320x240x"},
        {"jxogvgen", {"out.ogv", "--frames", "70000"}, "70000"},
        {"jxogvgen", {"out.ogv", "--size", "8x8", "--block", "16"}, "--block 16"},
        {"jxogvgen", {"out.ogv", "--speed", "2"}, "--speed"},
        {"jxswfmake", {"in.swft", "-o", "out.swf", "--truncate", "-1"}, "-1"},
        {"jxswfmake", {"in.swft", "--dump"}, "--dump"},
        {"jxjxp", {"build", "-s", "zip", "out.jxp", "."}, "zip"},
        {"jxjxp", {"unpack", "out.jxp"}, "unpack"},
        {"jxjxp", {"list", "a.jxp", "b.jxp"}, "b.jxp"},
        {"jxxmlc", {"compile", "in.xml", "out.xmc", "--swap"}, "--swap"},
        {"jxxmlc", {"run"}, "run"},
        {"jxfxpack", {"--kfx", "out", "--table", "t.cpp", "--fast"}, "--fast"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_Tool) + " " + JxTest::ShellWords(c.m_Args));
        JxTest::SProgramRun run = Run(c.m_Tool, c.m_Args);
        // Inputs such as in.swft do not exist in the scratch folder, so exit 2 instead of 1 also
        // shows that arguments are judged before files are read.
        EXPECT_EQ(run.m_Exit, 2);
        EXPECT_EQ(run.m_Out, "");
        // Only the start is compared, as a reason follows the argument.
        const std::string named = std::string(c.m_Tool) + ": bad argument '" + c.m_Named + "'";
        EXPECT_EQ(run.m_Err.compare(0, named.size(), named), 0) << run.m_Err;
        EXPECT_EQ(Left(), std::vector<std::string>{});
    }
}

TEST_F(ToolCommandLine, FileErrorsSayWhatFailedAndWhy)
{
    // The parent folder does not exist and opening a file does not create it, so the write fails
    // with ENOENT.
    const std::string missing = "no/such/folder/out.bin";
    // Taking the expected reason from SystemError keeps the test independent of the C library's
    // wording.
    const std::string enoent = JxToolCli::SystemError(ENOENT);
    struct SCase
    {
        const char* m_Tool;
        std::vector<std::string> m_Args;
        std::string m_Message; // the whole of standard error begins with it
    } const cases[] = {
        {"jxdds", {missing}, "jxdds: cannot write " + missing + ": " + enoent},
        {"jxjxt", {missing}, "jxjxt: cannot write " + missing + ": " + enoent},
        {"jxwav", {missing}, "jxwav: cannot write " + missing + ": " + enoent},
        {"jxwav", {"out.wav", "--raw", "none.raw"}, "jxwav: cannot read none.raw: " + enoent},
        {"jxxmlc", {"compile", "none.xml", "out.xmc"}, "jxxmlc: cannot read none.xml: " + enoent},
        {"jxswfmake", {"--dump", "none.swf"}, "jxswfmake: cannot read none.swf: " + enoent},
        {"jxjxp", {"list", "none.jxp"}, "jxjxp: cannot read none.jxp: " + enoent},
        {"jxjxp", {"build", "out.jxp", "nofolder"}, "jxjxp: cannot read the folder nofolder: " + enoent},
        // A failed extraction reports its failure, never "0 files written".
        {"jxjxp", {"extract", "none.jxp", "into"}, "jxjxp: cannot read none.jxp: " + enoent},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_Tool) + " " + JxTest::ShellWords(c.m_Args));
        JxTest::SProgramRun run = Run(c.m_Tool, c.m_Args);
        EXPECT_EQ(run.m_Exit, 1);
        EXPECT_EQ(run.m_Err.compare(0, c.m_Message.size(), c.m_Message), 0) << run.m_Err;
        // A summary line would contradict the failure, whatever its count.
        EXPECT_EQ(run.m_Out.find("files written"), std::string::npos) << run.m_Out;
        EXPECT_EQ(Left(), std::vector<std::string>{});
    }
}

TEST_F(ToolCommandLine, ExtractIntoAFolderThatCannotBeMadeFails)
{
    // These steps build the scene: a.dds stays at the top level as the obstacle, and its copy in
    // src is the single file in the archive.
    ASSERT_EQ(Run("jxdds", {"a.dds"}).m_Exit, 0);
    fs::create_directories(m_Dir + "/src");
    fs::copy_file(m_Dir + "/a.dds", m_Dir + "/src/a.dds");
    ASSERT_EQ(Run("jxjxp", {"build", "p.jxp", "src"}).m_Exit, 0);
    // "a.dds" is a file: no folder can be made below it.
    JxTest::SProgramRun run = Run("jxjxp", {"extract", "p.jxp", "a.dds/into"});
    EXPECT_NE(run.m_Exit, 0);
    EXPECT_NE(run.m_Err.find("jxjxp: cannot create the folder a.dds/into: "), std::string::npos) << run.m_Err;
    EXPECT_EQ(run.m_Out, "");
    // The same archive extracts into a folder that can be made, so the failure above was due to
    // the target alone.
    run = Run("jxjxp", {"extract", "p.jxp", "into"});
    EXPECT_EQ(run.m_Exit, 0) << run.m_Err;
    EXPECT_EQ(run.m_Out, "1 files written\n");
}

TEST(ToolNumbers, WholeTextWithinRange)
{
    struct SCase
    {
        const char* m_Text;
        int m_Base;
        bool m_Ok;
        u32 m_Value;
    } const cases[] = {
        {"0", 10, true, 0},
        {"4096", 10, true, 4096},
        {"4097", 10, false, 0},
        {"-1", 10, false, 0},
        {"+1", 10, false, 0},
        {" 1", 10, false, 0},
        {"1 ", 10, false, 0},
        {"12abc", 10, false, 0},
        {"", 10, false, 0},
        {"0x10", 0, true, 16},
        {"0x10", 10, false, 0},
        {"0x", 0, false, 0},
        {"99999999999", 10, false, 0},
        {"010", 10, true, 10},
        {"0xFFF", 0, true, 4095},
        {"0x1001", 0, false, 0},
    };
    for (const SCase& c : cases)
    {
        // 12345 lies outside 0 to 4096, so no accepted text can give it; finding it again proves
        // that a failed parse leaves the output alone.
        u32 value = 12345;
        EXPECT_EQ(JxToolCli::ParseU32(c.m_Text, 0, 4096, &value, c.m_Base), c.m_Ok) << c.m_Text;
        EXPECT_EQ(value, c.m_Ok ? c.m_Value : 12345u) << c.m_Text;
    }
    s32 s = 0;
    EXPECT_TRUE(JxToolCli::ParseS32("-7", -10, 10, &s));
    EXPECT_EQ(s, -7);
    EXPECT_FALSE(JxToolCli::ParseS32("-11", -10, 10, &s));
    // One minus is taken as the sign; the second is no digit.
    EXPECT_FALSE(JxToolCli::ParseS32("--1", -10, 10, &s));
    double d = 0;
    EXPECT_TRUE(JxToolCli::ParseDouble("0.25", 0, 1, &d));
    EXPECT_EQ(d, 0.25);
    // Out of range at both ends, not finite, junk after the number, no text, and a leading blank
    // that strtod itself would skip.
    for (const char* bad : {"1.5", "nan", "inf", "0.5x", "", " 0.5", "-0.1"})
        EXPECT_FALSE(JxToolCli::ParseDouble(bad, 0, 1, &d)) << bad;
}

} // namespace
