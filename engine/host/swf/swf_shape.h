// Shape and bitmap definitions and what drawing them needs: styles, the
// flattened edges, and the triangle lists and line strips cached per shape.
#pragma once

#include "host/base/host_types.h"
#include "host/swf/swf_host.h"
#include "host/swf/swf_movie.h"

#include <vector>

namespace JxHost
{
namespace Swf
{

class Character;
class Clip;
class Root;

constexpr int kMaxBitmapSide = 4096;

// A decoded image, handed to the renderer on first use.
class BitmapDef : public CharacterDef
{
public:
    BitmapDef() : CharacterDef(eBitmap) {}

    // Width × height pixels, 3 (RGB) or 4 (RGBA) bytes each; none = empty.
    void SetPixels(int w, int h, bool alpha, std::vector<u8> pixels);
    bool IsEmpty() const { return m_Width == 0; }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    bool HasAlpha() const { return m_Alpha; }
    const std::vector<u8>& Pixels() const { return m_Pixels; }
    // Made once through the renderer: RGB, RGBA, or empty for a bad image.
    Bitmap* Get(Renderer* renderer);

private:
    int m_Width = 0, m_Height = 0;
    bool m_Alpha = false;
    std::vector<u8> m_Pixels;
    Ref<Bitmap> m_Bitmap;
};

struct GradientStop
{
    int m_Ratio = 0;
    Rgba m_Color;
};

struct FillStyle
{
    enum Type
    {
        eSolid,
        eLinear,
        eRadial,
        eBitmap,
    };
    Type m_Type = eSolid;
    Rgba m_Color;
    Matrix m_Matrix; // gradient square or bitmap pixels to shape space
    std::vector<GradientStop> m_Stops;
    int m_BitmapId = 0;
    bool m_Clamp = false;
    Ref<Bitmap> m_Baked; // the gradient as a bitmap, made on first draw
};

struct LineStyle
{
    float m_Width = 0; // twips
    Rgba m_Color;
    int m_StartCap = 0, m_EndCap = 0, m_Join = 0;
    bool m_NoClose = false;
};

// A straight piece of an outline after curves were flattened, twips.
struct Segment
{
    float m_X0, m_Y0, m_X1, m_Y1;
    int m_Fill0, m_Fill1; // 1-based into the shape's fill styles, 0 = none
};

struct Stroke
{
    int m_Line = 0; // 1-based
    std::vector<float> m_Xy;
};

// Vertex lists ready for the renderer, in vertex units (twips ÷ scale).
struct ShapeMesh
{
    float m_Scale = 1;                     // a power of two: vertices × scale = twips
    std::vector<std::vector<s16>> m_Fills; // per fill style: triangles
    std::vector<std::vector<s16>> m_Strokes;
    std::vector<int> m_StrokeLines; // line style of each stroke, 0-based
};

class ShapeDef : public CharacterDef
{
public:
    ShapeDef() : CharacterDef(eShape) {}

    // DefineShape 1-4 after the id (code 2, 22, 32, 83); false when malformed.
    bool Read(TagReader& reader, int code);
    // Outlines already flattened, for shapes made in code.
    void SetOutline(std::vector<FillStyle> fills, std::vector<LineStyle> lines, std::vector<Segment> segments,
                    std::vector<Stroke> strokes);

    const Rect& Bounds() const { return m_Bounds; }
    std::vector<FillStyle>& Fills() { return m_Fills; }
    const std::vector<LineStyle>& Lines() const { return m_Lines; }
    const std::vector<Segment>& Segments() const { return m_Segments; }
    // Tessellated on first use, then kept.
    const ShapeMesh& Mesh();

private:
    bool ReadStyles(TagReader& r, int code);
    void AddCurve(float x0, float y0, float cx, float cy, float x1, float y1, float tolerance, int fill0, int fill1,
                  Stroke* stroke);

    Rect m_Bounds;
    std::vector<FillStyle> m_Fills;
    std::vector<LineStyle> m_Lines;
    std::vector<Segment> m_Segments;
    std::vector<Stroke> m_Strokes;
    ShapeMesh m_Mesh;
    bool m_Tessellated = false;
};

// Fills of the banded sweep: per fill style a triangle list (x, y pairs,
// twips), 2 triangles per trapezoid. Along each band every style counts the
// edges that have it on their left or right side, entering or leaving it;
// a span is filled in each style whose count is not zero. Outlines need no
// linking, and self-intersecting or unclosed ones fill without failing.
// Output is bounded.
std::vector<std::vector<float>> TessellateFills(const std::vector<Segment>& segments, int styleCount);

// Builds the mesh: tessellation, strokes, the power-of-two scale into s16.
ShapeMesh BuildMesh(const std::vector<Segment>& segments, const std::vector<Stroke>& strokes, int fillCount);

// Decoders of the bitmap tags; any fault yields an empty image (never a
// failed tag). tables: the movie's JPEGTables for DefineBits.
void ReadLosslessBitmap(TagReader& reader, int code, BitmapDef* out);
void ReadJpegBitmap(TagReader& reader, int code, const std::vector<u8>& tables, BitmapDef* out);
// Baseline or progressive JPEG to RGB; false for anything libjpeg rejects or
// beyond the size cap.
bool DecodeJpeg(const u8* data, std::size_t size, int* w, int* h, std::vector<u8>* rgb);

// Gradients as bitmaps: 256×1 for linear, 64×64 for radial (RGBA).
std::vector<u8> BakeGradient(const FillStyle& style, int* w, int* h);
// Maps shape space to the pixels of the baked gradient.
Matrix GradientBitmapMatrix(const FillStyle& style);

// Loads the drawing tags (shapes, bitmaps, JPEG tables); false for a
// malformed shape (the movie ends there). Unknown codes return true.
bool IsDrawingTag(int code);
bool LoadDrawingTag(TagReader& reader, const TagHeader& tag, MovieDef& def);

// The display-list instance of a drawing definition; null for kinds that
// cannot be placed.
Character* CreateDrawnCharacter(Root* root, Clip* parent, int id, CharacterDef* def);

} // namespace Swf
} // namespace JxHost
