// The main of every test program. A program holds all the tests of a room,
// so a crash must say which case it happened in: a fatal signal prints the
// running case's name before the previous handler (the default one, or a
// sanitizer's report) takes over.
//
// Under AddressSanitizer the leak check runs when the tests are done, before
// exit starts: at exit, static destructors and the GL driver's exit handlers
// run while threads the program leaves behind (the driver's, the mixer's)
// still run, and the leak checker's stop-the-world could fault on them.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define JX_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JX_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(JX_TEST_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{

char g_Current[512] = "";
struct sigaction g_Previous[32];
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void Write(const char* text)
{
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    Write("\n*** fatal signal ");
    Write(strsignal(signal));
    Write(g_Current[0] != '\0' ? " in test " : " outside any test");
    Write(g_Current);
    Write("\n");
    const struct sigaction& previous = g_Previous[signal];
    // A returning handler lets the signal come again, now with the default
    // action.
    std::signal(signal, SIG_DFL);
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
    {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
    {
        previous.sa_handler(signal);
        return;
    }
    std::raise(signal);
}

class CaseNamer : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::snprintf(g_Current, sizeof(g_Current), "%s.%s", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { g_Current[0] = '\0'; }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int signal : kSignals)
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_sigaction = OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &g_Previous[signal]);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseNamer);
    const int result = RUN_ALL_TESTS();
#if defined(JX_TEST_LEAK_CHECK)
    // Ends the program with the leak report when there are leaks.
    __lsan_do_leak_check();
#endif
    return result;
}
