/*
 * Builds view and projection matrices, extracts six world-space planes from their product, and
 * uses these for culling and for mapping between world and screen. Setters for angles, bounds and
 * planes only store values; UpdateProjection and UpdateView turn them into matrices. UpdateView
 * ends by refreshing the planes, but UpdateProjection does not, so after a lone projection change
 * UpdatePlanes must run before the visibility tests see it. The mapping methods multiply the
 * current matrices on each call and do not depend on the planes.
 */
#include "kavu/scene/kavu_frustum.h"

#include "jx_core/stream/jx_stream.h"
#include "kavu/display/kavu_display_view.h"

#include <cmath>

namespace Kavu
{

namespace
{
constexpr f32 kHalfPi = 1.5707964f;

f32 Abs(f32 v)
{
    return KMath::Fabs(v);
}
} // namespace

CKVector3 TransformPointDivide(const CKVector3& p, const CKMatrix4& m)
{
    CKVector4 v = CKVector4(p.x, p.y, p.z, 1.0f).TransformByMatrix4(m);
    // A w of zero is replaced by 1, so such a point comes back undivided instead of as infinities.
    f32 w = v.w != 0.0f ? v.w : 1.0f;
    return CKVector3(v.x / w, v.y / w, v.z / w);
}

CFrustum::CFrustum()
    : m_Aspect(GetDisplayView().m_AspectRatio), m_Near(1.0f), m_Far(1000.0f), m_Unused{0.0f, 0.0f}, m_XScale(1.0f),
      m_YScale(1.0f), m_OrthoLeft(0.0f), m_OrthoTop(0.0f), m_OrthoRight(1.0f), m_OrthoBottom(1.0f), m_Orthographic(0),
      m_YScaleFromDisplay(1), m_ProjectionDirty(1), m_ClipPlane(0.0f, 0.0f, 1.0f, 0.0f), m_ClipEnabled(0),
      m_ReflectionPlane(0.0f, 0.0f, 1.0f, 0.0f), m_ReflectionEnabled(0), m_FovY(kHalfPi)
{
    // Derived in the body because it needs both m_FovY and m_Aspect. No matrix or plane is built
    // here.
    m_FovX = HorizontalFromVerticalFov(m_FovY);
}

bool CFrustum::Save(CKStream* stream)
{
    return KStreamWriteFloat(stream, m_FovX) && KStreamWriteFloat(stream, m_FovY) &&
           KStreamWriteFloat(stream, m_Near) && KStreamWriteFloat(stream, m_Far) &&
           KStreamWriteFloat(stream, m_Unused[0]) && KStreamWriteFloat(stream, m_Unused[1]);
}

bool CFrustum::Load(CKStream* stream)
{
    // All six values are read before one is stored, so a short stream leaves the frustum as it
    // was.
    f32 v[6];
    for (f32& value : v)
    {
        if (!KStreamReadFloat(stream, &value))
            return false;
    }
    m_FovX = v[0];
    m_FovY = v[1];
    m_Near = v[2];
    m_Far = v[3];
    m_Unused[0] = v[4];
    m_Unused[1] = v[5];
    return true;
}

// Also switches back to perspective; the matrix changes at the next UpdateProjection.
void CFrustum::SetFovY(f32 v)
{
    m_FovY = v;
    m_FovX = HorizontalFromVerticalFov(v);
    m_Orthographic = 0;
}

void CFrustum::SetFovX(f32 v)
{
    m_FovX = v;
    m_FovY = VerticalFromHorizontalFov(v);
    m_Orthographic = 0;
}

f32 CFrustum::VerticalFromHorizontalFov(f32 h) const
{
    // The aspect relates the tangents of the half angles, not the angles themselves. With aspect 2
    // and h = pi/2, tan is 1, halved to 0.5, and the result is 2 * atan(0.5) = 0.927, not pi/4.
    return 2.0f * std::atan(std::tan(h * 0.5f) / m_Aspect);
}

f32 CFrustum::HorizontalFromVerticalFov(f32 v) const
{
    return 2.0f * std::atan(std::tan(v * 0.5f) * m_Aspect);
}

void CFrustum::RecomputeFromHorizontalFov()
{
    m_FovY = VerticalFromHorizontalFov(m_FovX);
    UpdateProjection();
}

void CFrustum::SetOrthoBounds(f32 left, f32 top, f32 right, f32 bottom)
{
    m_OrthoLeft = left;
    m_OrthoTop = top;
    m_OrthoRight = right;
    m_OrthoBottom = bottom;
    m_Orthographic = 1;
}

void CFrustum::SetClipPlane(const CKVector4& plane)
{
    m_ClipPlane = plane;
    m_ClipEnabled = 1;
}

void CFrustum::SetReflectionPlane(const CKVector4& plane)
{
    m_ReflectionPlane = plane;
    m_ReflectionEnabled = 1;
}

// Keeps the inverse in step with the matrix. The next UpdateProjection replaces both, so a custom
// matrix lasts only until then.
void CFrustum::SetProjectionMatrix(const CKMatrix4& m)
{
    m_Projection = m;
    CKMatrix4::Invert(m_Projection, m_InverseProjection);
    m_ProjectionDirty = 0;
}

void CFrustum::SetPerspectiveOffCenter(f32 top, f32 bottom, f32 left, f32 right, f32 nearZ, f32 farZ)
{
    CKMatrix4 p;
    for (f32& e : p.m)
    {
        e = 0.0f;
    }
    p(0, 0) = 2.0f * nearZ / (right - left);
    p(1, 1) = 2.0f * nearZ / (top - bottom);
    p(2, 0) = (right + left) / (right - left);
    p(2, 1) = (top + bottom) / (top - bottom);
    p(2, 3) = 1.0f;
    // A far distance near zero selects a projection without a far limit: depth after the divide is
    // 0.9999 - nearZ / z, which approaches 0.9999 and never reaches 1.
    if (farZ < KMATH_EPSILON)
    {
        p(2, 2) = 0.9999f;
        p(3, 2) = -nearZ;
    }
    else
    {
        p(2, 2) = farZ / (farZ - nearZ);
        p(3, 2) = -nearZ * p(2, 2);
    }
    m_Projection = p;
    CKMatrix4::Invert(m_Projection, m_InverseProjection);
}

void CFrustum::UpdateProjection()
{
    // m_YScale is overwritten on each call, so a value set from outside does not last; m_XScale is
    // left alone.
    m_YScale = m_YScaleFromDisplay != 0 ? GetDisplayView().m_VerticalProjectionScale : 1.0f;
    CKMatrix4 p;
    for (f32& e : p.m)
    {
        e = 0.0f;
    }
    if (m_Orthographic != 0)
    {
        // The default bounds, left 0, right 1, top 0 and bottom 1, give x' = 2x - 1 and y' = 1 -
        // 2y, so y runs downwards. This branch returns before the oblique clip, which therefore
        // affects perspective only.
        p(0, 0) = 2.0f / (m_OrthoRight - m_OrthoLeft);
        p(1, 1) = 2.0f / (m_OrthoTop - m_OrthoBottom);
        p(2, 2) = 1.0f / (m_Far - m_Near);
        p(3, 0) = (m_OrthoLeft + m_OrthoRight) / (m_OrthoLeft - m_OrthoRight);
        p(3, 1) = (m_OrthoTop + m_OrthoBottom) / (m_OrthoBottom - m_OrthoTop);
        p(3, 2) = m_Near / (m_Near - m_Far);
        p(3, 3) = 1.0f;
        SetProjectionMatrix(p);
        return;
    }
    f32 t = std::tan(m_FovY * 0.5f);
    p(0, 0) = (m_XScale / t) / m_Aspect;
    p(1, 1) = m_YScale / t;
    p(2, 3) = 1.0f;
    if (m_Far < KMATH_EPSILON)
    {
        p(2, 2) = 0.9999f;
        p(3, 2) = -m_Near;
    }
    else
    {
        // Near 1 and far 1000 give 1.001 and -1.001: depth is 0 at z = 1 and 1 at z = 1000.
        p(2, 2) = m_Far / (m_Far - m_Near);
        p(3, 2) = -m_Near * p(2, 2);
    }
    // The inverse is taken here, before the oblique clip alters the depth column, so
    // m_InverseProjection belongs to the plain projection.
    SetProjectionMatrix(p);
    if (m_ClipEnabled != 0)
    {
        ApplyObliqueClip();
    }
}

// Replaces the depth column so that depth is zero on the clip plane instead of at the near
// distance. The plane is given in world space and m_View carries it into view space, so the view
// must be current.
void CFrustum::ApplyObliqueClip()
{
    const CKVector4& c = m_ClipPlane;
    CKVector3 point;
    // Finds a point on the plane along the first axis whose component is large enough to divide
    // by. For (0, 0, 1, -5) it is (0, 0, 5).
    if (Abs(c.z) > KMATH_EPSILON)
        point = CKVector3(0.0f, 0.0f, -c.w / c.z);
    else if (Abs(c.y) > KMATH_EPSILON)
        point = CKVector3(0.0f, -c.w / c.y, 0.0f);
    else
        point = CKVector3(-c.w / c.x, 0.0f, 0.0f);
    const CKMatrix4& v = m_View;
    // The normal is only rotated, which is right for a view without scale; d is then rebuilt from
    // the transformed point.
    CKVector3 n(c.x * v(0, 0) + c.y * v(1, 0) + c.z * v(2, 0), c.x * v(0, 1) + c.y * v(1, 1) + c.z * v(2, 1),
                c.x * v(0, 2) + c.y * v(1, 2) + c.z * v(2, 2));
    CKVector4 pv = CKVector4(point.x, point.y, point.z, 1.0f).TransformByMatrix4(v);
    f32 d = -(n.x * pv.x + n.y * pv.y + n.z * pv.z);
    // In view space the eye is the origin, where the plane evaluates to d. Making d negative puts
    // the eye on the clipped side, whichever way the caller's normal pointed.
    if (d > 0.0f)
    {
        n = -n;
        d = -d;
    }
    CKMatrix4& p = m_Projection;
    // q is the view-space point that projects to depth 1 at the clip corner the normal points
    // towards. Scaling the plane to give 1 there keeps that corner on the far plane. With near 1,
    // far 1000, n = (0, 0, 1) and d = -5, q.w is 0.001 and s is 1 / 0.995, so the column becomes
    // 1.00503 and -5.02513, the same as a projection with near 5.
    CKVector4 q((KSign(n.x) - p(2, 0)) / p(0, 0), (KSign(n.y) - p(2, 1)) / p(1, 1), 1.0f, (1.0f - p(2, 2)) / p(3, 2));
    f32 s = 1.0f / (n.x * q.x + n.y * q.y + n.z + d * q.w);
    p(0, 2) = n.x * s;
    p(1, 2) = n.y * s;
    p(2, 2) = n.z * s;
    p(3, 2) = d * s;
}

void CFrustum::UpdatePlanes()
{
    // With row vectors each clip coordinate is the point's dot product with one column. The side
    // condition -w <= x thus becomes c3 + c0 >= 0, and x <= w becomes c3 - c0 >= 0, giving planes
    // directly in world space.
    CKMatrix4 m = m_View * m_Projection;
    auto column = [&](int c) { return CKVector4(m(0, c), m(1, c), m(2, c), m(3, c)); };
    CKVector4 c0 = column(0), c1 = column(1), c2 = column(2), c3 = column(3);
    auto add = [](const CKVector4& a, const CKVector4& b, f32 s)
    { return CKVector4(a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w + s * b.w); };
    m_Planes[FRUSTUM_LEFT] = add(c3, c0, 1.0f);
    m_Planes[FRUSTUM_RIGHT] = add(c3, c0, -1.0f);
    m_Planes[FRUSTUM_BOTTOM] = add(c3, c1, 1.0f);
    m_Planes[FRUSTUM_TOP] = add(c3, c1, -1.0f);
    m_Planes[FRUSTUM_NEAR] = add(c3, c2, 1.0f);
    m_Planes[FRUSTUM_FAR] = add(c3, c2, -1.0f);
    for (u32 i = 0; i < FRUSTUM_PLANE_COUNT; ++i)
    {
        CKVector4& pl = m_Planes[i];
        f32 length = CKVector3(pl.x, pl.y, pl.z).Length();
        // Unit normals make plane values true distances, which the sphere test compares with a
        // radius. A plane without a normal is left undivided.
        if (length != 0.0f)
        {
            pl = CKVector4(pl.x / length, pl.y / length, pl.z / length, pl.w / length);
        }
        m_AbsolutePlanes[i] = CKVector4(Abs(pl.x), Abs(pl.y), Abs(pl.z), 0.0f);
    }
}

void CFrustum::UpdateView(const CKMatrix4x3& world, bool flip)
{
    CKVector3 ax(world.m[0], world.m[1], world.m[2]);
    CKVector3 ay(world.m[3], world.m[4], world.m[5]);
    CKVector3 az(world.m[6], world.m[7], world.m[8]);
    CKVector3 position = world.GetTranslation();
    // One axis is reversed in either case, so the view has the opposite handedness to the node's
    // matrix.
    if (flip)
        az = -az;
    else
        ax = -ax;
    CKMatrix4& v = m_View;
    // Writes the axes as columns and the negated dot products as translation. This inverts the
    // world matrix only if its axes are orthogonal and of unit length.
    for (int i = 0; i < 3; ++i)
    {
        v(i, 0) = ax[i];
        v(i, 1) = ay[i];
        v(i, 2) = az[i];
        v(i, 3) = 0.0f;
    }
    v(3, 0) = -ax.Dot(position);
    v(3, 1) = -ay.Dot(position);
    v(3, 2) = -az.Dot(position);
    v(3, 3) = 1.0f;
    if (m_ReflectionEnabled != 0)
    {
        const CKVector4& r = m_ReflectionPlane;
        // Mirrors points in the plane, whose normal must have unit length. For (0, 0, 1, -5) z
        // becomes 10 - z, so 3 maps to 7.
        f32 a = r.x, b = r.y, c = r.z, d = r.w;
        CKMatrix4 reflect;
        const f32 rows[16] = {1 - 2 * a * a, -2 * a * b, -2 * a * c,    0, -2 * a * b, 1 - 2 * b * b, -2 * b * c, 0,
                              -2 * a * c,    -2 * b * c, 1 - 2 * c * c, 0, -2 * a * d, -2 * b * d,    -2 * c * d, 1};
        for (int i = 0; i < 16; ++i)
        {
            reflect.m[i] = rows[i];
        }
        CKMatrix4 cameraWorld;
        // The camera is mirrored in world space and inverted back into a view. If the view cannot
        // be inverted it stays unmirrored.
        if (CKMatrix4::Invert(v, cameraWorld))
        {
            CKMatrix4::Invert(cameraWorld * reflect, v);
        }
        // Clips away what lies on the mirrored eye's side of the mirror. This overwrites a plane
        // given to SetClipPlane, and clipping stays on after DisableReflectionPlane until
        // DisableClipPlane. The projection is rebuilt now because the oblique clip needs the new
        // view and UpdatePlanes needs the result.
        m_ClipPlane = m_ReflectionPlane;
        m_ClipEnabled = 1;
        UpdateProjection();
    }
    UpdatePlanes();
}

bool CFrustum::IsAabbVisible(const CAabb& box) const
{
    CKVector3 lo = box.GetMin(), hi = box.GetMax();
    for (const CKVector4& p : m_Planes)
    {
        // Takes the box corner farthest along the plane's normal; if even that is behind, the
        // whole box is. A box outside the frustum but not wholly behind a single plane still
        // counts as visible.
        f32 x = p.x >= 0.0f ? hi.x : lo.x;
        f32 y = p.y >= 0.0f ? hi.y : lo.y;
        f32 z = p.z >= 0.0f ? hi.z : lo.z;
        if (p.x * x + p.y * y + p.z * z + p.w < 0.0f)
            return false;
    }
    return true;
}

EAabbClass CFrustum::ClassifyAabb(const CAabb& box) const
{
    CKVector3 lo = box.GetMin(), hi = box.GetMax();
    for (const CKVector4& p : m_Planes)
    {
        CKVector3 positive(p.x >= 0.0f ? hi.x : lo.x, p.y >= 0.0f ? hi.y : lo.y, p.z >= 0.0f ? hi.z : lo.z);
        CKVector3 negative(p.x >= 0.0f ? lo.x : hi.x, p.y >= 0.0f ? lo.y : hi.y, p.z >= 0.0f ? lo.z : hi.z);
        if (p.x * positive.x + p.y * positive.y + p.z * positive.z + p.w < 0.0f)
            return AABB_OUTSIDE;
        // Returns at the first plane the box straddles, without trying the later ones, so
        // intersecting means not fully inside rather than proven overlap.
        if (p.x * negative.x + p.y * negative.y + p.z * negative.z + p.w < 0.0f)
            return AABB_INTERSECTING;
    }
    return AABB_INSIDE;
}

bool CFrustum::TestAabb(const CAabb& box, bool& visible) const
{
    const CKVector3& c = box.m_Centre;
    const CKVector3& h = box.m_HalfSize;
    for (u32 i = 0; i < FRUSTUM_PLANE_COUNT; ++i)
    {
        const CKVector4& p = m_Planes[i];
        const CKVector4& a = m_AbsolutePlanes[i];
        f32 distance = p.x * c.x + p.y * c.y + p.z * c.z + p.w;
        // The box's reach along the normal: (0.6, 0, 0.8) with half size (1, 1, 1) gives 1.4. On
        // success visible is left untouched, so the caller must set it beforehand.
        f32 radius = a.x * h.x + a.y * h.y + a.z * h.z;
        if (distance < -radius)
        {
            visible = false;
            return false;
        }
    }
    return true;
}

bool CFrustum::IsSphereVisible(const CKVector3& centre, f32 radius) const
{
    for (const CKVector4& p : m_Planes)
    {
        if (p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w < -radius)
            return false;
    }
    return true;
}

CKVector4 CFrustum::ClipOf(const CKVector3& position) const
{
    return CKVector4(position.x, position.y, position.z, 1.0f).TransformByMatrix4(m_View * m_Projection);
}

void CFrustum::ProjectToViewport(CKVector3& out, const CKVector3& position) const
{
    CKVector4 clip = ClipOf(position);
    // Clip y points up and viewport y down, hence the subtraction: clip (1, 1, z, 2) gives x 0.75
    // and y 0.25. z is not divided by w.
    out = CKVector3(clip.x / clip.w * 0.5f + 0.5f, 0.5f - clip.y / clip.w * 0.5f, clip.z);
}

void CFrustum::ProjectToScreen(CKVector3& out, const CKVector3& position) const
{
    const SViewport& viewport = GetDisplayView().m_Viewport;
    ProjectToViewport(out, position);
    // Relative to the viewport's corner; m_X and m_Y are not added.
    out.x *= f32(viewport.m_Width);
    out.y *= f32(viewport.m_Height);
}

void CFrustum::ScreenToWorldDirection(CKVector3& out, const CKVector2& pixel) const
{
    const SViewport& vp = GetDisplayView().m_Viewport;
    // Maps the pixel to -1..1: with m_X 0 and width 800, pixel 600 gives 0.5. The direction runs
    // from the unprojected point at depth 0 to the one at depth 1.
    f32 x = 2.0f * (pixel.x - f32(vp.m_X)) / f32(vp.m_Width) - 1.0f;
    f32 y = -(2.0f * (pixel.y - f32(vp.m_Y)) / f32(vp.m_Height) - 1.0f);
    CKMatrix4 inverse;
    CKMatrix4::Invert(m_View * m_Projection, inverse);
    out = TransformPointDivide(CKVector3(x, y, 1.0f), inverse) - TransformPointDivide(CKVector3(x, y, 0.0f), inverse);
    out.Normalize();
}

void CFrustum::GetCorners(CKVector3 out[8]) const
{
    // The four corners at depth 0 come first, with x changing fastest; CAabb::GetCorner numbers
    // its corners with z fastest.
    static const CKVector3 kClip[8] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                       {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
    CKMatrix4 inverse;
    CKMatrix4::Invert(m_View * m_Projection, inverse);
    for (int i = 0; i < 8; ++i)
    {
        out[i] = TransformPointDivide(kClip[i], inverse);
    }
}

} // namespace Kavu
