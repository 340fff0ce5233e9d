// The Flash primitive record: filled by the Flash render adaptor, kept by the
// display and copied whole into every Flash draw command, where the render
// interface's FlashDrawPrimitive reads it. The texture is a borrowed
// descriptor pointer: the display holds the reference (SetFlashTexture).
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{

class CTextureDescriptor;

struct SFlashDrawState
{
    static constexpr u32 FLAG_CLAMP = 1u << 1;
    static constexpr s32 CAP_ROUND = 1;
    static constexpr s32 JOIN_ROUND = 1;
    static constexpr s32 JOIN_BEVEL = 2;

    f32 m_WorldMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};   // "FlashWorld"
    f32 m_TextureMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // "TexMatrix"
    u32 m_Colour = 0xFFFFFFFFu;                                                 // ARGB, "DiffuseColor"
    u32 m_AdditiveColour = 0;                                                   // ARGB, "AdditiveColor"
    f32 m_ViewportScale[2] = {1, 1};                                            // "VPScale"
    u32 m_TextureFlags = 1; // bit 1 clamp on stage 0; non-zero: generated coordinates
    CTextureDescriptor* m_Texture = nullptr;
    f32 m_LineWidth = 1.0f; // pixels
    s32 m_BlendingMode = 4;
    s32 m_StartCap = CAP_ROUND;
    s32 m_EndCap = CAP_ROUND;
    s32 m_Join = JOIN_ROUND;
};

} // namespace Kavu
