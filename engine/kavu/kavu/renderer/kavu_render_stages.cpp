#include "kavu/renderer/kavu_render_stages.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/extra/kavu_extra_entities.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_lighting_context.h"
#include "kavu/light/kavu_shadow_context.h"
#include "kavu/material/kavu_material.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/scene/kavu_camera.h"

#include <cstring>

namespace Kavu
{

namespace
{

// Null for render data of another kind and for a null argument, so callers test the result only.
CEntityRenderData* AsEntityData(IStageRenderData* renderData)
{
    return dynamic_cast<CEntityRenderData*>(renderData);
}

// The name decides, by a case-sensitive search: "city_skybox_01" counts, "SkyBox" does not.
bool IsSkybox(IStageRenderData* renderData)
{
    const CEntityRenderData* data = AsEntityData(renderData);
    const char* name = data != nullptr && data->m_Entity != nullptr ? data->m_Entity->GetName() : nullptr;
    return name != nullptr && std::strstr(name, "skybox") != nullptr;
}

// A missing entity, a missing setting, another type or an empty value all read as 0, which leaves
// the skybox where it was placed.
f32 AutoMove(const CEntityRenderData& data)
{
    if (data.m_Entity == nullptr)
    {
        return 0.0f;
    }
    const SParameter* p = data.m_Entity->GetSettings().Find(KCRC32String("auto_move"));
    return p != nullptr && p->m_Type == PARAMETER_FLOAT && p->m_Value != nullptr ? *static_cast<const f32*>(p->m_Value)
                                                                                 : 0.0f;
}

} // namespace

// ---- skybox -----------------------------------------------------------------------------

CRenderStageSkybox::CRenderStageSkybox() : m_Skyboxes(MAX_SKYBOXES, MAX_SKYBOXES) {}

bool CRenderStageSkybox::ClaimsEntity(IStageRenderData* renderData)
{
    return IsSkybox(renderData);
}

s32 CRenderStageSkybox::ClassifyEntity(IStageRenderData* renderData)
{
    CEntityRenderData* data = AsEntityData(renderData);
    if (data == nullptr || !IsSkybox(renderData))
    {
        return -1;
    }
    // Find answers the count when nothing matches. Classifying an entity twice must not list it
    // twice, or Render would draw it twice.
    if (m_Skyboxes.Find(data) == m_Skyboxes.GetCount() && m_Skyboxes.GetCount() < MAX_SKYBOXES)
    {
        m_Skyboxes.PushBack(data);
    }
    // The box stores half sizes, so they are doubled: halves of 50, 20 and 80 raise the largest
    // extent to 160. The value only grows here; RemoveEntity does not lower it.
    const CKVector3& half = data->m_WorldBox.m_HalfSize;
    for (f32 h : {half.x, half.y, half.z})
    {
        if (2.0f * h > m_LargestExtent)
        {
            m_LargestExtent = 2.0f * h;
        }
    }
    return 0;
}

void CRenderStageSkybox::RemoveEntity(IStageRenderData* renderData)
{
    if (CEntityRenderData* data = AsEntityData(renderData))
    {
        m_Skyboxes.RemoveSwap(data);
    }
}

// Sets the state for the whole stage once, at bucket 0: depth writes go off, so that the sky
// cannot hide what is drawn after it.
void CRenderStageSkybox::BeginBucket(u32 bucket, CVisibleSet& visibleSet)
{
    (void)visibleSet;
    if (bucket != 0)
    {
        return;
    }
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri != nullptr && ri->m_DepthWrite)
    {
        ri->m_DepthWrite = false;
        ri->SetDepthWrite(false);
    }
    CLightManager* manager = CLightManager::GetInstance();
    if (manager != nullptr && manager->GetLightingContext() != nullptr)
    {
        // Lights selected for an earlier draw must not stay in force for the skybox.
        manager->GetLightingContext()->ClearSelection();
    }
}

void CRenderStageSkybox::RenderEntity(IStageRenderData* renderData)
{
    ++m_DrawCount;
    renderData->Render();
}

// Walks the stage's own list and not the visible set, so a skybox is drawn even when culling would
// drop it. The visible set only serves the calls to BeginBucket and EndBucket.
void CRenderStageSkybox::Render(IStageRenderer* renderer, CCamera* camera)
{
    m_DrawCount = 0;
    if (m_Skyboxes.GetCount() == 0 || renderer == nullptr)
    {
        return;
    }
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri != nullptr)
    {
        ri->OnBeginStage(this);
    }
    f32 farDistance = 1.0f;
    CKVector3 eye;
    if (camera != nullptr)
    {
        const CFrustum& frustum = camera->GetFrustum();
        // A far distance below the epsilon counts as no far plane, and one is made from the near
        // plane: 0.1 gives 1000.
        farDistance = frustum.m_Far < LIGHT_EPSILON ? frustum.m_Near * 10000.0f : frustum.m_Far;
        // The matrix is brought up to date before the eye position is read from it.
        camera->UpdateWorldMatrix();
        eye = camera->GetWorldMatrix().GetTranslation();
    }
    CVisibleSet* visible = renderer->CollectVisible(camera, this);
    // Shrinks skyboxes that would reach beyond the far plane. A far distance of 1000 and an extent
    // of 4000 give 0.25; when the far distance is at least the extent, the scale stays 1.
    const f32 scale = farDistance < m_LargestExtent && m_LargestExtent > 0.0f ? farDistance / m_LargestExtent : 1.0f;
    if (visible != nullptr)
    {
        BeginBucket(0, *visible);
    }
    for (CEntityRenderData* data : m_Skyboxes)
    {
        if (AutoMove(*data) > LIGHT_EPSILON)
        {
            // Done before the matrix is saved, so the move to the eye outlasts the draw while the
            // scaling does not.
            data->m_ObjectMatrix.SetTranslation(eye);
        }
        // The whole rotation part scales: a rotated skybox keeps its shape.
        const CKMatrix4x3 saved = data->m_ObjectMatrix;
        // Elements 0 to 8 are the rotation part; the translation behind them stays as it is.
        for (u32 i = 0; i < 9; ++i)
        {
            data->m_ObjectMatrix.m[i] *= scale;
        }
        RenderEntity(data);
        // Without this the scale would pile up from frame to frame: 0.25, then 0.0625, and so on.
        data->m_ObjectMatrix = saved;
    }
    if (visible != nullptr)
    {
        EndBucket(0, *visible);
    }
}

// ---- shadows ----------------------------------------------------------------------------

s32 CRenderStageShadows::ClassifyEntity(IStageRenderData* renderData)
{
    return (renderData->GetRenderFlags() & RENDER_FLAG_CAST_SHADOWS) != 0 ? 0 : -1;
}

// For each light that qualifies, collects what the light's own shadow camera sees, hands the
// casters to its context and renders it. The scene camera plays no part.
void CRenderStageShadows::Render(IStageRenderer* renderer, CCamera* camera)
{
    (void)camera;
    CLightManager* manager = CLightManager::GetInstance();
    if (manager == nullptr || renderer == nullptr)
    {
        return;
    }
    if (CRenderInterface* ri = CRenderInterface::GetInstance())
    {
        ri->OnBeginStage(this);
    }
    for (CLightRenderData* light : manager->GetVisibleLights())
    {
        CShadowContext* context = light->m_ShadowContext;
        // A light must be visible, cast shadows and own a context. The dominant light is passed
        // over in this stage.
        if (light->m_Properties.m_Visible == 0 || light->m_Properties.m_CastShadows == 0 || context == nullptr ||
            manager->GetDominantRenderData() == light)
        {
            continue;
        }
        // Comes before the context's camera is asked for and before any caster is added.
        context->Reset();
        CVisibleSet* visible = renderer->CollectVisible(context->GetCamera(), this);
        if (visible != nullptr)
        {
            // Bucket 0 is the only one that ClassifyEntity gives out.
            for (IStageRenderData* caster : visible->GetBucket(0))
            {
                if (CEntityRenderData* data = AsEntityData(caster))
                {
                    context->AddCaster(data);
                }
            }
        }
        // Runs even when no caster was found. The cast passes null if the renderer is of another
        // kind.
        context->Render(dynamic_cast<CRenderer*>(renderer));
    }
}

// ---- reflection -------------------------------------------------------------------------

namespace
{

// The kind is checked first, which is what makes the static cast to the node valid.
CReflectionNode* AsReflectionNode(IStageRenderData* renderData)
{
    CEntityRenderData* data = AsEntityData(renderData);
    CEntity* entity = data != nullptr ? data->m_Entity : nullptr;
    return entity != nullptr && entity->IsKindOf(CReflectionNode::ClassType) ? static_cast<CReflectionNode*>(entity)
                                                                             : nullptr;
}

} // namespace

CRenderStageReflection::CRenderStageReflection() : m_Nodes(MAX_NODES, MAX_NODES)
{
    m_FreezesCulling = false;
}

// Opaque entities go to bucket 0 and alpha ones to 3; the no-reflection flag overrides both.
s32 CRenderStageReflection::ClassifyEntity(IStageRenderData* renderData)
{
    const u32 flags = renderData->GetRenderFlags();
    if ((flags & RENDER_FLAG_NO_REFLECTION) != 0)
    {
        return -1;
    }
    return (flags & RENDER_FLAG_ALPHA) != 0 ? 3 : 0;
}

// Reflection nodes are gathered here. The answer is -1 even for a node that was listed, because
// the node itself is not drawn, only the scene it mirrors.
s32 CRenderStageReflection::ClassifyEntityWithoutDrawable(IStageRenderData* renderData)
{
    CReflectionNode* node = AsReflectionNode(renderData);
    if (node != nullptr && m_Nodes.Find(node) == m_Nodes.GetCount() && m_Nodes.GetCount() < MAX_NODES)
    {
        m_Nodes.PushBack(node);
    }
    return -1;
}

void CRenderStageReflection::RemoveEntity(IStageRenderData* renderData)
{
    if (CReflectionNode* node = AsReflectionNode(renderData))
    {
        m_Nodes.RemoveSwap(node);
    }
}

void CRenderStageReflection::Render(IStageRenderer* renderer, CCamera* camera)
{
    const CDisplay* display = CDisplay::GetInstance();
    if (camera == nullptr || m_Nodes.GetCount() == 0 ||
        (display != nullptr && !display->GetShowFlag(CDisplay::eShowReflections)))
    {
        return;
    }
    CRenderInterface* ri = CRenderInterface::GetInstance();
    CCamera saved;
    // Takes the camera that was handed in, not the one in the interface: that is what the
    // interface holds after the last node.
    saved.CopyFrom(camera);
    for (CReflectionNode* node : m_Nodes)
    {
        // A node that declines to begin gets no EndReflection. Once begun it is ended, even if it
        // yields no mirrored camera.
        if (!node->BeginReflection())
        {
            continue;
        }
        CCamera* mirrored = node->UpdateReflectionCamera(camera);
        if (mirrored != nullptr)
        {
            if (ri != nullptr)
            {
                ri->m_Camera.CopyFrom(mirrored);
                ri->ApplyCamera();
            }
            // Named with its class, so that the base stage draws the scene; an unqualified call
            // would come back into this method.
            CRenderStageDefault::Render(renderer, mirrored);
        }
        node->EndReflection();
    }
    if (ri != nullptr)
    {
        ri->m_Camera.CopyFrom(&saved);
        ri->ApplyCamera();
    }
}

// ---- global z pass ----------------------------------------------------------------------

namespace
{

// Null without a display or without a material in that slot; DrawBucket then skips its bucket.
CMaterialRenderData* DisplayDepthMaterial(u32 index)
{
    CDisplay* display = CDisplay::GetInstance();
    CMaterial* material = display != nullptr ? static_cast<CMaterial*>(display->GetDefaultMaterial(index)) : nullptr;
    return material != nullptr ? material->GetRenderData() : nullptr;
}

// The shared null texture handle counts as no depth texture, just like a null pointer.
bool HasDepthTexture(CRenderInterface& ri)
{
    CTextureHandle* depth = ri.GetZBufferTexture();
    return depth != nullptr && depth != GetNullTextureHandle();
}

} // namespace

// The display's materials are read once, here. A stage built before the display exists has none
// until SetMaterials is called.
CRenderStageGlobalZPass::CRenderStageGlobalZPass(bool clearDepth, bool drawSecondGroup, bool useDisplayDepthTarget)
    : m_ClearDepth(clearDepth), m_DrawSecondGroup(drawSecondGroup), m_UseDisplayTarget(useDisplayDepthTarget)
{
    m_Materials[0] = DisplayDepthMaterial(0);
    m_Materials[1] = DisplayDepthMaterial(1);
}

void CRenderStageGlobalZPass::SetMaterials(CMaterialRenderData* opaque, CMaterialRenderData* punchThrough)
{
    m_Materials[0] = opaque;
    m_Materials[1] = punchThrough;
}

// Alpha objects are left out. The others get 0 when plain, 1 with the alpha switch, 2 without fast
// z, and 3 with both. Render draws buckets 0, 1 and 2, so those in 3 add no depth here.
s32 CRenderStageGlobalZPass::ClassifyEntity(IStageRenderData* renderData)
{
    const u32 flags = renderData->GetRenderFlags();
    if ((flags & RENDER_FLAG_ALPHA) != 0)
    {
        return -1;
    }
    const bool noFastZ = (flags & RENDER_FLAG_NO_FAST_Z) != 0;
    if ((flags & RENDER_FLAG_ALPHA_SWITCH) != 0)
    {
        return noFastZ ? 3 : 1;
    }
    return noFastZ ? 2 : 0;
}

void CRenderStageGlobalZPass::Render(IStageRenderer* renderer, CCamera* camera)
{
    m_DrawCount = 0;
    m_UsedDisplayTarget = false;
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri == nullptr || renderer == nullptr)
    {
        return;
    }
    ri->OnBeginStage(this);
    // An earlier stage may have left depth writes off, as the skybox stage does, and this pass
    // would then record nothing.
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
    CVisibleSet* visible = renderer->CollectVisible(camera, this);
    if (visible == nullptr)
    {
        // Leaves before BeginZBufferRender, so no begin is left without its end.
        return;
    }
    m_UsedDisplayTarget = m_UseDisplayTarget && HasDepthTexture(*ri);
    if (m_UsedDisplayTarget)
    {
        ri->BeginZBufferRender(m_ClearDepth);
    }
    else if (m_ClearDepth)
    {
        ri->ClearZBuffer();
    }
    DrawBucket(*visible, 0, m_Materials[0], false);
    // The alpha switch group is also drawn whenever the display's depth target is in use, whatever
    // m_DrawSecondGroup says.
    if (m_DrawSecondGroup || m_UsedDisplayTarget)
    {
        DrawBucket(*visible, 1, m_Materials[1], false);
    }
    // Shares the opaque material with bucket 0 but asks for the whole geometry.
    DrawBucket(*visible, 2, m_Materials[0], true);
    if (m_UsedDisplayTarget)
    {
        ri->EndZBufferRender();
    }
}

// Hands the material and the whole flag to RenderEntity through members, since that method takes
// the render data alone. A null material skips the bucket.
void CRenderStageGlobalZPass::DrawBucket(CVisibleSet& visible, u32 bucket, CMaterialRenderData* material, bool whole)
{
    if (material == nullptr)
    {
        return;
    }
    m_Current = material;
    m_WholeGeometry = whole;
    for (IStageRenderData* data : visible.GetBucket(bucket))
    {
        if (!data->IsHidden())
        {
            RenderEntity(data);
        }
    }
    // Cleared so that a RenderEntity call outside a bucket draws nothing.
    m_Current = nullptr;
}

void CRenderStageGlobalZPass::RenderEntity(IStageRenderData* renderData)
{
    CEntityRenderData* data = AsEntityData(renderData);
    if (data == nullptr || data->m_GeometryRenderData == nullptr || m_Current == nullptr)
    {
        return;
    }
    // The depth material stands in for the object's own for this draw only.
    data->RenderWithMaterial(m_Current, m_WholeGeometry);
    // Counts draws that were issued: of 10 objects in a bucket, 2 hidden and 1 without geometry, 7
    // are counted.
    ++m_DrawCount;
}

} // namespace Kavu
