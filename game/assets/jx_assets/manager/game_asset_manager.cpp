/*
 * Owns the level's assets from creation to deletion and drives them each frame. m_Assets holds the
 * assets in play, and the other lists pick out those that need updates, physics, triggers, late
 * updates, HUD drawing or culling. LoadAssets comes first, then BuildCategoryLists sorts and
 * distributes what it read; assets made later enter through AddToLists. Update takes in waiting
 * spawns, culls, runs components and behaviours, steps physics and lights, then deletes what
 * RequestDestroy queued. Update-list changes requested during a walk wait for
 * ApplyPendingUpdateChanges.
 */
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_contact_rules.h"
#include "jx_assets/registry/game_class_registry.h"
#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_instance_settings.h"

#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/render/game_renderer.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_node.h"

#include "kavu/display/kavu_display.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/scene/kavu_frustum.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <cmath>
#include <memory>

namespace game
{

namespace
{

// One object serves every manager: the constructor installs it as the current contact rules and
// the destructor puts the former ones back.
CAssetContactRules s_AssetContactRules;

const u32 PRIORITY_KEY = KCRC32StringNoCase("priority");
// The frame time of one 60-Hz frame, as the culling slice divides it.
constexpr f32 CULL_FRAME_MS = 16.666666f;
// These three arrays share their index with CullListAt and m_CullWindows: 0 is near, 1 middle, 2
// far. Reordering one means reordering all of them.
constexpr f32 CULL_ORTHO_SCALES[3] = {1.25f, 2.5f, 3.5f};
constexpr f32 CULL_FIELDS_OF_VIEW[3] = {70.0f, 90.0f, 120.0f};
constexpr u32 CULL_CATEGORIES[3] = {CAssetManager::CATEGORY_NEAR, CAssetManager::CATEGORY_MIDDLE,
                                    CAssetManager::CATEGORY_FAR};

void InitList(CKArray<CAsset*>& list, u32 capacity = CAssetManager::LIST_CAPACITY)
{
    list.Init(capacity, CAssetManager::MAX_LIST);
}

void RemoveFromList(CKArray<CAsset*>& list, CAsset* asset)
{
    list.RemoveSwap(asset);
}

// Highest priority first; unsigned comparison. The pivot is the middle
// element, as the lists were always sorted.
void SortByPriority(CKArray<CAsset*>& list, s32 first, s32 last)
{
    while (first < last)
    {
        // Kept as a value, since the swaps below may move the asset it came from. Priorities 1, 5,
        // 3 take 5 as the pivot and become 5, 1, 3; the next round over the last two gives 5, 3,
        // 1. Equal priorities are swapped too, so their relative order is not kept.
        const u32 pivot = list[u32((first + last) / 2)]->m_Priority;
        s32 i = first;
        s32 j = last;
        while (i <= j)
        {
            while (list[u32(i)]->m_Priority > pivot)
            {
                ++i;
            }
            while (list[u32(j)]->m_Priority < pivot)
            {
                --j;
            }
            if (i <= j)
            {
                CAsset* swap = list[u32(i)];
                list[u32(i)] = list[u32(j)];
                list[u32(j)] = swap;
                ++i;
                --j;
            }
        }
        // The smaller side recursively, the larger one in the loop.
        if (j - first < last - i)
        {
            // Recursing only into the smaller side bounds the stack depth to about log2 of the
            // count, even when the pivots split the list badly.
            SortByPriority(list, first, j);
            first = i;
        }
        else
        {
            SortByPriority(list, i, last);
            last = j;
        }
    }
}

void SortList(CKArray<CAsset*>& list)
{
    if (list.GetCount() > 1)
    {
        SortByPriority(list, 0, s32(list.GetCount()) - 1);
    }
}

// The instance's own value wins over the setting lookup, cut to its low 32 bits. Without either
// the priority is 0, which sorts last.
u32 ReadPriority(const CAsset& asset)
{
    if (asset.HasOwnSettings())
    {
        if (const u64* own = asset.GetOwnSettings().FindTyped(PRIORITY_KEY))
        {
            return u32(*own);
        }
    }
    return u32(asset.GetSettingInt(PRIORITY_KEY, 0));
}

} // namespace

CAssetManager::CAssetManager()
{
    for (CKArray<CAsset*>* list :
         {&m_Assets, &m_DestroyQueue, &m_PendingSpawns, &m_PendingUpdateRemovals, &m_PendingUpdateAdditions,
          &m_UpdateList, &m_BehaviourAssets, &m_ActorAssets, &m_PhysicAssets, &m_TriggerAssets, &m_NearCullList,
          &m_MiddleCullList, &m_FarCullList, &m_HudAssets})
    {
        InitList(*list);
    }
    InitList(m_CameraAssets, 2);
    m_Listeners.Init(4, 64);
    ResetNetworkIdCounters();
    // The rules replaced here are remembered so that the destructor can restore them.
    m_PreviousRules = CPhysicContactRules::SetCurrent(&s_AssetContactRules);
}

CAssetManager::~CAssetManager()
{
    // Every asset, pending spawns included (the level's pools live there
    // until the first update). Destructors that queue an asset find it
    // deleted with the rest.
    m_TearingDown = true;
    for (u32 i = 0; i < m_PendingSpawns.GetCount(); ++i)
    {
        // A spawn that is also in m_Assets is left to the loop below; tearing it down here as well
        // would delete it twice.
        if (!m_Assets.Contains(m_PendingSpawns[i]))
        {
            TearDownAsset(m_PendingSpawns[i]);
        }
    }
    m_PendingSpawns.Clear();
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        TearDownAsset(m_Assets[i]);
    }
    m_Assets.Clear();
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->SetFogParam(0xFFFFFFFFu, 1.0f, 0.0f, 0.0f);
    }
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        // Flushed after the assets are deleted, so textures whose destruction was deferred by
        // those deletions go now too.
        textures->FlushDeferredDestroyList();
    }
    // Restored only while this file's rules are still current; rules installed by someone else in
    // the meantime stay.
    if (CPhysicContactRules::GetCurrent() == &s_AssetContactRules)
    {
        CPhysicContactRules::SetCurrent(m_PreviousRules);
    }
}

// The destructor's shorter form of DestroyAsset: no links to other assets are undone and no list
// is updated, because everything goes and the destructor clears the lists it walks. Listeners are
// told before the delete, while the pointer is still valid.
void CAssetManager::TearDownAsset(CAsset* asset)
{
    for (u32 c = 0; c < asset->GetComponentCount(); ++c)
    {
        asset->GetComponent(c)->OnDestroy();
    }
    AnnounceDeletion(asset);
    delete asset;
}

u32 CAssetManager::GetPhysicOwnerCount() const
{
    return m_Assets.GetCount();
}

// Physics sees the assets as its owners, in m_Assets order. An index past the end gives null.
CPhysicOwner* CAssetManager::GetPhysicOwner(u32 index) const
{
    return index < m_Assets.GetCount() ? m_Assets[index] : nullptr;
}

const CKArray<CAsset*>* CAssetManager::GetCullList(u32 category) const
{
    switch (category)
    {
    case CATEGORY_NEAR:
        return &m_NearCullList;
    case CATEGORY_MIDDLE:
        return &m_MiddleCullList;
    case CATEGORY_FAR:
        return &m_FarCullList;
    default:
        return nullptr;
    }
}

CKArray<CAsset*>& CAssetManager::CullListAt(u32 index)
{
    return index == 0 ? m_NearCullList : index == 1 ? m_MiddleCullList : m_FarCullList;
}

// ---- loading -----------------------------------------------------------------

void CAssetManager::LoadAssets(const CKXmlNode& root)
{
    for (const CKXmlNode* element = root.GetChild("asset"); element != nullptr;
         element = element->GetNextSibling("asset"))
    {
        char type[MAX_TYPE_LENGTH + 1];
        char id[128];
        const bool hasType = element->GetAttributeText("type", type, sizeof type);
        const bool hasId = element->GetAttributeText("ID", id, sizeof id) && id[0] != 0;
        if (!hasType || m_Assets.IsFull())
        {
            // An element without a type, or any element once the list is full, is skipped and
            // loading goes on.
            continue;
        }
        std::unique_ptr<CInstanceSettings> instance(new CInstanceSettings());
        ReadInstanceSettings(*element, *instance);
        // The parsed settings can be reached through the member only while CreateObject runs. It
        // is cleared right after, because the unique_ptr frees them at the end of this round.
        m_InstanceSettings = instance.get();
        CAsset* asset = CreateObject(KCRC32String(type), hasId ? ParseAssetId(id) : 0, 0, true);
        m_InstanceSettings = nullptr;
        if (asset == nullptr)
        {
            continue;
        }
        asset->SetAssetId(hasId ? u32(GetAssetIdIndex(id)) : 0);
        asset->LoadInstance(*element);
        // Only the main, update and HUD lists are filled here. The category lists wait for
        // BuildCategoryLists, so that they inherit the sorted order.
        m_Assets.PushBack(asset);
        if (asset->m_OnUpdateList)
        {
            m_UpdateList.PushBack(asset);
        }
        if (asset->m_DrawsHud)
        {
            m_HudAssets.PushBack(asset);
        }
        // Has to be set before BuildCategoryLists, which sorts by it.
        asset->m_Priority = ReadPriority(*asset);
    }
}

void CAssetManager::AddToCategoryLists(CAsset* asset)
{
    if (asset->GetBehaviourCount() > 0)
    {
        m_BehaviourAssets.PushBack(asset);
    }
    if (asset->GetActor() != nullptr)
    {
        m_ActorAssets.PushBack(asset);
    }
    if (asset->GetPhysic() != nullptr)
    {
        m_PhysicAssets.PushBack(asset);
    }
    if (asset->GetTrigger() != nullptr)
    {
        m_TriggerAssets.PushBack(asset);
    }
    if (asset->GetCamera() != nullptr)
    {
        m_CameraAssets.PushBack(asset);
    }
    // Such an asset is on no cull list, so TestCulling never reaches it through them. Otherwise
    // one asset can join several cull lists, one for each bit of its mask.
    if (asset->m_NeverCulled)
    {
        return;
    }
    for (u32 i = 0; i < 3; ++i)
    {
        if ((asset->m_CullingCategories & CULL_CATEGORIES[i]) != 0)
        {
            CullListAt(i).PushBack(asset);
        }
    }
}

void CAssetManager::AddToLists(CAsset* asset)
{
    m_Assets.PushBack(asset);
    if (asset->m_OnUpdateList)
    {
        m_UpdateList.PushBack(asset);
    }
    AddToCategoryLists(asset);
    if (asset->m_DrawsHud)
    {
        m_HudAssets.PushBack(asset);
    }
}

// Call once, after LoadAssets and before any run-time asset is added: AddToLists already fills the
// category lists, and a second pass over m_Assets would enter those assets again. The category
// lists are not sorted themselves; they follow the order of the sorted m_Assets.
void CAssetManager::BuildCategoryLists()
{
    SortList(m_Assets);
    SortList(m_UpdateList);
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        AddToCategoryLists(m_Assets[i]);
    }
}

void CAssetManager::InitAllAssets()
{
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        m_Assets[i]->FinishInit();
    }
    // A second loop, so that every loaded asset has finished its init before the first
    // OnLevelLoaded runs and may look at the others.
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        CAsset* asset = m_Assets[i];
        asset->OnLevelLoaded();
        asset->UpdateBounds();
        for (u32 b = 0; b < asset->GetBehaviourCount(); ++b)
        {
            asset->GetBehaviour(b)->OnLevelLoaded();
        }
    }
}

void CAssetManager::StartAllAssets()
{
    // The count is read again each round, so an asset that CreateAsset appends during a Start is
    // started as well. Each asset starts before its own behaviours.
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        CAsset* asset = m_Assets[i];
        asset->Start();
        for (u32 b = 0; b < asset->GetBehaviourCount(); ++b)
        {
            asset->GetBehaviour(b)->Start();
        }
    }
}

// ---- frame -------------------------------------------------------------------

void CAssetManager::ApplyPendingUpdateChanges()
{
    // Removals go first, so an asset taken off and put back during the same walk ends up on the
    // list.
    for (u32 i = 0; i < m_PendingUpdateRemovals.GetCount(); ++i)
    {
        RemoveFromList(m_UpdateList, m_PendingUpdateRemovals[i]);
    }
    for (u32 i = 0; i < m_PendingUpdateAdditions.GetCount(); ++i)
    {
        m_UpdateList.PushBack(m_PendingUpdateAdditions[i]);
    }
    m_PendingUpdateRemovals.Clear();
    m_PendingUpdateAdditions.Clear();
}

void CAssetManager::Update(u32 dtMs)
{
    // Spawns join before the culling and before the counts are taken, so they take part in this
    // frame.
    for (u32 i = 0; i < m_PendingSpawns.GetCount(); ++i)
    {
        AddToLists(m_PendingSpawns[i]);
    }
    m_PendingSpawns.Clear();
    if (m_CullingEnabled)
    {
        // The slice grows with the frame time to keep the culling pace steady: 50 ms gives about
        // three times CULL_SLICE. It sizes the window for the next call, as CullIncremental first
        // tests the window it already has.
        CullIncremental(u32(f32(dtMs) / CULL_FRAME_MS * f32(CULL_SLICE)));
    }
    // Counts are taken once: an asset that CreateAsset appends during the loops waits for the next
    // frame. The loops also check the current count, in case a list has become shorter.
    const u32 updateCount = m_UpdateList.GetCount();
    const u32 behaviourCount = m_BehaviourAssets.GetCount();
    const u32 physicCount = m_PhysicAssets.GetCount();
    const u32 triggerCount = m_TriggerAssets.GetCount();

    // While this is set, RegisterForUpdate and UnregisterFromUpdate only queue their change, so
    // m_UpdateList keeps its elements in place under the loops.
    m_Iterating = true;
    for (u32 i = 0; i < behaviourCount && i < m_BehaviourAssets.GetCount(); ++i)
    {
        m_BehaviourAssets[i]->NotifyBehavioursEnabled();
    }
    for (u32 i = 0; i < updateCount && i < m_UpdateList.GetCount(); ++i)
    {
        m_UpdateList[i]->UpdateComponents(dtMs);
    }
    // A separate loop, so that the components of all assets are up to date before the first
    // behaviour code runs.
    for (u32 i = 0; i < updateCount && i < m_UpdateList.GetCount(); ++i)
    {
        m_UpdateList[i]->UpdateWithBehaviours(dtMs);
    }
    m_Iterating = false;
    ApplyPendingUpdateChanges();

    for (u32 i = 0; i < physicCount && i < m_PhysicAssets.GetCount(); ++i)
    {
        CAsset* asset = m_PhysicAssets[i];
        asset->SyncPhysicBody();
        // Cleared before the step, so that ground contact from the last frame does not carry over
        // into this one.
        asset->GetPhysic()->ClearGroundContact();
    }
    for (u32 i = 0; i < triggerCount && i < m_TriggerAssets.GetCount(); ++i)
    {
        m_TriggerAssets[i]->SyncTriggerBoxes();
    }
    if (CPhysicManager* physics = CPhysicManager::GetInstance())
    {
        physics->Step(dtMs);
    }
    RunRaycastLights(dtMs);
    CKArray<CAsset*> staticPhysic;
    CKArray<CAsset*> staticTrigger;
    for (u32 i = 0; i < physicCount && i < m_PhysicAssets.GetCount(); ++i)
    {
        CAsset* asset = m_PhysicAssets[i];
        asset->SyncPhysicBody();
        // Static assets are synchronised in the first update only. They are collected here and
        // removed after the loop, since removing them now would disturb the elements being walked.
        // A static asset added after that update stays on the list.
        if (m_FirstUpdate && asset->m_StaticBody)
        {
            staticPhysic.PushBack(asset);
        }
    }
    for (u32 i = 0; i < triggerCount && i < m_TriggerAssets.GetCount(); ++i)
    {
        CAsset* asset = m_TriggerAssets[i];
        asset->SyncTriggerBoxes();
        if (m_FirstUpdate && asset->m_StaticBody)
        {
            staticTrigger.PushBack(asset);
        }
    }
    for (CAsset* asset : staticPhysic)
    {
        RemoveFromList(m_PhysicAssets, asset);
    }
    for (CAsset* asset : staticTrigger)
    {
        RemoveFromList(m_TriggerAssets, asset);
    }

    m_Iterating = true;
    for (u32 i = 0; i < behaviourCount && i < m_BehaviourAssets.GetCount(); ++i)
    {
        m_BehaviourAssets[i]->NotifyBehavioursDisabled();
    }
    m_Iterating = false;
    ApplyPendingUpdateChanges();

    // Deletion waits until here, when no list is being walked, and comes before the late updates
    // so that these skip the deleted assets.
    ProcessDestroyQueue();
    for (u32 i = 0; i < m_ActorAssets.GetCount(); ++i)
    {
        m_ActorAssets[i]->LateUpdate(dtMs);
    }
    for (u32 i = 0; i < m_CameraAssets.GetCount(); ++i)
    {
        // A camera asset with an actor already had its late update in the loop above.
        if (m_CameraAssets[i]->GetActor() == nullptr)
        {
            m_CameraAssets[i]->LateUpdate(dtMs);
        }
    }
    m_FirstUpdate = false;
}

void CAssetManager::RunRaycastLights(u32 dtMs)
{
    // The light rays run inline, on this thread, right after the step: the
    // second manager of the renderer first.
    m_RaycastLightTime = dtMs;
    CRenderer* renderer = CRenderer::GetInstance();
    if (renderer == nullptr)
    {
        return;
    }
    for (CShadow2DLightManager* lights : {renderer->GetLightManagerB(), renderer->GetLightManagerA()})
    {
        if (lights != nullptr)
        {
            lights->UpdateLights(m_RaycastLightTime);
        }
    }
}

// A walk of its own over the update list, with the same rules as in Update: changes are queued
// meanwhile and applied at the end.
void CAssetManager::PostUpdate(u32 dtMs)
{
    const u32 count = m_UpdateList.GetCount();
    m_Iterating = true;
    for (u32 i = 0; i < count && i < m_UpdateList.GetCount(); ++i)
    {
        m_UpdateList[i]->PostUpdateWithBehaviours(dtMs);
    }
    m_Iterating = false;
    ApplyPendingUpdateChanges();
}

void CAssetManager::DrawHudAll()
{
    for (u32 i = 0; i < m_HudAssets.GetCount(); ++i)
    {
        m_HudAssets[i]->DrawHud();
    }
}

void CAssetManager::DebugDrawAll()
{
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        m_Assets[i]->DebugDraw();
    }
}

void CAssetManager::DrawOverlayAll()
{
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        m_Assets[i]->DrawOverlay();
    }
}

// Every call is passed on to the assets, even when already paused, while ResumeAll acts only once
// for each paused period.
void CAssetManager::PauseAll()
{
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        m_Assets[i]->Pause();
    }
    m_Paused = true;
}

void CAssetManager::ResumeAll()
{
    if (!m_Paused)
    {
        return;
    }
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        m_Assets[i]->Resume();
    }
    m_Paused = false;
}

// ---- culling -----------------------------------------------------------------

Kavu::CCamera* CAssetManager::FindCullingCamera() const
{
    // A camera set on the manager takes precedence over the display's current one. With neither,
    // the culling passes return without testing anything.
    if (m_CullingCamera != nullptr)
    {
        return m_CullingCamera;
    }
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    return display != nullptr ? display->GetCamera() : nullptr;
}

bool CAssetManager::BuildCullFrustums(Kavu::CFrustum* frustums) const
{
    Kavu::CCamera* camera = FindCullingCamera();
    if (camera == nullptr)
    {
        return false;
    }
    const Kavu::CFrustum& source = camera->GetFrustum();
    for (u32 i = 0; i < 3; ++i)
    {
        Kavu::CFrustum& f = frustums[i];
        f = source;
        if (source.m_Orthographic)
        {
            // The bounds are scaled about zero, not about their own centre: -10 to 10 becomes -25
            // to 25 for the middle category.
            const f32 s = CULL_ORTHO_SCALES[i];
            f.SetOrthoBounds(source.m_OrthoLeft * s, source.m_OrthoTop * s, source.m_OrthoRight * s,
                             source.m_OrthoBottom * s);
        }
        else
        {
            // The fixed angle replaces the camera's own, and the vertical one follows from the
            // aspect. With 90 degrees at 16:9, tan 45 is 1, divided by 1.778 that is 0.5625, which
            // gives about 58.7 degrees. An aspect of zero or less counts as 1 to avoid the
            // division by zero.
            const f32 horizontal = CULL_FIELDS_OF_VIEW[i] * 3.14159265f / 180.0f;
            const f32 aspect = source.GetAspect() > 0.0f ? source.GetAspect() : 1.0f;
            f.SetFovX(horizontal);
            f.SetFovY(2.0f * std::atan(std::tan(horizontal / 2.0f) / aspect));
        }
        f.UpdateProjection();
        f.UpdatePlanes();
    }
    return true;
}

void CAssetManager::TestCulling(CAsset* asset, const Kavu::CFrustum& frustum, u32 category)
{
    // Only assets with this flag get fresh bounds; the others are tested with the bounds of their
    // last UpdateBounds.
    if (asset->m_RefreshBoundsBeforeCulling)
    {
        asset->UpdateBounds();
    }
    bool visible = true;
    frustum.TestAabb(asset->m_Bounds, visible);
    // Each list keeps its own verdict: an asset in two lists is switched by
    // each of them.
    const bool culledHere = (asset->m_CulledCategories & category) != 0;
    if (culledHere && visible)
    {
        asset->m_CulledCategories &= ~category;
        // Enable and Disable are called only when the verdict of this category changes. An asset
        // culled in both near and far that comes back in near gets Enable for near, yet m_Culled
        // stays true until the far bit is cleared too.
        asset->m_Culled = asset->m_CulledCategories != 0;
        asset->Enable(category);
        return;
    }
    if (!culledHere && !visible)
    {
        asset->m_CulledCategories |= category;
        asset->m_Culled = true;
        asset->Disable(category);
        if (!asset->m_OnUpdateList)
        {
            // Removed directly, without the pending queue: Update culls before it takes its counts
            // and starts its walks.
            RemoveFromList(m_UpdateList, asset);
        }
    }
}

void CAssetManager::CullIncremental(u32 slice)
{
    Kavu::CFrustum frustums[3];
    if (!BuildCullFrustums(frustums))
    {
        return;
    }
    for (u32 l = 0; l < 3; ++l)
    {
        CKArray<CAsset*>& list = CullListAt(l);
        SCullWindow& window = m_CullWindows[l];
        // With 10 assets, a slice of 4 and a window of 0 to 4, successive calls test 0-3, 4-7 and
        // 8-9 (the end is cut from 12 to 10), then start over at 0. The cut also sends the window
        // back to the start when the list has become shorter.
        window.m_End = window.m_End < list.GetCount() ? window.m_End : list.GetCount();
        for (u32 i = window.m_Start; i < window.m_End && i < list.GetCount(); ++i)
        {
            TestCulling(list[i], frustums[l], CULL_CATEGORIES[l]);
        }
        if (window.m_End == list.GetCount())
        {
            window.m_Start = 0;
            window.m_End = slice;
        }
        else
        {
            window.m_Start = window.m_End;
            window.m_End = window.m_End + slice;
        }
    }
}

void CAssetManager::CullWhole()
{
    Kavu::CFrustum frustums[3];
    if (!BuildCullFrustums(frustums))
    {
        return;
    }
    for (u32 l = 0; l < 3; ++l)
    {
        CKArray<CAsset*>& list = CullListAt(l);
        for (u32 i = 0; i < list.GetCount(); ++i)
        {
            TestCulling(list[i], frustums[l], CULL_CATEGORIES[l]);
        }
    }
}

// Tests every asset at once instead of by slices. The zero-time Update first brings in the waiting
// spawns and synchronises the bodies, with culling off so that it does not run a slice of its own.
// It is a full update otherwise: it empties the destroy queue and counts as the first update.
void CAssetManager::CullAll()
{
    if (!m_CullingEnabled)
    {
        return;
    }
    m_CullingEnabled = false;
    Update(0);
    m_CullingEnabled = true;
    CullWhole();
    for (SCullWindow& window : m_CullWindows)
    {
        window = SCullWindow();
    }
}

void CAssetManager::UncullAll()
{
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        CAsset* asset = m_Assets[i];
        if (!asset->m_Culled)
        {
            continue;
        }
        // Enable is called for each category the asset belongs to, including those in which it was
        // not culled, and m_Culled is already false by then. Assets that were not culled are left
        // alone.
        for (u32 category : CULL_CATEGORIES)
        {
            if ((asset->m_CullingCategories & category) != 0)
            {
                asset->m_Culled = false;
                asset->Enable(category);
            }
        }
        asset->m_CulledCategories = 0;
    }
}

// ---- run-time assets ---------------------------------------------------------

CAsset* CAssetManager::FindByNetworkId(u32 low, u32 high) const
{
    // Looks at m_Assets only, so a spawned asset is not found until the next Update takes it in.
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        if (m_Assets[i]->GetNetworkIdLow() == low && m_Assets[i]->GetNetworkIdHigh() == high)
        {
            return m_Assets[i];
        }
    }
    return nullptr;
}

// The asset is on the lists when this returns, unlike one from SpawnAsset. It is appended whatever
// its priority, as nothing sorts again. With init false the caller has to call FinishInit, as
// CreateOwnedIndicator does.
CAsset* CAssetManager::CreateAsset(const char* className, const CKVector3& position, const CKQuaternion& rotation,
                                   bool init)
{
    if (className == nullptr || m_Assets.IsFull())
    {
        return nullptr;
    }
    const u32 classId = KCRC32String(className);
    CAsset* asset = CreateObject(classId, 0, 0, true);
    if (asset == nullptr)
    {
        return nullptr;
    }
    // Must come before AddToLists, which chooses the lists by the components it finds.
    asset->LoadComponents(CAssetFactory::GetInstance()->FindDescription(classId), true);
    asset->SetTransform(position, rotation);
    AddToLists(asset);
    asset->UpdateBounds();
    if (init)
    {
        asset->FinishInit();
    }
    return asset;
}

// Initialises the asset at once but keeps it off the lists until the next Update, so running loops
// do not meet it.
CAsset* CAssetManager::SpawnAsset(const char* className, const CKVector3& position, const CKQuaternion& rotation)
{
    if (className == nullptr || m_PendingSpawns.IsFull())
    {
        return nullptr;
    }
    const u32 classId = KCRC32String(className);
    CAsset* asset = CreateObject(classId, 0, 0, false);
    if (asset == nullptr)
    {
        return nullptr;
    }
    asset->LoadComponents(CAssetFactory::GetInstance()->FindDescription(classId), true);
    asset->PlaceAndInit(position, rotation);
    if (asset->GetActor() != nullptr)
    {
        // The asset is not on m_ActorAssets yet, so it gets its first late update here, with no
        // time passed.
        asset->LateUpdate(0);
    }
    m_PendingSpawns.PushBack(asset);
    return asset;
}

// Only queues: the asset stays valid until ProcessDestroyQueue runs in Update. Null, an asset this
// manager does not hold and a second request are ignored, and so is every request during the
// destructor, which deletes everything itself.
void CAssetManager::RequestDestroy(CAsset* asset)
{
    if (asset == nullptr || m_TearingDown || (!m_Assets.Contains(asset) && !m_PendingSpawns.Contains(asset)))
    {
        return;
    }
    if (!m_DestroyQueue.Contains(asset))
    {
        m_DestroyQueue.PushBack(asset);
    }
}

void CAssetManager::RegisterForUpdate(CAsset* asset)
{
    if (asset == nullptr)
    {
        return;
    }
    (m_Iterating ? m_PendingUpdateAdditions : m_UpdateList).PushBack(asset);
}

void CAssetManager::UnregisterFromUpdate(CAsset* asset)
{
    if (asset == nullptr)
    {
        return;
    }
    if (m_Iterating)
    {
        m_PendingUpdateRemovals.PushBack(asset);
        return;
    }
    RemoveFromList(m_UpdateList, asset);
}

// ---- deletion ----------------------------------------------------------------

void CAssetManager::Subscribe(IAssetDeletionListener* listener)
{
    if (listener != nullptr && !m_Listeners.Contains(listener))
    {
        m_Listeners.PushBack(listener);
    }
}

void CAssetManager::Unsubscribe(IAssetDeletionListener* listener)
{
    m_Listeners.RemoveSwap(listener);
}

// Runs while the asset still exists. An owner's slot for a deleted indicator becomes null, so that
// no stale pointer is left there. After RemoveAt the index stays, because another entry may now be
// in that place.
void CAssetManager::AnnounceDeletion(CAsset* asset)
{
    for (u32 i = 0; i < m_OwnedIndicators.GetCount();)
    {
        if (m_OwnedIndicators[i].m_Indicator == asset)
        {
            *m_OwnedIndicators[i].m_Slot = nullptr;
            m_OwnedIndicators.RemoveAt(i);
            continue;
        }
        ++i;
    }
    for (u32 i = 0; i < m_Listeners.GetCount(); ++i)
    {
        m_Listeners[i]->OnAssetDeleted(asset);
    }
}

void CAssetManager::RemoveFromAllLists(CAsset* asset)
{
    // The pending update lists are included, or a later ApplyPendingUpdateChanges could put a
    // deleted asset back. The destroy queue is left out, because ProcessDestroyQueue is walking it
    // at this moment.
    for (CKArray<CAsset*>* list :
         {&m_PendingSpawns, &m_Assets, &m_UpdateList, &m_ActorAssets, &m_PhysicAssets, &m_TriggerAssets,
          &m_CameraAssets, &m_BehaviourAssets, &m_HudAssets, &m_NearCullList, &m_MiddleCullList, &m_FarCullList,
          &m_PendingUpdateAdditions, &m_PendingUpdateRemovals})
    {
        RemoveFromList(*list, asset);
    }
}

void CAssetManager::DestroyAsset(CAsset* asset)
{
    // Links from other assets are undone first, so that none stays attached to, or owned by, the
    // deleted one.
    for (u32 i = 0; i < m_Assets.GetCount(); ++i)
    {
        CAsset* other = m_Assets[i];
        if (other->GetAttachedTo() == asset)
        {
            other->Detach();
        }
        if (other->GetOwnerAsset() == asset)
        {
            asset->RemoveChild(other);
        }
    }
    for (u32 c = 0; c < asset->GetComponentCount(); ++c)
    {
        asset->GetComponent(c)->OnDestroy();
    }
    RemoveFromAllLists(asset);
    AnnounceDeletion(asset);
    delete asset;
}

void CAssetManager::ProcessDestroyQueue()
{
    if (m_DestroyQueue.IsEmpty())
    {
        return;
    }
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        // The render thread may still be drawing these assets. An empty queue returns earlier, so
        // frames without deletions do not wait.
        display->SyncGPU();
    }
    // An asset's OnDestroy may queue another asset: walk by index until the
    // queue is empty.
    for (u32 i = 0; i < m_DestroyQueue.GetCount(); ++i)
    {
        DestroyAsset(m_DestroyQueue[i]);
    }
    // Emptied only at the end: an asset requested again from its own OnDestroy is still found in
    // the queue and is not entered twice.
    m_DestroyQueue.Clear();
}

} // namespace game
