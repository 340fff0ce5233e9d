// What a text draw reads: the caller's style, the per-character modifier
// hook, the markup style stack and the line layout.
#pragma once

#include "jx_core/base/jx_types.h"

class CKTextFont;
class CKStrUTF8;
class CKTextGlyph;

class CKTextModifier
{
public:
    virtual ~CKTextModifier() {}
    virtual void SetParameter(const char* text) { m_Text = text; }
    virtual const CKTextGlyph* ModifyCharacter(const CKTextFont* font, const CKTextGlyph* glyph)
    {
        (void)font;
        return glyph;
    }
    virtual u32 ModifyColor(u32* out, u32 colour)
    {
        *out = colour;
        return colour;
    }
    virtual void EndLine() {}

protected:
    const char* m_Text = nullptr;
};

struct CKTextStyle
{
    enum : s32
    {
        ALIGN_LEFT = 0,
        ALIGN_CENTRE = 1,
        ALIGN_RIGHT = 2,
        ALIGN_JUSTIFY = 3,
        ALIGN_TOP = 0,
        ALIGN_MIDDLE = 1,
        ALIGN_BOTTOM = 2,
    };

    u32 m_FontId = 0;
    u32 m_Colour = 0xFFFFFFFFu;
    s32 m_HorizontalAlign = ALIGN_LEFT;
    s32 m_VerticalAlign = ALIGN_TOP;
    f32 m_BoxWidth = 0.0f;
    f32 m_BoxHeight = 0.0f;
    f32 m_ScaleX = 1.0f;
    f32 m_ScaleY = 1.0f;
    s32 m_Context = 0;
    f32 m_CullFactor = -1.0f;
    f32 m_CharacterSpacing = 1.0f;
    CKTextModifier* m_Modifier = nullptr;
    u32 m_OutlineColour = 0xFF000000u;
    f32 m_ShadowOffsetX = 0.0f;
    f32 m_ShadowOffsetY = 0.0f;
    u32 m_ShadowColour = 0xFF000000u;
};

struct CKTextStyleEntry
{
    CKTextFont* m_Font = nullptr;
    u32 m_Colour = 0xFFFFFFFFu;
    s32 m_Size = 0;
    u8 m_Bold = 0;
    u8 m_Italic = 0;
    u8 m_SizeSet = 0;
    u8 m_NoShadow = 0;
};

// Ten entries; pushes beyond them are counted and not stored (their pops only
// uncount), pops of an empty stack are ignored.
struct CKTextStyleStack
{
    static constexpr s32 DEPTH = 10;

    CKTextStyleEntry m_Entries[DEPTH];
    s32 m_Top = -1;
    u32 m_Overflow = 0;

    // The new top, a copy of the old (or the empty entry); null when full.
    CKTextStyleEntry* Push();
    void Pop();
    const CKTextStyleEntry* GetTop() const { return m_Top >= 0 ? &m_Entries[m_Top] : nullptr; }
};

struct CKTextLine
{
    u32 m_Width;
    u32 m_Ascent;
    u32 m_Descent;
    u32 m_Characters;
    u8 m_Wrapped;
};

struct CKTextLayout
{
    static constexpr u32 MAX_LINES = 256;
    static constexpr u32 MAX_BREAKS = 254;

    u32 m_LineCount = 0;
    CKTextLine m_Lines[MAX_LINES];
    u32 m_BreakCount = 0;
    u32 m_Breaks[MAX_BREAKS];

    void Clear()
    {
        m_LineCount = 0;
        m_BreakCount = 0;
    }
    // Lines beyond the last record continue on it.
    CKTextLine& Line(u32 index) { return m_Lines[index < MAX_LINES ? index : MAX_LINES - 1]; }
};
