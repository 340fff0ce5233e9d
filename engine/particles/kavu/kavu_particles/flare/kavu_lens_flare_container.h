// Kavu::CLensFlareContainer ('KLFC'): a scene node that carries lens-flare
// requests: entries naming a node of its actor (by name hash) and a flare
// type (by its case-folded name hash). While the scene holds it, each entry
// has a flare placed on its node.
//
// Record (the whole of what Save writes and Load reads; no node record
// precedes it), in the stream's byte order: u32 entry count (at most
// MAX_ENTRIES), then per entry u32 node name hash, u32 flare type hash. A
// count past MAX_ENTRIES or past what the stream holds fails the load and
// leaves the container empty.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/scene/kavu_node.h"

namespace Kavu
{

class CActor;

enum : u32
{
    CLASS_TAG_LENS_FLARE_CONTAINER_NODE = 'KLFC',
};

class CLensFlareContainer : public CNode
{
public:
    static constexpr u32 ClassType = CLASS_TAG_LENS_FLARE_CONTAINER_NODE;
    static constexpr u32 MAX_ENTRIES = 1024;

    struct SEntry
    {
        CNode* m_Node = nullptr;
        u32 m_NodeHash = 0;
        u32 m_TypeHash = 0;
        u32 m_Id = 0;
    };

    CLensFlareContainer() = default;
    // Takes its flares away when still registered.
    ~CLensFlareContainer() override;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CNode::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    // Remembers the actor being loaded on this thread.
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CLensFlareContainer"; }
    // The node clone plus every entry; the clone remembers destActor.
    CNode* Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName) override;

    // False once MAX_ENTRIES are held.
    bool AddEntry(CNode* node, const char* typeName);
    // Game thread: one flare per entry whose node the actor still has (the
    // others are skipped), its id kept.
    void RegisterFlares();
    // Removes every placed flare.
    void UnregisterFlares();

    u32 GetEntryCount() const { return m_Entries.GetCount(); }
    const SEntry& GetEntry(u32 index) const { return m_Entries[index]; }
    CActor* GetActor() const { return m_Actor; }
    void SetActor(CActor* actor) { m_Actor = actor; }
    bool IsRegistered() const { return m_Registered != 0; }

private:
    CKArray<SEntry> m_Entries;
    CActor* m_Actor = nullptr;
    u8 m_Registered = 0;
};

} // namespace Kavu
