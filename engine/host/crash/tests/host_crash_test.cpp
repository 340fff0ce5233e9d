/*
 * Checks crash reporting by crashing on purpose. The crash tests fork a child that sets a reporter
 * and, as the case needs, a guard or signal handler, then faults, while the parent judges the
 * captured standard error and the wait status. A guard's number comes back as the child's exit
 * code, which ties the two sides together. The symbol, text and debug output tests run in the test
 * process itself.
 */
#include "host/crash/crash_handler.h"
#include "host/crash/debug_output.h"

#include "test_common/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using JxTestSupport::ChildResult;
using JxTestSupport::RunChild;

// Writes the reported signal and the name of the faulting instruction's
// function, with async-signal-safe calls only.
void Reporter(const JxHost::CrashInfo& info, void*)
{
    // n carries the length so far from one append to the next; without a symbol name the line is
    // just the signal number.
    char text[512];
    std::size_t n = JxHost::SafeAppend(text, sizeof text, 0, "signal ");
    n = JxHost::SafeAppendUnsigned(text, sizeof text, n, u64(info.m_Signal));
    void* frames[8];
    int count = JxHost::CrashCaptureStack(&info, frames, 8);
    char name[128];
    if (count > 0 && JxHost::CrashSymbolName(frames[0], name, sizeof name))
    {
        n = JxHost::SafeAppend(text, sizeof text, n, " in ");
        n = JxHost::SafeAppend(text, sizeof text, n, name);
    }
    n = JxHost::SafeAppend(text, sizeof text, n, "\n");
    JxHost::SafeWrite(STDERR_FILENO, text, n);
}

// The pointer itself is volatile, so the compiler must load it at run time and cannot treat the
// store as a known null write.
int* volatile g_Null = nullptr;

// Kept out of line so the fault has a function of this name to report; the sanitizer's null check
// would otherwise step in before the signal.
__attribute__((noinline, no_sanitize("undefined"))) void HostFaultingFunction()
{
    *g_Null = 1;
}

__attribute__((noinline)) int HostRecurse(int depth)
{
    // Each call uses at least 512 bytes, so an 8 MiB stack is gone within 16384 calls. Reading pad
    // after the call keeps the recursion from becoming a loop.
    volatile char pad[512];
    pad[0] = char(depth);
    if (depth < 0) // never: the stack runs out first
        return 0;
    return HostRecurse(depth + 1) + pad[0];
}

static __attribute__((noinline)) int LocalOnlyFunction(int x)
{
    return x * 3 + 1;
}

} // namespace

TEST(HostCrash, GuardedFaultIsReportedAndEndsWithTheGuardsCode)
{
    ChildResult r = RunChild(
        []
        {
            JxHost::CrashSetReporter(&Reporter, nullptr);
            // A failed assertion only returns from the body; the child then exits with 0, which
            // the parent's check for 7 catches.
            ASSERT_TRUE(JxHost::CrashGuardEnter(7));
            HostFaultingFunction();
        });
    ASSERT_TRUE(WIFEXITED(r.m_Status)) << r.m_Err;
    EXPECT_EQ(WEXITSTATUS(r.m_Status), 7);
    EXPECT_NE(r.m_Err.find("signal 11 in "), std::string::npos) << r.m_Err;
    EXPECT_NE(r.m_Err.find("HostFaultingFunction"), std::string::npos) << r.m_Err;
}

TEST(HostCrash, StackOverflowIsReportedOnTheAlternateStack)
{
    ChildResult r = RunChild(
        []
        {
            JxHost::CrashSetReporter(&Reporter, nullptr);
            ASSERT_TRUE(JxHost::CrashGuardEnter(9));
            // With the normal stack used up, a handler running there would have no room and the
            // child would die of the signal.
            HostRecurse(0);
        });
    ASSERT_TRUE(WIFEXITED(r.m_Status)) << r.m_Err;
    EXPECT_EQ(WEXITSTATUS(r.m_Status), 9);
    EXPECT_NE(r.m_Err.find("HostRecurse"), std::string::npos) << r.m_Err;
}

TEST(HostCrash, UnguardedFaultKeepsThePreviousAction)
{
    // The default action: the child dies of the signal, unreported.
    ChildResult r = RunChild(
        []
        {
            // Clears any handler inherited through fork, and must precede the install, which keeps
            // the action it finds.
            signal(SIGSEGV, SIG_DFL);
            JxHost::CrashSetReporter(&Reporter, nullptr);
            ASSERT_TRUE(JxHost::CrashInstallHandlers());
            ASSERT_TRUE(JxHost::CrashGuardEnter(7));
            JxHost::CrashGuardLeave();
            HostFaultingFunction();
        });
    ASSERT_TRUE(WIFSIGNALED(r.m_Status)) << r.m_Err;
    EXPECT_EQ(WTERMSIG(r.m_Status), SIGSEGV);
    // The reporter's line begins with this word, so its absence shows the reporter did not run.
    EXPECT_EQ(r.m_Err.find("signal"), std::string::npos) << r.m_Err;

    // A handler installed before ours is called.
    ChildResult chained = RunChild(
        []
        {
            signal(SIGSEGV, [](int) { _exit(5); });
            JxHost::CrashSetReporter(&Reporter, nullptr);
            ASSERT_TRUE(JxHost::CrashInstallHandlers());
            HostFaultingFunction();
        });
    ASSERT_TRUE(WIFEXITED(chained.m_Status)) << chained.m_Err;
    EXPECT_EQ(WEXITSTATUS(chained.m_Status), 5);
    EXPECT_EQ(chained.m_Err.find("signal"), std::string::npos) << chained.m_Err;
}

TEST(HostCrash, SymbolNamesComeFromTheFullSymbolTable)
{
    // A file-local function is in no dynamic table.
    char name[128];
    ASSERT_TRUE(JxHost::CrashInstallHandlers());
    ASSERT_TRUE(JxHost::CrashSymbolName(reinterpret_cast<void*>(&LocalOnlyFunction), name, sizeof name));
    EXPECT_NE(std::string(name).find("LocalOnlyFunction"), std::string::npos) << name;
    // Inside a function, not only at its start; cut to the buffer.
    ASSERT_TRUE(JxHost::CrashSymbolName(reinterpret_cast<char*>(&HostFaultingFunction) + 1, name, 8));
    // Seven characters and the terminator fill the 8 bytes given.
    EXPECT_EQ(std::string(name).size(), 7u);
    EXPECT_EQ(LocalOnlyFunction(1), 4);
}

TEST(HostCrash, SafeTextHelpersCutAndPad)
{
    struct Case
    {
        u64 value;
        int digits;
        const char* text;
    } cases[] = {
        {0, 1, "0"},
        {0xAB, 4, "00AB"},
        {0xFFFFFFFFFFFFFFFFull, 16, "FFFFFFFFFFFFFFFF"},
        {0x7FFF12345678ull, 16, "00007FFF12345678"},
    };
    for (const Case& c : cases)
    {
        char buffer[32];
        std::size_t n = JxHost::SafeAppendHex(buffer, sizeof buffer, 0, c.value, c.digits);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(n, std::string(c.text).size());
    }
    char small[6];
    std::size_t n = JxHost::SafeAppend(small, sizeof small, 0, "abc");
    // Two of the five characters fit after "abc"; n becomes the stored length 5, not 8.
    n = JxHost::SafeAppend(small, sizeof small, n, "defgh");
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(small, "abcde");
    // Starting at 0 overwrites the old text, and the leading digits are kept.
    n = JxHost::SafeAppendUnsigned(small, sizeof small, 0, 1234567);
    EXPECT_STREQ(small, "12345");
}

TEST(HostDebugOutput, GoesToTheInstalledSink)
{
    std::string seen;
    JxHost::SetDebugOutputSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &seen);
    JxHost::DebugOutput("one ");
    JxHost::DebugOutput("two");
    // The sink points at the local string, so it is removed before that string goes away.
    JxHost::SetDebugOutputSink(nullptr, nullptr);
    JxHost::DebugOutput("dropped");
    EXPECT_EQ(seen, "one two");
}
