/*
 * Turns a sprite's centre, size, rotation and optional matrix into four corner positions, and
 * those into vertices for drawing. Setters that affect the geometry mark the sprite dirty, and
 * UpdateCorners does the work later, once for several changes. Texture coordinates live in the
 * same corners but are written directly. Two helpers at the end store and load colours.
 */
#include "kavu/display/kavu_sprite_2d.h"

#include "jx_core/stream/jx_stream.h"
#include "kavu/display/kavu_display.h"

#include <cmath>

namespace Kavu
{

CSprite2D::CSprite2D()
    : m_Corners{{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}}, m_Colour(0xFFFFFFFFu), m_Width(100.0f),
      m_Height(100.0f), m_Rotation(0.0f), m_BlendingMode(BLENDING_AUTOMATIC), m_HasTransform(false), m_Dirty(true)
{
}

// Leaves the dirty flag alone, because UpdateCorners rewrites positions and keeps the texture
// coordinates.
void CSprite2D::SetUVRect(const CKVector2& minimum, const CKVector2& maximum)
{
    m_Corners[0].m_U = minimum.x;
    m_Corners[0].m_V = minimum.y;
    m_Corners[1].m_U = maximum.x;
    m_Corners[1].m_V = minimum.y;
    m_Corners[2].m_U = minimum.x;
    m_Corners[2].m_V = maximum.y;
    m_Corners[3].m_U = maximum.x;
    m_Corners[3].m_V = maximum.y;
}

// Writes positions directly without touching the dirty flag, so they hold while the sprite is
// clean; an update still pending replaces them from centre, size and rotation.
void CSprite2D::SetCornerRect(const SSpriteCorner& minimum, const SSpriteCorner& maximum)
{
    m_Corners[0] = {minimum.m_X, minimum.m_Y, minimum.m_U, minimum.m_V};
    m_Corners[1] = {maximum.m_X, minimum.m_Y, maximum.m_U, minimum.m_V};
    m_Corners[2] = {minimum.m_X, maximum.m_Y, minimum.m_U, maximum.m_V};
    m_Corners[3] = {maximum.m_X, maximum.m_Y, maximum.m_U, maximum.m_V};
}

void CSprite2D::SetTransform(const CKMatrix4x3& transform)
{
    m_Transform = transform;
    m_HasTransform = true;
    m_Dirty = true;
}

void CSprite2D::ClearTransform()
{
    m_HasTransform = false;
    m_Dirty = true;
}

void CSprite2D::SetSizeFromTexture(const TTextureHandle& texture)
{
    const CTexture* shown = texture.GetTexture();
    if (shown == nullptr)
    {
        return;
    }
    SetSize(f32(shown->GetWidth()), f32(shown->GetHeight()));
}

void CSprite2D::SetPosition(const CKVector2& centre)
{
    m_Centre = centre;
    m_Dirty = true;
}

void CSprite2D::SetSize(f32 width, f32 height)
{
    m_Width = width;
    m_Height = height;
    m_Dirty = true;
}

void CSprite2D::SetRotation(f32 radians)
{
    m_Rotation = radians;
    m_Dirty = true;
}

void CSprite2D::UpdateCorners()
{
    if (!m_Dirty)
    {
        return;
    }
    const f32 c = std::cos(m_Rotation);
    const f32 s = std::sin(m_Rotation);
    const f32 hw = m_Width * 0.5f;
    const f32 hh = m_Height * 0.5f;
    // The vectors a and b are the rotated half-axes. For a 100 x 100 sprite turned a quarter, a is
    // about (0, 50) and b (-50, 0), so corner 0 moves from (-50, -50) to (50, -50) about the
    // centre.
    const CKVector2 a(c * hw, s * hw);
    const CKVector2 b(-s * hh, c * hh);
    const CKVector2 positions[4] = {m_Centre - a - b, m_Centre + a - b, m_Centre - a + b, m_Centre + a + b};
    for (u32 i = 0; i < 4; ++i)
    {
        CKVector2 p = positions[i];
        if (m_HasTransform)
        {
            const f32* m = m_Transform.m;
            // Treats p as a row vector with z = 0: elements 9 and 10 are the translation, and the
            // resulting z is dropped.
            p = CKVector2(p.x * m[0] + p.y * m[3] + m[9], p.x * m[1] + p.y * m[4] + m[10]);
        }
        m_Corners[i].m_X = p.x;
        m_Corners[i].m_Y = p.y;
    }
    m_Dirty = false;
}

void CSprite2D::UpdateCornersScaled(f32 scaleX, f32 scaleY)
{
    // Always from the unscaled geometry, so repeated calls do not compound.
    m_Dirty = true;
    UpdateCorners();
    for (SSpriteCorner& corner : m_Corners)
    {
        corner.m_X *= scaleX;
        corner.m_Y *= scaleY;
    }
}

void CSprite2D::UpdateCornersScaled()
{
    CDisplay* display = CDisplay::GetInstance();
    if (display == nullptr)
    {
        UpdateCornersScaled(1.0f, 1.0f);
        return;
    }
    UpdateCornersScaled(display->GetScaleX(), display->GetScaleY());
}

void CSprite2D::Draw()
{
    UpdateCorners();
    if (CDisplay* display = CDisplay::GetInstance())
    {
        display->DrawSprite(*this);
    }
}

void CSprite2D::BuildVertices(SSpriteVertex* out)
{
    UpdateCorners();
    // Walks round the outline: top-left, top-right, bottom-right, bottom-left.
    static constexpr u32 ORDER[4] = {0, 1, 3, 2};
    for (u32 i = 0; i < 4; ++i)
    {
        const SSpriteCorner& corner = m_Corners[ORDER[i]];
        out[i] = SSpriteVertex{corner.m_X - 0.5f, corner.m_Y - 0.5f, 0.0f, 1.0f, m_Colour, corner.m_U, corner.m_V};
    }
}

bool WriteColorRGBA(CKStream* stream, u32 argb)
{
    // Shifts make the byte order independent of the machine: 0xFF102030 is written as 10 20 30 FF.
    const u8 bytes[4] = {u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)};
    return stream != nullptr && stream->Write(bytes, 4);
}

bool ReadColorRGBA(CKStream* stream, u32* argb)
{
    u8 bytes[4];
    // On failure the caller's colour stays untouched.
    if (stream == nullptr || argb == nullptr || !stream->Read(bytes, 4))
    {
        return false;
    }
    *argb = u32(bytes[3]) << 24 | u32(bytes[0]) << 16 | u32(bytes[1]) << 8 | bytes[2];
    return true;
}

} // namespace Kavu
