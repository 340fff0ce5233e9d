// The built-in debug font: characters 32 to 127 of an 8 x 8 bitmap font in a
// 256 x 128 ARGB texture, glyph i (character 32 + i) in the 16 x 16 cell at
// column i mod 16, row i / 16, drawn white at offset (2, 2) with a one-pixel
// opaque black outline; everything else transparent.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{

class TTextureHandle;

constexpr u32 DEBUG_FONT_WIDTH = 256;
constexpr u32 DEBUG_FONT_HEIGHT = 128;
constexpr u32 DEBUG_FONT_CELL = 16;
constexpr u32 DEBUG_FONT_GLYPH_OFFSET = 2;
constexpr u32 DEBUG_FONT_FIRST = 32;
constexpr u32 DEBUG_FONT_LAST = 127;
constexpr u32 DEBUG_FONT_OUTLINE = 0xFF000000u;
constexpr u32 DEBUG_FONT_INK = 0xFFFFFFFFu;

// Row bits of a character's 8 x 8 glyph (bit 7 = leftmost pixel); null
// outside 32-127.
const u8* GetDebugFontGlyphRows(u32 character);

// Fills pixels (DEBUG_FONT_WIDTH x DEBUG_FONT_HEIGHT ARGB words, rows pitch
// words apart) with the font.
void BuildDebugFontPixels(u32* pixels, u32 pitch);

// Makes the handle's texture a 256 x 128 ARGB texture holding the font.
// False for a handle without a texture or a texture that cannot be locked.
bool BuildDebugFontTexture(TTextureHandle* handle);

struct SDebugGlyph
{
    f32 m_Left;
    f32 m_Top;
    f32 m_Right;
    f32 m_Bottom;
    u32 m_Width;
    u32 m_Height;
};

// Texture rectangle of a character's 10 x 10 texel quad (glyph and outline);
// false outside 32-127.
bool GetDebugFontGlyph(u32 character, SDebugGlyph* out);

} // namespace Kavu
