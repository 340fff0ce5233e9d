/*
 * Maps class ids to creator functions and uses that map to turn an id into a live asset with a
 * network id. Register fills the process-wide instance, and CreateObject looks a creator up there,
 * runs it and then numbers the result from the caller's id or from one of two counters.
 * RegisterNetworkKeys is a separate step that keys an asset and its components. The counters and
 * the ids of the classes being created are plain statics without locking.
 */
#include "jx_assets/registry/game_class_registry.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/component/game_component.h"

namespace game
{

namespace
{

u32 s_AssetClassBeingCreated = 0;
u32 s_ComponentClassBeingCreated = 0;
u32 s_ListIdCounter = 1;
u32 s_SpawnIdCounter = 1;

// Answers the value before the step. At 0xFFFFFFFF the next value would be 0, so the counter goes
// on at 1 and 0 is never handed out.
u32 TakeCounter(u32& counter)
{
    const u32 value = counter;
    counter = counter + 1 != 0 ? counter + 1 : 1;
    return value;
}

} // namespace

CClassRegistry::CClassRegistry()
{
    // The pool needs no such clearing, because Insert writes all three fields of an entry before
    // linking it.
    for (SEntry*& bucket : m_Buckets)
    {
        bucket = nullptr;
    }
}

CClassRegistry::~CClassRegistry() = default;

CClassRegistry& CClassRegistry::Get()
{
    // A function-local static, so that registrations running during static initialisation find it
    // built, whichever source file comes first.
    static CClassRegistry registry;
    return registry;
}

u32 CClassRegistry::Register(const char* className, AssetCreator creator)
{
    const u32 classId = KCRC32String(className);
    Get().Insert(classId, creator);
    return classId;
}

bool CClassRegistry::Insert(u32 classId, AssetCreator creator)
{
    if (m_Count >= SIZE)
    {
        return false;
    }
    SEntry& entry = m_Pool[m_Count++];
    SEntry*& bucket = m_Buckets[classId % SIZE];
    entry.m_ClassId = classId;
    entry.m_Creator = creator;
    // Linking at the head makes Find meet the newest entry of an id first. Ids 1 and 301 share
    // bucket 1; a repeated id also uses up a pool entry.
    entry.m_Next = bucket;
    bucket = &entry;
    return true;
}

AssetCreator CClassRegistry::Find(u32 classId) const
{
    for (const SEntry* entry = m_Buckets[classId % SIZE]; entry != nullptr; entry = entry->m_Next)
    {
        if (entry->m_ClassId == classId)
        {
            return entry->m_Creator;
        }
    }
    return nullptr;
}

u32 CClassRegistry::GetCount() const
{
    return m_Count;
}

u32 GetAssetClassBeingCreated()
{
    return s_AssetClassBeingCreated;
}

u32 GetComponentClassBeingCreated()
{
    return s_ComponentClassBeingCreated;
}

void SetComponentClassBeingCreated(u32 classId)
{
    s_ComponentClassBeingCreated = classId;
}

void ResetNetworkIdCounters()
{
    s_ListIdCounter = 1;
    s_SpawnIdCounter = 1;
}

u32 GetListIdCounter()
{
    return s_ListIdCounter;
}

u32 GetSpawnIdCounter()
{
    return s_SpawnIdCounter;
}

void SetNetworkIdCounters(u32 list, u32 spawn)
{
    s_ListIdCounter = list != 0 ? list : 1;
    s_SpawnIdCounter = spawn != 0 ? spawn : 1;
}

CAsset* CreateObject(u32 classId, u32 idLow, u32 idHigh, bool assignNewId)
{
    const AssetCreator creator = CClassRegistry::Get().Find(classId);
    if (creator == nullptr)
    {
        return nullptr;
    }
    s_AssetClassBeingCreated = classId;
    CAsset* asset = creator();
    // Cleared before the checks below, so that no early return leaves the id set.
    s_AssetClassBeingCreated = 0;
    if (asset == nullptr)
    {
        return nullptr;
    }
    if (!asset->IsA(CAsset::CLASS_ID))
    {
        delete asset;
        return nullptr;
    }
    if (idLow != 0 || idHigh != 0)
    {
        asset->SetNetworkId(idLow, idHigh);
    }
    else if (assignNewId)
    {
        // The high word keeps the two counters' ids apart: a count of 1 gives (0xFFFF0001, 0xFFFF)
        // here and (0xFFFF0001, 0) from the spawn counter.
        asset->SetNetworkId(TakeCounter(s_ListIdCounter) | 0xFFFF0000u, 0x0000FFFFu);
    }
    else
    {
        asset->SetNetworkId(TakeCounter(s_SpawnIdCounter) | 0xFFFF0000u, 0);
    }
    asset->SetClassName(asset->GetClassName());
    return asset;
}

void RegisterNetworkKeys(CAsset* asset, u32 idLow, u32 idHigh)
{
    if (asset == nullptr)
    {
        return;
    }
    asset->SetNetworkKey((u64(idHigh) << 32) | idLow);
    for (u32 i = 0; i < asset->GetComponentCount(); ++i)
    {
        // Counting from 1 keeps the first component's key different from the asset's own: with
        // idHigh 0xFFFF the first two components get 0x1FFFF and 0x2FFFF.
        const u32 high = idHigh | ((i + 1) << 16);
        asset->GetComponent(i)->SetNetworkKey((u64(high) << 32) | idLow);
    }
}

} // namespace game
