// Boxes, frustums and cameras against hand-computed matrices and points.
#include "tests/support/scene_test_support.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/display/kavu_display_view.h"
#include "kavu/scene/kavu_camera.h"

#include <cmath>
#include <cstring>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Checks boxes, frustums and cameras against values worked out by hand. Most frustum tests start
// from Unit(), a frustum with simple planes, then change one thing, call the matching update
// method and read the matrices or visibility answers. The display view is global and feeds aspect,
// vertical scale and viewport into the results, so tests that depend on it hold a DisplayScope.
// Points are row vectors, so translation sits in row 3 of a matrix. The camera test comes last and
// drives a frustum through the camera's settings, flip flag, copies and saved record.
constexpr f32 kFrustumPi = 3.14159265f;

// A display of the given aspect and a 1280 x 720 viewport while it lives.
class DisplayScope
{
public:
    // The old values are taken in the initialiser list, before the body overwrites them. The
    // vertical scale is saved although it is not changed here, because a test may change it while
    // the scope lives.
    explicit DisplayScope(f32 aspect = 1.0f)
        : m_SavedAspect(GetDisplayView().m_AspectRatio), m_SavedScale(GetDisplayView().m_VerticalProjectionScale),
          m_SavedViewport(GetDisplayView().m_Viewport)
    {
        GetDisplayView().m_AspectRatio = aspect;
        GetDisplayView().m_Viewport = SViewport{0, 0, 1280, 720, 0.0f, 1.0f, aspect};
    }
    // Runs even when an ASSERT leaves the test early, so a failure does not pass a changed display
    // on to later tests.
    ~DisplayScope()
    {
        GetDisplayView().m_AspectRatio = m_SavedAspect;
        GetDisplayView().m_VerticalProjectionScale = m_SavedScale;
        GetDisplayView().m_Viewport = m_SavedViewport;
    }

private:
    f32 m_SavedAspect;
    f32 m_SavedScale;
    SViewport m_SavedViewport;
};

CAabb Box(CKVector3 centre, CKVector3 half)
{
    CAabb b;
    b.m_Centre = centre;
    b.m_HalfSize = half;
    return b;
}

TEST(Aabb, EmptyBoxCornersContainmentAndGrowth)
{
    CAabb box;
    u32 bits;
    // Compares the bits, not a rounded value, so the exact marker of an empty box is pinned. Its
    // sign bit is set: an empty box has a negative half size, which no real box has.
    std::memcpy(&bits, &box.m_HalfSize.x, 4);
    EXPECT_EQ(bits, 0xFEFFFFFFu);
    EXPECT_TRUE(box.IsEmpty());
    box.AddPoint(CKVector3(1, 2, 3));
    EXPECT_TRUE(Near(box.m_Centre, CKVector3(1, 2, 3)));
    EXPECT_TRUE(Near(box.m_HalfSize, CKVector3(0, 0, 0)));
    // The box now spans (-1, 0, 3) to (1, 2, 7), so its centre moves to (0, 1, 5) and its half
    // size becomes (1, 1, 2).
    box.AddPoint(CKVector3(-1, 0, 7));
    EXPECT_TRUE(Near(box.GetMin(), CKVector3(-1, 0, 3)));
    EXPECT_TRUE(Near(box.GetMax(), CKVector3(1, 2, 7)));
    // Corner bits: 4 x, 2 y, 1 z take the maximum.
    EXPECT_TRUE(Near(box.GetCorner(4), CKVector3(1, 0, 3)));
    EXPECT_TRUE(Near(box.GetCorner(3), CKVector3(-1, 2, 7)));
    // An index above 7 gives the minimum corner and is not masked: 9 & 7 would be 1, which takes
    // the maximum z.
    EXPECT_TRUE(Near(box.GetCorner(9), box.GetMin()));
    EXPECT_TRUE(box.ContainsPoint(CKVector3(1, 2, 7))); // on the faces
    EXPECT_FALSE(box.ContainsPoint(CKVector3(1.01f, 1, 5)));
    CAabb other = Box(CKVector3(10, 0, 0), CKVector3(1, 1, 1));
    box.AddAabb(other);
    // The other box spans 9..11 in x and -1..1 in y and z, so only the maximum x grows; y and z
    // keep 2 and 7.
    EXPECT_TRUE(Near(box.GetMax(), CKVector3(11, 2, 7)));
    // A quarter turn about z swaps the x and y half sizes.
    CKQuaternion q;
    q.SetAxisAngle(CKVector3(0, 0, 1), kFrustumPi / 2);
    EXPECT_TRUE(Near(CAabb::RotateHalfSize(CKVector3(1, 2, 3), q.ToMatrix4x3()), CKVector3(2, 1, 3)));

    CKMemoryFile file;
    ASSERT_TRUE(file.Create(64, eReadWrite, KFILE_FLAG_SWAPPED, "box"));
    ASSERT_TRUE(box.Write(&file));
    // Centre and half size, three floats each: 6 * 4 = 24 bytes.
    EXPECT_EQ(file.GetFileSize(), 24u);
    ASSERT_TRUE(file.Seek(0));
    CAabb back;
    ASSERT_TRUE(back.Read(&file));
    EXPECT_TRUE(Near(back.m_Centre, box.m_Centre) && Near(back.m_HalfSize, box.m_HalfSize));
}

TEST(Frustum, DefaultsAndFieldsOfView)
{
    DisplayScope display(16.0f / 9.0f);
    CFrustum f;
    EXPECT_EQ(f.m_Near, 1.0f);
    EXPECT_EQ(f.m_Far, 1000.0f);
    EXPECT_FLOAT_EQ(f.GetFovY(), kFrustumPi / 2);
    // The vertical half angle is pi/4 with tangent 1, so the horizontal half angle's tangent is
    // the aspect itself, 16/9.
    EXPECT_NEAR(f.GetFovX(), 2.0f * std::atan(16.0f / 9.0f), 1e-5f);
    f.SetAspect(1.0f);
    f.SetOrthoBounds(0, 0, 1, 1);
    // Called after SetOrthoBounds on purpose: setting a field of view must bring the frustum back
    // to perspective, as the check of m_Orthographic shows.
    f.SetFovX(kFrustumPi / 2);
    EXPECT_FLOAT_EQ(f.GetFovY(), kFrustumPi / 2);
    EXPECT_EQ(f.m_Orthographic, 0);

    CKMemoryFile file;
    ASSERT_TRUE(file.Create(64, eReadWrite, KFILE_FLAG_NATIVE, "frustum"));
    ASSERT_TRUE(f.Save(&file));
    EXPECT_EQ(file.GetFileSize(), 24u);
    ASSERT_TRUE(file.Seek(0));
    CFrustum back;
    ASSERT_TRUE(back.Load(&file));
    // A new frustum on this 16:9 display would answer 2 * atan(16/9), so pi/2 can only come from
    // the record.
    EXPECT_FLOAT_EQ(back.GetFovX(), kFrustumPi / 2);
    EXPECT_FLOAT_EQ(back.m_Far, 1000.0f);
}

TEST(Frustum, ProjectionMatrices)
{
    DisplayScope display;
    CFrustum f;
    f.UpdateProjection();
    CKMatrix4 expected;
    // A default CKMatrix4 is the identity, as the inverse check below relies on, so the diagonal
    // has to be cleared too.
    for (f32& e : expected.m)
        e = 0.0f;
    expected(0, 0) = 1.0f;
    expected(1, 1) = 1.0f;
    // With near 1 and far 1000 the depth terms are far / (far - near) and -near * far / (far -
    // near). The 1 at (2, 3) copies view z into w for the divide.
    expected(2, 2) = 1000.0f / 999.0f;
    expected(3, 2) = -1000.0f / 999.0f;
    expected(2, 3) = 1.0f;
    EXPECT_TRUE(NearMatrix(f.GetProjectionMatrix(), expected));
    EXPECT_TRUE(NearMatrix(f.GetProjectionMatrix() * f.GetInverseProjection(), CKMatrix4()));
    EXPECT_EQ(f.m_ProjectionDirty, 0);
    // Depth 0 at the near plane, 1 at the far plane.
    CKVector3 atNear = TransformPointDivide(CKVector3(0, 0, 1), f.GetProjectionMatrix());
    CKVector3 atFar = TransformPointDivide(CKVector3(0, 0, 1000), f.GetProjectionMatrix());
    EXPECT_NEAR(atNear.z, 0.0f, 1e-5f);
    EXPECT_NEAR(atFar.z, 1.0f, 1e-5f);

    // A far distance of 0 selects a projection without a far plane: the z scale is fixed at 0.9999
    // and the offset is -near. The fields are written directly while the dirty flag is 0, so
    // UpdateProjection must rebuild whatever the flag says.
    f.m_Far = 0.0f;
    f.m_Near = 2.0f;
    f.UpdateProjection();
    EXPECT_FLOAT_EQ(f.GetProjectionMatrix()(2, 2), 0.9999f);
    EXPECT_FLOAT_EQ(f.GetProjectionMatrix()(3, 2), -2.0f);

    // Orthographic bounds left 0, top 0, right 4, bottom 2, depth 1..11.
    f.m_Near = 1.0f;
    f.m_Far = 11.0f;
    f.SetOrthoBounds(0, 0, 4, 2);
    f.UpdateProjection();
    const CKMatrix4& o = f.GetProjectionMatrix();
    // The x scale is 2 / (4 - 0) = 0.5 and the y scale 2 / (0 - 2) = -1. With the offsets below, x
    // = 0..4 maps to -1..1 and y = 0..2 to 1..-1, so y runs downwards. Depth is (z - 1) / 10.
    EXPECT_FLOAT_EQ(o(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(o(1, 1), -1.0f);
    EXPECT_FLOAT_EQ(o(2, 2), 0.1f);
    EXPECT_FLOAT_EQ(o(3, 0), -1.0f);
    EXPECT_FLOAT_EQ(o(3, 1), 1.0f);
    EXPECT_FLOAT_EQ(o(3, 2), -0.1f);
    EXPECT_FLOAT_EQ(o(3, 3), 1.0f);

    // Off-centre: a symmetric volume gives the centred matrix.
    CFrustum g;
    // The extents are 2 wide and 2 high at near distance 1, so both scales are 2 * 1 / 2 = 1. The
    // first pair is passed as 1, -1 and still gives a positive x scale.
    g.SetPerspectiveOffCenter(1, -1, -1, 1, 1, 1000);
    EXPECT_TRUE(NearMatrix(g.GetProjectionMatrix(), expected));
    // The display's vertical scale reaches P11.
    GetDisplayView().m_VerticalProjectionScale = 2.0f;
    CFrustum h;
    h.UpdateProjection();
    EXPECT_FLOAT_EQ(h.GetProjectionMatrix()(1, 1), 2.0f);
    h.m_YScaleFromDisplay = 0;
    h.UpdateProjection();
    EXPECT_FLOAT_EQ(h.GetProjectionMatrix()(1, 1), 1.0f);
}

// Identity view, aspect 1, vertical fov pi/2: left plane x + z >= 0,
// right z - x >= 0, bottom y + z >= 0, top z - y >= 0.
CFrustum Unit()
{
    CFrustum f;
    // Fixes the aspect whatever the display holds, so a test can use this frustum without a
    // DisplayScope. The planes are updated last, after the projection.
    f.SetAspect(1.0f);
    f.UpdateProjection();
    f.UpdatePlanes();
    return f;
}

TEST(Frustum, PlanesAndVisibilityTests)
{
    CFrustum f = Unit();
    const f32 r = 1.0f / std::sqrt(2.0f);
    EXPECT_TRUE(Near(CKVector3(f.GetPlane(FRUSTUM_LEFT).x, f.GetPlane(FRUSTUM_LEFT).y, f.GetPlane(FRUSTUM_LEFT).z),
                     CKVector3(r, 0, r)));
    EXPECT_NEAR(f.GetPlane(FRUSTUM_TOP).y, -r, 1e-6f);
    // The absolute plane holds the components without sign. Its dot product with a half size gives
    // a box's reach along the plane normal.
    EXPECT_NEAR(f.GetAbsolutePlane(FRUSTUM_TOP).y, r, 1e-6f);

    struct
    {
        CAabb m_Box;
        bool m_Visible;
        EAabbClass m_Class;
    } cases[] = {
        {Box(CKVector3(0, 0, 10), CKVector3(1, 1, 1)), true, AABB_INSIDE},
        {Box(CKVector3(-20, 0, 10), CKVector3(1, 1, 1)), false, AABB_OUTSIDE},
        {Box(CKVector3(-10, 0, 10), CKVector3(1, 1, 1)), true, AABB_INTERSECTING},
        {Box(CKVector3(0, 0, -10), CKVector3(1, 1, 1)), false, AABB_OUTSIDE},
        {Box(CKVector3(0, 0, 2000), CKVector3(1, 1, 1)), false, AABB_OUTSIDE},
        // Straddles the left plane, fully outside the right one tested later.
        {Box(CKVector3(5, 0, -4), CKVector3(1, 1, 1)), false, AABB_INTERSECTING},
    };
    for (const auto& c : cases)
    {
        const CKVector3& at = c.m_Box.m_Centre;
        // Leaving out the factor 1 / sqrt 2, a unit box reaches 2 across the left plane. At (-20,
        // 0, 10), x + z = -10, so it is outside; at (-10, 0, 10) it is 0, so the box straddles. At
        // (5, 0, -4) it is 1, and ClassifyAabb answers intersecting there although the box is not
        // visible: that answer does not promise visibility.
        EXPECT_EQ(f.IsAabbVisible(c.m_Box), c.m_Visible) << at.x << " " << at.z;
        EXPECT_EQ(f.ClassifyAabb(c.m_Box), c.m_Class) << at.x << " " << at.z;
        // Starts as true so that the hidden cases prove TestAabb writes its second result as well
        // as returning it.
        bool visible = true;
        EXPECT_EQ(f.TestAabb(c.m_Box, visible), c.m_Visible) << at.x << " " << at.z;
        EXPECT_EQ(visible, c.m_Visible);
    }
    // A box whose face lies exactly on the far plane is not outside.
    const CKVector4& far = f.GetPlane(FRUSTUM_FAR);
    ASSERT_EQ(far.z, -1.0f);
    // Built from the plane's own w, not from 1000, so that rounding in the plane cannot open a
    // gap. The nearest face then lies at distance exactly 0, which the ASSERT confirms first.
    CAabb touching = Box(CKVector3(0, 0, far.w + 1.0f), CKVector3(1, 1, 1));
    ASSERT_EQ(far.z * touching.GetMin().z + far.w, 0.0f);
    EXPECT_TRUE(f.IsAabbVisible(touching));
    EXPECT_EQ(f.ClassifyAabb(touching), AABB_INTERSECTING);
    bool touchingVisible = true;
    EXPECT_TRUE(f.TestAabb(touching, touchingVisible));
    EXPECT_TRUE(touchingVisible);
    EXPECT_TRUE(f.IsSphereVisible(CKVector3(0, 0, 10), 1));
    EXPECT_FALSE(f.IsSphereVisible(CKVector3(-20, 0, 10), 5));
    EXPECT_TRUE(f.IsSphereVisible(CKVector3(-20, 0, 10), 8)); // (x + z) / sqrt 2 = -7.07
}

TEST(Frustum, ScreenProjectionsAndCorners)
{
    DisplayScope display;
    CFrustum f = Unit();
    CKVector3 out;
    f.ProjectToViewport(out, CKVector3(0, 0, 10));
    // Passing out.z back in leaves depth out of the comparison; only the position is checked.
    EXPECT_TRUE(Near(out, CKVector3(0.5f, 0.5f, out.z)));
    f.ProjectToViewport(out, CKVector3(5, 5, 10));
    // x / z = y / z = 0.5, which maps to (0.5 + 1) / 2 = 0.75 across and (1 - 0.5) / 2 = 0.25
    // down. On the 1280 x 720 viewport that is pixel (960, 180).
    EXPECT_TRUE(Near(CKVector3(out.x, out.y, 0), CKVector3(0.75f, 0.25f, 0)));
    f.ProjectToScreen(out, CKVector3(5, 5, 10));
    EXPECT_TRUE(Near(CKVector3(out.x, out.y, 0), CKVector3(960, 180, 0)));
    CKVector3 dir;
    f.ScreenToWorldDirection(dir, CKVector2(640, 360));
    EXPECT_TRUE(Near(dir, CKVector3(0, 0, 1)));
    // The top right pixel lies on both the right and top planes, so x = y = z before normalising.
    f.ScreenToWorldDirection(dir, CKVector2(1280, 0));
    EXPECT_TRUE(Near(dir, CKVector3(1, 1, 1) * (1.0f / std::sqrt(3.0f))));
    CKVector3 corners[8];
    f.GetCorners(corners);
    for (int i = 0; i < 8; ++i)
    {
        f.ProjectToViewport(out, corners[i]);
        // Bit 0 of a corner index picks the right side and bit 1 the bottom. Bit 2 picks the far
        // plane, which the z comparison after the loop checks.
        EXPECT_NEAR(out.x, (i & 1) != 0 ? 1.0f : 0.0f, 1e-3f) << i;
        EXPECT_NEAR(out.y, (i & 2) != 0 ? 0.0f : 1.0f, 1e-3f) << i;
    }
    EXPECT_GT(corners[4].z, corners[0].z * 100);
}

TEST(Frustum, ObliqueClipMakesTheClipPlaneTheNearPlane)
{
    CFrustum f = Unit();
    f.SetClipPlane(CKVector4(0, 0, 1, -5)); // z = 5, facing the camera's view
    f.UpdateProjection();
    for (CKVector3 p : {CKVector3(0, 0, 5), CKVector3(3, -2, 5)})
    {
        // No divide here: the sign of clip.z alone tells which side of the clip plane a point is
        // on, since w is the positive view depth.
        CKVector4 clip = CKVector4(p.x, p.y, p.z, 1).TransformByMatrix4(f.GetProjectionMatrix());
        EXPECT_NEAR(clip.z, 0.0f, 1e-4f);
    }
    CKVector4 behind = CKVector4(0, 0, 4, 1).TransformByMatrix4(f.GetProjectionMatrix());
    CKVector4 beyond = CKVector4(0, 0, 6, 1).TransformByMatrix4(f.GetProjectionMatrix());
    EXPECT_LT(behind.z, 0.0f);
    EXPECT_GT(beyond.z, 0.0f);
    // x and y columns are untouched.
    EXPECT_FLOAT_EQ(f.GetProjectionMatrix()(0, 0), 1.0f);
    // w must still be the view depth, or the perspective divide would change along with the near
    // plane.
    EXPECT_FLOAT_EQ(f.GetProjectionMatrix()(2, 3), 1.0f);
}

TEST(Frustum, ViewFromTheWorldMatrixAndReflection)
{
    CFrustum f = Unit();
    CKMatrix4x3 world;
    world.SetTranslation(CKVector3(0, 0, 10));
    f.UpdateView(world, false);
    // Without flip the view x axis is the node's negated x axis.
    CKVector4 v = CKVector4(1, 2, 13, 1).TransformByMatrix4(f.GetViewMatrix());
    EXPECT_TRUE(Near(CKVector3(v.x, v.y, v.z), CKVector3(-1, 2, 3)));
    f.UpdateView(world, true);
    v = CKVector4(1, 2, 13, 1).TransformByMatrix4(f.GetViewMatrix());
    EXPECT_TRUE(Near(CKVector3(v.x, v.y, v.z), CKVector3(1, 2, -3)));

    // A mirror z = 0: the view sees every point as its reflection.
    CFrustum plain = Unit(), mirrored = Unit();
    plain.UpdateView(world, false);
    // The plane is set before UpdateView, which builds the reflected view matrix.
    mirrored.SetReflectionPlane(CKVector4(0, 0, 1, 0));
    mirrored.UpdateView(world, false);
    for (CKVector3 p : {CKVector3(1, 2, 3), CKVector3(-4, 0, -7)})
    {
        CKVector4 seen = CKVector4(p.x, p.y, p.z, 1).TransformByMatrix4(mirrored.GetViewMatrix());
        CKVector4 image = CKVector4(p.x, p.y, -p.z, 1).TransformByMatrix4(plain.GetViewMatrix());
        EXPECT_TRUE(Near(CKVector3(seen.x, seen.y, seen.z), CKVector3(image.x, image.y, image.z)));
    }
    // The mirror plane has also become the clip plane, so what lies behind the mirror is cut away.
    EXPECT_EQ(mirrored.m_ClipEnabled, 1);
    EXPECT_TRUE(mirrored.m_ClipPlane == CKVector4(0, 0, 1, 0));
}

TEST(Camera, UpdateLookAtCopiesAndDepth)
{
    DisplayScope display;
    CCameraEx camera;
    EXPECT_TRUE(camera.NeedsUpdate());
    EXPECT_TRUE(camera.IsKindOf('KCAB'));
    EXPECT_FALSE(camera.IsKindOf('KFRU'));
    // "xfov" writes the horizontal field of view; Update derives the rest.
    ASSERT_TRUE(camera.GetSettings().SetFloat(KCRC32String("xfov"), kFrustumPi / 2));
    camera.SetPosition(CKVector3(0, -10, 0));
    // Set to true first so that the check after LookAt shows its last argument overwriting the
    // flip flag.
    camera.SetFlip(true);
    camera.LookAt(CKVector3(0, 0, 0), 1, false);
    EXPECT_FALSE(camera.IsFlipped());
    camera.Update(0.016f);
    EXPECT_FLOAT_EQ(camera.GetFrustum().GetFovY(), kFrustumPi / 2);
    // The camera stands at y = -10 and looks along +y, so the point at y = 5 is 15 ahead. Flipping
    // negates the depth at once, without another Update.
    EXPECT_NEAR(camera.GetViewDepth(CKVector3(0, 5, 0)), 15.0f, 1e-4f);
    camera.SetFlip(true);
    EXPECT_NEAR(camera.GetViewDepth(CKVector3(0, 5, 0)), -15.0f, 1e-4f);
    camera.SetFlip(false);

    CCameraEx copy;
    // CopyFrom takes the finished world matrix, so the local one is not dirty, but children must
    // still follow. CopyCamera below leaves that request unset and copies the view matrix without
    // an Update.
    copy.CopyFrom(&camera);
    EXPECT_TRUE(NearMatrix(copy.GetWorldMatrix(), camera.GetWorldMatrix()));
    EXPECT_FALSE(copy.IsLocalDirty());
    EXPECT_TRUE(copy.MustUpdateChildren());
    CCamera snapshot;
    snapshot.CopyCamera(camera);
    EXPECT_FALSE(snapshot.MustUpdateChildren());
    EXPECT_TRUE(NearMatrix(snapshot.GetFrustum().GetViewMatrix(), camera.GetFrustum().GetViewMatrix()));

    // The camera record: node, frustum, flip; the setting survives a load.
    CKMemoryFile file;
    ASSERT_TRUE(file.Create(4096, eReadWrite, KFILE_FLAG_NATIVE, "camera"));
    camera.SetFlip(true);
    ASSERT_TRUE(camera.Save(&file));
    ASSERT_TRUE(file.Seek(0));
    CCameraEx back;
    ASSERT_TRUE(back.Load(&file));
    EXPECT_TRUE(back.IsFlipped());
    EXPECT_FLOAT_EQ(back.GetFrustum().GetFovX(), kFrustumPi / 2);
    // After a load the setting must still write into this camera's own frustum. The new angle is
    // visible at once, with no Update between.
    ASSERT_TRUE(back.GetSettings().SetFloat(KCRC32String("xfov"), 1.0f));
    EXPECT_FLOAT_EQ(back.GetFrustum().GetFovX(), 1.0f);
}

} // namespace
