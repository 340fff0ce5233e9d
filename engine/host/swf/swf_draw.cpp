/*
 * Loads the tags that define shapes and bitmaps, and draws placed shapes. During loading,
 * IsDrawingTag picks the tags that LoadDrawingTag turns into definitions, stored in the MovieDef
 * by id. CreateDrawnCharacter later makes an instance of a shape definition and passes other kinds
 * to the text code. On display the instance sets matrix and color transform first, then draws
 * fills, then lines over them, from the mesh of the shared definition. Gradients reach the
 * renderer as small bitmaps, baked on first use.
 */
#include "host/swf/swf_clip.h"
#include "host/swf/swf_player.h"
#include "host/swf/swf_shape.h"
#include "host/swf/swf_text.h"

#include <algorithm>
#include <cmath>

namespace JxHost
{
namespace Swf
{

namespace
{

enum DrawingTag
{
    eTagDefineShape = 2,
    eTagDefineBits = 6,
    eTagJpegTables = 8,
    eTagDefineBitsLossless = 20,
    eTagDefineBitsJpeg2 = 21,
    eTagDefineShape2 = 22,
    eTagDefineShape3 = 32,
    eTagDefineBitsJpeg3 = 35,
    eTagDefineBitsLossless2 = 36,
    eTagDefineShape4 = 83,
};

constexpr float kGradientSquare = 16384.0f;

Matrix Scaling(float s)
{
    Matrix m;
    m.m_M[0][0] = m.m_M[1][1] = s;
    return m;
}

class ShapeCharacter : public Character
{
public:
    ShapeCharacter(Root* root, Clip* parent, int id, ShapeDef* def) : Character(root, parent, id), m_Def(def) {}

    Rect LocalBounds() const override { return m_Def->Bounds(); }

    // The first fill of bitmap type decides: if its id names no bitmap of the movie, the result is
    // null and later fills are not tried.
    Bitmap* FirstBitmapFill() override
    {
        Renderer* renderer = Host::GetRenderer();
        MovieDef* movie = m_Root ? m_Root->Def() : nullptr;
        for (const FillStyle& f : m_Def->Fills())
        {
            if (f.m_Type != FillStyle::eBitmap)
                continue;
            CharacterDef* cd = movie ? movie->GetCharacter(f.m_BitmapId) : nullptr;
            if (!cd || cd->GetKind() != CharacterDef::eBitmap)
                return nullptr;
            return static_cast<BitmapDef*>(cd)->Get(renderer);
        }
        return nullptr;
    }

protected:
    void Display(Renderer* renderer) override
    {
        if (!renderer || !m_Visible)
            return;
        // Mode 0 means the character has none of its own, so the nearest ancestor with another
        // mode supplies it. Only fills receive it.
        int blend = m_BlendMode;
        for (const Character* p = m_Parent; p && !blend; p = p->Parent())
            blend = p->BlendMode();
        const ShapeMesh& mesh = m_Def->Mesh();
        // Mesh vertices are s16 in units of m_Scale; the scaling on the right brings them back to
        // shape units before the world matrix applies.
        renderer->SetMatrix(WorldMatrix() * Scaling(mesh.m_Scale));
        renderer->SetColorTransform(WorldColorTransform());
        DrawFills(renderer, mesh, blend);
        DrawLines(renderer, mesh);
    }

private:
    void DrawFills(Renderer* renderer, const ShapeMesh& mesh, int blend)
    {
        std::vector<FillStyle>& fills = m_Def->Fills();
        bool any = false;
        for (std::size_t i = 0; i < mesh.m_Fills.size() && i < fills.size(); ++i)
        {
            const std::vector<s16>& xy = mesh.m_Fills[i];
            if (xy.empty())
                continue;
            FillStyle& f = fills[i];
            // A gradient or bitmap that cannot be set up falls back to the plain color of the
            // style, so the triangles are still drawn.
            if (f.m_Type == FillStyle::eSolid || !SetBitmapFill(renderer, f, mesh.m_Scale, blend))
                renderer->SetFillColor(0, f.m_Color, blend);
            renderer->DrawTriangleList(xy.data(), int(xy.size() / 2));
            any = true;
        }
        if (any)
            renderer->DisableFill();
    }

    bool SetBitmapFill(Renderer* renderer, FillStyle& f, float scale, int blend)
    {
        if (f.m_Type == FillStyle::eBitmap)
        {
            MovieDef* movie = m_Root ? m_Root->Def() : nullptr;
            CharacterDef* cd = movie ? movie->GetCharacter(f.m_BitmapId) : nullptr;
            if (!cd || cd->GetKind() != CharacterDef::eBitmap)
                return false;
            Bitmap* bitmap = static_cast<BitmapDef*>(cd)->Get(renderer);
            if (!bitmap)
                return false;
            // Read right to left: vertex to shape units, then through the inverse fill matrix to
            // bitmap pixels, the direction SetFillBitmap expects.
            renderer->SetFillBitmap(0, bitmap, f.m_Matrix.Inverse() * Scaling(scale), f.m_Clamp ? 1 : 0, blend);
            return true;
        }
        // The baked bitmap stays in the definition's fill style, so later frames and other
        // instances of the shape reuse it.
        if (!f.m_Baked)
        {
            int w = 0, h = 0;
            std::vector<u8> pixels = BakeGradient(f, &w, &h);
            f.m_Baked = renderer->CreateBitmapRgba(w, h, pixels.data());
            if (!f.m_Baked)
                return false;
        }
        renderer->SetFillBitmap(0, f.m_Baked.Get(), GradientBitmapMatrix(f) * Scaling(scale), 1, blend);
        return true;
    }

    void DrawLines(Renderer* renderer, const ShapeMesh& mesh)
    {
        const std::vector<LineStyle>& lines = m_Def->Lines();
        int current = -1;
        for (std::size_t i = 0; i < mesh.m_Strokes.size(); ++i)
        {
            int index = mesh.m_StrokeLines[i];
            // A stroke needs a valid line style and at least two points, which is four
            // coordinates.
            if (index < 0 || std::size_t(index) >= lines.size() || mesh.m_Strokes[i].size() < 4)
                continue;
            if (index != current)
            {
                const LineStyle& l = lines[std::size_t(index)];
                renderer->SetLineColor(l.m_Color);
                // Widths are in twips, 20 to a pixel: anything thinner becomes the hairline 1.0,
                // while 60 at a mesh scale of 2 gives 30 vertex units.
                renderer->SetLineWidth(l.m_Width < 20.0f ? 1.0f : l.m_Width / mesh.m_Scale);
                renderer->SetStartCap(l.m_StartCap);
                renderer->SetJoin(l.m_Join);
                renderer->SetEndCap(l.m_EndCap);
                renderer->SetNoClose(l.m_NoClose);
                current = index;
            }
            renderer->DrawLineStrip(mesh.m_Strokes[i].data(), int(mesh.m_Strokes[i].size() / 2));
        }
        if (current >= 0)
            renderer->DisableLine();
    }

    Ref<ShapeDef> m_Def;
};

Rgba Lerp(const Rgba& a, const Rgba& b, float t)
{
    auto mix = [t](int x, int y) { return u8(std::lround(x + (y - x) * t)); };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

// Colors stay constant before the first stop and after the last. With black at 0 and white at 255,
// ratio 51 gives t = 0.2 and a gray of 51. Two stops at one ratio make a hard edge, the earlier
// color holding at the ratio itself.
Rgba GradientAt(const std::vector<GradientStop>& stops, float ratio)
{
    if (stops.empty())
        return Rgba();
    if (ratio <= stops.front().m_Ratio)
        return stops.front().m_Color;
    for (std::size_t i = 1; i < stops.size(); ++i)
    {
        const GradientStop& a = stops[i - 1];
        const GradientStop& b = stops[i];
        if (ratio <= b.m_Ratio)
            return b.m_Ratio == a.m_Ratio
                       ? b.m_Color
                       : Lerp(a.m_Color, b.m_Color, (ratio - a.m_Ratio) / float(b.m_Ratio - a.m_Ratio));
    }
    return stops.back().m_Color;
}

} // namespace

// A linear gradient takes one row of 256 pixels, column x having ratio x. A radial one is 64 by
// 64, with the ratio growing from the middle: a corner pixel center lies at 1.39 radii, or 355,
// and is cut to 255.
std::vector<u8> BakeGradient(const FillStyle& style, int* w, int* h)
{
    bool radial = style.m_Type == FillStyle::eRadial;
    *w = radial ? 64 : 256;
    *h = radial ? 64 : 1;
    std::vector<u8> out;
    out.reserve(std::size_t(*w) * std::size_t(*h) * 4);
    for (int y = 0; y < *h; ++y)
    {
        for (int x = 0; x < *w; ++x)
        {
            float ratio = float(x);
            if (radial)
            {
                float dx = (x + 0.5f) / 32.0f - 1.0f, dy = (y + 0.5f) / 32.0f - 1.0f;
                ratio = std::min(255.0f, std::sqrt(dx * dx + dy * dy) * 255.0f);
            }
            Rgba c = GradientAt(style.m_Stops, ratio);
            out.insert(out.end(), {c.r, c.g, c.b, c.a});
        }
    }
    return out;
}

// Maps shape units to baked pixels: the inverse fill matrix leads into the gradient square, which
// is then fitted to the bitmap. For a linear fill x = -16384 gives -128 + 128 = 0, and 16384 gives
// 256. The sizes must match BakeGradient.
Matrix GradientBitmapMatrix(const FillStyle& style)
{
    float w = style.m_Type == FillStyle::eRadial ? 64.0f : 256.0f;
    float h = style.m_Type == FillStyle::eRadial ? 64.0f : 1.0f;
    Matrix square;
    square.m_M[0][0] = w / (2 * kGradientSquare);
    square.m_M[1][1] = h / (2 * kGradientSquare);
    square.m_M[0][2] = w / 2;
    square.m_M[1][2] = h / 2;
    return square * style.m_Matrix.Inverse();
}

bool IsDrawingTag(int code)
{
    switch (code)
    {
    case eTagDefineShape:
    case eTagDefineShape2:
    case eTagDefineShape3:
    case eTagDefineShape4:
    case eTagDefineBits:
    case eTagJpegTables:
    case eTagDefineBitsLossless:
    case eTagDefineBitsLossless2:
    case eTagDefineBitsJpeg2:
    case eTagDefineBitsJpeg3:
        return true;
    default:
        return false;
    }
}

// False means the id or a shape could not be read, and ends the loading of the timeline. Call it
// only for codes IsDrawingTag accepts, since the default case reads its tag as JPEG.
bool LoadDrawingTag(TagReader& r, const TagHeader& tag, MovieDef& def)
{
    // This tag has no id in front; its whole body is the tables. Bitmaps receive the tables stored
    // so far, so it has to precede them.
    if (tag.m_Code == eTagJpegTables)
    {
        std::vector<u8> tables(r.Data() + r.Tell(), r.Data() + r.End());
        def.SetJpegTables(std::move(tables));
        return true;
    }
    int id = r.ReadU16();
    if (r.Failed())
        return false;
    switch (tag.m_Code)
    {
    case eTagDefineShape:
    case eTagDefineShape2:
    case eTagDefineShape3:
    case eTagDefineShape4:
    {
        Ref<ShapeDef> shape(new ShapeDef());
        if (!shape->Read(r, tag.m_Code))
            return false;
        def.AddCharacter(id, shape.Get());
        return true;
    }
    case eTagDefineBitsLossless:
    case eTagDefineBitsLossless2:
    {
        Ref<BitmapDef> bitmap(new BitmapDef());
        ReadLosslessBitmap(r, tag.m_Code, bitmap.Get());
        def.AddCharacter(id, bitmap.Get());
        return true;
    }
    default:
    {
        Ref<BitmapDef> bitmap(new BitmapDef());
        ReadJpegBitmap(r, tag.m_Code, def.JpegTables(), bitmap.Get());
        def.AddCharacter(id, bitmap.Get());
        return true;
    }
    }
}

Character* CreateDrawnCharacter(Root* root, Clip* parent, int id, CharacterDef* def)
{
    if (def->GetKind() == CharacterDef::eShape)
        return new ShapeCharacter(root, parent, id, static_cast<ShapeDef*>(def));
    return CreateTextCharacter(root, parent, id, def);
}

} // namespace Swf
} // namespace JxHost
