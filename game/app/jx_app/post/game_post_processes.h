// The game's own post-processes: each is one full-screen pass of an engine
// effect over the frame. Their parameters live in the post-process's
// settings, so the render thread reads the snapshot the last upload carried
// (one per frame), never the fields the main thread is changing.
//
// Electro (pulsing strength, screen flashes, shock-wave distortion), Disco
// (plasma colours; its strength drives the glow stage too), Glitch
// (pixelation mixed with a looping noise video), GlitchDub (noise and
// scan lines over a one-second ramp), TvScreen (a curved-screen lens) and
// Desaturate (a timed fade).
#pragma once

#include "kavu/post/kavu_post_process.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <atomic>
#include <memory>

namespace Kavu
{
class CEffect;
}

namespace game
{

class CPostProcessManager;

// The noise video of the glitch (a video texture in the game).
class IGlitchVideo
{
public:
    virtual ~IGlitchVideo() = default;
    // Neither playing, nor waiting to start, nor playing a range.
    virtual bool IsIdle() const = 0;
    virtual void Open(const char* path, bool loop) = 0;
    virtual void Update(u32 elapsedMs) = 0;
    virtual Kavu::TTextureHandle GetTexture() = 0;
};
// The game's video texture behind the seam.
std::unique_ptr<IGlitchVideo> MakeGlitchVideo();

// One full-screen pass with its effect; the parameters its settings hold
// are handed to the effect by name hash.
class CGamePostProcess : public Kavu::CPostProcess
{
public:
    CGamePostProcess(const char* name, const char* effect);

    void Render(Kavu::CTextureHandle* source, Kavu::CTextureHandle* destination) override;

    const char* GetEffectName() const { return m_EffectName; }
    // Main-thread writes of a parameter (marks the settings changed).
    void SetFloatParameter(u32 hash, f32 value);
    void SetFloatsParameter(u32 hash, const f32* values, u32 count);
    void SetBoolParameter(u32 hash, bool value);
    // The value the render side draws with (the last upload's, else the
    // settings').
    f32 GetRenderFloat(u32 hash, u32 element = 0) const;

protected:
    void AddParameter(const char* name, u32 type, const f32* values);
    // The manager creates the resources on the main thread before the
    // engine's registration asks again on the render thread: only the first
    // call does the work.
    bool ClaimCreation() { return !m_Created.exchange(true, std::memory_order_acq_rel); }
    // Textures and values that are not settings (render thread).
    virtual void BindExtra(Kavu::CEffect& effect, u32 width, u32 height) { (void)effect, (void)width, (void)height; }
    virtual u32 GetEffectKey();

    const char* m_EffectName;

private:
    std::atomic<bool> m_Created{false};
};

class CPostProcessElectro : public CGamePostProcess
{
public:
    CPostProcessElectro();
    // Flash, shock-wave time and strength ramp (nothing when disabled or
    // paused).
    void Tick(u32 elapsedMs, bool paused);

    f32 m_Strength = 1.0f;
    f32 m_FlashStrength[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    f32 m_ShockwaveCenter[2] = {0.5f, 0.5f};
    f32 m_ShockwaveParams[4] = {10.0f, 0.8f, 0.1f, 1.0f};
    bool m_Rising = true;
    bool m_SlowFlash = false;
    bool m_UseDistortion = true;

    // Copies the fields into the settings (once per frame).
    void Publish();
};

class CPostProcessDisco : public CGamePostProcess
{
public:
    CPostProcessDisco();
    void Tick(u32 elapsedMs);
    void Publish();
    // The strength the glow stage reads on the render thread.
    f32 GetSharedStrength() const { return m_SharedStrength.load(std::memory_order_acquire); }

    f32 m_Strength = 1.0f;
    bool m_Rising = true;
    f32 m_Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32 m_SecondColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool m_UseDesaturate = false;

private:
    std::atomic<f32> m_SharedStrength{1.0f};
};

class CPostProcessGlitch : public CGamePostProcess
{
public:
    CPostProcessGlitch();
    ~CPostProcessGlitch() override;
    void CreateResources() override;
    void ReleaseResources() override;

    // Null before CreateResources. The seam is replaceable for tests.
    IGlitchVideo* GetVideo() const { return m_Video.get(); }
    void SetVideo(std::unique_ptr<IGlitchVideo> video) { m_Video = std::move(video); }
    void SetNoiseTexture(const Kavu::TTextureHandle& texture);
    Kavu::CTexture* GetNoiseTexture() const { return m_NoiseShown.load(std::memory_order_acquire); }

protected:
    void BindExtra(Kavu::CEffect& effect, u32 width, u32 height) override;
    u32 GetEffectKey() override { return m_EffectKey; }

private:
    Kavu::TTextureHandle m_Noise;
    std::atomic<Kavu::CTexture*> m_NoiseShown{nullptr};
    std::unique_ptr<IGlitchVideo> m_Video;
    u32 m_EffectKey = 0;
};

class CPostProcessGlitchDub : public CGamePostProcess
{
public:
    CPostProcessGlitchDub();
    void CreateResources() override;
    void ReleaseResources() override;
    void SetGlitchTimer(s32 timerMs);
    const Kavu::TTextureHandle& GetNoiseTexture() const { return m_Noise; }
    const Kavu::TTextureHandle& GetScanlineTexture() const { return m_Scanline; }

protected:
    void BindExtra(Kavu::CEffect& effect, u32 width, u32 height) override;
    u32 GetEffectKey() override { return m_EffectKey; }

private:
    Kavu::TTextureHandle m_Noise;
    Kavu::TTextureHandle m_Scanline;
    u32 m_EffectKey = 0;
};

class CPostProcessTvScreen : public CGamePostProcess
{
public:
    CPostProcessTvScreen();
    void CreateResources() override;
    f32 m_FovTheta = 1.0f;
};

class CPostProcessDesaturate : public CGamePostProcess
{
public:
    CPostProcessDesaturate();
    void StartFadeIn(u32 durationMs);
    void StartFadeOut();
    void Tick(u32 elapsedMs);
    void Publish();

    u32 m_FadeInElapsed = 1000;
    u32 m_FadeOutElapsed = 1000;
    u32 m_FadeDuration = 1000;
    f32 m_Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32 m_SecondColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    f32 m_A = 0.0f;
    f32 m_B = 0.0f;
    f32 m_TargetA = 0.0f;
    f32 m_TargetB = 1.0f;
    f32 m_TargetColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
    void Blend(f32 fraction);
    // The fade-out's end: the world's clear colour, then disabled.
    void OnFadeOutEnd();
};

// The current world letter of the game settings ('A' without settings) and
// its level index.
char GetCurrentWorld();
s32 GetCurrentLevelIndex();
// The display's clear colour (nothing without a display).
void SetDisplayClearColor(u32 argb);

// The strength ramp shared by electro and disco: towards +1 while rising,
// towards -1 otherwise, dt / 500 per update.
void RampStrength(f32& strength, bool rising, u32 elapsedMs);

} // namespace game
