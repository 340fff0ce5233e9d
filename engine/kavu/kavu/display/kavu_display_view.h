// What the scene's nodes and cameras read of the display: the aspect ratio
// of the render area, the vertical projection scale, the viewport and the
// current camera node. The display keeps these up to date; without one the
// defaults below hold (aspect 1, scale 1, a 1 x 1 viewport, no camera).
#pragma once

#include "kavu/render/kavu_render_types.h"

#include <atomic>

namespace Kavu
{

class CNode;

struct SDisplayView
{
    f32 m_AspectRatio = 1.0f;
    f32 m_VerticalProjectionScale = 1.0f;
    SViewport m_Viewport = SViewport::Default();
    // Face-camera nodes turn toward its world position. The display sets it
    // with its own camera, under its lock; nodes on the game and loading
    // threads and the render thread's shafts read it without.
    std::atomic<CNode*> m_Camera{nullptr};
};

// The process-wide view (game and loading thread).
SDisplayView& GetDisplayView();

} // namespace Kavu
