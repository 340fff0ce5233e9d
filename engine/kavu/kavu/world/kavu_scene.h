// Kavu::CScene: the process-wide scene. It holds the root of the node
// hierarchy, the registry of loose nodes, the loaded actors and the actor
// groups, and keeps the render side in step: every change the render
// thread must see is a scene render command (kavu_scene_commands.h), and
// entity changes are gathered per frame in a dirty list that Render sends
// before the frame's render command. The render side (renderer, database,
// light manager) is touched only by those commands.
//
// The scene installs the node moved handler and the entity scene hook while
// it exists. Its lock (recursive) guards the actor list, group membership
// and the update's group pass; the other lists belong to the update thread
// that uses them.
//
// Lists refuse appends past their maximum (logged once per list).
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/resource/kavu_config_manager.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/world/kavu_scene_seams.h"

#include <atomic>

class CKStream;

namespace Kavu
{

class CActor;
class CActorGroup;
class CDatabase;
class CEntityLightShaft;
class CSceneCollision;
class ISceneRenderer;

enum : u32
{
    CLASS_TAG_LIGHT = 'KLIG',
    CLASS_TAG_AMBIENT_BOX = 'CABO',
    CLASS_TAG_LENS_FLARE_CONTAINER = 'KLFC',
    CLASS_TAG_PARTICLE_ENTITY = 'CENP',
    CLASS_TAG_LIGHT_SHAFT_POST = 'PPLS',
    RENDER_FLAG_NO_COLLISION = 0x20000,
    SCENE_TIME_LIMIT = 10000000,
};

// Process-wide sizes of the scene's lists, read when a scene is made.
struct SScenePoolCounts
{
    u32 m_Actors = 2048;
    u32 m_DirtyEntities = 4096;
    u32 m_ActorGroups = 64;
    u32 m_DynamicEntities = 1024;
    u32 m_SceneElements = 1024;
};

class CScene : public CKSingleton<CScene>, private IEntitySceneHook
{
public:
    static constexpr u32 REGISTRY_CAPACITY = 128;
    static constexpr u32 LIGHT_SHAFT_MAXIMUM = 64;

    // Reads managers/{actor, entity, actorgroup, dynamicentity,
    // sceneelement} "count"; 0 or absent keeps the count.
    class CSceneConfigCallback : public CConfigCallback
    {
    public:
        void OnConfigLoaded(const CKXmlNode* root) override;
    };

    CScene();
    explicit CScene(ISceneRenderer* renderer);
    ~CScene() override;

    // ---- pool counts ---------------------------------------------------------
    static SScenePoolCounts& GetPoolCounts();
    static void SetActorCount(u32 count);
    static void SetEntityCount(u32 count);
    static void SetActorGroupCount(u32 count);
    static void SetDynamicEntityCount(u32 count);
    static void SetSceneElementCount(u32 count);

    // ---- virtual operations -------------------------------------------------
    virtual bool RegisterNode(CNode* node);
    virtual void UnregisterNode(CNode* node);
    virtual void UnregisterHierarchy(CNode* node);
    // The node's descendants (deepest and last first) and, unless it is the
    // root, the node: unregistered and destroyed through their deferred
    // Destroy.
    virtual void DeleteHierarchy(CNode* node);
    virtual bool IsRegistered(const CNode* node) const;
    virtual void Update(u32 dt);
    virtual void PrepareAll(bool redispatch, void (*progress)());
    virtual void UpdateGeometries(u32 dt);
    // The ".kwo" layout; false when a write failed.
    virtual bool SaveActor(CKStream* stream, CActor* actor);
    virtual void Render();
    // The display's highlighted actor and entity measured for the frame's
    // render command (their boxes drawn after the renderer).
    SSceneHighlight MeasureHighlight();
    virtual void AddToScene(CNode* node);
    virtual void RemoveFromScene(CNode* node);
    virtual void RedispatchEntity(CEntity* entity);

    // ---- actors (under the lock) ---------------------------------------------
    bool AddActor(CActor* actor);
    void RemoveActor(CActor* actor);
    CActor* FindActorByName(const char* name);
    CActor* FindActorByPath(const char* name);
    bool ContainsActor(const CActor* actor);
    u32 GetActorCount();
    // Null past the end.
    CActor* GetActor(u32 index);
    KSystem::CMutex& GetActorLock() { return m_Lock; }

    // ---- look-up -------------------------------------------------------------
    CNode* FindNodeByName(const char* name);
    CNode* FindNodeById(s32 id);
    CNode* FindNodeByNameCrc(const char* name);
    // The plain CRC-32 of the node's file name (lower case), searched in
    // every actor's tree, then in the registry.
    CNode* FindNodeByCrc(u32 crc);

    // ---- groups --------------------------------------------------------------
    CActorGroup* CreateActorGroup(const char* name);
    void DeleteActorGroup(CActorGroup* group);
    CActorGroup* GetDefaultActorGroup() const;
    CActorGroup* FindActorGroup(const char* name) const;
    u32 GetActorGroupCount() const { return m_Groups.GetCount(); }
    CActorGroup* GetActorGroup(u32 index) const { return index < m_Groups.GetCount() ? m_Groups[index] : nullptr; }
    // Membership changes go through these (under the lock).
    bool AddActorToGroup(CActorGroup* group, CActor* actor);
    void RemoveActorFromGroup(CActorGroup* group, CActor* actor);

    // ---- entities --------------------------------------------------------------
    void MarkNodeMoved(CNode* node);
    void MarkEntityBoundsDirty(CEntity* entity);
    void RegisterHierarchy(CNode* node);
    void UnlinkNode(CNode* node);

    // ---- render side -------------------------------------------------------------
    void SetDatabase(CDatabase* database);
    void SetRenderer(ISceneRenderer* renderer);
    void DestroyDatabase();
    void DestroyRenderer();
    void ReplaceDatabase(CDatabase* database);
    void ReplaceRenderer(ISceneRenderer* renderer);
    void ResetDatabase();
    // The render thread's half of SetDatabase and SetRenderer.
    void ApplyDatabase(CDatabase* database);
    void ApplyRenderer(ISceneRenderer* renderer);
    // A destroyed database or renderer is no longer the render side's.
    void ForgetRenderDatabase(CDatabase* database);
    void ForgetRenderRenderer(ISceneRenderer* renderer);
    // What the render side holds now (render thread).
    CDatabase* GetRenderDatabase() const { return m_RenderDatabase.load(std::memory_order_acquire); }
    ISceneRenderer* GetRenderRenderer() const { return m_RenderRenderer.load(std::memory_order_acquire); }
    // What the game side set last.
    CDatabase* GetDatabase() const { return m_Database; }
    ISceneRenderer* GetRenderer() const { return m_Renderer; }

    CSceneCollision* CreateCollision(const CKVector3& centre, const CKVector3& halfSize);
    CSceneCollision* GetCollision() const { return m_Collision; }

    // ---- fields ------------------------------------------------------------------
    CRootNode* GetRoot() const { return m_Root; }
    CResourceBank& GetResourceBank() { return m_Bank; }
    u32 GetSceneTime() const { return m_SceneTime; }
    void SetSceneTime(u32 time) { m_SceneTime = time; }
    u32 GetLastFrameTime() const { return m_LastFrameTime; }
    bool IsPaused() const { return m_Paused != 0; }
    void SetPaused(bool paused) { m_Paused = paused ? 1 : 0; }
    u32 GetRegisteredCount() const { return m_Registry.GetCount(); }
    CNode* GetRegistered(u32 index) const { return index < m_Registry.GetCount() ? m_Registry[index] : nullptr; }
    const CKArray<CNode*>& GetUpdateList() const { return m_UpdateList; }
    const CKArray<CEntity*>& GetDirtyEntities() const { return m_Dirty; }
    const CKArray<CEntity*>& GetDynamicEntities() const { return m_Dynamic; }
    const CKArray<CEntityLightShaft*>& GetLightShafts() const { return m_LightShafts; }
    u32 GetActorCapacity() const { return m_Actors.GetMaximum(); }

private:
    void Construct();
    // IEntitySceneHook
    void AppendDirtyEntity(CEntity* entity) override;
    void Redispatch(CEntity* entity) override { RedispatchEntity(entity); }
    bool IsRenderSideRunning() const override { return true; }

    void FlushDirtyEntities();
    // false when refused (full), logged once for that list.
    template <class T> bool Append(CKArray<T>& list, const T& value, bool& logged, const char* what);
    void RemoveFromLists(CNode* node);
    void AddEntityToScene(CEntity* entity);
    void RemoveEntityFromScene(CEntity* entity);
    void DeleteChildren(CNode* node);
    void UnregisterTree(CNode* node);

    CRootNode* m_Root;
    CSceneCollision* m_Collision;
    ISceneRenderer* m_Renderer;
    CDatabase* m_Database;
    std::atomic<ISceneRenderer*> m_RenderRenderer;
    std::atomic<CDatabase*> m_RenderDatabase;
    CResourceBank m_Bank;
    CKArray<CNode*> m_UpdateList;
    CKArray<CActor*> m_Actors;
    CKArray<CEntity*> m_Dynamic;
    CKArray<CNode*> m_Registry;
    CKArray<CEntityLightShaft*> m_LightShafts;
    CKArray<CActorGroup*> m_Groups;
    CKArray<CEntity*> m_Dirty;
    u32 m_SceneTime;
    u8 m_Paused;
    u32 m_LastFrameTime;
    KSystem::CMutex m_Lock;
    IEntitySceneHook* m_PreviousHook;
    CNode::MovedHandler m_PreviousMoved;
    bool m_OwnsConfigManager = false;
    bool m_Logged[8] = {};
};

// The scene instance's Register/Unregister (nothing without a scene).
inline CScene* GetScene()
{
    return CScene::GetInstance();
}

} // namespace Kavu
