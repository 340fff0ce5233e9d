/*
 * Sorts entities into caster groups and, for each visible spot light that casts shadows, draws
 * those groups into the light's depth map. Render sets the depth state, picks the light list and
 * lends each light a map when there is a pool; DrawLight then fits the light's camera, collects
 * what it sees and hands the casters to the light's CDepthShadowContext. UpdateCamera has to come
 * first, since both the projection check and the collection read its result.
 */
#include "kavu/shadow/kavu_depth_shadow_stage.h"

#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_lighting_context.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/shadow/kavu_depth_shadow_context.h"

namespace Kavu
{

s32 CRenderStageDepthShadowZPass::ClassifyEntity(IStageRenderData* renderData)
{
    return ClassifyShadowCaster(renderData->GetRenderFlags(), renderData->HasDrawable(), DisplayUsesFloatShadowMaps());
}

void CRenderStageDepthShadowZPass::Render(IStageRenderer* renderer, CCamera* camera)
{
    m_MapsDrawn = 0;
    CLightManager* manager = CLightManager::GetInstance();
    if (manager == nullptr || renderer == nullptr)
    {
        return;
    }
    // The two fields mirror the device state, so they change together with it; a pass without
    // depth writes would leave no depth behind.
    if (CRenderInterface* ri = CRenderInterface::GetInstance())
    {
        ri->OnBeginStage(this);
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
    }
    CShadowMapPool* pool = manager->GetShadowMapPool();
    if (pool != nullptr)
    {
        pool->ResetFrame();
    }
    const CKArray<CLightRenderData*>* lights = &manager->GetVisibleLights();
    if (CLightingContext* lighting = manager->GetLightingContext())
    {
        lighting->CollectVisible(camera, 0xFFFFFFFFu, 0);
        lights = &lighting->GetCollectedLights();
    }
    for (CLightRenderData* light : *lights)
    {
        // The cast also gives null for a light without a context, so such lights are skipped here
        // too.
        auto* context = dynamic_cast<CDepthShadowContext*>(light->m_ShadowContext);
        if (context == nullptr || light->m_Properties.m_CastShadows == 0 ||
            light->m_Properties.m_Kind != LIGHT_KIND_SPOT)
        {
            continue;
        }
        if (pool != nullptr)
        {
            CShadowMapPool::SMap* map = pool->Acquire(context->GetWidth(), context->GetHeight(), context);
            if (map == nullptr)
            {
                continue;
            }
            context->SetShadowTexture(map->m_Texture);
        }
        DrawLight(renderer, *context);
    }
}

void CRenderStageDepthShadowZPass::DrawLight(IStageRenderer* renderer, CDepthShadowContext& context)
{
    context.UpdateCamera();
    if (!context.HasProjection())
    {
        return;
    }
    CVisibleSet* visible = renderer->CollectVisible(context.GetCamera(), this);
    // Drops the casters of the previous draw before new ones are pushed.
    context.Reset();
    context.BeginRender(false);
    if (visible != nullptr)
    {
        // Pushing bucket by bucket gives the casters of one group consecutive indices in the
        // context's list.
        for (u32 group : {SHADOW_GROUP_OPAQUE, SHADOW_GROUP_ALPHA_TESTED, SHADOW_GROUP_OPAQUE_NO_FAST_Z,
                          SHADOW_GROUP_ALPHA_TESTED_NO_FAST_Z})
        {
            for (IStageRenderData* data : visible->GetBucket(group))
            {
                if (auto* entity = dynamic_cast<CEntityRenderData*>(data))
                {
                    context.PushCaster(entity, group);
                }
            }
        }
    }
    context.Render(nullptr);
    context.EndRender();
    ++m_MapsDrawn;
}

} // namespace Kavu
