// The .cur writer: an icon directory of type 2 with one entry per image,
// each image a device-independent bitmap (1, 4, 8, 24 or 32 bits per pixel,
// bottom-up, followed by its 1-bit AND mask) or an embedded PNG. Images are
// described as text: a palette of characters and rows of them.
//
//   # comment
//   image [depth 1|4|8|24|32|png] [hotspot X Y]
//   colour <char> #RRGGBB[AA]      (alpha 0: transparent)
//   row <chars>                    (one per pixel row, top first, equal lengths)
//   image ...                      (a further image of the same file)
//
// Pixels with alpha 0 get a set mask bit. Bitmaps of 1 to 8 bits hold the
// distinct opaque colours in their palette (too many is an error) and draw
// transparent pixels as colour 0 behind the mask.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

struct SCurImage
{
    u32 m_Width = 0;
    u32 m_Height = 0;
    u32 m_HotX = 0;
    u32 m_HotY = 0;
    u32 m_Depth = 32; // 1, 4, 8, 24, 32, or 0 for an embedded PNG
    std::vector<u8> m_Rgba;
};

// False with a message when an image cannot be written (palette too small,
// size outside 1..256).
bool WriteCur(const std::vector<SCurImage>& images, std::vector<u8>* out, std::string* error);
bool ParseCurDescription(const std::string& text, std::vector<SCurImage>* out, std::string* error);
