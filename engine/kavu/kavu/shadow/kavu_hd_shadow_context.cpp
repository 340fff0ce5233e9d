/*
 * Renders a projected shadow into one texture and softens it into a second. BeginRender binds the
 * raw target, Render draws the casters through the base class and then blurs, and EndRender
 * unbinds the target and puts back the clear colour and camera. The calls must come in that order,
 * since the blur opens and closes its own target inside the outer pair. Device work is skipped
 * when the active interface is not the HD one.
 */
#include "kavu/shadow/kavu_hd_shadow_context.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/texture/kavu_texture.h"

#include <atomic>
#include <cstdio>

namespace KavuHD
{

namespace
{

std::atomic<u32> g_ShadowTextureCounter{0};

constexpr u32 HASH_SHADOW_BLUR_MAG = KCRC32::Hash("mag");
// The blur's taps stand two texels apart (the effect takes texels).
constexpr f32 SHADOW_BLUR_TEXELS = 2.0f;

// Null when there is no interface or it is of another type; callers test for that.
CRenderInterface* ShadowRi()
{
    return dynamic_cast<CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
}

} // namespace

u32 CShadowContext::NextTextureNumber()
{
    // fetch_add returns the old value, hence the + 1. Relaxed order is enough because only
    // uniqueness matters and no other data is published through the counter.
    return g_ShadowTextureCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void CShadowContext::CreateResources()
{
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    // The blurred texture, created last, marks the pair as present, so a repeated call does not
    // create it again.
    if (m_Blurred.GetDescriptor() != nullptr || textures == nullptr)
    {
        return;
    }
    // One number names both textures: the first context gets shadowTexture_1 and shadowTexture2_1.
    const u32 n = NextTextureNumber();
    char name[48];
    std::snprintf(name, sizeof name, "shadowTexture_%u", n);
    textures->CreateRenderTargetTexture(name, false, GetWidth(), GetHeight(), Kavu::CTexture::eFormatXRGB32, false,
                                        false, &m_Raw);
    std::snprintf(name, sizeof name, "shadowTexture2_%u", n);
    textures->CreateRenderTargetTexture(name, false, GetWidth(), GetHeight(), Kavu::CTexture::eFormatXRGB32, false,
                                        false, &m_Blurred);
}

void CShadowContext::BeginRender(bool keepDepth)
{
    if (CRenderInterface* ri = ShadowRi())
    {
        // Kept for EndRender, which must follow or the interface would stay with a white clear
        // colour.
        m_SavedClearColour = ri->m_ClearColour;
        ri->m_ClearColour = 0xFFFFFFFFu;
        Kavu::CTextureHandle raw(m_Raw.GetTexture());
        ri->BeginRenderToTexture(&raw, true);
        ri->ClearBackBuffer(0xFFFFFFFFu, false);
    }
    // Comes after the raw texture is bound, so the base class's setup applies with that target in
    // place.
    Kavu::CShadowContext::BeginRender(keepDepth);
}

void CShadowContext::EndRender()
{
    if (CRenderInterface* ri = ShadowRi())
    {
        // The scene's depth stays: the casters drew into the texture only.
        ri->EndRenderToTexture(false);
        ri->m_ClearColour = m_SavedClearColour;
    }
    RestoreSavedCamera();
}

void CShadowContext::Render(Kavu::CRenderer* renderer)
{
    Kavu::CShadowContext::Render(renderer);
    // Must follow the base call, because the blur reads the raw texture the casters have just been
    // drawn into.
    Blur();
}

void CShadowContext::Blur()
{
    CRenderInterface* ri = ShadowRi();
    // Tested before the target is bound, so an early return cannot leave a begin without its end.
    if (ri == nullptr || m_Raw.GetTexture() == nullptr || m_Blurred.GetTexture() == nullptr)
    {
        return;
    }
    Kavu::CTextureHandle blurred(m_Blurred.GetTexture()), raw(m_Raw.GetTexture());
    ri->BeginRenderToTexture(&blurred, true);
    // Starts at 0 so that the quad below has a defined key even if the lookup finds no effect and
    // leaves it alone.
    u32 key = 0;
    if (Kavu::CEffect* blur = FindPostProcessEffect("hdr_gaussian_blur", &key))
    {
        blur->SetValue(HASH_SHADOW_BLUR_MAG, SHADOW_BLUR_TEXELS);
    }
    // The full-screen quad must neither be rejected by depth nor write any.
    if (ri->m_DepthWrite)
    {
        ri->m_DepthWrite = false;
        ri->SetDepthWrite(false);
    }
    if (ri->m_DepthTest)
    {
        ri->m_DepthTest = false;
        ri->SetDepthTest(false);
    }
    if (ri->m_CullingMode != 1)
    {
        ri->m_CullingMode = 1;
        ri->SetCullingMode(1);
    }
    if (ri->m_BlendingMode != 1)
    {
        ri->m_BlendingMode = 1;
        ri->SetBlendingMode(1);
    }
    if (ri->m_FilteringMode[0] != 1)
    {
        ri->m_FilteringMode[0] = 1;
        ri->SetFilteringMode(1, 0);
    }
    ri->Enter2D();
    ri->DrawFullScreenQuad(&raw, 1, key);
    ri->Leave2D();
    ri->EndRenderToTexture(false);
}

void CShadowContext::ReleaseResources()
{
    Kavu::CShadowContext::ReleaseResources();
    m_Blurred.Release();
    m_Raw.Release();
}

} // namespace KavuHD
