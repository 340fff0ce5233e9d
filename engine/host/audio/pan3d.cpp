/*
 * Turns the offset from listener to emitter into speaker gains and a Doppler factor. Pan3D
 * projects the offset on the listener's front and right axes, and PanRing shares the resulting
 * azimuth between two neighbouring speakers, so height does not steer the gains. The matrix and
 * Doppler parts run independently, and a skipped part leaves the defaults of the result.
 */
#include "host/audio/pan3d.h"

#include <cmath>

namespace JxHost::Audio
{

namespace
{

inline Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Len(const Vec3& a)
{
    return std::sqrt(Dot(a, a));
}
inline Vec3 Norm(const Vec3& a)
{
    const float n = Len(a);
    return n > 0 ? Vec3{a.x / n, a.y / n, a.z / n} : Vec3{};
}

constexpr double kPi = 3.14159265358979323846;

// Speakers of one layout sorted by azimuth (degrees, clockwise from front,
// -180..180) with their channel indices.
struct Speaker
{
    double m_Az;
    int m_Ch;
};
const Speaker kStereo[] = {{-90, 0}, {90, 1}};
const Speaker kSurround[] = {{-110, 4}, {-30, 0}, {0, 2}, {30, 1}, {110, 5}};

void PanRing(const Speaker* sp, int n, double az, float* coef)
{
    // Find the neighbours around az on the circle (sp sorted ascending).
    int hi = 0;
    while (hi < n && sp[hi].m_Az < az)
        ++hi;
    const Speaker& a = sp[(hi + n - 1) % n];
    const Speaker& b = sp[hi % n];
    double span = b.m_Az - a.m_Az;
    double off = az - a.m_Az;
    // The rear pair, 110 and -110, crosses the wrap: its span of -220 becomes 140, and both 180
    // and -180 give t = 0.5.
    if (span <= 0)
        span += 360;
    if (off < 0)
        off += 360;
    const double t = span > 0 ? off / span : 0;
    coef[a.m_Ch] += static_cast<float>(std::cos(t * kPi / 2));
    coef[b.m_Ch] += static_cast<float>(std::sin(t * kPi / 2));
}

float LfeCurve(float d)
{
    // (0, 1) -> (0.25, 0) -> (1, 0); flat beyond.
    if (d <= 0)
        return 1.0f;
    if (d >= 0.25f)
        return 0.0f;
    return 1.0f - d / 0.25f;
}

} // namespace

Pan3DResult Pan3D(const Listener3D& l, const Emitter3D& e, int channels, const Pan3DOptions& o)
{
    Pan3DResult r;
    const Vec3 d = Sub(e.m_Position, l.m_Position);
    const float dist = Len(d);
    if (o.m_Matrix)
    {
        const Vec3 front = Norm(l.m_Front);
        const Vec3 right = Norm(Cross(l.m_Top, l.m_Front));
        const float x = Dot(d, right), z = Dot(d, front);
        const bool surround = channels == 6;
        // Without a horizontal offset there is no azimuth, so the speakers share equal gains whose
        // squares sum to 1.
        if (std::sqrt(x * x + z * z) < 1e-5f)
        {
            const int n = surround ? 5 : 2;
            const float g = 1.0f / std::sqrt(static_cast<float>(n));
            const Speaker* sp = surround ? kSurround : kStereo;
            for (int i = 0; i < n; ++i)
                r.m_Coef[sp[i].m_Ch] = g;
        }
        else
        {
            const double az = std::atan2(static_cast<double>(x), static_cast<double>(z)) * 180.0 / kPi;
            if (surround)
                PanRing(kSurround, 5, az, r.m_Coef);
            else
                PanRing(kStereo, 2, az, r.m_Coef);
        }
        if (o.m_Lfe && surround)
            r.m_Coef[3] = LfeCurve(dist);
    }
    if (o.m_Doppler && dist >= 1e-5f)
    {
        const float c = o.m_SpeedOfSound;
        const Vec3 u = Norm(Sub(l.m_Position, e.m_Position)); // emitter -> listener
        // While c is positive, this limit keeps the divisor below above zero. u points at the
        // listener, so an approaching emitter raises the factor: 34.35 at c = 343.5 gives about
        // 1.11.
        auto lim = [c](float v) { return v > 0.99f * c ? 0.99f * c : (v < -0.99f * c ? -0.99f * c : v); };
        const float vl = lim(Dot(l.m_Velocity, u) * o.m_DopplerScale);
        const float ve = lim(Dot(e.m_Velocity, u) * o.m_DopplerScale);
        r.m_Doppler = (c - vl) / (c - ve);
    }
    return r;
}

} // namespace JxHost::Audio
