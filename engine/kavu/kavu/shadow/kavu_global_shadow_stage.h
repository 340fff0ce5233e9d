// Kavu::CRenderStageGlobalShadowZPass: draws the dominant light's cascades
// once per frame. Cascade i is redrawn when (phase i + frame) is a multiple
// of its period (the light manager's refresh schedule; a period of 0 counts
// as 1); a frame that redraws fewer than four clears only their quarters.
// Classifying a caster grows the context's scene box. An engine facility:
// the game registers no such stage.
//
// Update (game thread, once a frame) marks which of the scene's dynamic
// entities can cast into the view: the view clipped to 1000 units, seen
// along the light, bounds an orthographic volume; entities whose box
// touches it get a full geometry update, the others only a box update.
#pragma once

#include "kavu/post/kavu_render_stage.h"
#include "kavu/scene/kavu_camera.h"

namespace Kavu
{

class CGlobalShadowContext;

class CRenderStageGlobalShadowZPass : public CRenderStage
{
public:
    // How far the clipped view reaches, and how far back along the light
    // the volume's camera stands from its centre.
    static constexpr f32 VIEW_VOLUME_FAR = 1000.0f;
    static constexpr f32 VIEW_VOLUME_DISTANCE = 500.0f;

    s32 ClassifyEntity(IStageRenderData* renderData) override;
    void RemoveEntity(IStageRenderData* renderData) override;
    void Render(IStageRenderer* renderer, CCamera* camera) override;
    u32 GetBucketCount() const override { return 6; }
    const char* GetName() const override { return "CRenderStageGlobalShadowZPass"; }
    void Update(u32 dt) override;
    void RenderEntity(IStageRenderData* renderData) override { (void)renderData; }
    virtual void PostRenderCascades(IStageRenderer* renderer, CCamera* camera)
    {
        (void)renderer;
        (void)camera;
    }
    virtual void PreRenderCascades(IStageRenderer* renderer, CCamera* camera)
    {
        (void)renderer;
        (void)camera;
    }
    // The dominant light's cascaded context (null: none).
    virtual CGlobalShadowContext* GetShadowContext() const;

    // Whether cascade i is due at frame (periods and phases of the light
    // manager).
    static bool IsCascadeDue(u32 cascade, u32 frame);
    u32 GetFrameCounter() const { return m_FrameCounter; }
    // Bit i: cascade i was drawn by the last Render.
    u32 GetDrawnMask() const { return m_DrawnMask; }
    // The light-space volume of the last Update that found camera, context
    // and light.
    const CFrustum& GetViewVolume() const { return m_VolumeCamera.GetFrustum(); }

private:
    // Steps of Update; false when the view gives no volume.
    bool FitViewVolume(const CCamera& view, const CKVector3& lightAxis);
    void MarkCasters() const;

    CCamera m_ClippedView;
    CCamera m_VolumeCamera;
    u32 m_FrameCounter = 0;
    u32 m_DrawnMask = 0;
};

} // namespace Kavu
