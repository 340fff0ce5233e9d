/*
 * Turns a line-based text script into the bytes of an SWF movie. BuildMovie hands the source to a
 * CBuilder, which splits it into lines, reads the movie header first and then walks the remaining
 * lines as a timeline, each command appending finished tags to a string. One line cursor, m_Line,
 * is shared by all the readers: block commands move it to their closing "end", and error messages
 * take their line number from it. The tags are wrapped in the file header last, because the frame
 * count and total length are known only then. Number parsing, quoting and bit packing are helpers
 * for this path.
 */
#include "swfmake.h"
#include "swfmake_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <zlib.h>

namespace JxSwfMake
{

// Splits on blanks, with a quote having meaning only at the start of a token: ab"c is one plain
// token, while "a"b gives two, since no blank is needed after a closing quote. On failure out
// still holds the tokens read so far, and the error carries no line number, so the caller has to
// add one.
bool Tokenize(const std::string& line, std::vector<SToken>* out, std::string* error)
{
    out->clear();
    std::size_t i = 0;
    while (i < line.size())
    {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r')
        {
            ++i;
            continue;
        }
        SToken t;
        if (c != '"')
        {
            std::size_t end = line.find_first_of(" \t\r", i);
            if (end == std::string::npos)
                end = line.size();
            t.m_Text = line.substr(i, end - i);
            out->push_back(t);
            i = end;
            continue;
        }
        t.m_Quoted = true;
        for (++i;; ++i)
        {
            if (i >= line.size())
            {
                *error = "unterminated string";
                return false;
            }
            c = line[i];
            if (c == '"')
                break;
            // A backslash that is the last character is kept as text, and the next pass then
            // reports the unterminated string.
            if (c != '\\' || i + 1 >= line.size())
            {
                t.m_Text += c;
                continue;
            }
            char e = line[++i];
            if (e == 'n')
                t.m_Text += '\n';
            else if (e == 't')
                t.m_Text += '\t';
            else if (e == 'x' && i + 2 < line.size())
            {
                // The two characters after the x are read as hex, so \x41 adds the letter A. With
                // fewer than two characters left on the line the escape falls through and adds a
                // plain x.
                t.m_Text += char(std::strtol(line.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            }
            else
                t.m_Text += e;
        }
        ++i;
        out->push_back(t);
    }
    return true;
}

// Writes text so that Tokenize reads the same bytes back as one quoted token. A newline must
// become an escape because the source is split into lines before it is tokenized.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    // The unsigned type matters: bytes from 0x80 up would be negative as signed char and be taken
    // for control characters. Here they pass through unchanged, so UTF-8 text stays readable.
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += std::string("\\") + char(c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f)
        {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        }
        else
            out += char(c);
    }
    return out + "\"";
}

std::string Trim(const std::string& text)
{
    std::size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    std::size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// Appends the low count bits of value, highest bit first, so Bits(5, 3) adds 1, 0, 1. Fields run
// across byte borders, with the unfinished byte held in m_Acc, and a count of zero adds nothing.
void CBitWriter::Bits(std::uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
    {
        m_Acc = (m_Acc << 1) | ((value >> i) & 1);
        if (++m_Count == 8)
        {
            m_Bytes.push_back(char(m_Acc));
            m_Acc = 0;
            m_Count = 0;
        }
    }
}

// Pads the unfinished byte with zero bits. On a byte border it does nothing, so a second call is
// harmless.
void CBitWriter::Flush()
{
    if (m_Count)
        Bits(0, 8 - m_Count);
}

// Finds the smallest two's complement width that holds v, including the sign bit. Both 0 and -1
// need 1 bit, 1 needs 2, and 65536 needs 18 because 17 bits end at 65535. Fields that share one
// width take the maximum over their values.
int CBitWriter::SignedBits(std::int32_t v)
{
    int n = 1;
    while (n < 32 && (v < -(std::int64_t(1) << (n - 1)) || v > (std::int64_t(1) << (n - 1)) - 1))
        ++n;
    return n;
}

// Packs the code into the upper ten bits and the length into the lower six. The length value 0x3f
// means that a 32-bit length follows, so a 62-byte body still fits the short form and a 63-byte
// body needs the long one. Code 9 with 3 bytes gives 9 * 64 + 3 = 579.
std::string Tag(int code, const std::string& body, bool longForm)
{
    CByteWriter w;
    if (!longForm && body.size() < 0x3f)
        w.U16(unsigned(code << 6) | unsigned(body.size()));
    else
    {
        w.U16(unsigned(code << 6) | 0x3f);
        w.U32(std::uint32_t(body.size()));
    }
    w.Bytes(body);
    return w.Data();
}

// SWF measures lengths in twentieths of a pixel, so 550 px becomes 11000. Halves round away from
// zero.
std::int32_t Twips(double px)
{
    return std::int32_t(std::lround(px * 20.0));
}

// The whole string must be a number: "12px", an empty string and a value that overflows to
// infinity all fail. Note that *out is overwritten even when the result is false.
bool ParseNumber(const std::string& s, double* out)
{
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == 0 && std::isfinite(*out);
}

// Takes exactly #RRGGBBAA with red in the top byte, so a six-digit colour without alpha is refused
// by the length test.
bool ParseColor(const std::string& s, std::uint32_t* rgba)
{
    if (s.size() != 9 || s[0] != '#')
        return false;
    char* end = nullptr;
    *rgba = std::uint32_t(std::strtoul(s.c_str() + 1, &end, 16));
    return *end == 0;
}

namespace
{

// The tags of one timeline, either the main movie or a single sprite, with the number of frames
// closed so far. m_Open means that something was added since the last frame ended, so a frame end
// is still owed.
struct STimeline
{
    std::string m_Tags;
    int m_Frames = 0;
    bool m_Open = false;
};

// Holds the state of one build, and is good for a single Build call since the line cursor and
// error are not reset. Methods that return bool set m_Error through Fail before returning false,
// so callers only need to pass the false on.
class CBuilder
{
public:
    CBuilder(const std::string& source, const SOptions& options) : m_Options(options)
    {
        // A final newline yields one more empty line, which the readers skip. The cursor passes
        // the end of the source once the last piece is stored, which ends the loop.
        std::size_t start = 0;
        while (start <= source.size())
        {
            std::size_t nl = source.find('\n', start);
            if (nl == std::string::npos)
                nl = source.size();
            m_Lines.push_back(source.substr(start, nl - start));
            start = nl + 1;
        }
    }

    bool Build(std::string* out, std::string* error);

private:
    // m_Line counts from zero and messages from one. A method that wants to blame another line has
    // to move m_Line before it calls this.
    bool Fail(const std::string& why)
    {
        m_Error = "line " + std::to_string(m_Line + 1) + ": " + why;
        return false;
    }
    std::string MakeTag(int code, const std::string& body)
    {
        // Only the first tag with the chosen code gets the false length; later ones with the same
        // code are written normally. Tags inside a sprite are made before the sprite's own tag, so
        // they come first in this order.
        bool bad = code == m_Options.m_BadLengthTag && !m_BadDone;
        if (!bad)
            return Tag(code, body);
        m_BadDone = true;
        // Claims far more than the tag holds.
        CByteWriter w;
        w.U16(unsigned(code << 6) | 0x3f);
        w.U32(std::uint32_t(body.size()) + 0x100000);
        w.Bytes(body);
        return w.Data();
    }
    bool Header(const std::vector<SToken>& t);
    bool Timeline(STimeline& tl, bool sprite);
    bool Command(STimeline& tl, const std::vector<SToken>& t, std::size_t from, bool sprite);
    bool Place(STimeline& tl, const std::vector<SToken>& t, std::size_t from, int mode);
    bool Actions(STimeline& tl);
    bool Font(STimeline& tl, const std::vector<SToken>& t, std::size_t from);
    bool Shape(STimeline& tl, const std::vector<SToken>& t, std::size_t from);
    void EndFrame(STimeline& tl)
    {
        tl.m_Tags += MakeTag(1, "");
        ++tl.m_Frames;
        tl.m_Open = false;
    }

    SOptions m_Options;
    std::vector<std::string> m_Lines;
    std::size_t m_Line = 0;
    std::string m_Error;
    bool m_BadDone = false;
    // These values hold for whatever the header line leaves out.
    int m_Width = 550, m_Height = 400, m_Version = 8;
    double m_Fps = 30;
    bool m_Compress = false;
    std::string m_Background;
    // Character codes by font id, in glyph order. Font fills it and the text command reads it, so
    // a font is found only if its line comes before the text.
    std::map<int, std::vector<unsigned>> m_FontCodes;
};

bool CBuilder::Header(const std::vector<SToken>& t)
{
    if (t.size() < 2 || std::sscanf(t[1].m_Text.c_str(), "%dx%d", &m_Width, &m_Height) != 2 || m_Width < 0 ||
        m_Height < 0)
        return Fail("movie WIDTHxHEIGHT expected");
    // Fields are pairs of key and value except for compress, which stands alone and so must
    // continue before the extra step over the value. A key at the end of the line gets an empty
    // value, which no parser accepts, and ends in the error below.
    for (std::size_t k = 2; k < t.size(); ++k)
    {
        const std::string& key = t[k].m_Text;
        std::string value = k + 1 < t.size() ? t[k + 1].m_Text : std::string();
        if (key == "compress")
        {
            m_Compress = true;
            continue;
        }
        ++k;
        double d = 0;
        std::uint32_t rgba = 0;
        if (key == "fps" && ParseNumber(value, &d) && d > 0 && d < 256)
            m_Fps = d;
        else if (key == "version" && ParseNumber(value, &d) && d >= 1 && d <= 255)
            m_Version = int(d);
        else if (key == "bg" && ParseColor(value, &rgba))
        {
            // Only red, green and blue are written; the background tag has no alpha. The tag is
            // kept aside here because the timeline it opens does not exist yet.
            CByteWriter w;
            w.U8(rgba >> 24);
            w.U8(rgba >> 16);
            w.U8(rgba >> 8);
            m_Background = MakeTag(9, w.Data());
        }
        else
            return Fail("bad movie field " + key);
    }
    return true;
}

// Parses all fields first and writes them afterwards, because the flags byte precedes the data and
// the format fixes the field order whatever order the script uses. Depth starts at -1, so leaving
// it out fails the range check, while the other fields are optional.
bool CBuilder::Place(STimeline& tl, const std::vector<SToken>& t, std::size_t k, int mode)
{
    // mode 0 place ID, 1 move, 2 replace ID
    double id = 0, depth = -1, x = 0, y = 0, sx = 1, sy = 1, rot = 0, ratio = 0, clipDepth = 0;
    bool hasMatrix = false, hasCx = false, hasRatio = false, hasClip = false, hasBlend = false;
    double cx[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    std::string name;
    int blend = 0;
    if (mode != 1 && (k >= t.size() || !ParseNumber(t[k++].m_Text, &id) || id < 0 || id > 65535))
        return Fail("character id expected");
    for (; k < t.size(); ++k)
    {
        const std::string& key = t[k].m_Text;
        // Steps k onto the value as it reads it, so the outer loop goes on with the next key. That
        // also lets cxform call it eight times in a row, and a missing number stops that loop
        // through ok.
        auto num = [&](double* out) { return k + 1 < t.size() && ParseNumber(t[++k].m_Text, out); };
        bool ok = true;
        if (key == "depth")
            ok = num(&depth);
        else if (key == "name" && k + 1 < t.size())
            name = t[++k].m_Text;
        else if (key == "x")
            ok = num(&x), hasMatrix = true;
        else if (key == "y")
            ok = num(&y), hasMatrix = true;
        else if (key == "scale")
            ok = num(&sx), sy = sx, hasMatrix = true;
        else if (key == "scalex")
            ok = num(&sx), hasMatrix = true;
        else if (key == "scaley")
            ok = num(&sy), hasMatrix = true;
        else if (key == "rotate")
            ok = num(&rot), hasMatrix = true;
        else if (key == "alpha")
            ok = num(&cx[3]), hasCx = true;
        else if (key == "cxform")
        {
            for (int c = 0; c < 8 && ok; ++c)
                ok = num(&cx[c]);
            hasCx = true;
        }
        else if (key == "ratio")
            ok = num(&ratio), hasRatio = true;
        else if (key == "clipdepth")
            ok = num(&clipDepth), hasClip = true;
        else if (key == "blend" && k + 1 < t.size())
        {
            std::string b = t[++k].m_Text;
            double n = 0;
            hasBlend = true;
            if (b == "normal")
                blend = 1;
            else if (b == "multiply")
                blend = 3;
            else if (b == "add")
                blend = 8;
            else if (ParseNumber(b, &n) && n >= 0 && n <= 255)
                blend = int(n);
            else
                ok = false;
        }
        else
            ok = false;
        if (!ok)
            return Fail("bad place field " + key);
    }
    if (depth < 0 || depth > 65535)
        return Fail("depth expected");
    CByteWriter w;
    // Bit 0x01 says that the depth is already occupied and 0x02 that a character id follows. Place
    // sets only the second, move only the first, and replace both.
    int flags = (mode != 0 ? 0x01 : 0) | (mode != 1 ? 0x02 : 0) | (hasMatrix ? 0x04 : 0) | (hasCx ? 0x08 : 0) |
                (hasRatio ? 0x10 : 0) | (!name.empty() ? 0x20 : 0) | (hasClip ? 0x40 : 0);
    w.U8(unsigned(flags));
    // The blend mode exists only in tag 70, which has this second flags byte. Without a blend the
    // older tag 26 is written, so this byte, the value at the end and the tag code must change
    // together.
    if (hasBlend)
        w.U8(0x02);
    w.U16(unsigned(depth));
    if (mode != 1)
        w.U16(unsigned(id));
    if (hasMatrix)
    {
        // The matrix uses 16.16 fixed point, where 65536 is 1.0. A rotation of 90 degrees at scale
        // 1 gives m00 = m11 = 0, m10 = 65536 and m01 = -65536.
        double a = std::cos(rot * M_PI / 180.0), s = std::sin(rot * M_PI / 180.0);
        std::int32_t m00 = std::int32_t(std::lround(sx * a * 65536)), m11 = std::int32_t(std::lround(sy * a * 65536));
        std::int32_t m10 = std::int32_t(std::lround(sx * s * 65536)), m01 = std::int32_t(std::lround(-sy * s * 65536));
        CBitWriter b;
        // A missing scale pair is read as 1.0 and not as 0, so the test is against 65536 and a
        // pair of zeros is still written.
        if (m00 != 65536 || m11 != 65536)
        {
            int n = std::max(CBitWriter::SignedBits(m00), CBitWriter::SignedBits(m11));
            b.Bits(1, 1);
            b.Bits(unsigned(n), 5);
            b.Bits(std::uint32_t(m00), n);
            b.Bits(std::uint32_t(m11), n);
        }
        else
            b.Bits(0, 1);
        if (m10 || m01)
        {
            int n = std::max(CBitWriter::SignedBits(m10), CBitWriter::SignedBits(m01));
            b.Bits(1, 1);
            b.Bits(unsigned(n), 5);
            b.Bits(std::uint32_t(m10), n);
            b.Bits(std::uint32_t(m01), n);
        }
        else
            b.Bits(0, 1);
        std::int32_t tx = Twips(x), ty = Twips(y);
        // Translation has no presence bit; a width of 0 stands for no offset. For x 10 and y 20
        // the values are 200 and 400, which take 10 bits each.
        int n = (tx || ty) ? std::max(CBitWriter::SignedBits(tx), CBitWriter::SignedBits(ty)) : 0;
        b.Bits(unsigned(n), 5);
        b.Bits(std::uint32_t(tx), n);
        b.Bits(std::uint32_t(ty), n);
        w.Bytes(b.Data());
    }
    if (hasCx)
    {
        std::int32_t v[8];
        int n = 1;
        for (int c = 0; c < 8; ++c)
        {
            // The four multipliers are stored with 256 as 1.0, while the four added terms are
            // plain numbers. An untouched multiplier of 1 becomes 256 and needs 10 bits.
            v[c] = std::int32_t(std::lround(c < 4 ? cx[c] * 256 : cx[c]));
            n = std::max(n, CBitWriter::SignedBits(v[c]));
        }
        // The width field has four bits, so 15 is the largest width it can state. A multiplier of
        // 64 becomes 16384, needs 16 bits and is refused.
        if (n > 15)
            return Fail("colour transform out of range");
        CBitWriter b;
        // The two leading bits announce added terms and multipliers. Both are set in all cases, so
        // all eight values follow, multipliers first.
        b.Bits(1, 1);
        b.Bits(1, 1);
        b.Bits(unsigned(n), 4);
        for (int c = 0; c < 8; ++c)
            b.Bits(std::uint32_t(v[c]), n);
        w.Bytes(b.Data());
    }
    if (hasRatio)
        w.U16(unsigned(ratio));
    if (!name.empty())
        w.String(name);
    if (hasClip)
        w.U16(unsigned(clipDepth));
    if (hasBlend)
        w.U8(unsigned(blend));
    tl.m_Tags += MakeTag(hasBlend ? 70 : 26, w.Data());
    tl.m_Open = true;
    return true;
}

// Collects the lines up to the matching "end" and passes them to the assembler. Blank lines are
// kept in the body so that its line numbers still map onto the source, and m_Line is left on the
// closing "end" for Timeline to step over.
bool CBuilder::Actions(STimeline& tl)
{
    std::vector<std::string> body;
    int depth = 0;
    for (++m_Line; m_Line < m_Lines.size(); ++m_Line)
    {
        std::string line = Trim(m_Lines[m_Line]);
        if (line == "end" && depth == 0)
            break;
        // An "end" inside a function belongs to the body and is passed on. Testing the character
        // after the word keeps names that merely begin with "function" from raising the depth.
        if (line == "end")
            --depth;
        else if (line.compare(0, 8, "function") == 0 &&
                 (line.size() == 8 || line[8] == ' ' || line[8] == '\t' || line[8] == '('))
            ++depth;
        body.push_back(line);
    }
    if (m_Line >= m_Lines.size())
        return Fail("actions without end");
    std::string code, error;
    // Index of the first body line, since m_Line now stands on the "end" right after the body.
    std::size_t first = m_Line - body.size();
    if (!AssembleActions(body, m_Options.m_HugeCount, &code, &error))
    {
        // The assembler counts lines from the block's start.
        std::size_t at = 0;
        if (error.compare(0, 5, "line ") == 0)
            at = std::strtoul(error.c_str() + 5, nullptr, 10);
        m_Line = at ? first + at - 1 : first;
        std::size_t colon = error.find(": ");
        return Fail(at && colon != std::string::npos ? error.substr(colon + 2) : error);
    }
    tl.m_Tags += MakeTag(12, code);
    tl.m_Open = true;
    return true;
}

bool CBuilder::Font(STimeline& tl, const std::vector<SToken>& t, std::size_t k)
{
    // font ID "name" [bold] [italic] chars "..." [advance PX]: DefineFont3
    // with empty glyph shapes (glyphs come from the engine's fonts).
    double id = 0, advance = 0;
    if (k + 1 >= t.size() || !ParseNumber(t[k].m_Text, &id) || id < 1 || id > 65535)
        return Fail("font ID \"name\" expected");
    std::string name = t[k + 1].m_Text;
    // The length of the name is stored in a single byte.
    if (name.size() > 255)
        return Fail("font name too long");
    bool bold = false, italic = false;
    std::vector<unsigned> codes;
    for (k += 2; k < t.size(); ++k)
    {
        const std::string& key = t[k].m_Text;
        if (key == "bold")
            bold = true;
        else if (key == "italic")
            italic = true;
        else if (key == "chars" && k + 1 < t.size() && DecodeUtf8(t[k + 1].m_Text, &codes))
            ++k;
        else if (key == "advance" && k + 1 < t.size() && ParseNumber(t[k + 1].m_Text, &advance))
            ++k;
        else
            return Fail("bad font field " + key);
    }
    std::size_t n = codes.size();
    if (n > 10000)
        return Fail("too many glyphs");
    CByteWriter w;
    w.U16(unsigned(id));
    // The fixed bits announce layout data (0x80), 32-bit offsets (0x08) and 16-bit character codes
    // (0x04). The table sizes written below depend on them.
    w.U8(0x80 | 0x08 | 0x04 | (italic ? 0x02 : 0) | (bold ? 0x01 : 0));
    w.U8(1);
    w.U8(unsigned(name.size()));
    w.Bytes(name);
    w.U16(unsigned(n));
    // Offsets count from the start of the offset table, which holds one entry per glyph and one
    // more for the code table. For two glyphs the table takes 12 bytes, the two-byte shapes lie at
    // 12 and 14, and the codes start at 16.
    std::uint32_t table = std::uint32_t(n + 1) * 4;
    for (std::size_t g = 0; g < n; ++g)
        w.U32(table + std::uint32_t(g) * 2);
    w.U32(table + std::uint32_t(n) * 2);
    for (std::size_t g = 0; g < n; ++g)
        w.U16(0); // no fill or line bits, then the end record
    for (unsigned c : codes)
        w.U16(c);
    w.U16(0); // ascent
    w.U16(0); // descent
    w.U16(0); // leading
    // One advance is shared by all glyphs, and it is 0 when the script gives none.
    for (std::size_t g = 0; g < n; ++g)
        w.U16(unsigned(std::int16_t(Twips(advance))));
    for (std::size_t g = 0; g < n; ++g)
        w.U8(0); // empty bounds
    w.U16(0);    // no kerning
    tl.m_Tags += MakeTag(75, w.Data());
    m_FontCodes[int(id)] = codes;
    return true;
}

// Reads a block like Actions, but without nesting: the first line that is just "end" closes it.
// BuildShapeTag chooses the tag code as well as the bytes.
bool CBuilder::Shape(STimeline& tl, const std::vector<SToken>& t, std::size_t k)
{
    double id = 0;
    if (k >= t.size() || !ParseNumber(t[k].m_Text, &id) || id < 1 || id > 65535)
        return Fail("shape ID expected");
    std::vector<std::string> body;
    for (++m_Line; m_Line < m_Lines.size() && Trim(m_Lines[m_Line]) != "end"; ++m_Line)
        body.push_back(Trim(m_Lines[m_Line]));
    if (m_Line >= m_Lines.size())
        return Fail("shape without end");
    int code = 0;
    std::string bytes, error;
    if (!BuildShapeTag(body, int(id), &code, &bytes, &error))
    {
        // Relies on the error having the form "line N: reason", with N counted from 1 at the start
        // of the body. The skipped five characters are the word and its blank.
        std::size_t at = std::strtoul(error.c_str() + 5, nullptr, 10);
        m_Line = m_Line - body.size() + at - 1;
        return Fail(error.substr(error.find(": ") + 2));
    }
    tl.m_Tags += MakeTag(code, bytes);
    return true;
}

// Runs the command that starts at token k, so the same code serves a bare line and the rest of a
// "frame" line. Commands that put content on the timeline set m_Open, while definitions and raw
// tags do not and therefore never cause a frame by themselves.
bool CBuilder::Command(STimeline& tl, const std::vector<SToken>& t, std::size_t k, bool sprite)
{
    // A line with only "frame" or "frame label NAME" ends here with nothing more to do.
    if (k >= t.size())
        return true;
    const std::string& op = t[k].m_Text;
    if (op == "place" || op == "move" || op == "replace")
        return Place(tl, t, k + 1, op == "place" ? 0 : op == "move" ? 1 : 2);
    if (op == "remove")
    {
        double depth = -1, id = -1;
        for (std::size_t j = k + 1; j + 1 < t.size(); j += 2)
        {
            if (t[j].m_Text == "depth")
                ParseNumber(t[j + 1].m_Text, &depth);
            else if (t[j].m_Text == "id")
                ParseNumber(t[j + 1].m_Text, &id);
            else
                return Fail("bad remove field " + t[j].m_Text);
        }
        if (depth < 0 || depth > 65535)
            return Fail("remove depth D expected");
        // With an id the older remove tag 5 is written, which names both character and depth.
        // Without one, tag 28 needs just the depth.
        CByteWriter w;
        if (id >= 0)
            w.U16(unsigned(id));
        w.U16(unsigned(depth));
        tl.m_Tags += MakeTag(id >= 0 ? 5 : 28, w.Data());
        tl.m_Open = true;
        return true;
    }
    if (op == "label")
    {
        if (k + 1 >= t.size())
            return Fail("label NAME expected");
        CByteWriter w;
        w.String(t[k + 1].m_Text);
        tl.m_Tags += MakeTag(43, w.Data());
        tl.m_Open = true;
        return true;
    }
    if (op == "show")
    {
        EndFrame(tl);
        return true;
    }
    if (op == "actions")
        return Actions(tl);
    if (op == "tag")
    {
        double code = 0;
        // 1023 is the largest code that fits the ten bits of a tag header.
        if (k + 1 >= t.size() || !ParseNumber(t[k + 1].m_Text, &code) || code < 0 || code > 1023)
            return Fail("tag CODE expected");
        std::string body;
        for (std::size_t j = k + 2; j < t.size(); ++j)
        {
            const std::string& hex = t[j].m_Text;
            // Takes two digits at a time, and a lone last digit becomes a byte of its own: "abc"
            // gives ab and 0c. Bytes of all tokens are joined, so blanks may group the digits
            // freely.
            for (std::size_t h = 0; h + 1 < hex.size() + 1; h += 2)
                body.push_back(char(std::strtol(hex.substr(h, 2).c_str(), nullptr, 16)));
        }
        tl.m_Tags += MakeTag(int(code), body);
        return true;
    }
    // Definitions are accepted only on the main timeline. Inside a sprite they fall through to the
    // unknown command error, which also limits the Timeline recursion to one level.
    if (op == "font" && !sprite)
        return Font(tl, t, k + 1);
    if (op == "shape" && !sprite)
        return Shape(tl, t, k + 1);
    if ((op == "text" || op == "edittext") && !sprite)
    {
        // The preset code serves edittext, whose builder returns no code; the text builder is
        // given a pointer to replace it.
        int code = 37;
        std::string body, error;
        bool ok = op == "text" ? BuildTextTag(t, k + 1, m_FontCodes, &code, &body, &error)
                               : BuildEditTextTag(t, k + 1, &body, &error);
        if (!ok)
            return Fail(error);
        tl.m_Tags += MakeTag(code, body);
        return true;
    }
    if (op == "bitmap" && !sprite)
    {
        std::vector<std::pair<int, std::string>> tags;
        std::string error;
        if (!BuildBitmapTags(t, k + 1, &tags, &error))
            return Fail(error);
        for (const auto& tag : tags)
            tl.m_Tags += MakeTag(tag.first, tag.second);
        return true;
    }
    if (op == "sprite" && !sprite)
    {
        double id = 0;
        if (k + 1 >= t.size() || !ParseNumber(t[k + 1].m_Text, &id) || id < 1 || id > 65535)
            return Fail("sprite ID expected");
        // The sprite gets its own tags and frame count while the line cursor is shared. Timeline
        // returns with m_Line on the sprite's "end", and the outer loop steps past it.
        STimeline inner;
        ++m_Line;
        if (!Timeline(inner, true))
            return false;
        CByteWriter w;
        w.U16(unsigned(id));
        w.U16(m_Options.m_HugeCount ? 65535 : unsigned(inner.m_Frames));
        w.Bytes(inner.m_Tags);
        tl.m_Tags += MakeTag(39, w.Data());
        return true;
    }
    return Fail("unknown command " + op);
}

// Runs commands until the source ends or, in a sprite, until "end". On the main timeline "end" has
// no such meaning and is refused as an unknown command.
bool CBuilder::Timeline(STimeline& tl, bool sprite)
{
    for (; m_Line < m_Lines.size(); ++m_Line)
    {
        std::string line = Trim(m_Lines[m_Line]);
        if (line.empty() || line[0] == '#' || line.compare(0, 2, "//") == 0)
            continue;
        std::vector<SToken> t;
        std::string error;
        if (!Tokenize(line, &t, &error))
            return Fail(error);
        // Reading t[0] is valid because the trimmed line is not empty and so yields at least one
        // token.
        if (t[0].m_Text == "end" && sprite)
            break;
        std::size_t k = 0;
        if (t[0].m_Text == "frame")
        {
            // A new "frame" closes the one before it, but only if that is still open. After an
            // explicit "show" no extra frame is added, whereas two "frame" lines in a row produce
            // an empty one.
            if (tl.m_Open)
                EndFrame(tl);
            tl.m_Open = true;
            k = 1;
            if (t.size() > 2 && t[1].m_Text == "label")
            {
                CByteWriter w;
                w.String(t[2].m_Text);
                tl.m_Tags += MakeTag(43, w.Data());
                k = 3;
            }
        }
        if (!Command(tl, t, k, sprite))
            return false;
    }
    if (sprite && m_Line >= m_Lines.size())
        return Fail("sprite without end");
    if (tl.m_Open)
        EndFrame(tl);
    // The end tag is built with Tag directly, so the false length option cannot touch it. It also
    // closes a sprite's own tag list.
    tl.m_Tags += Tag(0, "");
    return true;
}

bool CBuilder::Build(std::string* out, std::string* error)
{
    // Finds the first line that is neither blank nor a comment, which has to be the movie header.
    for (; m_Line < m_Lines.size(); ++m_Line)
    {
        std::string line = Trim(m_Lines[m_Line]);
        if (line.empty() || line[0] == '#' || line.compare(0, 2, "//") == 0)
            continue;
        std::vector<SToken> t;
        if (!Tokenize(line, &t, &m_Error) || t[0].m_Text != "movie" || !Header(t))
        {
            *error = m_Error.empty() ? "line " + std::to_string(m_Line + 1) + ": movie header expected" : m_Error;
            return false;
        }
        break;
    }
    ++m_Line;
    STimeline tl;
    // The background goes in first so that it is set before the first frame is shown.
    tl.m_Tags = m_Background;
    if (!Timeline(tl, false))
    {
        *error = m_Error;
        return false;
    }
    CByteWriter body;
    CBitWriter rect;
    std::int32_t w = Twips(m_Width), h = Twips(m_Height);
    // The stage rectangle stores left, right, top and bottom with one shared width. A 550x400
    // stage gives 11000 and 8000, so 15 bits each, 65 bits in all with the width field.
    int n = std::max(CBitWriter::SignedBits(w), CBitWriter::SignedBits(h));
    rect.Bits(unsigned(n), 5);
    for (std::int32_t v : {0, w, 0, h})
        rect.Bits(std::uint32_t(v), n);
    body.Bytes(rect.Data());
    // The frame rate is 8.8 fixed point, so 30 becomes 7680.
    body.U16(unsigned(std::lround(m_Fps * 256)));
    body.U16(m_Options.m_HugeCount ? 65535 : unsigned(tl.m_Frames));
    body.Bytes(tl.m_Tags);
    bool compress = m_Compress || m_Options.m_Compress;
    CByteWriter file;
    file.Bytes(compress ? "CWS" : "FWS");
    file.U8(unsigned(m_Version));
    // The length is that of the uncompressed file, including the 8 bytes of signature, version and
    // length. It stays the same when the body is packed, since a reader uses it to size its
    // buffer.
    file.U32(std::uint32_t(body.Data().size() + 8));
    if (compress)
    {
        // compressBound gives the worst case size; compress2 then replaces it with the real one,
        // to which the buffer is cut. The first 8 bytes of the file stay outside the packed data.
        uLongf size = compressBound(uLong(body.Data().size()));
        std::string packed(size, '\0');
        if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(body.Data().data()),
                      uLong(body.Data().size()), 9) != Z_OK)
        {
            *error = "compression failed";
            return false;
        }
        packed.resize(size);
        file.Bytes(packed);
    }
    else
        file.Bytes(body.Data());
    *out = file.Data();
    // Cutting comes last, so the length in the header still states the full size. A negative value
    // or one past the end leaves the file whole.
    if (m_Options.m_Truncate >= 0 && std::size_t(m_Options.m_Truncate) < out->size())
        out->resize(std::size_t(m_Options.m_Truncate));
    return true;
}

} // namespace

// Each call uses a fresh builder, so builds share no state. On failure out is left untouched and
// error holds the reason.
bool BuildMovie(const std::string& source, const SOptions& options, std::string* out, std::string* error)
{
    CBuilder builder(source, options);
    return builder.Build(out, error);
}

} // namespace JxSwfMake
