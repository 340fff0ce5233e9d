/*
 * Turns shape outlines into triangles by sweeping down the y axis, then scales fills and strokes
 * together into 16-bit vertices. The Sweep constructor orients and sorts the edges, Run cuts the
 * height into bands at the edge ends, Band cuts those further at crossings, and Emit writes
 * trapezoids between neighbouring edges. Band and Emit share m_Spans, which is rebuilt for each
 * piece and must be in left-to-right order when Emit runs. When a limit is hit, m_Full stops the
 * sweep and the triangles made so far are kept.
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

// Bounds the output and the band splits of one shape.
constexpr std::size_t kMaxFillFloats = 1u << 22;
constexpr std::size_t kMaxBands = 1u << 18;

struct Edge
{
    double m_X0, m_Y0, m_X1, m_Y1; // m_Y0 < m_Y1
    int m_Enter, m_Leave;          // the styles on its larger-x and smaller-x side
    double XAt(double y) const { return m_X0 + (m_X1 - m_X0) * (y - m_Y0) / (m_Y1 - m_Y0); }
};

// The x of one edge at the top and bottom of the current piece. The pointer leads into m_Edges,
// which must not change once the sweep runs.
struct Span
{
    double m_Top, m_Bottom;
    const Edge* m_Edge;
};

class Sweep
{
public:
    Sweep(const std::vector<Segment>& segments, int styles) : m_Out(std::size_t(std::max(styles, 0)))
    {
        for (const Segment& s : segments)
        {
            // Horizontal segments bound no area between bands and would make XAt divide by zero.
            if (!(std::isfinite(s.m_X0) && std::isfinite(s.m_Y0) && std::isfinite(s.m_X1) && std::isfinite(s.m_Y1)) ||
                s.m_Y0 == s.m_Y1)
                continue;
            // Going down the screen, fill 0 lies on the larger-x side.
            bool down = s.m_Y1 > s.m_Y0;
            // Upward segments are turned round and their fills swapped. For a square with fill 1
            // inside, drawn clockwise on screen, the left side goes up and enters style 1, while
            // the right side goes down and leaves it.
            Edge e = down ? Edge{s.m_X0, s.m_Y0, s.m_X1, s.m_Y1, s.m_Fill0, s.m_Fill1}
                          : Edge{s.m_X1, s.m_Y1, s.m_X0, s.m_Y0, s.m_Fill1, s.m_Fill0};
            // Out-of-range styles become 0 (none), which keeps the indexing of m_Counts and m_Out
            // in bounds.
            e.m_Enter = e.m_Enter > 0 && e.m_Enter <= styles ? e.m_Enter : 0;
            e.m_Leave = e.m_Leave > 0 && e.m_Leave <= styles ? e.m_Leave : 0;
            // The same style on both sides would count +1 and -1, changing nothing.
            if (e.m_Enter != e.m_Leave)
                m_Edges.push_back(e);
        }
        std::sort(m_Edges.begin(), m_Edges.end(), [](const Edge& a, const Edge& b) { return a.m_Y0 < b.m_Y0; });
    }

    std::vector<std::vector<float>> Run()
    {
        std::vector<double> ys;
        for (const Edge& e : m_Edges)
        {
            ys.push_back(e.m_Y0);
            ys.push_back(e.m_Y1);
        }
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        std::size_t next = 0;
        std::vector<const Edge*> active;
        // No edge starts or ends inside a band, as every end is in ys. Edges over y 0 to 10 and 5
        // to 20 give bands 0-5, 5-10 and 10-20, with both active only in the middle one.
        for (std::size_t i = 0; i + 1 < ys.size() && !m_Full; ++i)
        {
            double top = ys[i], bottom = ys[i + 1];
            active.erase(std::remove_if(active.begin(), active.end(), [&](const Edge* e) { return e->m_Y1 <= top; }),
                         active.end());
            while (next < m_Edges.size() && m_Edges[next].m_Y0 <= top)
                active.push_back(&m_Edges[next++]);
            Band(active, top, bottom);
        }
        // Moving the result out leaves the object good for one run.
        return std::move(m_Out);
    }

private:
    // Splits the band where neighbouring edges cross, so every piece has
    // edges in one order from top to bottom.
    void Band(const std::vector<const Edge*>& active, double top, double bottom)
    {
        while (top < bottom && !m_Full)
        {
            if (++m_Bands > kMaxBands)
            {
                m_Full = true;
                return;
            }
            // Ordered just below the top, so edges leaving a shared vertex
            // are in the order they take.
            double near = top + (bottom - top) * 1e-3;
            m_Spans.clear();
            for (const Edge* e : active)
                m_Spans.push_back({e->XAt(near), e->XAt(bottom), e});
            std::sort(m_Spans.begin(), m_Spans.end(), [](const Span& a, const Span& b) { return a.m_Top < b.m_Top; });
            double split = bottom;
            // Checking neighbours is enough, because two edges must become adjacent before they
            // cross. Only the earliest crossing is taken; the outer loop handles the rest from
            // there.
            for (std::size_t k = 0; k + 1 < m_Spans.size(); ++k)
            {
                const Span& a = m_Spans[k];
                const Span& b = m_Spans[k + 1];
                if (b.m_Bottom >= a.m_Bottom)
                    continue;
                // The gaps shrink linearly, so their ratio locates the crossing. Over a band 0 to
                // 10, edges running from x 0 to 10 and 10 to 0 have gaps of about 9.98 and 10,
                // which puts y at 5.
                double gapTop = b.m_Top - a.m_Top, gapBottom = a.m_Bottom - b.m_Bottom;
                double y = near + (bottom - near) * gapTop / (gapTop + gapBottom);
                // The minimum step keeps the loop advancing; crossings nearer the top than this do
                // not split the piece.
                if (y > top + 1e-3 && y < split)
                    split = y;
            }
            // The sort used x just below the top; the trapezoids need x at the exact top, or
            // pieces would not meet.
            for (Span& s : m_Spans)
                s.m_Top = s.m_Edge->XAt(top);
            if (split < bottom)
                for (Span& s : m_Spans)
                    s.m_Bottom = s.m_Edge->XAt(split);
            // No edges cross inside the piece now: their order halfway holds.
            std::sort(m_Spans.begin(), m_Spans.end(),
                      [](const Span& a, const Span& b) { return a.m_Top + a.m_Bottom < b.m_Top + b.m_Bottom; });
            Emit(top, split);
            top = split;
        }
    }

    // Each style counts its crossings (entering +1, leaving -1): a span lies
    // in every style whose count is not zero.
    void Cross(int style, int delta)
    {
        if (style <= 0)
            return;
        // A style is in m_Live exactly while its count is not zero, negative counts included. Two
        // overlapping outlines of one style count 1, 2, 1, 0 and fill all three spans.
        int& count = m_Counts[std::size_t(style)];
        if (count == 0)
            m_Live.push_back(style);
        count += delta;
        if (count == 0)
            m_Live.erase(std::find(m_Live.begin(), m_Live.end(), style));
    }

    void Emit(double top, double bottom)
    {
        m_Counts.assign(m_Out.size() + 1, 0);
        m_Live.clear();
        for (std::size_t k = 0; k + 1 < m_Spans.size(); ++k)
        {
            Cross(m_Spans[k].m_Edge->m_Enter, 1);
            Cross(m_Spans[k].m_Edge->m_Leave, -1);
            const Span& a = m_Spans[k];
            const Span& b = m_Spans[k + 1];
            // Spans with no width at either end are skipped; one that narrows to a point at one
            // end is still written.
            if (m_Live.empty() || (b.m_Top <= a.m_Top && b.m_Bottom <= a.m_Bottom))
                continue;
            for (int style : m_Live)
            {
                if (m_Total + 12 > kMaxFillFloats)
                {
                    m_Full = true;
                    return;
                }
                // Two triangles sharing the diagonal from top left to bottom right.
                const double v[12] = {a.m_Top, top, b.m_Top,    top,    b.m_Bottom, bottom,
                                      a.m_Top, top, b.m_Bottom, bottom, a.m_Bottom, bottom};
                std::vector<float>& out = m_Out[std::size_t(style - 1)];
                for (double d : v)
                    out.push_back(float(d));
                m_Total += 12;
            }
        }
    }

    std::vector<Edge> m_Edges;
    std::vector<Span> m_Spans;
    std::vector<int> m_Counts;
    std::vector<int> m_Live;
    std::vector<std::vector<float>> m_Out;
    std::size_t m_Total = 0;
    std::size_t m_Bands = 0;
    bool m_Full = false;
};

s16 ToVertex(float v, float scale)
{
    float s = std::round(v / scale);
    return s16(std::max(-32768.0f, std::min(32767.0f, s)));
}

} // namespace

std::vector<std::vector<float>> TessellateFills(const std::vector<Segment>& segments, int styleCount)
{
    return Sweep(segments, styleCount).Run();
}

ShapeMesh BuildMesh(const std::vector<Segment>& segments, const std::vector<Stroke>& strokes, int fillCount)
{
    ShapeMesh mesh;
    std::vector<std::vector<float>> fills = TessellateFills(segments, fillCount);
    float extent = 0;
    for (const auto& f : fills)
        for (float v : f)
            extent = std::max(extent, std::fabs(v));
    for (const Stroke& s : strokes)
        for (float v : s.m_Xy)
            if (std::isfinite(v))
                extent = std::max(extent, std::fabs(v));
    // One scale serves fills and strokes so they stay aligned. An extent of 100000 gives 50000 at
    // scale 2 and 25000 at 4, so 4 is used. Past the cap, ToVertex clamps.
    while (extent / mesh.m_Scale > 32767.0f && mesh.m_Scale < 65536.0f)
        mesh.m_Scale *= 2;
    for (const auto& f : fills)
    {
        std::vector<s16> xy;
        xy.reserve(f.size());
        for (float v : f)
            xy.push_back(ToVertex(v, mesh.m_Scale));
        mesh.m_Fills.push_back(std::move(xy));
    }
    for (const Stroke& s : strokes)
    {
        std::vector<s16> xy;
        // A bad coordinate becomes 0 instead of being dropped, which keeps the x, y pairing.
        for (float v : s.m_Xy)
            xy.push_back(ToVertex(std::isfinite(v) ? v : 0.0f, mesh.m_Scale));
        mesh.m_Strokes.push_back(std::move(xy));
        mesh.m_StrokeLines.push_back(s.m_Line - 1);
    }
    return mesh;
}

} // namespace Swf
} // namespace JxHost
