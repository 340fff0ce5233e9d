/*
 * Starts other programs with posix_spawn and finds the folder of the running one through /proc.
 * StartProgram and OpenWebPage both prepare the child with CSpawnSetup, which fixes its
 * descriptors, signals and working folder. They differ in who collects the child: StartProgram
 * hands the process id to its caller, while OpenWebPage puts it in g_Children, where ReapChildren
 * later waits for it. That list is touched only under g_ChildLock.
 */
#include "host/process/host_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace JxHost
{
namespace
{

// Owns the two spawn objects, which must stay alive until posix_spawn has returned. Copying is
// deleted because both copies would destroy the same objects.
class CSpawnSetup
{
public:
    CSpawnSetup()
    {
        m_Ok = posix_spawn_file_actions_init(&m_Actions) == 0;
        // The call stands before m_Ok so that it runs even when the first init failed.
        m_Ok = posix_spawnattr_init(&m_Attributes) == 0 && m_Ok;
    }
    ~CSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_Actions);
        posix_spawnattr_destroy(&m_Attributes);
    }
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;

    // Returns 0 or an errno value, which StartProgram passes on through *error. A failed init in
    // the constructor is reported here as ENOMEM.
    int Prepare(const char* workdir)
    {
        if (!m_Ok)
            return ENOMEM;
        if (workdir != nullptr && workdir[0] != 0)
        {
            // The folder change happens in the child, so the working folder of this process stays
            // as it is.
            if (int e = posix_spawn_file_actions_addchdir_np(&m_Actions, workdir))
                return e;
        }
        // Closes every descriptor from 3 up in the child, including those opened without
        // close-on-exec.
        if (int e = posix_spawn_file_actions_addclosefrom_np(&m_Actions, 3))
            return e;
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        // Blocked and ignored signals survive an exec. If this process ignores SIGPIPE, for
        // example, the child would start out ignoring it too.
        posix_spawnattr_setsigmask(&m_Attributes, &none);
        posix_spawnattr_setsigdefault(&m_Attributes, &defaults);
        // The mask and the default set stored above take effect only when these flags ask for
        // them.
        return posix_spawnattr_setflags(&m_Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    posix_spawn_file_actions_t m_Actions;
    posix_spawnattr_t m_Attributes;

private:
    bool m_Ok;
};

// Helpers of OpenWebPage not collected yet. SIGCHLD keeps its default
// action: other libraries wait for their own children.
std::mutex g_ChildLock;
std::vector<pid_t> g_Children;

bool HasPrefix(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

bool GetExecutableFolder(char* out, std::size_t outSize)
{
    if (out == nullptr || outSize == 0)
        return false;
    out[0] = 0;
    char path[4096];
    // readlink adds no terminating zero, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return false;
    // "/opt/x/game" gives length 6, "/opt/x"; for "/game" the slash itself is the folder, so the
    // length is 1.
    std::size_t length = slash == path ? 1 : std::size_t(slash - path);
    if (length >= outSize)
        return false;
    std::memcpy(out, path, length);
    out[length] = 0;
    return true;
}

StartResult StartProgram(const char* folder, const char* file, const char* workdir, int* pid, int* error)
{
    int unused = 0;
    // Binding to a local when error is null lets the code below set e without testing each time.
    int& e = error ? *error : unused;
    e = 0;
    if (pid)
        *pid = -1;
    // A '/' in file is refused so that the program must lie directly in folder; "../game" ends
    // here with EINVAL.
    if (folder == nullptr || file == nullptr || file[0] == 0 || std::strchr(file, '/') != nullptr)
    {
        e = EINVAL;
        return StartResult::Failed;
    }
    char path[4096];
    int n = std::snprintf(path, sizeof path, "%s/%s", folder, file);
    // snprintf returns the length it needed, so a value of sizeof path or more means the path was
    // cut.
    if (n < 0 || std::size_t(n) >= sizeof path)
    {
        e = ENAMETOOLONG;
        return StartResult::Failed;
    }
    // A missing program is told from a start that fails for another reason
    // (a missing working folder also answers ENOENT from the spawn).
    if (access(path, F_OK) != 0)
    {
        e = errno;
        return e == ENOENT ? StartResult::NotFound : StartResult::Failed;
    }
    CSpawnSetup setup;
    if ((e = setup.Prepare(workdir)) != 0)
        return StartResult::Failed;
    char* argv[] = {const_cast<char*>(file), nullptr};
    pid_t child = -1;
    // posix_spawn returns the error number itself and does not report through errno.
    e = posix_spawn(&child, path, &setup.m_Actions, &setup.m_Attributes, argv, environ);
    if (e != 0)
        return StartResult::Failed;
    if (pid)
        *pid = int(child);
    return StartResult::Started;
}

bool IsWebAddress(const char* url)
{
    if (url == nullptr || (!HasPrefix(url, "https://") && !HasPrefix(url, "http://")))
        return false;
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is
    // signed and being taken for control characters.
    for (const char* p = url; *p != 0; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return false;
    return true;
}

bool OpenWebPage(const char* url)
{
    if (!IsWebAddress(url))
        return false;
    CSpawnSetup setup;
    if (setup.Prepare(nullptr) != 0)
        return false;
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url), nullptr};
    pid_t child = -1;
    if (posix_spawnp(&child, program, &setup.m_Actions, &setup.m_Attributes, argv, environ) != 0)
        return false;
    std::lock_guard<std::mutex> guard(g_ChildLock);
    g_Children.push_back(child);
    return true;
}

void ReapChildren()
{
    std::lock_guard<std::mutex> guard(g_ChildLock);
    for (std::size_t i = 0; i < g_Children.size();)
    {
        int status = 0;
        // WNOHANG answers 0 while the helper still runs. Only ids from the list are waited for, so
        // children started elsewhere keep their exit status.
        const pid_t r = waitpid(g_Children[i], &status, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR))
        {
            ++i;
            continue;
        }
        // Ended (or no longer ours to wait for).
        g_Children[i] = g_Children.back();
        // The last id has moved into slot i, and i is not advanced, so the moved id is looked at
        // next.
        g_Children.pop_back();
    }
}

int GetUnreapedChildCount()
{
    std::lock_guard<std::mutex> guard(g_ChildLock);
    return int(g_Children.size());
}

} // namespace JxHost
