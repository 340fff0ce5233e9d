// Kavu::CSprite2D: one screen-space quad in pixels of the current target
// (y down): a rectangle around a centre, rotated, optionally moved by a 2-D
// affine matrix, with texture coordinates per corner and one ARGB tint.
//
// Corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right before
// rotation. A positive rotation turns the quad clockwise on screen.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/render/kavu_render_types.h"
#include "kavu/texture/kavu_texture_manager.h"

class CKStream;

namespace Kavu
{

struct SSpriteCorner
{
    f32 m_X;
    f32 m_Y;
    f32 m_U;
    f32 m_V;
};

class CSprite2D
{
public:
    static constexpr s32 BLENDING_AUTOMATIC = -1;

    CSprite2D();

    void SetUVRect(const CKVector2& minimum, const CKVector2& maximum);
    void SetCornerRect(const SSpriteCorner& minimum, const SSpriteCorner& maximum);
    void SetTransform(const CKMatrix4x3& transform);
    void ClearTransform();
    // Width and height of the handle's texture; a null handle keeps the size.
    void SetSizeFromTexture(const TTextureHandle& texture);

    void SetTexture(const TTextureHandle& texture) { m_Texture = texture; }
    const TTextureHandle& GetTexture() const { return m_Texture; }
    void SetColour(u32 argb) { m_Colour = argb; }
    u32 GetColour() const { return m_Colour; }
    void SetBlendingMode(s32 mode) { m_BlendingMode = mode; }
    s32 GetBlendingMode() const { return m_BlendingMode; }

    void SetPosition(const CKVector2& centre);
    const CKVector2& GetPosition() const { return m_Centre; }
    void SetSize(f32 width, f32 height);
    f32 GetWidth() const { return m_Width; }
    f32 GetHeight() const { return m_Height; }
    void SetRotation(f32 radians);
    f32 GetRotation() const { return m_Rotation; }
    bool HasTransform() const { return m_HasTransform; }
    bool IsDirty() const { return m_Dirty; }

    // Valid after UpdateCorners; index 0-3.
    const SSpriteCorner& GetCorner(u32 index) const { return m_Corners[index & 3]; }

    // Recomputes the corner positions when dirty.
    void UpdateCorners();
    // Corners recomputed, then scaled by (scaleX, scaleY); they stay scaled
    // (not dirty) until the sprite changes, so a following draw uses them.
    void UpdateCornersScaled(f32 scaleX, f32 scaleY);
    // The same with the display's scale of the current size against its
    // reference size (no scaling without a display).
    void UpdateCornersScaled();
    // UpdateCorners, then into the display's sprite batch.
    void Draw();

    // The four sprite vertices in strip order 0, 1, 3, 2, shifted by half a
    // pixel so texel centres land on pixel centres. Updates the corners.
    void BuildVertices(SSpriteVertex* out);

private:
    SSpriteCorner m_Corners[4];
    u32 m_Colour;
    TTextureHandle m_Texture;
    f32 m_Width;
    f32 m_Height;
    f32 m_Rotation;
    s32 m_BlendingMode;
    CKVector2 m_Centre;
    CKMatrix4x3 m_Transform;
    bool m_HasTransform;
    bool m_Dirty;
};

// Colours in streams are stored as the bytes R, G, B, A.
bool WriteColorRGBA(CKStream* stream, u32 argb);
bool ReadColorRGBA(CKStream* stream, u32* argb);

} // namespace Kavu
