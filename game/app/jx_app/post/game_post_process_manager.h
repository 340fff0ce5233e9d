// game::CPostProcessManager: the game's post-processes, made once at video
// start-up and registered with the engine's post-process manager, and the
// two chains that the menus (chain 0: bloom) and the levels (chain 1: bloom,
// electro, disco, glitch, glitch dub, TV screen) select. Levels switch the
// world's effect, music objects flash the screen and start shock waves,
// menus tune the bloom. Main thread; the passes draw on the render thread
// from the snapshot each frame's upload carries.
#pragma once

#include "jx_app/post/game_post_processes.h"

#include "jx_core/system/jx_singleton.h"

namespace KavuHD
{
class CPostProcessBloom;
class CPostProcessFXAA;
} // namespace KavuHD

namespace game
{

class CPostProcessManager : public CKSingleton<CPostProcessManager>
{
public:
    static constexpr const char* NOISE_VIDEO = "./themes/theme_A/video/noise_fx.ogv";

    CPostProcessManager();
    ~CPostProcessManager() override;
    CPostProcessManager(const CPostProcessManager&) = delete;
    CPostProcessManager& operator=(const CPostProcessManager&) = delete;

    // Makes, registers and enables the post-processes, the bloom's
    // parameters and both chains; chain 1 becomes the active chain.
    void Init();
    void Update(u32 elapsedMs);

    void ToggleThemeEffect();
    void FlashScreen(bool slow);
    void StartShockwave(const f32 point[2], f32 a, f32 b, f32 c);
    void SetShockwaveCenter(const f32 point[2]);
    void StartGlitch(s32 durationMs);
    // On: the desaturate pass enabled and fading in over 250 ms; off: its
    // fade-out (which disables it at the end). The disco pass follows.
    void SetDesaturated(bool on);
    void UpdateGlitchVideo(u32 elapsedMs);

    void SetBloomIntensity(f32 value) { SetBloomFloat("BloomIntensity", value); }
    void SetBloomBaseIntensity(f32 value) { SetBloomFloat("BaseIntensity", value); }
    void SetBloomBaseSaturation(f32 value) { SetBloomFloat("BaseSaturation", value); }
    void SetBloomSaturation(f32 value) { SetBloomFloat("BloomSaturation", value); }
    void SetBloomThreshold(f32 value) { SetBloomFloat("BloomThreshold", value); }
    void SetBloomColor(f32 r, f32 g, f32 b, f32 a);

    // The level's pause stops the electro's timers.
    void SetLevelPaused(bool paused) { m_LevelPaused = paused; }

    Kavu::SPostProcessChain* GetChain(u32 index) const { return index == 0 ? m_Chain0 : m_Chain1; }
    KavuHD::CPostProcessBloom* GetBloom() const { return m_Bloom; }
    CPostProcessDesaturate* GetDesaturate() const { return m_Desaturate; }
    KavuHD::CPostProcessFXAA* GetFXAA() const { return m_FXAA; }
    CPostProcessElectro* GetElectro() const { return m_Electro; }
    CPostProcessDisco* GetDisco() const { return m_Disco; }
    CPostProcessGlitch* GetGlitch() const { return m_Glitch; }
    CPostProcessGlitchDub* GetGlitchDub() const { return m_GlitchDub; }
    CPostProcessTvScreen* GetTvScreen() const { return m_TvScreen; }
    s32 GetGlitchTimer() const { return m_GlitchTimer; }

private:
    // Logged and left alone when the bloom's settings lack the name.
    void SetBloomFloat(const char* name, f32 value);
    void SetBloomValue(const char* name, const f32* values, u32 count);
    void Add(Kavu::CPostProcess* postProcess, bool enabled);

    Kavu::SPostProcessChain* m_Chain0 = nullptr;
    Kavu::SPostProcessChain* m_Chain1 = nullptr;
    KavuHD::CPostProcessBloom* m_Bloom = nullptr;
    CPostProcessDesaturate* m_Desaturate = nullptr;
    KavuHD::CPostProcessFXAA* m_FXAA = nullptr;
    CPostProcessElectro* m_Electro = nullptr;
    CPostProcessDisco* m_Disco = nullptr;
    CPostProcessGlitch* m_Glitch = nullptr;
    CPostProcessGlitchDub* m_GlitchDub = nullptr;
    CPostProcessTvScreen* m_TvScreen = nullptr;
    s32 m_GlitchTimer = 0;
    bool m_LevelPaused = false;
};

} // namespace game
