/*
 * Packs glyph metrics into bit fields and provides the glyph lookup, extents, name and style
 * shared by the engine fonts. A derived font fills the glyph table first and then calls
 * ComputeExtents, which also builds the direct table GetGlyph reads for low codes. FindGlyph adds
 * the text manager's replacement glyph on top of that lookup.
 */
#include "ui/font/jx_text_font.h"

#include "ui/text/jx_text_manager.h"

#include <cstring>

namespace
{
bool InRange(s32 value, s32 low, s32 high)
{
    return value >= low && value <= high;
}
} // namespace

bool CKTextGlyph::Set(s32 width, s32 height, s32 left, s32 top, s32 advance)
{
    // All five values are checked before a word is written, so a refused call leaves the old
    // record whole.
    if (!InRange(width, 0, MAX_SIZE) || !InRange(height, 0, MAX_SIZE) || !InRange(left, MIN_SIGNED, MAX_SIGNED) ||
        !InRange(top, MIN_SIGNED, MAX_SIGNED) || !InRange(advance, MIN_SIGNED, MAX_SIGNED))
    {
        return false;
    }
    m_Words[0] = u32(width) | u32(height) << 10 | (u32(left) & 0x3FF) << 20;
    // The mask keeps page x in the top 12 bits, and SetPage keeps the low 20, so the two setters
    // work in either order. A top of -1 is stored as 0x3FF and read back as -1.
    m_Words[1] = (m_Words[1] & 0xFFF00000u) | (u32(top) & 0x3FF) | (u32(advance) & 0x3FF) << 10;
    return true;
}

bool CKTextGlyph::SetPage(s32 x, s32 y)
{
    if (!InRange(x, 0, MAX_PAGE_X) || !InRange(y, 0, MAX_PAGE_Y))
    {
        return false;
    }
    m_Words[1] = (m_Words[1] & 0x000FFFFFu) | u32(x) << 20;
    m_Words[2] = u32(y);
    return true;
}

CKTextFont::CKTextFont(CKTextFontManager* manager) : m_Manager(manager)
{
    m_Name[0] = 0;
}

CKTextFont::~CKTextFont() = default;

void CKTextFont::Release()
{
    m_Page.Release();
}

const CKTextGlyph* CKTextFont::FindGlyph(u32 codePoint) const
{
    if (const CKTextGlyph* glyph = GetGlyph(codePoint))
    {
        return glyph;
    }
    // A replacement code point of 0 means none. GetGlyph is used for it, so a missing replacement
    // gives null rather than another fallback.
    const CKTextManager* manager = CKTextManager::GetInstance();
    const u32 replacement = manager != nullptr ? manager->m_ReplacementCodePoint : 0;
    return replacement != 0 ? GetGlyph(replacement) : nullptr;
}

void CKTextFont::ComputeExtents()
{
    // Both start at 0 and never go negative. A glyph 20 high with top 15 gives ascent 15 and
    // descent 5.
    s32 ascent = 0, descent = 0;
    m_Glyphs.ForEach(
        [&](u32, const CKTextGlyph& glyph)
        {
            ascent = glyph.GetTop() > ascent ? glyph.GetTop() : ascent;
            const s32 below = s32(glyph.GetHeight()) - glyph.GetTop();
            descent = below > descent ? below : descent;
        });
    m_Ascent = u32(ascent);
    m_Descent = u32(descent);
    for (u32 c = 0; c < LOW_CODES; ++c)
    {
        m_Low[c] = m_Glyphs.FindValue(c);
    }
}

void CKTextFont::SetName(const char* name)
{
    u32 length = name != nullptr ? u32(std::strlen(name)) : 0;
    if (length > NAME_SIZE - 1)
    {
        length = NAME_SIZE - 1;
        // Back to the start of a sequence: never keep half a character.
        while (length > 0 && (u8(name[length]) & 0xC0) == 0x80)
        {
            --length;
        }
    }
    if (length != 0)
    {
        std::memcpy(m_Name, name, length);
    }
    m_Name[length] = 0;
}

void CKTextFont::SetStyle(const CKTextFontStyle* style)
{
    m_Bold = style != nullptr ? style->m_Bold : 0;
    m_Italic = style != nullptr ? style->m_Italic : 0;
    m_Outline = style != nullptr ? style->m_Outline : 0;
    // The width is kept only for outlined styles; this test also keeps a null style from being
    // read.
    m_OutlineWidth = m_Outline != 0 ? style->m_OutlineWidth : 0.0f;
}
