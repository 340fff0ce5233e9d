// The font builders of jxfont: a TrueType file copied with a new name table,
// and a bitmap font (TGA sheet of key caps plus its descriptor) rendered from
// a TrueType file with FreeType.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace JxFont
{

struct SNames
{
    std::string m_Family;
    std::string m_Style = "Regular";
    // A Mac Roman record set before the Windows one, so that name record 6
    // is an 8-bit text.
    bool m_MacRoman = false;
};

// The input with its "name" table replaced, table checksums and the head
// adjustment recomputed. False (with a reason) for input that is not a
// TrueType file this writer understands.
bool RenameTrueType(const std::vector<u8>& input, const SNames& names, std::vector<u8>* output, std::string* error);

// A small TrueType font of our own: a space, 'A' (a square) and 'B' (a
// triangle) on a 1000-unit em, with a kerning pair A-B of -100 units.
std::vector<u8> BuildTinyFont(const SNames& names);

struct SSheet
{
    std::string m_Name;    // family name in the descriptor
    s32 m_Size = 30;       // pixel size of each key cap
    std::string m_Texture; // texture name written in the descriptor
    std::vector<u32> m_Codes;
};

// Renders one key cap per code point the face has; the sheet is a 32-bit TGA.
bool RenderBitmapFont(const std::vector<u8>& ttf, const SSheet& sheet, std::vector<u8>* tga, std::string* xml,
                      std::string* error);

// "0x41-0x5A,48-57,0x2190": ranges and single code points.
bool ParseCodeList(const char* text, std::vector<u32>* out);

// Uncompressed 32-bit TGA, top row first.
std::vector<u8> WriteTga(u32 width, u32 height, const std::vector<u32>& argb);

} // namespace JxFont
