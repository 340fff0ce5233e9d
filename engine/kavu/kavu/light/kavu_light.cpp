/*
 * Implements scene lights and the copy of their state that rendering uses. PrepareRender builds
 * the render data once, with a shadow context if the light casts shadows. Later changes reach it
 * through Update, which recomputes matrix and bound and submits a command holding a snapshot of
 * the light; Execute writes that snapshot into the render data. The remaining code covers
 * streaming, cloning, bounds, spherical harmonics and light boxes, and a variant whose intensity
 * and colour are exposed as settings.
 */
#include "kavu/light/kavu_light.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream_floats.h"
#include "kavu/display/kavu_display_services.h"
#include "kavu/extra/kavu_extra_entities.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_shadow_context.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderdata/kavu_render_data_factory.h"

#include <cmath>
#include <cstring>

namespace Kavu
{

namespace
{

CKVector3 Row(const CKMatrix4x3& m, int row)
{
    return CKVector3(m(row, 0), m(row, 1), m(row, 2));
}

} // namespace

// ---- light ------------------------------------------------------------------------------

CLight::CLight()
{
    m_Bound.m_Centre = CKVector3();
    m_Bound.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
    SetNotifySceneOnMove(true);
}

CLight::~CLight()
{
    // The render data holds a plain pointer to the shadow context, so it is deleted first.
    delete m_RenderData;
    m_RenderData = nullptr;
    delete m_ShadowContext;
    m_ShadowContext = nullptr;
}

bool CLight::Save(CKStream* stream)
{
    const SLightProperties& p = m_Block;
    return CNode::Save(stream) && KStreamWriteU32(stream, p.m_Priority) && KStreamWriteU8(stream, p.m_Visible) &&
           KStreamWriteFloat(stream, p.m_Range) && KStreamWriteFloat(stream, p.m_FalloffStart) &&
           KStreamWriteU32(stream, p.m_Kind) && KStreamWriteFloat(stream, p.m_InnerAngle) &&
           KStreamWriteFloat(stream, p.m_OuterAngle) && m_ProjectorTexture.Save(stream) &&
           KStreamWriteFloats(stream, p.m_Colour, 4) && KStreamWriteFloats(stream, p.m_Attenuation, 3) &&
           KStreamWriteFloat(stream, p.m_Intensity) && KStreamWriteU8(stream, p.m_CastShadows) &&
           KStreamWriteFloats(stream, p.m_SecondaryColour, 4) && KStreamWriteU32(stream, p.m_LightingChannels) &&
           KStreamWriteU32(stream, p.m_ShadowMapSize) && KStreamWriteFloat(stream, p.m_ShadowBias) &&
           KStreamWriteFloat(stream, p.m_ShadowNear) && KStreamWriteU32(stream, m_LightBoxHash);
}

bool CLight::Load(CKStream* stream)
{
    // Fields are read into local copies and stored only after every read has worked, so a short
    // stream leaves the light's own properties as they were. The CNode part may have changed by
    // then.
    SLightProperties p = m_Block;
    TTextureHandle projector;
    u32 boxHash = 0;
    if (!CNode::Load(stream) || !KStreamReadU32(stream, &p.m_Priority) || !KStreamReadU8(stream, &p.m_Visible) ||
        !KStreamReadFloat(stream, &p.m_Range) || !KStreamReadFloat(stream, &p.m_FalloffStart) ||
        !KStreamReadU32(stream, &p.m_Kind) || !KStreamReadFloat(stream, &p.m_InnerAngle) ||
        !KStreamReadFloat(stream, &p.m_OuterAngle) || !projector.Load(stream) ||
        !KStreamReadFloats(stream, p.m_Colour, 4) || !KStreamReadFloats(stream, p.m_Attenuation, 3) ||
        !KStreamReadFloat(stream, &p.m_Intensity) || !KStreamReadU8(stream, &p.m_CastShadows) ||
        !KStreamReadFloats(stream, p.m_SecondaryColour, 4) || !KStreamReadU32(stream, &p.m_LightingChannels) ||
        !KStreamReadU32(stream, &p.m_ShadowMapSize) || !KStreamReadFloat(stream, &p.m_ShadowBias) ||
        !KStreamReadFloat(stream, &p.m_ShadowNear) || !KStreamReadU32(stream, &boxHash))
    {
        return false;
    }
    m_Block = p;
    m_ProjectorTexture = projector;
    m_LightBoxHash = boxHash;
    RefreshDominant();
    return true;
}

// A light is dominant when "Dominant" occurs anywhere in its property string or name, with exact
// letter case. Both come from the node, so this runs after CNode::Load and again in PrepareRender.
void CLight::RefreshDominant()
{
    const char* properties = GetPropertyString();
    const char* name = GetName();
    const bool dominant = (properties != nullptr && std::strstr(properties, "Dominant") != nullptr) ||
                          (name != nullptr && std::strstr(name, "Dominant") != nullptr);
    m_Dominant = dominant ? 1 : 0;
}

// Does its work once; later calls return at the first test. The order matters: the dominant flag
// decides which shadow context is made, and the world matrix has to be current before the bound is
// computed from it.
void CLight::PrepareRender(u32 argument)
{
    (void)argument;
    if (m_RenderData != nullptr)
    {
        return;
    }
    CRenderDataFactory* factory = CRenderDataFactory::GetInstance();
    m_RenderData =
        factory != nullptr ? factory->CreateLightRenderData(this) : new (std::nothrow) CLightRenderData(this);
    if (m_RenderData == nullptr)
    {
        return;
    }
    RefreshDominant();
    m_RenderData->SetNamed(this);
    m_RenderData->SetProperties(m_Block);
    m_RenderData->GetProjectorTexture() = m_ProjectorTexture;
    m_RenderData->m_UserValue = GetUserValue();
    m_RenderData->m_Dominant = m_Dominant;
    UpdateWorldMatrix();
    m_RenderData->m_WorldMatrix = GetWorldMatrix();
    m_Bound = ComputeBound();
    m_RenderData->m_Bound = m_Bound;
    if (m_LightBox != nullptr)
    {
        m_RenderData->m_HasLightBox = 1;
        m_RenderData->m_LightBoxBound = GetLightBoxBound(this);
    }
    if (m_Block.m_Kind == LIGHT_KIND_SPOT)
    {
        m_RenderData->m_Direction = m_RenderData->GetDirection();
    }
    if (m_Block.m_CastShadows != 0 && m_Block.m_ShadowContextSuppressed == 0 && m_ShadowContext == nullptr)
    {
        m_ShadowContext = CreateShadowContext();
        if (m_ShadowContext != nullptr)
        {
            m_ShadowContext->CreateResources();
        }
        m_RenderData->m_ShadowContext = m_ShadowContext;
    }
}

void CLight::SetVisible(bool visible, bool recursive)
{
    CNode::SetVisible(visible, recursive);
    // Kept in the property block as well, so that the next Update carries it to the render data.
    m_Block.m_Visible = visible ? 1 : 0;
}

// Gives up the texture and shadow resources at once but only queues the delete. The destructor
// frees the shadow context object and the render data later.
void CLight::Destroy()
{
    m_ProjectorTexture.Release();
    if (m_ShadowContext != nullptr)
    {
        m_ShadowContext->ReleaseResources();
    }
    QueueDeferredDelete(this);
}

CNode* CLight::Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName)
{
    CNode* node = CNode::Clone(sourceActor, destActor, flags, newName);
    CLight* clone = node != nullptr && node->IsKindOf(ClassType) ? static_cast<CLight*>(node) : nullptr;
    if (clone == nullptr)
    {
        return node;
    }
    // Takes over all properties except the two shadow settings, which keep the values that the
    // clone already had. If the base clone is null or not a light, it was returned unchanged
    // above.
    SLightProperties& to = clone->m_Block;
    const u8 castShadows = to.m_CastShadows;
    const u8 suppressed = to.m_ShadowContextSuppressed;
    to = m_Block;
    to.m_CastShadows = castShadows;
    to.m_ShadowContextSuppressed = suppressed;
    clone->m_ProjectorTexture = m_ProjectorTexture;
    return clone;
}

void CLight::DeleteRenderData(u32 a, u32 b)
{
    if (m_RenderData != nullptr)
    {
        m_RenderData->OnDelete(a, b);
    }
}

// Ordinary lights get a context of their own, with a flag for spot lights. A dominant light gets
// the global one, or null when there is no manager or global shadows are off, so callers must
// accept null.
CShadowContext* CLight::CreateShadowContext()
{
    CDisplayServices* services = GetDisplayServices();
    if (m_Dominant == 0)
    {
        return services->CreateShadowContext(this, m_Block.m_Kind == LIGHT_KIND_SPOT);
    }
    CLightManager* manager = CLightManager::GetInstance();
    if (manager != nullptr && manager->IsGlobalShadowEnabled())
    {
        return services->CreateGlobalShadowContext(this);
    }
    return nullptr;
}

// Writes 27 floats, nine coefficients for each of three colour channels: channel 2, coefficient 3
// is out[21]. They are cleared first, so a point at the light's position or beyond its range gets
// all zeros.
void CLight::ComputeSH(f32* out, const CKVector3& point)
{
    std::memset(out, 0, sizeof(f32) * 27);
    // Direction from the point towards the light; directional lights use
    // their stored direction.
    CKVector3 d =
        m_Block.m_Kind == LIGHT_KIND_DIRECTIONAL ? Row(GetWorldMatrix(), 2) : GetWorldMatrix().GetTranslation() - point;
    const f32 length = d.Length();
    // Written as a negated comparison so that a NaN length is caught too.
    if (!(length > LIGHT_EPSILON))
    {
        return;
    }
    d = d * (1.0f / length);
    f32 scale = m_Block.m_Intensity;
    if (m_Block.m_Kind != LIGHT_KIND_DIRECTIONAL)
    {
        // Constant, linear and quadratic falloff. With {1, 0, 0.5} at distance 2 the divisor is 1
        // + 0 + 2 = 3. A divisor near zero or below leaves the intensity as it is.
        const f32 att =
            m_Block.m_Attenuation[0] + m_Block.m_Attenuation[1] * length + m_Block.m_Attenuation[2] * length * length;
        scale = att > LIGHT_EPSILON ? scale / att : scale;
        if (m_Block.m_Range > LIGHT_EPSILON && length > m_Block.m_Range)
        {
            return;
        }
    }
    // Real spherical harmonics of bands 0 to 2 in the engine's order.
    const f32 basis[9] = {
        0.282095f,
        0.488603f * d.y,
        0.488603f * d.z,
        0.488603f * d.x,
        1.092548f * d.x * d.y,
        1.092548f * d.y * d.z,
        0.315392f * (3.0f * d.z * d.z - 1.0f),
        1.092548f * d.x * d.z,
        0.546274f * (d.x * d.x - d.y * d.y),
    };
    for (u32 c = 0; c < 3; ++c)
    {
        for (u32 k = 0; k < 9; ++k)
        {
            out[c * 9 + k] = basis[k] * m_Block.m_Colour[c] * scale;
        }
    }
}

CAabb CLight::ComputeBound()
{
    CAabb bound;
    const CKMatrix4x3& world = GetWorldMatrix();
    const CKVector3 p = world.GetTranslation();
    switch (m_Block.m_Kind)
    {
    case LIGHT_KIND_SPOT:
    {
        const f32 range = m_Block.m_Range;
        // The spot points along its negative z row, and the outer angle is measured from that axis
        // in radians. At 0.785 (45 degrees) and range 10, r is about 10, so the far corners lie 10
        // units to each side. The five points enclose the cone in a pyramid.
        const f32 r = std::tan(m_Block.m_OuterAngle) * range;
        const CKVector3 x = Row(world, 0), y = Row(world, 1), z = Row(world, 2);
        const CKVector3 end = p - z * range;
        bound.AddPoint(p);
        bound.AddPoint(end + x * r + y * r);
        bound.AddPoint(end + x * r - y * r);
        bound.AddPoint(end - x * r + y * r);
        bound.AddPoint(end - x * r - y * r);
        break;
    }
    case LIGHT_KIND_POINT:
        if (m_Block.m_Range > LIGHT_EPSILON)
        {
            bound.m_Centre = p;
            bound.m_HalfSize = CKVector3(m_Block.m_Range, m_Block.m_Range, m_Block.m_Range);
            break;
        }
        // A point light without a range reaches everywhere, so it takes the scene's bound just as
        // a directional light does.
        [[fallthrough]];
    case LIGHT_KIND_DIRECTIONAL:
        if (CLightManager* manager = CLightManager::GetInstance())
        {
            bound = manager->GetSceneBound();
        }
        break;
    default:
        break;
    }
    return bound;
}

// Without render data there is nothing to update, and PrepareRender will copy the current state
// when it runs. Matrix and bound are refreshed before the command is built, because its
// constructor copies both.
void CLight::Update(CLight* light, bool notify)
{
    if (light == nullptr || light->m_RenderData == nullptr)
    {
        return;
    }
    light->UpdateWorldMatrix();
    light->m_Bound = light->ComputeBound();
    SubmitRenderCommand<CLightRenderCommandUpdate>(light, notify);
}

void CLight::SetAttenuationFromRange(CLight* light)
{
    SLightProperties& p = light->m_Block;
    p.m_Attenuation[0] = 1.0f;
    p.m_Attenuation[1] = 0.0f;
    const bool local = p.m_Kind == LIGHT_KIND_POINT || p.m_Kind == LIGHT_KIND_SPOT;
    // Chosen so that the divisor is 10 at 90 percent of the range: for range 10 the factor is 9 /
    // 81 = 0.111, and at distance 9 that gives 1 + 0.111 * 81 = 10. Other kinds, or a range of 0
    // or less, get no falloff.
    p.m_Attenuation[2] = p.m_Range > 0.0f && local ? 9.0f / (0.81f * p.m_Range * p.m_Range) : 0.0f;
}

void CLight::SetLightBox(CLight* light, CLightBox* box)
{
    light->m_LightBox = box;
    // The hash ignores letter case. It is what Save writes, as the box pointer itself is not
    // streamed.
    light->m_LightBoxHash = box != nullptr ? KCRC32StringNoCase(box->GetName()) : 0;
}

// Without a box the result is a unit box at the origin, which looks like a real one. Users have to
// go by the m_HasLightBox flag.
CAabb CLight::GetLightBoxBound(CLight* light)
{
    CAabb bound;
    if (light->m_LightBox == nullptr)
    {
        bound.m_Centre = CKVector3();
        bound.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
        return bound;
    }
    const CKMatrix4x3& m = light->m_LightBox->GetObjectMatrix();
    bound.m_Centre = light->m_LightBox->m_Box.m_Centre.TransformByMatrix(m);
    bound.m_HalfSize = CAabb::RotateHalfSize(light->m_LightBox->m_Box.m_HalfSize, m);
    return bound;
}

// Turns channel numbers into a bit mask: "LightingChannels=1,3" gives bits 0 and 2, so 5. Without
// the key, or without '=' on its line, all channels are on; with '=' but no number the mask is 0.
u32 CLight::ParseLightingChannels(const char* text)
{
    const char* key = text != nullptr ? std::strstr(text, "LightingChannels") : nullptr;
    if (key == nullptr)
    {
        return 0xFFFFFFFFu;
    }
    const char* at = key + std::strlen("LightingChannels");
    while (*at != 0 && *at != '\n' && *at != '=')
    {
        ++at;
    }
    if (*at != '=')
    {
        return 0xFFFFFFFFu;
    }
    u32 mask = 0;
    for (++at; *at != 0 && *at != '\n';)
    {
        if (*at < '0' || *at > '9')
        {
            ++at;
            continue;
        }
        u32 n = 0;
        for (; *at >= '0' && *at <= '9'; ++at)
        {
            n = n * 10 + u32(*at - '0');
        }
        // Channels count from 1 and wrap at 32: 33 sets bit 0 again, and 0 sets bit 31.
        mask |= 1u << ((n - 1) & 31u);
    }
    return mask;
}

// ---- update command -----------------------------------------------------------------------

CLightRenderCommandUpdate::CLightRenderCommandUpdate(CLight* light, bool notify)
    : CRenderCommand(RENDER_COMMAND_DELETE), m_Target(light->GetRenderData()), m_Block(light->GetProperties()),
      m_ProjectorTexture(light->GetProjectorTexture()), m_World(light->GetWorldMatrix()), m_Bound(light->GetBound()),
      m_LightBoxBound(CLight::GetLightBoxBound(light)), m_UserValue(light->GetUserValue()), m_Notify(notify ? 1 : 0),
      m_HasLightBox(light->GetLightBox() != nullptr ? 1 : 0), m_Dominant(light->IsDominant() ? 1 : 0)
{
}

// Works only on the values copied when the command was built, so the light may change in the
// meantime. The render data itself is held by pointer and must still exist.
void CLightRenderCommandUpdate::Execute()
{
    CLightRenderData* target = m_Target;
    target->SetProperties(m_Block);
    target->GetProjectorTexture() = m_ProjectorTexture;
    target->m_WorldMatrix = m_World;
    target->m_Bound = m_Bound;
    target->m_UserValue = m_UserValue;
    target->m_HasLightBox = m_HasLightBox;
    target->m_LightBoxBound = m_LightBoxBound;
    target->m_Dominant = m_Dominant;
    if (m_Notify != 0)
    {
        if (CLightManager* manager = CLightManager::GetInstance())
        {
            manager->UpdateLight(target);
        }
    }
    if (m_Block.m_Kind == LIGHT_KIND_SPOT || m_Block.m_Kind == LIGHT_KIND_DIRECTIONAL)
    {
        target->m_Direction = target->GetDirection();
    }
}

// ---- light with settings ----------------------------------------------------------------

CLightEx::CLightEx()
{
    BindSettings();
}

// The parameters refer to the light's own property block, not to copies, so writing one changes
// the light directly. If both names are already there, nothing is bound again.
void CLightEx::BindSettings()
{
    CBaseSettings& settings = GetSettings();
    if (settings.Find(KCRC32String("intensity")) != nullptr && settings.Find(KCRC32String("color")) != nullptr)
    {
        return;
    }
    settings.Reset(2);
    settings.AddParameter("intensity", &m_Block.m_Intensity, PARAMETER_FLOAT, 1);
    settings.AddParameter("color", m_Block.m_Colour, PARAMETER_FLOAT, 4);
}

void CLightEx::UpdateRenderData()
{
    // The parameters point at the light's own storage: the animated values
    // are already in the property block.
    CLight::Update(this, false);
}

} // namespace Kavu
