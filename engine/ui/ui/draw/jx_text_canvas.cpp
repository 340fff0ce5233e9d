/*
 * Sends text quads, effect changes and plain prints to the display singleton, which is fetched
 * anew on every call and may be absent. Upright quads share one sprite whose texture is set only
 * when the page changes, while turned ones go through a second sprite that carries a matrix.
 * BeginEffect and EndEffect bracket a run of quads, and effect values are passed on only while the
 * display reports an active effect. EndEffect also drops both textures, so each run starts by
 * setting its page again.
 */
#include "ui/draw/jx_text_canvas.h"

#include "kavu/device/kavu_hd_display.h"
#include "kavu/display/kavu_display.h"

namespace
{
constexpr s32 ALPHA_BLENDING = 4;

KavuHD::CDisplay* ShaderDisplay()
{
    // The cast gives null both without a display and for one that is no shader display, so callers
    // need a single test.
    return dynamic_cast<KavuHD::CDisplay*>(Kavu::CDisplay::GetInstance());
}
} // namespace

CKTextDisplayCanvas::CKTextDisplayCanvas()
{
    // Corners are set per glyph; the sprite must not rebuild them from its
    // centre and size.
    m_Sprite.UpdateCorners();
    // Centred on 0.5 with size 1, the square spans 0 to 1 on both axes, as the matrix in DrawQuad
    // expects.
    m_Turned.SetPosition(CKVector2(0.5f, 0.5f));
    m_Turned.SetSize(1.0f, 1.0f);
    // Glyphs blend by their coverage whatever the page's alpha mode says: an
    // L8 page has none, and the automatic choice would draw its quads opaque
    // whenever the blending left by the draw before lacks that bit.
    m_Sprite.SetBlendingMode(ALPHA_BLENDING);
    m_Turned.SetBlendingMode(ALPHA_BLENDING);
}

u32 CKTextDisplayCanvas::GetRenderHeight()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    return display != nullptr ? display->GetHeight() : 0;
}

void CKTextDisplayCanvas::BeginEffect(u32 effectKey)
{
    if (KavuHD::CDisplay* display = ShaderDisplay())
    {
        display->BeginSpriteWithEffect(effectKey);
    }
}

void CKTextDisplayCanvas::EndEffect()
{
    if (KavuHD::CDisplay* display = ShaderDisplay())
    {
        display->EndSpriteWithEffect();
    }
    m_Sprite.SetTexture(Kavu::TTextureHandle());
    m_Turned.SetTexture(Kavu::TTextureHandle());
    // Must be cleared along with the sprite's handle. Otherwise a next quad on the same page would
    // skip SetTexture and draw with the empty handle.
    m_Texture = nullptr;
}

void CKTextDisplayCanvas::FlushSprites()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (display != nullptr && display->GetSpriteBatch() != nullptr)
    {
        display->GetSpriteBatch()->Flush();
    }
}

void CKTextDisplayCanvas::SetEffectValue(u32 nameHash, char value)
{
    KavuHD::CDisplay* display = ShaderDisplay();
    if (display != nullptr && display->GetSpriteEffect() != 0)
    {
        display->SetSpriteWithEffectValue<char>(nameHash, value);
    }
}

void CKTextDisplayCanvas::SetEffectValue(u32 nameHash, const CKVector4& value)
{
    KavuHD::CDisplay* display = ShaderDisplay();
    if (display != nullptr && display->GetSpriteEffect() != 0)
    {
        display->SetSpriteWithEffectValue<CKVector4>(nameHash, value);
    }
}

void CKTextDisplayCanvas::DrawQuad(const Kavu::TTextureHandle& page, const CKTextQuad& quad, u32 colour)
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (display == nullptr)
    {
        return;
    }
    const Kavu::SSpriteCorner* c = quad.m_Corners;
    // A level top edge and an upright left edge mean a plain rectangle, which corners 0 and 3
    // describe fully.
    if (c[1].m_Y != c[0].m_Y || c[2].m_X != c[0].m_X)
    {
        CKMatrix4x3 m;
        // The edges from corner 0 become the axes and corner 0 the translation. With corners
        // (10,20), (18,24) and (6,28), the square's point (1,1) lands on (14,32), which is corner
        // 3.
        m.m[0] = c[1].m_X - c[0].m_X;
        m.m[1] = c[1].m_Y - c[0].m_Y;
        m.m[3] = c[2].m_X - c[0].m_X;
        m.m[4] = c[2].m_Y - c[0].m_Y;
        m.m[9] = c[0].m_X;
        m.m[10] = c[0].m_Y;
        m_Turned.SetTransform(m);
        m_Turned.SetUVRect(CKVector2(c[0].m_U, c[0].m_V), CKVector2(c[3].m_U, c[3].m_V));
        m_Turned.SetTexture(page);
        m_Turned.SetColour(colour);
        display->DrawSprite(m_Turned);
        return;
    }
    if (page.GetDescriptor() != m_Texture)
    {
        m_Sprite.SetTexture(page);
        m_Texture = page.GetDescriptor();
    }
    m_Sprite.SetCornerRect(c[0], c[3]);
    m_Sprite.SetColour(colour);
    display->DrawSprite(m_Sprite);
}

void CKTextDisplayCanvas::Print(f32 x, f32 y, u32 colour, const char* text)
{
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        // The text goes in as an argument, so percent signs in it are printed and not read as
        // formats.
        display->Printf(x, y, colour, "%s", text);
    }
}
