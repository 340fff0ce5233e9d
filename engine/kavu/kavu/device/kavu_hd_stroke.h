// Thick strokes for vector user-interface lines: each segment becomes two
// half quads whose texture coordinate u runs from the edges (0) to the centre
// line, joins and caps are added as bevels, discs and half discs, and the
// vertices are handed out as triangle lists in batches that fit one buffer.
#pragma once

#include "jx_core/base/jx_types.h"
#include "kavu/render/kavu_render_types.h"

namespace KavuHD
{

enum : s32
{
    STROKE_CAP_ROUND = 1,
    STROKE_JOIN_ROUND = 1,
    STROKE_JOIN_BEVEL = 2,
};

struct SStrokeStyle
{
    f32 m_Width = 1.0f;        // in the units of the points
    f32 m_CentreU = 1.0f / 32; // u on the centre line
    s32 m_StartCap = 0;
    s32 m_EndCap = 0;
    s32 m_Join = 0;
};

// Receives each batch as a triangle list.
class IStrokeSink
{
public:
    virtual ~IStrokeSink() = default;
    virtual void DrawTriangles(const Kavu::SSpriteVertex* vertices, u32 count) = 0;
};

class CStrokeTessellator
{
public:
    static constexpr u32 CAPACITY = 1024;
    static constexpr u32 SEGMENT_VERTICES = 12;
    static constexpr u32 DISC_VERTICES = 96;
    static constexpr u32 HALF_DISC_VERTICES = 48;
    static constexpr u32 BEVEL_VERTICES = 3;

    // buffer holds CAPACITY vertices. Only x and y of the points are read.
    explicit CStrokeTessellator(Kavu::SSpriteVertex* buffer) : m_Buffer(buffer) {}
    void Tessellate(const Kavu::SSpriteVertex* points, u32 count, const SStrokeStyle& style, IStrokeSink& sink);

private:
    void Flush(IStrokeSink& sink);
    void Reserve(u32 vertices, IStrokeSink& sink);
    void Emit(f32 x, f32 y, f32 u);
    void Segment(const CKVector2& a, const CKVector2& b, const CKVector2& normal);
    void Disc(const CKVector2& centre, f32 startAngle, u32 triangles);
    void Bevel(const CKVector2& centre, const CKVector2& inDirection, const CKVector2& outDirection);

    Kavu::SSpriteVertex* m_Buffer;
    u32 m_Count = 0;
    f32 m_HalfWidth = 0.5f;
    f32 m_CentreU = 0.0f;
};

// Divides v by its length and answers the length when its squared length is
// above 0.00001; otherwise leaves it and answers 0.
f32 Normalize2D(CKVector2& v);

} // namespace KavuHD
