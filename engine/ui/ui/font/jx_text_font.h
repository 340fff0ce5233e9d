// The base of every engine font: glyph records keyed by code point and one
// texture page. CKTextFontStyle is the request style of the font manager.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "kavu/texture/kavu_texture_manager.h"

class CKTextFontManager;

struct CKTextFontStyle
{
    u8 m_Bold = 0;
    u8 m_Italic = 0;
    u8 m_Outline = 0;
    f32 m_OutlineWidth = 0.0f;
    u32 m_CharsetFlags = 1;
    const u32* m_ExtraCodePoints = nullptr;
    u32 m_ExtraCount = 0;
};

// Three words of bit fields: width, height and left bearing (signed); top
// bearing and advance (signed), page x; page y. Signed fields are 10-bit two's
// complement.
class CKTextGlyph
{
public:
    static constexpr s32 MAX_SIZE = 1023;
    static constexpr s32 MIN_SIGNED = -512;
    static constexpr s32 MAX_SIGNED = 511;
    static constexpr s32 MAX_PAGE_X = 4095;
    static constexpr s32 MAX_PAGE_Y = 4095;

    // True when every value fits its field; nothing is stored otherwise.
    bool Set(s32 width, s32 height, s32 left, s32 top, s32 advance);
    bool SetPage(s32 x, s32 y);

    u32 GetWidth() const { return m_Words[0] & 0x3FF; }
    u32 GetHeight() const { return (m_Words[0] >> 10) & 0x3FF; }
    s32 GetLeft() const { return Signed(m_Words[0] >> 20); }
    s32 GetTop() const { return Signed(m_Words[1]); }
    s32 GetAdvance() const { return Signed(m_Words[1] >> 10); }
    u32 GetPageX() const { return m_Words[1] >> 20; }
    u32 GetPageY() const { return m_Words[2] & 0xFFF; }

    u32 m_Words[3] = {0, 0, 0};

private:
    static s32 Signed(u32 bits) { return s32((bits & 0x3FF) ^ 0x200) - 0x200; }
};

class CKTextFont
{
public:
    static constexpr u32 NAME_SIZE = 128;

    explicit CKTextFont(CKTextFontManager* manager);
    virtual ~CKTextFont();
    CKTextFont(const CKTextFont&) = delete;
    CKTextFont& operator=(const CKTextFont&) = delete;

    virtual void Release();
    virtual s32 GetKerning(u32 left, u32 right) const
    {
        (void)left;
        (void)right;
        return 0;
    }
    virtual u32 GetEffect() const { return 0; }
    virtual bool IsTrueType() const = 0;

    // The glyph of the code point, else the text manager's replacement glyph.
    const CKTextGlyph* FindGlyph(u32 codePoint) const;
    const CKTextGlyph* GetGlyph(u32 codePoint) const
    {
        if (codePoint < LOW_CODES)
        {
            return m_Low[codePoint];
        }
        return m_Glyphs.FindValue(codePoint);
    }
    // Ascent and descent over the glyphs; the glyph table is final after it.
    void ComputeExtents();

    // Copied and cut to 127 bytes at a UTF-8 boundary.
    void SetName(const char* name);
    const char* GetName() const { return m_Name; }
    u32 GetSize() const { return m_Size; }
    void SetSize(u32 size) { m_Size = size; }
    u32 GetAscent() const { return m_Ascent; }
    u32 GetDescent() const { return m_Descent; }
    f32 GetOutlineWidth() const { return m_OutlineWidth; }
    bool IsBold() const { return m_Bold != 0; }
    bool IsItalic() const { return m_Italic != 0; }
    bool IsOutlined() const { return m_Outline != 0; }
    bool IsForceNoShadow() const { return m_ForceNoShadow != 0; }
    const Kavu::TTextureHandle& GetPage() const { return m_Page; }
    u32 GetGlyphCount() const { return m_Glyphs.GetCount(); }
    const CKHashMap<u32, CKTextGlyph>& GetGlyphs() const { return m_Glyphs; }
    void SetStyle(const CKTextFontStyle* style);

protected:
    static constexpr u32 LOW_CODES = 256;

    char m_Name[NAME_SIZE];
    // Direct pointers into the final glyph table for the first code points.
    const CKTextGlyph* m_Low[LOW_CODES] = {};
    u32 m_Size = 0;
    CKTextFontManager* m_Manager;
    CKHashMap<u32, CKTextGlyph> m_Glyphs;
    Kavu::TTextureHandle m_Page;
    f32 m_OutlineWidth = 0.0f;
    u8 m_Bold = 0;
    u8 m_Italic = 0;
    u8 m_Outline = 0;
    u32 m_Ascent = 0;
    u32 m_Descent = 0;
    u8 m_ForceNoShadow = 0;
};
