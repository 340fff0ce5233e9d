/*
 * Builds the host lock inside the mutex's own storage, with m_Lock serving as the created flag.
 * That flag is tested without synchronisation, so Create and Destroy must not race with other
 * calls.
 */
#include "jx_core/jx_critical_section.h"

#include "host/thread/host_lock.h"

#include <new>

namespace KSystem
{

static_assert(sizeof(JxHost::Lock) <= 48 && alignof(JxHost::Lock) <= 16, "CMutex storage too small");

CMutex::CMutex() : m_Lock(nullptr)
{
}

CMutex::~CMutex()
{
    Destroy();
}

bool CMutex::Create()
{
    if (!m_Lock)
        m_Lock = new (m_Storage) JxHost::Lock();
    return true;
}

void CMutex::Destroy()
{
    if (m_Lock)
    {
        // Only the destructor runs, as the memory belongs to the mutex.
        m_Lock->~Lock();
        m_Lock = nullptr;
    }
}

void CMutex::Lock()
{
    if (m_Lock)
        m_Lock->Enter();
}

bool CMutex::TryLock()
{
    return m_Lock && m_Lock->TryEnter();
}

void CMutex::Unlock()
{
    if (m_Lock)
        m_Lock->Leave();
}

} // namespace KSystem
