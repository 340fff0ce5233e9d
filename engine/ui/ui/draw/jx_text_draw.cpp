// Text markup, line layout and drawing of CKTextManager.
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_utf8.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/font/jx_text_truetype_font.h"
#include "ui/text/jx_text_manager.h"

#include <cstdlib>
#include <cstring>

namespace
{

const u32 HASH_USE_OUTLINE = KCRC32String("UseOutline");
const u32 HASH_OUTLINE_COLOR = KCRC32String("OutlineColor");
constexpr u32 TAG_LIMIT = 128;

// Folds ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Only the text is folded, so prefix must be given in lower case. The length test comes before the
// read, which keeps a tag cut off at the end of the text from being read past its end.
bool StartsNoCase(const char* text, u32 available, const char* prefix)
{
    u32 i = 0;
    for (; prefix[i] != 0; ++i)
    {
        if (i >= available || Lower(text[i]) != prefix[i])
        {
            return false;
        }
    }
    return true;
}

bool EqualsNoCase(const char* text, u32 length, const char* word)
{
    return std::strlen(word) == length && StartsNoCase(text, length, word);
}

bool IsBlank(u32 c)
{
    return c == ' ' || c == '\t';
}

// Reads one character and stores its byte length. A failed decode counts as one byte, because the
// callers step by that length and would loop forever on zero. size may be the end of a line
// instead of the whole text.
u32 Decode(const char* text, u32 position, u32 size, u32* length)
{
    const u8 first = u8(text[position]);
    if (first < 0x80)
    {
        *length = 1;
        return first;
    }
    const u32 c = KUTF8Decode(text + position, length, size - position);
    if (*length == 0)
    {
        *length = 1;
    }
    return c;
}

// The value of an attribute: the characters up to the second double quote
// (quotes dropped), at most 128, ending early at '>' (left for the caller).
u32 ReadAttributeValue(const char* text, u32* position, u32 size, char* value)
{
    // Quotes are not stored or counted towards the limit, so value needs TAG_LIMIT + 1 bytes for
    // the terminator. An unquoted value has no closing quote to stop it and runs on across blanks.
    u32 n = 0, quotes = 0, p = *position;
    while (p < size && n < TAG_LIMIT && text[p] != '>')
    {
        const char c = text[p++];
        if (c == '"')
        {
            if (++quotes == 2)
            {
                break;
            }
            continue;
        }
        value[n++] = c;
    }
    value[n] = 0;
    *position = p;
    return n;
}

// Skips the first character, normally '#', and reads hex digits from there, so "#FF8000" gives
// 0xFF8000. Fewer than seven characters give 0. A character that is no digit is passed over while
// the result is still 0 and ends the number afterwards. With eight digits the top byte is filled
// too, which ParseFontTag masks off.
u32 ReadColour(const char* value, u32 length)
{
    if (length < 7)
    {
        return 0;
    }
    u32 result = 0;
    for (u32 i = 1; i < length; ++i)
    {
        const char c = value[i];
        const s32 digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
        {
            if (result != 0)
            {
                break;
            }
            continue;
        }
        result = result << 4 | u32(digit);
    }
    return result;
}

CKTextFontStyle TagStyle(const CKTextStyleEntry& entry)
{
    CKTextFontStyle style;
    style.m_Bold = entry.m_Bold;
    style.m_Italic = entry.m_Italic;
    return style;
}

} // namespace

// ---- style stack --------------------------------------------------------------------------------

CKTextStyleEntry* CKTextStyleStack::Push()
{
    // Once the stack is full, pushes are only counted. The matching pops then use up that count
    // first, so the closing tags of too deeply nested markup do not remove entries that outer tags
    // still need.
    if (m_Overflow != 0 || m_Top + 1 >= DEPTH)
    {
        ++m_Overflow;
        return nullptr;
    }
    // A new entry starts as a copy of the one below, so a nested tag changes only what it names
    // and inherits the rest.
    CKTextStyleEntry* entry = &m_Entries[++m_Top];
    *entry = m_Top > 0 ? m_Entries[m_Top - 1] : CKTextStyleEntry();
    return entry;
}

void CKTextStyleStack::Pop()
{
    if (m_Overflow != 0)
    {
        --m_Overflow;
    }
    else if (m_Top >= 0)
    {
        --m_Top;
    }
}

// ---- markup -------------------------------------------------------------------------------------

CKTextFont* CKTextManager::GetStyleFont(const CKTextStyleStack& stack, CKTextFont* base, f32* sx, f32* sy) const
{
    // An empty stack or an entry without a font falls back to the base font at scale 1. Another
    // font is scaled towards the base size: base 20 with a font of size 40 gives 0.5. Since a font
    // other than base can only come from top, top is not null inside the branch.
    const CKTextStyleEntry* top = stack.GetTop();
    CKTextFont* font = top != nullptr && top->m_Font != nullptr ? top->m_Font : base;
    f32 scale = 1.0f;
    if (font != base && font->GetSize() != 0)
    {
        scale = f32(base->GetSize()) / f32(font->GetSize());
        if (top->m_SizeSet != 0)
        {
            scale *= f32(top->m_Size) / f32(font->GetSize());
        }
    }
    *sx = scale;
    *sy = scale;
    return font;
}

// Expects position on the '<'. On success the stack is updated and position lies behind the tag.
// On failure both are left alone, and the callers treat the '<' as an ordinary character. A tag
// whose '>' does not come within TAG_LIMIT characters is refused, except for font tags, which are
// taken as soon as their name is read.
bool CKTextManager::ParseTag(CKTextStyleStack& stack, const char* text, u32* position, u32 size, CKTextFont* base)
{
    const u32 start = *position + 1;
    for (u32 p = start; p < size && p - start < TAG_LIMIT; ++p)
    {
        if (text[p] == '>')
        {
            const char* tag = text + start;
            const u32 length = p - start;
            // A closing tag removes the top entry whichever tag opened it; the kinds are not
            // matched. Surplus closing tags can remove the bottom entry too, which is why readers
            // of the stack handle a null top.
            if ((length >= 4 && StartsNoCase(tag, length, "/fon")) || EqualsNoCase(tag, length, "/b") ||
                EqualsNoCase(tag, length, "/i"))
            {
                stack.Pop();
            }
            else if (EqualsNoCase(tag, length, "b") || EqualsNoCase(tag, length, "i"))
            {
                f32 sx, sy;
                CKTextFont* current = GetStyleFont(stack, base, &sx, &sy);
                if (CKTextStyleEntry* entry = stack.Push())
                {
                    (Lower(tag[0]) == 'b' ? entry->m_Bold : entry->m_Italic) = 1;
                    // The entry already holds the inherited flags, so an italic tag inside a bold
                    // one asks for the bold italic font of the same name and size.
                    const CKTextFontStyle style = TagStyle(*entry);
                    entry->m_Font = m_FontManager->FindFont(current->GetName(), s32(current->GetSize()), &style);
                }
            }
            else
            {
                return false;
            }
            *position = p + 1;
            return true;
        }
        // True at the fourth character of the name, before any '>' has been seen, because the
        // attributes are parsed by ParseFontTag.
        if (p - start + 1 == 4 && StartsNoCase(text + start, 4, "font"))
        {
            u32 q = p + 1;
            ParseFontTag(stack, text, &q, size, base);
            *position = q;
            return true;
        }
    }
    return false;
}

void CKTextManager::ParseFontTag(CKTextStyleStack& stack, const char* text, u32* position, u32 size, CKTextFont* base)
{
    CKTextStyleEntry* entry = stack.Push();
    // When the stack is full the attributes still have to be read to get past the tag, so they go
    // into this throwaway entry.
    CKTextStyleEntry ignored;
    CKTextStyleEntry& target = entry != nullptr ? *entry : ignored;
    const u32 start = *position;
    s32 passSize = s32(base->GetSize());
    char value[TAG_LIMIT + 1];
    // The first pass takes size and no_shadow, the second face and color. This way a face is
    // looked up at the tag's own size even when size is written after it.
    for (u32 pass = 0; pass < 2; ++pass)
    {
        u32 p = start;
        while (p < size && p - start < TAG_LIMIT && text[p] != '>')
        {
            const char* at = text + p;
            const u32 left = size - p;
            if (at[0] == ' ' || at[0] == '\t')
            {
                ++p;
            }
            else if (StartsNoCase(at, left, "size="))
            {
                p += 5;
                const u32 length = ReadAttributeValue(text, &p, size, value);
                char* end = nullptr;
                const long parsed = std::strtol(value, &end, 10);
                // A value without a leading number leaves the inherited size in place.
                if (pass == 0 && length != 0 && end != value)
                {
                    target.m_Size = s32(parsed);
                    target.m_SizeSet = 1;
                    passSize = s32(parsed);
                }
            }
            else if (StartsNoCase(at, left, "no_shadow="))
            {
                p += 10;
                ReadAttributeValue(text, &p, size, value);
                if (pass == 0)
                {
                    // Compared exactly and in lower case. Any other value clears the flag, even
                    // one inherited from an outer tag.
                    target.m_NoShadow = std::strcmp(value, "true") == 0 ? 1 : 0;
                }
            }
            else if (StartsNoCase(at, left, "face="))
            {
                p += 5;
                ReadAttributeValue(text, &p, size, value);
                if (pass == 1 && entry != nullptr)
                {
                    const CKTextFontStyle style = TagStyle(target);
                    target.m_Font = m_FontManager->FindFont(value, passSize, &style);
                }
            }
            else if (StartsNoCase(at, left, "color="))
            {
                p += 6;
                const u32 length = ReadAttributeValue(text, &p, size, value);
                if (pass == 1)
                {
                    // The top byte stays as it was, so a tag cannot change the opacity: 0x80FFFFFF
                    // with "#FF0000" becomes 0x80FF0000.
                    target.m_Colour = (target.m_Colour & 0xFF000000u) | (ReadColour(value, length) & 0xFFFFFFu);
                }
            }
            else
            {
                ++p;
            }
        }
    }
    // The end is searched from the start again because the passes give up after TAG_LIMIT
    // characters. A tag that is never closed swallows the rest of the text.
    u32 end = start;
    while (end < size && text[end] != '>')
    {
        ++end;
    }
    *position = end < size ? end + 1 : size;
}

// ---- layout -------------------------------------------------------------------------------------

u32 CKTextManager::MeasureLine(const CKTextStyle& style, const char* text, const CKTextStyleStack& stack, u32 start,
                               u32 stop, CKTextFont* base, u32* ascent, u32* descent, u32* characters)
{
    // Tags are applied to a copy, since LayoutText measures the same line several times and each
    // time needs the style that held at its start.
    CKTextStyleStack local = stack;
    // The advances of blanks wait in pending and join pen only when a visible glyph follows, so
    // blanks at the end of a line add no width.
    f32 pen = 0.0f, pending = 0.0f, width = 0.0f;
    // seen counts every glyph and counted those up to the last visible one, blanks between them
    // included: "ab c " gives 4. AlignLine divides the justification gap by this number.
    u32 counted = 0, seen = 0, previous = 0;
    *ascent = 0;
    *descent = 0;
    for (u32 p = start; p < stop;)
    {
        u32 length = 0;
        const u32 c = Decode(text, p, stop, &length);
        if (c == '<')
        {
            // ParseTag works on a copy of p. If it refuses, p still points at the '<', which is
            // then measured as a glyph.
            u32 q = p;
            if (ParseTag(local, text, &q, stop, base))
            {
                p = q;
                continue;
            }
        }
        p += length;
        f32 sx, sy;
        CKTextFont* font = GetStyleFont(local, base, &sx, &sy);
        sx *= style.m_ScaleX;
        sy *= style.m_ScaleY;
        const CKTextGlyph* glyph = font->FindGlyph(c);
        if (glyph != nullptr && style.m_Modifier != nullptr)
        {
            glyph = style.m_Modifier->ModifyCharacter(font, glyph);
        }
        if (glyph == nullptr)
        {
            continue;
        }
        f32 advance = f32(glyph->GetAdvance()) * sx * style.m_CharacterSpacing + 2.0f * font->GetOutlineWidth();
        if (previous != 0)
        {
            advance += f32(font->GetKerning(previous, c)) * sx;
        }
        previous = c;
        // Taken before the test for blanks, so a line of spaces alone still gets a height.
        const u32 up = u32(f32(font->GetAscent()) * sy), down = u32(f32(font->GetDescent()) * sy);
        *ascent = up > *ascent ? up : *ascent;
        *descent = down > *descent ? down : *descent;
        ++seen;
        if (IsBlank(c))
        {
            pending += advance;
            continue;
        }
        pen += pending + advance;
        pending = 0.0f;
        counted = seen;
        // The last glyph counts up to its right ink edge and not its full advance. Two glyphs with
        // advance 8, left 1 and width 6 give 16 + (7 - 8) = 15.
        const f32 ink = f32(glyph->GetLeft() + s32(glyph->GetWidth())) * sx - advance;
        width = pen + ink;
    }
    *characters = counted;
    // A negative width must not reach the conversion to unsigned, which is undefined for it.
    return width > 0.0f ? u32(width) : 0;
}

// Greedy wrapping. At each blank, newline or end of text the line so far is measured, and if it is
// too wide it is closed at the last blank that came before. The caller gets the lines, the break
// offsets and the total height.
bool CKTextManager::LayoutText(const char* text, const CKTextStyle& style, CKTextLayout& layout, CKTextFont* base,
                               f32* totalHeight)
{
    layout.Clear();
    const u32 size = u32(std::strlen(text));
    CKTextStyleStack stack;
    stack.Push()->m_Font = base;
    u32 lineStart = 0;
    // Offset of the last blank in the current line, or -1 for none. A single word wider than the
    // box has no candidate and stays whole.
    s32 candidate = -1;
    const auto addLine = [&](u32 stop, bool wrapped, bool last)
    {
        CKTextLine line;
        line.m_Width =
            MeasureLine(style, text, stack, lineStart, stop, base, &line.m_Ascent, &line.m_Descent, &line.m_Characters);
        line.m_Wrapped = wrapped ? 1 : 0;
        // An empty line takes over the heights of the line before it. An empty first line has none
        // to take and keeps 0.
        if (line.m_Ascent == 0 && line.m_Descent == 0 && layout.m_LineCount != 0)
        {
            line.m_Ascent = layout.Line(layout.m_LineCount - 1).m_Ascent;
            line.m_Descent = layout.Line(layout.m_LineCount - 1).m_Descent;
        }
        if (layout.m_LineCount < CKTextLayout::MAX_LINES)
        {
            layout.m_Lines[layout.m_LineCount++] = line;
        }
        // Breaks are stored in pairs, the offset of the separator and the one after it: "ab cd"
        // broken at its blank gives 2 and 3. Asking for room for two keeps a pair from being
        // split, and the last line adds none.
        if (!last && layout.m_BreakCount + 2 <= CKTextLayout::MAX_BREAKS)
        {
            layout.m_Breaks[layout.m_BreakCount++] = stop;
            layout.m_Breaks[layout.m_BreakCount++] = stop + 1;
        }
        // The markup state carries over into the next line.
        for (u32 p = lineStart; p < stop;)
        {
            u32 length = 0;
            if (Decode(text, p, stop, &length) == '<' && ParseTag(stack, text, &p, stop, base))
            {
                continue;
            }
            p += length;
        }
        lineStart = stop + 1;
        candidate = -1;
    };
    for (u32 p = 0;;)
    {
        const bool end = p >= size;
        const char c = end ? 0 : text[p];
        if (end || c == ' ' || c == '\t' || c == '\n')
        {
            // Without a box nothing wraps: only the line ends are measured.
            u32 a, d, n;
            if (style.m_BoxWidth > 0.0f && candidate >= s32(lineStart) &&
                f32(MeasureLine(style, text, stack, lineStart, p, base, &a, &d, &n)) > style.m_BoxWidth)
            {
                addLine(u32(candidate), true, false);
                // p stays where it is, so the same word end is tested again against the new line.
                // In "aa bb cc" with room for five letters, the end at 8 closes the line at 5,
                // then comes round again and adds "cc".
                continue;
            }
            if (end)
            {
                addLine(p, false, true);
                break;
            }
            if (c == '\n')
            {
                addLine(p, false, false);
            }
            else
            {
                candidate = s32(p);
            }
            ++p;
            continue;
        }
        if (c == '<')
        {
            // Tags are jumped over whole so that the blanks between their attributes never become
            // break candidates. After a '<' with no '>' the rest of the text is not searched for
            // breaks.
            const char* close = static_cast<const char*>(std::memchr(text + p, '>', size - p));
            p = close != nullptr ? u32(close - text) + 1 : size;
            continue;
        }
        ++p;
    }
    // At least 1, because reaching the end of the text adds a line even when the text is empty.
    // Lines are spaced by the base font's size, the same step DrawPass uses for its baseline.
    const u32 lines = layout.m_LineCount;
    *totalHeight = f32(layout.m_Lines[0].m_Ascent) * style.m_ScaleY +
                   f32(lines - 1) * f32(base->GetSize()) * style.m_ScaleY + f32(layout.m_Lines[lines - 1].m_Descent);
    return true;
}

// Turns the anchor in x and y into the left edge and top of the line. With a box the anchor is the
// box's centre, without one it is the point the text is aligned to. gap receives extra advance for
// each glyph and is 0 unless the line is justified. Lines past the recorded ones use the last
// record.
void CKTextManager::AlignLine(const CKTextStyle& style, u32 index, f32* x, const CKTextLayout& layout, f32* y, f32* gap,
                              f32 totalHeight, bool applyVertical)
{
    *gap = 0.0f;
    const CKTextLine& line = layout.m_Lines[index < layout.m_LineCount ? index : layout.m_LineCount - 1];
    const f32 width = f32(line.m_Width);
    const f32 ascent = f32(layout.m_Lines[0].m_Ascent) * style.m_ScaleY;
    if (style.m_BoxWidth == 0.0f && style.m_BoxHeight == 0.0f)
    {
        // Without a box there is no width to justify to, so 3 centres like 1.
        const s32 h = style.m_HorizontalAlign;
        *x -= h == 1 || h == 3 ? width / 2.0f : h == 2 ? width : 0.0f;
        if (applyVertical)
        {
            *y -= style.m_VerticalAlign == 1 ? ascent / 2.0f : style.m_VerticalAlign == 2 ? ascent : 0.0f;
        }
        return;
    }
    const f32 boxWidth = style.m_BoxWidth, boxHeight = style.m_BoxHeight;
    switch (style.m_HorizontalAlign)
    {
    case 1:
        *x -= width / 2.0f;
        break;
    // Right aligned: anchor 50, box 100 and width 30 start the line at 70, so it ends on the box
    // edge at 100.
    case 2:
        *x += boxWidth / 2.0f - width;
        break;
    case 3:
        *x -= boxWidth / 2.0f;
        // Only lines ended by wrapping are stretched; the last line and those ended by a newline
        // keep their natural spacing. Box 100, width 91 and 10 characters leave 9 for 9 spaces, a
        // gap of 1.
        if (line.m_Wrapped != 0 && layout.m_BreakCount != 0)
        {
            *gap = line.m_Characters > 1 ? (boxWidth - width) / f32(line.m_Characters - 1) : boxWidth - width;
        }
        break;
    default:
        *x -= boxWidth / 2.0f;
        break;
    }
    // Centre, bottom and top in this order. For anchor 50, box height 100 and text height 30, y
    // becomes 35, 70 or 0.
    if (applyVertical)
    {
        *y -= style.m_VerticalAlign == 1   ? totalHeight / 2.0f
              : style.m_VerticalAlign == 2 ? totalHeight - boxHeight / 2.0f
                                           : boxHeight / 2.0f;
    }
}

// ---- drawing ------------------------------------------------------------------------------------

CKTextRect* CKTextManager::DrawText(CKTextRect* out, const char* text, const CKTextStyle* style, f32 x, f32 y)
{
    // Held over both passes, because they share m_Layout and the m_Shadow members with every other
    // draw.
    KSystem::CMutexScope guard(m_Lock);
    const CKTextStyle plain;
    const CKTextStyle& st = style != nullptr ? *style : plain;
    *out = {x, y, x, y};
    if (text == nullptr)
    {
        return out;
    }
    // The shadow is drawn first so that the text covers it. The m_ShadowPass test keeps a draw
    // made during that pass from casting a shadow of its own.
    if ((st.m_ShadowOffsetX != 0.0f || st.m_ShadowOffsetY != 0.0f) && m_ShadowPass == 0)
    {
        m_ShadowPass = 1;
        m_ShadowOffset = CKVector2(st.m_ShadowOffsetX, st.m_ShadowOffsetY);
        // The two opacities multiply, so a half transparent text casts a fainter shadow: 128 and
        // 128 give 64.
        const f32 alpha = f32(st.m_ShadowColour >> 24) / 255.0f * f32(st.m_Colour >> 24) / 255.0f * 255.0f;
        m_ShadowColour = (st.m_ShadowColour & 0xFFFFFFu) | u32(alpha) << 24;
        CKTextStyle shadow = st;
        // The outline takes the shadow's colour as well, or outlined fonts would show their own
        // outline inside the shadow.
        shadow.m_OutlineColour = m_ShadowColour;
        shadow.m_ShadowOffsetX = 0.0f;
        shadow.m_ShadowOffsetY = 0.0f;
        // The shadow's extent is thrown away; the caller's rectangle covers the text alone.
        CKTextRect ignored;
        DrawPass(&ignored, text, shadow, x, y);
        m_ShadowPass = 0;
        m_ShadowOffset = CKVector2(0.0f, 0.0f);
    }
    DrawPass(out, text, st, x, y);
    return out;
}

void CKTextManager::DrawPass(CKTextRect* out, const char* text, const CKTextStyle& st, f32 x, f32 y)
{
    *out = {x, y, x, y};
    CKTextFont* base = m_FontManager->GetFont(st.m_FontId != 0 ? st.m_FontId : m_DefaultFontId);
    // A negative factor in the style selects the manager's own.
    const f32 cull = st.m_CullFactor >= 0.0f ? st.m_CullFactor : m_CullFactor;
    CKTextModifier* modifier = st.m_Modifier;
    const u32 oc = st.m_OutlineColour;
    // The packed colour has alpha in its top byte, while the vector wants red, green, blue, alpha.
    const CKVector4 outline(f32((oc >> 16) & 0xFF) / 255.0f, f32((oc >> 8) & 0xFF) / 255.0f, f32(oc & 0xFF) / 255.0f,
                            f32(oc >> 24) / 255.0f);
    // This return and the ones below it come before BeginEffect, so they owe no EndEffect.
    if ((st.m_Colour >> 24) == 0 || text[0] == 0)
    {
        return;
    }
    if (base == nullptr)
    {
        m_Canvas->Print(x, y, st.m_Colour, text);
        return;
    }
    CKTextStyleStack stack;
    *stack.Push() = {base, st.m_Colour, 0, 0, 0, 0, 0};
    // Has to precede LayoutText, which already calls the modifier for each glyph it measures.
    if (modifier != nullptr)
    {
        modifier->SetParameter(text);
    }
    f32 total = 0.0f;
    LayoutText(text, st, m_Layout, base, &total);
    const CKTextLayout& layout = m_Layout;
    f32 penX = x, lineY = y, gap = 0.0f;
    AlignLine(st, 0, &penX, layout, &lineY, &gap, total, true);
    const f32 firstAscent = f32(layout.m_Lines[0].m_Ascent) * st.m_ScaleY;
    f32 baseline = lineY + firstAscent;
    const f32 renderHeight = f32(m_Canvas->GetRenderHeight());
    // Later lines only lie lower, so if the first starts below the target nothing can show.
    if (baseline - firstAscent > renderHeight)
    {
        return;
    }
    bool visible = !(baseline + f32(layout.m_Lines[0].m_Descent) * st.m_ScaleY < 0.0f);
    const u32 effectKey = CKTextTrueTypeFont::GetTextEffectKey();
    u32 currentEffect = effectKey;
    m_Canvas->BeginEffect(effectKey);
    // Null makes the first visible glyph send its font's outline values, even if its effect is the
    // one begun above.
    const CKTextFont* previousFont = nullptr;
    f32 outlineTerm = 0.0f;
    u32 previous = 0, nextBreak = 0, line = 0;
    const u32 size = u32(std::strlen(text));
    const f32 lineAdvance = f32(base->GetSize()) * st.m_ScaleY;
    for (u32 p = 0; p < size;)
    {
        u32 length = 0;
        const u32 c = Decode(text, p, size, &length);
        // True on the separator that ends the line. It is consumed without being drawn, and
        // nextBreak moves on by a whole pair.
        if (nextBreak < layout.m_BreakCount && p + length > layout.m_Breaks[nextBreak])
        {
            nextBreak += 2;
            ++line;
            // Each line is aligned afresh from the caller's x. The vertical result is discarded
            // because the baseline simply moves down by one step.
            penX = x;
            f32 ignored = 0.0f;
            AlignLine(st, line, &penX, layout, &ignored, &gap, total, false);
            baseline += lineAdvance;
            const CKTextLine& record = layout.m_Lines[line < layout.m_LineCount ? line : layout.m_LineCount - 1];
            // The cull factor widens the margin below the target: ascent 10, factor 0.5 and height
            // 100 stop the text once the baseline passes 115. Leaving the loop still reaches
            // EndEffect.
            if (baseline - f32(record.m_Ascent) * (1.0f + cull) * st.m_ScaleY > renderHeight)
            {
                break;
            }
            visible = !(baseline + f32(record.m_Descent) * st.m_ScaleY < 0.0f);
            previous = 0;
            p += length;
            continue;
        }
        // Newlines with a recorded break were handled above. One without, for instance when the
        // break table is full, is dropped and starts no line.
        if (c == '\n')
        {
            p += length;
            continue;
        }
        // Tags are applied before the visibility test, so a style opened on a line above the
        // target still holds on the lines that show.
        if (c == '<')
        {
            u32 q = p;
            if (ParseTag(stack, text, &q, size, base))
            {
                p = q;
                continue;
            }
        }
        p += length;
        if (!visible)
        {
            continue;
        }
        f32 sx, sy;
        CKTextFont* font = GetStyleFont(stack, base, &sx, &sy);
        sx *= st.m_ScaleX;
        sy *= st.m_ScaleY;
        if (font != previousFont)
        {
            const u32 effect = font->GetEffect();
            if (effect != currentEffect)
            {
                m_Canvas->EndEffect();
                m_Canvas->BeginEffect(effect);
                currentEffect = effect;
            }
            else
            {
                // Glyphs already queued must go out with the old outline values before the calls
                // below change them for the new font.
                m_Canvas->FlushSprites();
            }
            m_Canvas->SetEffectValue(HASH_USE_OUTLINE, char(font->IsOutlined() ? 1 : 0));
            m_Canvas->SetEffectValue(HASH_OUTLINE_COLOR, outline);
            outlineTerm = 2.0f * font->GetOutlineWidth();
            previousFont = font;
        }
        const CKTextGlyph* glyph = font->FindGlyph(c);
        if (glyph != nullptr && modifier != nullptr)
        {
            glyph = modifier->ModifyCharacter(font, glyph);
        }
        if (glyph == nullptr)
        {
            continue;
        }
        const CKTextStyleEntry* entry = stack.GetTop();
        // Such a glyph casts no shadow but still moves the pen, which keeps the shadows after it
        // in place.
        const bool skipShadow =
            m_ShadowPass != 0 && ((entry != nullptr && entry->m_NoShadow != 0) || font->IsForceNoShadow());
        if (!skipShadow)
        {
            u32 colour = entry != nullptr ? entry->m_Colour : st.m_Colour;
            if (modifier != nullptr)
            {
                colour = modifier->ModifyColor(&colour, colour);
            }
            // Set after the modifier has run, so a shadow keeps one colour whatever the tags or
            // the modifier choose.
            if (m_ShadowPass != 0)
            {
                colour = m_ShadowColour;
            }
            if (previous != 0)
            {
                penX += f32(font->GetKerning(previous, c)) * sx;
            }
            f32 left = penX + f32(glyph->GetLeft()) * sx;
            // y grows downwards, so a glyph whose top is 8 above a baseline of 100 starts at 92.
            f32 top = baseline - f32(glyph->GetTop()) * sy;
            if (m_ShadowPass != 0)
            {
                // The offset is a fraction of the font size: 0.1 at size 20 moves the shadow by 2.
                left += f32(font->GetSize()) * m_ShadowOffset.x;
                top += f32(font->GetSize()) * m_ShadowOffset.y;
            }
            const f32 right = left + f32(glyph->GetWidth()) * sx, bottom = top + f32(glyph->GetHeight()) * sy;
            const Kavu::TTextureHandle& page = font->GetPage();
            const Kavu::CTexture* texture = page.GetTexture();
            // A size of 1 replaces a missing or empty texture's to keep the divisions defined. On
            // a page 256 wide, a glyph at 64 with width 8 spans 0.25 to 0.28125.
            const f32 pw = texture != nullptr && texture->GetWidth() != 0 ? f32(texture->GetWidth()) : 1.0f;
            const f32 ph = texture != nullptr && texture->GetHeight() != 0 ? f32(texture->GetHeight()) : 1.0f;
            const f32 uL = f32(glyph->GetPageX()) / pw, vT = f32(glyph->GetPageY()) / ph;
            const f32 uR = f32(glyph->GetPageX() + glyph->GetWidth()) / pw;
            const f32 vB = f32(glyph->GetPageY() + glyph->GetHeight()) / ph;
            const CKTextQuad quad = {
                {{left, top, uL, vT}, {right, top, uR, vT}, {left, bottom, uL, vB}, {right, bottom, uR, vB}}};
            // The rectangle began as the point (x, y), so it always includes the caller's anchor.
            out->m_MinX = left < out->m_MinX ? left : out->m_MinX;
            out->m_MinY = top < out->m_MinY ? top : out->m_MinY;
            out->m_MaxX = right > out->m_MaxX ? right : out->m_MaxX;
            out->m_MaxY = bottom > out->m_MaxY ? bottom : out->m_MaxY;
            m_Canvas->DrawQuad(page, quad, colour);
        }
        // Has to stay in step with the advance in MeasureLine, on which alignment and wrapping
        // rest. Only the justification gap is added here.
        penX += f32(glyph->GetAdvance()) * sx * st.m_CharacterSpacing + gap + outlineTerm;
        previous = c;
    }
    m_Canvas->EndEffect();
}
