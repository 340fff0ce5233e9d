#include "kavu/shadow/kavu_global_shadow_stage.h"

#include "kavu/light/kavu_light_manager.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/shadow/kavu_depth_shadow_context.h"
#include "kavu/shadow/kavu_global_shadow.h"

namespace Kavu
{

CGlobalShadowContext* CRenderStageGlobalShadowZPass::GetShadowContext() const
{
    CLightManager* manager = CLightManager::GetInstance();
    const CLightRenderData* dominant = manager != nullptr ? manager->GetDominantRenderData() : nullptr;
    return dominant != nullptr ? dynamic_cast<CGlobalShadowContext*>(dominant->m_ShadowContext) : nullptr;
}

s32 CRenderStageGlobalShadowZPass::ClassifyEntity(IStageRenderData* renderData)
{
    CGlobalShadowContext* context = GetShadowContext();
    if (context == nullptr)
    {
        return -1;
    }
    const s32 group =
        ClassifyShadowCaster(renderData->GetRenderFlags(), renderData->HasDrawable(), DisplayUsesFloatShadowMaps());
    if (group >= 0)
    {
        if (const CAabb* box = renderData->GetLightingBound())
        {
            context->GrowSceneBox(*box);
        }
    }
    return group;
}

void CRenderStageGlobalShadowZPass::RemoveEntity(IStageRenderData* renderData)
{
    CGlobalShadowContext* context = GetShadowContext();
    auto* data = dynamic_cast<CEntityRenderData*>(renderData);
    if (context != nullptr && data != nullptr)
    {
        context->RemoveCaster(data);
    }
}

bool CRenderStageGlobalShadowZPass::IsCascadeDue(u32 cascade, u32 frame)
{
    const CLightManager* manager = CLightManager::GetInstance();
    const u32 period = manager != nullptr ? manager->m_CascadePeriods[cascade] : 1;
    const u32 phase = manager != nullptr ? manager->m_CascadePhases[cascade] : 0;
    return period == 0 || (phase + frame) % period == 0;
}

void CRenderStageGlobalShadowZPass::Render(IStageRenderer* renderer, CCamera* camera)
{
    m_DrawnMask = 0;
    CGlobalShadowContext* context = GetShadowContext();
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (context == nullptr || ri == nullptr || renderer == nullptr)
    {
        return;
    }
    PreRenderCascades(renderer, camera);
    ri->OnBeginStage(this);
    if (ri->m_BlendingMode != 1)
    {
        ri->m_BlendingMode = 1;
        ri->SetBlendingMode(1);
    }
    if (ri->m_CullingMode != 2)
    {
        ri->m_CullingMode = 2;
        ri->SetCullingMode(2);
    }
    if (!ri->m_DepthWrite)
    {
        ri->m_DepthWrite = true;
        ri->SetDepthWrite(true);
    }
    if (!ri->m_DepthTest)
    {
        ri->m_DepthTest = true;
        ri->SetDepthTest(true);
    }
    u32 due = 0;
    for (u32 i = 0; i < CGlobalShadowContext::CASCADES; ++i)
    {
        due |= IsCascadeDue(i, m_FrameCounter) ? 1u << i : 0u;
    }
    context->BeginRender(due != 0xFu);
    for (u32 i = 0; i < CGlobalShadowContext::CASCADES; ++i)
    {
        if ((due & (1u << i)) == 0)
        {
            continue;
        }
        context->SetCascadeIndex(i);
        context->Reset();
        context->UpdateCamera();
        if (!context->IsCascadeDrawable())
        {
            continue;
        }
        if (CVisibleSet* visible = renderer->CollectVisible(context->GetCamera(), this))
        {
            for (u32 group : {SHADOW_GROUP_OPAQUE, SHADOW_GROUP_ALPHA_TESTED, SHADOW_GROUP_OPAQUE_NO_FAST_Z,
                              SHADOW_GROUP_ALPHA_TESTED_NO_FAST_Z})
            {
                for (IStageRenderData* data : visible->GetBucket(group))
                {
                    auto* entity = dynamic_cast<CEntityRenderData*>(data);
                    if (entity != nullptr && entity->m_Culled == 0)
                    {
                        context->PushCaster(entity, group);
                    }
                }
            }
        }
        context->Render(nullptr);
        m_DrawnMask |= 1u << i;
    }
    PostRenderCascades(renderer, context->GetCamera());
    context->EndRender();
    f32 info[CGlobalShadowContext::INFO_ROWS * 4];
    if (camera != nullptr)
    {
        context->UpdateShadowInfo(info, *camera);
    }
    ri->m_CurrentViewport = ri->m_DefaultViewport;
    ri->ApplyViewport();
    ++m_FrameCounter;
}

} // namespace Kavu
