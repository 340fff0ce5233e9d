// KavuHD::CDisplay: the shader layer of the display. It adds the run-time
// HDR switch and sprites drawn through an effect: a nesting section whose
// sprites the effect sprite batch hands to the render interface with the
// section's effect id.
#pragma once
#include "jx_core/math/jx_math_vector.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_batch.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{
class CEffect;
} // namespace Kavu

#include <memory>

namespace KavuHD
{

// The sprite batch of the HD display: runs queued inside a sprite-with-effect
// section are drawn through the batch's effect.
class CSprite2DBatch : public Kavu::CSprite2DBatch
{
public:
    explicit CSprite2DBatch(u32 maxSprites) : Kavu::CSprite2DBatch(maxSprites), m_Effect(0) {}
    void Flush() override;
    void SetEffect(u32 effectId) { m_Effect = effectId; }
    u32 GetEffect() const { return m_Effect; }

private:
    u32 m_Effect;
};

class CDisplay : public Kavu::CDisplay
{
public:
    CDisplay() : m_HDR(true), m_SpriteEffect(0), m_SpriteEffectCount(0) {}
    ~CDisplay() override;

    Kavu::CRenderStage* CreateDefaultRenderStage() override;
    Kavu::CReflectionNodeConverter* CreateReflectionConverter(Kavu::CNode* node) override;
    bool Create(u32 flags) override;
    CPostProcessManager* GetPostProcessManager() const { return m_PostProcess.get(); }

    void EnableHDR(bool on) override;
    Kavu::CSprite2DBatch* CreateSpriteBatch(u32 maxSprites) override;
    // The device layer's multisample switch; nothing at this layer.
    virtual void SetMultiSampleMode(u32 mode) { (void)mode; }

    void BeginSpriteWithEffect(u32 effectId);
    void EndSpriteWithEffect();
    // Sets a parameter of the open section's effect for the sprites queued
    // after the call. T is char, int, float, Kavu::TTextureHandle,
    // CKVector2, CKVector3, CKVector4, CKMatrix4x3 or CKMatrix4.
    template <class T> void SetSpriteWithEffectValue(u32 nameHash, const T& value);
    bool IsHDROn() const { return m_HDR; }
    u32 GetSpriteEffect() const { return m_SpriteEffect; }
    u32 GetSpriteEffectCount() const { return m_SpriteEffectCount; }

protected:
    CSprite2DBatch* EffectBatch() const { return static_cast<CSprite2DBatch*>(m_SpriteBatch); }

    bool m_HDR;
    u32 m_SpriteEffect;
    u32 m_SpriteEffectCount;

    // The chain's device resources (targets of the render size).
    void CreatePostProcessResources();
    // The singleton, unless one exists already.
    static std::unique_ptr<CPostProcessManager> MakePostProcessManager();
    std::unique_ptr<CPostProcessManager> m_PostProcess = MakePostProcessManager();
};

class CDisplayRenderCommandEnableHDR final : public Kavu::CRenderCommand
{
public:
    explicit CDisplayRenderCommandEnableHDR(bool on) : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_RESOURCE), m_On(on) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandEnableHDR"; }

private:
    bool m_On;
};

class CDisplayRenderCommandRenderSprite2DWithEffect final : public Kavu::CRenderCommand
{
public:
    CDisplayRenderCommandRenderSprite2DWithEffect(const Kavu::SSpriteVertex* vertices, u32 count,
                                                  Kavu::CTextureDescriptor* texture, s32 blendingMode, u32 effectId,
                                                  bool hasAlpha)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Vertices(vertices), m_Count(count), m_Texture(texture),
          m_BlendingMode(blendingMode), m_Effect(effectId), m_HasAlpha(hasAlpha)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandRenderSprite2DWithEffect"; }

private:
    const Kavu::SSpriteVertex* m_Vertices;
    u32 m_Count;
    Kavu::CTextureDescriptor* m_Texture; // the batch keeps the texture
    s32 m_BlendingMode;
    u32 m_Effect;
    bool m_HasAlpha;
};

// How a value type travels in a command: a texture as its descriptor,
// without a reference (the effect's setter takes its own).
template <class T> struct SEffectValueOf
{
    using Stored = T;
    static const T& Store(const T& value) { return value; }
};
template <> struct SEffectValueOf<Kavu::TTextureHandle>
{
    using Stored = Kavu::CTextureDescriptor*;
    static Stored Store(const Kavu::TTextureHandle& value) { return value.GetDescriptor(); }
};

// The effect's typed setter: writes value into the parameter of that hash
// and marks the block changed; false (nothing changes) when the effect has
// no such parameter. A texture parameter takes only a texture: it takes a
// reference on the new one and gives back the one on the old.
template <class T> bool SetEffectValue(Kavu::CEffect& effect, u32 nameHash, const T& value);
template <> bool SetEffectValue(Kavu::CEffect& effect, u32 nameHash, Kavu::CTextureDescriptor* const& value);

template <class T> class CDisplayRenderCommandSetSpriteWithEffectValue final : public Kavu::CRenderCommand
{
public:
    using Stored = typename SEffectValueOf<T>::Stored;

    CDisplayRenderCommandSetSpriteWithEffectValue(u32 effectId, u32 nameHash, const T& value)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Effect(effectId), m_NameHash(nameHash),
          m_Value(SEffectValueOf<T>::Store(value))
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetSpriteWithEffectValue"; }
    u32 GetEffect() const { return m_Effect; }
    u32 GetNameHash() const { return m_NameHash; }

private:
    u32 m_Effect;
    u32 m_NameHash;
    Stored m_Value;
};

} // namespace KavuHD
