// Kavu::CActor: one loaded model: a node tree under a root, the lists that
// index it (every node, the entities, the nodes that update each frame, a
// name map), the resources loaded for it, its box, its actor group and its
// animations (made through the animation seam, none without it).
//
// ".kwo" file (32-bit values in the stream's byte order, strings as u32
// length + bytes): u32 34 (read and ignored), the root's node tree
// (CNode::SaveTree), the actor record: the named record, u32 root node id
// (ignored when read), five u32 counts (node animations, material
// animations, animations, animation parameters, animation events; capped
// at the pool settings when read).
//
// LoadActor never answers null: an asset that cannot be read gives an empty
// actor with a root node, and the failure is logged.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "kavu/resource/kavu_named.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_aabb.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/world/kavu_scene_seams.h"

#include <memory>

class CKStream;

namespace Kavu
{

class CActorGroup;
class CEntity;
class CScene;

enum : u32
{
    ACTOR_FILE_HEADER = 34,
};

class CActor : public CNamed, public CNodeOwner
{
public:
    CActor();
    // Leaves the scene, the actor list and its group; destroys its nodes
    // (deferred) and releases its resources.
    ~CActor() override;

    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    // Every node's PrepareRender, then, in the scene, every entity filed again.
    virtual void PrepareRender(u32 argument);
    // An instanced copy sharing the resources (flags as entity cloning).
    virtual CActor* Clone(CActorGroup* group, u32 flags);

    // ---- node lists ------------------------------------------------------------
    bool ContainsNode(const CNode* node) const override;
    void AddNode(CNode* node) override;
    CResourceBank* GetResourceBank() override { return &m_Bank; }
    void RemoveNode(CNode* node);
    void AddTree(CNode* node);
    CNode* FindNodeByCrc(u32 hash) const;
    CNode* FindEntity(const char* name) const;
    CNode* FindEntityByCrc(u32 hash) const;
    CNode* FindSkin(const char* name) const;
    CEntity* GetEntity(u32 index) const;
    const CKArray<CNode*>& GetNodes() const { return m_Nodes; }
    const CKArray<CNode*>& GetEntities() const { return m_Entities; }
    const CKArray<CNode*>& GetUpdateNodes() const { return m_UpdateNodes; }

    // ---- scene -------------------------------------------------------------------
    void SetActorGroup(CActorGroup* group);
    CActorGroup* GetActorGroup() const { return m_Group; }
    void ForgetActorGroup() { m_Group = nullptr; }
    void AddToScene(CNode* parent);
    void RemoveFromScene();
    bool IsInScene() const { return m_InScene != 0; }
    void SetVisible(bool visible);
    void SetRenderFlag(u32 flag, bool wholeTree);
    void ClearRenderFlag(u32 flag, bool wholeTree);
    void SetUserValue(f32 value);
    void RenderEntities();
    void SetLightChannels(u32 mask);
    void SetLightsValue(u32 value);
    const CAabb& ComputeBoundingBox(bool refresh);
    const CAabb& GetBoundingBox() const { return m_Box; }

    // ---- animation -----------------------------------------------------------------
    void AddAnimation(u32 dataKey, const char* name);
    void Update(f32 dt);
    IActorAnimations* GetAnimations() const { return m_Animations.get(); }
    void SetAnimations(IActorAnimations* animations) { m_Animations.reset(animations); }
    void ResetAnimations();
    const SActorAnimationCounts& GetAnimationCounts() const { return m_Counts; }
    bool HasRootMotion() const { return m_RootMotion != 0; }
    void SetRootMotion(bool on) { m_RootMotion = on ? 1 : 0; }

    // ---- the rest --------------------------------------------------------------------
    void Merge(CActor* source);
    void ClearFileIds();
    CNode* GetRoot() const { return m_Root; }
    void SetRoot(CNode* root) { m_Root = root; }
    const char* GetResourcePath() const { return m_ResourcePath.GetText(); }
    void SetResourcePath(const char* path) { m_ResourcePath.Assign(path != nullptr ? path : ""); }
    bool IsInstanced() const { return m_Instanced != 0; }
    CResourceBank& GetBank() { return m_Bank; }

    // The counts an actor record may reserve, from the pool settings.
    static SActorAnimationCounts GetCountLimits();

private:
    void Reserve(const SActorAnimationCounts& counts);
    void CopySkinsFrom(CActor* source);
    void CopyBankFrom(CActor* source, u32 flags);

    CKStr m_ResourcePath;
    CScene* m_Scene;
    CActorGroup* m_Group;
    CNode* m_Root;
    CKArray<CNode*> m_Nodes;
    CKHashMap<u32, CNode*> m_NameMap;
    CKArray<CNode*> m_Entities;
    CKArray<CNode*> m_UpdateNodes;
    CResourceBank m_Bank;
    u8 m_Instanced;
    u8 m_InScene;
    u8 m_RootMotion;
    std::unique_ptr<IActorAnimations> m_Animations;
    SActorAnimationCounts m_Counts;
    CAabb m_Box;
};

// Entry points of the level loaders (on the thread that loads).
CActor* LoadActor(const char* name);
// LoadActor, then, unless the actor is an instanced clone, its "geo" and
// "ani" companions.
CActor* LoadActorWithResources(const char* name);
void LoadActorAnimations(CActor* actor, const char* name);
void LoadActorAnimationsFromStream(CKStream* stream, CResourceBank* bank, CActor* actor);
CActor* CreateEmptyActor(const char* name);
// The actor LoadActor or Clone is filling on this thread, null otherwise.
CActor* GetLoadingActor();
void SetLoadingActor(CActor* actor);

// Header, node tree, links (look-at targets by file node id, lights'
// reference nodes by name hash), actor record. False when the tree or the
// record cannot be read; the actor keeps what was read.
bool ReadActorFile(CKStream* stream, CActor* actor);
// False when a write failed.
bool WriteActorFile(CKStream* stream, CActor* actor);

void SetRenderFlagRecursive(CNode* node, u32 flag);
void ClearRenderFlagRecursive(CNode* node, u32 flag);
CNode* CloneNodeIntoActor(CNode* node, CActor* sourceActor, CActor* destActor, u32 flags, const char* newName);

} // namespace Kavu
