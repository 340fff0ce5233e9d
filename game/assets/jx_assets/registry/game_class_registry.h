// The class registry of the asset classes, game::CreateObject, the two
// network-id counters and the creation context.
//
// An asset class registers its creator once at start-up under its class id
// (the CRC-32 of its name). The registry has 300 buckets and a pool of 300
// entries and never grows: a registration beyond 300 is refused (its id is
// still answered, but CreateObject does not know it). A later registration
// of an id shadows the earlier one.
//
// Declaring a class: JX_ASSET_CLASS(CName, CBase) in the class body gives
// the class id, GetClassId, GetClassName, IsA over the base and the
// creator; JX_REGISTER_ASSET_CLASS(CName) in one source file registers it.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAsset;

typedef CAsset* (*AssetCreator)();

class CClassRegistry
{
public:
    static constexpr u32 SIZE = 300;

    CClassRegistry();
    ~CClassRegistry();
    CClassRegistry(const CClassRegistry&) = delete;
    CClassRegistry& operator=(const CClassRegistry&) = delete;

    // The process's registry, built on first use.
    static CClassRegistry& Get();
    // Enters the creator under the CRC-32 of the name in the process's
    // registry; answers the id, also when the registry is full (then the
    // class is not entered).
    static u32 Register(const char* className, AssetCreator creator);

    // False (nothing entered) when the registry holds SIZE classes.
    bool Insert(u32 classId, AssetCreator creator);
    AssetCreator Find(u32 classId) const;
    u32 GetCount() const;
    bool IsFull() const { return GetCount() >= SIZE; }

private:
    struct SEntry
    {
        u32 m_ClassId;
        AssetCreator m_Creator;
        SEntry* m_Next;
    };

    SEntry* m_Buckets[SIZE];
    SEntry m_Pool[SIZE];
    u32 m_Count = 0;
};

// The class ids being created: the asset's while its creator runs, the
// component's while AddComponent constructs it (0 otherwise).
u32 GetAssetClassBeingCreated();
u32 GetComponentClassBeingCreated();
void SetComponentClassBeingCreated(u32 classId);

// The two counters of new network ids; never 0.
void ResetNetworkIdCounters();
u32 GetListIdCounter();
u32 GetSpawnIdCounter();
void SetNetworkIdCounters(u32 list, u32 spawn);

// A new asset of the class, with its network id: the given one when either
// word is not zero, else a new one from the list counter (assignNewId) or
// the spawn counter. Null for an unregistered class or a class whose objects
// are not assets (the object is destroyed).
CAsset* CreateObject(u32 classId, u32 idLow, u32 idHigh, bool assignNewId);

// Keys the asset (low, high) and its component number i, from 1 in list
// order, (low, high | i << 16).
void RegisterNetworkKeys(CAsset* asset, u32 idLow, u32 idHigh);

} // namespace game

#define JX_ASSET_CLASS(Name, Base)                                                                                     \
public:                                                                                                                \
    static constexpr u32 CLASS_ID = KCRC32::Hash(#Name);                                                               \
    static constexpr const char* CLASS_NAME = #Name;                                                                   \
    static ::game::CAsset* Create()                                                                                    \
    {                                                                                                                  \
        return new Name();                                                                                             \
    }                                                                                                                  \
    u32 GetClassId() const override                                                                                    \
    {                                                                                                                  \
        return CLASS_ID;                                                                                               \
    }                                                                                                                  \
    const char* GetClassName() const override                                                                          \
    {                                                                                                                  \
        return #Name;                                                                                                  \
    }                                                                                                                  \
    bool IsA(u32 classId) const override                                                                               \
    {                                                                                                                  \
        return classId == CLASS_ID || Base::IsA(classId);                                                              \
    }

#define JX_REGISTER_ASSET_CLASS(Name)                                                                                  \
    static const u32 s_Registered##Name = ::game::CClassRegistry::Register(#Name, &Name::Create)
