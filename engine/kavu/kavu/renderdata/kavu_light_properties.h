// The property block of a light: copied unchanged from the light to its
// update command and to its render data. The projector texture is not part
// of it: the light and the render side each hold their own reference.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{

enum ELightKind : u32
{
    LIGHT_KIND_POINT = 1,
    LIGHT_KIND_SPOT = 2,
    LIGHT_KIND_DIRECTIONAL = 3,
    // Takes part in no selection.
    LIGHT_KIND_NONE = 4,
};

// Ranges, intensities and angles at or below this count as none.
constexpr f32 LIGHT_EPSILON = 0.00001f;

struct SLightProperties
{
    f32 m_Colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    f32 m_SecondaryColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    f32 m_Attenuation[3] = {1.0f, 0.0f, 0.0f};
    u32 m_Kind = LIGHT_KIND_DIRECTIONAL;
    f32 m_Range = 0.0f;
    f32 m_FalloffStart = 0.0f;
    f32 m_Intensity = 1.0f;
    u32 m_Priority = 1;
    f32 m_InnerAngle = 0.7853982f;
    f32 m_OuterAngle = 0.7853982f;
    u32 m_LightingChannels = 0xFFFFFFFFu;
    u32 m_ShadowMapSize = 0;
    f32 m_ShadowNear = 0.0f;
    f32 m_ShadowBias = 0.005f;
    // Set from the owner (the actor's lights value); shaders may read it.
    u32 m_LightsValue = 0;
    u8 m_Visible = 0;
    u8 m_CastShadows = 0;
    u8 m_ShadowContextSuppressed = 0;
};

} // namespace Kavu
