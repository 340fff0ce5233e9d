// Kavu::CFrustum: the projection parameters, view and projection matrices,
// the six clip planes and two optional planes (a user clip plane that makes
// the near plane oblique, and a reflection plane for planar mirrors), with
// the visibility tests and screen projections built on them.
//
// Row vectors on the left of 4x4 matrices, left-handed clip space with depth
// 0 to 1, angles in radians. Planes (a, b, c, d) have inward normals, in the
// order left, right, bottom, top, near, far.
//
// Record: f32 horizontal fov, f32 vertical fov, f32 near, f32 far, two f32
// kept for the file's sake.
#pragma once

#include "jx_core/math/jx_math_vector.h"
#include "kavu/resource/kavu_base.h"
#include "kavu/scene/kavu_aabb.h"

namespace Kavu
{

enum : u32
{
    CLASS_TAG_FRUSTUM = 'KFRU',
};

enum EFrustumPlane : u32
{
    FRUSTUM_LEFT,
    FRUSTUM_RIGHT,
    FRUSTUM_BOTTOM,
    FRUSTUM_TOP,
    FRUSTUM_NEAR,
    FRUSTUM_FAR,
    FRUSTUM_PLANE_COUNT
};

enum EAabbClass : u32
{
    AABB_OUTSIDE = 0,
    AABB_INSIDE = 1,
    AABB_INTERSECTING = 2,
};

// 1, -1 or 0.
inline f32 KSign(f32 x)
{
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}
// Point by a 4x4 matrix with the w divide.
CKVector3 TransformPointDivide(const CKVector3& p, const CKMatrix4& m);

class CFrustum : public CBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_FRUSTUM;

    // Aspect from the display; near 1, far 1000, vertical fov pi/2.
    CFrustum();
    CFrustum(const CFrustum& other) = default;
    CFrustum& operator=(const CFrustum& other) = default;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CBase::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    virtual const char* GetClassName() const { return "CFrustum"; }

    f32 GetFovY() const { return m_FovY; }
    void SetFovY(f32 v);
    f32 GetFovX() const { return m_FovX; }
    void SetFovX(f32 v);
    f32 VerticalFromHorizontalFov(f32 h) const;
    f32 HorizontalFromVerticalFov(f32 v) const;
    void RecomputeFromHorizontalFov();
    void SetOrthoBounds(f32 left, f32 top, f32 right, f32 bottom);
    void SetClipPlane(const CKVector4& plane);
    void SetReflectionPlane(const CKVector4& plane);
    void DisableClipPlane() { m_ClipEnabled = 0; }
    void DisableReflectionPlane() { m_ReflectionEnabled = 0; }
    void SetViewMatrix(const CKMatrix4& m) { m_View = m; }
    const CKMatrix4& GetViewMatrix() const { return m_View; }
    void SetProjectionMatrix(const CKMatrix4& m);
    const CKMatrix4& GetProjectionMatrix() const { return m_Projection; }
    const CKMatrix4& GetInverseProjection() const { return m_InverseProjection; }
    f32 GetAspect() const { return m_Aspect; }
    void SetAspect(f32 aspect) { m_Aspect = aspect; }
    void SetPerspectiveOffCenter(f32 top, f32 bottom, f32 left, f32 right, f32 nearZ, f32 farZ);

    void UpdateProjection();
    void UpdatePlanes();
    void UpdateView(const CKMatrix4x3& world, bool flip);

    bool IsAabbVisible(const CAabb& box) const;
    EAabbClass ClassifyAabb(const CAabb& box) const;
    // Clears visible and answers false when the box is outside a plane.
    bool TestAabb(const CAabb& box, bool& visible) const;
    bool IsSphereVisible(const CKVector3& centre, f32 radius) const;
    // Pixels of the display's viewport (y down), and z of clip space.
    void ProjectToScreen(CKVector3& out, const CKVector3& position) const;
    // The same in 0..1 of the viewport.
    void ProjectToViewport(CKVector3& out, const CKVector3& position) const;
    void ScreenToWorldDirection(CKVector3& out, const CKVector2& pixel) const;
    void GetCorners(CKVector3 out[8]) const;
    const CKVector4& GetPlane(u32 index) const { return m_Planes[index]; }
    const CKVector4& GetAbsolutePlane(u32 index) const { return m_AbsolutePlanes[index]; }

    f32 m_Aspect;
    f32 m_Near;
    f32 m_Far;
    f32 m_Unused[2];
    f32 m_XScale;
    f32 m_YScale;
    f32 m_OrthoLeft, m_OrthoTop, m_OrthoRight, m_OrthoBottom;
    u8 m_Orthographic;
    u8 m_YScaleFromDisplay;
    CKMatrix4 m_View;
    CKMatrix4 m_Projection;
    CKMatrix4 m_InverseProjection;
    u8 m_ProjectionDirty;
    CKVector4 m_Planes[FRUSTUM_PLANE_COUNT];
    CKVector4 m_AbsolutePlanes[FRUSTUM_PLANE_COUNT];
    CKVector4 m_ClipPlane;
    u8 m_ClipEnabled;
    CKVector4 m_ReflectionPlane;
    u8 m_ReflectionEnabled;
    f32 m_FovY;
    f32 m_FovX;

private:
    void ApplyObliqueClip();
    CKVector4 ClipOf(const CKVector3& position) const;
};

} // namespace Kavu
