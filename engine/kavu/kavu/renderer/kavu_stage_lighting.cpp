/*
 * Turns the light manager's current lighting context into the draw context that effects use.
 * CollectVisible works per camera. PrepareObject works per object: it selects lights, samples
 * ambient SH if the object asks for it, lets Fill copy the results into members and publishes
 * them. Those members are one shared set, overwritten by the next prepared object.
 */
#include "kavu/renderer/kavu_stage_lighting.h"

#include "kavu/light/kavu_light_manager.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/scene/kavu_camera.h"

#include <cstring>

namespace Kavu
{

namespace
{

CStageLighting g_StageLighting;

CLightingContext* CurrentContext()
{
    CLightManager* manager = CLightManager::GetInstance();
    return manager != nullptr ? manager->GetLightingContext() : nullptr;
}

SEffectLight ToEffectLight(const CLightRenderData& light)
{
    const SLightProperties& p = light.m_Properties;
    SEffectLight out;
    // Any kind other than point or spot is passed on as directional.
    out.m_Kind = p.m_Kind == LIGHT_KIND_POINT  ? SEffectLight::KIND_POINT
                 : p.m_Kind == LIGHT_KIND_SPOT ? SEffectLight::KIND_SPOT
                                               : SEffectLight::KIND_DIRECTIONAL;
    const CKVector3 position = light.GetPosition();
    out.m_Position[0] = position.x;
    out.m_Position[1] = position.y;
    out.m_Position[2] = position.z;
    out.m_Direction[0] = light.m_Direction.x;
    out.m_Direction[1] = light.m_Direction.y;
    out.m_Direction[2] = light.m_Direction.z;
    std::memcpy(out.m_Color, p.m_Colour, sizeof(out.m_Color));
    out.m_Intensity = p.m_Intensity;
    out.m_FalloffStart = p.m_FalloffStart;
    out.m_Range = p.m_Range;
    out.m_InnerAngle = p.m_InnerAngle;
    out.m_OuterAngle = p.m_OuterAngle;
    const CTextureDescriptor* projector = light.GetProjectorTexture().GetDescriptor();
    // Key 0 marks a light without a projector texture.
    out.m_ProjectorTexture = projector != nullptr ? projector->GetKey() : 0;
    return out;
}

} // namespace

bool CStageLighting::InstallIfDefault()
{
    if (&GetStageLighting() != GetDefaultStageLighting())
    {
        return false;
    }
    SetStageLighting(&g_StageLighting);
    return true;
}

void CStageLighting::Uninstall()
{
    if (&GetStageLighting() == &g_StageLighting)
    {
        SetStageLighting(nullptr);
    }
}

void CStageLighting::CollectVisible(CCamera* camera, u32 includeMask)
{
    if (CLightingContext* context = CurrentContext())
    {
        context->CollectVisible(camera, includeMask, 0);
    }
}

void CStageLighting::PrepareObject(IStageRenderData* renderData, CCamera* camera)
{
    CLightingContext* context = CurrentContext();
    const CAabb* bound = renderData->GetLightingBound();
    if (context == nullptr || bound == nullptr)
    {
        // With no context or no bound, lights cannot be selected; clearing the draw context keeps
        // the previous object's one from staying in force.
        KavuHD::SetEffectDrawContext(nullptr);
        return;
    }
    const u32 flags = renderData->GetRenderFlags();
    // Either flag is enough: an object that only receives shadows still needs its lights selected.
    if ((flags & (RENDER_FLAG_LIGHTING | RENDER_FLAG_RECEIVE_SHADOWS)) != 0)
    {
        const bool useLightBoxes = (flags & RENDER_FLAG_NO_LIGHT_BOXES) == 0;
        context->SelectLights(*bound, renderData->GetLightingChannels(), 0, useLightBoxes, 0);
        context->ApplyAmbientColor();
    }
    else
    {
        // The draw context must not carry the previous object's lights.
        context->ClearSelection();
    }
    // Independent of the branch above, so an object drawn without lighting can still get ambient
    // SH.
    const bool withSH = (flags & RENDER_FLAG_AMBIENT_SH) != 0;
    if (withSH)
    {
        // One sample at the centre of the bound serves the whole object.
        context->ComputeAmbientSH(bound->m_Centre);
    }
    Fill(*context, withSH, camera);
    KavuHD::SetEffectDrawContext(&m_Context);
}

void CStageLighting::Fill(const CLightingContext& context, bool withSH, CCamera* camera)
{
    // Starting from a fresh value drops the previous object's light and SH pointers, which are set
    // below only when there is something to point at.
    m_Context = SEffectDrawContext();
    if (camera != nullptr)
    {
        const CKVector3 eye = camera->GetWorldMatrix().GetTranslation();
        m_Context.m_CameraPosition[0] = eye.x;
        m_Context.m_CameraPosition[1] = eye.y;
        m_Context.m_CameraPosition[2] = eye.z;
    }
    const CLightManager* manager = context.GetManager();
    // The manager's ambient colour wins; the context's own colour is used only when it has no
    // manager.
    m_Context.m_Ambient = manager != nullptr ? manager->GetAmbientColor() : context.m_AmbientColour;
    const CKArray<CLightRenderData*>& selected = context.GetSelectedLights();
    for (u32 i = 0; i < selected.GetCount(); ++i)
    {
        // The index is not checked here: the context must select at most MAX_SELECTED_LIGHTS, the
        // size of m_Lights.
        m_Lights[i] = ToEffectLight(*selected[i]);
    }
    m_Context.m_VisibleLights = selected.GetCount();
    m_Context.m_Lights = selected.GetCount() != 0 ? m_Lights : nullptr;
    if (withSH)
    {
        const f32* sh = context.GetAmbientSH();
        // The channels lie one after another, not interleaved: red starts at float 0, green at 9
        // and blue at 18.
        std::memcpy(m_AmbientSH.m_Red, sh, sizeof(m_AmbientSH.m_Red));
        std::memcpy(m_AmbientSH.m_Green, sh + 9, sizeof(m_AmbientSH.m_Green));
        std::memcpy(m_AmbientSH.m_Blue, sh + 18, sizeof(m_AmbientSH.m_Blue));
        std::memcpy(m_AmbientSH.m_Extra, context.m_SHTint, sizeof(m_AmbientSH.m_Extra));
        m_Context.m_AmbientSH = &m_AmbientSH;
    }
}

} // namespace Kavu
