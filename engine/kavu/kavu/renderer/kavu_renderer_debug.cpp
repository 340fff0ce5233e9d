// What the renderer draws after its stages for the display's show flags:
// the ambient boxes' probes as spheres in their own light with the boxes'
// outlines, and the lights as wire shapes in their colours. Render thread.
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_lighting_context.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderer/kavu_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kavu
{

namespace
{
constexpr f32 PROBE_SPHERE_RADIUS = 0.3f;
constexpr u32 CONE_SEGMENTS = 32;
// In the packing LightColour uses, alpha is the top byte and blue the lowest, so this is opaque
// blue.
constexpr u32 AMBIENT_BOX_COLOUR = 0xFF0000FFu;
constexpr f32 TWO_PI = 6.28318530718f;

// Points are row vectors: elements 0 to 8 hold the three axes as rows and 9 to 11 the translation.
// The point (1, 0, 0) lands on the first axis plus the translation.
CKVector3 Transform(const CKMatrix4x3& m, const CKVector3& p)
{
    return CKVector3(p.x * m.m[0] + p.y * m.m[3] + p.z * m.m[6] + m.m[9],
                     p.x * m.m[1] + p.y * m.m[4] + p.z * m.m[7] + m.m[10],
                     p.x * m.m[2] + p.y * m.m[5] + p.z * m.m[8] + m.m[11]);
}

// The row keeps its scale. The box outlines rely on that, while DrawSpotLight normalises the axis
// itself.
CKVector3 Axis(const CKMatrix4x3& m, u32 row)
{
    return CKVector3(m.m[row * 3], m.m[row * 3 + 1], m.m[row * 3 + 2]);
}

// Clamping comes before the conversion so that a bright light saturates instead of wrapping in the
// byte: 1.7 gives 255, and 0.5 gives 127.5, rounded to 128.
u8 Channel(f32 value)
{
    return u8(std::lround(std::min(1.0f, std::max(0.0f, value)) * 255.0f));
}

// A light's own colour, opaque.
u32 LightColour(const SLightProperties& p)
{
    // The colour (1, 0.5, 0) packs to 0xFFFF8000.
    return 0xFF000000u | u32(Channel(p.m_Colour[0])) << 16 | u32(Channel(p.m_Colour[1])) << 8 | Channel(p.m_Colour[2]);
}

void DrawProbe(CGeometryMeshRenderData& sphere, const CKVector3& centre, const SAmbientProbe& probe)
{
    CKMatrix4x3 object;
    object.m[0] = object.m[4] = object.m[8] = PROBE_SPHERE_RADIUS;
    object.SetTranslation(centre);
    CKMatrix4x3 inverse;
    CKMatrix4x3::Invert(object, inverse);
    SEffectAmbientSH sh;
    // The probe stores its coefficients one channel after another, nine each, so green starts at 9
    // and blue at 18.
    std::memcpy(sh.m_Red, probe.m_Coefficients, sizeof sh.m_Red);
    std::memcpy(sh.m_Green, probe.m_Coefficients + 9, sizeof sh.m_Green);
    std::memcpy(sh.m_Blue, probe.m_Coefficients + 18, sizeof sh.m_Blue);
    const f32 tint[4] = {1, 1, 1, 1};
    std::memcpy(sh.m_Extra, tint, sizeof tint);
    SEffectDrawContext context;
    context.m_AmbientSH = &sh;
    // The context and the coefficients it points to live on this stack frame, so the pointer is
    // set back to null before returning.
    KavuHD::SetEffectDrawContext(&context);
    sphere.Render(object, inverse, RENDER_FLAG_AMBIENT_SH, sphere.GetBuffers());
    KavuHD::SetEffectDrawContext(nullptr);
}

void DrawAmbientSpheres(CDisplay& display, const CLightManager& lights)
{
    CGeometryMesh* mesh = lights.GetDebugSphere();
    CGeometryMeshRenderData* sphere = mesh != nullptr ? mesh->GetRenderData() : nullptr;
    for (const SAmbientBoxRecord* record : lights.GetAmbientBoxes())
    {
        // Without a sphere mesh only the probes are skipped; the loop below still outlines the
        // boxes.
        if (record->m_Box == nullptr || sphere == nullptr)
        {
            continue;
        }
        for (const SAmbientProbe& probe : record->m_Box->GetProbes())
        {
            // Probe positions are relative to the box, so the box's world matrix places them.
            const CKVector3 local(probe.m_Position[0], probe.m_Position[1], probe.m_Position[2]);
            DrawProbe(*sphere, Transform(record->m_World, local), probe);
        }
    }
    for (const SAmbientBoxRecord* record : lights.GetAmbientBoxes())
    {
        if (record->m_Box == nullptr)
        {
            continue;
        }
        const CAabb& volume = record->m_Box->m_Volume;
        const CKMatrix4x3& world = record->m_World;
        // Each half-axis is a world row times the half size. An unrotated, unscaled box with half
        // size (2, 1, 3) gives (2, 0, 0), (0, 1, 0) and (0, 0, 3).
        display.DrawOrientedBox(Axis(world, 0) * volume.m_HalfSize.x, Axis(world, 1) * volume.m_HalfSize.y,
                                Axis(world, 2) * volume.m_HalfSize.z, Transform(world, volume.m_Centre),
                                &AMBIENT_BOX_COLOUR, true);
    }
}

// A spot light: its three axes from its position, and the cone it lights
// out to its range, 32 segments round.
void DrawSpotLight(CDisplay& display, const CLightRenderData& light, u32 colour)
{
    const CKMatrix4x3& world = light.m_WorldMatrix;
    const CKVector3 apex = light.GetPosition();
    const f32 range = light.m_Properties.m_Range;
    for (u32 row = 0; row < 3; ++row)
    {
        CKVector3 axis = Axis(world, row);
        const f32 length = axis.Length();
        // Each axis is stretched to the light's range. One that is nearly zero is left alone,
        // since dividing by its length would blow up.
        axis = length > LIGHT_EPSILON ? axis * (range / length) : axis;
        display.DrawLine(apex, apex + axis, &colour, true);
    }
    // The direction points from a lit point to the light: the cone opens
    // the other way.
    const CKVector3 w = light.GetDirection() * -1.0f;
    // The helper must not be parallel to w, or the cross product is zero and the division by its
    // length fails. For w = (1, 0, 0) the y axis is taken instead of x.
    const CKVector3 helper = std::fabs(w.x) < 0.9f ? CKVector3(1, 0, 0) : CKVector3(0, 1, 0);
    CKVector3 u = helper.Cross(w);
    u = u * (1.0f / u.Length());
    const CKVector3 v = w.Cross(u);
    // The angle is used in radians and measured from the cone's axis to its edge, so the full
    // opening is twice as wide.
    const f32 angle = light.m_Properties.m_OuterAngle;
    // Cosine and sine put the rim exactly one range away from the apex. With range 10 and an angle
    // of 30 degrees, the centre lies 8.66 along the axis and the radius is 5.
    const CKVector3 centre = apex + w * (range * std::cos(angle));
    const f32 radius = range * std::sin(angle);
    CKVector3 rim[CONE_SEGMENTS];
    for (u32 i = 0; i < CONE_SEGMENTS; ++i)
    {
        // Points are 11.25 degrees apart and the last sits at 348.75, so the first point is not
        // repeated.
        const f32 a = TWO_PI * f32(i) / f32(CONE_SEGMENTS);
        rim[i] = centre + u * (radius * std::cos(a)) + v * (radius * std::sin(a));
    }
    display.DrawPolyline3D(rim, CONE_SEGMENTS, &colour, true, true);
    // Steps of 8 pick points 0, 8, 16 and 24, giving four edges a quarter turn apart.
    for (u32 i = 0; i < CONE_SEGMENTS; i += CONE_SEGMENTS / 4)
    {
        display.DrawLine(apex, rim[i], &colour, true);
    }
}

void DrawLight(CDisplay& display, const CLightRenderData& light)
{
    const SLightProperties& p = light.m_Properties;
    if (p.m_Visible == 0)
    {
        return;
    }
    const u32 colour = LightColour(p);
    // Other kinds of light get no shape of their own, but their light box is still drawn below.
    if (p.m_Kind == LIGHT_KIND_POINT)
    {
        display.DrawWireSphere(light.GetPosition(), p.m_Range, &colour, true);
    }
    else if (p.m_Kind == LIGHT_KIND_SPOT)
    {
        DrawSpotLight(display, light, colour);
    }
    if (light.m_HasLightBox != 0)
    {
        display.DrawAabb(light.m_LightBoxBound, &colour, true);
    }
}

// Every light, or those a lighting context gathers for the highlighted
// entity (as the game thread measured it for this frame).
void DrawLights(CDisplay& display, CLightManager& lights, const SSceneHighlight& highlight)
{
    CLightingContext* context = lights.GetLightingContext();
    // Without a highlighted entity, or without a context to select with, all visible lights are
    // drawn.
    if (!highlight.m_HasEntity || context == nullptr)
    {
        for (const CLightRenderData* light : lights.GetVisibleLights())
        {
            DrawLight(display, *light);
        }
        return;
    }
    // Light boxes count in the selection unless the entity's flags contain
    // RENDER_FLAG_NO_LIGHT_BOXES.
    context->SelectLights(highlight.m_EntityBox, highlight.m_LightChannels, 0,
                          (highlight.m_RenderFlags & RENDER_FLAG_NO_LIGHT_BOXES) == 0, 0);
    for (const CLightRenderData* light : context->GetSelectedLights())
    {
        DrawLight(display, *light);
    }
    // The context belongs to the light manager, so the selection is dropped once drawn and does
    // not linger there.
    context->ClearSelection();
}
} // namespace

void CRenderer::DrawDebugOverlays()
{
    CDisplay* display = CDisplay::GetInstance();
    CLightManager* lights = CLightManager::GetInstance();
    // Both overlays need the display to draw on and the light manager as their source, so nothing
    // is drawn if either is missing.
    if (display == nullptr || lights == nullptr)
    {
        return;
    }
    if (display->GetShowFlag(CDisplay::eShowAmbientSpheres))
    {
        DrawAmbientSpheres(*display, *lights);
    }
    if (display->GetShowFlag(CDisplay::eShowLights))
    {
        DrawLights(*display, *lights, m_Highlight);
    }
}

} // namespace Kavu
