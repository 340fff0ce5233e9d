/*
 * Draws the dominant light's shadow cascades on a staggered schedule and, apart from that, decides
 * which dynamic entities need a full geometry update. ClassifyEntity turns render flags into a
 * group number, and Render reads the visible set's buckets by the same numbers and pushes their
 * entities into the shadow context. Update shares only the context lookup with Render: it fits an
 * orthographic volume around the view in m_VolumeCamera, then tests entity boxes against it. The
 * context is looked up afresh on each call, and without one nothing is drawn, classified or
 * marked.
 */
#include "kavu/shadow/kavu_global_shadow_stage.h"

#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/shadow/kavu_depth_shadow_context.h"
#include "kavu/shadow/kavu_global_shadow.h"
#include "kavu/world/kavu_scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Kavu
{

CGlobalShadowContext* CRenderStageGlobalShadowZPass::GetShadowContext() const
{
    CLightManager* manager = CLightManager::GetInstance();
    const CLightRenderData* dominant = manager != nullptr ? manager->GetDominantRenderData() : nullptr;
    // The cast also gives null when the light's context is of another kind, so callers need just
    // one null test.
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
    // Only accepted casters grow the box; an object rejected with -1 must not stretch the scene
    // bounds.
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
    // The zero test comes first and keeps the modulo from dividing by zero. With period 4 and
    // phase 1, the cascade is due at frames 3, 7 and 11.
    return period == 0 || (phase + frame) % period == 0;
}

void CRenderStageGlobalShadowZPass::Render(IStageRenderer* renderer, CCamera* camera)
{
    // Cleared before the early return, so a call that cannot draw reports no cascades instead of
    // the previous call's mask.
    m_DrawnMask = 0;
    CGlobalShadowContext* context = GetShadowContext();
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (context == nullptr || ri == nullptr || renderer == nullptr)
    {
        return;
    }
    PreRenderCascades(renderer, camera);
    ri->OnBeginStage(this);
    // The interface's recorded state and the device call change together, and only on a
    // difference; setting one alone would make later comparisons wrong.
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
    // Cascades 0 and 2 due give the mask 5, which differs from 0xF, so the depth of the others is
    // kept. With all four due the argument is false.
    context->BeginRender(due != 0xFu);
    for (u32 i = 0; i < CGlobalShadowContext::CASCADES; ++i)
    {
        if ((due & (1u << i)) == 0)
        {
            continue;
        }
        context->SetCascadeIndex(i);
        context->Reset();
        // The camera is updated before it is fetched for CollectVisible, so the visible set is
        // gathered for this cascade's view.
        context->UpdateCamera();
        if (!context->IsCascadeDrawable())
        {
            continue;
        }
        if (CVisibleSet* visible = renderer->CollectVisible(context->GetCamera(), this))
        {
            // Ascending order matters: CShadowCasterGroups stores only where each group starts, so
            // a lower group pushed after a higher one would land in the wrong range.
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
        // Runs even when no caster was pushed, so an empty but drawable cascade still sets its bit
        // in the mask.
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
    // Advances only after a complete pass; a call that returned early leaves the refresh schedule
    // where it was.
    ++m_FrameCounter;
}

void CRenderStageGlobalShadowZPass::Update(u32 dt)
{
    (void)dt;
    CDisplay* display = CDisplay::GetInstance();
    CCamera* view = display != nullptr ? display->GetCamera() : nullptr;
    CGlobalShadowContext* context = view != nullptr ? GetShadowContext() : nullptr;
    CLight* light = context != nullptr ? context->GetLight() : nullptr;
    if (light == nullptr)
    {
        return;
    }
    const CKMatrix4x3& world = light->GetWorldMatrix();
    CKVector3 axis(world.m[6], world.m[7], world.m[8]);
    // The negated comparison refuses a NaN result as well as zero, either of which would leave no
    // usable light direction.
    if (!(axis.Normalize() > 0.0f))
    {
        return;
    }
    if (FitViewVolume(*view, axis))
    {
        MarkCasters();
    }
}

// Works in two passes over the same eight corners: their world box gives the point to aim the
// volume camera at, then their positions in that camera's space give the orthographic bounds.
bool CRenderStageGlobalShadowZPass::FitViewVolume(const CCamera& view, const CKVector3& lightAxis)
{
    CFrustum& clipped = m_ClippedView.GetFrustum();
    clipped = view.GetFrustum();
    // Changes the stage's own copy, not the caller's camera. The far distance becomes 1000 whether
    // the view's own is longer or shorter.
    clipped.m_Far = VIEW_VOLUME_FAR;
    clipped.UpdateProjection();
    clipped.UpdatePlanes();
    CKVector3 corners[8];
    clipped.GetCorners(corners);
    CKVector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const CKVector3& c : corners)
    {
        lo = CKVector3(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
        hi = CKVector3(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
    }
    const CKVector3 centre = (lo + hi) * 0.5f;
    // Steps back against the light: with the centre at the origin and an axis of (0, -1, 0), the
    // camera stands at (0, 500, 0) looking down.
    m_VolumeCamera.SetPosition(centre - lightAxis * VIEW_VOLUME_DISTANCE);
    m_VolumeCamera.LookAt(centre, 2, false);
    m_VolumeCamera.Update(0.0f);
    CFrustum& volume = m_VolumeCamera.GetFrustum();
    // Provisional bounds, replaced below once the corners have been measured through this camera's
    // view matrix.
    volume.SetOrthoBounds(-1.0f, 1.0f, 1.0f, -1.0f);
    volume.UpdateProjection();
    volume.UpdatePlanes();
    lo = CKVector3(FLT_MAX, FLT_MAX, FLT_MAX);
    hi = CKVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const CKVector3& c : corners)
    {
        const CKVector4 p = CKVector4(c.x, c.y, c.z, 1.0f).TransformByMatrix4(volume.GetViewMatrix());
        // Depth is held at 0.1 or more, so corners behind the camera cannot make the near plane
        // negative: depths from -40 to 700 give near 0.1 and far 700. If all corners lie behind,
        // the depth extent is zero and the fit fails.
        const CKVector3 q(p.x / p.w, p.y / p.w, std::max(p.z, 0.1f));
        lo = CKVector3(std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z));
        hi = CKVector3(std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z));
    }
    // A view without extent (or not finite) gives no volume: the flags stay.
    if (!(hi.x - lo.x > 0.0f) || !(hi.y - lo.y > 0.0f) || !(hi.z - lo.z > 0.0f) || !std::isfinite(hi.x - lo.x) ||
        !std::isfinite(hi.y - lo.y) || !std::isfinite(hi.z - lo.z))
    {
        return false;
    }
    volume.m_Near = lo.z;
    volume.m_Far = hi.z;
    // The arguments run left, top, right, bottom. Projection and planes are rebuilt afterwards
    // because MarkCasters tests boxes against this frustum next.
    volume.SetOrthoBounds(lo.x, hi.y, hi.x, lo.y);
    volume.UpdateProjection();
    volume.UpdatePlanes();
    return true;
}

void CRenderStageGlobalShadowZPass::MarkCasters() const
{
    CScene* scene = CScene::GetInstance();
    if (scene == nullptr)
    {
        return;
    }
    const CFrustum& volume = m_VolumeCamera.GetFrustum();
    const CKArray<CEntity*>& entities = scene->GetDynamicEntities();
    for (u32 i = 0; i < entities.GetCount(); ++i)
    {
        CEntity* entity = entities[i];
        // Entities that cast no shadow are passed over and keep whatever update setting they had.
        if ((entity->GetRenderFlag() & RENDER_FLAG_NO_SHADOWS) == 0)
        {
            // Written for both outcomes, so an entity that leaves the volume is switched back to
            // the cheaper update.
            entity->SetUpdatesGeometry(volume.IsAabbVisible(entity->GetAabb()));
        }
    }
}

} // namespace Kavu
