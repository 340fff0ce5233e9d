/*
 * Renders a node's mirrored view off screen and leaves a blurred copy of it for materials to
 * sample. Init creates two square targets and has to run before the first frame. Each frame
 * BeginRender redirects drawing into the temporary target; EndRender restores the previous target
 * and calls Blur, which draws the temporary through a blur effect into the reflection texture. The
 * render interface is looked up anew on each call, and without one the steps draw nothing.
 */
#include "kavu/post/kavu_reflection_converter.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/texture/kavu_texture.h"

#include <cstdio>

namespace KavuHD
{

namespace
{
CRenderInterface* ConverterRi()
{
    return dynamic_cast<CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
}

constexpr u32 HASH_MAG = KCRC32::Hash("mag");
constexpr f32 BLUR_TEXELS = 2.0f;
} // namespace

CReflectionNodeConverter::~CReflectionNodeConverter()
{
    Release();
}

void CReflectionNodeConverter::Init()
{
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    if (textures == nullptr)
    {
        return;
    }
    const Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    // The format is chosen once, here; a later change of the display's float setting reaches these
    // targets only through another Init.
    const u32 format = display != nullptr && display->m_FloatRenderTarget != 0 ? Kavu::CTexture::eFormatARGB16F
                                                                               : Kavu::CTexture::eFormatXRGB32;
    const char* node = m_Node != nullptr ? m_Node->GetName() : "";
    // Room for a node name of up to 274 characters plus the longer suffix (13) and the terminator.
    char name[288];
    std::snprintf(name, sizeof name, "%s_texture", node);
    textures->CreateRenderTargetTexture(name, false, SIZE, SIZE, format, false, false, &m_Reflection);
    std::snprintf(name, sizeof name, "%s_texture_temp", node);
    textures->CreateRenderTargetTexture(name, false, SIZE, SIZE, format, false, false, &m_Temporary);
}

bool CReflectionNodeConverter::BeginRender()
{
    CRenderInterface* ri = ConverterRi();
    if (ri == nullptr)
    {
        return true;
    }
    Kavu::CTextureHandle temporary(m_Temporary.GetTexture());
    ri->BeginRenderToTexture(&temporary, true);
    return true;
}

bool CReflectionNodeConverter::EndRender()
{
    if (CRenderInterface* ri = ConverterRi())
    {
        // No depth clear here: the target restored is the scene's.
        ri->EndRenderToTexture(false);
    }
    Blur();
    return true;
}

void CReflectionNodeConverter::Blur()
{
    CRenderInterface* ri = ConverterRi();
    if (ri == nullptr)
    {
        return;
    }
    Kavu::CTextureHandle reflection(m_Reflection.GetTexture()), temporary(m_Temporary.GetTexture());
    ri->BeginRenderToTexture(&reflection, false);
    u32 key = 0;
    // Without an effect manager the key stays 0 and the quad is still drawn, with that key.
    if (Kavu::CEffect* blur = FindPostProcessEffect("hdr_gaussian_blur", &key))
    {
        // Taps two texels apart (2 / width in texture coordinates); the
        // effect takes the distance in texels.
        blur->SetValue(HASH_MAG, BLUR_TEXELS);
    }
    ri->Enter2D();
    ri->DrawFullScreenQuad(&temporary, 1, key);
    ri->Leave2D();
    ri->EndRenderToTexture(false);
}

void CReflectionNodeConverter::Release()
{
    m_Reflection.Release();
    m_Temporary.Release();
}

} // namespace KavuHD
