// The single-instance lock: a lock file held with flock for as long as the
// program runs. A holder that died never blocks (the system drops its lock),
// and a lock that cannot be made does not stop the program.
//
// The file lives in the user's runtime folder ($XDG_RUNTIME_DIR, when it is
// an absolute folder of the user's with mode 0700) as "<name>.lock", else in
// the temporary folder ($TMPDIR, else /tmp) as "<name>-<uid>.lock". Those
// folders may be shared and the name is predictable, so a symbolic link or a
// file of another user is refused. The descriptor is closed on exec: a
// program started while the lock is held does not keep it.
#pragma once

#include <cstddef>
#include <string>

namespace JxHost::Win
{

enum class LockResult
{
    Acquired,
    HeldElsewhere, // another process (or another lock object) holds it
    Unavailable,   // no lock could be made: the caller goes on without one
};

class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The lock file's path for a name (empty when the name is empty, holds a
    // '/' or the path does not fit).
    static std::string PathFor(const char* name);

    LockResult TryAcquire(const char* name);
    void Release();
    bool IsHeld() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
};

} // namespace JxHost::Win
