// The display's switches that the scene's geometry and render data read:
// skinning throttled under reduced updates, the secondary buffer sets (the
// device can draw them; entities draw them; meshes save them), the vertex
// formats of new skins and meshes, and the diagnostic byte set when a mesh
// lists opaque materials after alpha ones. One process-wide set; the display
// and the tests write it, the game, loading and render threads read it.
#pragma once

#include "jx_core/base/jx_types.h"

#include <atomic>

namespace Kavu
{

struct SRenderSwitches
{
    std::atomic<u8> m_ReducedUpdate{0};
    // The device can draw the secondary sets (cleared without depth textures).
    std::atomic<u8> m_UseSecondaryBuffers{1};
    // Entities draw a mesh's secondary set when it has a vertex buffer.
    std::atomic<u8> m_DrawSecondaryBuffers{1};
    std::atomic<u8> m_SaveSecondaryBuffers{0};
    std::atomic<u8> m_MixedTransparency{0};
    std::atomic<u32> m_SkinVertexFormat{0x1817};
    std::atomic<u32> m_MeshVertexFormat{0x37};

    // Every switch back to its default.
    void Reset();
    bool DrawsSecondaryBuffers() const
    {
        return m_UseSecondaryBuffers.load(std::memory_order_relaxed) != 0 &&
               m_DrawSecondaryBuffers.load(std::memory_order_relaxed) != 0;
    }
};

SRenderSwitches& GetRenderSwitches();

} // namespace Kavu
