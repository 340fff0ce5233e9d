#include "host/process/host_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace JxHost
{
namespace
{

class CSpawnSetup
{
public:
    CSpawnSetup()
    {
        m_Ok = posix_spawn_file_actions_init(&m_Actions) == 0;
        m_Ok = posix_spawnattr_init(&m_Attributes) == 0 && m_Ok;
    }
    ~CSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_Actions);
        posix_spawnattr_destroy(&m_Attributes);
    }
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;

    int Prepare(const char* workdir)
    {
        if (!m_Ok)
            return ENOMEM;
        if (workdir != nullptr && workdir[0] != 0)
        {
            if (int e = posix_spawn_file_actions_addchdir_np(&m_Actions, workdir))
                return e;
        }
        if (int e = posix_spawn_file_actions_addclosefrom_np(&m_Actions, 3))
            return e;
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigmask(&m_Attributes, &none);
        posix_spawnattr_setsigdefault(&m_Attributes, &defaults);
        return posix_spawnattr_setflags(&m_Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    posix_spawn_file_actions_t m_Actions;
    posix_spawnattr_t m_Attributes;

private:
    bool m_Ok;
};

} // namespace

bool GetExecutableFolder(char* out, std::size_t outSize)
{
    if (out == nullptr || outSize == 0)
        return false;
    out[0] = 0;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return false;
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
    int& e = error ? *error : unused;
    e = 0;
    if (pid)
        *pid = -1;
    if (folder == nullptr || file == nullptr || file[0] == 0 || std::strchr(file, '/') != nullptr)
    {
        e = EINVAL;
        return StartResult::Failed;
    }
    char path[4096];
    int n = std::snprintf(path, sizeof path, "%s/%s", folder, file);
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
    e = posix_spawn(&child, path, &setup.m_Actions, &setup.m_Attributes, argv, environ);
    if (e != 0)
        return StartResult::Failed;
    if (pid)
        *pid = int(child);
    return StartResult::Started;
}

} // namespace JxHost
