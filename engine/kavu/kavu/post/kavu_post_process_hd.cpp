/*
 * Draws the post-process chain on the HD render interface. RenderChain gathers the enabled passes,
 * resolves the scene target and hands each pass's output to the next through two alternating
 * textures; the last pass gets a null destination and draws into the back buffer the chain has
 * set. The bloom, FXAA and overdraw passes share one pattern: look up an effect, set what
 * parameters it needs, enter the 2-D state, draw a full-screen quad and leave again.
 */
#include "kavu/post/kavu_post_process_hd.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <algorithm>

namespace KavuHD
{

namespace
{
// Null when there is no render interface or it is not this namespace's type; the callers test for
// that and return.
CRenderInterface* HdRi()
{
    return dynamic_cast<CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
}

constexpr u32 HASH_THRESHOLD = KCRC32::Hash("Threshold");
constexpr u32 HASH_TEXTURE_SIZE = KCRC32::Hash("TextureSize");
constexpr u32 HASH_DIRECTION = KCRC32::Hash("Direction");
constexpr u32 HASH_NUM_TAPS = KCRC32::Hash("numTaps");
constexpr u32 HASH_COEFF_MATRIX = KCRC32::Hash("coeffMatrix");
constexpr u32 HASH_BLOOM_TEXTURE = KCRC32::Hash("BloomTexture");
constexpr u32 HASH_INV_SCREEN_SIZE = KCRC32::Hash("InvScreenSize");
constexpr u32 BLEND_OPAQUE = 1;
constexpr s32 FILTER_TRILINEAR = 3;

// Linear filtering with linear mip blending on the two samplers the bloom's
// effects read.
void SetLinearSamplers(CRenderInterface& ri)
{
    for (u32 stage = 0; stage < 2; ++stage)
    {
        ri.m_FilteringMode[stage] = FILTER_TRILINEAR;
        ri.SetFilteringMode(FILTER_TRILINEAR, stage);
    }
}

// The viewport BeginRenderToTexture saved, back in force for a pass drawn
// into its destination. A pass that draws into the current target keeps
// that target's viewport: nothing of this pass saved one, and what the
// render interface holds may be stale (or its 1 x 1 default).
void RestoreSavedViewport(CRenderInterface& ri, bool toTexture)
{
    if (!toTexture)
    {
        return;
    }
    ri.m_CurrentViewport = ri.m_SavedViewport;
    ri.ApplyViewport();
}

void SetVector2(Kavu::CEffect* effect, u32 hash, f32 x, f32 y)
{
    const f32 v[2] = {x, y};
    effect->SetValue(hash, v, sizeof v);
}

void SetFloat(Kavu::CEffect* effect, u32 hash, const u8* value)
{
    if (value != nullptr)
    {
        effect->SetValue(hash, value, sizeof(f32));
    }
}

// One full-screen draw of source with an effect into target (cleared).
void DrawInto(CRenderInterface& ri, Kavu::CTextureHandle* target, Kavu::CTextureHandle* source, u32 effect)
{
    ri.BeginRenderToTexture(target, true);
    BeginFullScreenPass(ri);
    // Set after BeginFullScreenPass, since Enter2D may put the point filter in force and would
    // undo it.
    SetLinearSamplers(ri);
    ri.DrawFullScreenQuad(source, BLEND_OPAQUE, effect);
    EndFullScreenPass(ri, true);
}

u32 TextureWidth(const Kavu::CTextureHandle* t)
{
    // Gives 0 for a missing handle or texture, so callers that divide by the size raise it to 1
    // first.
    return t != nullptr && t->GetTexture() != nullptr ? t->GetTexture()->GetWidth() : 0;
}

u32 TextureHeight(const Kavu::CTextureHandle* t)
{
    return t != nullptr && t->GetTexture() != nullptr ? t->GetTexture()->GetHeight() : 0;
}
} // namespace

// Returns the effect for setting parameters and writes the key that the quad draw takes. The key
// is fetched separately from the effect, so callers skip only the parameters when null comes back
// and still draw with the key. Without an effect manager the key is 0.
Kavu::CEffect* FindPostProcessEffect(const char* name, u32* key)
{
    auto* manager = dynamic_cast<Kavu::CMaterialEffectManager*>(Kavu::SResourceManagerOf<Kavu::CEffect>::s_Manager);
    if (manager == nullptr)
    {
        *key = 0;
        return nullptr;
    }
    *key = manager->GetKey(name, Kavu::CLASS_TAG_RESOURCE);
    return manager->Find(name);
}

void BeginFullScreenPass(CRenderInterface& ri)
{
    // Enter2D sets the cached 2-D states (depth, culling, blending and the
    // point filter when 2-D filtering is off) and the 2-D projection.
    ri.Enter2D();
}

// toTexture must be true exactly when the caller began a render to texture, so that begin and end
// stay paired.
void EndFullScreenPass(CRenderInterface& ri, bool toTexture)
{
    ri.Leave2D();
    if (toTexture)
    {
        ri.EndRenderToTexture(false);
    }
}

// ---- CPostProcessManager ---------------------------------------------------------

CPostProcessManager::~CPostProcessManager()
{
    m_HDR.Release();
    m_Result1.Release();
    m_Result2.Release();
    m_Pool.clear();
}

void CPostProcessManager::CreateResources()
{
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    CRenderInterface* ri = HdRi();
    if (textures == nullptr || ri == nullptr)
    {
        return;
    }
    // The render interface makes its scene target under a unique name:
    // hold that descriptor rather than a new empty one named "__HDR".
    const u32 hdrKey = Kavu::TextureKeyOf(ri->GetHDRTexture());
    if (hdrKey != 0)
    {
        textures->FindHandle(hdrKey, &m_HDR);
    }
    const bool fixed = (ri->m_DisplayFlags & Kavu::DISPLAY_FLAG_FIXED_RENDER_SIZE) != 0;
    // Sized like the scene's rendering, fixed or normal, as the passes before the last one draw
    // into these targets. The lower bound keeps a size of 0 from reaching texture creation.
    const u32 width = std::max(1u, fixed ? ri->GetFixedRenderWidth() : ri->GetRenderWidth());
    const u32 height = std::max(1u, fixed ? ri->GetFixedRenderHeight() : ri->GetRenderHeight());
    textures->CreateRenderTargetTexture(RESULT_TARGET_1, false, width, height, Kavu::CTexture::eFormatARGB32, false,
                                        false, &m_Result1);
    textures->CreateRenderTargetTexture(RESULT_TARGET_2, false, width, height, Kavu::CTexture::eFormatARGB32, false,
                                        false, &m_Result2);
}

// out needs room for 16 entries: a chain is cut to MAX_ENTRIES, and at most MAX_REGISTERED, also
// 16, can be registered. Null and disabled entries leave no gaps, so a chain of bloom, null and
// FXAA with the bloom disabled gives FXAA alone and a count of 1.
u32 CPostProcessManager::BuildRunList(Kavu::CPostProcess** out) const
{
    u32 count = 0;
    if (m_ActiveChain != nullptr)
    {
        const u32 n = std::min(m_ActiveChain->m_Count, Kavu::SPostProcessChain::MAX_ENTRIES);
        for (u32 i = 0; i < n; ++i)
        {
            Kavu::CPostProcess* p = m_ActiveChain->m_Entries[i];
            if (p != nullptr && p->IsEnabled())
            {
                out[count++] = p;
            }
        }
        return count;
    }
    for (u32 i = 0; i < m_Count; ++i)
    {
        if (m_Registered[i]->IsEnabled())
        {
            out[count++] = m_Registered[i];
        }
    }
    return count;
}

void CPostProcessManager::RenderChain()
{
    CRenderInterface* ri = HdRi();
    if (ri == nullptr)
    {
        return;
    }
    Kavu::CPostProcess* run[Kavu::SPostProcessChain::MAX_ENTRIES];
    u32 count = BuildRunList(run);
    // The display's debug state, latched for the whole chain: the main
    // thread may switch it while the chain runs.
    const Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    const bool overdraw = display != nullptr && display->IsDebugModeActivated(Kavu::CDisplay::eDebugModeOverDraw);
    const bool shown = display == nullptr || display->GetShowFlag(Kavu::CDisplay::eShowPostProcesses);
    // Has to live for the whole loop, as run keeps only its address. Appended last, it becomes the
    // pass that writes the back buffer; it is left out when 16 passes already fill the array.
    CPostProcessDebugOverdraw overdrawPass;
    if (overdraw && count < Kavu::SPostProcessChain::MAX_ENTRIES)
    {
        run[count++] = &overdrawPass;
    }
    if (!shown)
    {
        count = 0; // hidden: the scene as it is, without any pass
    }
    Kavu::CTextureHandle* scene = ri->GetHDRTexture();
    // The scene target is sampled from here on: resolved first, and never
    // left bound while a pass reads it.
    if (ri->IsHDRBegun())
    {
        ri->EndHDRPass();
    }
    else
    {
        ri->ResolveMultiSample();
    }
    // Even without a pass the scene has to reach the back buffer, so it is drawn there as a plain
    // rectangle. The size is read after the switch to the normal render size, so the rectangle
    // does not keep the fixed one.
    if (count == 0)
    {
        ri->SwitchToNormalRenderSize();
        ri->SetBackBufferTarget();
        BeginFullScreenPass(*ri);
        ri->DrawRect(scene, 0.0f, 0.0f, f32(ri->GetRenderWidth()), f32(ri->GetRenderHeight()), 0xFFFFFFFFu,
                     BLEND_OPAQUE);
        EndFullScreenPass(*ri, false);
        return;
    }
    Kavu::CTextureHandle results[2] = {Kavu::CTextureHandle(m_Result1.GetTexture()),
                                       Kavu::CTextureHandle(m_Result2.GetTexture())};
    Kavu::CTextureHandle* source = scene;
    Kavu::SViewport backBuffer = ri->m_CurrentViewport;
    for (u32 i = 0; i < count; ++i)
    {
        // Alternating targets keep a pass from reading the texture it writes. With three passes:
        // scene to results 0, results 0 to results 1, results 1 to the back buffer.
        Kavu::CTextureHandle* destination = &results[i % 2];
        // Only the last pass leaves the scene's render size. The viewport is kept right after the
        // back buffer is set, because the pass itself may change the current one before it is
        // restored below the loop.
        if (i + 1 == count)
        {
            ri->SwitchToNormalRenderSize();
            ri->SetBackBufferTarget();
            backBuffer = ri->m_CurrentViewport;
            destination = nullptr;
        }
        run[i]->Render(source, destination);
        source = destination;
    }
    // What is drawn after the chain goes to the back buffer at its size.
    ri->m_CurrentViewport = backBuffer;
    ri->ApplyViewport();
}

// ---- CPostProcessBloom -----------------------------------------------------------

CPostProcessBloom::CPostProcessBloom() : m_Width(0), m_Height(0)
{
    ReadRenderSize();
}

CPostProcessBloom::~CPostProcessBloom() = default;

// A render texture bound at the moment decides the size, else the interface's render size. Without
// an interface the members keep their values, 0 after construction.
void CPostProcessBloom::ReadRenderSize()
{
    CRenderInterface* ri = HdRi();
    if (ri == nullptr)
    {
        return;
    }
    const Kavu::CTexture* target =
        ri->m_CurrentRenderTexture != nullptr ? ri->m_CurrentRenderTexture->GetTexture() : nullptr;
    m_Width = target != nullptr ? target->GetWidth() : ri->GetRenderWidth();
    m_Height = target != nullptr ? target->GetHeight() : ri->GetRenderHeight();
}

void CPostProcessBloom::OnResize()
{
    ReadRenderSize();
}

void CPostProcessBloom::CreateResources()
{
    Kavu::CPostProcessManager* manager = Kavu::CPostProcessManager::GetInstance();
    if (manager == nullptr)
    {
        return;
    }
    manager->GetRenderTarget(&m_A, this, m_Width, m_Height, Kavu::CTexture::eFormatARGB32);
    // m_B and m_C have the same size and format, yet get separate textures, because the pool
    // refuses an entry that already lists this owner. The blur needs both, reading one while
    // writing the other. At 1920 x 1080 each is 480 x 270.
    manager->GetRenderTarget(&m_B, this, m_Width / 4, m_Height / 4, Kavu::CTexture::eFormatUnknown);
    manager->GetRenderTarget(&m_C, this, m_Width / 4, m_Height / 4, Kavu::CTexture::eFormatUnknown);
    u32 key = 0;
    FindPostProcessEffect("hdr_bloom_extract", &key);
}

void CPostProcessBloom::ReleaseResources()
{
    // Given back to the pool, which can then hand the entries out again.
    Kavu::CPostProcessManager* manager = Kavu::CPostProcessManager::GetInstance();
    for (Kavu::TTextureHandle* target : {&m_B, &m_C, &m_A})
    {
        if (manager != nullptr)
        {
            // Takes this object off the entry's users; left there, its address would go on filling
            // a slot after the object is deleted.
            manager->ReleaseRenderTarget(target, this);
        }
        target->Release();
    }
}

// The 15 binomial coefficients of row 14, divided by their sum of 16384, so the weights add up to
// 1. The last slot is 0 and only fills up the 16 values sent as coeffMatrix.
void CPostProcessBloom::GetBlurWeights(f32 out[16])
{
    u32 binomial = 1; // C(14, k), built up term by term
    for (u32 k = 0; k < 15; ++k)
    {
        out[k] = f32(binomial) / 16384.0f;
        // Steps from C(14, k) to C(14, k + 1): 1, 14, 91, 364, up to 3432 in the middle.
        // Multiplying before dividing keeps each division exact.
        binomial = binomial * (14 - k) / (k + 1);
    }
    out[15] = 0.0f;
}

// Runs five draws: the extract from source into m_A, the reduction into m_B, a blur along x into
// m_C, a blur along y back into m_B, and the combination of source with m_B into destination.
void CPostProcessBloom::Render(Kavu::CTextureHandle* source, Kavu::CTextureHandle* destination)
{
    CRenderInterface* ri = HdRi();
    if (ri == nullptr)
    {
        return;
    }
    Kavu::CTextureHandle a(m_A.GetTexture()), b(m_B.GetTexture()), c(m_C.GetTexture());

    u32 key = 0;
    if (Kavu::CEffect* extract = FindPostProcessEffect("hdr_bloom_extract", &key))
    {
        SetFloat(extract, HASH_THRESHOLD, GetRenderValue(KCRC32String("BloomThreshold")));
    }
    DrawInto(*ri, &a, source, key);

    if (Kavu::CEffect* down = FindPostProcessEffect("hdr_down_scale_4x4", &key))
    {
        SetVector2(down, HASH_TEXTURE_SIZE, f32(TextureWidth(source)), f32(TextureHeight(source)));
    }
    DrawInto(*ri, &b, &a, key);

    f32 weights[16];
    GetBlurWeights(weights);
    Kavu::CEffect* blur = FindPostProcessEffect("hdr_separatable_blur_2", &key);
    if (blur != nullptr)
    {
        const s32 taps = BLUR_TAPS;
        // One texel along x, 1/480 for a width of 480; the second draw changes only the direction,
        // to one texel along y. Both draws use the same key, so no other lookup may come between
        // them.
        SetVector2(blur, HASH_DIRECTION, 1.0f / f32(std::max(1u, TextureWidth(&b))), 0.0f);
        blur->SetValue(HASH_NUM_TAPS, &taps, sizeof taps);
        blur->SetValue(HASH_COEFF_MATRIX, weights, sizeof weights);
    }
    DrawInto(*ri, &c, &b, key);
    if (blur != nullptr)
    {
        SetVector2(blur, HASH_DIRECTION, 0.0f, 1.0f / f32(std::max(1u, TextureHeight(&c))));
    }
    DrawInto(*ri, &b, &c, key);

    // Bound only now, since each draw above binds and ends a target of its own.
    if (destination != nullptr)
    {
        ri->BeginRenderToTexture(destination, true);
    }
    if (Kavu::CEffect* combine = FindPostProcessEffect("hdr_bloom_combine", &key))
    {
        static const char* const floats[] = {"BloomIntensity", "BaseIntensity", "BloomSaturation", "BaseSaturation"};
        for (const char* name : floats)
        {
            const u32 hash = KCRC32String(name);
            SetFloat(combine, hash, GetRenderValue(hash));
        }
        const u32 colour = KCRC32String("BloomColor");
        if (const u8* value = GetRenderValue(colour))
        {
            combine->SetValue(colour, value, 4 * sizeof(f32));
        }
        // The finished blur is in b, as the second blur draw went from c back to b. The handle is
        // a local and lives until after the quad is drawn.
        combine->SetTexture(HASH_BLOOM_TEXTURE, &b);
    }
    RestoreSavedViewport(*ri, destination != nullptr);
    BeginFullScreenPass(*ri);
    SetLinearSamplers(*ri);
    ri->DrawFullScreenQuad(source, BLEND_OPAQUE, key);
    EndFullScreenPass(*ri, destination != nullptr);
}

// ---- CPostProcessFXAA ------------------------------------------------------------

void CPostProcessFXAA::Render(Kavu::CTextureHandle* source, Kavu::CTextureHandle* destination)
{
    CRenderInterface* ri = HdRi();
    if (ri == nullptr)
    {
        return;
    }
    if (destination != nullptr)
    {
        ri->BeginRenderToTexture(destination, true);
    }
    u32 key = 0;
    if (Kavu::CEffect* fxaa = FindPostProcessEffect("fxaa", &key))
    {
        // The size of one pixel, about 0.00052 by 0.00093 at 1920 x 1080; a size of 0 counts as 1
        // to avoid dividing by zero.
        SetVector2(fxaa, HASH_INV_SCREEN_SIZE, 1.0f / f32(std::max(1u, ri->GetRenderWidth())),
                   1.0f / f32(std::max(1u, ri->GetRenderHeight())));
    }
    RestoreSavedViewport(*ri, destination != nullptr);
    BeginFullScreenPass(*ri);
    ri->DrawFullScreenQuad(source, BLEND_OPAQUE, key);
    EndFullScreenPass(*ri, destination != nullptr);
}

// ---- CPostProcessDebugOverdraw ------------------------------------------------------

void CPostProcessDebugOverdraw::Render(Kavu::CTextureHandle* source, Kavu::CTextureHandle* destination)
{
    CRenderInterface* ri = HdRi();
    if (ri == nullptr)
    {
        return;
    }
    if (destination != nullptr)
    {
        ri->BeginRenderToTexture(destination, true);
    }
    u32 key = 0;
    // Only the key is needed, since this pass sets no parameters on its effect.
    FindPostProcessEffect(EFFECT_NAME, &key);
    RestoreSavedViewport(*ri, destination != nullptr);
    BeginFullScreenPass(*ri);
    ri->DrawFullScreenQuad(source, BLEND_OPAQUE, key);
    EndFullScreenPass(*ri, destination != nullptr);
}

} // namespace KavuHD
