/*
 * Builds the host event inside CEvent's own storage, which spares a separate allocation and lets
 * the header manage with a forward declaration.
 */
#include "jx_core/base/jx_event.h"

#include "host/thread/host_lock.h"

#include <new>

namespace KSystem
{

static_assert(sizeof(JxHost::Event) <= 128 && alignof(JxHost::Event) <= 16, "CEvent storage too small");

CEvent::CEvent() : m_Handle(nullptr) {}

CEvent::~CEvent()
{
    Close();
}

bool CEvent::Create()
{
    if (!m_Handle)
        m_Handle = new (m_Storage) JxHost::Event(false);
    return true;
}

bool CEvent::Wait(u32 milliseconds)
{
    return m_Handle && m_Handle->Wait(milliseconds);
}

void CEvent::Set()
{
    if (m_Handle)
        m_Handle->Set();
}

u32 CEvent::GetWaiterCount() const
{
    return m_Handle ? m_Handle->GetWaiterCount() : 0;
}

void CEvent::Reset()
{
    if (m_Handle)
        m_Handle->Reset();
}

void CEvent::Close()
{
    if (m_Handle)
    {
        // Placement new made the object, so its destructor is called directly; clearing m_Handle
        // lets Close run twice.
        m_Handle->~Event();
        m_Handle = nullptr;
    }
}

} // namespace KSystem
