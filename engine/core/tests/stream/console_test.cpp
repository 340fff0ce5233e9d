/*
 * Checks the console streams by what comes out of them: text caught by the debug output sink, and
 * the bytes of a log file or of redirected standard output. The fixture gives each test its own
 * temporary folder and registers a sink that appends to m_Debugger, so a test writes to a console
 * and then compares the results. The sink keeps a raw pointer to that string, so TearDown
 * unregisters it before the fixture is destroyed.
 */
#include "jx_core/stream/jx_console.h"

#include "host/crash/debug_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder and a debugger-output sink for each test.
class Console : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/jx_console_XXXXXX";
        ASSERT_TRUE(mkdtemp(templ));
        m_Folder = templ;
        JxHost::SetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                                   &m_Debugger);
    }
    void TearDown() override
    {
        JxHost::SetDebugOutputSink(nullptr, nullptr);
        std::string cmd = "rm -rf '" + m_Folder + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
    std::string m_Folder;
    std::string m_Debugger;
};

// Runs fn with standard output sent to a file; answers what was printed.
template <class F> std::string CaptureStdout(const std::string& file, F fn)
{
    // Text still buffered from before would otherwise be flushed into the file and counted as
    // output of fn.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    FILE* f = std::fopen(file.c_str(), "w");
    dup2(fileno(f), STDOUT_FILENO);
    fn();
    // Flushed while the descriptor still points at the file; after the restore, buffered text from
    // fn would go to the real output instead.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(f);
    return ReadFile(file);
}

} // namespace

TEST_F(Console, StreamsAreWriteOnlyAndNative)
{
    CKStreamConsole console;
    CKStreamDosConsole dos;
    CKStream* streams[] = {&console, &dos};
    for (CKStream* s : streams)
    {
        char byte;
        EXPECT_TRUE(s->IsNativeByteOrder());
        EXPECT_EQ(s->GetRefCount(), 0);
        EXPECT_FALSE(s->Read(&byte, 1));
        EXPECT_EQ(s->GetRemainingSize(), 0u);
        EXPECT_FALSE(s->Skip(1));
        EXPECT_TRUE(s->IsOpen());
        // Close does not end a console: it still reports open, and the write after the loop
        // succeeds on a console that was closed here.
        s->Close();
        s->Flush();
        EXPECT_TRUE(s->IsOpen());
    }
    EXPECT_TRUE(console.Write("plain text\n", 11));
    EXPECT_EQ(m_Debugger, "plain text\n");
}

TEST_F(Console, WritesUpTo131071Bytes)
{
    const std::string log = m_Folder + "/big.log";
    CKStreamLogConsole console(log.c_str());
    std::string text(KCONSOLE_BUFFER_SIZE, 'x');
    EXPECT_FALSE(console.Write(text.data(), KCONSOLE_BUFFER_SIZE)); // 131,072: nothing written
    EXPECT_EQ(ReadFile(log).size(), 0u);
    EXPECT_TRUE(m_Debugger.empty());
    EXPECT_TRUE(console.Write(text.data(), KCONSOLE_BUFFER_SIZE - 1));
    EXPECT_EQ(ReadFile(log).size(), KCONSOLE_BUFFER_SIZE - 1);
    EXPECT_EQ(m_Debugger.size(), KCONSOLE_BUFFER_SIZE - 1);
    // An empty write counts as success, while a null pointer with a non-zero size is refused.
    EXPECT_TRUE(console.Write("", 0));
    EXPECT_FALSE(console.Write(nullptr, 4));
}

TEST_F(Console, LogConsoleTruncatesThenAppends)
{
    const std::string log = m_Folder + "/game.log";
    {
        // The inner scope closes the file, so the old text is on disk before the console opens it.
        std::ofstream old(log);
        old << "left from last run\n";
    }
    CKStreamLogConsole console(log.c_str());
    EXPECT_STREQ(console.GetFileName(), log.c_str());
    EXPECT_EQ(ReadFile(log), "");
    console.Write("one\n", 4);
    // Text is taken by its length, not up to a terminator in the data.
    console.Write("two\nXX", 4);
    EXPECT_EQ(ReadFile(log), "one\ntwo\n");
    EXPECT_EQ(m_Debugger, "one\ntwo\n");

    // Engine path forms name the same file.
    std::string enginePath = "Z:" + log;
    for (char& c : enginePath)
        if (c == '/')
            c = '\\';
    // Opening the log a second time empties it again, so only "three" is left although the first
    // console is still alive.
    CKStreamLogConsole again(enginePath.c_str());
    EXPECT_TRUE(again.IsLogging());
    again.Write("three\n", 6);
    EXPECT_EQ(ReadFile(log), "three\n");
}

TEST_F(Console, AnUnwritableLogIsSkippedAndStaysSkipped)
{
    CKStreamLogConsole missing((m_Folder + "/no/such/folder/x.log").c_str());
    EXPECT_FALSE(missing.IsLogging());
    // A log that could not be opened does not make Write fail; the text still reaches the
    // debugger.
    EXPECT_TRUE(missing.Write("still debugger\n", 15));
    EXPECT_EQ(m_Debugger, "still debugger\n");

    // The file's folder goes away: the next reopen fails and ends the logging,
    // even when the folder comes back.
    const std::string sub = m_Folder + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    CKStreamLogConsole console((sub + "/x.log").c_str());
    ASSERT_TRUE(console.IsLogging());
    // rmdir only removes an empty folder, so the log has to go first.
    ASSERT_EQ(unlink((sub + "/x.log").c_str()), 0);
    ASSERT_EQ(rmdir(sub.c_str()), 0);
    EXPECT_TRUE(console.Write("lost\n", 5));
    EXPECT_FALSE(console.IsLogging());
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    EXPECT_TRUE(console.Write("not logged\n", 11));
    EXPECT_NE(access((sub + "/x.log").c_str(), F_OK), 0);
}

TEST_F(Console, DosConsolePrintsToStandardOutput)
{
    CKStreamDosConsole dos;
    std::string out = CaptureStdout(m_Folder + "/stdout.txt",
                                    [&]
                                    {
                                        // The percent sign must come out literally, which fails if
                                        // the text is ever used as a printf format.
                                        EXPECT_TRUE(dos.Write("hello 100%s\n", 12));
                                        EXPECT_TRUE(dos.Write("cut\0here", 8)); // printed up to the terminator
                                    });
    EXPECT_EQ(out, "hello 100%s\ncut");
    EXPECT_EQ(m_Debugger, "hello 100%s\ncut");
}
