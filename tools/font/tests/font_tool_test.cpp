// The font tool: code lists, renamed TrueType files and the tiny face, read
// back through FreeType.
#include "font/font_tool.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <gtest/gtest.h>

namespace
{

TEST(FontTool, CodeListsTakeRangesAndSinglePoints)
{
    std::vector<u32> codes;
    ASSERT_TRUE(JxFont::ParseCodeList("0x41-0x43,48,0x2190", &codes));
    EXPECT_EQ((std::vector<u32>{0x41, 0x42, 0x43, 48, 0x2190}), codes);
    // The cases are an empty list, a falling range, an empty item, a trailing letter, one past the
    // last Unicode code point 0x10FFFF, and a sign.
    for (const char* bad : {"", "0x43-0x41", "1,,2", "12x", "0x110000", "-3"})
    {
        EXPECT_FALSE(JxFont::ParseCodeList(bad, &codes)) << bad;
    }
}

// Family, style and name record 6 as FreeType reads them.
struct SRead
{
    bool m_Ok = false;
    std::string m_Family, m_Style;
    bool m_Record6Text = false;
    u32 m_Kerning = 0;
};

// FreeType does not copy a memory font, so the bytes must stay alive until FT_Done_Face; the
// result holds its own strings. A font FreeType refuses leaves m_Ok false and the other fields at
// their defaults.
SRead Read(const std::vector<u8>& font)
{
    SRead read;
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    if (FT_New_Memory_Face(library, font.data(), FT_Long(font.size()), 0, &face) == 0)
    {
        read.m_Ok = true;
        read.m_Family = face->family_name != nullptr ? face->family_name : "";
        read.m_Style = face->style_name != nullptr ? face->style_name : "";
        FT_SfntName record;
        // The 6 is a position in the name table, not a name ID. The string has no terminator, so
        // its length is tested before its first byte.
        read.m_Record6Text = FT_Get_Sfnt_Name(face, 6, &record) == 0 && record.string_len != 0 && record.string[0] != 0;
        // FT_KERNING_DEFAULT gives distances scaled to the current size, so the size has to be set
        // first.
        FT_Set_Pixel_Sizes(face, 100, 100);
        FT_Vector delta;
        FT_Get_Kerning(face, FT_Get_Char_Index(face, 'A'), FT_Get_Char_Index(face, 'B'), FT_KERNING_DEFAULT, &delta);
        // delta is in 1/64 pixel: -100 units at 100 pixels per 1000-unit em is -640, shifted to
        // -10 and stored as 10.
        read.m_Kerning = u32(-(delta.x >> 6));
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return read;
}

TEST(FontTool, TheTinyFaceAndItsNamesReadBack)
{
    JxFont::SNames names;
    names.m_Family = "Tiny Test";
    names.m_Style = "Bold";
    const SRead windows = Read(JxFont::BuildTinyFont(names));
    ASSERT_TRUE(windows.m_Ok);
    EXPECT_EQ("Tiny Test", windows.m_Family);
    EXPECT_EQ("Bold", windows.m_Style);
    EXPECT_FALSE(windows.m_Record6Text); // a UTF-16 record starts with a zero byte
    EXPECT_EQ(10u, windows.m_Kerning);   // -100 units at 100 pixels per 1000
    names.m_MacRoman = true;
    EXPECT_TRUE(Read(JxFont::BuildTinyFont(names)).m_Record6Text);
}

TEST(FontTool, RenamingKeepsTheFaceAndRefusesOtherFiles)
{
    JxFont::SNames names;
    names.m_Family = "Tiny";
    const std::vector<u8> tiny = JxFont::BuildTinyFont(names);
    JxFont::SNames renamed;
    renamed.m_Family = "Renamed";
    renamed.m_Style = "Italic";
    std::vector<u8> out;
    std::string error;
    ASSERT_TRUE(JxFont::RenameTrueType(tiny, renamed, &out, &error)) << error;
    const SRead read = Read(out);
    ASSERT_TRUE(read.m_Ok);
    EXPECT_EQ("Renamed", read.m_Family);
    EXPECT_EQ("Italic", read.m_Style);
    // The pair distance is no part of the names, so an unchanged 10 shows that renaming carried
    // the kerning over.
    EXPECT_EQ(10u, read.m_Kerning);
    // A font cut to 100 bytes, forty zero bytes, and a whole font with an empty new family name
    // must each be refused.
    std::vector<u8> cut(tiny.begin(), tiny.begin() + 100);
    EXPECT_FALSE(JxFont::RenameTrueType(cut, renamed, &out, &error));
    EXPECT_FALSE(JxFont::RenameTrueType(std::vector<u8>(40, 0), renamed, &out, &error));
    renamed.m_Family.clear();
    EXPECT_FALSE(JxFont::RenameTrueType(tiny, renamed, &out, &error));
}

} // namespace
