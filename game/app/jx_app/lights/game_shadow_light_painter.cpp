// The device side of the 2-D lights, through the render interface's 2-D
// calls: every light vertex is projected with the render interface's
// camera into the current viewport, fans and strips become sprite quads
// (each triangle a quad whose last corner repeats), the light buffer is
// reduced with "hdr_down_scale_2x2" and added over the frame.
#include "jx_app/lights/game_shadow_light_manager.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture.h"

#include <vector>

namespace game
{

namespace
{
// The blend values are handed unchanged to the render interface: the fans use the first, the beams
// and the reduction the second, the final addition over the frame the third.
constexpr s32 PAINT_BLEND_ADD_ALPHA = 8;
constexpr s32 PAINT_BLEND_ALPHA = 4;
constexpr s32 PAINT_BLEND_COMPOSITE = 2048;
constexpr u32 PAINT_KEY_TEXTURE_SIZE = KCRC32::Hash("TextureSize");

// Each step looks up the render interface, and where needed the light buffer, anew and returns
// without drawing when one is null, so the manager can run the whole sequence without checking
// first.
class CDeviceLightPainter final : public IShadowLightPainter
{
public:
    explicit CDeviceLightPainter(CShadow2DLightManager* manager) : m_Manager(manager) {}

    void BeginLightBuffer() override
    {
        KavuHD::CRenderInterface* ri = Ri();
        CShadow2DLightBuffer* buffer = m_Manager->GetLightBuffer();
        if (ri == nullptr || buffer == nullptr)
        {
            return;
        }
        ri->m_ClearColour = 0;
        Kavu::CTextureHandle target(buffer->GetLightBuffer().GetTexture());
        ri->BeginRenderToTexture(&target, true);
        // Set only once the target is really bound, so that EndLightBuffer does not end a render
        // to texture that an early return above never began.
        m_InBuffer = true;
    }

    // Walks the rim and keeps the last projected vertex, so each vertex is projected once. A fan
    // of 5 vertices gives 3 quads, that is 12 sprite vertices; fewer than 3 vertices form no
    // triangle and are dropped.
    void DrawFan(const SLightVertex* vertices, u32 count) override
    {
        KavuHD::CRenderInterface* ri = Ri();
        if (ri == nullptr || count < 3)
        {
            return;
        }
        m_Quads.clear();
        Kavu::SSpriteVertex centre =
            Project(*ri, vertices[0].m_X, vertices[0].m_Y, vertices[0].m_Z, vertices[0].m_Colour, 0.0f, 0.0f);
        Kavu::SSpriteVertex previous =
            Project(*ri, vertices[1].m_X, vertices[1].m_Y, vertices[1].m_Z, vertices[1].m_Colour, 0.0f, 0.0f);
        for (u32 i = 2; i < count; ++i)
        {
            const Kavu::SSpriteVertex next =
                Project(*ri, vertices[i].m_X, vertices[i].m_Y, vertices[i].m_Z, vertices[i].m_Colour, 0.0f, 0.0f);
            // With the last corner doubled, one of the quad's two triangles has no area whichever
            // diagonal splits it, and just the fan's triangle is filled.
            m_Quads.insert(m_Quads.end(), {centre, previous, next, next});
            previous = next;
        }
        // Fans write no depth, so an earlier light leaves nothing behind that could reject a later
        // one overlapping it.
        ri->SetDepthWrite(false);
        ri->DrawSprites(m_Quads.data(), u32(m_Quads.size() / 4), nullptr, true, PAINT_BLEND_ADD_ALPHA);
    }

    void EndLightBuffer() override
    {
        KavuHD::CRenderInterface* ri = Ri();
        if (ri == nullptr || !m_InBuffer)
        {
            return;
        }
        ri->EndRenderToTexture(false);
        // Depth write and depth test are both off on return, and this method does not restore
        // them.
        ri->SetDepthWrite(false);
        ri->SetDepthTest(false);
        m_InBuffer = false;
    }

    void DownScale() override
    {
        KavuHD::CRenderInterface* ri = Ri();
        CShadow2DLightBuffer* buffer = m_Manager->GetLightBuffer();
        if (ri == nullptr || buffer == nullptr)
        {
            return;
        }
        // The clear is opaque black here, while the light buffer itself is cleared to 0.
        ri->m_ClearColour = 0xFF000000u;
        Kavu::CTextureHandle ping(buffer->GetPing().GetTexture()), light(buffer->GetLightBuffer().GetTexture());
        ri->BeginRenderToTexture(&ping, true);
        // The size must be set before the quad is drawn. If the effect is not found the value is
        // skipped, but the quad is still submitted with the same key.
        if (Kavu::CEffect* down = ri->FindEffect(buffer->GetDownScaleKey()))
        {
            const f32 size[2] = {f32(buffer->GetWidth()), f32(buffer->GetHeight())};
            down->SetValue(PAINT_KEY_TEXTURE_SIZE, size, sizeof size);
        }
        KavuHD::BeginFullScreenPass(*ri);
        ri->DrawFullScreenQuad(&light, PAINT_BLEND_ALPHA, buffer->GetDownScaleKey());
        // This step has bound a target and makes no EndRenderToTexture call of its own, hence true
        // here where Composite, which binds none, passes false.
        KavuHD::EndFullScreenPass(*ri, true);
    }

    void Composite() override
    {
        KavuHD::CRenderInterface* ri = Ri();
        CShadow2DLightBuffer* buffer = m_Manager->GetLightBuffer();
        if (ri == nullptr || buffer == nullptr)
        {
            return;
        }
        Kavu::CTextureHandle ping(buffer->GetPing().GetTexture());
        KavuHD::BeginFullScreenPass(*ri);
        // The rectangle spans the interface's render size, so the reduced picture is stretched
        // back over the whole frame.
        ri->DrawRect(&ping, 0.0f, 0.0f, f32(ri->GetRenderWidth()), f32(ri->GetRenderHeight()), 0xFFFFFFFFu,
                     PAINT_BLEND_COMPOSITE);
        KavuHD::EndFullScreenPass(*ri, false);
    }

    // Each quad takes two neighbouring pairs and the loop moves on by one pair: 6 vertices give
    // quads at i = 0 and 2. With an odd count the last vertex has no partner and is left out.
    void DrawBeam(const Kavu::TTextureHandle& texture, const STexturedLightVertex* vertices, u32 count) override
    {
        KavuHD::CRenderInterface* ri = Ri();
        if (ri == nullptr || count < 4)
        {
            return;
        }
        m_Quads.clear();
        // The strip's pairs (near, far) as quads: near i, near i+1, far i+1, far i.
        for (u32 i = 0; i + 3 < count; i += 2)
        {
            const STexturedLightVertex* v = vertices + i;
            // The corners go round the outline as 0, 2, 3, 1; taken in strip order 0, 1, 2, 3 the
            // quad would cross itself.
            m_Quads.push_back(Project(*ri, v[0].m_X, v[0].m_Y, v[0].m_Z, v[0].m_Colour, v[0].m_U, v[0].m_V));
            m_Quads.push_back(Project(*ri, v[2].m_X, v[2].m_Y, v[2].m_Z, v[2].m_Colour, v[2].m_U, v[2].m_V));
            m_Quads.push_back(Project(*ri, v[3].m_X, v[3].m_Y, v[3].m_Z, v[3].m_Colour, v[3].m_U, v[3].m_V));
            m_Quads.push_back(Project(*ri, v[1].m_X, v[1].m_Y, v[1].m_Z, v[1].m_Colour, v[1].m_U, v[1].m_V));
        }
        Kavu::CTextureHandle handle(texture.GetTexture());
        ri->SetDepthWrite(false);
        ri->DrawSprites(m_Quads.data(), u32(m_Quads.size() / 4), &handle, true, PAINT_BLEND_ALPHA);
    }

private:
    // The cast gives null both when there is no interface and when the live one is of another
    // type, so callers have to test the result.
    static KavuHD::CRenderInterface* Ri()
    {
        return dynamic_cast<KavuHD::CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
    }

    // World (x, y, z) to the current viewport's pixels, half a pixel up and
    // left as the sprite quads are.
    static Kavu::SSpriteVertex Project(KavuHD::CRenderInterface& ri, f32 x, f32 y, f32 z, u32 colour, f32 u, f32 v)
    {
        CKVector3 p;
        ri.m_Camera.GetFrustum().ProjectToViewport(p, CKVector3(x, y, z));
        const f32 w = f32(ri.m_CurrentViewport.m_Width), h = f32(ri.m_CurrentViewport.m_Height);
        // The result depends on the viewport current at the call, so a target has to be bound
        // before its vertices are projected. With a width of 1280, p.x = 0.5 becomes pixel 639.5.
        // The projected depth is not passed on.
        return {p.x * w - 0.5f, p.y * h - 0.5f, 0.0f, 1.0f, colour, u, v};
    }

    // Not owned; it must outlive the painter, which asks it for the light buffer at each step.
    CShadow2DLightManager* m_Manager;
    // Scratch space kept between calls so that its memory is reused; each draw clears it first.
    std::vector<Kavu::SSpriteVertex> m_Quads;
    bool m_InBuffer = false;
};
} // namespace

std::unique_ptr<IShadowLightPainter> MakeDeviceLightPainter(CShadow2DLightManager* manager)
{
    return std::make_unique<CDeviceLightPainter>(manager);
}

} // namespace game
