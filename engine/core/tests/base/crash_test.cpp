/*
 * Checks how the engine reports a fatal fault and how it captures and names stack frames. A fault
 * ends its process, so each crashing case runs as a lambda in a child process through RunChild,
 * and the parent judges the exit code and what the child left on standard error. The helpers
 * provoke a null store, a deep call chain or a stack overflow, and Count and Frames take the
 * report apart. The last test faults nowhere and so needs no child.
 */
#include "jx_core/base/jx_crash.h"
#include "jx_core/system/jx_thread.h"

#include "test_common/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace
{

const char kHeader[] = "Application has encountered an issue!\nCallstack :";

using JxTestSupport::ChildResult;
using JxTestSupport::RunChild;

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The frame lines of a report, in order.
std::vector<std::string> Frames(const std::string& report)
{
    std::vector<std::string> frames;
    // A frame line is eight spaces, 16 upper-case hexadecimal digits, " : " and a name. The
    // pattern consumes the newline before a line but not the one after it, so that directly
    // following lines all match.
    std::regex line("\n        0x([0-9A-F]{16}) : ([^\n]*)");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), line); it != std::sregex_iterator(); ++it)
        frames.push_back((*it)[2]);
    return frames;
}

// The pointer itself is volatile: the compiler must load it at run time and cannot treat the store
// through it as a known null access.
int* volatile g_Null = nullptr;

// Kept out of line so that the back trace has a frame of this name, and exempt from the
// undefined-behaviour sanitizer so that the null store really faults instead of being diagnosed
// first.
__attribute__((noinline, no_sanitize("undefined"))) void CrashingFunction()
{
    *g_Null = 42;
}

__attribute__((noinline)) int DeepCall(int depth)
{
    if (depth == 0)
    {
        CrashingFunction();
        return 0;
    }
    // Work left after the call rules out a tail call, so each level keeps a frame of its own.
    volatile int keep = DeepCall(depth - 1);
    return keep + 1;
}

// Each level holds over 1 KiB, and pad is read after the recursive call, so frames pile up until
// the stack ends. The test of depth gives the recursion a formal exit, which a call from 0 does
// not meet on the way.
__attribute__((noinline)) int Overflow(int depth)
{
    volatile char pad[1024];
    pad[0] = char(depth);
    if (depth < 0)
        return 0;
    return Overflow(depth + 1) + pad[0];
}

// Faults inside Run: 1 overflows the stack, any other value stores through null. The children that
// use it do not call BeginCrashGuard, so a fault on an engine thread has to be reported without
// that call.
class FaultingThread : public KSystem::CThread
{
public:
    explicit FaultingThread(int how) : m_How(how) {}
    void Run(u32) override
    {
        if (m_How == 1)
            Overflow(0);
        else
            CrashingFunction();
        asm volatile("" ::: "memory"); // keeps this frame (no tail call)
    }
    int m_How;
};

void StartAndWait(FaultingThread& thread)
{
    ASSERT_TRUE(thread.Start(0, "Faulting", 0, KSystem::CThread::PRIORITY_NORMAL));
    thread.Wait(); // the process ends first
}

} // namespace

TEST(Crash, FaultOnTheMainThreadIsReportedWithTheFaultingFrame)
{
    ChildResult r = RunChild(
        []
        {
            ASSERT_TRUE(KSystem::BeginCrashGuard());
            CrashingFunction();
        });
    EXPECT_EQ(r.Code(), 255) << r.m_Err; // exit code -1
    ASSERT_EQ(r.m_Err.compare(0, sizeof kHeader - 1, kHeader), 0) << r.m_Err;
    std::vector<std::string> frames = Frames(r.m_Err);
    ASSERT_FALSE(frames.empty()) << r.m_Err;
    EXPECT_NE(frames[0].find("CrashingFunction"), std::string::npos) << r.m_Err;
    EXPECT_NE(r.m_Err.find("TestBody"), std::string::npos) << r.m_Err; // its caller follows
}

TEST(Crash, FaultsOnEngineThreadsEndTheProcessWithMinusOne)
{
    struct Case
    {
        int how;
        const char* frame;
    } cases[] = {
        {0, "CrashingFunction"}, {1, "Overflow"}, // a stack overflow, reported from the alternate stack
    };
    // Static because the lambda captures nothing and can reach only objects of static storage; set
    // before each RunChild.
    static int s_How;
    for (const Case& c : cases)
    {
        s_How = c.how;
        ChildResult r = RunChild(
            []
            {
                FaultingThread thread(s_How);
                StartAndWait(thread);
            });
        EXPECT_EQ(r.Code(), 255) << r.m_Err;
        EXPECT_EQ(Count(r.m_Err, kHeader), 1u) << r.m_Err;
        std::vector<std::string> frames = Frames(r.m_Err);
        ASSERT_FALSE(frames.empty()) << r.m_Err;
        EXPECT_NE(frames[0].find(c.frame), std::string::npos) << r.m_Err;
        if (c.how == 0)
        {
            EXPECT_NE(r.m_Err.find("FaultingThread"), std::string::npos) << r.m_Err; // the Run frame
        }
    }
}

TEST(Crash, ADeepStackListsTheSixteenInnermostFrames)
{
    ChildResult r = RunChild(
        []
        {
            ASSERT_TRUE(KSystem::BeginCrashGuard());
            // Depths 40 down to 0 make 41 DeepCall frames below the faulting one. A report of 16
            // frames therefore holds CrashingFunction and the 15 innermost DeepCall frames, and 26
            // are cut off.
            DeepCall(40);
        });
    EXPECT_EQ(r.Code(), 255) << r.m_Err;
    std::vector<std::string> frames = Frames(r.m_Err);
    ASSERT_EQ(frames.size(), 16u) << r.m_Err;
    EXPECT_NE(frames[0].find("CrashingFunction"), std::string::npos) << r.m_Err;
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_NE(frames[i].find("DeepCall"), std::string::npos) << i << "\n" << r.m_Err;
}

TEST(Crash, TheReportIsMadeOncePerProcess)
{
    // A second fault while the report is shown.
    ChildResult shown = RunChild(
        []
        {
            // The handler itself faults while the first report is being handled; the process must
            // still end with -1 and without a second header.
            KSystem::SetCrashMessageHandler([](const char*, void*) { CrashingFunction(); });
            KSystem::EnableCrashMessage(true);
            ASSERT_TRUE(KSystem::BeginCrashGuard());
            CrashingFunction();
        });
    EXPECT_EQ(shown.Code(), 255) << shown.m_Err;
    EXPECT_EQ(Count(shown.m_Err, kHeader), 1u) << shown.m_Err;

    // Two engine threads fault at the same time.
    ChildResult both = RunChild(
        []
        {
            FaultingThread a(0), b(0);
            ASSERT_TRUE(a.Start(0, "A", 0, KSystem::CThread::PRIORITY_NORMAL));
            ASSERT_TRUE(b.Start(1, "B", 0, KSystem::CThread::PRIORITY_NORMAL));
            a.Wait();
            b.Wait();
        });
    EXPECT_EQ(both.Code(), 255) << both.m_Err;
    EXPECT_EQ(Count(both.m_Err, kHeader), 1u) << both.m_Err;

    // Called directly: the second call reports nothing.
    ChildResult twice = RunChild(
        []
        {
            // With a zeroed description there is no stack to list, so the whole output is the
            // header and a newline, once. Exit code 3 would tell of a wrong answer from either
            // call.
            KSystem::SExceptionInfo info = {};
            if (KSystem::ShowCrashReport(&info) != KSystem::CRASH_EXECUTE_HANDLER ||
                KSystem::ShowCrashReport(&info) != KSystem::CRASH_EXECUTE_HANDLER)
                std::_Exit(3);
        });
    EXPECT_EQ(twice.Code(), 0) << twice.m_Err;
    EXPECT_EQ(twice.m_Err, std::string(kHeader) + "\n");
}

TEST(Crash, MessageHandlerGetsTheReportOnlyWhenEnabled)
{
    // An arbitrary value that is only compared, never dereferenced.
    static void* s_Window = reinterpret_cast<void*>(0x1234);
    ChildResult r = RunChild(
        []
        {
            KSystem::SetCrashWindow(s_Window);
            KSystem::SetCrashMessageHandler(
                [](const char* text, void* window)
                {
                    // The mark is written only if both the window and the start of the text are as
                    // expected, so finding it in the output proves both.
                    const char mark[] = "[message]";
                    if (window == s_Window && std::strncmp(text, kHeader, sizeof kHeader - 1) == 0)
                        JxHost::SafeWrite(JxHost::kStandardError, mark, sizeof mark - 1);
                });
            EXPECT_FALSE(KSystem::IsCrashMessageEnabled());
            KSystem::EnableCrashMessage(true);
            ASSERT_TRUE(KSystem::BeginCrashGuard());
            CrashingFunction();
        });
    EXPECT_EQ(r.Code(), 255);
    EXPECT_NE(r.m_Err.find("[message]"), std::string::npos) << r.m_Err;

    ChildResult off = RunChild(
        []
        {
            // If the handler ran although messages were not enabled, the child would end with 4
            // instead of 255.
            KSystem::SetCrashMessageHandler([](const char*, void*) { std::_Exit(4); });
            ASSERT_TRUE(KSystem::BeginCrashGuard());
            CrashingFunction();
        });
    EXPECT_EQ(off.Code(), 255) << off.m_Err;
}

// The empty asm after the capture prevents a tail call, so this function's frame is still on the
// stack and comes out as frames[0].
__attribute__((noinline)) u32 CaptureHere(void** frames, u32 count)
{
    u32 n = KSystem::CaptureBackTrace(count, frames);
    asm volatile("" ::: "memory");
    return n;
}

TEST(Crash, BackTraceAndSymbolNames)
{
    void* frames[8];
    EXPECT_EQ(KSystem::CaptureBackTrace(0, frames), 0u);
    u32 n = CaptureHere(frames, 8);
    ASSERT_GE(n, 2u);

    char name[KSystem::SYMBOL_NAME_SIZE];
    EXPECT_FALSE(KSystem::GetSymbolName(frames[0], name)); // symbols not open
    ASSERT_TRUE(KSystem::SymbolsInit());
    ASSERT_TRUE(KSystem::GetSymbolName(frames[0], name));
    EXPECT_NE(std::string(name).find("CaptureHere"), std::string::npos) << name;
    // A failed lookup also empties the buffer, so no name of an earlier call remains in it.
    EXPECT_FALSE(KSystem::GetSymbolName(nullptr, name));
    EXPECT_STREQ(name, "");
    // The size includes the terminator: 5 leaves room for 4 characters.
    ASSERT_TRUE(KSystem::GetSymbolName(frames[0], name, 5));
    EXPECT_EQ(std::strlen(name), 4u);
    EXPECT_TRUE(KSystem::SymbolsRelease());
    EXPECT_FALSE(KSystem::SymbolsRelease()); // not open any more

    void* own[4];
    // With a null first argument the calling thread's own stack is walked, starting at this test's
    // body.
    u32 m = KSystem::CaptureStack(nullptr, own, 4);
    ASSERT_GE(m, 1u);
    KSystem::SymbolsInit();
    ASSERT_TRUE(KSystem::GetSymbolName(own[0], name));
    EXPECT_NE(std::string(name).find("BackTraceAndSymbolNames"), std::string::npos) << name;
    KSystem::SymbolsRelease();
}
