/*
 * Owns the game's post-process passes and drives them once per frame. Init must run first: it
 * creates the passes, registers them through Add and builds the chains, and most of the effect
 * methods use the pass pointers without testing them. Those methods only set state on a pass,
 * usually after checking the current world's letter; Update then advances the timers and publishes
 * the results. Bloom settings take a separate path, by parameter name through SetBloomValue.
 */
#include "jx_app/post/game_post_process_manager.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "kavu/post/kavu_post_process_hd.h"

namespace game
{

namespace
{
constexpr u32 DESATURATE_FADE_MS = 250;

// Worlds whose theme effect is the electro pass. 'C' uses disco instead, and 'Z' is let in
// separately by the methods that accept it.
bool IsElectroWorld(char world)
{
    return world == 'A' || world == 'B' || world == 'D' || world == 'E';
}

// Refills the chain from the start, keeping the order of the list. The chain stores bare pointers
// and does not own the passes.
void PublishChain(Kavu::SPostProcessChain* chain, std::initializer_list<Kavu::CPostProcess*> entries)
{
    chain->m_Count = 0;
    for (Kavu::CPostProcess* p : entries)
    {
        chain->m_Entries[chain->m_Count++] = p;
    }
}
} // namespace

CPostProcessManager::CPostProcessManager() = default;

CPostProcessManager::~CPostProcessManager()
{
    Kavu::CPostProcess* order[] = {m_Bloom,  m_Desaturate, m_FXAA,  m_Electro,
                                   m_Glitch, m_GlitchDub,  m_Disco, m_TvScreen};
    Kavu::CPostProcessManager* engine = Kavu::CPostProcessManager::GetInstance();
    if (engine != nullptr)
    {
        // The engine's list must not keep what is destroyed here.
        engine->SetActiveChain(nullptr);
        engine->Reset();
    }
    for (Kavu::CPostProcess* p : order)
    {
        // The pointers are still null if Init never ran.
        if (p != nullptr)
        {
            p->Destroy();
        }
    }
    // The chains only point at the passes, so deleting them frees no pass. The engine, if present,
    // let go of its active chain above.
    delete m_Chain1;
    delete m_Chain0;
}

void CPostProcessManager::Add(Kavu::CPostProcess* postProcess, bool enabled)
{
    // The game's own passes make their game-side resources here; the
    // engine's registration asks again where the device lives (the bloom's
    // and the anti-aliasing's targets are made there only).
    if (dynamic_cast<CGamePostProcess*>(postProcess) != nullptr)
    {
        postProcess->CreateResources();
    }
    if (Kavu::CPostProcessManager* engine = Kavu::CPostProcessManager::GetInstance())
    {
        engine->Register(postProcess);
    }
    // Set last, after registration, and applied even when there is no engine manager.
    postProcess->SetEnabled(enabled);
}

void CPostProcessManager::Init()
{
    m_Bloom = new KavuHD::CPostProcessBloom();
    Add(m_Bloom, true);
    m_FXAA = new KavuHD::CPostProcessFXAA();
    Add(m_FXAA, true);
    m_Electro = new CPostProcessElectro();
    Add(m_Electro, true);
    m_Disco = new CPostProcessDisco();
    Add(m_Disco, false);
    m_TvScreen = new CPostProcessTvScreen();
    Add(m_TvScreen, false);
    m_Glitch = new CPostProcessGlitch();
    Add(m_Glitch, false);
    m_GlitchDub = new CPostProcessGlitchDub();
    Add(m_GlitchDub, false);
    // These calls need m_Bloom to exist already, as SetBloomValue returns silently without it.
    SetBloomIntensity(6.0f);
    SetBloomBaseIntensity(1.0f);
    SetBloomBaseSaturation(1.0f);
    SetBloomSaturation(1.0f);
    SetBloomThreshold(0.6f);
    SetBloomColor(1.0f, 1.0f, 1.0f, 1.0f);
    m_Desaturate = new CPostProcessDesaturate();
    Add(m_Desaturate, false);
    m_Chain1 = new Kavu::SPostProcessChain();
    // The desaturate and anti-aliasing passes are registered with the engine but placed in neither
    // chain.
    PublishChain(m_Chain1, {m_Bloom, m_Electro, m_Disco, m_Glitch, m_GlitchDub, m_TvScreen});
    m_Chain0 = new Kavu::SPostProcessChain();
    PublishChain(m_Chain0, {m_Bloom});
    if (Kavu::CPostProcessManager* engine = Kavu::CPostProcessManager::GetInstance())
    {
        engine->SetActiveChain(m_Chain1);
    }
}

void CPostProcessManager::Update(u32 elapsedMs)
{
    // Stands for "Init has not run": the other passes are made in the same call, so this one test
    // covers those used below.
    if (m_Electro == nullptr)
    {
        return;
    }
    m_Desaturate->Tick(elapsedMs);
    m_Electro->Tick(elapsedMs, m_LevelPaused);
    m_Disco->Tick(elapsedMs);
    // The timer may end below zero: 30 with 16 ms frames goes to 14 and then -2. Being no longer
    // positive, it is not counted down again until StartGlitch sets it.
    if (m_GlitchTimer > 0)
    {
        m_GlitchTimer -= s32(elapsedMs);
        if (m_GlitchTimer <= 0)
        {
            const char world = GetCurrentWorld();
            if (world == 'A')
            {
                m_Glitch->SetEnabled(false);
            }
            else if (world == 'B')
            {
                m_GlitchDub->SetEnabled(false);
            }
        }
    }
    // Passed on after the countdown, so the pass sees this frame's value.
    m_GlitchDub->SetGlitchTimer(m_GlitchTimer);
    UpdateGlitchVideo(elapsedMs);
    // Publishing comes after all ticks, so what is handed over includes this frame's changes.
    m_Desaturate->Publish();
    m_Electro->Publish();
    m_Disco->Publish();
}

void CPostProcessManager::ToggleThemeEffect()
{
    const char world = GetCurrentWorld();
    if (IsElectroWorld(world))
    {
        // The strength restarts from zero at each toggle, whatever value it had reached, and the
        // direction flips. Worlds with neither effect are left untouched.
        m_Electro->m_Strength = 0.0f;
        m_Electro->m_Rising = !m_Electro->m_Rising;
    }
    else if (world == 'C')
    {
        m_Disco->m_Strength = 0.0f;
        m_Disco->m_Rising = !m_Disco->m_Rising;
    }
}

void CPostProcessManager::SetDesaturated(bool on)
{
    if (m_Desaturate != nullptr)
    {
        if (on)
        {
            // Enabled before the fade starts. The other branch leaves the pass enabled so that the
            // fade-out can still be seen.
            m_Desaturate->SetEnabled(true);
            m_Desaturate->StartFadeIn(DESATURATE_FADE_MS);
        }
        else
        {
            m_Desaturate->StartFadeOut();
        }
    }
    if (m_Disco != nullptr)
    {
        m_Disco->m_UseDesaturate = on;
    }
}

void CPostProcessManager::FlashScreen(bool slow)
{
    const char world = GetCurrentWorld();
    if (!IsElectroWorld(world) && world != 'Z')
    {
        return;
    }
    m_Electro->m_SlowFlash = slow;
    // Sets every flash channel to full strength at once, so a flash during an earlier one starts
    // over instead of adding to it.
    for (f32& c : m_Electro->m_FlashStrength)
    {
        c = 1.0f;
    }
}

void CPostProcessManager::StartShockwave(const f32 point[2], f32 a, f32 b, f32 c)
{
    if (!IsElectroWorld(GetCurrentWorld()))
    {
        return;
    }
    m_Electro->m_ShockwaveCenter[0] = point[0];
    m_Electro->m_ShockwaveCenter[1] = point[1];
    m_Electro->m_UseDistortion = true;
    // The fourth value restarts at 0, which also lets SetShockwaveCenter move the centre again.
    const f32 params[4] = {a, b, c, 0.0f};
    std::copy(params, params + 4, m_Electro->m_ShockwaveParams);
}

void CPostProcessManager::SetShockwaveCenter(const f32 point[2])
{
    // The centre can be moved only while the fourth parameter is below about 3: at 2.5 it moves,
    // at 3.0 the call does nothing. The small addition makes a value just short of 3 count as 3.
    if (!IsElectroWorld(GetCurrentWorld()) || !(m_Electro->m_ShockwaveParams[3] + 0.00001f < 3.0f))
    {
        return;
    }
    m_Electro->m_ShockwaveCenter[0] = point[0];
    m_Electro->m_ShockwaveCenter[1] = point[1];
}

void CPostProcessManager::StartGlitch(s32 durationMs)
{
    const char world = GetCurrentWorld();
    if (world == 'A' || world == 'Z')
    {
        // A new call replaces the remaining time and does not add to it.
        m_GlitchTimer = durationMs;
        m_Glitch->SetEnabled(true);
    }
    else if (world == 'B')
    {
        m_GlitchTimer = durationMs;
        m_GlitchDub->SetEnabled(true);
    }
}

void CPostProcessManager::UpdateGlitchVideo(u32 elapsedMs)
{
    IGlitchVideo* video = m_Glitch != nullptr ? m_Glitch->GetVideo() : nullptr;
    if (video == nullptr)
    {
        return;
    }
    // An idle video is opened and updated even while the glitch pass is disabled. Once it is no
    // longer idle, a disabled pass stops it from advancing.
    if (video->IsIdle())
    {
        video->Open(NOISE_VIDEO, true);
    }
    else if (!m_Glitch->IsEnabled())
    {
        return;
    }
    video->Update(elapsedMs);
    m_Glitch->SetNoiseTexture(video->GetTexture());
}

void CPostProcessManager::SetBloomFloat(const char* name, f32 value)
{
    SetBloomValue(name, &value, 1);
}

void CPostProcessManager::SetBloomColor(f32 r, f32 g, f32 b, f32 a)
{
    const f32 colour[4] = {r, g, b, a};
    SetBloomValue("BloomColor", colour, 4);
}

void CPostProcessManager::SetBloomValue(const char* name, const f32* values, u32 count)
{
    if (m_Bloom == nullptr)
    {
        return;
    }
    Kavu::CMaterialSettings& settings = m_Bloom->GetSettings();
    Kavu::CParameter* p = settings.FindByHash(KCRC32String(name));
    // The size test keeps the write inside the parameter: a colour needs 16 bytes, a single float
    // 4. A parameter that is too small gets the same warning as an unknown name.
    if (p == nullptr || p->m_ByteSize < count * sizeof(f32))
    {
        KTrace(0, KDebug::eTypeWarning, "post-processes: the bloom has no parameter '%s'\n", name);
        return;
    }
    settings.SetValue(*p, values, count * sizeof(f32));
}

} // namespace game
