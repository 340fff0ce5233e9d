// The shader layer's render data: materials drawn through their effect and
// lens flares drawn through "lens_flare", and the shader factory.
#include "jx_core/names/jx_crc32.h"
#include "kavu/buffer/kavu_buffer_render_data.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderdata/kavu_render_data_factory.h"

#include <cstdio>
#include <new>

namespace KavuHD
{

namespace
{
constexpr u32 HASH_USE_FILTER_TEXTURE = KCRC32::Hash("UseFilterTexture");
constexpr u32 HASH_FILTER_TEXTURE = KCRC32::Hash("FilterTexture");
constexpr u32 HASH_COEFFS = KCRC32::Hash("Coeffs");

const Kavu::SEffectDrawContext g_EmptyContext;
const Kavu::SEffectDrawContext* g_Context = nullptr;

Kavu::CResourceManager<Kavu::CEffect>* Effects()
{
    return Kavu::CResourceManager<Kavu::CEffect>::GetInstance();
}

u32 EffectKey(const char* name)
{
    Kavu::CResourceManager<Kavu::CEffect>* effects = Effects();
    return effects != nullptr && name != nullptr && name[0] != '\0' ? effects->GetKey(name, Kavu::CLASS_TAG_RESOURCE)
                                                                    : 0;
}
} // namespace

void SetEffectDrawContext(const Kavu::SEffectDrawContext* context)
{
    g_Context = context;
}

const Kavu::SEffectDrawContext& GetEffectDrawContext()
{
    return g_Context != nullptr ? *g_Context : g_EmptyContext;
}

// ---- materials -------------------------------------------------------------------

CMaterialRenderData::CMaterialRenderData(Kavu::IMaterial* material)
    : Kavu::CMaterialRenderData(material), m_Effect(material != nullptr ? EffectKey(material->GetEffectName()) : 0)
{
}

Kavu::CEffect* CMaterialRenderData::GetEffect() const
{
    Kavu::CResourceManager<Kavu::CEffect>* effects = Effects();
    const u32 key = m_OverrideEffect != 0 ? m_OverrideEffect : m_Effect;
    return effects != nullptr && key != 0 ? effects->Get(key) : nullptr;
}

u32 CMaterialRenderData::GetPassCount() const
{
    Kavu::CEffect* effect = GetEffect();
    return effect != nullptr ? effect->GetPassCount() : 0;
}

bool CMaterialRenderData::IsPassEnabled(u32 pass) const
{
    Kavu::CEffect* effect = GetEffect();
    if (effect == nullptr || pass >= effect->GetPassCount())
    {
        return false;
    }
    return m_Binding != nullptr && effect->IsPassEnabled(*m_Binding, pass);
}

bool CMaterialRenderData::BeginPass(u32 pass, u32 flags, u32* state)
{
    m_CanDraw = false;
    Kavu::CEffect* effect = GetEffect();
    if (effect == nullptr || m_Binding == nullptr || !IsPassEnabled(pass))
    {
        return false;
    }
    u32 cursor = state != nullptr ? *state : 0;
    Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
    if ((flags & Kavu::DRAW_NO_MATERIAL_STATES) == 0 && cursor == 0)
    {
        ApplyStates();
    }
    if (ri != nullptr)
    {
        // The pass compares its states with the interface's.
        Kavu::SEffectStateCache& cache = Kavu::GetEffectStateCache();
        cache.m_Blend = u32(ri->m_BlendingMode);
        cache.m_Cull = u32(ri->m_CullingMode);
        cache.m_DepthWrite = ri->m_DepthWrite;
        cache.m_DepthTest = ri->m_DepthTest;
    }
    const bool done = effect->Apply(*m_Binding, pass, flags, &cursor, GetEffectDrawContext());
    if (state != nullptr)
    {
        *state = cursor;
    }
    m_CanDraw = effect->IsDrawable();
    return done;
}

// ---- lens flares --------------------------------------------------------------------

CLensFlareRenderData::CLensFlareRenderData(const Kavu::SLensFlareValues& values)
    : Kavu::CLensFlareRenderData(values), m_Effect(EffectKey("lens_flare"))
{
}

void CLensFlareRenderData::Begin(const Kavu::SLensFlareState& state)
{
    Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
    if (ri != nullptr)
    {
        ri->Enter2D();
    }
    m_Effect = EffectKey("lens_flare");
    Kavu::CResourceManager<Kavu::CEffect>* effects = Effects();
    Kavu::CEffect* effect = effects != nullptr && m_Effect != 0 ? effects->Get(m_Effect) : nullptr;
    if (effect == nullptr)
    {
        return;
    }
    const bool filter =
        state.m_FilterTexture != nullptr && state.m_FilterTexture->GetTexture() != nullptr && UsesFiltering();
    effect->SetValue(HASH_USE_FILTER_TEXTURE, u8(filter ? 1 : 0));
    if (filter)
    {
        effect->SetTexture(HASH_FILTER_TEXTURE, state.m_FilterTexture);
        effect->SetValue(HASH_COEFFS, state.m_Coeffs);
        return;
    }
    // The effect is shared: a flare without the filter must not keep the
    // coefficients a filtered one left.
    const f32 plain[2] = {1.0f, 0.0f};
    effect->SetValue(HASH_COEFFS, plain);
}

void CLensFlareRenderData::End()
{
    Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
    if (ri != nullptr)
    {
        ri->Leave2D();
    }
}

void CLensFlareRenderData::Draw(const Kavu::CSprite2D& sprite, Kavu::CTextureHandle* texture)
{
    auto* ri = dynamic_cast<KavuHD::CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
    if (ri == nullptr)
    {
        return;
    }
    // The sprite's own vertex order and half-pixel shift, as the sprite
    // batch draws it.
    Kavu::CSprite2D corners = sprite;
    Kavu::SSpriteVertex quad[4];
    corners.BuildVertices(quad);
    const u32 colour = sprite.GetColour();
    ri->DrawSpritesWithEffect(quad, 1, texture, (colour >> 24) < 255, sprite.GetBlendingMode(), m_Effect);
}

// ---- the factory -------------------------------------------------------------------

Kavu::CMaterialRenderData* CRenderDataFactory::CreateMaterialRenderData(Kavu::IMaterial* material)
{
    return new (std::nothrow) CMaterialRenderData(material);
}

Kavu::CLensFlareRenderData* CRenderDataFactory::CreateLensFlareRenderData(const Kavu::SLensFlareValues& values)
{
    return new (std::nothrow) CLensFlareRenderData(values);
}

} // namespace KavuHD

namespace Kavu
{

CMaterialRenderData* CRenderDataFactory::CreateMaterialRenderData(IMaterial* material)
{
    return new (std::nothrow) CMaterialRenderData(material);
}

CFaceBufferRenderData* CRenderDataFactory::CreateFaceBufferRenderData(CFaceBufferBase* faceBuffer)
{
    return NewPortableFaceBufferRenderData(faceBuffer);
}

CVertexBufferRenderData* CRenderDataFactory::CreateVertexBufferRenderData(CVertexBufferBase* vertexBuffer)
{
    return NewPortableVertexBufferRenderData(vertexBuffer);
}

CSequenceBufferRenderData* CRenderDataFactory::CreateSequenceBufferRenderData(CSequenceBufferBase* sequenceBuffer)
{
    return new (std::nothrow) CSequenceBufferRenderData(sequenceBuffer);
}

CEntityRenderData* CRenderDataFactory::CreateEntityRenderData(CEntity* entity)
{
    return new (std::nothrow) CEntityRenderData(entity);
}

CGeometrySkinRenderData* CRenderDataFactory::CreateGeometrySkinRenderData(CGeometryMesh* geometry)
{
    return new (std::nothrow) CGeometrySkinRenderData(geometry);
}

CGeometryMeshRenderData* CRenderDataFactory::CreateGeometryMeshRenderData(CGeometryMesh* geometry)
{
    return new (std::nothrow) CGeometryMeshRenderData(geometry);
}

CLightRenderData* CRenderDataFactory::CreateLightRenderData(CLight* light)
{
    return new (std::nothrow) CLightRenderData(light);
}

CEntityParticlePyroRenderData* CRenderDataFactory::CreateEntityParticlePyroRenderData(CEntity* entity)
{
    return new (std::nothrow) CEntityParticlePyroRenderData(entity);
}

CLensFlareRenderData* CRenderDataFactory::CreateLensFlareRenderData(const SLensFlareValues& values)
{
    return new (std::nothrow) CLensFlareRenderData(values);
}

} // namespace Kavu
