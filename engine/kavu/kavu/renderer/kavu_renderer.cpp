/*
 * Sorts render data into one bucket per stage when they are added, then runs the enabled stages
 * once per frame. A stage's layer id is its index in m_Layers and also the index of its byte in an
 * entity's m_Buckets: AddEntity writes that byte, CollectFromList reads it and RemoveEntity sets
 * it back to -1. All stages share one visible set, so each collection wipes the one before it.
 * Stages belong in place before entities arrive, because adding a stage does not classify entities
 * that were added earlier.
 */
#include "kavu/renderer/kavu_renderer.h"

#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "kavu/database/kavu_database.h"
#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/post/kavu_post_process.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderer/kavu_render_stages.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu/world/kavu_scene.h"

#include <cstdio>

namespace Kavu
{

namespace
{

// The caller's flag is taken by reference, so each kind of list reports being full once and then
// stays quiet.
void LogFull(bool& logged, const char* what, u32 maximum)
{
    if (!logged)
    {
        logged = true;
        std::fprintf(stderr, "Kavu: renderer: no room for more %s (%u); further ones are refused\n", what, maximum);
    }
}

// Out-of-range buckets become -1, which keeps the entity out of that stage. A plain cast would
// wrap: 256 would turn into bucket 0.
s8 ToBucket(s32 bucket)
{
    return bucket < 0 || bucket > 127 ? s8(-1) : s8(bucket);
}

} // namespace

CRenderer::CRenderer() : m_Layers(MAX_STAGES, MAX_STAGES), m_CameraUpdates(MAX_CAMERA_UPDATES, MAX_CAMERA_UPDATES)
{
    m_Visible.Reset();
    CPostProcessManager* pool = CPostProcessManager::GetInstance();
    CRenderInterface* ri = CRenderInterface::GetInstance();
    // If either singleton is null the target stays empty, and GetGrabTarget then returns null.
    if (pool != nullptr && ri != nullptr)
    {
        pool->GetRenderTarget(&m_GrabTarget, nullptr, ri->GetRenderWidth(), ri->GetRenderHeight(),
                              CTexture::eFormatARGB32);
    }
}

CRenderer::~CRenderer()
{
    // Stages accepted by AddStage or InsertStageFirst belong to the renderer; a refused one stays
    // with its caller.
    for (CRenderStage* stage : m_Layers)
    {
        delete stage;
    }
    m_Layers.Clear();
    m_GrabTarget.Release();
}

CTextureHandle* CRenderer::GetGrabTarget()
{
    CTexture* texture = m_GrabTarget.GetTexture();
    if (texture == nullptr)
    {
        return nullptr;
    }
    // The result points at a member, so it must not outlive the renderer, and the next call sets
    // its texture again.
    m_GrabView.SetTexture(texture);
    return &m_GrabView;
}

// ---- stages -----------------------------------------------------------------------------

bool CRenderer::AddStage(CRenderStage* stage)
{
    if (stage == nullptr)
    {
        return false;
    }
    if (m_Layers.GetCount() >= MAX_STAGES)
    {
        LogFull(m_LoggedStages, "render stages", MAX_STAGES);
        return false;
    }
    // The count before the push is the index the stage is about to get, so the first stage has id
    // 0.
    stage->SetLayerId(s32(m_Layers.GetCount()));
    m_Layers.PushBack(stage);
    return true;
}

bool CRenderer::InsertStageFirst(CRenderStage* stage)
{
    if (stage == nullptr)
    {
        return false;
    }
    if (m_Layers.GetCount() >= MAX_STAGES)
    {
        LogFull(m_LoggedStages, "render stages", MAX_STAGES);
        return false;
    }
    // This push only makes room. Moving from the back keeps a stage from being overwritten before
    // it is copied: A B S becomes A B B, then A A B, then S A B.
    m_Layers.PushBack(stage);
    for (u32 i = m_Layers.GetCount() - 1; i > 0; --i)
    {
        m_Layers[i] = m_Layers[i - 1];
    }
    m_Layers[0] = stage;
    // Every index has shifted, so every id is rewritten. Bucket bytes already stored in entities
    // do not shift with them, so insert before any entity is added.
    for (u32 i = 0; i < m_Layers.GetCount(); ++i)
    {
        m_Layers[i]->SetLayerId(s32(i));
    }
    return true;
}

void CRenderer::AddDefaultStages()
{
    AddStage(new CRenderStageSkybox());
    AddStage(new CRenderStageShadows());
    AddStage(new CRenderStageReflection());
    CDisplay* display = CDisplay::GetInstance();
    CRenderStage* stage = display != nullptr ? display->CreateDefaultRenderStage() : nullptr;
    // A refused stage was not taken over, so it is still owned here and has to be deleted.
    if (stage != nullptr && !AddStage(stage))
    {
        delete stage;
    }
}

void CRenderer::UpdateStages(f32 dt)
{
    for (CRenderStage* stage : m_Layers)
    {
        if (stage->IsEnabled())
        {
            // The cast drops the fraction: 16.7 reaches the stage as 16.
            stage->Update(u32(dt));
        }
    }
}

void CRenderer::UploadStages()
{
    for (CRenderStage* stage : m_Layers)
    {
        stage->Upload();
    }
}

void CRenderer::ReleaseStageResources()
{
    for (CRenderStage* stage : m_Layers)
    {
        stage->ReleaseResources();
    }
}

void CRenderer::NotifyDeviceLost()
{
    for (CRenderStage* stage : m_Layers)
    {
        stage->OnDeviceLost(this);
    }
}

void CRenderer::NotifyDeviceReset()
{
    for (CRenderStage* stage : m_Layers)
    {
        stage->OnDeviceReset(this);
    }
}

// ---- render data ------------------------------------------------------------------------

void CRenderer::AddEntity(CEntityRenderData* renderData)
{
    if (renderData == nullptr)
    {
        return;
    }
    CRenderStage* claimer = nullptr;
    // The first claimer in layer order wins and later stages are not asked.
    for (u32 i = 0; i < m_Layers.GetCount() && claimer == nullptr; ++i)
    {
        if (m_Layers[i]->ClaimsEntity(renderData))
        {
            claimer = m_Layers[i];
        }
    }
    const bool drawable = renderData->HasDrawable();
    for (CRenderStage* stage : m_Layers)
    {
        // Stages passed over keep their old bucket byte. RemoveEntity resets the bytes to -1, so a
        // redispatched entity carries no stale bucket into a stage that no longer sees it.
        if (claimer != nullptr && stage != claimer)
        {
            continue;
        }
        // Entities that draw nothing are still offered to the stages, which is how reflection
        // nodes reach the reflection stage.
        const s32 bucket =
            drawable ? stage->ClassifyEntity(renderData) : stage->ClassifyEntityWithoutDrawable(renderData);
        const s32 layer = stage->GetLayerId();
        if (layer >= 0 && u32(layer) < CEntityRenderData::STAGE_COUNT)
        {
            renderData->m_Buckets[layer] = ToBucket(bucket);
        }
    }
    renderData->m_Next = nullptr;
    if (!drawable)
    {
        return;
    }
    // Drawables without a geometry (Pyro quads from memory) need no camera update.
    const CGeometryMesh* geometry =
        renderData->m_GeometryRenderData != nullptr ? renderData->m_GeometryRenderData->GetGeometry() : nullptr;
    if (geometry == nullptr || !geometry->HasDeformation() || !geometry->NeedsCameraUpdate())
    {
        return;
    }
    // Find returns the count when nothing matches. An entity added twice is therefore listed once
    // and updated once per frame.
    if (m_CameraUpdates.Find(renderData) != m_CameraUpdates.GetCount())
    {
        return;
    }
    // An entity refused here keeps its buckets and can still be drawn; it only misses the
    // per-camera update.
    if (m_CameraUpdates.GetCount() >= MAX_CAMERA_UPDATES)
    {
        LogFull(m_LoggedCameraUpdates, "camera-update entries", MAX_CAMERA_UPDATES);
        return;
    }
    m_CameraUpdates.PushBack(renderData);
}

void CRenderer::RemoveEntity(CEntityRenderData* renderData)
{
    if (renderData == nullptr)
    {
        return;
    }
    for (u32 i = 0; i < m_Layers.GetCount() && i < CEntityRenderData::STAGE_COUNT; ++i)
    {
        renderData->m_Buckets[i] = -1;
    }
    renderData->m_Next = nullptr;
    for (CRenderStage* stage : m_Layers)
    {
        stage->RemoveEntity(renderData);
    }
    m_CameraUpdates.RemoveSwap(renderData);
}

void CRenderer::RedispatchEntity(CEntityRenderData* renderData, u32 flags)
{
    if (renderData == nullptr)
    {
        return;
    }
    // Removal comes first so that stages drop what they hold for the entity; the new flags are set
    // before AddEntity so that classification sees them.
    RemoveEntity(renderData);
    renderData->m_RenderFlags = flags;
    AddEntity(renderData);
}

// ---- collection -------------------------------------------------------------------------

CDatabase* CRenderer::GetDatabase() const
{
    // A database set through SetDatabase wins. Otherwise the scene is asked on each call, and
    // without a scene CollectVisible returns an empty set.
    if (m_Database != nullptr)
    {
        return m_Database;
    }
    CScene* scene = CScene::GetInstance();
    return scene != nullptr ? scene->GetRenderDatabase() : nullptr;
}

CVisibleSet* CRenderer::CollectVisible(CCamera* camera, CRenderStage* stage)
{
    // The returned set is the shared member, never null, and is valid only until the next
    // collection.
    m_Visible.Reset();
    m_Visible.SetCamera(camera);
    CDatabase* database = GetDatabase();
    if (database != nullptr && stage != nullptr && stage->GetLayerId() >= 0)
    {
        database->CollectVisible(m_Visible, camera, u32(stage->GetLayerId()));
    }
    return &m_Visible;
}

CVisibleSet* CRenderer::CollectFromList(CEntityRenderData* const* list, u32 count, CRenderStage* stage)
{
    // Unlike CollectVisible, this sets no camera on the set after the reset.
    m_Visible.Reset();
    if (list == nullptr || stage == nullptr)
    {
        return &m_Visible;
    }
    const s32 layer = stage->GetLayerId();
    for (u32 i = 0; i < count; ++i)
    {
        CEntityRenderData* renderData = list[i];
        if (renderData == nullptr || !renderData->IsShown() || layer < 0 ||
            u32(layer) >= CEntityRenderData::STAGE_COUNT)
        {
            continue;
        }
        // The key is refreshed before Append so that the entity enters the set with its current
        // one.
        renderData->UpdateSortKey();
        const s8 bucket = renderData->m_Buckets[layer];
        if (bucket >= 0)
        {
            renderData->m_Next = nullptr;
            m_Visible.Append(bucket, renderData);
        }
    }
    return &m_Visible;
}

// ---- frame ------------------------------------------------------------------------------

void CRenderer::UpdateForCamera(CCamera* camera)
{
    KPROFILER_TICK(KDebug::PROFILE_KAVU_DYNAMIC_NODES);
    for (CEntityRenderData* renderData : m_CameraUpdates)
    {
        CGeometryMesh* geometry =
            renderData->m_GeometryRenderData != nullptr ? renderData->m_GeometryRenderData->GetGeometry() : nullptr;
        // NeedsCameraUpdate is asked again because the answer may have changed since the entity
        // was added.
        if (geometry == nullptr || !geometry->NeedsCameraUpdate() || !renderData->IsShown())
        {
            continue;
        }
        // With no camera everything counts as inside, so the geometry is still updated.
        const bool inside = camera == nullptr || camera->GetFrustum().IsAabbVisible(renderData->m_WorldBox);
        renderData->m_Culled = inside ? 0 : 1;
        if (!inside)
        {
            continue;
        }
        // The entity's hook runs before its geometry updates, and the buffers are refreshed last,
        // once the geometry has its new contents.
        if (renderData->m_Entity != nullptr)
        {
            renderData->m_Entity->OnCameraUpdate(camera);
        }
        geometry->UpdateForCamera(camera);
        geometry->RefreshBuffers();
    }
}

void CRenderer::Render()
{
    ++m_FrameCounter;
    CRenderInterface* ri = CRenderInterface::GetInstance();
    CCamera* camera = ri != nullptr ? &ri->m_Camera : nullptr;
    // Runs ahead of the stages so that they draw geometry already updated for this camera.
    UpdateForCamera(camera);
    BeginRender();
    for (CRenderStage* stage : m_Layers)
    {
        // A disabled stage gets neither BeginStage nor EndStage, so the two calls stay paired.
        if (!stage->IsEnabled())
        {
            continue;
        }
        BeginStage(stage);
        stage->Render(this, camera);
        EndStage(stage);
    }
    DrawDebugOverlays();
    EndRender();
}

} // namespace Kavu
