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
    double x0, y0, x1, y1; // y0 < y1
    int enter, leave;      // the styles on its larger-x and smaller-x side
    double XAt(double y) const { return x0 + (x1 - x0) * (y - y0) / (y1 - y0); }
};

struct Span
{
    double top, bottom;
    const Edge* edge;
};

class Sweep
{
public:
    Sweep(const std::vector<Segment>& segments, int styles) : m_Out(std::size_t(std::max(styles, 0)))
    {
        for (const Segment& s : segments)
        {
            if (!(std::isfinite(s.x0) && std::isfinite(s.y0) && std::isfinite(s.x1) && std::isfinite(s.y1)) ||
                s.y0 == s.y1)
                continue;
            // Going down the screen, fill 0 lies on the larger-x side.
            bool down = s.y1 > s.y0;
            Edge e =
                down ? Edge{s.x0, s.y0, s.x1, s.y1, s.fill0, s.fill1} : Edge{s.x1, s.y1, s.x0, s.y0, s.fill1, s.fill0};
            e.enter = e.enter > 0 && e.enter <= styles ? e.enter : 0;
            e.leave = e.leave > 0 && e.leave <= styles ? e.leave : 0;
            if (e.enter != e.leave)
                m_Edges.push_back(e);
        }
        std::sort(m_Edges.begin(), m_Edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    }

    std::vector<std::vector<float>> Run()
    {
        std::vector<double> ys;
        for (const Edge& e : m_Edges)
        {
            ys.push_back(e.y0);
            ys.push_back(e.y1);
        }
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        std::size_t next = 0;
        std::vector<const Edge*> active;
        for (std::size_t i = 0; i + 1 < ys.size() && !m_Full; ++i)
        {
            double top = ys[i], bottom = ys[i + 1];
            active.erase(std::remove_if(active.begin(), active.end(), [&](const Edge* e) { return e->y1 <= top; }),
                         active.end());
            while (next < m_Edges.size() && m_Edges[next].y0 <= top)
                active.push_back(&m_Edges[next++]);
            Band(active, top, bottom);
        }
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
            std::sort(m_Spans.begin(), m_Spans.end(), [](const Span& a, const Span& b) { return a.top < b.top; });
            double split = bottom;
            for (std::size_t k = 0; k + 1 < m_Spans.size(); ++k)
            {
                const Span& a = m_Spans[k];
                const Span& b = m_Spans[k + 1];
                if (b.bottom >= a.bottom)
                    continue;
                double gapTop = b.top - a.top, gapBottom = a.bottom - b.bottom;
                double y = near + (bottom - near) * gapTop / (gapTop + gapBottom);
                if (y > top + 1e-3 && y < split)
                    split = y;
            }
            for (Span& s : m_Spans)
                s.top = s.edge->XAt(top);
            if (split < bottom)
                for (Span& s : m_Spans)
                    s.bottom = s.edge->XAt(split);
            // No edges cross inside the piece now: their order halfway holds.
            std::sort(m_Spans.begin(), m_Spans.end(),
                      [](const Span& a, const Span& b) { return a.top + a.bottom < b.top + b.bottom; });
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
            Cross(m_Spans[k].edge->enter, 1);
            Cross(m_Spans[k].edge->leave, -1);
            const Span& a = m_Spans[k];
            const Span& b = m_Spans[k + 1];
            if (m_Live.empty() || (b.top <= a.top && b.bottom <= a.bottom))
                continue;
            for (int style : m_Live)
            {
                if (m_Total + 12 > kMaxFillFloats)
                {
                    m_Full = true;
                    return;
                }
                const double v[12] = {a.top, top, b.top,    top,    b.bottom, bottom,
                                      a.top, top, b.bottom, bottom, a.bottom, bottom};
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
        for (float v : s.xy)
            if (std::isfinite(v))
                extent = std::max(extent, std::fabs(v));
    while (extent / mesh.scale > 32767.0f && mesh.scale < 65536.0f)
        mesh.scale *= 2;
    for (const auto& f : fills)
    {
        std::vector<s16> xy;
        xy.reserve(f.size());
        for (float v : f)
            xy.push_back(ToVertex(v, mesh.scale));
        mesh.fills.push_back(std::move(xy));
    }
    for (const Stroke& s : strokes)
    {
        std::vector<s16> xy;
        for (float v : s.xy)
            xy.push_back(ToVertex(std::isfinite(v) ? v : 0.0f, mesh.scale));
        mesh.strokes.push_back(std::move(xy));
        mesh.strokeLines.push_back(s.line - 1);
    }
    return mesh;
}

} // namespace Swf
} // namespace JxHost
