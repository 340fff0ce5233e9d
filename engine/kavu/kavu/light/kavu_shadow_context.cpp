/*
 * Draws a light's casters as flat shapes from a camera placed along the light, and builds the
 * matrix that maps world points into that picture. A frame runs Reset, then AddCaster for each
 * caster, then Render, which frames the camera, swaps it into the render interface, draws and
 * swaps the old one back. AddCaster gathers bounds and a sum of centres in the light's view plane;
 * UpdateCamera turns these into the orthographic window. Casters are held as plain pointers and
 * must live until the next Reset or their removal.
 */
#include "kavu/light/kavu_shadow_context.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/light/kavu_light.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstring>

namespace Kavu
{

namespace
{

// Made on the game and the loading thread alike: atomic, so two contexts
// made at once never share a material.
std::atomic<u32> g_ShadowMaterialCounter{0};

// Rows 0 and 1 of a camera's world matrix serve below as the u and v axes of the light's view
// plane.
CKVector3 RowOf(const CKMatrix4x3& m, u32 row)
{
    return CKVector3(m.m[row * 3], m.m[row * 3 + 1], m.m[row * 3 + 2]);
}

// The context's own material is touched by the render thread only once
// made: its settings and its render-side copy take the value together.
void WriteShadowMaterialValue(CMaterialRenderData* data, const char* name, const void* value, u32 size)
{
    CMaterialSettingsBinding* binding = data != nullptr ? data->GetBinding() : nullptr;
    CMaterialSettings* settings = binding != nullptr ? binding->GetSettings() : nullptr;
    CParameter* parameter = settings != nullptr ? settings->FindByHash(KCRC32String(name)) : nullptr;
    // An unknown name, or a parameter reaching past the end of the block, is skipped without an
    // error.
    if (parameter == nullptr || size_t(parameter->m_Offset) + parameter->m_ByteSize > binding->GetBlock().size())
    {
        return;
    }
    // Zero filled, so a value shorter than its parameter gets zero bytes behind it: a 1-byte
    // switch written to a 4-byte parameter leaves no stale bytes. At most 64 bytes are written.
    u8 padded[64] = {};
    std::memcpy(padded, value, std::min<size_t>({size, parameter->m_ByteSize, sizeof padded}));
    const u32 bytes = std::min<u32>(parameter->m_ByteSize, sizeof padded);
    settings->SetValue(*parameter, padded, bytes);
    std::memcpy(binding->GetValue(*parameter), padded, bytes);
    binding->SetDirty(true);
}

} // namespace

// Given render data wins over the light's own; with neither, the axis falls back to +z. Reset and
// CreateMaterial are virtual, but called from here they run this class's versions, so a derived
// class must do its own setup in its own constructor.
CShadowContext::CShadowContext(CLight* light, CLightRenderData* data)
    : m_Light(light), m_LightData(data != nullptr ? data : (light != nullptr ? light->GetRenderData() : nullptr)),
      m_Entities(CASTER_CAPACITY, MAX_CASTERS), m_Camera(std::make_unique<CCamera>())
{
    Reset();
    CFrustum& frustum = m_Camera->GetFrustum();
    frustum.m_YScaleFromDisplay = 0;
    frustum.SetAspect(1.0f);
    frustum.SetFovY(1.5707964f);
    frustum.m_Near = 1.0f;
    frustum.m_Far = 10000.0f;
    frustum.UpdateProjection();
    // Maps clip space to texture space: x from -1..1 to 0..1, and y likewise but flipped, so y = 1
    // lands on 0 and y = -1 on 1. Depth passes through unchanged.
    const f32 bias[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    std::memcpy(m_TextureBias.m, bias, sizeof bias);
    m_Extents = CKVector4();
    CreateMaterial();
}

CShadowContext::~CShadowContext() = default;

u32 CShadowContext::NextMaterialNumber()
{
    // fetch_add returns the value before the addition, hence the + 1. Relaxed order is enough
    // because only the number's uniqueness matters and no other data is published with it.
    return g_ShadowMaterialCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void CShadowContext::Reset()
{
    // An inverted window: the first caster's min and max replace all four values.
    m_CasterBounds = CKVector4(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    m_Centre = CKVector3();
    m_Entities.Clear();
}

CKVector3 CShadowContext::LightZAxis() const
{
    if (m_LightData == nullptr)
    {
        return CKVector3(0.0f, 0.0f, 1.0f);
    }
    return m_LightData->GetDirection();
}

// Projects the caster's bounding sphere onto the light's view plane and widens the window by it. A
// centre at u = 10 with box half size (1, 2, 2) has radius 3 and covers u from 7 to 13. The sphere
// keeps the window valid however the box is turned.
void CShadowContext::AddCaster(CEntityRenderData* caster)
{
    if (caster == nullptr)
    {
        return;
    }
    const CKVector3 d = LightZAxis();
    // Aimed at the origin only to obtain the plane's axes; UpdateCamera later moves the camera
    // along the same direction, so u and v stay comparable as long as the light does not turn in
    // between.
    m_Camera->SetPosition(d * -CAMERA_DISTANCE);
    m_Camera->LookAt(CKVector3(), 2, false);
    m_Camera->Update(0.0f);
    // A full list refuses the caster, and returning here keeps it out of the window and the centre
    // sum too.
    if (m_Entities.PushBack(caster) == nullptr)
    {
        return;
    }
    const CKMatrix4x3& world = m_Camera->GetWorldMatrix();
    const CKVector3 ax = RowOf(world, 0), ay = RowOf(world, 1);
    const CKVector3 centre = caster->GetBoxCentre();
    const f32 r = caster->GetBoxHalfSize().Length();
    const f32 u = centre.Dot(ax), v = centre.Dot(ay);
    m_CasterBounds.x = std::min(m_CasterBounds.x, u - r);
    m_CasterBounds.y = std::min(m_CasterBounds.y, v - r);
    m_CasterBounds.z = std::max(m_CasterBounds.z, u + r);
    m_CasterBounds.w = std::max(m_CasterBounds.w, v + r);
    // A running sum until UpdateCamera divides it by the number of casters.
    m_Centre += centre;
}

void CShadowContext::RemoveCaster(CEntityRenderData* caster)
{
    m_Entities.RemoveSwap(caster);
}

void CShadowContext::UpdateCamera()
{
    const u32 count = m_Entities.GetCount();
    if (count == 0)
    {
        return;
    }
    // Turns the sum into the mean in place, so this may run only once per Reset; a second call
    // would divide the mean again.
    m_Centre = m_Centre * (1.0f / f32(count));
    const CKMatrix4x3& world = m_Camera->GetWorldMatrix();
    const CKVector3 ax = RowOf(world, 0), ay = RowOf(world, 1);
    const f32 cu = m_Centre.Dot(ax), cv = m_Centre.Dot(ay);
    // The window is made relative to the mean, where the camera will look. Bounds of -1..13 with a
    // mean at u = 5 give left = -6 and right = 8, which reach the frustum as 6.1 and -8.1.
    const f32 left = m_CasterBounds.x - cu, right = m_CasterBounds.z - cu;
    const f32 bottom = m_CasterBounds.y - cv, top = m_CasterBounds.w - cv;
    m_Extents = CKVector4(bottom, left, right, top);
    m_Camera->SetPosition(m_Centre - LightZAxis() * CAMERA_DISTANCE);
    m_Camera->LookAt(m_Centre, 2, false);
    m_Camera->Update(0.0f);
    // The view mirrors x (and the window y): the bounds follow the frustum's
    // order left, top, right, bottom with the margin on every side.
    CFrustum& frustum = m_Camera->GetFrustum();
    frustum.SetOrthoBounds(WINDOW_MARGIN - left, bottom - WINDOW_MARGIN, -(right + WINDOW_MARGIN), top + WINDOW_MARGIN);
    frustum.UpdateProjection();
    frustum.UpdatePlanes();
    // Must come last, since it reads the view and projection just updated.
    BuildShadowMatrix();
}

void CShadowContext::BuildShadowMatrix()
{
    const CFrustum& frustum = m_Camera->GetFrustum();
    m_ShadowMatrix =
        CKMatrix4::Multiply(frustum.GetViewMatrix(), CKMatrix4::Multiply(frustum.GetProjectionMatrix(), m_TextureBias));
}

void CShadowContext::ApplyShadowCamera()
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri == nullptr)
    {
        return;
    }
    // There is one slot for the saved camera, so each call needs its RestoreSavedCamera before the
    // next; applying twice would save the shadow camera over the scene's.
    m_SavedCamera.CopyFrom(&ri->m_Camera);
    ri->m_Camera.CopyFrom(m_Camera.get());
    ri->ApplyCamera();
}

void CShadowContext::RestoreSavedCamera()
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri == nullptr)
    {
        return;
    }
    ri->m_Camera.CopyFrom(&m_SavedCamera);
    ri->ApplyCamera();
}

void CShadowContext::BeginRender(bool keepDepth)
{
    (void)keepDepth;
    UpdateCamera();
    ApplyShadowCamera();
}

void CShadowContext::EndRender()
{
    RestoreSavedCamera();
}

// Without a material no caster is drawn, yet the camera is still swapped in and back.
void CShadowContext::Render(CRenderer* renderer)
{
    (void)renderer;
    BeginRender(false);
    CMaterialRenderData* material = m_DefaultWhiteMaterialRenderData;
    if (material != nullptr && m_LightData != nullptr)
    {
        const u8 off = 0;
        WriteShadowMaterialValue(material, "DiffuseColor", m_LightData->m_Properties.m_SecondaryColour, 16);
        WriteShadowMaterialValue(material, "UseTexture", &off, 1);
        WriteShadowMaterialValue(material, "UseLighting", &off, 1);
    }
    for (CEntityRenderData* caster : m_Entities)
    {
        if (material == nullptr || !caster->IsShown() || (caster->m_RenderFlags & RENDER_FLAG_HIDDEN) != 0 ||
            caster->m_GeometryRenderData == nullptr)
        {
            continue;
        }
        // Kept so that the caster gets its own forced material back after the draw and later
        // passes do not see the shadow material.
        CMaterialRenderData* own = caster->m_ForcedMaterial;
        caster->ForceMaterial(material);
        caster->m_GeometryRenderData->Render(caster->m_ObjectMatrix, caster->m_InverseObjectMatrix,
                                             caster->m_RenderFlags | DRAW_WITH_MATERIAL,
                                             caster->m_GeometryRenderData->GetBuffers());
        caster->ForceMaterial(own);
    }
    EndRender();
}

void CShadowContext::DropTexture()
{
    m_ShadowTexture.Release();
    m_Borrowed = false;
}

void CShadowContext::SetShadowTexture(const TTextureHandle& texture)
{
    // The handle keeps a reference of its own while the texture is lent:
    // the lender may let its own go first without leaving this one dangling.
    DropTexture();
    m_ShadowTexture = texture;
    m_Borrowed = true;
}

void CShadowContext::ReleaseResources()
{
    DropTexture();
    // A key of 0 means no material, so a second call leaves the material alone. The key is cleared
    // even when the manager is already gone.
    if (m_Material != 0)
    {
        if (CMaterialManager* manager = CMaterialManager::Instance())
        {
            if (CMaterial* material = manager->Find(m_Material))
            {
                manager->Destroy(material);
            }
        }
        m_Material = 0;
        m_DefaultWhiteMaterialRenderData = nullptr;
    }
}

void CShadowContext::CreateMaterial()
{
    CMaterialManager* manager = CMaterialManager::Instance();
    // Drawn before the manager check, so a number is used up even when no material is made. The
    // number keeps names distinct, as in shadowStandard_kavu_intern_7.
    const u32 number = NextMaterialNumber();
    if (manager == nullptr)
    {
        return;
    }
    char name[64];
    std::snprintf(name, sizeof name, "shadowStandard_kavu_intern_%u", number);
    m_Material = manager->CreateByName(name, CLASS_TAG_MATERIAL);
    CMaterial* material = manager->Find(m_Material);
    if (material == nullptr)
    {
        m_Material = 0;
        return;
    }
    // One flat colour per caster: the built-in effect that draws in its
    // "DiffuseColor" alone (the standard effect's interface has none).
    material->SetEffectName(SHADOW_MATERIAL_EFFECT);
    // Binding comes after the effect is named and before the render data is fetched for drawing.
    material->BindEffect();
    m_DefaultWhiteMaterialRenderData = material->GetRenderData();
}

} // namespace Kavu
