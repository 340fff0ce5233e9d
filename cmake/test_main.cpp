// The main of every test program. A program holds all the tests of a
// library; started with --jx_room=<room> it runs the cases of that room's
// files only (one process per room, as CTest starts them), after GoogleTest's
// own filter and sharding. A case in no room's file is an error: it would
// never run. A crash must say which case it happened in: a fatal signal
// prints the running case's name before the previous handler (the default
// one, or a sanitizer's report) takes over.
//
// Under AddressSanitizer the leak check runs when the tests are done, before
// exit starts: at exit, static destructors and the GL driver's exit handlers
// run while threads the program leaves behind (the driver's, the mixer's)
// still run, and the leak checker's stop-the-world could fault on them.
#include "test_rooms.h"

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
#include <string>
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

// True when file (as the compiler named it: absolute, or relative to the
// build) is the test file path, given relative to the source tree.
bool IsRoomFile(const char* file, const char* path)
{
    const std::size_t fileLength = std::strlen(file);
    const std::size_t pathLength = std::strlen(path);
    if (fileLength < pathLength || std::strcmp(file + fileLength - pathLength, path) != 0)
    {
        return false;
    }
    return fileLength == pathLength || file[fileLength - pathLength - 1] == '/';
}

// The room of a case's file, the one of the longest matching path (a file
// path may end like another one); null when it is in no room.
const char* RoomOfFile(const char* file)
{
    const char* room = nullptr;
    std::size_t longest = 0;
    for (const JxTestRoomFile* entry = g_JxTestRoomFiles; entry->m_Room != nullptr; ++entry)
    {
        const std::size_t length = std::strlen(entry->m_File);
        if (length > longest && IsRoomFile(file, entry->m_File))
        {
            room = entry->m_Room;
            longest = length;
        }
    }
    return room;
}

bool IsRoom(const char* name)
{
    for (const JxTestRoomFile* entry = g_JxTestRoomFiles; entry->m_Room != nullptr; ++entry)
    {
        if (std::strcmp(entry->m_Room, name) == 0)
        {
            return true;
        }
    }
    return false;
}

// Narrows GoogleTest's filter to the cases of one room (null: every room).
// False, with the reason on stderr, for an unknown room or a case in none.
bool SelectRoom(const char* room)
{
    if (room != nullptr && !IsRoom(room))
    {
        std::fprintf(stderr, "unknown test room %s\n", room);
        return false;
    }
    bool placed = true;
    std::string others;
    ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s)
    {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
        {
            const ::testing::TestInfo& test = *suite.GetTestInfo(t);
            const char* owner = RoomOfFile(test.file());
            if (owner == nullptr)
            {
                std::fprintf(stderr, "test %s.%s (%s:%d) is in no room's file\n", test.test_suite_name(), test.name(),
                             test.file(), test.line());
                placed = false;
                continue;
            }
            if (room != nullptr && std::strcmp(owner, room) != 0)
            {
                others += others.empty() ? "" : ":";
                others += std::string(test.test_suite_name()) + "." + test.name();
            }
        }
    }
    if (!placed || others.empty())
    {
        return placed;
    }
    // The cases of the other rooms join the negative patterns.
    std::string filter = GTEST_FLAG_GET(filter);
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    GTEST_FLAG_SET(filter, filter + others);
    return true;
}

const char* RoomArgument(int argc, char** argv)
{
    static const char kRoomFlag[] = "--jx_room=";
    const char* room = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], kRoomFlag, sizeof(kRoomFlag) - 1) == 0)
        {
            room = argv[i] + sizeof(kRoomFlag) - 1;
        }
    }
    return room;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!SelectRoom(RoomArgument(argc, argv)))
    {
        return 1;
    }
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
