// Kavu::CRenderer ('KRD2'): the render-thread object that draws the scene.
// It owns an ordered list of render stages (at most 16: every render data
// keeps one bucket byte per stage), the visible set a stage fills for one
// camera, the render data that ask for a per-camera update (at most 128), a
// frame counter and a screen-sized grab target from the post-process pool.
//
// A render data is classified once, when added: by the first stage that
// claims it alone, or by every stage. Render runs the enabled stages in
// order; a disabled stage still classifies, hears removals, uploads and
// device notifications. Render thread only, but for the stages' Upload and
// ReleaseResources before the renderer goes.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/render/kavu_render_types.h"
#include "kavu/resource/kavu_base.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "kavu/world/kavu_scene_seams.h"

#include <atomic>

namespace Kavu
{

class CDatabase;

class CRenderer : public CBase, public ISceneRenderer, public IStageRenderer
{
public:
    static constexpr u32 ClassType = 'KRD2';
    static constexpr u32 MAX_STAGES = 16;
    static constexpr u32 MAX_CAMERA_UPDATES = 128;

    CRenderer();
    // Deletes the stages, the visible set and the grab target's reference.
    ~CRenderer() override;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CBase::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    virtual const char* GetClassName() const { return "CRenderer"; }
    virtual void BeginStage(CRenderStage* stage) { (void)stage; }
    virtual void EndStage(CRenderStage* stage) { (void)stage; }
    virtual void BeginRender() {}
    virtual void EndRender() {}
    // Frustum-tested through the scene's render database.
    CVisibleSet* CollectVisible(CCamera* camera, CRenderStage* stage) override;
    // Visible render data of the list, without a frustum test.
    virtual CVisibleSet* CollectFromList(CEntityRenderData* const* list, u32 count, CRenderStage* stage);

    // False (nothing changes) beyond 16 stages or for null.
    bool AddStage(CRenderStage* stage);
    bool InsertStageFirst(CRenderStage* stage);
    // Skybox, shadows, reflection and the display's default stage, in that
    // order (the display's only when there is a display that makes one).
    void AddDefaultStages();
    void Render() override;
    void SetFreezeCamera(bool on) override { m_FreezeCamera.store(on, std::memory_order_relaxed); }
    bool IsFreezeCamera() const override { return m_FreezeCamera.load(std::memory_order_relaxed); }
    void SetHighlight(const SSceneHighlight& highlight) override { m_Highlight = highlight; }
    void AddEntity(CEntityRenderData* renderData) override;
    void RemoveEntity(CEntityRenderData* renderData) override;
    void RedispatchEntity(CEntityRenderData* renderData, u32 flags);
    void UpdateStages(f32 dt);
    void UploadStages();
    void ReleaseStageResources();
    void NotifyDeviceLost();
    void NotifyDeviceReset();
    u32 GetStageCount() const override { return m_Layers.GetCount(); }
    CRenderStage* GetStage(u32 index) override { return index < m_Layers.GetCount() ? m_Layers[index] : nullptr; }
    CTextureHandle* GetGrabTarget() override;

    // The database CollectVisible asks (null: the scene's render database).
    void SetDatabase(CDatabase* database) { m_Database = database; }
    CVisibleSet& GetVisibleSet() { return m_Visible; }
    u32 GetFrameCounter() const { return m_FrameCounter; }
    const CKArray<CEntityRenderData*>& GetCameraUpdates() const { return m_CameraUpdates; }
    const TTextureHandle& GetGrabTexture() const { return m_GrabTarget; }

private:
    void UpdateForCamera(CCamera* camera);
    // After the stages: the ambient spheres (show flag 6) and the lights
    // (show flag 7).
    void DrawDebugOverlays();
    CDatabase* GetDatabase() const;

    CKArray<CRenderStage*> m_Layers;
    CKArray<CEntityRenderData*> m_CameraUpdates;
    CVisibleSet m_Visible;
    u32 m_FrameCounter = 0;
    TTextureHandle m_GrabTarget;
    CTextureHandle m_GrabView;
    CDatabase* m_Database = nullptr;
    bool m_LoggedStages = false;
    bool m_LoggedCameraUpdates = false;
    std::atomic<bool> m_FreezeCamera{false};
    SSceneHighlight m_Highlight;
};

} // namespace Kavu
