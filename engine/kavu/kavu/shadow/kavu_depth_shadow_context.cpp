/*
 * Renders the depth map of a shadow-casting light. The Kavu class sizes the map, collects casters
 * into groups, fits a camera to the light's cone and draws the groups with an opaque or a
 * punch-through depth material. The KavuDx9 class adds the device side: BeginRender swaps in the
 * map's depth surface and EndRender puts the previous one back. m_FloatMaps selects between two
 * layouts: a float colour map with a separate depth surface, or a depth texture paired with a
 * dummy colour target. UpdateCamera must succeed before Render draws anything.
 */
#include "kavu/shadow/kavu_depth_shadow_context.h"

#include "host/gfx/device.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/display/kavu_display.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/material/kavu_material.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/texture/kavu_texture.h"

#include <algorithm>

namespace Kavu
{

// Gives null when there is no display or no default material at that index. The cast is unchecked,
// so the display's default materials must be CMaterial objects.
CMaterialRenderData* GetShadowZMaterial(u32 index)
{
    CDisplay* display = CDisplay::GetInstance();
    CMaterial* material = display != nullptr ? static_cast<CMaterial*>(display->GetDefaultMaterial(index)) : nullptr;
    return material != nullptr ? material->GetRenderData() : nullptr;
}

bool DisplayUsesFloatShadowMaps()
{
    CDisplay* display = CDisplay::GetInstance();
    return display != nullptr && display->UsesFloatShadowMaps();
}

CDepthShadowContext::CDepthShadowContext(CLight* light, CLightRenderData* data)
    : CShadowContext(light, data), m_ZMaterial(GetShadowZMaterial(0)), m_PunchThroughZMaterial(GetShadowZMaterial(1)),
      m_FloatMaps(DisplayUsesFloatShadowMaps())
{
}

// Replaces both materials taken from the display at construction; a null argument is stored as
// well, not ignored.
void CDepthShadowContext::SetZMaterials(CMaterialRenderData* opaque, CMaterialRenderData* punchThrough)
{
    m_ZMaterial = opaque;
    m_PunchThroughZMaterial = punchThrough;
}

void CDepthShadowContext::Reset()
{
    CShadowContext::Reset();
    // The groups refer to casters by their index in m_Entities, so they have to be cleared along
    // with the base state; old indices would point at the wrong casters once the list is refilled.
    m_Groups.Reset();
}

void CDepthShadowContext::CreateResources()
{
    // Done before the early return below because the size is needed even when a pool supplies the
    // maps: the device class uses m_MapSize for its depth surface. A size of 0 in the light keeps
    // the current one.
    if (m_LightData != nullptr && m_LightData->m_Properties.m_ShadowMapSize > 0)
    {
        m_MapSize = m_LightData->m_Properties.m_ShadowMapSize;
    }
    CLightManager* manager = CLightManager::GetInstance();
    CTextureManager* textures = CTextureManager::GetInstance();
    if ((manager != nullptr && manager->GetShadowMapPool() != nullptr) || textures == nullptr)
    {
        return;
    }
    const u32 format = m_FloatMaps ? u32(SHADOW_FORMAT_FLOAT_DEPTH) : u32(CTexture::eFormatDepth24);
    textures->CreateRenderTargetTexture("__shadow_z", true, m_MapSize, m_MapSize, format, true, false,
                                        &m_ShadowTexture);
    m_Borrowed = false;
}

// Returns the caster's index in m_Entities, 0 for the first one, or -1 when the list cannot take
// it; in that case no group is noted either.
s32 CDepthShadowContext::PushCaster(CEntityRenderData* caster, u32 group)
{
    if (m_Entities.PushBack(caster) == nullptr)
    {
        return -1;
    }
    const s32 index = s32(m_Entities.GetCount()) - 1;
    m_Groups.Note(index, group);
    return index;
}

void CDepthShadowContext::UpdateCamera()
{
    // Cleared first so that each early return below makes Render skip this light.
    m_HasProjection = false;
    if (m_LightData == nullptr)
    {
        return;
    }
    const SLightProperties& p = m_LightData->m_Properties;
    // A near distance too small to use is replaced by a fixed share of the range, which keeps the
    // near plane off zero for any usable range.
    const f32 nearDistance = p.m_ShadowNear >= LIGHT_EPSILON ? p.m_ShadowNear : p.m_Range * NEAR_SHARE;
    const f32 farDistance = p.m_Range;
    // No depth interval (a range of 0 and no near distance): no map, and
    // the camera and matrix of the last drawable frame stay.
    if (farDistance - nearDistance < LIGHT_EPSILON)
    {
        return;
    }
    const CKVector3 position = m_LightData->GetPosition();
    const CKVector3 direction = m_LightData->GetDirection();
    CFrustum& frustum = m_Camera->GetFrustum();
    // The map is created square, hence the aspect of 1. The outer angle is measured from the
    // cone's axis, so it is doubled to cover the full cone: 30 degrees needs a 60 degree view.
    frustum.SetAspect(1.0f);
    frustum.SetFovY(2.0f * p.m_OuterAngle);
    frustum.m_Near = nearDistance;
    frustum.m_Far = farDistance;
    m_Camera->SetPosition(position);
    m_Camera->LookAt(position - direction, 2, false);
    m_Camera->Update(0.0f);
    // The order matters: the planes and then the shadow matrix are derived after the camera and
    // projection hold this frame's values.
    frustum.UpdateProjection();
    frustum.UpdatePlanes();
    BuildShadowMatrix();
    m_HasProjection = true;
}

void CDepthShadowContext::Render(CRenderer* renderer)
{
    (void)renderer;
    if (!m_HasProjection)
    {
        return;
    }
    // Every path that applies the shadow camera must reach the restore below, or later drawing
    // would keep the light's view.
    ApplyShadowCamera();
    m_Groups.Draw(m_Entities, m_ZMaterial, m_PunchThroughZMaterial, m_FloatMaps);
    RestoreSavedCamera();
}

} // namespace Kavu

namespace KavuDx9
{

namespace Gfx = JxHost::Gfx;

namespace
{

// Null when there is no render interface or it is of another type, so each caller has to test the
// result.
CRenderInterface* DepthShadowRi()
{
    return dynamic_cast<CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
}

// Takes the pointer by reference and clears it, so a repeated call releases nothing twice.
void DropSurface(Gfx::Surface*& surface)
{
    if (surface != nullptr)
    {
        surface->Release();
        surface = nullptr;
    }
}

} // namespace

CDepthShadowContext::~CDepthShadowContext()
{
    ReleaseSurfaces();
}

void CDepthShadowContext::ReleaseSurfaces()
{
    DropSurface(m_SavedSurface);
    DropSurface(m_DepthSurface);
}

void CDepthShadowContext::CreateResources()
{
    // Must run first, since it settles the m_MapSize used below.
    Kavu::CDepthShadowContext::CreateResources();
    if (m_FloatMaps)
    {
        Kavu::SubmitRenderCommand<CDepthShadowContextCreateDepth>(this);
        return;
    }
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    // An existing dummy target is kept, so calling this again does not create a second one.
    if (textures == nullptr || m_DummyTarget.GetDescriptor() != nullptr)
    {
        return;
    }
    Kavu::CLightManager* manager = Kavu::CLightManager::GetInstance();
    const Kavu::CShadowMapPool* pool = manager != nullptr ? manager->GetShadowMapPool() : nullptr;
    // Direct3D 9 needs a colour target bound even for depth-only drawing. With a pool, the dummy
    // takes the pool's largest width and height so that one target serves all its maps; the lower
    // limit of 1 avoids an empty texture.
    const u32 w = pool != nullptr ? pool->GetMaxWidth() : m_MapSize;
    const u32 h = pool != nullptr ? pool->GetMaxHeight() : m_MapSize;
    textures->CreateRenderTargetTexture("_dummy_z", true, std::max(1u, w), std::max(1u, h),
                                        Kavu::SHADOW_FORMAT_NULL_COLOUR, false, false, &m_DummyTarget);
}

void CDepthShadowContext::CreateDeviceObjects()
{
    CRenderInterface* ri = DepthShadowRi();
    // Only the float layout needs a separate depth surface, and one that already exists is kept.
    if (!m_FloatMaps || ri == nullptr || ri->GetDevice() == nullptr || m_DepthSurface != nullptr)
    {
        return;
    }
    Gfx::Ref<Gfx::Surface> surface;
    ri->CheckError(
        __FILE__, __LINE__,
        s32(ri->GetDevice()->CreateDepthStencilSurface(m_MapSize, m_MapSize, Gfx::Format::D24S8, 0, &surface)),
        "CreateDepthStencilSurface(%d, %d, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_DepthSurface, 0)",
        int(m_MapSize), int(m_MapSize));
    // Detach hands the reference over to m_DepthSurface, which ReleaseSurfaces later gives back.
    m_DepthSurface = surface.Detach();
}

void CDepthShadowContext::ReleaseDeviceObjects()
{
    ReleaseSurfaces();
}

// Passing keepDepth as true draws on top of what the map already holds; otherwise depth is
// cleared, and in the float layout the colour as well.
void CDepthShadowContext::BeginRender(bool keepDepth)
{
    CRenderInterface* ri = DepthShadowRi();
    Gfx::Texture* map = DeviceTextureOf(m_ShadowTexture.GetTexture());
    if (ri == nullptr || map == nullptr)
    {
        return;
    }
    // The map may still be bound for sampling from earlier drawing, and Direct3D 9 does not
    // support reading a texture while rendering to it.
    ri->UnbindTextures();
    // Gives back a surface left from an earlier call that had no matching EndRender.
    DropSurface(m_SavedSurface);
    m_SavedSurface = ri->GetBoundDepthSurface();
    if (m_SavedSurface != nullptr)
    {
        // The context holds its own reference so that the surface stays alive until EndRender
        // binds it again.
        m_SavedSurface->AddRef();
    }
    Kavu::CTextureHandle mapView(m_ShadowTexture.GetTexture());
    if (m_DepthSurface != nullptr)
    {
        ri->SetBoundDepthSurface(m_DepthSurface);
        // The far depth is 1 in every channel of the float map.
        m_SavedClearColour = ri->m_ClearColour;
        ri->m_ClearColour = 0xFFFFFFFFu;
        ri->BeginRenderToTexture(&mapView, !keepDepth);
        // The interface's clear colour is shared state, so it is changed only around this one
        // call.
        ri->m_ClearColour = m_SavedClearColour;
    }
    else
    {
        // Here the map is itself the depth buffer: its top level is bound as the depth surface,
        // and the dummy only fills the colour slot, uncleared.
        Gfx::Ref<Gfx::Surface> own;
        map->GetSurfaceLevel(0, &own);
        ri->SetBoundDepthSurface(own.Get());
        Kavu::CTextureHandle dummy(m_DummyTarget.GetTexture());
        ri->BeginRenderToTexture(&dummy, false);
    }
    if (!keepDepth)
    {
        ri->ClearDepth();
    }
    Kavu::CLightManager* manager = Kavu::CLightManager::GetInstance();
    if (manager != nullptr && manager->GetShadowMapPool() != nullptr)
    {
        // The pool's dummy target can be larger than the map.
        const u32 w = map->Width(), h = map->Height();
        // A 512 x 512 map under a 1024 x 1024 dummy gets a viewport of 512 x 512 with aspect 1. It
        // has to be set after the target is bound so that it replaces the target's full size.
        ri->m_CurrentViewport = Kavu::SViewport{0, 0, w, h, 0.0f, 1.0f, f32(w) / f32(std::max(1u, h))};
        ri->ApplyViewport();
    }
}

void CDepthShadowContext::EndRender()
{
    CRenderInterface* ri = DepthShadowRi();
    if (ri == nullptr)
    {
        return;
    }
    // The texture pass is closed before the old depth surface is bound again; the reference taken
    // in BeginRender is dropped last.
    ri->EndRenderToTexture(false);
    if (m_SavedSurface != nullptr)
    {
        ri->SetBoundDepthSurface(m_SavedSurface);
        DropSurface(m_SavedSurface);
    }
}

// Frees the textures only; the device surfaces go through ReleaseDeviceObjects or the destructor.
void CDepthShadowContext::ReleaseResources()
{
    Kavu::CDepthShadowContext::ReleaseResources();
    m_DummyTarget.Release();
}

} // namespace KavuDx9
