/*
 * Keeps a table of settings that point at values stored elsewhere, and finds, saves, loads and
 * copies them by the hash of their name. Reset gives the table its room and has to come before
 * AddParameter, which keeps the entries sorted by hash; SetFloat, Load and CopyFrom rely on that
 * order through Find. The table does not own the values, so they must outlive its use, and every
 * element is handled as 4 bytes.
 */
#include "kavu/resource/kavu_settings.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"

#include <cstring>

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
    // Stops at an equal hash, so a repeated name goes in front of the earlier entry and Find
    // returns the newer one.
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
    // Entries below lo have smaller hashes, those from hi on do not. With 10, 20, 30 and a search
    // for 20, hi becomes 1, then lo becomes 1, and entry 1 matches; a search for 25 ends on 30 and
    // gives null.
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

bool CBaseSettings::Save(CKStream* stream) const
{
    // Counts the values only, not the three words in front of each: parameters of 1 and 3 elements
    // give 16.
    u32 bytes = 0;
    for (const SParameter& p : m_Parameters)
    {
        bytes += p.m_Count * 4;
    }
    if (!KStreamWriteU32(stream, m_Parameters.GetCount()) || !KStreamWriteU32(stream, bytes))
    {
        return false;
    }
    for (const SParameter& p : m_Parameters)
    {
        if (!KStreamWriteU32(stream, p.m_NameHash) || !KStreamWriteU32(stream, u32(p.m_Type)) ||
            !KStreamWriteU32(stream, p.m_Count))
        {
            return false;
        }
        const u32* words = static_cast<const u32*>(p.m_Value);
        for (u32 i = 0; i < p.m_Count; ++i)
        {
            if (!KStreamWriteU32(stream, words[i]))
                return false;
        }
    }
    return true;
}

bool CBaseSettings::Load(CKStream* stream)
{
    u32 count, bytes;
    // Each entry has a 12-byte head, so 2 entries with 16 value bytes need 40 more bytes. The sum
    // is 64-bit so that a large count cannot wrap.
    if (!KStreamReadU32(stream, &count) || !KStreamReadU32(stream, &bytes) ||
        u64(count) * 12 + bytes > KStreamKnownRemaining(stream))
    {
        return false;
    }
    for (u32 i = 0; i < count; ++i)
    {
        u32 hash, type, elements;
        if (!KStreamReadU32(stream, &hash) || !KStreamReadU32(stream, &type) || !KStreamReadU32(stream, &elements) ||
            u64(elements) * 4 > KStreamKnownRemaining(stream))
        {
            return false;
        }
        const SParameter* p = Find(hash);
        // An entry that is unknown here, or differs in type or element count, is still read word
        // by word to reach the next one, but its words are dropped and the current value stays.
        // Values stored before a later failure are kept.
        const bool fits = p != nullptr && u32(p->m_Type) == type && p->m_Count == elements;
        for (u32 e = 0; e < elements; ++e)
        {
            u32 word;
            if (!KStreamReadU32(stream, &word))
            {
                return false;
            }
            if (fits)
            {
                static_cast<u32*>(p->m_Value)[e] = word;
            }
        }
    }
    return true;
}

void CBaseSettings::CopyFrom(const CBaseSettings& source)
{
    for (const SParameter& from : source.m_Parameters)
    {
        const SParameter* to = Find(from.m_NameHash);
        // Two tables may point at the same value; that copy is skipped because memcpy must not be
        // given overlapping ranges.
        if (to != nullptr && to->m_Type == from.m_Type && to->m_Count == from.m_Count && to->m_Value != from.m_Value)
        {
            std::memcpy(to->m_Value, from.m_Value, size_t(from.m_Count) * 4);
        }
    }
}

} // namespace Kavu
