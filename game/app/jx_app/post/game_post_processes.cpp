/*
 * Runs the game's full-screen effects, from timed fades and flashes on the main thread to the quad
 * drawn on the render thread. Tick moves an effect's public fields, Publish copies them into the
 * settings under name hashes, and Render hands the uploaded values to the engine effect before
 * drawing. Publish therefore has to follow Tick, or the frame shows the previous values. Data that
 * is not a setting, such as textures and the screen size, is bound in BindExtra at draw time.
 * Glitch and GlitchDub take their effect key from CreateResources, so that call must come before
 * their first draw.
 */
#include "jx_app/post/game_post_processes.h"

#include "jx_app/settings/game_settings.h"
#include "jx_app/video/game_video_texture.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/texture/kavu_texture.h"

#include <algorithm>

namespace game
{

namespace
{
// Three parameters are set by key alone; these are the names the effect
// files give them.
constexpr u32 PP_KEY_DESATURATION = KCRC32::Hash("Desaturation");
constexpr u32 PP_KEY_EFFECT_BLEND = KCRC32::Hash("EffectBlend_aityDla");
constexpr u32 PP_KEY_DARK_COLOR = KCRC32::Hash("DarkColor");
constexpr u32 PP_KEY_LIGHT_COLOR = KCRC32::Hash("LightColor");
// Parameters are found by hash alone, so a changed spelling or hash function would make every
// lookup miss silently. These checks turn that into a build error.
static_assert(PP_KEY_DESATURATION == 0xA093B564u, "key of the first blend float");
static_assert(PP_KEY_EFFECT_BLEND == 0x78E8A5CAu, "key of the second blend float");
static_assert(PP_KEY_DARK_COLOR == 0x014748EBu, "key of the second colour");
static_assert(PP_KEY_LIGHT_COLOR == 0x04BDCCA0u, "key of the colour");

constexpr u32 PP_KEY_STRENGTH = KCRC32::Hash("Strength");
constexpr u32 PP_KEY_FLASH = KCRC32::Hash("FlashScreenStrength");
constexpr u32 PP_KEY_SHOCK_CENTER = KCRC32::Hash("ShockwaveCenter");
constexpr u32 PP_KEY_SHOCK_PARAMS = KCRC32::Hash("ShockwaveParams");
constexpr u32 PP_KEY_USE_DISTORTION = KCRC32::Hash("UseDistortion");
constexpr u32 PP_KEY_USE_DESATURATE = KCRC32::Hash("UseDesaturate");
constexpr u32 PP_KEY_SCREEN_SIZE = KCRC32::Hash("ScreenSize");
constexpr u32 PP_KEY_NOISE = KCRC32::Hash("NoiseTexture");
constexpr u32 PP_KEY_SCANLINE = KCRC32::Hash("ScanlineTexture");
constexpr u32 PP_KEY_TIME = KCRC32::Hash("time");
constexpr u32 PP_KEY_FOV = KCRC32::Hash("fovTheta");
constexpr s32 PP_BLEND_OFF = 1;

// Four floats wide so that one array can seed any parameter up to a vector4; AddParameter copies
// only as many bytes as the parameter's type holds.
const f32 PP_ZERO[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const f32 PP_ONE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Adapter that lets the glitch hold a CVideoTexture through IGlitchVideo, so SetVideo can put
// another implementation in its place.
class CGlitchVideoTexture final : public IGlitchVideo
{
public:
    bool IsIdle() const override
    {
        return !m_Texture.IsPlaying() && !m_Texture.IsWaitingToStart() && !m_Texture.IsRangePlaying();
    }
    void Open(const char* path, bool loop) override { m_Texture.Open(path, loop); }
    void Update(u32 elapsedMs) override { m_Texture.Update(elapsedMs); }
    Kavu::TTextureHandle GetTexture() override { return m_Texture.GetTexture(); }

private:
    CVideoTexture m_Texture;
};

void SetScreenSize(Kavu::CEffect& effect, u32 width, u32 height)
{
    const f32 size[2] = {f32(width), f32(height)};
    // Goes straight to the effect instead of through the settings, because the size comes from the
    // render interface during the draw.
    effect.SetValue(PP_KEY_SCREEN_SIZE, size, sizeof size);
}
} // namespace

// Without settings, this and GetCurrentLevelIndex answer 'A' and 0. That pair also keeps the glow
// stage off, since world 'A' glows only at level index 2.
char GetCurrentWorld()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr ? settings->GetThemeLetter() : 'A';
}

s32 GetCurrentLevelIndex()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr ? settings->m_CurrentLevel.load() : 0;
}

void SetDisplayClearColor(u32 argb)
{
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->SetClearColor(argb);
    }
}

std::unique_ptr<IGlitchVideo> MakeGlitchVideo()
{
    return std::make_unique<CGlitchVideoTexture>();
}

// Full travel from -1 to 1 takes about a second. The limit is tested before the step is added, so
// a value can pass it for one call: with 16 ms the step is 0.032, 0.99 becomes 1.022, and the next
// call sets 1.0.
void RampStrength(f32& strength, bool rising, u32 elapsedMs)
{
    const f32 step = f32(elapsedMs) / 500.0f;
    if (rising)
    {
        strength = strength < 1.0f ? strength + step : 1.0f;
        return;
    }
    strength = strength > -1.0f ? strength - step : -1.0f;
}

// ---- CGamePostProcess -------------------------------------------------------------

CGamePostProcess::CGamePostProcess(const char* name, const char* effect) : CPostProcess(name), m_EffectName(effect) {}

// Apart from bools, values must point to at least as many bytes as the type holds, since
// m_ByteSize bytes are passed on from it.
void CGamePostProcess::AddParameter(const char* name, u32 type, const f32* values)
{
    Kavu::CParameter* p = m_Settings.AddParameter(1, name, type);
    if (p == nullptr)
    {
        return;
    }
    if (type == Kavu::PARAM_BOOL)
    {
        // A bool is kept as one byte, not as a float, so the seed is reduced to 0 or 1 here; null
        // counts as false.
        const u8 on = values != nullptr && values[0] != 0.0f ? 1 : 0;
        m_Settings.SetValue(*p, &on, 1);
        return;
    }
    m_Settings.SetValue(*p, values, p->m_ByteSize);
}

void CGamePostProcess::SetFloatParameter(u32 hash, f32 value)
{
    SetFloatsParameter(hash, &value, 1);
}

void CGamePostProcess::SetFloatsParameter(u32 hash, const f32* values, u32 count)
{
    Kavu::CParameter* p = m_Settings.FindByHash(hash);
    if (p == nullptr)
    {
        return;
    }
    // The smaller size wins, so four floats given for a vector2 write 8 bytes, and one float given
    // for a vector4 changes only its first element.
    const u32 size = std::min<u32>(p->m_ByteSize, count * sizeof(f32));
    const u8* current = m_Settings.GetValue(*p);
    // Writing marks the settings as changed, so equal bytes are left alone and an idle effect
    // causes no needless change.
    if (std::memcmp(current, values, size) != 0)
    {
        m_Settings.SetValue(*p, values, size);
    }
}

void CGamePostProcess::SetBoolParameter(u32 hash, bool value)
{
    Kavu::CParameter* p = m_Settings.FindByHash(hash);
    if (p == nullptr)
    {
        return;
    }
    const u8 on = value ? 1 : 0;
    if (*m_Settings.GetValue(*p) != on)
    {
        m_Settings.SetValue(*p, &on, 1);
    }
}

// Type and size come from the settings, the bytes from the render side's value. An unknown hash or
// an element past the end gives 0.0, which a caller cannot tell from a stored zero. For a bool the
// element is ignored.
f32 CGamePostProcess::GetRenderFloat(u32 hash, u32 element) const
{
    const Kavu::CParameter* p = m_Settings.FindByHash(hash);
    const u8* value = GetRenderValue(hash);
    if (p == nullptr || value == nullptr)
    {
        return 0.0f;
    }
    if (p->m_Type == Kavu::PARAM_BOOL)
    {
        return value[0] != 0 ? 1.0f : 0.0f;
    }
    // Element 1 of a vector2 ends at byte 8 and passes; element 2 would end at byte 12 and is
    // refused.
    if ((element + 1) * sizeof(f32) > p->m_ByteSize)
    {
        return 0.0f;
    }
    f32 out;
    std::memcpy(&out, value + element * sizeof(f32), sizeof out);
    return out;
}

// Searches by name on each call. The key starts at 0, which Render takes to mean that there is no
// effect to fill with parameters.
u32 CGamePostProcess::GetEffectKey()
{
    u32 key = 0;
    KavuHD::FindPostProcessEffect(m_EffectName, &key);
    return key;
}

void CGamePostProcess::Render(Kavu::CTextureHandle* source, Kavu::CTextureHandle* destination)
{
    auto* ri = dynamic_cast<KavuHD::CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
    if (!IsEnabled() || ri == nullptr)
    {
        return;
    }
    // With a null destination the quad goes to whatever target is current, and no render to
    // texture is begun.
    if (destination != nullptr)
    {
        ri->BeginRenderToTexture(destination, false);
    }
    KavuHD::BeginFullScreenPass(*ri);
    const u32 key = GetEffectKey();
    if (Kavu::CEffect* effect = key != 0 ? ri->FindEffect(key) : nullptr)
    {
        for (u32 i = 0; i < m_Settings.GetCount(); ++i)
        {
            const Kavu::CParameter& p = m_Settings.GetParameter(i);
            // The names come from the settings, the values from the render side. The classes here
            // add parameters only in their constructors, so the list keeps its length while it is
            // walked.
            if (const u8* value = GetRenderValue(p.m_NameHash))
            {
                effect->SetValue(p.m_NameHash, value, p.m_ByteSize);
            }
        }
        // Runs after the settings loop, so a value bound here replaces a setting with the same
        // key.
        BindExtra(*effect, ri->GetRenderWidth(), ri->GetRenderHeight());
    }
    ri->DrawFullScreenQuad(source, PP_BLEND_OFF, key);
    // The flag repeats the test made before BeginRenderToTexture, so the pass ends the way it was
    // begun.
    KavuHD::EndFullScreenPass(*ri, destination != nullptr);
}

// ---- electro ------------------------------------------------------------------------

CPostProcessElectro::CPostProcessElectro() : CGamePostProcess("Electro", "pp_remanence")
{
    // Member initialisers have already run, so the settings start out equal to the field defaults.
    AddParameter("Strength", Kavu::PARAM_FLOAT, &m_Strength);
    AddParameter("FlashScreenStrength", Kavu::PARAM_VECTOR4, m_FlashStrength);
    AddParameter("ShockwaveCenter", Kavu::PARAM_VECTOR2, m_ShockwaveCenter);
    AddParameter("ShockwaveParams", Kavu::PARAM_VECTOR4, m_ShockwaveParams);
    AddParameter("UseDistortion", Kavu::PARAM_BOOL, PP_ONE);
}

void CPostProcessElectro::Tick(u32 elapsedMs, bool paused)
{
    if (paused || !IsEnabled())
    {
        return;
    }
    if (m_FlashStrength[0] > 0.0f || m_FlashStrength[1] > 0.0f || m_FlashStrength[2] > 0.0f)
    {
        // Full brightness fades in 250 ms, or in a second when slow: 16 ms takes off 0.064 or
        // 0.016. The fourth component is not faded. Each of the other three stops at zero by
        // itself, so from (0.5, 1, 1) the first is gone after 125 ms and the others after 250.
        const f32 step = f32(elapsedMs) / (m_SlowFlash ? 1000.0f : 250.0f);
        for (u32 i = 0; i < 3; ++i)
        {
            m_FlashStrength[i] = std::max(0.0f, m_FlashStrength[i] - step);
        }
    }
    // The fourth shock-wave parameter is the wave's clock and gains 2.0 per second, so a wave
    // started at 0 lasts 750 ms. Past 1.5 the clock is parked at 3.0 and the centre is reset on
    // each tick. To start a wave, set the centre and the clock together, or the next tick
    // overwrites the new centre.
    f32& time = m_ShockwaveParams[3];
    if (time < 1.5f)
    {
        time += f32(elapsedMs) / 500.0f;
    }
    else
    {
        time = 3.0f;
        m_ShockwaveCenter[0] = 0.5f;
        m_ShockwaveCenter[1] = 0.5f;
    }
    RampStrength(m_Strength, m_Rising, elapsedMs);
}

// The setters skip equal values, so calling this on a frame where nothing moved leaves the
// settings unchanged.
void CPostProcessElectro::Publish()
{
    SetFloatParameter(PP_KEY_STRENGTH, m_Strength);
    SetFloatsParameter(PP_KEY_FLASH, m_FlashStrength, 4);
    SetFloatsParameter(PP_KEY_SHOCK_CENTER, m_ShockwaveCenter, 2);
    SetFloatsParameter(PP_KEY_SHOCK_PARAMS, m_ShockwaveParams, 4);
    SetBoolParameter(PP_KEY_USE_DISTORTION, m_UseDistortion);
}

// ---- disco --------------------------------------------------------------------------

CPostProcessDisco::CPostProcessDisco() : CGamePostProcess("Disco", "pp_plasma")
{
    AddParameter("Strength", Kavu::PARAM_FLOAT, PP_ZERO);
    AddParameter("Desaturation", Kavu::PARAM_FLOAT, PP_ONE);
    AddParameter("EffectBlend_aityDla", Kavu::PARAM_FLOAT, PP_ONE);
    AddParameter("LightColor", Kavu::PARAM_VECTOR4, m_Color);
    AddParameter("DarkColor", Kavu::PARAM_VECTOR4, m_SecondColor);
    AddParameter("UseDesaturate", Kavu::PARAM_BOOL, PP_ZERO);
}

// While disabled the strength freezes and resumes from the same value later.
void CPostProcessDisco::Tick(u32 elapsedMs)
{
    if (IsEnabled())
    {
        RampStrength(m_Strength, m_Rising, elapsedMs);
    }
}

void CPostProcessDisco::Publish()
{
    SetFloatsParameter(PP_KEY_LIGHT_COLOR, m_Color, 4);
    SetFloatsParameter(PP_KEY_DARK_COLOR, m_SecondColor, 4);
    SetBoolParameter(PP_KEY_USE_DESATURATE, m_UseDesaturate);
    // The glow stage belongs to another pass and does not read these settings, so the strength
    // reaches it through this atomic, paired with the acquire in GetSharedStrength.
    m_SharedStrength.store(m_Strength, std::memory_order_release);
}

// ---- glitch -------------------------------------------------------------------------

CPostProcessGlitch::CPostProcessGlitch() : CGamePostProcess("Glitch", "pp_pixelisation") {}

CPostProcessGlitch::~CPostProcessGlitch() = default;

void CPostProcessGlitch::CreateResources()
{
    if (!ClaimCreation())
    {
        return;
    }
    // A video already given through SetVideo is kept.
    if (!m_Video)
    {
        m_Video = MakeGlitchVideo();
    }
    // Looked up once here, so that GetEffectKey returns a field instead of searching by name for
    // each draw.
    KavuHD::FindPostProcessEffect(m_EffectName, &m_EffectKey);
}

void CPostProcessGlitch::ReleaseResources()
{
    m_Video.reset();
    // Cleared before the handle is released, so a later GetNoiseTexture gives null and not a
    // texture this object no longer holds.
    m_NoiseShown.store(nullptr, std::memory_order_release);
    m_Noise.Release();
}

void CPostProcessGlitch::SetNoiseTexture(const Kavu::TTextureHandle& texture)
{
    // The new pointer is shown before m_Noise lets go of the old texture, so loads from here on no
    // longer return the old one. The caller's handle holds the new texture until the assignment.
    m_NoiseShown.store(texture.GetTexture(), std::memory_order_release);
    m_Noise = texture;
}

void CPostProcessGlitch::BindExtra(Kavu::CEffect& effect, u32 width, u32 height)
{
    SetScreenSize(effect, width, height);
    Kavu::CTextureHandle noise(GetNoiseTexture());
    effect.SetTexture(PP_KEY_NOISE, &noise);
}

// ---- glitch dub ---------------------------------------------------------------------

CPostProcessGlitchDub::CPostProcessGlitchDub() : CGamePostProcess("GlitchDub", "pp_dub_checkpoint")
{
    // The end of the ramp, the same value that SetGlitchTimer(0) gives.
    const f32 time = 1.0f;
    AddParameter("time", Kavu::PARAM_FLOAT, &time);
}

void CPostProcessGlitchDub::CreateResources()
{
    if (!ClaimCreation())
    {
        return;
    }
    KavuHD::FindPostProcessEffect(m_EffectName, &m_EffectKey);
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->LoadTexture("noise_glitch_dub", &m_Noise);
        textures->LoadTexture("scanline", &m_Scanline);
    }
}

void CPostProcessGlitchDub::ReleaseResources()
{
    m_Noise.Release();
    m_Scanline.Release();
}

void CPostProcessGlitchDub::SetGlitchTimer(s32 timerMs)
{
    SetFloatParameter(PP_KEY_TIME, f32(1000 - timerMs) * 0.001f);
}

void CPostProcessGlitchDub::BindExtra(Kavu::CEffect& effect, u32 width, u32 height)
{
    SetScreenSize(effect, width, height);
    Kavu::CTextureHandle noise(m_Noise.GetTexture()), scanline(m_Scanline.GetTexture());
    effect.SetTexture(PP_KEY_NOISE, &noise);
    effect.SetTexture(PP_KEY_SCANLINE, &scanline);
}

// ---- TV screen ----------------------------------------------------------------------

CPostProcessTvScreen::CPostProcessTvScreen() : CGamePostProcess("TvScreen", "pp_parabolic_lens")
{
    AddParameter("fovTheta", Kavu::PARAM_FLOAT, &m_FovTheta);
}

void CPostProcessTvScreen::CreateResources()
{
    if (!ClaimCreation())
    {
        return;
    }
    // Replaces the 1.0 the constructor seeded, in both the field and the settings. This class has
    // no Publish, so changing the field alone does not reach the effect.
    m_FovTheta = 1.65f;
    SetFloatParameter(PP_KEY_FOV, m_FovTheta);
}

// ---- desaturate ---------------------------------------------------------------------

CPostProcessDesaturate::CPostProcessDesaturate() : CGamePostProcess("Desaturate", "pp_desaturate")
{
    AddParameter("Desaturation", Kavu::PARAM_FLOAT, &m_A);
    AddParameter("EffectBlend_aityDla", Kavu::PARAM_FLOAT, &m_B);
    AddParameter("LightColor", Kavu::PARAM_VECTOR4, m_Color);
    AddParameter("DarkColor", Kavu::PARAM_VECTOR4, m_SecondColor);
}

// Fraction 0 is the neutral picture, with both amounts zero and a white colour; 1 is the full
// target. A target channel of 0.2 at fraction 0.5 gives 1 - 0.5 * 0.8 = 0.6. The second colour is
// not blended.
void CPostProcessDesaturate::Blend(f32 fraction)
{
    m_A = m_TargetA * fraction;
    m_B = fraction * m_TargetB;
    for (u32 i = 0; i < 3; ++i)
    {
        m_Color[i] = 1.0f - fraction * (1.0f - m_TargetColor[i]);
    }
    m_Color[3] = 1.0f;
}

// Two counters share one duration, and a counter that has reached it means that its fade is at
// rest. A zero duration applies the full target at once.
void CPostProcessDesaturate::Tick(u32 elapsedMs)
{
    if (!IsEnabled())
    {
        return;
    }
    const u32 duration = m_FadeDuration;
    if (duration == 0)
    {
        Blend(1.0f);
    }
    else if (m_FadeInElapsed < duration)
    {
        m_FadeInElapsed = std::min(m_FadeInElapsed + elapsedMs, duration);
        Blend(f32(m_FadeInElapsed) / f32(duration));
    }
    if (m_FadeOutElapsed >= duration)
    {
        return;
    }
    m_FadeOutElapsed += elapsedMs;
    if (m_FadeOutElapsed >= duration)
    {
        m_FadeOutElapsed = duration;
        OnFadeOutEnd();
    }
    // Also runs on the tick that ended the fade: the fraction is then 0, so the fields are left
    // neutral even though the pass has just been disabled.
    Blend(1.0f - f32(m_FadeOutElapsed) / f32(duration));
}

void CPostProcessDesaturate::OnFadeOutEnd()
{
    switch (GetCurrentWorld())
    {
    case 'A':
        SetDisplayClearColor(0xFF3E2917u);
        break;
    case 'B':
        SetDisplayClearColor(0xFF213D2Cu);
        break;
    case 'D':
    case 'E':
        SetDisplayClearColor(0xFF292F2Fu);
        break;
    // Other worlds keep the clear colour they have.
    default:
        break;
    }
    SetEnabled(false);
}

void CPostProcessDesaturate::Publish()
{
    SetFloatParameter(PP_KEY_DESATURATION, m_A);
    SetFloatParameter(PP_KEY_EFFECT_BLEND, m_B);
    SetFloatsParameter(PP_KEY_LIGHT_COLOR, m_Color, 4);
    SetFloatsParameter(PP_KEY_DARK_COLOR, m_SecondColor, 4);
}

// Does not enable the pass. The caller has to, because Tick does nothing while it is disabled.
void CPostProcessDesaturate::StartFadeIn(u32 durationMs)
{
    SetDisplayClearColor(0xFF000000u);
    // Progress and duration are read before they are overwritten, since the new starting point is
    // worked out from the old pair.
    const u32 outElapsed = m_FadeOutElapsed;
    const u32 d = m_FadeDuration;
    m_FadeOutElapsed = d;
    m_FadeDuration = durationMs;
    m_FadeInElapsed = outElapsed < d ? d - outElapsed : 0;
}

void CPostProcessDesaturate::StartFadeOut()
{
    const u32 inElapsed = m_FadeInElapsed;
    const u32 d = m_FadeDuration;
    m_FadeInElapsed = d;
    m_FadeDuration = 250;
    // After a completed fade-in this is 0, so the fade-out runs its whole 250 ms.
    m_FadeOutElapsed = inElapsed < d ? d - inElapsed : 0;
}

} // namespace game
