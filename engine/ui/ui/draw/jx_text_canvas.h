// Where text quads go: the display's sprite batch (CKTextDisplayCanvas) or a
// test's recorder. One quad per glyph, corners 0 top-left, 1 top-right, 2
// bottom-left, 3 bottom-right: a rectangle, or for glyphs of turned Flash
// texts a parallelogram (corner 3 = corner 1 + corner 2 - corner 0).
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/texture/kavu_texture_manager.h"

struct CKTextQuad
{
    Kavu::SSpriteCorner m_Corners[4];
};

class CKTextCanvas
{
public:
    virtual ~CKTextCanvas() {}
    // Pixels of the current target; texts whose lines start below are culled.
    virtual u32 GetRenderHeight() = 0;
    virtual void BeginEffect(u32 effectKey) = 0;
    virtual void EndEffect() = 0;
    virtual void FlushSprites() = 0;
    virtual void SetEffectValue(u32 nameHash, char value) = 0;
    virtual void SetEffectValue(u32 nameHash, const CKVector4& value) = 0;
    virtual void DrawQuad(const Kavu::TTextureHandle& page, const CKTextQuad& quad, u32 colour) = 0;
    virtual void Print(f32 x, f32 y, u32 colour, const char* text) = 0;
};

// The display singleton's sprite calls; the effect calls reach a shader
// display only. Without a display nothing is drawn.
class CKTextDisplayCanvas : public CKTextCanvas
{
public:
    CKTextDisplayCanvas();
    u32 GetRenderHeight() override;
    void BeginEffect(u32 effectKey) override;
    void EndEffect() override;
    void FlushSprites() override;
    void SetEffectValue(u32 nameHash, char value) override;
    void SetEffectValue(u32 nameHash, const CKVector4& value) override;
    void DrawQuad(const Kavu::TTextureHandle& page, const CKTextQuad& quad, u32 colour) override;
    void Print(f32 x, f32 y, u32 colour, const char* text) override;

private:
    Kavu::CSprite2D m_Sprite;
    // A unit square carried onto the parallelogram by its transform.
    Kavu::CSprite2D m_Turned;
    const Kavu::CTextureDescriptor* m_Texture = nullptr;
};
