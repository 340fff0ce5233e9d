/*
 * Fits an orthographic light camera to a slice of the view for each cascade, draws the casters
 * into that cascade's quarter of the atlas and packs the values shaders need to sample it.
 * UpdateCamera fits the current cascade, then Render draws it between BeginRender and EndRender.
 * The cascades share m_Camera, so one has to be drawn before the next is fitted;
 * m_CascadeProjections keeps each result for UpdateShadowInfo. The scene box must be grown before
 * the fit, as it supplies near and far. The KavuDx9 class adds the device surfaces.
 */
#include "kavu/shadow/kavu_global_shadow.h"

#include "host/gfx/device.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/shadow/kavu_depth_shadow_context.h"
#include "kavu/texture/kavu_texture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace Kavu
{

namespace
{

struct SCascadeTriangle
{
    CKVector3 v[3];
};

// The box's 12 triangles as corner triples.
constexpr u8 CASCADE_BOX_TRIANGLES[12][3] = {{0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}, {0, 2, 4}, {2, 4, 6},
                                             {1, 3, 5}, {3, 5, 7}, {0, 1, 4}, {1, 4, 5}, {2, 3, 6}, {3, 6, 7}};

f32 CoordinateOf(const CKVector3& p, u32 axis)
{
    return axis == 0 ? p.x : p.y;
}

// Interpolates all three coordinates, so the new corner has the right z for the near and far
// search. The inside point is strictly off the plane and the outside one is not, so the divisor is
// never zero. With inside x 3, outside x -1 and plane 1, t is (1 - 3) / (-1 - 3) = 0.5.
CKVector3 CrossingPoint(const CKVector3& inside, const CKVector3& outside, u32 axis, f32 plane)
{
    const f32 t = (plane - CoordinateOf(inside, axis)) / (CoordinateOf(outside, axis) - CoordinateOf(inside, axis));
    return inside + (outside - inside) * t;
}

// Clips the list against one window plane (keep: sign * (c - plane) > 0).
void ClipCascadeTriangles(std::vector<SCascadeTriangle>& list, u32 axis, f32 plane, f32 sign)
{
    std::vector<SCascadeTriangle> out;
    out.reserve(list.size() * 2);
    for (const SCascadeTriangle& t : list)
    {
        // A corner exactly on the plane counts as outside. A triangle with no corner inside
        // matches none of the branches below and is dropped.
        u32 in[3], outIdx[3], ni = 0, no = 0;
        for (u32 k = 0; k < 3; ++k)
        {
            if (sign * (CoordinateOf(t.v[k], axis) - plane) > 0.0f)
            {
                in[ni++] = k;
            }
            else
            {
                outIdx[no++] = k;
            }
        }
        if (ni == 3)
        {
            out.push_back(t);
        }
        else if (ni == 1)
        {
            // One corner inside: the other two slide along their edges to the plane, leaving one
            // smaller triangle.
            SCascadeTriangle c = t;
            const CKVector3& p = t.v[in[0]];
            c.v[outIdx[0]] = CrossingPoint(p, t.v[outIdx[0]], axis, plane);
            c.v[outIdx[1]] = CrossingPoint(p, t.v[outIdx[1]], axis, plane);
            out.push_back(c);
        }
        else if (ni == 2)
        {
            // Two corners inside leave a quad a, b, bo, ao, which is split along b-ao; hence the
            // room for twice the triangles above.
            const CKVector3& a = t.v[in[0]];
            const CKVector3& b = t.v[in[1]];
            const CKVector3& o = t.v[outIdx[0]];
            const CKVector3 ao = CrossingPoint(a, o, axis, plane);
            const CKVector3 bo = CrossingPoint(b, o, axis, plane);
            out.push_back(SCascadeTriangle{{a, b, ao}});
            out.push_back(SCascadeTriangle{{b, bo, ao}});
        }
    }
    list.swap(out);
}

// Drops w without dividing, which suits view matrices and their inverses, where w stays 1.
CKVector3 CascadeTransformPoint(const CKVector3& p, const CKMatrix4& m)
{
    const CKVector4 r = CKVector4(p.x, p.y, p.z, 1.0f).TransformByMatrix4(m);
    return CKVector3(r.x, r.y, r.z);
}

} // namespace

CGlobalShadowContext::CGlobalShadowContext(CLight* light, CLightRenderData* data)
    : CShadowContext(light, data), m_ZMaterial(GetShadowZMaterial(0)), m_PunchThroughZMaterial(GetShadowZMaterial(1)),
      m_FloatMaps(DisplayUsesFloatShadowMaps())
{
    m_SceneBox.m_Centre = CKVector3();
}

// Replaces the pair taken from the display in the constructor, which is null when the context is
// made before the display's Init.
void CGlobalShadowContext::SetZMaterials(CMaterialRenderData* opaque, CMaterialRenderData* punchThrough)
{
    m_ZMaterial = opaque;
    m_PunchThroughZMaterial = punchThrough;
}

// Clamps to 1..4096, so 0 becomes 1 and 8192 becomes 4096. A texture that exists already is not
// resized: CreateResources leaves it alone.
void CGlobalShadowContext::SetTextureSize(u32 size)
{
    m_TextureSize = std::min(std::max(size, 1u), MAX_TEXTURE_SIZE);
    m_AtlasSize = m_TextureSize;
}

// Empties the caster list and its groups but not m_SceneBox, which keeps what it has gathered.
void CGlobalShadowContext::Reset()
{
    CShadowContext::Reset();
    m_Groups.Reset();
}

void CGlobalShadowContext::CreateResources()
{
    CTextureManager* textures = CTextureManager::GetInstance();
    if (textures == nullptr || m_ShadowTexture.GetDescriptor() != nullptr)
    {
        return;
    }
    const u32 format = m_FloatMaps ? u32(SHADOW_FORMAT_FLOAT_DEPTH) : u32(CTexture::eFormatDepth24);
    textures->CreateRenderTargetTexture("__global_shadow_z", false, m_TextureSize, m_TextureSize, format, true, false,
                                        &m_ShadowTexture);
    m_Borrowed = false;
}

s32 CGlobalShadowContext::PushCaster(CEntityRenderData* caster, u32 group)
{
    if (m_Entities.PushBack(caster) == nullptr)
    {
        return -1;
    }
    const s32 index = s32(m_Entities.GetCount()) - 1;
    m_Groups.Note(index, group);
    return index;
}

// The first box that is not empty is copied rather than merged, so the placeholder centre from the
// constructor has no part in the result.
void CGlobalShadowContext::GrowSceneBox(const CAabb& box)
{
    if (box.IsEmpty())
    {
        return;
    }
    if (m_SceneBox.IsEmpty())
    {
        m_SceneBox = box;
        return;
    }
    m_SceneBox.AddAabb(box);
}

// The command carries its own copy of the settings, so m_Requested stays with the game thread. It
// holds a plain pointer to this context, which must still exist when the command runs.
void CGlobalShadowContext::RequestCascadeSettings(const SCascadeSettings& settings)
{
    m_Requested = settings;
    SubmitRenderCommand<CGlobalShadowRenderCommandSetCascades>(this, settings);
}

// Range and splits take effect at the next FitCascade, biases at the next UpdateShadowInfo.
void CGlobalShadowContext::ApplyCascadeSettings(const SCascadeSettings& settings)
{
    m_RangeOverride = settings.m_FarPlane;
    std::copy(settings.m_Splits, settings.m_Splits + CASCADES, m_Splits);
    std::copy(settings.m_Biases, settings.m_Biases + CASCADES, m_Biases);
}

// Reads the values in use, which differ from the requested ones until the command has run.
SCascadeSettings CGlobalShadowContext::GetCascadeSettings() const
{
    SCascadeSettings settings;
    settings.m_FarPlane = m_RangeOverride;
    std::copy(m_Splits, m_Splits + CASCADES, settings.m_Splits);
    std::copy(m_Biases, m_Biases + CASCADES, settings.m_Biases);
    return settings;
}

// Clips the box's faces instead of testing its corners: a window smaller than the box may hold no
// corner at all and still cut through its faces. Only x and y are bounded, so casters between the
// light and the view slice stay within near and far. On false the outputs are left at FLT_MAX and
// -FLT_MAX and must not be used.
bool CGlobalShadowContext::ComputeNearFar(const f32 window[4], const CKVector3 corners[8], f32* nearOut, f32* farOut)
{
    f32 nearZ = FLT_MAX, farZ = -FLT_MAX;
    bool any = false;
    std::vector<SCascadeTriangle> list;
    for (const auto& triangle : CASCADE_BOX_TRIANGLES)
    {
        // Each triangle is clipped from a fresh list; four planes can turn it into at most 16.
        list.assign(1, SCascadeTriangle{{corners[triangle[0]], corners[triangle[1]], corners[triangle[2]]}});
        ClipCascadeTriangles(list, 0, window[0], 1.0f);
        ClipCascadeTriangles(list, 0, window[1], -1.0f);
        ClipCascadeTriangles(list, 1, window[2], 1.0f);
        ClipCascadeTriangles(list, 1, window[3], -1.0f);
        for (const SCascadeTriangle& t : list)
        {
            for (const CKVector3& v : t.v)
            {
                nearZ = std::min(nearZ, v.z);
                farZ = std::max(farZ, v.z);
                any = true;
            }
        }
    }
    *nearOut = nearZ;
    *farOut = farZ;
    return any;
}

void CGlobalShadowContext::UpdateCamera()
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    m_Drawable = ri != nullptr && FitCascade(m_CascadeIndex, ri->m_Camera);
}

// Every false return comes before SetOrthoBounds, so a failed fit leaves the projection as it was.
// The light's view matrix and m_LastRange may have been updated by then.
bool CGlobalShadowContext::FitCascade(u32 index, const CCamera& camera)
{
    index = std::min(index, CASCADES - 1);
    m_CascadeIndex = index;
    // Before any caster the scene box is empty: nothing to fit.
    if (m_LightData == nullptr || m_SceneBox.IsEmpty())
    {
        return false;
    }
    const CFrustum& view = camera.GetFrustum();
    CKMatrix4 viewInverse;
    if (!CKMatrix4::Invert(view.GetViewMatrix(), viewInverse))
    {
        return false;
    }
    CFrustum& light = m_Camera->GetFrustum();
    light.UpdateView(m_LightData->m_WorldMatrix, false);
    const CKMatrix4& toLight = light.GetViewMatrix();
    CKVector3 scene[8];
    // Bit 2 of k picks the x side, bit 1 y and bit 0 z. CASCADE_BOX_TRIANGLES relies on this
    // numbering: corners 0 to 3 are the face at minimum x.
    for (u32 k = 0; k < 8; ++k)
    {
        const CKVector3 sign((k & 4) != 0 ? 1.0f : -1.0f, (k & 2) != 0 ? 1.0f : -1.0f, (k & 1) != 0 ? 1.0f : -1.0f);
        const CKVector3& h = m_SceneBox.m_HalfSize;
        scene[k] =
            CascadeTransformPoint(m_SceneBox.m_Centre + CKVector3(h.x * sign.x, h.y * sign.y, h.z * sign.z), toLight);
    }
    const f32 farDistance = m_RangeOverride > LIGHT_EPSILON ? m_RangeOverride : view.m_Far;
    m_LastRange = farDistance - view.m_Near;
    // Slices start at the eye, so each cascade contains the ones with smaller splits. With far
    // 1000, near 1 and split 0.05, b is 999 * 0.05 = 49.95.
    const f32 a = 0.0f, b = m_LastRange * m_Splits[index];
    // Unprojects the middle of each screen edge. The ratio x/z or y/z is the edge's slope, and w
    // cancels out in it; a slope of 0.5 puts the edge at 50 for depth 100.
    const CKMatrix4& inverseProjection = view.GetInverseProjection();
    const CKVector4 probes[4] = {CKVector4(1, 0, 1, 1).TransformByMatrix4(inverseProjection),
                                 CKVector4(-1, 0, 1, 1).TransformByMatrix4(inverseProjection),
                                 CKVector4(0, 1, 1, 1).TransformByMatrix4(inverseProjection),
                                 CKVector4(0, -1, 1, 1).TransformByMatrix4(inverseProjection)};
    const f32 right = probes[0].x / probes[0].z, left = probes[1].x / probes[1].z;
    const f32 top = probes[2].y / probes[2].z, bottom = probes[3].y / probes[3].z;
    const CKVector3 slice[8] = {{right * a, top * a, a},   {right * a, bottom * a, a}, {left * a, bottom * a, a},
                                {left * a, top * a, a},    {right * b, top * b, b},    {left * b, top * b, b},
                                {left * b, bottom * b, b}, {right * b, bottom * b, b}};
    CKVector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const CKVector3& corner : slice)
    {
        const CKVector3 p = CascadeTransformPoint(CascadeTransformPoint(corner, viewInverse), toLight);
        lo = CKVector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = CKVector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    // Runs from a near corner to the opposite far one. It is measured in view space, so turning
    // the camera does not change it.
    const f32 diag = (slice[0] - slice[6]).Length();
    if (!(diag > LIGHT_EPSILON))
    {
        return false;
    }
    // Brings both extents to exactly diag around the same centre. The window's size then depends
    // on the slice's shape and not on the way the view faces, which keeps the texel size steady.
    const f32 padX = (diag - (hi.x - lo.x)) * 0.5f, padY = (diag - (hi.y - lo.y)) * 0.5f;
    lo.x -= padX;
    hi.x += padX;
    lo.y -= padY;
    hi.y += padY;
    // World size of one texel: a cascade covers half the atlas each way, so a 2048 map and a diag
    // of 1024 give 1. Flooring the bounds to this step moves the window by whole texels only.
    const f32 unit = diag / (f32(m_TextureSize) * 0.5f);
    for (f32* v : {&lo.x, &lo.y, &lo.z, &hi.x, &hi.y, &hi.z})
    {
        *v = std::floor(*v / unit) * unit;
    }
    const f32 window[4] = {lo.x, hi.x, lo.y, hi.y};
    f32 nearZ = 0.0f, farZ = 0.0f;
    // A window that holds none of the scene keeps the last projection.
    if (!ComputeNearFar(window, scene, &nearZ, &farZ) || !(farZ - nearZ > LIGHT_EPSILON) || !(hi.x > lo.x) ||
        !(hi.y > lo.y))
    {
        return false;
    }
    light.SetOrthoBounds(lo.x, hi.y, hi.x, lo.y);
    light.m_Near = nearZ;
    light.m_Far = farZ;
    light.UpdateProjection();
    light.UpdatePlanes();
    // Kept per cascade because the next fit overwrites the shared camera's projection.
    m_CascadeProjections[index] = light.GetProjectionMatrix();
    BuildShadowMatrix();
    return true;
}

// Bit 0 of index picks the right half and bit 1 the lower half. In a 2048 atlas, cascade 2 starts
// at (0, 1024) and is 1024 wide and high.
SViewport CGlobalShadowContext::GetCascadeViewport(u32 index) const
{
    const u32 half = m_AtlasSize / 2;
    return SViewport{(index & 1) != 0 ? half : 0, (index & 2) != 0 ? half : 0, half, half, 0.0f, 1.0f, 1.0f};
}

void CGlobalShadowContext::Render(CRenderer* renderer)
{
    (void)renderer;
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri == nullptr || !m_Drawable)
    {
        return;
    }
    const SViewport viewport = GetCascadeViewport(m_CascadeIndex);
    ri->m_CurrentViewport = viewport;
    ri->ApplyViewport();
    // Clears only this cascade's quarter, so the depth of the other three survives.
    if (m_Partial)
    {
        ri->ClearDepthRect(CKVector2(f32(viewport.m_X), f32(viewport.m_Y)),
                           CKVector2(f32(viewport.m_Width), f32(viewport.m_Height)));
    }
    ApplyShadowCamera();
    m_Groups.Draw(m_Entities, m_ZMaterial, m_PunchThroughZMaterial, m_FloatMaps);
    RestoreSavedCamera();
}

// Fills rows 0 to 3 with the view-to-light matrix, 4 to 7 with cascade offsets, 8 to 11 with
// scales and the last two with atlas values. m_ShadowInfo is filled even when destination is null.
f32* CGlobalShadowContext::UpdateShadowInfo(f32* destination, const CCamera& camera)
{
    CKMatrix4 viewInverse;
    CKMatrix4::Invert(camera.GetFrustum().GetViewMatrix(), viewInverse);
    // Goes from camera view space through world space to light space. The transpose turns the
    // matrix's columns into rows, so a shader gets each coordinate from one dot product.
    CKMatrix4 toLight = CKMatrix4::Multiply(viewInverse, m_Camera->GetFrustum().GetViewMatrix());
    toLight.Transpose();
    f32* info = m_ShadowInfo;
    std::memcpy(info, toLight.m, sizeof toLight.m);
    for (u32 i = 0; i < CASCADES; ++i)
    {
        const CKMatrix4& p = m_CascadeProjections[i];
        f32* offset = info + (4 + i) * 4;
        // Offset and scale join the projection with the step from clip space to texture space: x
        // from -1..1 becomes 0..1, and y is flipped so that +1 becomes 0. The bias is taken off
        // the depth so that surfaces do not shadow themselves.
        offset[0] = p(3, 0) * 0.5f + 0.5f;
        offset[1] = 0.5f - p(3, 1) * 0.5f;
        offset[2] = p(3, 2) - m_Biases[i];
        offset[3] = 0.0f;
        f32* scale = info + (8 + i) * 4;
        scale[0] = p(0, 0) * 0.5f;
        scale[1] = p(1, 1) * -0.5f;
        scale[2] = p(2, 2);
        scale[3] = 1.0f;
    }
    // A cascade's share of the atlas side, 0.5 while atlas and texture sizes are equal.
    const f32 share = f32(m_AtlasSize) / f32(m_TextureSize) * 0.5f;
    const f32 texel = 1.0f / f32(m_TextureSize);
    const f32 rows[8] = {share, share, 1.0f, 0.0f, texel, texel, 0.5f * texel, 0.0f};
    std::memcpy(info + 12 * 4, rows, sizeof rows);
    if (destination != nullptr)
    {
        std::memcpy(destination, info, sizeof m_ShadowInfo);
    }
    return destination;
}

} // namespace Kavu

namespace KavuDx9
{

namespace Gfx = JxHost::Gfx;

namespace
{

// Null when there is no render interface or it is not the KavuDx9 one.
CRenderInterface* GlobalShadowRi()
{
    return dynamic_cast<CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
}

// Takes the pointer by reference and nulls it, so a second call does nothing.
void DropGlobalSurface(Gfx::Surface*& surface)
{
    if (surface != nullptr)
    {
        surface->Release();
        surface = nullptr;
    }
}

} // namespace

CGlobalShadowContext::CGlobalShadowContext(Kavu::CLight* light, Kavu::CLightRenderData* data)
    : Kavu::CGlobalShadowContext(light, data)
{
    if (const Kavu::CLightManager* manager = Kavu::CLightManager::GetInstance())
    {
        SetTextureSize(manager->m_GlobalShadowMapSize);
    }
}

CGlobalShadowContext::~CGlobalShadowContext()
{
    ReleaseSurfaces();
}

void CGlobalShadowContext::ReleaseSurfaces()
{
    DropGlobalSurface(m_SavedSurface);
    DropGlobalSurface(m_DepthSurface);
}

void CGlobalShadowContext::CreateResources()
{
    Kavu::CGlobalShadowContext::CreateResources();
    if (m_FloatMaps)
    {
        // The depth surface is a device object, so it is made on the render thread. The command
        // keeps a plain pointer to this context.
        Kavu::SubmitRenderCommand<CGlobalShadowContextCreateDepth>(this);
        return;
    }
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    if (textures != nullptr && m_DummyTarget.GetDescriptor() == nullptr)
    {
        // Direct3D 9 wants a colour target bound even for depth-only drawing; this one matches the
        // atlas in size.
        textures->CreateRenderTargetTexture("__global_dummy_z", false, m_TextureSize, m_TextureSize,
                                            Kavu::SHADOW_FORMAT_NULL_COLOUR, true, false, &m_DummyTarget);
    }
}

void CGlobalShadowContext::CreateDeviceObjects()
{
    CRenderInterface* ri = GlobalShadowRi();
    if (!m_FloatMaps || ri == nullptr || ri->GetDevice() == nullptr || m_DepthSurface != nullptr)
    {
        return;
    }
    Gfx::Ref<Gfx::Surface> surface;
    ri->CheckError(
        __FILE__, __LINE__,
        s32(ri->GetDevice()->CreateDepthStencilSurface(m_TextureSize, m_TextureSize, Gfx::Format::D24S8, 0, &surface)),
        "CreateDepthStencilSurface(%d, %d, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_DepthSurface, 0)",
        int(m_TextureSize), int(m_TextureSize));
    // Detach passes the reference to m_DepthSurface, which ReleaseSurfaces gives back.
    m_DepthSurface = surface.Detach();
}

// Leaves m_DepthSurface null, which lets CreateDeviceObjects make it again.
void CGlobalShadowContext::ReleaseDeviceObjects()
{
    ReleaseSurfaces();
}

void CGlobalShadowContext::BeginRender(bool partial)
{
    // Set before the early return, since Render reads it.
    m_Partial = partial;
    CRenderInterface* ri = GlobalShadowRi();
    Gfx::Texture* atlas = DeviceTextureOf(m_ShadowTexture.GetTexture());
    if (ri == nullptr || atlas == nullptr)
    {
        return;
    }
    // The atlas may still be bound for sampling from an earlier pass, and it must not be read
    // while it is a target.
    ri->UnbindTextures();
    DropGlobalSurface(m_SavedSurface);
    m_SavedSurface = ri->GetBoundDepthSurface();
    if (m_SavedSurface != nullptr)
    {
        // Holds a reference of its own until EndRender, so the surface outlives its unbinding.
        m_SavedSurface->AddRef();
    }
    if (m_DepthSurface != nullptr)
    {
        ri->SetBoundDepthSurface(m_DepthSurface);
        Kavu::CTextureHandle view(m_ShadowTexture.GetTexture());
        const u32 saved = ri->m_ClearColour;
        // White makes the float map start at 1.0, the farthest depth, so texels no caster covers
        // cast no shadow. The previous clear colour is put back at once.
        ri->m_ClearColour = 0xFFFFFFFFu;
        ri->BeginRenderToTexture(&view, !partial);
        ri->m_ClearColour = saved;
    }
    else
    {
        Gfx::Ref<Gfx::Surface> own;
        // GetSurfaceLevel adds a reference, which own drops at the end of the block. The atlas
        // itself is the depth buffer here and the dummy only fills the colour slot.
        atlas->GetSurfaceLevel(0, &own);
        ri->SetBoundDepthSurface(own.Get());
        Kavu::CTextureHandle dummy(m_DummyTarget.GetTexture());
        ri->BeginRenderToTexture(&dummy, false);
    }
    if (!partial)
    {
        // Clears the whole atlas, so it is skipped when cascades are redrawn one at a time.
        ri->ClearDepth();
    }
}

void CGlobalShadowContext::EndRender()
{
    CRenderInterface* ri = GlobalShadowRi();
    if (ri == nullptr)
    {
        return;
    }
    ri->EndRenderToTexture(false);
    if (m_SavedSurface != nullptr)
    {
        // Rebinds the caller's depth surface before giving up the reference taken in BeginRender.
        ri->SetBoundDepthSurface(m_SavedSurface);
        DropGlobalSurface(m_SavedSurface);
    }
}

void CGlobalShadowContext::ReleaseResources()
{
    Kavu::CGlobalShadowContext::ReleaseResources();
    m_DummyTarget.Release();
}

} // namespace KavuDx9
