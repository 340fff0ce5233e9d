// Small records shared by the render interface and its callers: viewports,
// the 2-D sprite vertex, and the least of textures and texture handles that
// the render core reads.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/texture/kavu_texture.h"

namespace Kavu
{

struct SViewport
{
    u32 m_X;
    u32 m_Y;
    u32 m_Width;
    u32 m_Height;
    f32 m_MinZ;
    f32 m_MaxZ;
    f32 m_Aspect; // width / height

    static SViewport Default() { return SViewport{0, 0, 1, 1, 0.0f, 1.0f, 1.0f}; }
    bool operator==(const SViewport& o) const
    {
        return m_X == o.m_X && m_Y == o.m_Y && m_Width == o.m_Width && m_Height == o.m_Height && m_MinZ == o.m_MinZ &&
               m_MaxZ == o.m_MaxZ && m_Aspect == o.m_Aspect;
    }
};

// Pre-transformed 2-D vertex (28 bytes).
struct SSpriteVertex
{
    f32 m_X;
    f32 m_Y;
    f32 m_Z;
    f32 m_W;
    u32 m_Colour; // ARGB
    f32 m_U;
    f32 m_V;
};
static_assert(sizeof(SSpriteVertex) == 28, "sprite vertex is 28 bytes");

class CTexture;

// A handle that shows a texture (or none: drawing with it is untextured).
class CTextureHandle
{
public:
    CTextureHandle() : m_Texture(nullptr) {}
    explicit CTextureHandle(CTexture* texture) : m_Texture(texture) {}
    CTexture* GetTexture() const { return m_Texture; }
    void SetTexture(CTexture* texture) { m_Texture = texture; }

private:
    CTexture* m_Texture;
};

// The process-wide handle that holds no texture.
CTextureHandle* GetNullTextureHandle();

} // namespace Kavu
