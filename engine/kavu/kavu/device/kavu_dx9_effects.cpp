// Effects on the render interface: the effect device whose states go
// through the interface's cache, texture keys of the texture manager, the
// effect manager made on demand, sprites drawn through an effect and the
// Flash effect of the vector primitives.
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/device/kavu_dx9_render_interface_private.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <algorithm>

namespace KavuDx9
{

namespace
{
// Hashed at compile time, because the effect calls below look values, textures and samplers up by
// hash and not by name.
constexpr u32 HASH_DIFFUSE_TEXTURE = KCRC32::Hash("DiffuseTexture");
constexpr u32 HASH_USE_DIFFUSE_TEXTURE = KCRC32::Hash("UseDiffuseTexture");
constexpr u32 HASH_SCREEN_POS = KCRC32::Hash("ScreenPos");
constexpr u32 EFFECT_POOL = 256;
} // namespace

// ---- the effect device ---------------------------------------------------------

void CRenderInterface::CEffectDevice::SetSampler(u32 sampler, u32 filter, u32 address)
{
    // The interface keeps cached modes for STAGE_COUNT samplers. A higher index would run past
    // those arrays, so the base device handles it instead.
    if (sampler >= STAGE_COUNT)
    {
        Kavu::CEffectGfxDevice::SetSampler(sampler, filter, address);
        return;
    }
    // The cached mode and the device state change together; a cache left behind would describe a
    // state the device no longer has.
    m_Owner.m_FilteringMode[sampler] = s32(filter);
    m_Owner.SetFilteringMode(s32(filter), sampler);
    m_Owner.m_ClampingMode[sampler] = s32(address);
    m_Owner.SetClampingMode(s32(address), sampler);
}

void CRenderInterface::CEffectDevice::SetBlendMode(u32 mode)
{
    // BeginEffectPass copies this member into the effect state cache, so it has to follow what an
    // effect sets. Otherwise the next pass would be compared against an old mode.
    m_Owner.m_BlendingMode = s32(mode);
    m_Owner.SetBlendingMode(s32(mode));
}

void CRenderInterface::CEffectDevice::SetCullMode(u32 mode)
{
    m_Owner.m_CullingMode = s32(mode);
    m_Owner.SetCullingMode(s32(mode));
}

void CRenderInterface::CEffectDevice::SetDepthWrite(bool on)
{
    // Recorded for the same comparison in BeginEffectPass as the blend and cull modes.
    m_Owner.m_DepthWrite = on;
    m_Owner.SetDepthWrite(on);
}

void CRenderInterface::CEffectDevice::SetDepthTest(bool on)
{
    m_Owner.m_DepthTest = on;
    m_Owner.SetDepthTest(on);
}

// ---- texture keys ----------------------------------------------------------------

void CRenderInterface::CTextureKeys::AddRef(u32 key)
{
    // Key 0 stands for no texture and is not counted, so a later Release of 0 finds no entry and
    // does nothing.
    Kavu::CTextureManager* manager = Kavu::CTextureManager::GetInstance();
    if (key == 0 || manager == nullptr)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    SHeld& held = m_Held[key];
    // The map creates a new entry with count 0, so the manager is asked only for the first
    // reference. Two AddRefs leave a count of 2; the first Release makes it 1 and the second
    // erases the entry.
    if (held.m_Count++ == 0)
    {
        manager->FindHandle(key, &held.m_Handle);
    }
}

void CRenderInterface::CTextureKeys::Release(u32 key)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    auto found = m_Held.find(key);
    // Unknown keys are ignored. Erasing the entry at zero also destroys the texture handle stored
    // in it.
    if (found != m_Held.end() && --found->second.m_Count == 0)
    {
        m_Held.erase(found);
    }
}

void* CRenderInterface::CTextureKeys::GetDeviceTexture(u32 key)
{
    {
        // The lock covers the map look-up alone. A key nobody holds falls through to a temporary
        // handle, which the manager has to find again on each call.
        std::lock_guard<std::mutex> lock(m_Lock);
        auto found = m_Held.find(key);
        if (found != m_Held.end())
        {
            return DeviceTextureOf(found->second.m_Handle.GetTexture());
        }
    }
    Kavu::CTextureManager* manager = Kavu::CTextureManager::GetInstance();
    if (key == 0 || manager == nullptr)
    {
        return nullptr;
    }
    Kavu::TTextureHandle handle;
    manager->FindHandle(key, &handle);
    return DeviceTextureOf(handle.GetTexture());
}

// ---- the effect manager ------------------------------------------------------------

void CRenderInterface::CreateEffectDevice()
{
    SDeviceObjects& o = *m_Objects;
    // Both objects are made once; a repeated call keeps them and at most fills in an unset global
    // pointer.
    if (!o.m_EffectDevice)
    {
        o.m_EffectDevice.reset(new CEffectDevice(*this, o.m_Device.Get()));
        o.m_TextureKeys.reset(new CTextureKeys());
    }
    // Effects made for another device (tests, tools) keep theirs.
    if (Kavu::GetEffectDevice() == nullptr)
    {
        Kavu::SetEffectDevice(o.m_EffectDevice.get());
    }
    if (Kavu::GetTextureSeam() == nullptr)
    {
        Kavu::SetTextureSeam(o.m_TextureKeys.get());
    }
}

// Makes the effect manager at the first look-up that needs it. CreateEffectDevice must have run
// before, or the answer is false and nothing is made.
bool CRenderInterface::PrepareEffects()
{
    SDeviceObjects& o = *m_Objects;
    if (!o.m_Device || !o.m_EffectDevice)
    {
        return false;
    }
    if (Kavu::CResourceManager<Kavu::CEffect>::GetInstance() == nullptr)
    {
        o.m_EffectManager.reset(
            new Kavu::CMaterialEffectManager(EFFECT_POOL, Kavu::GetBuiltInEffects(), Kavu::GetNamedEffects()));
        o.m_EffectManager->InitializeResources();
    }
    // Read again after the creation, so the result is true both for a manager made here and for
    // one that existed already.
    return Kavu::CResourceManager<Kavu::CEffect>::GetInstance() != nullptr;
}

// Takes things down in order of use: the Flash effect points at an effect found through the
// manager, so it goes first, then the manager, then the device and the texture keys.
void CRenderInterface::ReleaseEffects()
{
    SDeviceObjects& o = *m_Objects;
    o.m_Flash.reset();
    m_FlashEffect = nullptr;
    o.m_EffectManager.reset();
    // The global pointer is cleared only if it is ours, and before the object behind it is
    // deleted. An effect device set by someone else stays in place.
    if (o.m_EffectDevice && Kavu::GetEffectDevice() == o.m_EffectDevice.get())
    {
        Kavu::SetEffectDevice(nullptr);
    }
    if (o.m_TextureKeys && Kavu::GetTextureSeam() == o.m_TextureKeys.get())
    {
        Kavu::SetTextureSeam(nullptr);
    }
    o.m_EffectDevice.reset();
    o.m_TextureKeys.reset();
}

Kavu::CEffect* CRenderInterface::FindEffect(u32 effectId)
{
    // Null means either that effects cannot be prepared or that the base class returned none;
    // callers treat both alike.
    return PrepareEffects() ? KavuHD::CRenderInterface::FindEffect(effectId) : nullptr;
}

Kavu::CEffect* CRenderInterface::FindEffect(const char* name)
{
    if (!PrepareEffects())
    {
        return nullptr;
    }
    Kavu::CResourceManager<Kavu::CEffect>* manager = Kavu::CResourceManager<Kavu::CEffect>::GetInstance();
    // The registered manager may be of another kind. Then the name is first turned into a key with
    // the resource class tag and looked up by that.
    Kavu::CMaterialEffectManager* effects = dynamic_cast<Kavu::CMaterialEffectManager*>(manager);
    Kavu::CEffect* effect =
        effects != nullptr ? effects->Find(name) : manager->Get(manager->GetKey(name, Kavu::CLASS_TAG_RESOURCE));
    // An effect without passes cannot draw and counts as not found. The look-up by id has no such
    // test, which is why DrawSpritesWithEffect makes its own.
    return effect != nullptr && effect->GetPassCount() != 0 ? effect : nullptr;
}

// Applies the effect with the values of its own binding and then puts the given texture in the
// diffuse unit. On false the caller must not draw.
bool CRenderInterface::BeginEffectPass(Kavu::CEffect& effect, Kavu::CTexture* texture)
{
    Kavu::CMaterialSettingsBinding* binding = effect.GetBinding();
    if (binding == nullptr)
    {
        return false;
    }
    // The pass compares against the effect state cache: give it ours.
    Kavu::SEffectStateCache& cache = Kavu::GetEffectStateCache();
    cache.m_Blend = u32(m_BlendingMode);
    cache.m_Cull = u32(m_CullingMode);
    cache.m_DepthWrite = m_DepthWrite;
    cache.m_DepthTest = m_DepthTest;
    if (!effect.ApplyPass(*binding, 0, 0, Kavu::SEffectDrawContext()))
    {
        return false;
    }
    const Kavu::CEffectShader* pixel = binding->GetCurrentSlot().m_Shader[Kavu::STAGE_PIXEL];
    const Kavu::SEffectConstant* diffuse =
        pixel != nullptr ? pixel->GetWellKnown(Kavu::CEffectShader::WK_DIFFUSE_TEXTURE) : nullptr;
    // The register serves as the texture unit. A negative one means there is no unit to bind, and
    // cast to u32 it would become a huge number.
    if (texture != nullptr && diffuse != nullptr && diffuse->m_Register[Kavu::REGSET_FLOAT] >= 0)
    {
        const u32 unit = u32(diffuse->m_Register[Kavu::REGSET_FLOAT]);
        m_Objects->m_Device->SetTexture(unit, DeviceTextureOf(texture));
        // Other units take the filter and address modes of the effect's sampler. Unit 0 is left
        // out here; its filter is set by CFlashEffect::BeginPass, for example.
        if (unit != 0)
        {
            const Kavu::CEffectSampler& sampler = effect.FindSampler(HASH_DIFFUSE_TEXTURE);
            m_Objects->m_EffectDevice->SetSampler(unit, sampler.GetFilterMode(), sampler.GetAddressMode());
        }
    }
    SetScreenSize(f32(m_CurrentViewport.m_Width), f32(m_CurrentViewport.m_Height));
    return true;
}

// ---- sprites through an effect -----------------------------------------------------

void CRenderInterface::DrawSpritesWithEffect(const Kavu::SSpriteVertex* vertices, u32 spriteCount,
                                             Kavu::CTextureHandle* texture, bool hasAlpha, s32 blendingMode,
                                             u32 effectId)
{
    SDeviceObjects& o = *m_Objects;
    if (vertices == nullptr || spriteCount == 0 || !o.m_Device)
    {
        return;
    }
    // Without an effect that can draw (none, or an id the manager does not
    // know) the sprites are drawn plain rather than lost.
    Kavu::CEffect* effect = FindEffect(effectId);
    if (effect == nullptr || effect->GetPassCount() == 0)
    {
        DrawSprites(vertices, spriteCount, texture, hasAlpha, blendingMode);
        return;
    }
    Kavu::CTexture* kavuTexture = texture != nullptr ? texture->GetTexture() : nullptr;
    // Judged by the device texture, not the pointer: a texture object with nothing on the device
    // is drawn as untextured.
    const u8 useTexture = DeviceTextureOf(kavuTexture) != nullptr ? 1 : 0;
    const f32 origin[2] = {0.0f, 0.0f};
    // These values go into the effect before BeginEffectPass, which applies the pass from them.
    effect->SetValue(HASH_USE_DIFFUSE_TEXTURE, useTexture);
    effect->SetValue(HASH_SCREEN_POS, origin);
    const bool drawable = BeginEffectPass(*effect, kavuTexture);
    // The sprite's texture is only lent to the pass.
    effect->SetTexture(HASH_DIFFUSE_TEXTURE, nullptr);
    if (!drawable)
    {
        return;
    }
    Gfx::Device& d = *o.m_Device;
    d.SetVertexLayout(o.m_SpriteLayout.Get());
    // Set after the pass, so that the sprite's own alpha and blending choice replaces what the
    // effect has just set.
    SetSpriteStates(kavuTexture, hasAlpha, blendingMode);
    TurnDepthOff();
    DrawSpriteQuads(vertices, spriteCount);
}

// ---- the Flash effect ------------------------------------------------------------------

bool CRenderInterface::CFlashEffect::SetFloats(u32 nameHash, const f32* values, u32 count)
{
    // The count is in floats but SetValue takes bytes: 4 floats are passed as 16. Null values
    // return false without touching the effect.
    return values != nullptr && m_Effect->SetValue(nameHash, values, count * u32(sizeof(f32)));
}

bool CRenderInterface::CFlashEffect::SetBool(u32 nameHash, bool value)
{
    const u8 byte = value ? 1 : 0;
    return m_Effect->SetValue(nameHash, byte);
}

bool CRenderInterface::CFlashEffect::SetTexture(u32 nameHash, Kavu::CTexture* texture)
{
    // Accepts the diffuse texture alone and keeps it until BeginPass hands it to BeginEffectPass;
    // other names are refused with false.
    if (nameHash != HASH_DIFFUSE_TEXTURE)
    {
        return false;
    }
    m_Texture = texture;
    return true;
}

void CRenderInterface::CFlashEffect::BeginPass()
{
    if (!m_Owner.BeginEffectPass(*m_Effect, m_Texture))
    {
        return;
    }
    // Done after the pass, which may have left another filter on sampler 0. Nothing is sent when
    // the cached mode is 2 already.
    if (m_Owner.m_FilteringMode[0] != 2)
    {
        m_Owner.m_FilteringMode[0] = 2;
        m_Owner.SetFilteringMode(2, 0);
    }
}

// The effect is made once and kept until ReleaseEffects. A failed look-up is not remembered, so
// the next call tries again.
KavuHD::IFlashEffect* CRenderInterface::AcquireFlashEffect()
{
    SDeviceObjects& o = *m_Objects;
    if (!o.m_Flash)
    {
        Kavu::CEffect* effect = FindEffect("flash");
        if (effect == nullptr)
        {
            return nullptr;
        }
        o.m_Flash.reset(new CFlashEffect(*this, effect));
    }
    return o.m_Flash.get();
}

} // namespace KavuDx9
