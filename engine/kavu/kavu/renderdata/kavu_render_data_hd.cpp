// The shader layer's render data: materials drawn through their effect and
// lens flares drawn through "lens_flare", and the shader factory.
#include "jx_core/names/jx_crc32.h"
#include "kavu/buffer/kavu_buffer_render_data.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/display/kavu_display.h"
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
// Hashed at compile time, so that Begin names the flare effect's parameters by number and does no
// string work per flare.
constexpr u32 HASH_USE_FILTER_TEXTURE = KCRC32::Hash("UseFilterTexture");
constexpr u32 HASH_FILTER_TEXTURE = KCRC32::Hash("FilterTexture");
constexpr u32 HASH_COEFFS = KCRC32::Hash("Coeffs");

// Answers for a missing context, so that GetEffectDrawContext can hand out a reference in either
// case.
const Kavu::SEffectDrawContext g_EmptyContext;
const Kavu::SEffectDrawContext* g_Context = nullptr;

// The display's hidden maps: while show flag 3, 5 or 4 is off the
// material's diffuse, specular or normal switch reads off for one pass and
// comes back afterwards. A switch that changed marks the binding dirty on
// the way in and out, so that the pass selects its shaders for what it
// draws with.
class CHiddenMapSwitches
{
public:
    // Zeroes the switches inside the binding's own block. BeginPass keeps the object on its stack
    // round Apply, so the destructor puts the values back on leaving the scope.
    CHiddenMapSwitches(const Kavu::CDisplay* display, Kavu::CMaterialSettingsBinding& binding) : m_Binding(binding)
    {
        if (display == nullptr)
        {
            // With no display there are no flags to ask: m_Count stays 0 and the destructor has
            // nothing to do.
            return;
        }
        // One row per map kind. m_Forced and m_Saved hold three entries, so another row needs
        // larger arrays.
        static const SMap MAPS[] = {
            {Kavu::CDisplay::eShowDiffuseMaps, Kavu::CMaterialSettings::WK_USE_DIFFUSE_TEXTURE},
            {Kavu::CDisplay::eShowSpecularMaps, Kavu::CMaterialSettings::WK_USE_SPECULAR_TEXTURE},
            {Kavu::CDisplay::eShowNormalMaps, Kavu::CMaterialSettings::WK_USE_NORMAL_TEXTURE},
        };
        for (const SMap& map : MAPS)
        {
            u8* value = display->GetShowFlag(map.m_Flag) ? nullptr : Switch(map.m_Switch);
            // A switch that already reads 0 is not recorded. With the specular and normal maps
            // hidden on a material whose switches read 1 and 0, m_Count ends at 1 and only the
            // specular byte is saved.
            if (value != nullptr && *value != 0)
            {
                // The old byte is saved before it is overwritten, and m_Count moves on only once
                // both arrays have their entry.
                m_Saved[m_Count] = *value;
                m_Forced[m_Count++] = value;
                *value = 0;
            }
        }
        if (m_Count != 0)
        {
            m_Binding.SetDirty(true);
        }
    }
    ~CHiddenMapSwitches()
    {
        // The saved byte comes back as it was, since a switch may hold a nonzero value other than
        // 1.
        for (u32 i = 0; i < m_Count; ++i)
        {
            *m_Forced[i] = m_Saved[i];
        }
        if (m_Count != 0)
        {
            m_Binding.SetDirty(true);
        }
    }
    // A copy would write the saved bytes back a second time, perhaps after the binding had
    // changed.
    CHiddenMapSwitches(const CHiddenMapSwitches&) = delete;
    CHiddenMapSwitches& operator=(const CHiddenMapSwitches&) = delete;

private:
    struct SMap
    {
        u32 m_Flag;
        Kavu::CMaterialSettings::EWellKnown m_Switch;
    };
    // Finds the byte of one switch in the binding's values. Null means that the material has no
    // such switch, and the constructor then passes over it.
    u8* Switch(Kavu::CMaterialSettings::EWellKnown which)
    {
        Kavu::CMaterialSettings* settings = m_Binding.GetSettings();
        const Kavu::CParameter* p = settings != nullptr ? settings->GetWellKnown(which) : nullptr;
        // The type must be a bool, because a single byte is read and written. The offset must lie
        // inside the block: with 16 bytes, offset 15 passes and 16 is refused.
        if (p == nullptr || p->m_Type != Kavu::PARAM_BOOL || size_t(p->m_Offset) >= m_Binding.GetBlock().size())
        {
            return nullptr;
        }
        return m_Binding.GetValue(*p);
    }

    Kavu::CMaterialSettingsBinding& m_Binding;
    // Addresses of the binding's values, kept until the destructor: the block must not be
    // reallocated while Apply runs.
    u8* m_Forced[3] = {};
    u8 m_Saved[3] = {};
    u32 m_Count = 0;
};

Kavu::CResourceManager<Kavu::CEffect>* Effects()
{
    return Kavu::CResourceManager<Kavu::CEffect>::GetInstance();
}

// Key 0 stands for no effect. A missing manager, a null name and an empty name all give it, and
// the lookups below test for 0 before they ask the manager.
u32 EffectKey(const char* name)
{
    Kavu::CResourceManager<Kavu::CEffect>* effects = Effects();
    return effects != nullptr && name != nullptr && name[0] != '\0' ? effects->GetKey(name, Kavu::CLASS_TAG_RESOURCE)
                                                                    : 0;
}
} // namespace

// Stores the address only. The caller keeps the context alive until another one, or null, is set.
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

// Looks the effect up by key at each call and holds no pointer to it. An override key, when not 0,
// wins over the material's own; callers must expect null.
Kavu::CEffect* CMaterialRenderData::GetEffect() const
{
    Kavu::CResourceManager<Kavu::CEffect>* effects = Effects();
    const u32 key = m_OverrideEffect != 0 ? m_OverrideEffect : m_Effect;
    return effects != nullptr && key != 0 ? effects->Get(key) : nullptr;
}

// Without an effect the count is 0, so a loop over the passes simply does not run.
u32 CMaterialRenderData::GetPassCount() const
{
    Kavu::CEffect* effect = GetEffect();
    return effect != nullptr ? effect->GetPassCount() : 0;
}

// The range is tested before the effect is asked, and a material without a binding has no enabled
// pass.
bool CMaterialRenderData::IsPassEnabled(u32 pass) const
{
    Kavu::CEffect* effect = GetEffect();
    if (effect == nullptr || pass >= effect->GetPassCount())
    {
        return false;
    }
    return m_Binding != nullptr && effect->IsPassEnabled(*m_Binding, pass);
}

// Looks at the pass description alone: neither the binding nor whether the pass is enabled matters
// here.
bool CMaterialRenderData::IsPassLit(u32 pass) const
{
    Kavu::CEffect* effect = GetEffect();
    return effect != nullptr && pass < effect->GetPassCount() && effect->GetPass(pass).m_Lit != 0;
}

// Applies one pass and keeps its place in *state, which is read before Apply and written back
// after it. A caller that passes null starts from 0 each time.
bool CMaterialRenderData::BeginPass(u32 pass, u32 flags, u32* state)
{
    // Cleared first, so that an early return cannot leave the answer of the pass before.
    m_CanDraw = false;
    Kavu::CEffect* effect = GetEffect();
    if (effect == nullptr || m_Binding == nullptr || !IsPassEnabled(pass))
    {
        return false;
    }
    u32 cursor = state != nullptr ? *state : 0;
    Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
    // Only a call that starts at cursor 0 sets the material's states; one that resumes at 2, say,
    // goes straight on to Apply. This comes before the cache is filled, so that the cache sees the
    // states as they stand afterwards.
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
    const Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (display != nullptr && !display->GetShowFlag(Kavu::CDisplay::eShowShadows))
    {
        // No projected texture (shadow or projector) is bound.
        flags |= Kavu::APPLY_PROJECTORS_OFF;
    }
    // Must be declared before Apply and outlive it: the shaders are selected while the switches
    // read off.
    CHiddenMapSwitches hidden(display, *m_Binding);
    const bool done = effect->Apply(*m_Binding, pass, flags, &cursor, GetEffectDrawContext());
    if (state != nullptr)
    {
        *state = cursor;
    }
    // Kept apart from the return value: done is Apply's answer, m_CanDraw tells whether the effect
    // can be drawn with.
    m_CanDraw = effect->IsDrawable();
    return done;
}

// ---- lens flares --------------------------------------------------------------------

CLensFlareRenderData::CLensFlareRenderData(const Kavu::SLensFlareValues& values)
    : Kavu::CLensFlareRenderData(values), m_Effect(EffectKey("lens_flare"))
{
}

// Enters 2D before looking for the effect, so that the Leave2D in End has its partner even when
// the effect is missing.
void CLensFlareRenderData::Begin(const Kavu::SLensFlareState& state)
{
    Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
    if (ri != nullptr)
    {
        ri->Enter2D();
    }
    // Looked up again because the constructor may have run without an effect manager and stored 0.
    // Draw uses the key left here.
    m_Effect = EffectKey("lens_flare");
    Kavu::CResourceManager<Kavu::CEffect>* effects = Effects();
    Kavu::CEffect* effect = effects != nullptr && m_Effect != 0 ? effects->Get(m_Effect) : nullptr;
    if (effect == nullptr)
    {
        return;
    }
    // All three must hold: a handle, a texture behind it, and filtering in use by this flare.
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

// Needs the shader layer's interface; the cast gives null for another kind or for none, and
// nothing is drawn.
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
    // The top byte of the colour decides the flag: 0x80FFFFFF gives 128 and passes true,
    // 0xFFFFFFFF gives 255 and passes false.
    ri->DrawSpritesWithEffect(quad, 1, texture, (colour >> 24) < 255, sprite.GetBlendingMode(), m_Effect);
}

// ---- the factory -------------------------------------------------------------------

Kavu::CMaterialRenderData* CRenderDataFactory::CreateMaterialRenderData(Kavu::IMaterial* material)
{
    // Inside KavuHD the unqualified name means this namespace's class, not its base. The nothrow
    // form turns a failed allocation into null.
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
    // The same name here means the portable Kavu class, which the KavuHD override replaces.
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
