/*
 * Carries display calls over to the shader render interface as render commands, mainly for sprites
 * drawn through an effect. A section opened by the display gives its sprite batch an effect id;
 * when the batch flushes, it submits a draw command with that id, and values set during the
 * section travel as commands of their own. The order of commands is what binds a value to the
 * right sprites, so queued sprites are flushed before the effect or one of its values changes. The
 * display also makes the HD batch, render stage and reflection converter, and owns the
 * post-process manager if none existed before it.
 */
#include "kavu/device/kavu_hd_display.h"

#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/post/kavu_reflection_converter.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/resource/kavu_resource_manager.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <cstring>

namespace KavuHD
{
namespace
{
CRenderInterface* HdRi()
{
    // Gives null both when there is no render interface and when the present one is not the HD
    // kind, so each caller must test it.
    return dynamic_cast<CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
}

// Through the render interface, which may make its effects on first use.
Kavu::CEffect* FindEffect(u32 effectId)
{
    if (CRenderInterface* ri = HdRi())
    {
        return ri->FindEffect(effectId);
    }
    Kavu::CResourceManager<Kavu::CEffect>* manager = Kavu::CResourceManager<Kavu::CEffect>::GetInstance();
    return effectId != 0 && manager != nullptr ? manager->Get(effectId) : nullptr;
}
} // namespace

// A texture key is only written with its reference, by the texture setter.
template <class T> bool SetEffectValue(Kavu::CEffect& effect, u32 nameHash, const T& value)
{
    // The merged settings are searched first, so an unknown hash is refused before the block is
    // touched.
    const Kavu::CParameter* p = effect.GetMergedSettings().FindByHash(nameHash);
    return p != nullptr && p->m_Type != Kavu::PARAM_TEXTURE && effect.SetValue(nameHash, value);
}

template <> bool SetEffectValue(Kavu::CEffect& effect, u32 nameHash, Kavu::CTextureDescriptor* const& value)
{
    const Kavu::CParameter* p = effect.GetMergedSettings().FindByHash(nameHash);
    Kavu::CMaterialSettingsBinding* binding = effect.GetBinding();
    // The four bytes of the key must lie inside the block: with a block of 64 bytes, offset 60
    // passes and 61 is refused. The test comes before any reference is changed.
    if (p == nullptr || p->m_Type != Kavu::PARAM_TEXTURE || binding == nullptr ||
        u32(p->m_Offset) + 4 > binding->GetBlock().size())
    {
        return false;
    }
    // A null texture is written as key 0, which takes no reference but still gives back the old
    // one.
    const u32 key = value != nullptr ? value->GetKey() : 0;
    u32 old = 0;
    std::memcpy(&old, binding->GetValue(*p), 4);
    Kavu::ITextureSeam* seam = Kavu::GetTextureSeam();
    if (seam != nullptr && key != 0)
    {
        // The new reference is taken before the old one is released. If both keys are the same,
        // the count therefore cannot drop to zero in between.
        seam->AddRef(key);
    }
    if (seam != nullptr && old != 0)
    {
        seam->Release(old);
    }
    return effect.SetValue(nameHash, key);
}

template <class T> void CDisplayRenderCommandSetSpriteWithEffectValue<T>::Execute()
{
    if (Kavu::CEffect* effect = FindEffect(m_Effect))
    {
        SetEffectValue(*effect, m_NameHash, m_Value);
    }
    // Cleared whether or not the effect was found, so an executed command no longer holds a
    // texture pointer.
    m_Value = Stored();
}

template <class T> void CDisplay::SetSpriteWithEffectValue(u32 nameHash, const T& value)
{
    // Sprites queued so far must be submitted with the old value before the command that changes
    // it.
    if (m_SpriteBatch != nullptr)
    {
        m_SpriteBatch->Flush();
    }
    // Without a ring the command runs at once: the value goes straight into
    // the effect's block.
    Kavu::SubmitRenderCommand<CDisplayRenderCommandSetSpriteWithEffectValue<T>>(m_SpriteEffect, nameHash, value);
}

// The templates are defined in this source file, so each value type has to be instantiated here; a
// type missing from the list fails at link time. Texture handles skip the plain setter because
// they travel as descriptors and use the specialised one.
#define KAVU_EFFECT_VALUE_TYPE(T)                                                                                      \
    template class CDisplayRenderCommandSetSpriteWithEffectValue<T>;                                                   \
    template void CDisplay::SetSpriteWithEffectValue<T>(u32, const T&);
#define KAVU_EFFECT_PLAIN_VALUE_TYPE(T)                                                                                \
    KAVU_EFFECT_VALUE_TYPE(T)                                                                                          \
    template bool SetEffectValue<T>(Kavu::CEffect&, u32, const T&);
KAVU_EFFECT_PLAIN_VALUE_TYPE(char)
KAVU_EFFECT_PLAIN_VALUE_TYPE(int)
KAVU_EFFECT_PLAIN_VALUE_TYPE(float)
KAVU_EFFECT_VALUE_TYPE(Kavu::TTextureHandle)
KAVU_EFFECT_PLAIN_VALUE_TYPE(CKVector2)
KAVU_EFFECT_PLAIN_VALUE_TYPE(CKVector3)
KAVU_EFFECT_PLAIN_VALUE_TYPE(CKVector4)
KAVU_EFFECT_PLAIN_VALUE_TYPE(CKMatrix4x3)
KAVU_EFFECT_PLAIN_VALUE_TYPE(CKMatrix4)
#undef KAVU_EFFECT_PLAIN_VALUE_TYPE
#undef KAVU_EFFECT_VALUE_TYPE

void CSprite2DBatch::Flush()
{
    // Without an effect, or with nothing queued, the base batch does the work.
    if (m_Effect == 0 || m_RunCount == 0)
    {
        Kavu::CSprite2DBatch::Flush();
        return;
    }
    // The command receives a pointer into the batch's vertex storage, not a copy, so those
    // vertices must stay unchanged until it has run.
    Kavu::SubmitRenderCommand<CDisplayRenderCommandRenderSprite2DWithEffect>(
        m_Vertices + m_RunStart, m_RunCount, m_Texture.GetDescriptor(), m_BlendingMode, m_Effect, m_Blending);
    m_RunCount = 0;
    // The next run begins behind the submitted one and does not overwrite its vertices.
    m_RunStart = m_WritePosition;
}

void CDisplayRenderCommandEnableHDR::Execute()
{
    if (CRenderInterface* ri = HdRi())
    {
        ri->EnableHDR(m_On);
    }
}

void CDisplayRenderCommandRenderSprite2DWithEffect::Execute()
{
    CRenderInterface* ri = HdRi();
    if (ri == nullptr)
    {
        return;
    }
    // The shown texture is looked up when the command runs, not when the sprites were queued. The
    // local handle lasts through the draw call.
    Kavu::CTextureHandle texture(m_Texture != nullptr ? m_Texture->GetShownTexture() : nullptr);
    ri->DrawSpritesWithEffect(m_Vertices, m_Count, &texture, m_HasAlpha, m_BlendingMode, m_Effect);
}

void CDisplay::EnableHDR(bool on)
{
    if (on == m_HDR)
    {
        return;
    }
    // The flag changes at once while the render interface follows when the command runs, so
    // IsHDROn reports the requested state.
    m_HDR = on;
    Kavu::SubmitRenderCommand<CDisplayRenderCommandEnableHDR>(on);
}

Kavu::CSprite2DBatch* CDisplay::CreateSpriteBatch(u32 maxSprites)
{
    // EffectBatch casts the display's batch to this type without a check, so this function must go
    // on returning it or a class derived from it.
    return new CSprite2DBatch(maxSprites);
}

void CDisplay::BeginSpriteWithEffect(u32 effectId)
{
    // Only the outermost call sets the effect. A nested section keeps the outer effect and ignores
    // its own id, but it is still counted so that the ends match up.
    if (m_SpriteEffectCount++ != 0 || m_SpriteBatch == nullptr)
    {
        return;
    }
    m_SpriteBatch->Flush();
    m_SpriteEffect = effectId;
    EffectBatch()->SetEffect(effectId);
}

void CDisplay::EndSpriteWithEffect()
{
    // The zero test comes first so that an unmatched end cannot wrap the counter. Only the end
    // that brings it to zero closes the section.
    if (m_SpriteEffectCount == 0 || --m_SpriteEffectCount != 0 || m_SpriteBatch == nullptr)
    {
        return;
    }
    // Must come before the effect is cleared, or the section's last sprites would be drawn without
    // it.
    m_SpriteBatch->Flush();
    m_SpriteEffect = 0;
    EffectBatch()->SetEffect(0);
}

// ---- factories and the post-process manager --------------------------------------

std::unique_ptr<CPostProcessManager> CDisplay::MakePostProcessManager()
{
    // With an instance already present this display holds no manager, and creating the
    // post-process resources then does nothing.
    if (Kavu::CPostProcessManager::HasInstance())
    {
        return nullptr;
    }
    return std::make_unique<CPostProcessManager>();
}

CDisplay::~CDisplay() = default;

Kavu::CRenderStage* CDisplay::CreateDefaultRenderStage()
{
    return new CRenderStageDefault();
}

Kavu::CReflectionNodeConverter* CDisplay::CreateReflectionConverter(Kavu::CNode* node)
{
    return new CReflectionNodeConverter(node);
}

bool CDisplay::Create(u32 flags)
{
    (void)flags;
    CreatePostProcessResources();
    return true;
}

void CDisplay::CreatePostProcessResources()
{
    if (m_PostProcess)
    {
        m_PostProcess->CreateResources();
    }
}

} // namespace KavuHD
