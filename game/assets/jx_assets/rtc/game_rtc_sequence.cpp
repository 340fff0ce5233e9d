#include "jx_assets/rtc/game_rtc_sequence.h"

#include "jx_core/names/jx_crc32.h"

#include <strings.h>

namespace game
{

CRTCSequence::CRTCSequence(const char* name)
    : m_Name(name != nullptr ? name : ""), m_Aliases(std::make_unique<CKHashMap<u32, CAsset*>>())
{
    m_Aliases->Init(ALIAS_BUCKETS, KCollection::NO_MAXIMUM);
}

CRTCSequence::~CRTCSequence() = default;

bool CRTCSequence::AddAlias(u32 key, CAsset* asset)
{
    return m_Aliases != nullptr && m_Aliases->Insert(key, asset) != nullptr;
}

bool CRTCSequence::AddAlias(const char* name, CAsset* asset)
{
    return name != nullptr && AddAlias(KCRC32String(name), asset);
}

CAsset* CRTCSequence::FindAlias(u32 key) const
{
    CAsset** found = m_Aliases != nullptr ? m_Aliases->FindValue(key) : nullptr;
    return found != nullptr ? *found : nullptr;
}

CAsset* CRTCSequence::FindAlias(const char* name) const
{
    return name != nullptr ? FindAlias(KCRC32String(name)) : nullptr;
}

u32 CRTCSequence::CountAliases(u32 key) const
{
    u32 count = 0;
    if (m_Aliases != nullptr)
    {
        m_Aliases->ForEach([&](u32 k, CAsset*) { count += k == key ? 1 : 0; });
    }
    return count;
}

CRTCSequence* CRTCSequenceList::Add(const char* name)
{
    return m_Sequences.PushBack(CRTCSequence(name));
}

void CRTCSequenceList::Clear()
{
    m_Sequences.Clear();
}

s32 CRTCSequenceList::Find(const char* name) const
{
    if (name == nullptr)
    {
        return -1;
    }
    for (u32 i = 0; i < m_Sequences.GetCount(); ++i)
    {
        if (strcasecmp(m_Sequences[i].GetName().c_str(), name) == 0)
        {
            return s32(i);
        }
    }
    return -1;
}

} // namespace game
