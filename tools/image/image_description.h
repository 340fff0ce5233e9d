// Images described as text, drawn into RGBA pixels: the game's pictures
// (loading background, splash screens, plain fills) are authored this way.
//
// One command a line; '#' starts a comment; colours are #RRGGBB or
// #RRGGBBAA; coordinates are whole pixels from the top-left corner, and a
// shape is clipped to the image.
//
//   size W H                      the image (first command; 1..4096 each)
//   fill #colour                  the whole image
//   rect X Y W H #colour          a filled rectangle (colours replace, no blending)
//   gradient X Y W H #from #to vertical|horizontal
//                                 a rectangle shaded from one colour to the
//                                 other, top to bottom or left to right
//   frame X Y W H T #colour       the outline of a rectangle, T pixels thick
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

struct SDescribedImage
{
    u32 m_Width = 0;
    u32 m_Height = 0;
    std::vector<u8> m_Rgba; // R, G, B, A per pixel, top row first
};

// False with a message naming the line on a bad description.
bool DrawImageDescription(const std::string& text, SDescribedImage* out, std::string* error);
