/*
 * Gates the host lock behind m_Created, a plain bool, so Create and Destroy must not race with the
 * other calls.
 */
#include "jx_core/base/jx_critical_section.h"

namespace KSystem
{

bool CMutex::Create()
{
    m_Created = true;
    return true;
}

void CMutex::Destroy()
{
    m_Created = false;
}

void CMutex::Lock()
{
    if (m_Created)
        m_Lock.Enter();
}

bool CMutex::TryLock()
{
    return m_Created && m_Lock.TryEnter();
}

void CMutex::Unlock()
{
    if (m_Created)
        m_Lock.Leave();
}

} // namespace KSystem
