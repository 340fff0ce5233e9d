// Static texts (DefineText/DefineText2) and edit text fields (DefineEditText).
#include "swfmake_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace JxSwfMake
{

namespace
{

// All four values share one bit width, the widest that any of them needs, stored ahead of them in
// five bits. The default box 0, 2000, 0, 400 needs 12 bits for 2000 with its sign, so it takes 5 +
// 4 * 12 = 53 bits.
void WriteRect(CByteWriter& w, const std::int32_t box[4])
{
    CBitWriter b;
    int n = 1;
    for (int i = 0; i < 4; ++i)
        n = std::max(n, CBitWriter::SignedBits(box[i]));
    b.Bits(unsigned(n), 5);
    for (int i = 0; i < 4; ++i)
        b.Bits(std::uint32_t(box[i]), n);
    w.Bytes(b.Data());
}

// rect X Y W H (pixels) into xmin, xmax, ymin, ymax twips.
bool ReadRect(const std::vector<SToken>& t, std::size_t& k, std::int32_t box[4])
{
    // k stands on the keyword at entry and on the last number at a successful return, so the
    // caller's loop steps to the next field. The box stays untouched until all four numbers have
    // parsed.
    double v[4];
    for (int i = 0; i < 4; ++i)
        if (k + 1 >= t.size() || !ParseNumber(t[++k].m_Text, &v[i]))
            return false;
    box[0] = Twips(v[0]);
    // Width and height become far edges: rect 1 2 30 40 gives 20, 620, 40, 840.
    box[1] = Twips(v[0] + v[2]);
    box[2] = Twips(v[1]);
    box[3] = Twips(v[1] + v[3]);
    return true;
}

int UnsignedBits(std::uint32_t v)
{
    // Finds the position after the highest set bit: 5 gives 3, 0 gives 0. The n < 32 test also
    // keeps the shift within the width of the type.
    int n = 0;
    while (n < 32 && (v >> n) != 0)
        ++n;
    return n;
}

struct SRun
{
    // What the record changes: 0x01 X, 0x02 Y, 0x04 colour, 0x08 font and height together.
    int m_Flags = 0;
    int m_Font = 0;
    std::uint32_t m_Color = 0;
    std::int32_t m_X = 0, m_Y = 0, m_Height = 0;
    // Positions in the font's character list, not character codes; entry g pairs with entry g of
    // m_Advances.
    std::vector<std::uint32_t> m_Glyphs;
    std::vector<std::int32_t> m_Advances;
};

} // namespace

// Appends to out without clearing it, and on failure leaves the code points decoded so far.
// Sequences of one to three bytes are accepted, so nothing above U+FFFF gets through.
bool DecodeUtf8(const std::string& s, std::vector<unsigned>* out)
{
    for (std::size_t i = 0; i < s.size();)
    {
        unsigned char c = s[i];
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : -1;
        // For a multi-byte sequence the last continuation byte must lie inside the string; a
        // single byte passes, as i is already below the size.
        if (extra < 0 || i + extra >= s.size() + (extra ? 0 : 1))
            return false;
        unsigned cp = extra == 0 ? c : extra == 1 ? (c & 0x1f) : (c & 0x0f);
        for (int k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        out->push_back(cp);
        i += std::size_t(extra) + 1;
    }
    return true;
}

// Fields are read left to right, and each quoted string closes one run with the settings in force
// at that point. The runs are written after the loop because the bit widths in the tag header
// depend on all of them. code and body are set on success alone.
bool BuildTextTag(const std::vector<SToken>& t, std::size_t k, const std::map<int, std::vector<unsigned>>& fonts,
                  int* code, std::string* body, std::string* error)
{
    double id = 0;
    if (k >= t.size() || !ParseNumber(t[k].m_Text, &id) || id < 1 || id > 65535)
        return *error = "text ID expected", false;
    std::int32_t box[4] = {0, Twips(100), 0, Twips(20)};
    bool rgb = false;
    int font = -1;
    // A negative advance means half the font size per character.
    double size = 12, advance = -1;
    std::uint32_t color = 0x000000ff;
    // Collects position and change flags for the next string, while font, size, colour and advance
    // persist across strings.
    SRun pending;
    std::vector<SRun> runs;
    for (++k; k < t.size(); ++k)
    {
        const std::string& key = t[k].m_Text;
        double v = 0, w = 0;
        // Moves k even when the number does not parse. The failed condition then falls through to
        // the final else, where key still refers to the field's own name.
        auto num = [&](double* out) { return k + 1 < t.size() && ParseNumber(t[++k].m_Text, out); };
        if (t[k].m_Quoted)
        {
            auto f = fonts.find(font);
            if (f == fonts.end())
                return *error = "text before a defined font", false;
            std::vector<unsigned> codes;
            if (!DecodeUtf8(key, &codes))
                return *error = "text is not UTF-8", false;
            SRun run = pending;
            run.m_Font = font;
            run.m_Color = color;
            run.m_Height = Twips(size);
            for (unsigned c : codes)
            {
                auto at = std::find(f->second.begin(), f->second.end(), c);
                if (at == f->second.end())
                    return *error = "character not in font " + std::to_string(font), false;
                // The glyph index is the character's place in the font's list: with chars "ab", b
                // is 1.
                run.m_Glyphs.push_back(std::uint32_t(at - f->second.begin()));
                run.m_Advances.push_back(Twips(advance >= 0 ? advance : size / 2));
            }
            runs.push_back(run);
            // Without this reset the next run would repeat the old position instead of continuing
            // where the last one ended.
            pending = SRun();
        }
        else if (key == "rect")
        {
            if (!ReadRect(t, k, box))
                return *error = "rect X Y W H expected", false;
        }
        else if (key == "rgb")
            rgb = true;
        else if (key == "font" && num(&v) && v >= 0 && v <= 65535)
            font = int(v), pending.m_Flags |= 0x08;
        else if (key == "size" && num(&v) && v >= 0 && v < 3276)
            size = v, pending.m_Flags |= 0x08;
        else if (key == "color" && k + 1 < t.size() && ParseColor(t[++k].m_Text, &color))
            pending.m_Flags |= 0x04;
        else if (key == "at" && num(&v) && num(&w))
            pending.m_X = Twips(v), pending.m_Y = Twips(w), pending.m_Flags |= 0x03;
        else if (key == "advance" && num(&v))
            advance = v;
        else
            return *error = "bad text field " + key, false;
    }
    // One pair of widths serves every run. Both start at 1, so glyph index 0 still takes a bit.
    int glyphBits = 1, advanceBits = 1;
    for (const SRun& r : runs)
    {
        for (std::uint32_t g : r.m_Glyphs)
            glyphBits = std::max(glyphBits, UnsignedBits(g));
        for (std::int32_t a : r.m_Advances)
            advanceBits = std::max(advanceBits, CBitWriter::SignedBits(a));
    }
    CByteWriter w;
    w.U16(unsigned(id));
    WriteRect(w, box);
    w.U8(0); // identity matrix: no scale, no rotation, no translation
    w.U8(unsigned(glyphBits));
    w.U8(unsigned(advanceBits));
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        const SRun& r = runs[i];
        // The first record has nothing to inherit, so it carries font, height and colour even if
        // the script set none of them.
        int flags = r.m_Flags | (i == 0 ? 0x0c : 0);
        // The high bit marks a record and keeps its first byte apart from the zero that ends the
        // list.
        w.U8(0x80 | unsigned(flags));
        if (flags & 0x08)
            w.U16(unsigned(r.m_Font));
        if (flags & 0x04)
        {
            w.U8(r.m_Color >> 24);
            w.U8(r.m_Color >> 16);
            w.U8(r.m_Color >> 8);
            if (!rgb)
                w.U8(r.m_Color);
        }
        if (flags & 0x01)
            w.U16(unsigned(std::int16_t(r.m_X)));
        if (flags & 0x02)
            w.U16(unsigned(std::int16_t(r.m_Y)));
        // Height shares the font's flag but comes after colour and offsets in the record; moving
        // it up would shift every later field.
        if (flags & 0x08)
            w.U16(unsigned(r.m_Height));
        // The glyph count is a single byte.
        if (r.m_Glyphs.size() > 255)
            return *error = "more than 255 glyphs in one run", false;
        w.U8(unsigned(r.m_Glyphs.size()));
        // A new bit writer per run makes each record's glyph entries start on a byte boundary.
        CBitWriter b;
        for (std::size_t g = 0; g < r.m_Glyphs.size(); ++g)
        {
            b.Bits(r.m_Glyphs[g], glyphBits);
            b.Bits(std::uint32_t(r.m_Advances[g]), advanceBits);
        }
        w.Bytes(b.Data());
    }
    w.U8(0);
    *code = rgb ? 11 : 33;
    *body = w.Data();
    return true;
}

// Fields may come in any order, since they are gathered first and written in the tag's fixed order
// afterwards. A later quoted string replaces an earlier one.
bool BuildEditTextTag(const std::vector<SToken>& t, std::size_t k, std::string* body, std::string* error)
{
    double id = 0;
    if (k >= t.size() || !ParseNumber(t[k].m_Text, &id) || id < 1 || id > 65535)
        return *error = "edittext ID expected", false;
    std::int32_t box[4] = {0, Twips(100), 0, Twips(20)};
    int flags = 0, flags2 = 0;
    double font = -1, size = 12, margins[2] = {0, 0}, indent = 0, leading = 0;
    std::uint32_t color = 0x000000ff;
    int align = 0;
    bool layout = false;
    std::string variable, text;
    bool hasText = false;
    for (++k; k < t.size(); ++k)
    {
        const std::string& key = t[k].m_Text;
        auto num = [&](double* out) { return k + 1 < t.size() && ParseNumber(t[++k].m_Text, out); };
        bool ok = true;
        if (t[k].m_Quoted)
            text = key, hasText = true;
        else if (key == "rect")
            ok = ReadRect(t, k, box);
        else if (key == "font")
            ok = num(&font) && font >= 0 && font <= 65535;
        else if (key == "size")
            ok = num(&size) && size >= 0 && size < 3276;
        else if (key == "color")
            ok = k + 1 < t.size() && ParseColor(t[++k].m_Text, &color), flags |= 0x04;
        else if (key == "var" && k + 1 < t.size())
            variable = t[++k].m_Text;
        else if (key == "html")
            flags2 |= 0x02;
        else if (key == "multiline")
            flags |= 0x20;
        else if (key == "wordwrap")
            flags |= 0x40;
        else if (key == "password")
            flags |= 0x10;
        else if (key == "readonly")
            flags |= 0x08;
        else if (key == "align" && k + 1 < t.size())
        {
            // The position in this table is the value written, so the order matters: center is 2.
            static const char* kAligns[] = {"left", "right", "center", "justify"};
            const std::string& a = t[++k].m_Text;
            auto at = std::find(std::begin(kAligns), std::end(kAligns), a);
            ok = at != std::end(kAligns);
            align = int(at - std::begin(kAligns));
            layout = true;
        }
        else if (key == "margins")
            ok = num(&margins[0]) && num(&margins[1]), layout = true;
        else if (key == "indent")
            ok = num(&indent), layout = true;
        else if (key == "leading")
            ok = num(&leading), layout = true;
        else
            ok = false;
        if (!ok)
            return *error = "bad edittext field " + key, false;
    }
    if (font >= 0)
        flags |= 0x01;
    if (hasText)
        flags |= 0x80;
    // Any one layout field brings in the whole group, with the others at their defaults.
    if (layout)
        flags2 |= 0x20;
    CByteWriter w;
    w.U16(unsigned(id));
    WriteRect(w, box);
    w.U8(unsigned(flags));
    w.U8(unsigned(flags2));
    // Size travels with the font and is left out when no font was given.
    if (font >= 0)
    {
        w.U16(unsigned(font));
        w.U16(unsigned(Twips(size)));
    }
    if (flags & 0x04)
    {
        w.U8(color >> 24);
        w.U8(color >> 16);
        w.U8(color >> 8);
        w.U8(color);
    }
    if (layout)
    {
        w.U8(unsigned(align));
        w.U16(unsigned(Twips(margins[0])));
        w.U16(unsigned(Twips(margins[1])));
        w.U16(unsigned(Twips(indent)));
        w.U16(unsigned(std::int16_t(Twips(leading))));
    }
    // The variable name has no presence flag, so it is written even when empty.
    w.String(variable);
    if (hasText)
        w.String(text);
    *body = w.Data();
    return true;
}

} // namespace JxSwfMake
