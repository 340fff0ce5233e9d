#include "kavu/resource/kavu_settings.h"

#include "jx_core/names/jx_crc32.h"

namespace Kavu
{

void CBaseSettings::Reset(s32 count)
{
    u32 n = count < 1 ? 0u : u32(count);
    m_Parameters.Init(n, n);
}

bool CBaseSettings::AddParameter(const char* name, void* value, EBaseParameterType type, u32 count)
{
    u32 hash = KCRC32String(name);
    u32 at = 0;
    while (at < m_Parameters.GetCount() && m_Parameters[at].m_NameHash < hash)
    {
        ++at;
    }
    if (m_Parameters.IsFull() || m_Parameters.GetCapacity() == 0)
    {
        return false;
    }
    return m_Parameters.InsertAt(at, SParameter{hash, type, value, count}) != nullptr;
}

const SParameter* CBaseSettings::Find(u32 nameHash) const
{
    u32 lo = 0;
    u32 hi = m_Parameters.GetCount();
    while (lo < hi)
    {
        u32 mid = (lo + hi) / 2;
        if (m_Parameters[mid].m_NameHash < nameHash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_Parameters.GetCount() && m_Parameters[lo].m_NameHash == nameHash ? &m_Parameters[lo] : nullptr;
}

bool CBaseSettings::SetFloat(u32 nameHash, f32 value)
{
    const SParameter* parameter = Find(nameHash);
    if (parameter == nullptr || parameter->m_Type != PARAMETER_FLOAT)
    {
        return false;
    }
    *static_cast<f32*>(parameter->m_Value) = value;
    return true;
}

} // namespace Kavu
