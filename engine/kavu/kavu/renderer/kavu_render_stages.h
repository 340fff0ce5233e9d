// The renderer's special stages: Kavu::CRenderStageSkybox draws the
// entities named "skybox" (it alone, they claim it) scaled into the camera's
// far distance; Kavu::CRenderStageShadows lets every shadow-casting light's
// shadow context draw the casters its camera sees; Kavu::CRenderStageReflection
// draws the scene again through mirrored cameras; Kavu::CRenderStageGlobalZPass
// lays down the scene's depth with the display's two depth-only materials.
// Render thread only.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/post/kavu_render_stage.h"

namespace Kavu
{

class CEntityRenderData;
class CMaterialRenderData;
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

// Depth of the opaque scene before it is drawn. Buckets: 0 opaque, 1
// alpha-tested, 2 opaque that cannot take the fast depth path ("NoFastZ"),
// 3 alpha-tested "NoFastZ" (never drawn); alpha objects stay out. Buckets 0
// and 1 draw their fast depth streams, bucket 2 its whole geometry, each with
// a depth-only material forced on it.
class CRenderStageGlobalZPass : public CRenderStage
{
public:
    // The two materials are the display's depth-only ones (opaque, then
    // punch-through); without a display or its materials nothing draws.
    CRenderStageGlobalZPass(bool clearDepth, bool drawSecondGroup, bool useDisplayDepthTarget);

    s32 ClassifyEntity(IStageRenderData* renderData) override;
    void Render(IStageRenderer* renderer, CCamera* camera) override;
    u32 GetBucketCount() const override { return 4; }
    const char* GetName() const override { return "CRenderStageGlobalZPass"; }
    void RenderEntity(IStageRenderData* renderData) override;

    void SetMaterials(CMaterialRenderData* opaque, CMaterialRenderData* punchThrough);
    CMaterialRenderData* GetMaterial(u32 index) const { return index < 2 ? m_Materials[index] : nullptr; }
    // Whether the last Render drew into the display's own depth target.
    bool UsedDisplayDepthTarget() const { return m_UsedDisplayTarget; }
    u32 GetDrawCount() const { return m_DrawCount; }

private:
    void DrawBucket(CVisibleSet& visible, u32 bucket, CMaterialRenderData* material, bool whole);

    bool m_ClearDepth;
    bool m_DrawSecondGroup;
    bool m_UseDisplayTarget;
    bool m_UsedDisplayTarget = false;
    CMaterialRenderData* m_Materials[2] = {nullptr, nullptr};
    CMaterialRenderData* m_Current = nullptr;
    bool m_WholeGeometry = false;
    u32 m_DrawCount = 0;
};

} // namespace Kavu
