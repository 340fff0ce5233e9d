/*
 * Lets one process per user and name hold an exclusive flock on a small file. PathFor chooses the
 * path, TryAcquire opens the file, checks it and locks it, and the open descriptor in m_Fd is the
 * lock itself until Release closes it.
 */
#include "host/win/host_instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JxHost::Win
{
namespace
{

bool IsPrivateFolder(const char* folder)
{
    if (folder == nullptr || folder[0] != '/')
        return false;
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == getuid() && (st.st_mode & 0777) == 0700;
}

std::string TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/')
        return tmp;
    return "/tmp";
}

} // namespace

std::string InstanceLock::PathFor(const char* name)
{
    if (name == nullptr || name[0] == 0 || std::strchr(name, '/') != nullptr)
        return std::string();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path;
    if (IsPrivateFolder(runtime))
        path = std::string(runtime) + "/" + name + ".lock";
    else
        path = TempFolder() + "/" + name + "-" + std::to_string(getuid()) + ".lock";
    return path.size() < 4096 ? path : std::string();
}

LockResult InstanceLock::TryAcquire(const char* name)
{
    if (m_Fd >= 0)
        return LockResult::Acquired;
    const std::string path = PathFor(name);
    if (path.empty())
        return LockResult::Unavailable;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return LockResult::Unavailable;
    struct stat st;
    // The checks look at the open descriptor, not the path, so the file checked is the very file
    // that gets locked.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
    {
        close(fd);
        return LockResult::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Saved first, because close may overwrite errno and a busy lock would then be taken for a
        // failure.
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Unavailable;
    }
    m_Fd = fd;
    return LockResult::Acquired;
}

void InstanceLock::Release()
{
    if (m_Fd < 0)
        return;
    // Closing drops the lock. The file stays on disk: with it removed, two processes could each
    // lock a different file under one name.
    close(m_Fd);
    m_Fd = -1;
}

} // namespace JxHost::Win
