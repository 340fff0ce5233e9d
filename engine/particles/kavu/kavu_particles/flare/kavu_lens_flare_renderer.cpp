/*
 * Holds the placed flares in a packed table and draws them as sprites strung along the line from
 * the light through the screen centre. SetVisibility and the on-screen test give a flare its
 * target fade, StepLensFlareFade moves the current fade towards it, and BuildLensFlareSprite turns
 * that fade and the projected position into one sprite per element. SetTimeIncrement should come
 * before Render, which uses the stored increment and the boxes copied there.
 */
#include "kavu_particles/flare/kavu_lens_flare_renderer.h"

#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/scene/kavu_camera.h"

#include <algorithm>
#include <cmath>

namespace Kavu
{

namespace
{
constexpr f32 kFlareEpsilon = 0.00001f;
constexpr s32 kFlareSpriteBlend = 8;

// Multiplies one 8-bit channel of two packed colours, with 255 acting as one, and puts it back in
// place. The division truncates: 128 by 128 gives 64.
u32 ModulateByte(u32 a, u32 b, u32 shift)
{
    return ((((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu)) / 255u) << shift;
}

// The flare line's angle: 0 for a light at the screen centre, whose offset
// has no direction.
f32 FlareLineAngle(f32 dx, f32 dy)
{
    const f32 length = std::sqrt(dx * dx + dy * dy);
    if (length < kFlareEpsilon)
    {
        return 0.0f;
    }
    // Rounding can push the quotient just past 1, where acos returns NaN. Since acos covers half a
    // turn, the sign of dx picks the side: an offset straight right gives minus pi/2, straight
    // left plus pi/2.
    const f32 ny = std::max(-1.0f, std::min(1.0f, dy / length));
    return dx >= 0.0f ? -std::acos(ny) : std::acos(ny);
}

f32 CameraDistanceScale(const SLensFlareElement& e, f32 distance)
{
    const f32 span = e.m_CameraEndDistance - e.m_CameraStartDistance;
    // An empty or reversed range switches the scaling off and keeps the division below away from
    // zero.
    if (distance <= kFlareEpsilon || span <= kFlareEpsilon)
    {
        return 1.0f;
    }
    const f32 t = std::max(0.0f, std::min(1.0f, distance / span));
    return e.m_CameraStartScale + t * (e.m_CameraEndScale - e.m_CameraStartScale);
}
} // namespace

f32 StepLensFlareFade(f32 current, f32 target, u32 incrementMs, f32 speed)
{
    // The step is exponential in time, so two 500 ms steps close the same share of the gap as one
    // of 1000 ms. At speed 100 one second closes about 87% of it; an increment of 0 changes
    // nothing.
    const f32 step = 1.0f - std::pow(0.98f, f32(incrementMs) / 1000.0f * speed);
    return current + (target - current) * step;
}

void BuildLensFlareSprite(const SLensFlareElement& element, const SLensFlareView& view, f32 fade, u32 colour,
                          CSprite2D* sprite)
{
    const f32 cx = view.m_Width * 0.5f, cy = view.m_Height * 0.5f;
    const f32 dx = view.m_Screen.x - cx, dy = view.m_Screen.y - cy;
    const f32 ox = cx > 0.0f ? dx / cx : 0.0f, oy = cy > 0.0f ? dy / cy : 0.0f;
    // r is 0 at the centre and 1 at the middle of an edge. Corners would reach about 1.41, and
    // without the cap the weight 1 - r would turn negative.
    const f32 r = std::min(1.0f, std::sqrt(ox * ox + oy * oy));
    const f32 k =
        CameraDistanceScale(element, view.m_Distance) * (1.0f - r) * element.m_ScaleIn + r * element.m_ScaleOut;
    const f32 base = view.m_Height * element.m_Size * k;
    sprite->SetSize(base * element.m_ScaleX, base * element.m_ScaleY);
    const f32 p = element.m_Position;
    // Position 0 is the light, 0.5 the screen centre and 1 the mirrored point. For a light at x
    // 100 on a width of 800 these are 100, 400 and 700.
    sprite->SetPosition(CKVector2(view.m_Screen.x + p * (view.m_Width - 2.0f * view.m_Screen.x),
                                  view.m_Screen.y + p * (view.m_Height - 2.0f * view.m_Screen.y)));
    sprite->SetRotation((element.m_Oriented != 0 ? FlareLineAngle(dx, dy) : 0.0f) + element.m_Angle);
    u32 argb = ModulateByte(element.m_Colour, colour, 0) | ModulateByte(element.m_Colour, colour, 8) |
               ModulateByte(element.m_Colour, colour, 16) | ModulateByte(element.m_Colour, colour, 24);
    // Fade touches alpha alone, and the clamp keeps it within its byte: alpha 200 at fade 0.5
    // becomes 100.
    const f32 alpha = f32(argb >> 24) * std::max(0.0f, std::min(1.0f, fade));
    argb = (argb & 0x00FFFFFFu) | (u32(alpha) << 24);
    sprite->SetColour(argb);
    sprite->SetTexture(element.m_Texture);
    sprite->SetBlendingMode(kFlareSpriteBlend);
}

CLensFlareManagerRenderer::~CLensFlareManagerRenderer()
{
    DeleteAll();
}

bool CLensFlareManagerRenderer::Add(CLensFlareRenderData* renderData)
{
    if (renderData == nullptr)
    {
        return false;
    }
    if (m_Count >= MAX_RENDER_DATA)
    {
        delete renderData;
        return false;
    }
    m_RenderData[m_Count++] = renderData;
    return true;
}

s32 CLensFlareManagerRenderer::IndexOf(u32 id) const
{
    for (u32 i = 0; i < m_Count; ++i)
    {
        if (m_RenderData[i]->GetId() == id)
        {
            return s32(i);
        }
    }
    return -1;
}

CLensFlareRenderData* CLensFlareManagerRenderer::Find(u32 id) const
{
    const s32 index = IndexOf(id);
    return index >= 0 ? m_RenderData[index] : nullptr;
}

void CLensFlareManagerRenderer::Remove(u32 id)
{
    const s32 index = IndexOf(id);
    if (index < 0)
    {
        return;
    }
    CLensFlareRenderData* removed = m_RenderData[index];
    // The table stays packed, so its order can change. The pointer was saved first because
    // removing the last entry assigns the slot to itself and then clears it.
    m_RenderData[index] = m_RenderData[--m_Count];
    m_RenderData[m_Count] = nullptr;
    delete removed;
}

void CLensFlareManagerRenderer::Change(u32 id, u32 colour)
{
    if (CLensFlareRenderData* data = Find(id))
    {
        data->m_Colour = colour;
    }
}

void CLensFlareManagerRenderer::DeleteAll()
{
    for (u32 i = 0; i < m_Count; ++i)
    {
        delete m_RenderData[i];
        m_RenderData[i] = nullptr;
    }
    m_Count = 0;
}

void CLensFlareManagerRenderer::SetFilterTexture(bool use, const TTextureHandle& texture, f32 coefficient1,
                                                 f32 coefficient2)
{
    m_UseFilterTexture = use ? 1 : 0;
    m_FilterTexture = texture;
    m_Coefficient1 = coefficient1;
    m_Coefficient2 = coefficient2;
}

void CLensFlareManagerRenderer::SetTimeIncrement(u32 ms)
{
    m_TimeIncrement = ms;
    for (u32 i = 0; i < m_Count; ++i)
    {
        CLensFlareRenderData* data = m_RenderData[i];
        if (data->m_NodeRenderData != nullptr)
        {
            data->m_Box = data->m_NodeRenderData->m_WorldBox;
        }
    }
}

void CLensFlareManagerRenderer::Render()
{
    for (u32 i = 0; i < m_Count; ++i)
    {
        DrawFlare(m_RenderData[i], m_TimeIncrement);
    }
}

void CLensFlareManagerRenderer::ResetVisibility()
{
    // A flare that gets no SetVisibility after this has target 0 at its next draw and fades out.
    for (u32 i = 0; i < m_Count; ++i)
    {
        m_RenderData[i]->m_Visibility = 0.0f;
    }
}

void CLensFlareManagerRenderer::SetVisibility(u32 id, f32 visibility)
{
    if (CLensFlareRenderData* data = Find(id))
    {
        data->m_Visibility = visibility;
    }
}

void CLensFlareManagerRenderer::DrawFlare(CLensFlareRenderData* data, u32 incrementMs)
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (data == nullptr || ri == nullptr)
    {
        return;
    }
    // Stepped before the early return below, or a flare at fade 0 could not rise again. It uses
    // the target of the previous draw, so a visibility change shows one draw later.
    data->m_CurrentFade =
        StepLensFlareFade(data->m_CurrentFade, data->m_TargetFade, incrementMs, data->GetValues().m_FadeSpeed);
    SLensFlareView view;
    view.m_Width = f32(ri->m_RenderWidth);
    view.m_Height = f32(ri->m_RenderHeight);
    const CKVector3 camera = ri->m_Camera.GetWorldPosition();
    CKVector3 p = data->m_Box.m_Centre;
    view.m_Distance = (p - camera).Length();
    // The box centre of a non-local flare is an offset from the camera, so the flare travels with
    // it.
    if (!data->IsLocal())
    {
        p = p + camera;
    }
    ri->m_Camera.GetFrustum().ProjectToViewport(view.m_Screen, p);
    view.m_Screen.x *= view.m_Width;
    view.m_Screen.y *= view.m_Height;
    const CKVector3& s = view.m_Screen;
    // The depth test rejects a position with zero or negative depth even if its x and y land
    // inside the screen.
    const bool onScreen =
        s.x >= 0.0f && s.y >= 0.0f && s.x <= view.m_Width && s.y <= view.m_Height && s.z >= kFlareEpsilon;
    data->m_TargetFade = data->m_Visibility * (onScreen ? 1.0f : 0.0f);
    if (data->m_CurrentFade < kFlareEpsilon)
    {
        return;
    }
    // The state passed to Begin points at this local handle, so it has to stay in scope until End.
    CTextureHandle filter(m_UseFilterTexture != 0 ? m_FilterTexture.GetTexture() : nullptr);
    SLensFlareState state;
    state.m_FilterTexture = m_UseFilterTexture != 0 ? &filter : nullptr;
    state.m_Coeffs[0] = m_Coefficient1;
    state.m_Coeffs[1] = m_Coefficient2;
    data->Begin(state);
    for (u32 i = 0; i < data->GetElementCount(); ++i)
    {
        const SLensFlareElement& element = data->GetElement(i);
        CSprite2D sprite;
        BuildLensFlareSprite(element, view, data->m_CurrentFade, data->m_Colour, &sprite);
        sprite.UpdateCorners();
        CTextureHandle texture(element.m_Texture.GetTexture());
        data->Draw(sprite, &texture);
    }
    data->End();
}

} // namespace Kavu
