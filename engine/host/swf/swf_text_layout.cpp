/*
 * Converts marked-up text into styled spans and places spans as positioned glyph records inside a
 * field. Parsing keeps a stack of styles, so a closing tag can return to the style in force before
 * its opening tag. Layout then works in three passes: it measures the characters into one flat
 * list of items, cuts that list into lines by index, and walks the lines to set the baseline,
 * alignment and records. Items and lines refer to spans by index, so the span list must stay
 * unchanged during layout. All distances are twips, 20 to a pixel.
 */
#include "host/swf/swf_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace JxHost
{
namespace Swf
{

namespace
{

// Bounds the style stack, since each entry holds a full copy of a style.
constexpr std::size_t kMaxStyleNesting = 256;
// Counted over all spans of a field together, line breaks included; text beyond it is not laid
// out.
constexpr std::size_t kMaxLaidOutChars = 1u << 16;
constexpr float kGutter = 40; // twips between the field's edge and its text

std::string Lower(std::string s)
{
    // The cast matters: tolower is undefined for negative values, which UTF-8 bytes become where
    // char is signed.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Name and attributes of the text between '<' and '>'.
void ParseTag(const std::string& tag, std::string* name, std::map<std::string, std::string>* attributes)
{
    std::size_t i = 0;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '/')
        ++i;
    // A leading slash stops the loop above at once, so closing tags are handled here and keep the
    // slash in their name, as in "/p". A slash after the name ends it, so "br/" gives "br".
    if (i == 0 && !tag.empty() && tag[0] == '/')
        i = tag.find_first_of(" \t\r\n", 1) == std::string::npos ? tag.size() : tag.find_first_of(" \t\r\n", 1);
    *name = Lower(tag.substr(0, i));
    while (i < tag.size())
    {
        while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/'))
            ++i;
        std::size_t start = i;
        while (i < tag.size() && tag[i] != '=' && !std::isspace(static_cast<unsigned char>(tag[i])))
            ++i;
        std::string key = Lower(tag.substr(start, i - start));
        // An attribute counts only when '=' follows its name directly; a bare word is skipped.
        if (i >= tag.size() || tag[i] != '=')
        {
            if (key.empty())
                ++i;
            continue;
        }
        ++i;
        std::string value;
        if (i < tag.size() && (tag[i] == '"' || tag[i] == '\''))
        {
            char quote = tag[i++];
            std::size_t end = tag.find(quote, i);
            // A missing closing quote lets the value run to the end of the tag.
            if (end == std::string::npos)
                end = tag.size();
            value = tag.substr(i, end - i);
            i = end + 1;
        }
        else
        {
            start = i;
            while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])))
                ++i;
            value = tag.substr(start, i - start);
        }
        (*attributes)[key] = value;
    }
}

// Takes the number at the start and ignores what follows, so "12px" gives 12. Empty text, text
// without a number, infinity and NaN fail and leave the output untouched.
bool ParseFloat(const std::string& s, float* out)
{
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end == s.c_str() || !std::isfinite(v))
        return false;
    *out = float(v);
    return true;
}

void ApplyFont(const std::map<std::string, std::string>& a, TextSpan* style, FaceResolver resolve, void* user)
{
    auto it = a.find("face");
    // The result is not needed: a resolver that finds the face has written it into the style, and
    // the other attributes apply either way.
    if (it != a.end() && resolve)
        resolve(user, it->second, style);
    float v = 0;
    it = a.find("size");
    if (it != a.end() && ParseFloat(it->second, &v))
    {
        // A sign makes the size relative to the current one: at 240 twips, "+2" means 12 + 2 = 14
        // pixels, stored as 280. Consequently "-3" shrinks the text instead of being a negative
        // size, and the clamp keeps the result at zero or more.
        bool relative = !it->second.empty() && (it->second[0] == '+' || it->second[0] == '-');
        float px = relative ? style->m_Height / 20.0f + v : v;
        style->m_Height = std::max(0.0f, std::min(px, 6553.0f)) * 20.0f;
    }
    it = a.find("color");
    if (it != a.end() && it->second.size() == 7 && it->second[0] == '#')
    {
        char* end = nullptr;
        unsigned long rgb = std::strtoul(it->second.c_str() + 1, &end, 16);
        // Unless the conversion consumed the whole string, the colour is ignored, as with
        // "#12345g". Alpha stays as inherited.
        if (*end == 0)
        {
            style->m_Color.r = u8(rgb >> 16);
            style->m_Color.g = u8(rgb >> 8);
            style->m_Color.b = u8(rgb);
        }
    }
    // The key is in lower case because ParseTag lowers attribute names. The value is in pixels, so
    // 1.5 becomes 30 twips, and it may be negative to tighten the text.
    it = a.find("letterspacing");
    if (it != a.end() && ParseFloat(it->second, &v))
        style->m_LetterSpacing = std::max(-1000.0f, std::min(v, 1000.0f)) * 20.0f;
}

int AlignOf(const std::string& value)
{
    std::string v = Lower(value);
    if (v == "right")
        return EditTextDef::eRight;
    if (v == "center")
        return EditTextDef::eCenter;
    if (v == "justify")
        return EditTextDef::eJustify;
    return EditTextDef::eLeft;
}

// Moves the index only on a match. Otherwise the caller adds the '&' as ordinary text, so unknown
// entities appear as written.
bool DecodeEntity(const std::string& html, std::size_t* i, std::string* out)
{
    static const struct
    {
        const char* name;
        char c;
    } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& e : kEntities)
    {
        std::size_t n = std::char_traits<char>::length(e.name);
        if (html.compare(*i, n, e.name) == 0)
        {
            *out += e.c;
            *i += n;
            return true;
        }
    }
    return false;
}

// One code point from UTF-8; a byte that starts no valid sequence stands
// for itself (Latin-1).
unsigned NextCodePoint(const std::string& s, std::size_t* i)
{
    auto c = static_cast<unsigned char>(s[*i]);
    // The top bits of the first byte tell how many bytes follow; -1 marks a byte that cannot start
    // a sequence.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // Handles ASCII, stray bytes and a sequence cut off by the end of the string, consuming one
    // byte each time so that the caller's loop always advances.
    if (extra <= 0 || *i + std::size_t(extra) >= s.size())
    {
        ++*i;
        return c;
    }
    unsigned cp = extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
    for (int k = 1; k <= extra; ++k)
    {
        auto b = static_cast<unsigned char>(s[*i + std::size_t(k)]);
        // Only the first byte is consumed when a later one does not fit, so the bytes after it are
        // decoded on their own.
        if ((b & 0xc0) != 0x80)
        {
            ++*i;
            return c;
        }
        // Each following byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3f);
    }
    *i += std::size_t(extra) + 1;
    return cp;
}

// One character or line break of the text, with the index of the span it came from, so its style
// can be found after the spans have been flattened.
struct Item
{
    unsigned m_Code = 0;
    std::size_t m_Span = 0;
    bool m_LineBreak = false;
    float m_Advance = 0;
    TextEntry m_Entry;
};

// A half-open range of items. The break or space at which a line was cut lies in no range, so it
// has no width and produces no glyph.
struct Line
{
    std::size_t m_Begin = 0, m_End = 0; // items
    bool m_First = false;               // of its paragraph
    std::size_t m_Span = 0;             // the style of an empty line
};

float LineWidth(const std::vector<Item>& items, std::size_t begin, std::size_t end)
{
    float w = 0;
    for (std::size_t i = begin; i < end; ++i)
        w += items[i].m_Advance;
    return w;
}

std::vector<Item> MeasureSpans(const std::vector<TextSpan>& spans)
{
    std::vector<Item> items;
    for (std::size_t s = 0; s < spans.size(); ++s)
    {
        const TextSpan& span = spans[s];
        for (std::size_t i = 0; i < span.m_Text.size() && items.size() < kMaxLaidOutChars;)
        {
            Item item;
            item.m_Span = s;
            item.m_Code = NextCodePoint(span.m_Text, &i);
            // A carriage return followed by a newline is one break, not two.
            if (item.m_Code == '\r' && i < span.m_Text.size() && span.m_Text[i] == '\n')
                ++i;
            if (item.m_Code == '\n' || item.m_Code == '\r')
            {
                item.m_LineBreak = true;
                items.push_back(item);
                continue;
            }
            // Glyph codes are 16 bits wide, so a character above that range is replaced instead of
            // being truncated to an unrelated one.
            if (item.m_Code > 0xffff)
                item.m_Code = '?';
            if (span.m_Font)
                item.m_Entry.m_Index = span.m_Font->GlyphIndex(u16(item.m_Code));
            float advance1024 = 0;
            // The source gives advances in 1/1024 of the text height: 512 at 240 twips is 120
            // twips. Without an image the font's own advance is used, and with neither the
            // character takes only its letter spacing.
            if (RequestGlyph(u16(item.m_Code), span.m_Face, span.m_Bold, span.m_Italic, span.m_Height, &item.m_Entry,
                             &advance1024))
                item.m_Advance = advance1024 * span.m_Height / 1024.0f;
            else if (span.m_Font)
                item.m_Advance = span.m_Font->AdvanceTwips(item.m_Entry.m_Index, span.m_Height);
            item.m_Advance += span.m_LetterSpacing;
            item.m_Entry.m_Advance = item.m_Advance;
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::vector<Line> BreakLines(const std::vector<Item>& items, const EditTextDef& def)
{
    // The gutter counts on both sides, so a field 2000 twips wide without margins has 1920 left
    // for text.
    float width = def.m_Bounds.m_XMax - def.m_Bounds.m_XMin - 2 * kGutter - def.m_LeftMargin - def.m_RightMargin;
    std::vector<Line> lines;
    Line line;
    line.m_First = true;
    float used = 0;
    std::size_t lastSpace = SIZE_MAX;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const Item& item = items[i];
        if (item.m_LineBreak)
        {
            line.m_End = i;
            // An empty line has no items to take a style from, so it uses the span of the break
            // that ended it.
            line.m_Span = item.m_Span;
            lines.push_back(line);
            line = Line();
            line.m_Begin = i + 1;
            line.m_First = true;
            used = 0;
            lastSpace = SIZE_MAX;
            continue;
        }
        // The indent narrows only the first line of a paragraph; lines made by wrapping have
        // m_First cleared.
        float avail = width - (line.m_First ? def.m_Indent : 0);
        // Requiring an earlier item on the line gives each line at least one glyph, even when the
        // field is narrower than that glyph. A space may run past the edge without wrapping, so it
        // does not open the next line.
        if (def.m_WordWrap && i > line.m_Begin && used + item.m_Advance > avail && item.m_Code != ' ')
        {
            // Break after the last space of the line, or before this glyph
            // when the word alone is too long.
            std::size_t cut = lastSpace != SIZE_MAX ? lastSpace : i;
            line.m_End = cut;
            line.m_Span = items[line.m_Begin].m_Span;
            lines.push_back(line);
            line = Line();
            line.m_Begin = lastSpace != SIZE_MAX ? lastSpace + 1 : i;
            // The glyphs after the cut were already counted on the old line, so their width is
            // summed again for the new one. In "ab cd" overflowing at 'd', the cut is item 2, the
            // new line begins at item 3 and starts with the width of 'c'.
            used = LineWidth(items, line.m_Begin, i);
            lastSpace = SIZE_MAX;
        }
        if (item.m_Code == ' ')
            lastSpace = i;
        used += item.m_Advance;
    }
    line.m_End = items.size();
    line.m_Span = line.m_Begin < items.size() ? items[line.m_Begin].m_Span : (items.empty() ? 0 : items.back().m_Span);
    // Text that ends in a break gets no further empty line after it.
    if (line.m_End > line.m_Begin)
        lines.push_back(line);
    return lines;
}

} // namespace

// Collects characters in text and closes them into a span whenever the style is about to change.
// Each stack entry pairs a tag name with the style from before that tag opened.
std::vector<TextSpan> ParseHtml(const std::string& html, const TextSpan& base, FaceResolver resolve, void* user)
{
    std::vector<TextSpan> spans;
    std::vector<std::pair<std::string, TextSpan>> stack;
    TextSpan style = base;
    style.m_Text.clear();
    std::string text;
    bool paragraphEnded = false;
    // Has to run before style is modified, because the pending text belongs to the old style. It
    // never adds an empty span, which lets endsLine and the trimming at the end look at the last
    // character of a span without a check.
    auto flush = [&]()
    {
        if (text.empty())
            return;
        spans.push_back(style);
        spans.back().m_Text = text;
        text.clear();
    };
    auto emitted = [&]() { return !text.empty() || !spans.empty(); };
    auto endsLine = [&]()
    { return !text.empty() ? text.back() == '\n' : spans.empty() || spans.back().m_Text.back() == '\n'; };
    for (std::size_t i = 0; i < html.size();)
    {
        if (html[i] == '&' && DecodeEntity(html, &i, &text))
            continue;
        if (html[i] != '<')
        {
            text += html[i++];
            continue;
        }
        std::size_t close = html.find('>', i);
        // A '<' that is never closed drops the rest of the text.
        if (close == std::string::npos)
            break;
        std::string name;
        std::map<std::string, std::string> attributes;
        ParseTag(html.substr(i + 1, close - i - 1), &name, &attributes);
        i = close + 1;
        paragraphEnded = name == "/p" && emitted();
        if (name == "br" || name == "sbr")
        {
            text += '\n';
            continue;
        }
        if (name == "/p" && emitted())
            text += '\n';
        if (!name.empty() && name[0] == '/')
        {
            // Searches for the innermost open tag of that name. Tags opened inside it are closed
            // along with it: in "<b><i>x</b>y" the y is neither bold nor italic.
            auto it =
                std::find_if(stack.rbegin(), stack.rend(),
                             [&](const std::pair<std::string, TextSpan>& e) { return e.first == name.substr(1); });
            if (it == stack.rend())
                continue;
            flush();
            style = it->second;
            // The base of the next reverse iterator points at the matched entry itself, so that
            // entry and those above it are removed.
            stack.erase(std::next(it).base(), stack.end());
            continue;
        }
        if (name != "p" && name != "font" && name != "b" && name != "i")
            continue;
        // A paragraph opening in the middle of a line first ends that line; after a "/p" the
        // newline is already there and no second one is added.
        if (name == "p" && emitted() && !endsLine())
            text += '\n';
        flush();
        // Beyond the nesting limit a tag changes nothing, and its text keeps the current style.
        if (stack.size() >= kMaxStyleNesting)
            continue;
        stack.emplace_back(name, style);
        if (name == "b")
            style.m_Bold = true;
        else if (name == "i")
            style.m_Italic = true;
        else if (name == "p")
        {
            auto a = attributes.find("align");
            if (a != attributes.end())
                style.m_Align = AlignOf(a->second);
        }
        else
            ApplyFont(attributes, &style, resolve, user);
    }
    flush();
    // The last paragraph's end adds no empty line.
    if (paragraphEnded && !spans.empty() && spans.back().m_Text.back() == '\n')
    {
        // "<p>a</p><p>b</p>" has collected "a\n" and "b\n" by now and ends as "a\n" and "b". A
        // span holding nothing but the newline is removed altogether.
        spans.back().m_Text.pop_back();
        if (spans.back().m_Text.empty())
            spans.pop_back();
    }
    return spans;
}

std::vector<TextRecord> LayoutSpans(const std::vector<TextSpan>& spans, const EditTextDef& def)
{
    std::vector<TextRecord> records;
    if (spans.empty())
        return records;
    std::vector<Item> items = MeasureSpans(spans);
    std::vector<Line> lines = BreakLines(items, def);
    float left = def.m_Bounds.m_XMin + kGutter + def.m_LeftMargin;
    float right = def.m_Bounds.m_XMax - kGutter - def.m_RightMargin;
    float top = def.m_Bounds.m_YMin + kGutter;
    for (const Line& line : lines)
    {
        float ascent = 0, descent = 0;
        std::size_t styleOf = line.m_Span;
        // Runs up to and including m_End so that an empty line still passes once and gets the
        // height of its own style; for other lines the check below stops it at the end.
        for (std::size_t i = line.m_Begin; i <= line.m_End; ++i)
        {
            if (i == line.m_End && i > line.m_Begin)
                break;
            const TextSpan& s = spans[i < line.m_End ? items[i].m_Span : styleOf];
            // Without a font the height is split 80 to 20, so 240 twips give 192 above the
            // baseline and 48 below.
            ascent = std::max(ascent, s.m_Font ? s.m_Font->AscentTwips(s.m_Height) : s.m_Height * 0.8f);
            descent = std::max(descent, s.m_Font ? s.m_Font->DescentTwips(s.m_Height) : s.m_Height * 0.2f);
        }
        std::size_t end = line.m_End;
        // Alignment belongs to the whole line and is taken from the span of its first item.
        if (line.m_End > line.m_Begin)
            styleOf = items[line.m_Begin].m_Span;
        float width = LineWidth(items, line.m_Begin, end);
        int align = spans[styleOf].m_Align;
        float x = left + (line.m_First ? def.m_Indent : 0);
        // The space left over on the line. With x at 40, right at 1960 and a width of 1000 it is
        // 920, so centring moves the start to 500. It turns negative when the line is wider than
        // the field.
        float room = right - x - width;
        if (align == EditTextDef::eRight)
            x += room;
        else if (align == EditTextDef::eCenter)
            x += room / 2;
        // All spans of a line share one baseline, set by the tallest ascent, so mixed sizes line
        // up at the bottom of their letters.
        float baseline = top + ascent;
        std::size_t current = SIZE_MAX;
        for (std::size_t i = line.m_Begin; i < end; ++i)
        {
            const Item& item = items[i];
            // A record holds one style, so a new one starts at each change of span and at the
            // start of each line. It carries an absolute position and does not depend on where the
            // previous one ended.
            if (item.m_Span != current)
            {
                const TextSpan& s = spans[item.m_Span];
                TextRecord record;
                record.m_FontId = s.m_FontId;
                record.m_Font = s.m_Font;
                record.m_Color = s.m_Color;
                record.m_XOffset = x;
                record.m_YOffset = baseline;
                record.m_HasX = record.m_HasY = true;
                record.m_Height = s.m_Height;
                record.m_Bold = s.m_Bold;
                record.m_Italic = s.m_Italic;
                records.push_back(std::move(record));
                current = item.m_Span;
            }
            records.back().m_Entries.push_back(item.m_Entry);
            x += item.m_Advance;
        }
        // The leading may be negative, which moves lines closer together.
        top += ascent + descent + def.m_Leading;
    }
    return records;
}

} // namespace Swf
} // namespace JxHost
