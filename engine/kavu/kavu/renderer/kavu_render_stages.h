// The renderer's special stages: Kavu::CRenderStageSkybox draws the
// entities named "skybox" (it alone, they claim it) scaled into the camera's
// far distance; Kavu::CRenderStageShadows lets every shadow-casting light's
// shadow context draw the casters its camera sees. Render thread only.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/post/kavu_render_stage.h"

namespace Kavu
{

class CEntityRenderData;
class CReflectionNode;

class CRenderStageSkybox : public CRenderStage
{
public:
    static constexpr u32 MAX_SKYBOXES = 128;

    CRenderStageSkybox();

    bool ClaimsEntity(IStageRenderData* renderData) override;
    // Bucket 0 for a skybox (one beyond 128 is ignored), else -1.
    s32 ClassifyEntity(IStageRenderData* renderData) override;
    void RemoveEntity(IStageRenderData* renderData) override;
    void BeginBucket(u32 bucket, CVisibleSet& visibleSet) override;
    void Render(IStageRenderer* renderer, CCamera* camera) override;
    u32 GetBucketCount() const override { return 1; }
    const char* GetName() const override { return "CRenderStageSkybox"; }
    void RenderEntity(IStageRenderData* renderData) override;

    f32 GetLargestExtent() const { return m_LargestExtent; }
    const CKArray<CEntityRenderData*>& GetSkyboxes() const { return m_Skyboxes; }
    u32 GetDrawCount() const { return m_DrawCount; }

private:
    CKArray<CEntityRenderData*> m_Skyboxes;
    f32 m_LargestExtent = 0.0f;
    u32 m_DrawCount = 0;
};

class CRenderStageShadows : public CRenderStage
{
public:
    // Bucket 0 for casters ("CastShadows"), else -1.
    s32 ClassifyEntity(IStageRenderData* renderData) override;
    void Render(IStageRenderer* renderer, CCamera* camera) override;
    u32 GetBucketCount() const override { return 1; }
    const char* GetName() const override { return "CRenderStageShadows"; }
    void RenderEntity(IStageRenderData* renderData) override { renderData->Render(); }
};

// Draws the scene again through every reflection node's mirrored camera.
class CRenderStageReflection : public CRenderStageDefault
{
public:
    static constexpr u32 MAX_NODES = 16;

    CRenderStageReflection();

    // -1 for "NoReflectible", 3 for alpha, else 0.
    s32 ClassifyEntity(IStageRenderData* renderData) override;
    // Reflection nodes join the list (one beyond 16 is ignored); always -1.
    s32 ClassifyEntityWithoutDrawable(IStageRenderData* renderData) override;
    void RemoveEntity(IStageRenderData* renderData) override;
    void Render(IStageRenderer* renderer, CCamera* camera) override;
    const char* GetName() const override { return "CRenderStageReflection"; }

    const CKArray<CReflectionNode*>& GetNodes() const { return m_Nodes; }

private:
    CKArray<CReflectionNode*> m_Nodes;
};

} // namespace Kavu
