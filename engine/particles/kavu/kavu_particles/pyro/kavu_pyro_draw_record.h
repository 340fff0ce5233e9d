// The unit that travels from the engine's Pyro device to an emitter's render
// data: one draw of the particle library (texture, blending, the emitter
// parameters and its quads). A record owns its vertex block and holds a
// reference on its texture wherever it is (device, upload command, render
// data), so the texture outlives every draw of it; the render side drops the
// reference on the render thread.
#pragma once

#include "kavu/texture/kavu_texture_manager.h"

#include <memory>
#include <vector>

namespace Kavu
{

// Quads one record draws at most: the shared index array covers them.
constexpr u32 PYRO_QUAD_CAPACITY = 512;
constexpr u32 PYRO_VERTEX_SIZE = 48;

struct SPyroDrawRecord
{
    TTextureHandle m_Texture;
    u8 m_Additive = 0;
    u8 m_AlphaTested = 0;
    u8 m_Opaque = 0;
    u8 m_AlignToMotion = 0;
    u8 m_UseLocalParticle = 0;
    f32 m_Pivot[2] = {0, 0};
    f32 m_Scale[3] = {1, 1, 1};
    f32 m_Offset[3] = {0, 0, 0};
    f32 m_PlaneU[3] = {1, 0, 0};
    f32 m_PlaneV[3] = {0, 1, 0};
    u32 m_QuadCount = 0;
    // 4 x quad count vertices of PYRO_VERTEX_SIZE bytes.
    std::unique_ptr<u8[]> m_Vertices;
};

// What one upload hands the render side: the records of an emitter's frame
// and the entity's drawing switches of that frame (the game thread changes
// them every frame; the render side reads only its own copy).
struct SPyroUpload
{
    std::vector<SPyroDrawRecord> m_Records;
    bool m_SoftParticles = false;
    f32 m_Fade = 1.0f;
    f32 m_Softness = 1.0f;
};

} // namespace Kavu
