// game::CAssetManager: owns every asset of the level being played.
//
// It creates the assets of level-list documents, keeps them in a master list
// and in category lists (behaviours, models, bodies, triggers, cameras,
// three culling lists, HUD drawers), runs their per-frame passes in a fixed
// order around the physics step, culls assets far outside the camera's view,
// lets level objects create and spawn assets while the level runs, and
// deletes assets at one point of the frame.
//
// Lists hold at most MAX_LIST entries; an asset that does not fit a list is
// left out of it (and an asset that fits no master list is deleted at once).
// Passes walk by index up to the count noted at their start, so assets
// created during a pass wait for the next frame. Before an asset is deleted
// (destroy queue or teardown) every subscriber is told, so that it drops the
// asset from its own lists.
//
// The manager is the physics world's owner list and installs the game's
// contact rules for its lifetime.
#pragma once

#include "jx_app/physics/game_physic_owner.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"

class CKXmlNode;

namespace Kavu
{
class CCamera;
class CFrustum;
} // namespace Kavu

namespace game
{

class CAsset;
class CInstanceSettings;

// Told right before an asset is deleted.
class IAssetDeletionListener
{
public:
    virtual ~IAssetDeletionListener() = default;
    virtual void OnAssetDeleted(CAsset* asset) = 0;
};

class CAssetManager : public CKSingleton<CAssetManager>, public CPhysicOwnerList
{
public:
    static constexpr u32 MAX_LIST = 10000;
    static constexpr u32 LIST_CAPACITY = 20;
    static constexpr u32 CULL_SLICE = 20;
    static constexpr u32 MAX_TYPE_LENGTH = 127;
    static constexpr u32 CATEGORY_NEAR = 1;
    static constexpr u32 CATEGORY_MIDDLE = 2;
    static constexpr u32 CATEGORY_FAR = 4;

    struct SCullWindow
    {
        u32 m_Start = 0;
        u32 m_End = CULL_SLICE;
    };

    CAssetManager();
    ~CAssetManager() override;

    // ---- loading ----
    void LoadAssets(const CKXmlNode& root);
    void BuildCategoryLists();
    void InitAllAssets();
    void StartAllAssets();

    // ---- frame ----
    void Update(u32 dtMs);
    void PostUpdate(u32 dtMs);
    void DrawHudAll();
    void DebugDrawAll();
    void DrawOverlayAll();
    void PauseAll();
    void ResumeAll();
    void CullAll();
    void UncullAll();

    // ---- run-time assets ----
    CAsset* FindByNetworkId(u32 low, u32 high) const;
    // Null for a class that is not registered.
    CAsset* CreateAsset(const char* className, const CKVector3& position, const CKQuaternion& rotation, bool init);
    CAsset* SpawnAsset(const char* className, const CKVector3& position, const CKQuaternion& rotation);
    // A "CAssetActivableIndicator" placed and listed at once, its Init not
    // run; null while that class is not registered.
    CAsset* CreateActivableIndicator(const CKVector3& position, const CKQuaternion& rotation);
    // An owner's indicator: created as above, initialised at once (the init
    // walk skips it then) and tied to *slot, which its deletion notice
    // clears, so that whichever of owner and indicator goes first the
    // indicator is deleted once.
    CAsset* CreateOwnedIndicator(const CKVector3& position, CAsset** slot);
    // The owner goes: its indicator, when it still exists, is queued for
    // destruction and the slot forgotten.
    void ReleaseOwnedIndicator(CAsset** slot);
    // Assets already deleted (or the whole list at teardown) are dropped.
    void RequestDestroy(CAsset* asset);
    void RegisterForUpdate(CAsset* asset);
    void UnregisterFromUpdate(CAsset* asset);

    // ---- deletion notices ----
    void Subscribe(IAssetDeletionListener* listener);
    void Unsubscribe(IAssetDeletionListener* listener);

    // ---- state ----
    const CInstanceSettings* GetInstanceSettings() const { return m_InstanceSettings; }
    const CKArray<CAsset*>& GetAssets() const { return m_Assets; }
    const CKArray<CAsset*>& GetUpdateList() const { return m_UpdateList; }
    const CKArray<CAsset*>& GetPendingSpawns() const { return m_PendingSpawns; }
    const CKArray<CAsset*>& GetBehaviourAssets() const { return m_BehaviourAssets; }
    const CKArray<CAsset*>& GetActorAssets() const { return m_ActorAssets; }
    const CKArray<CAsset*>& GetPhysicAssets() const { return m_PhysicAssets; }
    const CKArray<CAsset*>& GetTriggerAssets() const { return m_TriggerAssets; }
    const CKArray<CAsset*>& GetCameraAssets() const { return m_CameraAssets; }
    const CKArray<CAsset*>& GetHudAssets() const { return m_HudAssets; }
    // The culling list of category 1, 2 or 4 (null for another value).
    const CKArray<CAsset*>* GetCullList(u32 category) const;
    const SCullWindow& GetCullWindow(u32 index) const { return m_CullWindows[index]; }
    bool IsPaused() const { return m_Paused; }
    bool IsFirstUpdate() const { return m_FirstUpdate; }
    bool IsIterating() const { return m_Iterating; }
    bool m_CullingEnabled = true;
    // The camera the culling frustums are built from instead of the
    // display's (null: the display's current camera).
    void SetCullingCamera(Kavu::CCamera* camera) { m_CullingCamera = camera; }

    // CPhysicOwnerList: the assets, in m_Assets order.
    u32 GetPhysicOwnerCount() const override;
    CPhysicOwner* GetPhysicOwner(u32 index) const override;

private:
    void AddToLists(CAsset* asset);
    void AddToCategoryLists(CAsset* asset);
    void ApplyPendingUpdateChanges();
    void ProcessDestroyQueue();
    void DestroyAsset(CAsset* asset);
    void TearDownAsset(CAsset* asset);
    void AnnounceDeletion(CAsset* asset);
    void RemoveFromAllLists(CAsset* asset);
    Kavu::CCamera* FindCullingCamera() const;
    bool BuildCullFrustums(Kavu::CFrustum* frustums) const;
    void TestCulling(CAsset* asset, const Kavu::CFrustum& frustum, u32 category);
    void CullIncremental(u32 slice);
    void CullWhole();
    void RunRaycastLights(u32 dtMs);
    CKArray<CAsset*>& CullListAt(u32 index);

    CKArray<CAsset*> m_Assets;
    CKArray<CAsset*> m_DestroyQueue;
    CKArray<CAsset*> m_PendingSpawns;
    CKArray<CAsset*> m_PendingUpdateRemovals;
    CKArray<CAsset*> m_PendingUpdateAdditions;
    CKArray<CAsset*> m_UpdateList;
    CKArray<CAsset*> m_BehaviourAssets;
    CKArray<CAsset*> m_ActorAssets;
    CKArray<CAsset*> m_PhysicAssets;
    CKArray<CAsset*> m_TriggerAssets;
    CKArray<CAsset*> m_CameraAssets;
    CKArray<CAsset*> m_NearCullList;
    CKArray<CAsset*> m_MiddleCullList;
    CKArray<CAsset*> m_FarCullList;
    CKArray<CAsset*> m_HudAssets;
    bool m_Paused = false;
    SCullWindow m_CullWindows[3];
    bool m_FirstUpdate = true;
    bool m_Iterating = false;
    const CInstanceSettings* m_InstanceSettings = nullptr;
    u32 m_RaycastLightTime = 0;
    CKArray<IAssetDeletionListener*> m_Listeners;
    struct SOwnedIndicator
    {
        CAsset* m_Indicator;
        CAsset** m_Slot;
    };
    CKArray<SOwnedIndicator> m_OwnedIndicators;
    bool m_TearingDown = false;
    Kavu::CCamera* m_CullingCamera = nullptr;
    CPhysicContactRules* m_PreviousRules = nullptr;
};

} // namespace game
