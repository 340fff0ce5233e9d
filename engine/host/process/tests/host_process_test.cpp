/*
 * Runs real child programs to check StartProgram, and checks GetExecutableFolder on the test
 * binary itself. The fixture makes a temporary folder with a "work" folder inside; a test writes a
 * small shell script there, starts it and reads the record it leaves in its working folder. The
 * child must be waited for before the record is read, or the file may be incomplete.
 */
#include "host/process/host_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path) << text;
    // Sets the mode after writing, so the umask has no say in it; the execute bits decide whether
    // a file can be started.
    chmod(path.c_str(), mode);
}

class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/jx_process_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        m_Work = m_Folder + "/work";
        mkdir(m_Work.c_str(), 0700);
    }
    void TearDown() override { std::system(("rm -rf '" + m_Folder + "'").c_str()); }

    std::string m_Folder, m_Work;
};

// A program that records its working folder, its arguments and whether it
// got descriptor 9.
const char kRecorder[] = "#!/bin/sh\n"
                         "{ pwd; echo \"$0 $#\"; if [ -e /proc/self/fd/9 ]; then echo fd9; else echo no-fd9; fi; }"
                         " > ./record\n";

TEST_F(ProcessTest, StartsInTheWorkFolderWithOnlyTheStandardDescriptors)
{
    WriteFile(m_Folder + "/game", kRecorder, 0755);
    int leaked = open("/dev/null", O_RDONLY); // inheritable on purpose
    // dup2 leaves close-on-exec off on the copy, so the child would inherit descriptor 9 if the
    // spawn setup did not close it.
    ASSERT_GE(dup2(leaked, 9), 0);
    int pid = -1, error = -1;
    JxHost::StartResult r = JxHost::StartProgram(m_Folder.c_str(), "game", m_Work.c_str(), &pid, &error);
    close(9);
    close(leaked);
    ASSERT_EQ(r, JxHost::StartResult::Started);
    EXPECT_EQ(error, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The kernel hands the script's path to the shell, so $0 is the full path although argv[0] was
    // just "game". The 0 is the argument count.
    EXPECT_EQ(ReadFile(m_Work + "/record"), m_Work + "\n" + m_Folder + "/game 0\nno-fd9\n");
}

TEST_F(ProcessTest, MissingOrUnrunnableProgramsAreNotStarted)
{
    WriteFile(m_Folder + "/plain", "not a program\n", 0644);
    WriteFile(m_Folder + "/game", kRecorder, 0755);
    struct SCase
    {
        const char* file;
        std::string workdir;
        JxHost::StartResult result;
        int error;
    } cases[] = {
        {"absent", m_Work, JxHost::StartResult::NotFound, ENOENT},
        {"plain", m_Work, JxHost::StartResult::Failed, EACCES},
        {"game", m_Folder + "/no-such-folder", JxHost::StartResult::Failed, ENOENT},
        {"../game", m_Work, JxHost::StartResult::Failed, EINVAL},
        {"", m_Work, JxHost::StartResult::Failed, EINVAL},
    };
    for (const SCase& c : cases)
    {
        // pid starts at 0 so that the -1 expected below proves StartProgram wrote it.
        int pid = 0, error = 0;
        EXPECT_EQ(JxHost::StartProgram(m_Folder.c_str(), c.file, c.workdir.c_str(), &pid, &error), c.result) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
        EXPECT_EQ(pid, -1) << c.file;
    }
    // With no children at all waitpid answers -1; a running child would give 0 and an ended one
    // its id.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1); // nothing was started
}

TEST(ExecutableFolder, HoldsTheRunningProgram)
{
    char folder[4096];
    ASSERT_TRUE(JxHost::GetExecutableFolder(folder, sizeof folder));
    EXPECT_EQ(folder[0], '/');
    // program_invocation_short_name is the part of argv[0] after the last '/', so joining it to
    // the folder should lead back to this binary.
    std::string self = std::string(folder) + "/" + program_invocation_short_name;
    EXPECT_EQ(access(self.c_str(), X_OK), 0) << self;
    char tiny[4];
    // Four bytes hold a folder of at most three characters, shorter than where the test binary is
    // expected to lie.
    EXPECT_FALSE(JxHost::GetExecutableFolder(tiny, sizeof tiny));
}

} // namespace
