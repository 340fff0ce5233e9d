/*
 * Turns a polyline into triangles for a thick line with soft edges. Tessellate walks the points
 * and, for each segment long enough to have a direction, writes the join to the previous segment
 * and then the segment itself; round caps go at the two ends. Vertices collect in the caller's
 * buffer, and Emit does not check for space, so Reserve must run before each piece and flushes
 * first when the piece would not fit.
 */
#include "kavu/device/kavu_hd_stroke.h"

#include <cmath>
#include <initializer_list>

namespace KavuHD
{

namespace
{
constexpr f32 PI = 3.14159265358979f;
// A full disc takes 32 steps and a half disc 16. At three vertices a step that is 96 and 48, which
// must agree with DISC_VERTICES and HALF_DISC_VERTICES.
constexpr f32 ANGLE_STEP = PI / 16.0f;

CKVector2 LeftNormal(const CKVector2& d)
{
    return CKVector2(-d.y, d.x);
}
} // namespace

f32 Normalize2D(CKVector2& v)
{
    const f32 squared = v.x * v.x + v.y * v.y;
    if (squared <= 0.00001f)
    {
        return 0.0f;
    }
    const f32 length = std::sqrt(squared);
    v.x /= length;
    v.y /= length;
    return length;
}

void CStrokeTessellator::Flush(IStrokeSink& sink)
{
    if (m_Count != 0)
    {
        sink.DrawTriangles(m_Buffer, m_Count);
    }
    m_Count = 0;
}

void CStrokeTessellator::Reserve(u32 vertices, IStrokeSink& sink)
{
    // With 1020 vertices held, a segment of 12 would pass 1024, so the batch goes out first and no
    // triangle is split between two draws.
    if (m_Count + vertices > CAPACITY)
    {
        Flush(sink);
    }
}

void CStrokeTessellator::Emit(f32 x, f32 y, f32 u)
{
    m_Buffer[m_Count++] = Kavu::SSpriteVertex{x, y, 0.0f, 1.0f, 0xFFFFFFFFu, u, 0.5f};
}

void CStrokeTessellator::Segment(const CKVector2& a, const CKVector2& b, const CKVector2& normal)
{
    for (f32 side : {1.0f, -1.0f})
    {
        const CKVector2 n = normal * (side * m_HalfWidth);
        const CKVector2 ea = a + n;
        const CKVector2 eb = b + n;
        Emit(ea.x, ea.y, 0.0f);
        Emit(a.x, a.y, m_CentreU);
        Emit(eb.x, eb.y, 0.0f);
        Emit(a.x, a.y, m_CentreU);
        Emit(b.x, b.y, m_CentreU);
        Emit(eb.x, eb.y, 0.0f);
    }
}

void CStrokeTessellator::Disc(const CKVector2& centre, f32 startAngle, u32 triangles)
{
    for (u32 i = 0; i < triangles; ++i)
    {
        const f32 a0 = startAngle + ANGLE_STEP * f32(i);
        const f32 a1 = a0 + ANGLE_STEP;
        Emit(centre.x, centre.y, m_CentreU);
        Emit(centre.x + std::cos(a0) * m_HalfWidth, centre.y + std::sin(a0) * m_HalfWidth, 0.0f);
        Emit(centre.x + std::cos(a1) * m_HalfWidth, centre.y + std::sin(a1) * m_HalfWidth, 0.0f);
    }
}

void CStrokeTessellator::Bevel(const CKVector2& centre, const CKVector2& inDirection, const CKVector2& outDirection)
{
    // The notch opens on the outer side of the turn.
    const f32 cross = inDirection.x * outDirection.y - inDirection.y * outDirection.x;
    // Turning from (1, 0) to (0, 1) gives a cross product of 1, so the corners lie at (0, -h) and
    // (h, 0) from the centre, h being the half width.
    const f32 side = cross > 0.0f ? -m_HalfWidth : m_HalfWidth;
    const CKVector2 a = centre + LeftNormal(inDirection) * side;
    const CKVector2 b = centre + LeftNormal(outDirection) * side;
    Emit(centre.x, centre.y, m_CentreU);
    Emit(a.x, a.y, 0.0f);
    Emit(b.x, b.y, 0.0f);
}

void CStrokeTessellator::Tessellate(const Kavu::SSpriteVertex* points, u32 count, const SStrokeStyle& style,
                                    IStrokeSink& sink)
{
    m_Count = 0;
    m_HalfWidth = style.m_Width * 0.5f;
    m_CentreU = style.m_CentreU;
    if (points == nullptr || count < 2)
    {
        return;
    }
    auto at = [points](u32 i) { return CKVector2(points[i].m_X, points[i].m_Y); };

    CKVector2 first = at(1) - at(0);
    if (style.m_StartCap == STROKE_CAP_ROUND && Normalize2D(first) > 0.0f)
    {
        Reserve(HALF_DISC_VERTICES, sink);
        // For a line towards +x the sweep runs from 90 to 270 degrees, the half behind the first
        // point.
        Disc(at(0), std::atan2(first.y, first.x) + PI / 2.0f, 16);
    }

    CKVector2 previous;
    bool hasPrevious = false;
    for (u32 i = 0; i + 1 < count; ++i)
    {
        CKVector2 direction = at(i + 1) - at(i);
        if (Normalize2D(direction) == 0.0f)
        {
            // A repeated point leaves previous untouched, so the next join still uses the last
            // real direction.
            continue;
        }
        const bool interior = hasPrevious;
        const bool round = interior && style.m_Join == STROKE_JOIN_ROUND;
        const bool bevel = interior && style.m_Join == STROKE_JOIN_BEVEL;
        // Join and segment are reserved together: 12 + 96 = 108 vertices for a round join.
        Reserve(SEGMENT_VERTICES + (round ? DISC_VERTICES : 0) + (bevel ? BEVEL_VERTICES : 0), sink);
        if (round)
        {
            Disc(at(i), 0.0f, 32);
        }
        else if (bevel)
        {
            Bevel(at(i), previous, direction);
        }
        Segment(at(i), at(i + 1), LeftNormal(direction));
        previous = direction;
        hasPrevious = true;
    }

    if (style.m_EndCap == STROKE_CAP_ROUND && hasPrevious)
    {
        Reserve(HALF_DISC_VERTICES, sink);
        // Starts at -90 degrees from the last direction, so the half disc faces forward.
        Disc(at(count - 1), std::atan2(previous.y, previous.x) - PI / 2.0f, 16);
    }
    Flush(sink);
}

} // namespace KavuHD
