// Shapes and bitmaps of swfmake:
//
//   shape ID ... end               DefineShape3 (4 when a line has caps or joins)
//     fill solid #c | fill linear|radial #c1 #c2 [matrix X Y W H]
//          | fill bitmap ID [repeat|clamp] [matrix scale SX SY] | fill none
//     line WIDTH #c [caps START END] [join round|bevel|miter] [noclose] | line none
//     rect X Y W H | circle CX CY R | polygon X Y X Y ...
//     moveto X Y | lineto X Y | curveto CX CY X Y | close | hole
//   bitmap ID lossless|lossless2|jpeg|jpeg3|jpeg1 checker W H #c1 #c2
//   bitmap ID KIND rgba W H HEX    raw RGBA pixels
//
// Each outline takes the fill and line set before it; its interior gets the
// fill (a "hole" outline: its exterior), whichever way it runs.
#include "swfmake_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <zlib.h>

namespace JxSwfMake
{

namespace
{

// Writes the top byte first, so 0x11223344 goes out as 11 22 33 44. U8 masks its argument, which
// is why the shifts need no mask.
void Rgba(CByteWriter& w, std::uint32_t c)
{
    w.U8(c >> 24);
    w.U8(c >> 16);
    w.U8(c >> 8);
    w.U8(c);
}

// Scale and translation only, with no rotation or skew; the defaults form the identity.
struct SMatrix
{
    double a = 1, d = 1, tx = 0, ty = 0; // twips
};

// Packs the matrix as bits: a scale pair in 16.16 fixed point, an empty rotation part, then the
// translation in twips. A scale of 20 is stored as 1310720.
void WriteMatrix(CByteWriter& w, const SMatrix& m)
{
    CBitWriter b;
    std::int32_t sa = std::int32_t(std::lround(m.a * 65536)), sd = std::int32_t(std::lround(m.d * 65536));
    // The format keeps one width for both numbers of a pair, so the larger need decides.
    int n = std::max(CBitWriter::SignedBits(sa), CBitWriter::SignedBits(sd));
    b.Bits(1, 1);
    b.Bits(unsigned(n), 5);
    b.Bits(std::uint32_t(sa), n);
    b.Bits(std::uint32_t(sd), n);
    // A zero bit says that no rotation pair follows.
    b.Bits(0, 1);
    std::int32_t tx = std::int32_t(std::lround(m.tx)), ty = std::int32_t(std::lround(m.ty));
    n = std::max(CBitWriter::SignedBits(tx), CBitWriter::SignedBits(ty));
    b.Bits(unsigned(n), 5);
    b.Bits(std::uint32_t(tx), n);
    b.Bits(std::uint32_t(ty), n);
    // Data() flushes first, so whatever is written next starts on a byte boundary.
    w.Bytes(b.Data());
}

// m_Type is the byte written to the file and decides which fields count: 0x00 uses the first
// colour, 0x10 and 0x12 both colours and the matrix, 0x40 and 0x41 the bitmap id and the matrix.
struct SFill
{
    int m_Type = 0; // 0x00, 0x10, 0x12, 0x40, 0x41
    std::uint32_t m_Colors[2] = {0, 0};
    int m_Bitmap = 0;
    SMatrix m_Matrix;
};

// The width stays in pixels until Write converts it. Caps and join hold the numeric codes of the
// format, and m_Styled records that an option was given, even one equal to its default.
struct SLine
{
    double m_Width = 0;
    std::uint32_t m_Color = 0;
    int m_StartCap = 0, m_EndCap = 0, m_Join = 0;
    bool m_NoClose = false, m_Styled = false;
};

// m_Cx and m_Cy count only for a curve. Positions stay absolute here; Write turns them into
// deltas.
struct SEdge
{
    bool m_Curve = false;
    std::int32_t m_Cx = 0, m_Cy = 0, m_X = 0, m_Y = 0; // absolute twips
};

// One outline with its start point and the style numbers that were current when it began.
struct SPath
{
    int m_Fill = 0, m_Line = 0; // 1-based, 0 none
    bool m_Hole = false;
    std::int32_t m_X = 0, m_Y = 0;
    std::vector<SEdge> m_Edges;
};

// The position in the table is itself the code written to the file, so the order of names matters.
// An unknown name gives -1, which Stroke rejects.
int StyleFromName(const std::string& s, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (s == names[i])
            return i;
    return -1;
}

// Collects styles and outlines from script lines, then serialises them. Line may run many times,
// and the pen, current styles and hole flag carry over from one line to the next; Write needs the
// complete set, because the bounds and index widths come before the outlines in the tag.
class CShape
{
public:
    bool Line(const std::vector<SToken>& t, std::string* error);
    std::string Write(int id, int* code);

private:
    bool Fill(const std::vector<SToken>& t, std::size_t& k, std::string* error);
    bool Stroke(const std::vector<SToken>& t, std::size_t& k, std::string* error);
    // An edge after a close, or before any moveto, starts a new outline at the current point with
    // the current styles. That point is 0,0 at the beginning.
    SPath& Open()
    {
        if (m_Paths.empty() || m_Closed)
            MoveTo(m_Cur[0], m_Cur[1]);
        return m_Paths.back();
    }
    void MoveTo(std::int32_t x, std::int32_t y)
    {
        // The styles are copied now, so "fill", "line" or "hole" given in the middle of an outline
        // takes effect from the next one.
        SPath p;
        p.m_Fill = m_Fill;
        p.m_Line = m_Line;
        p.m_Hole = m_Hole;
        p.m_X = x;
        p.m_Y = y;
        m_Paths.push_back(p);
        m_Cur[0] = m_Start[0] = x;
        m_Cur[1] = m_Start[1] = y;
        m_Closed = false;
    }
    void LineTo(std::int32_t x, std::int32_t y)
    {
        // Open() must run before the pen moves, as it may start an outline at the old position.
        Open().m_Edges.push_back({false, 0, 0, x, y});
        m_Cur[0] = x;
        m_Cur[1] = y;
    }
    void CurveTo(std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y)
    {
        Open().m_Edges.push_back({true, cx, cy, x, y});
        m_Cur[0] = x;
        m_Cur[1] = y;
    }
    void Close()
    {
        // The closing edge is added only when the pen is away from the start, which avoids an edge
        // of zero length.
        if (!m_Paths.empty() && (m_Cur[0] != m_Start[0] || m_Cur[1] != m_Start[1]))
            LineTo(m_Start[0], m_Start[1]);
        m_Closed = true;
        // A "hole" thus lasts until the next close and must be given again for another one.
        m_Hole = false;
    }

    std::vector<SFill> m_Fills;
    std::vector<SLine> m_Lines;
    std::vector<SPath> m_Paths;
    // Numbers of the current styles, counted from 1 into the tables above; 0 means none.
    int m_Fill = 0, m_Line = 0;
    bool m_Hole = false, m_Closed = true;
    std::int32_t m_Cur[2] = {0, 0}, m_Start[2] = {0, 0};
};

// On entry k is at the word "fill"; on success it is left on the last token used, so the loop in
// Line steps to the next command. Failures set the message and return false through the comma
// operator.
bool CShape::Fill(const std::vector<SToken>& t, std::size_t& k, std::string* error)
{
    std::string kind = k + 1 < t.size() ? t[++k].m_Text : "";
    SFill f;
    if (kind == "none")
    {
        // Only the current number is reset. Styles already in the table stay, since earlier
        // outlines refer to them by position.
        m_Fill = 0;
        return true;
    }
    if (kind == "solid" && k + 1 < t.size() && ParseColor(t[k + 1].m_Text, &f.m_Colors[0]))
        ++k;
    else if ((kind == "linear" || kind == "radial") && k + 2 < t.size() &&
             ParseColor(t[k + 1].m_Text, &f.m_Colors[0]) && ParseColor(t[k + 2].m_Text, &f.m_Colors[1]))
    {
        f.m_Type = kind == "linear" ? 0x10 : 0x12;
        k += 2;
        double x = 0, y = 0, w = 819.2, h = 819.2; // the gradient square is 32768 twips
        if (k + 5 < t.size() && t[k + 1].m_Text == "matrix")
        {
            if (!ParseNumber(t[k + 2].m_Text, &x) || !ParseNumber(t[k + 3].m_Text, &y) ||
                !ParseNumber(t[k + 4].m_Text, &w) || !ParseNumber(t[k + 5].m_Text, &h))
                return *error = "gradient matrix X Y W H expected", false;
            k += 5;
        }
        // The gradient square is centred on its origin, so the translation is the middle of the
        // rectangle. "matrix 10 20 100 50" gives a = 2000 / 32768, about 0.061, tx = (10 + 50) *
        // 20 = 1200 and ty = (20 + 25) * 20 = 900.
        f.m_Matrix.a = w * 20 / 32768.0;
        f.m_Matrix.d = h * 20 / 32768.0;
        f.m_Matrix.tx = (x + w / 2) * 20;
        f.m_Matrix.ty = (y + h / 2) * 20;
    }
    else if (kind == "bitmap" && k + 1 < t.size())
    {
        double id = 0;
        if (!ParseNumber(t[++k].m_Text, &id) || id < 1 || id > 65535)
            return *error = "fill bitmap ID expected", false;
        f.m_Bitmap = int(id);
        f.m_Type = 0x40;
        // One bitmap pixel covers 20 twips, which is one pixel on screen, unless a scale is given.
        f.m_Matrix.a = f.m_Matrix.d = 20;
        // The tiling word is optional and has to come before "matrix"; without it the bitmap
        // repeats.
        if (k + 1 < t.size() && (t[k + 1].m_Text == "clamp" || t[k + 1].m_Text == "repeat"))
            f.m_Type = t[++k].m_Text == "clamp" ? 0x41 : 0x40;
        if (k + 4 < t.size() && t[k + 1].m_Text == "matrix" && t[k + 2].m_Text == "scale")
        {
            double sx = 1, sy = 1;
            if (!ParseNumber(t[k + 3].m_Text, &sx) || !ParseNumber(t[k + 4].m_Text, &sy))
                return *error = "matrix scale SX SY expected", false;
            f.m_Matrix.a = sx * 20;
            f.m_Matrix.d = sy * 20;
            k += 4;
        }
    }
    else
        return *error = "bad fill " + kind, false;
    m_Fills.push_back(f);
    // The size after the push is the number of the new entry, counted from 1.
    m_Fill = int(m_Fills.size());
    return true;
}

// Handles k in the same way as Fill. The width limit of 3000 pixels becomes 60000 twips, which
// still fits the 16-bit field.
bool CShape::Stroke(const std::vector<SToken>& t, std::size_t& k, std::string* error)
{
    // Table order gives the codes: caps are round 0, none 1, square 2, and joins are round 0,
    // bevel 1, miter 2.
    static const char* const kCaps[] = {"round", "none", "square"};
    static const char* const kJoins[] = {"round", "bevel", "miter"};
    if (k + 1 < t.size() && t[k + 1].m_Text == "none")
    {
        ++k;
        m_Line = 0;
        return true;
    }
    SLine l;
    if (k + 2 >= t.size() || !ParseNumber(t[k + 1].m_Text, &l.m_Width) || l.m_Width < 0 || l.m_Width > 3000 ||
        !ParseColor(t[k + 2].m_Text, &l.m_Color))
        return *error = "line WIDTH #colour expected", false;
    k += 2;
    // Options may come in any order and be repeated. The first other word ends the loop and is
    // left for Line to treat as the next command.
    while (k + 1 < t.size())
    {
        // This refers to the token itself, so it still names the option after k has moved past the
        // arguments.
        const std::string& key = t[k + 1].m_Text;
        if (key == "caps" && k + 3 < t.size())
        {
            l.m_StartCap = StyleFromName(t[k + 2].m_Text, kCaps, 3);
            l.m_EndCap = StyleFromName(t[k + 3].m_Text, kCaps, 3);
            k += 3;
        }
        else if (key == "join" && k + 2 < t.size())
        {
            l.m_Join = StyleFromName(t[k + 2].m_Text, kJoins, 3);
            k += 2;
        }
        else if (key == "noclose")
            ++k;
        else
            break;
        if (key == "noclose")
            l.m_NoClose = true;
        // One option is enough to make Write choose the newer tag for the whole shape.
        l.m_Styled = true;
        if (l.m_StartCap < 0 || l.m_EndCap < 0 || l.m_Join < 0)
            return *error = "bad cap or join", false;
    }
    m_Lines.push_back(l);
    m_Line = int(m_Lines.size());
    return true;
}

// Runs every command on one script line, so a line may hold several. The first failure stops it,
// and the caller gives up the shape.
bool CShape::Line(const std::vector<SToken>& t, std::string* error)
{
    for (std::size_t k = 0; k < t.size(); ++k)
    {
        const std::string& op = t[k].m_Text;
        std::vector<double> v;
        // Reads exactly n numbers after the current token and moves k along with them, so k ends
        // on the last argument.
        auto args = [&](std::size_t n)
        {
            v.clear();
            for (std::size_t i = 0; i < n; ++i)
            {
                double d = 0;
                if (k + 1 >= t.size() || !ParseNumber(t[k + 1].m_Text, &d))
                    return false;
                v.push_back(d);
                ++k;
            }
            return true;
        };
        bool ok = true;
        if (op == "fill")
            ok = Fill(t, k, error);
        else if (op == "line")
            ok = Stroke(t, k, error);
        else if (op == "hole")
            m_Hole = true;
        else if (op == "moveto" && (ok = args(2)))
            MoveTo(Twips(v[0]), Twips(v[1]));
        else if (op == "lineto" && (ok = args(2)))
            LineTo(Twips(v[0]), Twips(v[1]));
        else if (op == "curveto" && (ok = args(4)))
            CurveTo(Twips(v[0]), Twips(v[1]), Twips(v[2]), Twips(v[3]));
        else if (op == "close")
            Close();
        else if (op == "rect" && (ok = args(4)))
        {
            MoveTo(Twips(v[0]), Twips(v[1]));
            // The far sides are added up in pixels before rounding, so a neighbour that starts at
            // X + W lands on the same twip. Close supplies the fourth side.
            LineTo(Twips(v[0] + v[2]), Twips(v[1]));
            LineTo(Twips(v[0] + v[2]), Twips(v[1] + v[3]));
            LineTo(Twips(v[0]), Twips(v[1] + v[3]));
            Close();
        }
        else if (op == "circle" && (ok = args(3)))
        {
            // Eight quadratic pieces; controls on the circumscribed octagon.
            double cx = v[0], cy = v[1], r = v[2], c = r / std::cos(M_PI / 8);
            MoveTo(Twips(cx + r), Twips(cy));
            for (int i = 1; i <= 8; ++i)
            {
                // a is the end angle of the piece and m its middle, where the control sits. For
                // radius 100 around 0,0, the first piece has its control at about 100, 41.42 and
                // ends at about 70.71, 70.71.
                double a = i * M_PI / 4, m = a - M_PI / 8;
                CurveTo(Twips(cx + c * std::cos(m)), Twips(cy + c * std::sin(m)), Twips(cx + r * std::cos(a)),
                        Twips(cy + r * std::sin(a)));
            }
            Close();
        }
        else if (op == "polygon")
        {
            std::vector<double> pts;
            double d = 0;
            // Takes numbers until the first token that is not one, which is then read as the next
            // command.
            while (k + 1 < t.size() && ParseNumber(t[k + 1].m_Text, &d))
                pts.push_back(d), ++k;
            // At least three points, and no X without its Y.
            ok = pts.size() >= 6 && pts.size() % 2 == 0;
            if (ok)
            {
                MoveTo(Twips(pts[0]), Twips(pts[1]));
                for (std::size_t i = 2; i < pts.size(); i += 2)
                    LineTo(Twips(pts[i]), Twips(pts[i + 1]));
                Close();
            }
        }
        else
            return *error = "unknown shape command " + op, false;
        // Fill and Stroke leave their own message, while a bad point list leaves none and becomes
        // "bad polygon". This relies on the error string being empty when Line is called.
        if (!ok)
            return error->empty() ? (*error = "bad " + op, false) : false;
    }
    return true;
}

// Bits needed for an unsigned value: 0 gives 0, 1 gives 1, 4 gives 3. With an empty style table
// the index fields therefore take no room at all.
int Bits(unsigned v)
{
    int n = 0;
    while (v >> n)
        ++n;
    return n;
}

// The layout after the type byte depends on the type, and the reader has no other guide to it.
void WriteFill(CByteWriter& w, const SFill& f)
{
    w.U8(unsigned(f.m_Type));
    if (f.m_Type == 0)
        Rgba(w, f.m_Colors[0]);
    else if (f.m_Type < 0x40)
    {
        WriteMatrix(w, f.m_Matrix);
        // Two stops, at ratio 0 and 255, the two ends of the gradient.
        w.U8(2);
        w.U8(0);
        Rgba(w, f.m_Colors[0]);
        w.U8(255);
        Rgba(w, f.m_Colors[1]);
    }
    else
    {
        w.U16(unsigned(f.m_Bitmap));
        WriteMatrix(w, f.m_Matrix);
    }
}

// Writes the body in the order the format fixes: id, bounds, fill table, line table, index widths,
// then the outlines as one unbroken run of bits.
std::string CShape::Write(int id, int* code)
{
    bool styled = false;
    // The line table has a single layout per tag, so one styled line moves all lines to the longer
    // form.
    for (const SLine& l : m_Lines)
        styled = styled || l.m_Styled;
    *code = styled ? 83 : 32;
    // Held as left, right, top, bottom, the order in which the rectangle is stored. With no
    // outlines it stays zero.
    std::int32_t box[4] = {0, 0, 0, 0};
    bool first = true;
    auto grow = [&](std::int32_t x, std::int32_t y)
    {
        // The first point sets all four sides; otherwise the box would stretch to include 0,0.
        if (first)
            box[0] = box[1] = x, box[2] = box[3] = y, first = false;
        box[0] = std::min(box[0], x), box[1] = std::max(box[1], x);
        box[2] = std::min(box[2], y), box[3] = std::max(box[3], y);
    };
    for (const SPath& p : m_Paths)
    {
        grow(p.m_X, p.m_Y);
        for (const SEdge& e : p.m_Edges)
        {
            // A quadratic curve stays inside the triangle of its three points, so counting the
            // control may make the box larger than the curve but not too small for it.
            if (e.m_Curve)
                grow(e.m_Cx, e.m_Cy);
            grow(e.m_X, e.m_Y);
        }
    }
    CByteWriter w;
    w.U16(unsigned(id));
    // The newer tag holds two rectangles, shape bounds and edge bounds; both receive the same box
    // here.
    for (int r = 0; r < (styled ? 2 : 1); ++r)
    {
        CBitWriter b;
        int n = 1;
        for (std::int32_t v : box)
            n = std::max(n, CBitWriter::SignedBits(v));
        b.Bits(unsigned(n), 5);
        for (std::int32_t v : box)
            b.Bits(std::uint32_t(v), n);
        w.Bytes(b.Data());
    }
    // A byte of flags that only the newer tag has, with none set.
    if (styled)
        w.U8(0);
    w.U8(unsigned(m_Fills.size()));
    for (const SFill& f : m_Fills)
        WriteFill(w, f);
    w.U8(unsigned(m_Lines.size()));
    for (const SLine& l : m_Lines)
    {
        w.U16(unsigned(std::lround(l.m_Width * 20)));
        if (styled)
        {
            // Two cap bits, two join bits, nine zero bits, the no-close bit and two more cap bits
            // make exactly 16, so no padding is added.
            CBitWriter b;
            b.Bits(unsigned(l.m_StartCap), 2);
            b.Bits(unsigned(l.m_Join), 2);
            b.Bits(0, 9);
            b.Bits(l.m_NoClose ? 1 : 0, 1);
            b.Bits(unsigned(l.m_EndCap), 2);
            w.Bytes(b.Data());
            // A miter join alone is followed by a limit, in 8.8 fixed point: 3 << 8 is 3.0.
            // Writing it for other joins would shift the colour.
            if (l.m_Join == 2)
                w.U16(3 << 8);
        }
        Rgba(w, l.m_Color);
    }
    // The widths must hold the highest style number as well as 0 for none: three fills need 2
    // bits.
    int fillBits = Bits(unsigned(m_Fills.size())), lineBits = Bits(unsigned(m_Lines.size()));
    CBitWriter b;
    b.Bits(unsigned(fillBits), 4);
    b.Bits(unsigned(lineBits), 4);
    for (const SPath& p : m_Paths)
    {
        // Which side is inside: the sign of the area, y pointing down.
        double area = 0;
        std::int32_t px = p.m_X, py = p.m_Y;
        for (const SEdge& e : p.m_Edges)
        {
            // The control point is treated as a corner, which is close enough to find the
            // direction. Doubles keep the products of twip coordinates from overflowing.
            if (e.m_Curve)
            {
                area += double(px) * e.m_Cy - double(e.m_Cx) * py;
                px = e.m_Cx, py = e.m_Cy;
            }
            area += double(px) * e.m_Y - double(e.m_X) * py;
            px = e.m_X, py = e.m_Y;
        }
        // A square of 200 twips drawn right, down, left and up sums to 80000, twice its area. The
        // positive sign means the interior lies to the right of each edge; a hole swaps the side.
        bool rightInside = (area > 0) != p.m_Hole;
        // A zero type bit and the flags for move, both fills and line. Each outline restates all
        // of them, so nothing carries over from the one before.
        b.Bits(0, 1);
        b.Bits(0x0F, 5);
        // The move is measured from the shape's origin and not from the last pen position, so the
        // absolute start is written as it stands.
        int n = std::max(CBitWriter::SignedBits(p.m_X), CBitWriter::SignedBits(p.m_Y));
        b.Bits(unsigned(n), 5);
        b.Bits(std::uint32_t(p.m_X), n);
        b.Bits(std::uint32_t(p.m_Y), n);
        // The left fill comes first, then the right. One of them is 0, so only one side of the
        // outline is painted.
        b.Bits(unsigned(rightInside ? 0 : p.m_Fill), fillBits);
        b.Bits(unsigned(rightInside ? p.m_Fill : 0), fillBits);
        b.Bits(unsigned(p.m_Line), lineBits);
        px = p.m_X, py = p.m_Y;
        for (const SEdge& e : p.m_Edges)
        {
            // A curve stores its control relative to the pen and its end relative to the control.
            // From 0,0 through 2000,0 to 2000,2000 the deltas are 2000, 0, 0, 2000. A straight
            // edge uses only the first two.
            std::int32_t d[4] = {e.m_Cx - px, e.m_Cy - py, e.m_X - e.m_Cx, e.m_Y - e.m_Cy};
            if (!e.m_Curve)
                d[0] = e.m_X - px, d[1] = e.m_Y - py;
            int bits = 2;
            for (int i = 0; i < (e.m_Curve ? 4 : 2); ++i)
                bits = std::max(bits, CBitWriter::SignedBits(d[i]));
            // The width is stored less 2 in four bits, so it runs from 2 to 17. Seventeen signed
            // bits reach 65535 twips, about 3276 pixels along an axis for one edge.
            bits = std::min(bits, 17);
            b.Bits(1, 1);
            b.Bits(e.m_Curve ? 0 : 1, 1);
            b.Bits(unsigned(bits - 2), 4);
            // Marks a general line that stores both deltas; the shorter horizontal and vertical
            // forms are not used.
            if (!e.m_Curve)
                b.Bits(1, 1);
            for (int i = 0; i < (e.m_Curve ? 4 : 2); ++i)
                b.Bits(std::uint32_t(d[i]), bits);
            px = e.m_X, py = e.m_Y;
        }
    }
    // A type bit of 0 with no flags set is the end record. Data() then pads the last byte.
    b.Bits(0, 6);
    w.Bytes(b.Data());
    return w.Data();
}

// Compresses at the highest level into a zlib stream and returns an empty string if zlib reports
// an error.
std::string Deflate(const std::string& raw)
{
    // The worst-case size goes in, and compress2 replaces it with the real one, to which the
    // string is then cut.
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 9) != Z_OK)
        return std::string();
    packed.resize(size);
    return packed;
}

// Encodes the colours only; alpha is left out, and the caller stores it separately where the kind
// has it.
std::string EncodeJpeg(const std::vector<std::uint8_t>& rgba, int w, int h)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before this call, and the
    // quality after it, because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height)
    {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t(x) * 3 + c] = rgba[(std::size_t(info.next_scanline) * w + x) * 4 + c];
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    // The buffer pointer and size are final only after this call.
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&info);
    // The library allocated the buffer but does not release it on destroy, so it is freed here,
    // after the copy.
    std::free(mem);
    return out;
}

// Splits a JPEG into its quantisation and Huffman tables and the rest.
void SplitJpeg(const std::string& jpeg, std::string* tables, std::string* image)
{
    *tables = "\xFF\xD8";
    *image = "\xFF\xD8";
    // Skips the two-byte start marker, which both outputs already have.
    std::size_t i = 2;
    while (i + 4 <= jpeg.size())
    {
        unsigned marker = std::uint8_t(jpeg[i + 1]);
        // The big-endian length counts its own two bytes but not the marker, hence len + 2 below:
        // a length of 67 is a segment of 69 bytes.
        std::size_t len = (std::size_t(std::uint8_t(jpeg[i + 2])) << 8) | std::uint8_t(jpeg[i + 3]);
        // Compressed data with no overall length follows the scan header, so the walk stops here
        // and the rest goes to the image whole.
        if (marker == 0xDA)
            break;
        (marker == 0xDB || marker == 0xC4 ? *tables : *image) += jpeg.substr(i, len + 2);
        i += len + 2;
    }
    *image += jpeg.substr(i);
    *tables += "\xFF\xD9";
}

} // namespace

// A single CShape lives across the lines, which lets an outline span several of them. Errors count
// lines from 1 within the shape's own list, and body and code are set only once every line has
// passed.
bool BuildShapeTag(const std::vector<std::string>& lines, int id, int* code, std::string* body, std::string* error)
{
    CShape shape;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        std::vector<SToken> t;
        std::string why;
        if (!Tokenize(lines[i], &t, &why) || !shape.Line(t, &why))
        {
            *error = "line " + std::to_string(i + 1) + ": " + why;
            return false;
        }
    }
    *body = shape.Write(id, code);
    return true;
}

bool BuildBitmapTags(const std::vector<SToken>& t, std::size_t k, std::vector<std::pair<int, std::string>>* tags,
                     std::string* error)
{
    // bitmap ID KIND checker W H #c1 #c2 | bitmap ID KIND rgba W H HEX
    double id = 0, w = 0, h = 0;
    // k is at the id, with kind, pattern, width and height in the next four tokens; the colours or
    // hex digits follow them.
    if (k + 4 >= t.size() || !ParseNumber(t[k].m_Text, &id) || id < 1 || id > 65535 ||
        !ParseNumber(t[k + 3].m_Text, &w) || !ParseNumber(t[k + 4].m_Text, &h) || w < 1 || h < 1 || w > 4096 ||
        h > 4096)
        return *error = "bitmap ID KIND PATTERN W H expected", false;
    const std::string& kind = t[k + 1].m_Text;
    const std::string& pattern = t[k + 2].m_Text;
    // Fractions are cut off, so 10.5 becomes 10. The check above keeps both sizes at 1 or more.
    int iw = int(w), ih = int(h);
    std::vector<std::uint8_t> rgba(std::size_t(iw) * ih * 4);
    std::uint32_t c[2] = {0, 0};
    if (pattern == "checker" && k + 6 < t.size() && ParseColor(t[k + 5].m_Text, &c[0]) &&
        ParseColor(t[k + 6].m_Text, &c[1]))
    {
        // Squares of 8 by 8 pixels, starting with the first colour. Pixel 9,3 gives 1 + 0, the
        // second colour, and 9,9 gives 1 + 1, the first again.
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x)
                for (int b = 0; b < 4; ++b)
                    rgba[(std::size_t(y) * iw + x) * 4 + b] = std::uint8_t(c[((x / 8) + (y / 8)) & 1] >> (24 - 8 * b));
    }
    else if (pattern == "rgba" && k + 5 < t.size() && t[k + 5].m_Text.size() == rgba.size() * 2)
    {
        // The length test above requires eight digits per pixel, so each substr here finds its two
        // digits.
        for (std::size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = std::uint8_t(std::strtoul(t[k + 5].m_Text.substr(i * 2, 2).c_str(), nullptr, 16));
    }
    else
        return *error = "bitmap pattern checker #c1 #c2 or rgba HEX expected", false;
    // The id leads the body of every tag built below except the shared JPEG tables.
    CByteWriter w16;
    w16.U16(unsigned(id));
    if (kind == "lossless" || kind == "lossless2")
    {
        bool alpha = kind == "lossless2";
        std::string raw;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
        {
            unsigned a = alpha ? rgba[i + 3] : 255;
            // Pixels are stored as alpha, red, green, blue. Colour 200 at alpha 128 is stored as
            // 200 * 128 / 255 = 100; without alpha the first byte is just 255.
            raw += char(a);
            for (int b = 0; b < 3; ++b)
                raw += char(alpha ? rgba[i + b] * a / 255 : rgba[i + b]); // premultiplied
        }
        // Format 5 stands for 32-bit pixels. The sizes stay outside the compressed data so that a
        // reader knows how much to expect.
        w16.U8(5);
        w16.U16(unsigned(iw));
        w16.U16(unsigned(ih));
        w16.Bytes(Deflate(raw));
        tags->push_back({alpha ? 36 : 20, w16.Data()});
        return true;
    }
    std::string jpeg = EncodeJpeg(rgba, iw, ih);
    if (kind == "jpeg")
    {
        w16.Bytes(jpeg);
        tags->push_back({21, w16.Data()});
    }
    else if (kind == "jpeg3")
    {
        std::string alpha;
        for (std::size_t i = 3; i < rgba.size(); i += 4)
            alpha += char(rgba[i]);
        // The length of the JPEG comes first, since it tells a reader where the compressed alpha
        // begins.
        w16.U32(std::uint32_t(jpeg.size()));
        w16.Bytes(jpeg);
        w16.Bytes(Deflate(alpha));
        tags->push_back({35, w16.Data()});
    }
    else if (kind == "jpeg1")
    {
        std::string tables, image;
        SplitJpeg(jpeg, &tables, &image);
        w16.Bytes(image);
        // The tables go first and without an id: the image tag after them has none of its own and
        // cannot be decoded until they are known.
        tags->push_back({8, tables});
        tags->push_back({6, w16.Data()});
    }
    else
        return *error = "bitmap kind lossless, lossless2, jpeg, jpeg3 or jpeg1 expected", false;
    return true;
}

} // namespace JxSwfMake
