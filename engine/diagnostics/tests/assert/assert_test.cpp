/*
 * Tests the assertion and fatal-error paths. Tests that expect control to come back install a
 * recording handler and compare the texts it collects in a global list with the exact report
 * format. Paths that end the process run in a forked child instead, whose output and exit code
 * come back through pipes for the parent to check. The recorded list and the handler's answer are
 * globals shared by the tests, so the fixture resets them and swaps the handler around each test.
 */
#include "jx_diagnostics/assert/jx_assert.h"
#include "jx_diagnostics/tracer/jx_tracer.h"

#include "jx_core/memory/jx_memory.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Global because the handler is a plain function pointer and has no object to store its results
// in.
std::vector<std::string> g_Reports;
bool g_Answer = false;
bool Record(const char* text)
{
    // Copies the text into a std::string, so a test can still read the report after the failing
    // call has returned.
    g_Reports.emplace_back(text);
    return g_Answer;
}

class AssertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Reports.clear();
        g_Answer = false;
        // The setter hands back the handler it replaces; TearDown needs it to leave the process as
        // it was before the test.
        m_Previous = KSetAssertHandler(&Record);
    }
    void TearDown() override { KSetAssertHandler(m_Previous); }
    KAssertHandler m_Previous = nullptr;
};

TEST_F(AssertTest, ReportTexts)
{
    // 2000 characters exceed the 1023 that fit, so this one string serves to overflow the first
    // line in one call and the message in another.
    std::string longName(2000, 'e');
    KAssertFailed("src/a.cpp", 12, "m_RefCount>0", nullptr);
    KAssertFailed("src/a.cpp", 13, "MaxSize>=0", "size %d of %s", 7, "buffer");
    KTodo("src/b.cpp", 3, nullptr);
    KTodo("src/b.cpp", 4, "mode %d", 2);
    KAssertFailed("src/a.cpp", 14, longName.c_str(), "lost");
    KAssertFailed("src/a.cpp", 15, "x", "%s", longName.c_str());
    ASSERT_EQ(g_Reports.size(), 6u);
    EXPECT_EQ(g_Reports[0], "Assertion 'm_RefCount>0' failed in 'src/a.cpp' on line 12");
    EXPECT_EQ(g_Reports[1], "Assertion 'MaxSize>=0' failed in 'src/a.cpp' on line 13\nsize 7 of buffer");
    EXPECT_EQ(g_Reports[2], "TODO in 'src/b.cpp' on line 3");
    EXPECT_EQ(g_Reports[3], "TODO in 'src/b.cpp' on line 4\nmode 2");
    // Both texts are cut at 1023 characters; a first line that fills the
    // buffer leaves no room for the message.
    EXPECT_EQ(g_Reports[4].size(), KASSERT_TEXT_SIZE - 1);
    EXPECT_EQ(g_Reports[4].find("lost"), std::string::npos);
    EXPECT_EQ(g_Reports[5].size(), KASSERT_TEXT_SIZE - 1);
    // rfind with start position 0 can match only at the front, so a result of 0 means "starts
    // with".
    EXPECT_EQ(g_Reports[5].rfind("Assertion 'x' failed in 'src/a.cpp' on line 15\neee", 0), 0u);
}

TEST_F(AssertTest, HandlerAnswerReachesTheCheck)
{
    EXPECT_FALSE(KAssertFailed("f", 1, "a", nullptr));
    g_Answer = true;
    EXPECT_TRUE(KAssertFailed("f", 1, "a", nullptr));
    EXPECT_TRUE(KTodo("f", 1, nullptr));
    int evaluated = 0;
    // The increment also shows that the macro evaluates its condition once: the report checked at
    // the end must read "evaluated 1". The three reports counted next come from the direct calls
    // above.
    KASSERT(++evaluated == 1); // holds: the handler is not called
    EXPECT_EQ(g_Reports.size(), 3u);
    KASSERT_MSG(evaluated == 5, "evaluated %d", evaluated);
    ASSERT_EQ(g_Reports.size(), 4u);
    EXPECT_NE(g_Reports[3].find("'evaluated == 5' failed"), std::string::npos);
    EXPECT_NE(g_Reports[3].find("\nevaluated 1"), std::string::npos);
}

TEST_F(AssertTest, NullHandlerRestoresTheDefault)
{
    KSetAssertHandler(nullptr);
    EXPECT_EQ(KGetAssertHandler(), &KDefaultAssertHandler);
}

// What a child process wrote and how it ended.
struct SChild
{
    std::string out, err;
    // Keeps -1 if the pipes can't be made. An exit code of 255 is stored as 255, and death by
    // signal 6 as -1006, so the two kinds of ending can't be confused.
    int code = -1; // exit code, or -1000 - signal
};

// Forks, points the child's standard output and error at two pipes, runs the body there and
// collects what it wrote. Whatever the body changes, such as the handler or the tracer switch,
// stays in the child's copy of the process.
SChild RunChild(void (*body)())
{
    SChild child;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return child;
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        body();
        // Output to a pipe is buffered and _exit does not flush it, so without this line a body's
        // last printf would be lost.
        std::fflush(nullptr);
        _exit(0);
    }
    // The parent has to drop its own copies of the write ends; read reports end of file only once
    // no writer is left, and the drain loops would otherwise wait forever.
    close(outPipe[1]);
    close(errPipe[1]);
    auto drain = [](int fd, std::string& to)
    {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            to.append(buffer, std::size_t(n));
        close(fd);
    };
    drain(outPipe[0], child.out);
    drain(errPipe[0], child.err);
    int status = 0;
    // Comes after draining, because a child blocked on a full pipe would never end.
    waitpid(pid, &status, 0);
    child.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
    return child;
}

// Kept out of line so that it has a frame of its own, whose name the call stack test looks for.
__attribute__((noinline)) void FailingCheckInChild()
{
    int value = 7;
    KASSERT_MSG(value == 8, "value %d", value);
    // Work after the check keeps the compiler from turning the report into a tail call, which
    // would drop this frame from the stack.
    asm volatile("" ::: "memory");
}

void DefaultHandlerChild()
{
    KSetAssertHandler(nullptr);
    FailingCheckInChild();
    std::printf("returned\n");
}

TEST(DefaultAssertHandler, TracesTheReportWithTheCallStackAndExitsMinusOne)
{
    SChild child = RunChild(&DefaultHandlerChild);
    // Only the low eight bits of an exit status reach the parent, so -1 arrives as 255.
    EXPECT_EQ(child.code, 255);
    std::smatch m;
    // Group 1 is the file, group 2 the line and group 3 the whole block of frame lines, each an
    // address of 16 upper-case hex digits and a description.
    std::regex report("^\\[FATAL\\] Assertion 'value == 8' failed in '([^']*)' on line (\\d+)\nvalue 7"
                      "((\n        0x[0-9A-F]{16} : [^\n]*)+)\n\nThe application will be closed!\n$");
    ASSERT_TRUE(std::regex_match(child.out, m, report)) << child.out;
    EXPECT_NE(m[1].str().find("assert_test.cpp"), std::string::npos);
    EXPECT_GT(std::stoi(m[2].str()), 0);
    std::string frames = m[3].str();
    EXPECT_NE(frames.find("FailingCheckInChild"), std::string::npos) << frames;
    EXPECT_NE(frames.find("DefaultHandlerChild"), std::string::npos) << frames;
    EXPECT_EQ(frames.find("KFatalReport"), std::string::npos) << frames;
    EXPECT_EQ(child.out.find("returned"), std::string::npos);
}

void SilentChild()
{
    KSetAssertHandler(nullptr);
    KDebug::GetTracer().SetEnabled(false);
    KTODO("not yet");
    std::printf("returned\n");
}

TEST(DefaultAssertHandler, MasterSwitchOffWritesNothingButStillEnds)
{
    SChild child = RunChild(&SilentChild);
    EXPECT_EQ(child.code, 255);
    EXPECT_EQ(child.out, "");
}

void OutOfMemoryChild()
{
    KInstallFatalHandlers();
    KMemory::OutOfMemory(12345);
}

void FatalErrorChild()
{
    KFatalError("device could not start");
}

void RenderHookChild()
{
    KRenderFatalHook(3, "no render thread");
    std::printf("hook returned\n");
}

TEST(FatalPaths, RouteToTheOneFatalReport)
{
    SChild oom = RunChild(&OutOfMemoryChild);
    EXPECT_EQ(oom.code, 255);
    EXPECT_EQ(oom.out.rfind("[FATAL] Out of memory (12345 bytes requested)", 0), 0u) << oom.out;
    EXPECT_NE(oom.out.find("The application will be closed!"), std::string::npos);
    EXPECT_EQ(oom.err, "out of memory\n"); // the path's own ending is kept

    SChild fatal = RunChild(&FatalErrorChild);
    EXPECT_EQ(fatal.code, 255);
    EXPECT_EQ(fatal.out.rfind("[FATAL] device could not start\n        0x", 0), 0u) << fatal.out;

    // The display's hook only reports: the display ends the process itself.
    SChild render = RunChild(&RenderHookChild);
    // This 0 is the _exit(0) in RunChild, reached only because the hook returned.
    EXPECT_EQ(render.code, 0);
    EXPECT_EQ(render.out.rfind("[FATAL] Render error (category 3): no render thread", 0), 0u) << render.out;
    EXPECT_NE(render.out.find("hook returned"), std::string::npos);
}

} // namespace
