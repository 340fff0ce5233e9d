/*
 * Decodes shape tags into fill styles, line styles, flat edge segments and strokes, and holds the
 * pixels of bitmaps. Read takes the styles first, then follows the edge records with a pen,
 * sending straight and curved edges alike through AddCurve. Coordinates are in twips, and style
 * indices count from 1, with 0 for none. The mesh and the renderer's bitmap are made on first use
 * and kept.
 */
#include "host/swf/swf_shape.h"

#include <algorithm>
#include <cmath>

namespace JxHost
{
namespace Swf
{

namespace
{

// Bounds the work a single shape can ask for.
constexpr std::size_t kMaxSegments = 1u << 17;
constexpr int kMaxCurvePieces = 64;

// Tags from 32 up store alpha with each colour; earlier ones store three bytes.
Rgba ReadColor(TagReader& r, int code)
{
    return code >= 32 ? r.ReadRgba() : r.ReadRgb();
}

bool ReadGradient(TagReader& r, int code, FillStyle* f)
{
    r.Align();
    // Both fields are read only to reach the stop count, whose four bits allow at most 15 stops.
    r.ReadUBits(2); // spread
    r.ReadUBits(2); // interpolation
    int count = int(r.ReadUBits(4));
    for (int i = 0; i < count && !r.Failed(); ++i)
    {
        GradientStop stop;
        stop.m_Ratio = r.ReadU8();
        stop.m_Color = ReadColor(r, code);
        f->m_Stops.push_back(stop);
    }
    return !r.Failed();
}

bool ReadFillStyle(TagReader& r, int code, FillStyle* f)
{
    int type = r.ReadU8();
    if (type == 0x00)
    {
        f->m_Type = FillStyle::eSolid;
        f->m_Color = ReadColor(r, code);
    }
    else if (type == 0x10 || type == 0x12 || type == 0x13)
    {
        f->m_Type = type == 0x10 ? FillStyle::eLinear : FillStyle::eRadial;
        f->m_Matrix = r.ReadMatrix();
        if (!ReadGradient(r, code, f))
            return false;
        if (type == 0x13)
            r.ReadU16(); // focal point: drawn as a plain radial gradient
        // Gives a gradient one plain colour, which ReadStyles uses when a line is filled with it.
        if (!f->m_Stops.empty())
            f->m_Color = f->m_Stops.front().m_Color;
    }
    else if (type >= 0x40 && type <= 0x43)
    {
        f->m_Type = FillStyle::eBitmap;
        f->m_BitmapId = r.ReadU16();
        f->m_Matrix = r.ReadMatrix();
        f->m_Clamp = type == 0x41 || type == 0x43;
    }
    else
        return false;
    return !r.Failed();
}

int ReadCount(TagReader& r, int code)
{
    int n = r.ReadU8();
    // 0xFF announces a 16-bit count, except in tag 2, where it simply means 255.
    if (n == 0xFF && code != 2)
        n = r.ReadU16();
    return n;
}

} // namespace

void BitmapDef::SetPixels(int w, int h, bool alpha, std::vector<u8> pixels)
{
    // The byte count must match exactly: 2 by 2 pixels take 16 bytes with alpha and 12 without.
    // Anything else leaves an empty bitmap of size 0 by 0.
    bool fits = w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide &&
                pixels.size() == std::size_t(w) * std::size_t(h) * (alpha ? 4 : 3);
    m_Width = fits ? w : 0;
    m_Height = fits ? h : 0;
    m_Alpha = alpha;
    m_Pixels = fits ? std::move(pixels) : std::vector<u8>();
}

Bitmap* BitmapDef::Get(Renderer* renderer)
{
    // Without a renderer nothing is created, so a later call that has one can still make the
    // bitmap.
    if (m_Bitmap || !renderer)
        return m_Bitmap.Get();
    if (IsEmpty())
        m_Bitmap = renderer->CreateBitmapEmpty();
    else if (m_Alpha)
        m_Bitmap = renderer->CreateBitmapRgba(m_Width, m_Height, m_Pixels.data());
    else
        m_Bitmap = renderer->CreateBitmapRgb(m_Width, m_Height, m_Pixels.data());
    return m_Bitmap.Get();
}

// Appends to the arrays and never clears them, so segments and strokes already made keep valid
// indices when a shape brings further styles midway.
bool ShapeDef::ReadStyles(TagReader& r, int code)
{
    int fills = ReadCount(r, code);
    for (int i = 0; i < fills && !r.Failed(); ++i)
    {
        FillStyle f;
        if (!ReadFillStyle(r, code, &f))
            return false;
        m_Fills.push_back(std::move(f));
    }
    int lines = ReadCount(r, code);
    for (int i = 0; i < lines && !r.Failed(); ++i)
    {
        LineStyle l;
        l.m_Width = r.ReadU16();
        if (code == 83)
        {
            // Caps, join and flags fill exactly 16 bits: 2 + 2 + 1 + 8 + 1 + 2. All must be
            // consumed, used or not, to reach the miter limit or colour.
            r.Align();
            l.m_StartCap = int(r.ReadUBits(2));
            l.m_Join = int(r.ReadUBits(2));
            bool hasFill = r.ReadUBits(1) != 0;
            r.ReadUBits(8); // scaling and hinting flags, reserved
            l.m_NoClose = r.ReadUBits(1) != 0;
            l.m_EndCap = int(r.ReadUBits(2));
            r.Align();
            if (l.m_Join == 2)
                r.ReadU16(); // miter limit
            if (hasFill)
            {
                FillStyle f;
                if (!ReadFillStyle(r, code, &f))
                    return false;
                // Lines are drawn in one colour, so only the fill's colour is kept.
                l.m_Color = f.m_Color;
            }
            else
                l.m_Color = r.ReadRgba();
        }
        else
            l.m_Color = ReadColor(r, code);
        m_Lines.push_back(l);
    }
    return !r.Failed();
}

void ShapeDef::AddCurve(float x0, float y0, float cx, float cy, float x1, float y1, float tolerance, int fill0,
                        int fill1, Stroke* stroke)
{
    // The chord of a quadratic piece strays at most |p0 - 2c + p1| / 4 / n².
    double dx = double(x0) - 2.0 * cx + x1, dy = double(y0) - 2.0 * cy + y1;
    double bend = std::sqrt(dx * dx + dy * dy) / 4.0;
    // Solves bend / n² <= tolerance for n. From (0,0) over (100,100) to (200,0) the bend is 50;
    // with tolerance 5 that gives the root of 10, rounded up to 4 pieces. A straight edge has bend
    // 0 and is raised to one piece.
    int pieces = int(std::ceil(std::sqrt(bend / std::max(tolerance, 0.01f))));
    pieces = std::max(1, std::min(pieces, kMaxCurvePieces));
    float px = x0, py = y0;
    for (int i = 1; i <= pieces; ++i)
    {
        float t = float(i) / float(pieces), u = 1 - t;
        // The last piece takes the end point itself, not a rounded sum, so neighbouring edges meet
        // exactly.
        float x = i == pieces ? x1 : u * u * x0 + 2 * u * t * cx + t * t * x1;
        float y = i == pieces ? y1 : u * u * y0 + 2 * u * t * cy + t * t * y1;
        // An edge with the same fill on both sides bounds nothing and is left out, though its
        // stroke still gets the points.
        if ((fill0 || fill1) && fill0 != fill1 && m_Segments.size() < kMaxSegments)
            m_Segments.push_back({px, py, x, y, fill0, fill1});
        if (stroke)
        {
            stroke->m_Xy.push_back(x);
            stroke->m_Xy.push_back(y);
        }
        px = x;
        py = y;
    }
}

bool ShapeDef::Read(TagReader& r, int code)
{
    m_Bounds = r.ReadRect();
    if (code == 83)
    {
        r.ReadRect(); // edge bounds
        r.ReadU8();   // winding and stroke scaling flags
    }
    if (!ReadStyles(r, code))
        return false;
    r.Align();
    int fillBits = int(r.ReadUBits(4)), lineBits = int(r.ReadUBits(4));
    int fillBase = 0, lineBase = 0;
    int fill0 = 0, fill1 = 0, line = 0;
    float x = 0, y = 0;
    // Twenty twips to the pixel.
    float tolerance = Host::CurveTolerance() * 20.0f;
    Stroke stroke;
    // Closes the current stroke and begins another at the pen. It must run after the pen and line
    // have changed: the finished stroke still holds its old style, and the new one takes the new
    // values. Fewer than two points, or no line style, stores nothing.
    auto endStroke = [&]
    {
        if (stroke.m_Line && stroke.m_Xy.size() >= 4 && m_Strokes.size() < kMaxSegments)
            m_Strokes.push_back(stroke);
        stroke.m_Line = line;
        stroke.m_Xy.assign({x, y});
    };
    // Maps an index local to the latest style arrays to the whole list: with base 3 and 5 styles,
    // 2 becomes 5, while 3 would be 6 and gives 0.
    auto styleIndex = [](int index, int base, std::size_t count)
    { return index > 0 && std::size_t(base + index) <= count ? base + index : 0; };
    while (!r.Failed())
    {
        bool edge = r.ReadUBits(1) != 0;
        if (!edge)
        {
            int flags = int(r.ReadUBits(5));
            // An all-zero style change marks the end of the shape.
            if (flags == 0)
                break;
            if (flags & 0x01)
            {
                int bits = int(r.ReadUBits(5));
                // A move is absolute, unlike the edges, which are relative to the pen.
                x = float(r.ReadSBits(bits));
                y = float(r.ReadSBits(bits));
            }
            if (flags & 0x02)
                fill0 = styleIndex(int(r.ReadUBits(fillBits)), fillBase, m_Fills.size());
            if (flags & 0x04)
                fill1 = styleIndex(int(r.ReadUBits(fillBits)), fillBase, m_Fills.size());
            if (flags & 0x08)
                line = styleIndex(int(r.ReadUBits(lineBits)), lineBase, m_Lines.size());
            if ((flags & 0x10) && code != 2)
            {
                // The bases are taken before ReadStyles appends, so they point just ahead of the
                // new entries. The index widths change with the new arrays as well.
                fillBase = int(m_Fills.size());
                lineBase = int(m_Lines.size());
                if (!ReadStyles(r, code))
                    return false;
                r.Align();
                fillBits = int(r.ReadUBits(4));
                lineBits = int(r.ReadUBits(4));
                // Style changes keep indices into the arrays just read.
                fill0 = fill1 = line = 0;
            }
            endStroke();
            continue;
        }
        Stroke* s = line ? &stroke : nullptr;
        if (r.ReadUBits(1)) // straight
        {
            // The stored width is two less than the real one, so 0 means 2 bits.
            int bits = int(r.ReadUBits(4)) + 2;
            float dx = 0, dy = 0;
            // The first bit says both deltas follow; otherwise a second bit picks vertical or
            // horizontal.
            if (r.ReadUBits(1))
            {
                dx = float(r.ReadSBits(bits));
                dy = float(r.ReadSBits(bits));
            }
            else if (r.ReadUBits(1))
                dy = float(r.ReadSBits(bits));
            else
                dx = float(r.ReadSBits(bits));
            // The midpoint as control point makes the curve a straight line.
            AddCurve(x, y, x + dx / 2, y + dy / 2, x + dx, y + dy, tolerance, fill0, fill1, s);
            x += dx;
            y += dy;
        }
        else
        {
            int bits = int(r.ReadUBits(4)) + 2;
            // The control point is relative to the pen, and the end point to the control point.
            float cx = x + float(r.ReadSBits(bits)), cy = y + float(r.ReadSBits(bits));
            float ax = cx + float(r.ReadSBits(bits)), ay = cy + float(r.ReadSBits(bits));
            AddCurve(x, y, cx, cy, ax, ay, tolerance, fill0, fill1, s);
            x = ax;
            y = ay;
        }
    }
    // The end record leaves the loop without closing the last stroke, so it is stored here.
    endStroke();
    return !r.Failed();
}

void ShapeDef::SetOutline(std::vector<FillStyle> fills, std::vector<LineStyle> lines, std::vector<Segment> segments,
                          std::vector<Stroke> strokes)
{
    m_Fills = std::move(fills);
    m_Lines = std::move(lines);
    m_Segments = std::move(segments);
    m_Strokes = std::move(strokes);
    // Makes the next Mesh call rebuild from the new outline; the bounds are not touched.
    m_Tessellated = false;
}

// Returns a reference to the stored mesh, whose contents are replaced by the first call after
// SetOutline.
const ShapeMesh& ShapeDef::Mesh()
{
    if (!m_Tessellated)
    {
        m_Mesh = BuildMesh(m_Segments, m_Strokes, int(m_Fills.size()));
        m_Tessellated = true;
    }
    return m_Mesh;
}

} // namespace Swf
} // namespace JxHost
