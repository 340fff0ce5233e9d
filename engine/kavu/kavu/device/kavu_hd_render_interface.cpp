/*
 * Manages render sizes and depth textures, copies the finished scene to the screen, and draws
 * vector primitives through an effect. A primitive enters at FlashDrawPrimitive, is copied into a
 * local state, has its parameters written to the effect, and then leaves as a tessellated stroke
 * or as a plain vertex draw. FlashInit must have found an effect first, otherwise primitives are
 * dropped. The render size is shared state: the switch methods change it together with the
 * viewports, and the full-screen draws take their dimensions from it. BeginScene arms a depth copy
 * that the first request for the depth texture carries out.
 */
#include "kavu/device/kavu_hd_render_interface.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/display/kavu_flash_draw_state.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/resource/kavu_resource_manager.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KavuHD
{

namespace
{
constexpr u32 HASH_VP_SCALE = KCRC32::Hash("VPScale");
constexpr u32 HASH_FLASH_WORLD = KCRC32::Hash("FlashWorld");
constexpr u32 HASH_TEX_MATRIX = KCRC32::Hash("TexMatrix");
constexpr u32 HASH_DIFFUSE_COLOR = KCRC32::Hash("DiffuseColor");
constexpr u32 HASH_ADDITIVE_COLOR = KCRC32::Hash("AdditiveColor");
constexpr u32 HD_HASH_DIFFUSE_TEXTURE = KCRC32::Hash("DiffuseTexture");
constexpr u32 HD_HASH_USE_DIFFUSE_TEXTURE = KCRC32::Hash("UseDiffuseTexture");
constexpr u32 HASH_USE_TEX_GEN = KCRC32::Hash("UseTexGen");
constexpr u32 HD_HASH_SCREEN_POS = KCRC32::Hash("ScreenPos");
// Width in screen pixels of the soft edge on each side of a thick stroke. DrawStroke divides by
// twice this value because the line width spans both sides.
constexpr f32 EDGE_FALLOFF_PIXELS = 0.8f;

// The quad of a sprite rectangle in the sprite corner order (top-left,
// top-right, bottom-right, bottom-left), moved by half a pixel so that pixel
// and texel centres meet.
void BuildRect(f32 x, f32 y, f32 width, f32 height, u32 colour, Kavu::SSpriteVertex* out)
{
    // A rectangle at 0, 0 of 100 by 50 gives l = -0.5, t = -0.5, r = 99.5 and b = 49.5, so the
    // shift moves it without changing its size.
    const f32 l = x - 0.5f, t = y - 0.5f, r = x + width - 0.5f, b = y + height - 0.5f;
    out[0] = {l, t, 0.0f, 1.0f, colour, 0.0f, 0.0f};
    out[1] = {r, t, 0.0f, 1.0f, colour, 1.0f, 0.0f};
    out[2] = {r, b, 0.0f, 1.0f, colour, 1.0f, 1.0f};
    out[3] = {l, b, 0.0f, 1.0f, colour, 0.0f, 1.0f};
}

const f32 IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
} // namespace

SFlashDrawState::SFlashDrawState()
    : m_Colour(0xFFFFFFFFu), m_AdditiveColour(0), m_VPScale{1.0f, 1.0f}, m_TextureFlags(0), m_LineWidth(1.0f),
      m_BlendingMode(4), m_StartCap(0), m_EndCap(0), m_Join(0)
{
    // Identity matrices leave positions and generated coordinates unchanged until a caller fills
    // in its own.
    std::memcpy(m_World, IDENTITY, sizeof(m_World));
    std::memcpy(m_TexMatrix, IDENTITY, sizeof(m_TexMatrix));
}

// Links the tessellator to the renderer: each batch becomes one triangle-list draw, and the
// counters that DrawStroke resets add up over all batches of the stroke. It holds a reference to
// the renderer, so it must not outlive it.
class CRenderInterface::CStrokeSink final : public IStrokeSink
{
public:
    explicit CStrokeSink(CRenderInterface& owner) : m_Owner(owner) {}
    void DrawTriangles(const Kavu::SSpriteVertex* vertices, u32 count) override
    {
        m_Owner.DrawPrimitive2D(PRIMITIVE_TRIANGLE_LIST, vertices, count);
        m_Owner.m_LastStrokeVertices += count;
        ++m_Owner.m_LastStrokeDraws;
    }

private:
    CRenderInterface& m_Owner;
};

// The back-buffer and fixed sizes start at 1 by 1, so a switch made before real values are stored
// still gives a valid aspect of 1. The effect stays null until FlashInit asks for it.
CRenderInterface::CRenderInterface()
    : m_DepthGrabPending(false), m_HDR(false), m_OverlayEnabled(false), m_BackBufferWidth(1), m_BackBufferHeight(1),
      m_FixedRenderWidth(1), m_FixedRenderHeight(1), m_FixedSizeActive(false), m_FlashEffect(nullptr),
      m_LastStrokeVertices(0), m_LastStrokeDraws(0)
{
}

CRenderInterface::~CRenderInterface()
{
    // Only the two depth textures are released. The Flash effect is not deleted here because it
    // belongs to the device layer.
    m_ZBufferTexture.Release();
    m_HalfZBufferTexture.Release();
}

void CRenderInterface::CreateRenderTargets()
{
    Kavu::CTextureManager* manager = Kavu::CTextureManager::GetInstance();
    // When this returns early the views keep what they held, which is why the grab methods test
    // for a null texture before they copy.
    if ((m_DisplayFlags & Kavu::DISPLAY_FLAG_Z_TEXTURES) == 0 || manager == nullptr)
    {
        return;
    }
    // A zero render size is raised to 1 so that no empty texture is requested. The half size needs
    // its own clamp, since 1 / 2 is 0 in integers; 1024 x 576 gives 512 x 288.
    const u32 w = std::max(1u, m_RenderWidth), h = std::max(1u, m_RenderHeight);
    manager->CreateRenderTargetTexture("__zbuffer_obfruscated", true, w, h, Kavu::CTexture::eFormatDepth24, false,
                                       false, &m_ZBufferTexture);
    manager->CreateRenderTargetTexture("__half_zbuffer_obfruscated", true, std::max(1u, w / 2), std::max(1u, h / 2),
                                       Kavu::CTexture::eFormatDepth24, false, false, &m_HalfZBufferTexture);
    // Callers receive these views and not the owning handles, so the views can be set only once
    // the textures exist.
    m_ZBufferView.SetTexture(m_ZBufferTexture.GetTexture());
    m_HalfZBufferView.SetTexture(m_HalfZBufferTexture.GetTexture());
}

void CRenderInterface::ReleaseRenderTargets()
{
    m_ZBufferTexture.Release();
    m_HalfZBufferTexture.Release();
    // The views are cleared as well, or callers and the null tests in the grab methods would still
    // see a released texture.
    m_ZBufferView.SetTexture(nullptr);
    m_HalfZBufferView.SetTexture(nullptr);
}

void CRenderInterface::RecreateRenderTargets()
{
    // New render data goes into the existing texture objects, so the views keep pointing to the
    // right textures across a size change. A target that was never created is skipped, not created
    // here.
    const u32 w = std::max(1u, m_RenderWidth), h = std::max(1u, m_RenderHeight);
    if (Kavu::CTexture* z = m_ZBufferTexture.GetTexture())
    {
        z->CreateRenderTarget(w, h, Kavu::CTexture::eFormatDepth24, false, false);
    }
    if (Kavu::CTexture* half = m_HalfZBufferTexture.GetTexture())
    {
        half->CreateRenderTarget(std::max(1u, w / 2), std::max(1u, h / 2), Kavu::CTexture::eFormatDepth24, false,
                                 false);
    }
}

Kavu::CTextureHandle* CRenderInterface::GetZBufferTexture()
{
    // The depth buffer is copied at most once per BeginScene: the first call grabs it and later
    // calls return the same copy. Depth written after that first call is not in the texture.
    if (m_DepthGrabPending && AreDepthTexturesAvailable() && m_ZBufferView.GetTexture() != nullptr)
    {
        Grab(&m_ZBufferView, false, false);
    }
    // Cleared even when the copy was skipped, so a texture that appears later in the same scene is
    // not filled before the next BeginScene.
    m_DepthGrabPending = false;
    return &m_ZBufferView;
}

Kavu::CTextureHandle* CRenderInterface::GetHalfZBufferTexture()
{
    return &m_HalfZBufferView;
}

void CRenderInterface::GrabHalfZBuffer()
{
    // Unlike the full-size texture, this copy does not depend on the scene flag: each call grabs
    // again, and GetHalfZBufferTexture returns what the last grab left.
    if (m_HalfZBufferView.GetTexture() != nullptr)
    {
        Grab(&m_HalfZBufferView, false, false);
    }
}

void CRenderInterface::BeginScene()
{
    m_DepthGrabPending = true;
}

void CRenderInterface::EndScene()
{
    if (!m_OverlayEnabled)
    {
        return;
    }
    // The back buffer has to be bound before the rectangle is drawn, or the overlay would land in
    // whichever target is active.
    SetBackBufferTarget();
    Enter2D();
    // The member is stored next to the call so that the remembered mode of stage 0 matches the
    // requested one. Mode 2 lasts for this one draw; afterwards the stage is left at 3, whatever
    // it held before.
    m_FilteringMode[0] = 2;
    SetFilteringMode(2, 0);
    DrawRect(&m_OverlayTexture, 0.0f, 0.0f, f32(GetBackBufferWidth()), f32(GetBackBufferHeight()), 0xFFFFFFFFu, 1);
    m_FilteringMode[0] = 3;
    SetFilteringMode(3, 0);
    Leave2D();
}

// Changes the stored size and both viewports together, so a viewport set earlier is lost. It does
// not call ApplyViewport; SwitchToNormalRenderSize does that itself before it draws.
void CRenderInterface::SetRenderSize(u32 width, u32 height, bool fixed)
{
    m_RenderWidth = width;
    m_RenderHeight = height;
    m_FixedSizeActive = fixed;
    // 1024 x 576 gives an aspect of about 1.78; a zero height falls back to 1 and avoids the
    // division.
    const f32 aspect = height != 0 ? f32(width) / f32(height) : 1.0f;
    m_DefaultViewport = Kavu::SViewport{0, 0, width, height, 0.0f, 1.0f, aspect};
    m_CurrentViewport = m_DefaultViewport;
}

void CRenderInterface::SwitchToFixedRenderSize()
{
    // Without the fixed-size display flag both switches do nothing and the render size stays as it
    // is.
    if (HasFixedRenderSize())
    {
        SetRenderSize(m_FixedRenderWidth, m_FixedRenderHeight, true);
    }
}

void CRenderInterface::SwitchToBackBufferSize()
{
    if (HasFixedRenderSize())
    {
        SetRenderSize(m_BackBufferWidth, m_BackBufferHeight, false);
    }
}

// Ends the fixed-size part of a frame: it closes the HDR pass if one is open, returns to the
// back-buffer size and stretches the image over it. A second call does nothing, because the size
// switch clears m_FixedSizeActive.
void CRenderInterface::SwitchToNormalRenderSize()
{
    if (!m_FixedSizeActive)
    {
        return;
    }
    Kavu::CTextureHandle* hdr = GetHDRTexture();
    if (IsHDRBegun())
    {
        EndHDRPass();
    }
    // The size must change before the draw, since DrawRenderedImage builds its quad from the
    // current render size. With the fixed size still set, the picture would cover only a
    // fixed-size area of the back buffer.
    SwitchToBackBufferSize();
    ApplyViewport();
    Enter2D();
    m_FilteringMode[0] = 3;
    SetFilteringMode(3, 0);
    DrawRenderedImage(hdr);
    Leave2D();
}

void CRenderInterface::DrawRenderedImage(Kavu::CTextureHandle* image)
{
    // A scene drawn at the fixed size fills the top-left part of its target.
    const Kavu::CTexture* texture = image != nullptr ? image->GetTexture() : nullptr;
    // A 1024 x 576 scene in a 1280 x 720 texture gives u = v = 0.8. The clamp to 1 covers a
    // texture smaller than the fixed size, and a missing or empty texture keeps the full range.
    f32 u = 1.0f, v = 1.0f;
    if (texture != nullptr && HasFixedRenderSize() && texture->GetWidth() != 0 && texture->GetHeight() != 0)
    {
        u = std::min(1.0f, f32(m_FixedRenderWidth) / f32(texture->GetWidth()));
        v = std::min(1.0f, f32(m_FixedRenderHeight) / f32(texture->GetHeight()));
    }
    Kavu::SSpriteVertex quad[4];
    BuildRect(0.0f, 0.0f, f32(m_RenderWidth), f32(m_RenderHeight), 0xFFFFFFFFu, quad);
    // Corners 1 and 2 form the right side, 2 and 3 the bottom, so these alone take the reduced
    // range and the top-left corner stays at 0, 0.
    quad[1].m_U = quad[2].m_U = u;
    quad[2].m_V = quad[3].m_V = v;
    DrawSprites(quad, 1, image, true, 1);
}

// This version ignores the effect id and draws plain sprites, so a caller that passes an id still
// gets a picture when no derived class overrides the method.
void CRenderInterface::DrawSpritesWithEffect(const Kavu::SSpriteVertex* vertices, u32 spriteCount,
                                             Kavu::CTextureHandle* texture, bool hasAlpha, s32 blendingMode,
                                             u32 effectId)
{
    (void)effectId;
    DrawSprites(vertices, spriteCount, texture, hasAlpha, blendingMode);
}

Kavu::CEffect* CRenderInterface::FindEffect(u32 effectId)
{
    Kavu::CResourceManager<Kavu::CEffect>* manager = Kavu::CResourceManager<Kavu::CEffect>::GetInstance();
    if (effectId == 0 || manager == nullptr)
    {
        return nullptr;
    }
    return manager->Get(effectId);
}

void CRenderInterface::DrawFullScreenQuad(Kavu::CTextureHandle* texture, s32 blendingMode, u32 effectId)
{
    Kavu::SSpriteVertex quad[4];
    // The quad covers the current viewport and not the whole target, so a smaller viewport shows
    // the complete texture at a smaller size.
    BuildRect(f32(m_CurrentViewport.m_X), f32(m_CurrentViewport.m_Y), f32(m_CurrentViewport.m_Width),
              f32(m_CurrentViewport.m_Height), 0xFFFFFFFFu, quad);
    if (effectId != 0)
    {
        DrawSpritesWithEffect(quad, 1, texture, false, blendingMode, effectId);
        return;
    }
    DrawSprites(quad, 1, texture, false, blendingMode);
}

void CRenderInterface::DrawRectWithEffect(Kavu::CTextureHandle* texture, f32 x, f32 y, f32 width, f32 height,
                                          u32 colour, s32 blendingMode, u32 effectId)
{
    Kavu::SSpriteVertex quad[4];
    BuildRect(x, y, width, height, colour, quad);
    // Any non-zero alpha byte counts as alpha: 0xFF000000 passes true as well, and only colours
    // such as 0x00FFFFFF pass false.
    DrawSpritesWithEffect(quad, 1, texture, (colour >> 24) != 0, blendingMode, effectId);
}

// ---- Flash -----------------------------------------------------------------

void CRenderInterface::SetFlashMatrix(u32 nameHash, const f32* m16)
{
    // This writer and its siblings below ignore the call while there is no effect, so values set
    // before FlashInit are lost and not kept for later.
    if (m_FlashEffect != nullptr)
    {
        m_FlashEffect->SetFloats(nameHash, m16, 16);
    }
}

void CRenderInterface::SetFlashColour(u32 nameHash, u32 argb)
{
    // Reorders packed ARGB into red, green, blue, alpha and scales each byte to 0..1: 0x80FF0000
    // becomes 1, 0, 0 and about 0.502.
    const f32 rgba[4] = {f32((argb >> 16) & 0xFF) / 255.0f, f32((argb >> 8) & 0xFF) / 255.0f, f32(argb & 0xFF) / 255.0f,
                         f32(argb >> 24) / 255.0f};
    if (m_FlashEffect != nullptr)
    {
        m_FlashEffect->SetFloats(nameHash, rgba, 4);
    }
}

void CRenderInterface::SetFlashBool(u32 nameHash, bool value)
{
    if (m_FlashEffect != nullptr)
    {
        m_FlashEffect->SetBool(nameHash, value);
    }
}

void CRenderInterface::SetFlashVector2(u32 nameHash, f32 x, f32 y)
{
    const f32 v[2] = {x, y};
    if (m_FlashEffect != nullptr)
    {
        m_FlashEffect->SetFloats(nameHash, v, 2);
    }
}

void CRenderInterface::FlashInit(Kavu::CTextureHandle* texture)
{
    Kavu::CRenderInterface::FlashInit(texture);
    // An effect that was found is kept for later calls; after a null answer the next FlashInit
    // asks again.
    if (m_FlashEffect == nullptr)
    {
        m_FlashEffect = AcquireFlashEffect();
    }
    SetFlashVector2(HD_HASH_SCREEN_POS, -0.5f, -0.5f);
}

void CRenderInterface::ApplyFlashBlending(s32 mode)
{
    if ((m_BlendingMode & mode) == 0)
    {
        m_BlendingMode = mode;
        SetBlendingMode(mode);
    }
}

void CRenderInterface::SetStageClamping(s32 mode)
{
    // Skips the device call when stage 0 already has the mode. This holds only while other code
    // that changes the clamping also updates m_ClampingMode[0].
    if (m_ClampingMode[0] != mode)
    {
        m_ClampingMode[0] = mode;
        SetClampingMode(mode, 0);
    }
}

f32 CRenderInterface::PixelsPerUnit(const SFlashDrawState& state) const
{
    // The determinant of the upper-left 2 x 2 part is the area scale, and its square root the mean
    // length scale. Scales of 2 and 8 with a viewport scale of 1 give sqrt(16) = 4. A mirrored
    // matrix has a negative determinant, hence the absolute value.
    const f32 det = state.m_World[0] * state.m_World[5] - state.m_World[1] * state.m_World[4];
    return std::sqrt(std::fabs(det * state.m_VPScale[0] * state.m_VPScale[1]));
}

void CRenderInterface::FlashDrawPrimitive(const void* primitive, u32 kind, const Kavu::SSpriteVertex* vertices,
                                          u32 count)
{
    const Kavu::SFlashDrawState* d = static_cast<const Kavu::SFlashDrawState*>(primitive);
    if (d == nullptr)
    {
        return;
    }
    SFlashDrawState state;
    std::memcpy(state.m_World, d->m_WorldMatrix, sizeof(state.m_World));
    std::memcpy(state.m_TexMatrix, d->m_TextureMatrix, sizeof(state.m_TexMatrix));
    state.m_Colour = d->m_Colour;
    state.m_AdditiveColour = d->m_AdditiveColour;
    state.m_VPScale[0] = d->m_ViewportScale[0];
    state.m_VPScale[1] = d->m_ViewportScale[1];
    state.m_TextureFlags = d->m_TextureFlags;
    // The descriptor is asked at draw time for the texture it currently shows. A null descriptor
    // leaves the primitive untextured, and DrawFlashPrimitive then switches the diffuse texture
    // off.
    state.m_Texture.SetTexture(d->m_Texture != nullptr ? d->m_Texture->GetShownTexture() : nullptr);
    state.m_LineWidth = d->m_LineWidth;
    state.m_BlendingMode = d->m_BlendingMode;
    state.m_StartCap = d->m_StartCap;
    state.m_EndCap = d->m_EndCap;
    state.m_Join = d->m_Join;
    DrawFlashPrimitive(state, kind, vertices, count);
}

void CRenderInterface::DrawFlashPrimitive(const SFlashDrawState& state, u32 kind, const Kavu::SSpriteVertex* vertices,
                                          u32 count)
{
    const SFlashDrawState* p = &state;
    if (m_FlashEffect == nullptr || vertices == nullptr || count == 0)
    {
        return;
    }
    // These parameters are written before the choice between stroke and plain draw, because
    // DrawStroke relies on them and sets only the texture inputs itself.
    SetFlashVector2(HASH_VP_SCALE, p->m_VPScale[0], p->m_VPScale[1]);
    SetFlashMatrix(HASH_FLASH_WORLD, p->m_World);
    SetFlashMatrix(HASH_TEX_MATRIX, p->m_TexMatrix);
    SetFlashColour(HASH_DIFFUSE_COLOR, p->m_Colour);
    SetFlashColour(HASH_ADDITIVE_COLOR, p->m_AdditiveColour);
    SetStageClamping((p->m_TextureFlags & 2) != 0 ? 2 : 0);

    // Widths are in vertex units; one under a pixel on screen is the hairline.
    const bool thick = std::fabs(p->m_LineWidth - 1.0f) > 0.00001f && p->m_LineWidth * PixelsPerUnit(*p) >= 1.0f;
    // At 0.5 pixel per unit a width of 3 covers 1.5 pixels and becomes a stroke, while 1.5 covers
    // 0.75 and stays a hairline. A width of exactly 1 is a hairline at any scale, and line lists
    // are not thickened.
    if (kind == PRIMITIVE_LINE_STRIP && thick)
    {
        DrawStroke(*p, vertices, count);
        return;
    }
    Kavu::CTexture* texture = p->m_Texture.GetTexture();
    m_FlashEffect->SetTexture(HD_HASH_DIFFUSE_TEXTURE, texture);
    SetFlashBool(HD_HASH_USE_DIFFUSE_TEXTURE, texture != nullptr);
    SetFlashBool(HASH_USE_TEX_GEN, texture != nullptr && p->m_TextureFlags != 0);
    m_FlashEffect->BeginPass();
    ApplyFlashBlending(p->m_BlendingMode);
    DrawFlashVertices(kind, vertices, count);
    // The effect is left without a texture pointer, so it cannot keep using one that is released
    // before the next primitive.
    m_FlashEffect->SetTexture(HD_HASH_DIFFUSE_TEXTURE, nullptr);
}

void CRenderInterface::DrawFlashVertices(u32 kind, const Kavu::SSpriteVertex* vertices, u32 count)
{
    if (count <= FLASH_MAX_VERTICES_PER_DRAW)
    {
        DrawPrimitive2D(kind, vertices, count);
        return;
    }
    if (kind == PRIMITIVE_TRIANGLE_LIST)
    {
        // The limit 16998 is 3 x 5666, so each cut falls between two triangles: 20001 vertices go
        // out as 16998 and 3003.
        for (u32 start = 0; start < count; start += FLASH_MAX_VERTICES_PER_DRAW)
        {
            DrawPrimitive2D(kind, vertices + start, std::min<u32>(FLASH_MAX_VERTICES_PER_DRAW, count - start));
        }
        return;
    }
    if (kind == PRIMITIVE_TRIANGLE_STRIP)
    {
        // Each run starts two vertices before the previous one ended, so the
        // triangle across the seam is drawn.
        for (u32 start = 0; start + 2 < count;)
        {
            // For 20000 vertices the first run covers 0 to 16997 and the second starts at 16996
            // with 3004 vertices. A full run advances by an even number, which keeps the
            // alternating winding of the strip unchanged across the seam.
            const u32 n = std::min<u32>(FLASH_MAX_VERTICES_PER_DRAW, count - start);
            DrawPrimitive2D(kind, vertices + start, n);
            if (start + n >= count)
            {
                break;
            }
            start += n - 2;
        }
    }
}

void CRenderInterface::DrawStroke(const SFlashDrawState& state, const Kavu::SSpriteVertex* vertices, u32 count)
{
    m_LastStrokeVertices = 0;
    m_LastStrokeDraws = 0;
    // The 2-D vertex buffer is the tessellator's working space and must hold its CAPACITY of 1024
    // vertices. Without it nothing is drawn, and the statistics already read zero.
    if (m_Vertices2D == nullptr)
    {
        return;
    }
    Kavu::CTexture* strokeTexture = m_FlashTexture.GetTexture();
    // The soft edge comes from m_FlashTexture, read along u, so the primitive's own texture is not
    // used. Coordinate generation is off because the tessellator supplies u itself.
    m_FlashEffect->SetTexture(HD_HASH_DIFFUSE_TEXTURE, strokeTexture);
    SetFlashBool(HD_HASH_USE_DIFFUSE_TEXTURE, strokeTexture != nullptr);
    SetFlashBool(HASH_USE_TEX_GEN, false);
    m_FlashEffect->BeginPass();
    // Replaces the clamping chosen from the primitive's flags, since u on the centre line can
    // exceed 1. A stroke 10 pixels wide gives 10 / 1.6 = 6.25, and without clamping the gradient
    // would repeat across it.
    SetStageClamping(2);
    ApplyFlashBlending(state.m_BlendingMode);

    SStrokeStyle style;
    style.m_Width = state.m_LineWidth;
    // u runs from 0 on the edges to the gradient's opaque end 0.8 pixel in:
    // the same thin fall-off at any width and scale.
    style.m_CentreU = state.m_LineWidth * PixelsPerUnit(state) / (2.0f * EDGE_FALLOFF_PIXELS);
    style.m_StartCap = state.m_StartCap;
    style.m_EndCap = state.m_EndCap;
    style.m_Join = state.m_Join;
    // Tessellate hands out its last batch before it returns, so the shared buffer holds no pending
    // vertices when the tessellator and sink go out of scope.
    CStrokeTessellator tessellator(m_Vertices2D);
    CStrokeSink sink(*this);
    tessellator.Tessellate(vertices, count, style, sink);
    m_FlashEffect->SetTexture(HD_HASH_DIFFUSE_TEXTURE, nullptr);
}

} // namespace KavuHD
