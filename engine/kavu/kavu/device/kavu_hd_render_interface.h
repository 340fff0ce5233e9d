// KavuHD::CRenderInterface: the shader layer of the render interface. It
// owns the depth-as-texture targets, the HDR switch, the fixed render size
// (the scene drawn at 1024 x 576 and stretched to the back buffer), the
// overlay, and vector user-interface primitives drawn with the Flash effect,
// thick strokes included.
#pragma once

#include "kavu/device/kavu_hd_stroke.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{
class CEffect;
} // namespace Kavu

namespace KavuHD
{

enum : u32
{
    DISPLAY_FLAG_HDR = 0x10,
    FIXED_RENDER_WIDTH = 1024,
    FIXED_RENDER_HEIGHT = 576,
    FLASH_MAX_VERTICES_PER_DRAW = 16998,
};

// Primitive kinds of DrawPrimitive2D.
enum : u32
{
    PRIMITIVE_TRIANGLE_LIST = 0,
    PRIMITIVE_TRIANGLE_STRIP = 1,
    PRIMITIVE_TRIANGLE_FAN = 2,
    PRIMITIVE_LINE_STRIP = 3,
    PRIMITIVE_LINE_LIST = 4,
};

// One vector user-interface primitive as the Flash render handler describes it.
struct SFlashDrawState
{
    f32 m_World[16];     // row vectors
    f32 m_TexMatrix[16]; // maps world positions to texture coordinates when generated
    u32 m_Colour;        // ARGB
    u32 m_AdditiveColour;
    f32 m_VPScale[2];
    u32 m_TextureFlags; // bit 1: clamp; non-zero: generated coordinates
    Kavu::CTextureHandle m_Texture;
    f32 m_LineWidth; // in the units of the vertices
    s32 m_BlendingMode;
    s32 m_StartCap;
    s32 m_EndCap;
    s32 m_Join; // 1 round, 2 bevel, other plain

    SFlashDrawState();
};

// The effect vector primitives are drawn with, addressed by hashed names.
// Setters answer false for a name the effect does not have.
class IFlashEffect
{
public:
    virtual ~IFlashEffect() = default;
    virtual bool SetFloats(u32 nameHash, const f32* values, u32 count) = 0;
    virtual bool SetBool(u32 nameHash, bool value) = 0;
    virtual bool SetTexture(u32 nameHash, Kavu::CTexture* texture) = 0;
    virtual void BeginPass() = 0;
};

class CRenderInterface : public Kavu::CRenderInterface
{
public:
    CRenderInterface();
    ~CRenderInterface() override;

    void CreateRenderTargets() override;
    void ReleaseRenderTargets() override;
    Kavu::CTextureHandle* GetZBufferTexture() override;
    void BeginScene() override;
    void EndScene() override;
    u32 GetBackBufferWidth() override { return m_BackBufferWidth; }
    u32 GetBackBufferHeight() override { return m_BackBufferHeight; }
    u32 GetRenderWidth() override { return m_RenderWidth; }
    u32 GetRenderHeight() override { return m_RenderHeight; }
    void SwitchToFixedRenderSize() override;
    void SwitchToBackBufferSize() override;
    void SwitchToNormalRenderSize() override;
    void DrawRenderedImage(Kavu::CTextureHandle* image) override;
    void FlashInit(Kavu::CTextureHandle* texture) override;
    // primitive: the display's Kavu::SFlashDrawState (its texture a
    // descriptor), drawn through DrawFlashPrimitive.
    void FlashDrawPrimitive(const void* primitive, u32 kind, const Kavu::SSpriteVertex* vertices, u32 count) override;
    void DrawFlashPrimitive(const SFlashDrawState& state, u32 kind, const Kavu::SSpriteVertex* vertices, u32 count);

    // Gives both z-buffer textures render data of the current render size.
    virtual void RecreateRenderTargets();
    virtual Kavu::CTextureHandle* GetHalfZBufferTexture();
    virtual void GrabHalfZBuffer();
    virtual void EnableHDR(bool on) { m_HDR = on; }
    bool IsHDREnabled() const { return m_HDR; }
    virtual void SetOverlayEnabled(bool on) { m_OverlayEnabled = on; }
    virtual bool IsOverlayEnabled() const { return m_OverlayEnabled; }
    void SetOverlayTexture(Kavu::CTexture* texture) { m_OverlayTexture.SetTexture(texture); }

    // The back buffer becomes render target 0, without a depth surface.
    virtual void SetBackBufferTarget() {}
    // DrawSprites through an effect of the effect manager (id 0: none).
    virtual void DrawSpritesWithEffect(const Kavu::SSpriteVertex* vertices, u32 spriteCount,
                                       Kavu::CTextureHandle* texture, bool hasAlpha, s32 blendingMode, u32 effectId);
    virtual bool AreDepthTexturesAvailable() const { return true; }
    // The effect of an effect-manager id (the manager's default effect for
    // an unknown one); null for id 0 or without an effect manager.
    virtual Kavu::CEffect* FindEffect(u32 effectId);

    void DrawFullScreenQuad(Kavu::CTextureHandle* texture, s32 blendingMode, u32 effectId);
    void DrawRectWithEffect(Kavu::CTextureHandle* texture, f32 x, f32 y, f32 width, f32 height, u32 colour,
                            s32 blendingMode, u32 effectId);

    // Effect parameter writers of the Flash path; a name the effect lacks does nothing.
    void SetFlashMatrix(u32 nameHash, const f32* m16);
    void SetFlashColour(u32 nameHash, u32 argb);
    void SetFlashBool(u32 nameHash, bool value);
    void SetFlashVector2(u32 nameHash, f32 x, f32 y);
    IFlashEffect* GetFlashEffect() const { return m_FlashEffect; }

    bool IsFixedSizeActive() const { return m_FixedSizeActive; }
    u32 GetFixedRenderWidth() const { return m_FixedRenderWidth; }
    u32 GetFixedRenderHeight() const { return m_FixedRenderHeight; }
    // Vertices of the last stroke and the draws it took (for statistics).
    u32 GetLastStrokeVertexCount() const { return m_LastStrokeVertices; }
    u32 GetLastStrokeDrawCount() const { return m_LastStrokeDraws; }

protected:
    // The Flash effect: the device layer's. Null: primitives are not drawn.
    virtual IFlashEffect* AcquireFlashEffect() { return nullptr; }
    void SetRenderSize(u32 width, u32 height, bool fixed);
    bool HasFixedRenderSize() const { return (m_DisplayFlags & Kavu::DISPLAY_FLAG_FIXED_RENDER_SIZE) != 0; }
    void ApplyFlashBlending(s32 mode);
    void SetStageClamping(s32 mode);

    Kavu::TTextureHandle m_ZBufferTexture;
    Kavu::TTextureHandle m_HalfZBufferTexture;
    Kavu::CTextureHandle m_ZBufferView;
    Kavu::CTextureHandle m_HalfZBufferView;
    bool m_DepthGrabPending;
    bool m_HDR;
    Kavu::CTextureHandle m_OverlayTexture;
    bool m_OverlayEnabled;
    u32 m_BackBufferWidth;
    u32 m_BackBufferHeight;
    u32 m_FixedRenderWidth;
    u32 m_FixedRenderHeight;
    bool m_FixedSizeActive;
    IFlashEffect* m_FlashEffect;

private:
    class CStrokeSink;
    void DrawStroke(const SFlashDrawState& state, const Kavu::SSpriteVertex* vertices, u32 count);
    void DrawFlashVertices(u32 kind, const Kavu::SSpriteVertex* vertices, u32 count);
    f32 PixelsPerUnit(const SFlashDrawState& state) const;

    u32 m_LastStrokeVertices;
    u32 m_LastStrokeDraws;
};

} // namespace KavuHD
