// What an entity draws for the display's debug state: its own draw in the
// display's fill mode (skipped by the modes that replace it), then the debug
// material the mode asks for, or the mesh-edge overlay. Render thread only;
// without a display the entity draws as it always does.
#include "jx_core/names/jx_crc32.h"
#include "kavu/buffer/kavu_buffer_render_data.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/renderdata/kavu_render_data.h"

#include <cstring>

namespace Kavu
{

namespace
{
// Name hashes of texture parameters. RenderDebugPass hands one of them to the geometry, to say
// which texture of its materials the debug effect measures.
constexpr u32 HASH_STUDIED_DIFFUSE = KCRC32::Hash("DiffuseTexture");
constexpr u32 HASH_STUDIED_NORMAL = KCRC32::Hash("NormalTexture");
constexpr u32 HASH_STUDIED_SPECULAR = KCRC32::Hash("SpecularTexture");
constexpr u32 HASH_DEBUG_COLOR = KCRC32::Hash("DebugColor");

constexpr u32 DEBUG_RED = 0xFFFF0000u;
constexpr u32 DEBUG_GREEN = 0xFF00FF00u;
constexpr u32 DEBUG_YELLOW = 0xFFFFFF00u;
constexpr u32 DEBUG_PINK = 0xFFFF0080u;
constexpr u32 DEBUG_PURPLE = 0xFF800080u;

// The modes whose debug material stands in for the entity's own draw.
bool ReplacesOwnDraw(u32 mode)
{
    // Mesh edges are laid over the finished surface, so that mode keeps the entity's own draw just
    // as no mode at all does.
    return mode != CDisplay::eDebugModeNone && mode != CDisplay::eDebugModeMeshEdges;
}

// Sets the interface's fill mode; answers the one it replaced.
s32 SwapFillMode(CRenderInterface& ri, s32 mode)
{
    // The interface's stored mode decides whether the device is called, so field and device must
    // change together. The returned value lets the caller undo the swap with a second call.
    const s32 previous = ri.m_FillMode;
    if (mode != previous)
    {
        ri.m_FillMode = mode;
        ri.SetFillMode(mode);
    }
    return previous;
}

CMaterialRenderData* DebugMaterialData(const CDisplay& display, u32 index)
{
    // Null covers both a material that is not there and one without render data; the callers then
    // skip their debug draw.
    IMaterial* material = display.GetDebugMaterial(index);
    return material != nullptr ? material->GetRenderData() : nullptr;
}

// Written into the render side's copy of the material's values, which the
// next pass of the material uploads.
void SetDebugColour(CMaterialRenderData& material, u32 argb)
{
    CMaterialSettingsBinding* binding = material.GetBinding();
    CMaterialSettings* settings = binding != nullptr ? binding->GetSettings() : nullptr;
    const CParameter* p = settings != nullptr ? settings->FindByHash(HASH_DEBUG_COLOR) : nullptr;
    // Four floats take 16 bytes, so the parameter must be a vector whose offset leaves that much
    // room in the block. Otherwise the copy below would run past its end, and the colour stays as
    // it was.
    if (p == nullptr || p->m_Type != PARAM_VECTOR4 || size_t(p->m_Offset) + 16 > binding->GetBlock().size())
    {
        return;
    }
    // The packed order is ARGB but the parameter takes RGBA. DEBUG_PINK, 0xFFFF0080, becomes 1.0,
    // 0.0, 0.502, 1.0.
    const f32 rgba[4] = {f32((argb >> 16) & 0xFF) / 255.0f, f32((argb >> 8) & 0xFF) / 255.0f, f32(argb & 0xFF) / 255.0f,
                         f32(argb >> 24) / 255.0f};
    std::memcpy(binding->GetValue(*p), rgba, sizeof rgba);
}
} // namespace

u32 CEntityRenderData::LightCountColour(u32 lightCount, bool lit)
{
    // The halving drops the remainder: up to 5 lights give green, 6 and 7 yellow, 8 and 9 red, 10
    // to 13 pink, and 14 or more purple. An unlit material is green whatever the count.
    const u32 n = lightCount / 2;
    if (!lit || n <= 2)
    {
        return DEBUG_GREEN;
    }
    if (n == 3)
    {
        return DEBUG_YELLOW;
    }
    if (n == 4)
    {
        return DEBUG_RED;
    }
    return n <= 6 ? DEBUG_PINK : DEBUG_PURPLE;
}

void CEntityRenderData::Render()
{
    // Leaving here keeps an entity without geometry out of the count, and lets the methods below
    // use the pointer without testing it.
    if (m_GeometryRenderData == nullptr)
    {
        return;
    }
    const CDisplay* display = CDisplay::GetInstance();
    if (display == nullptr)
    {
        CDisplay::CountRenderedEntity();
        RenderNormally(CDisplay::eFillSolid);
        return;
    }
    const u32 mode = display->GetDebugMode();
    // The entity is counted here only when its own draw happens; a mode that replaces the draw
    // goes straight to the debug pass.
    if (!ReplacesOwnDraw(mode))
    {
        CDisplay::CountRenderedEntity();
        RenderNormally(display->GetFillMode());
    }
    // Called for mode none too, because the highlighted entity gets its wireframe there.
    RenderDebugPass(*display, mode);
}

void CEntityRenderData::RenderNormally(u32 fillMode)
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    // Solid fill leaves the interface alone, so a solid draw uses whatever fill mode is current.
    // The 0 stored below is then never read.
    const bool refill = ri != nullptr && fillMode != CDisplay::eFillSolid;
    const s32 previous = refill ? SwapFillMode(*ri, s32(fillMode)) : 0;
    m_GeometryRenderData->Render(m_ObjectMatrix, m_InverseObjectMatrix, m_RenderFlags,
                                 m_GeometryRenderData->GetBuffers());
    // The earlier mode comes back at once, so the display's fill mode does not leak into draws
    // that follow this entity.
    if (refill)
    {
        SwapFillMode(*ri, previous);
    }
}

void CEntityRenderData::RenderDebugPass(const CDisplay& display, u32 mode)
{
    switch (mode)
    {
    case CDisplay::eDebugModeMipmap:
        RenderWithDebugMaterial(display, CDisplay::eDebugMaterialMipmap, HASH_STUDIED_DIFFUSE);
        break;
    case CDisplay::eDebugModeTextureDensityDiffuse:
        RenderWithDebugMaterial(display, CDisplay::eDebugMaterialTextureDensity, HASH_STUDIED_DIFFUSE);
        break;
    case CDisplay::eDebugModeTextureDensityNormal:
        RenderWithDebugMaterial(display, CDisplay::eDebugMaterialTextureDensity, HASH_STUDIED_NORMAL);
        break;
    case CDisplay::eDebugModeTextureDensitySpecular:
        RenderWithDebugMaterial(display, CDisplay::eDebugMaterialTextureDensity, HASH_STUDIED_SPECULAR);
        break;
    case CDisplay::eDebugModeOverDraw:
        RenderWithDebugMaterial(display, CDisplay::eDebugMaterialOverdraw, 0);
        break;
    case CDisplay::eDebugModeLightPassCount:
        // The colour has to be written before the draw, since the material uploads its values when
        // its pass runs. DrawsLitMaterial must also be asked first: during the debug draw the
        // forced material is the counter, not the entity's own.
        if (CMaterialRenderData* counter = DebugMaterialData(display, CDisplay::eDebugMaterialLightPassCount))
        {
            SetDebugColour(*counter,
                           LightCountColour(KavuHD::GetEffectDrawContext().m_VisibleLights, DrawsLitMaterial()));
        }
        RenderWithDebugMaterial(display, CDisplay::eDebugMaterialLightPassCount, 0);
        break;
    case CDisplay::eDebugModeMeshEdges:
        RenderWireframeOverlay(display);
        break;
    case CDisplay::eDebugModeNone:
        // With no mode set, just the entity the display highlights gets the overlay. The test
        // compares addresses as CNode pointers.
        if (m_Entity != nullptr && display.GetHighlightedEntity() == static_cast<const CNode*>(m_Entity))
        {
            RenderWireframeOverlay(display);
        }
        break;
    default:
        break;
    }
}

void CEntityRenderData::RenderWithDebugMaterial(const CDisplay& display, u32 index, u32 studiedTexture)
{
    CMaterialRenderData* material = DebugMaterialData(display, index);
    if (material == nullptr)
    {
        return;
    }
    // Set for this one draw and cleared to 0 afterwards, so later draws of the same geometry do
    // not go on reporting a texture.
    m_GeometryRenderData->SetStudiedTexture(studiedTexture);
    RenderWithMaterial(material, true);
    m_GeometryRenderData->SetStudiedTexture(0);
}

void CEntityRenderData::RenderWireframeOverlay(const CDisplay& display)
{
    CMaterialRenderData* wireframe = DebugMaterialData(display, CDisplay::eDebugMaterialWireframe);
    CRenderInterface* ri = CRenderInterface::GetInstance();
    // Both are tested before any state is touched, so leaving early has nothing to restore.
    if (wireframe == nullptr || ri == nullptr)
    {
        return;
    }
    // The edges lie at the same depth as the surface already drawn, and the bias lets them win the
    // depth test. Afterwards the fill mode returns to its earlier value, while the bias is set to
    // 0.
    ri->SetDepthBias(WIREFRAME_DEPTH_BIAS);
    const s32 previous = SwapFillMode(*ri, s32(CDisplay::eFillWireframe));
    RenderWithMaterial(wireframe, true);
    SwapFillMode(*ri, previous);
    ri->SetDepthBias(0.0f);
}

bool CEntityRenderData::DrawsLitMaterial() const
{
    // A forced material stands in for every sequence's material, so it alone decides. Here and in
    // the loop below only pass 0 is asked.
    if (m_ForcedMaterial != nullptr)
    {
        return m_ForcedMaterial->IsPassLit(0);
    }
    const CSequenceBufferRenderData* sequences = m_GeometryRenderData->GetSequenceBuffer();
    if (sequences == nullptr)
    {
        return false;
    }
    for (const SRenderSequence& s : sequences->GetSequences())
    {
        if (s.m_Material != nullptr && s.m_Material->IsPassLit(0))
            return true;
    }
    return false;
}

} // namespace Kavu
