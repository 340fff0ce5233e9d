// Kavu::CRenderStageDepthShadowZPass: draws the depth map of every visible
// shadow-casting spot light once per frame. Buckets are the caster groups
// (0 opaque, 2 alpha-tested, 4 and 5 their "NoFastZ" forms while the
// display uses depth textures). With the light manager's shadow-map pool a
// light borrows a map for the frame, and one that finds none casts no
// shadow that frame. An engine facility: the game registers no such stage.
#pragma once

#include "kavu/post/kavu_render_stage.h"

namespace Kavu
{

class CDepthShadowContext;

class CRenderStageDepthShadowZPass : public CRenderStage
{
public:
    s32 ClassifyEntity(IStageRenderData* renderData) override;
    void RemoveEntity(IStageRenderData* renderData) override { (void)renderData; }
    void Render(IStageRenderer* renderer, CCamera* camera) override;
    u32 GetBucketCount() const override { return 6; }
    const char* GetName() const override { return "CRenderStageDepthShadowZPass"; }
    void RenderEntity(IStageRenderData* renderData) override { (void)renderData; }

    // Maps drawn by the last Render.
    u32 GetMapsDrawn() const { return m_MapsDrawn; }

private:
    void DrawLight(IStageRenderer* renderer, CDepthShadowContext& context);

    u32 m_MapsDrawn = 0;
};

} // namespace Kavu
