/*
 * Keeps node and flare-type pairs through save, load and clone, and turns them into placed flares
 * on request. Save and Load carry just the two hashes; the node pointer and the flare id are
 * runtime state that RegisterFlares fills in. m_Registered ties the two halves together: a second
 * RegisterFlares does nothing until UnregisterFlares has run, and the destructor makes that last
 * call itself.
 */
#include "kavu_particles/flare/kavu_lens_flare_container.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu_particles/flare/kavu_lens_flare.h"

namespace Kavu
{

namespace
{
constexpr u32 kContainerEntryBytes = 8;
} // namespace

CLensFlareContainer::~CLensFlareContainer()
{
    UnregisterFlares();
}

bool CLensFlareContainer::Save(CKStream* stream)
{
    if (!KStreamWriteU32(stream, m_Entries.GetCount()))
    {
        return false;
    }
    for (const SEntry& entry : m_Entries)
    {
        if (!KStreamWriteU32(stream, entry.m_NodeHash) || !KStreamWriteU32(stream, entry.m_TypeHash))
        {
            return false;
        }
    }
    return true;
}

bool CLensFlareContainer::Load(CKStream* stream)
{
    m_Entries.Clear();
    u32 count = 0;
    // The cap is tested before Reserve, so a damaged count cannot ask for a huge array. A count of
    // 3 needs 24 bytes left in the stream.
    if (!KStreamReadU32(stream, &count) || count > MAX_ENTRIES ||
        u64(count) * kContainerEntryBytes > KStreamKnownRemaining(stream))
    {
        return false;
    }
    m_Entries.Reserve(count);
    for (u32 i = 0; i < count; ++i)
    {
        SEntry entry;
        if (!KStreamReadU32(stream, &entry.m_NodeHash) || !KStreamReadU32(stream, &entry.m_TypeHash))
        {
            m_Entries.Clear();
            return false;
        }
        m_Entries.PushBack(entry);
    }
    m_Actor = GetLoadingActor();
    return true;
}

CNode* CLensFlareContainer::Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName)
{
    CNode* node = CNode::Clone(sourceActor, destActor, flags, newName);
    auto* clone = dynamic_cast<CLensFlareContainer*>(node);
    if (clone == nullptr)
    {
        return node;
    }
    for (const SEntry& entry : m_Entries)
    {
        // The pointer and id describe the source's placement. The clone keeps the hashes and finds
        // its own node in m_Actor when it registers.
        SEntry copy = entry;
        copy.m_Node = nullptr;
        copy.m_Id = 0;
        clone->m_Entries.PushBack(copy);
    }
    clone->m_Actor = dynamic_cast<CActor*>(destActor);
    return clone;
}

bool CLensFlareContainer::AddEntry(CNode* node, const char* typeName)
{
    if (node == nullptr || m_Entries.GetCount() >= MAX_ENTRIES)
    {
        return false;
    }
    SEntry entry;
    entry.m_Node = node;
    entry.m_NodeHash = node->GetNameHash();
    entry.m_TypeHash = KCRC32StringNoCase(typeName);
    return m_Entries.PushBack(entry) != nullptr;
}

void CLensFlareContainer::RegisterFlares()
{
    CLensFlareManager* manager = CLensFlareManager::GetInstance();
    if (manager == nullptr || m_Registered != 0)
    {
        return;
    }
    for (SEntry& entry : m_Entries)
    {
        // With an actor the hash decides, so even a pointer given to AddEntry is replaced, by null
        // if the lookup finds nothing. Id 0 marks an entry without a flare.
        entry.m_Node = m_Actor != nullptr ? m_Actor->FindNodeByCrc(entry.m_NodeHash) : entry.m_Node;
        entry.m_Id = entry.m_Node != nullptr ? PlaceLensFlare(manager, entry.m_TypeHash, entry.m_Node) : 0;
    }
    m_Registered = 1;
}

void CLensFlareContainer::UnregisterFlares()
{
    if (m_Registered == 0)
    {
        return;
    }
    CLensFlareManager* manager = CLensFlareManager::GetInstance();
    for (SEntry& entry : m_Entries)
    {
        if (entry.m_Id != 0 && manager != nullptr)
        {
            manager->Remove(entry.m_Id);
        }
        entry.m_Id = 0;
    }
    m_Registered = 0;
}

} // namespace Kavu
