// The game's post-processes driven by the frame time alone: the electro's
// flashes and shock waves, the theme toggle, the glitch timer by world, the
// noise video, the desaturate's fades, the snapshot the render side reads
// and the chains.
#include "jx_app/post/game_post_process_manager.h"

#include "jx_app/fatal/game_fatal.h"
#include "jx_app/menu/game_menu_services.h"
#include "jx_app/settings/game_settings.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/display/kavu_display.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/render/kavu_render_interface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Drives the game's post-process manager with chosen frame times and reads back either the fields
// of its passes or the values kept for rendering. World picks the theme, on which most effects
// depend, and Run feeds a span of time in equal steps. The noise video is replaced by a recorder
// that opens no file. Its notes go to an SVideoLog outside the recorder, because the manager's
// glitch pass takes ownership of the recorder itself.
struct SVideoLog
{
    std::vector<std::string> m_Opens;
    u32 m_Updates = 0;
};

class CRecordingVideo final : public game::IGlitchVideo
{
public:
    explicit CRecordingVideo(SVideoLog& log) : m_Log(log) {}
    // Idle means that nothing has been opened yet, so the first Open ends that state for good.
    bool IsIdle() const override { return m_Log.m_Opens.empty(); }
    void Open(const char* path, bool loop) override
    {
        m_Log.m_Opens.push_back(std::string(path) + (loop ? "+loop" : ""));
    }
    void Update(u32) override { ++m_Log.m_Updates; }
    Kavu::TTextureHandle GetTexture() override { return Kavu::TTextureHandle(); }

private:
    // The log belongs to the test class, which declares it before the manager, so it outlives this
    // video.
    SVideoLog& m_Log;
};

class PostProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Manager.Init();
        // The recorder goes in before the first update, which would otherwise try to open the real
        // video.
        m_Manager.GetGlitch()->SetVideo(std::make_unique<CRecordingVideo>(m_Video));
        World('A');
    }
    void World(char letter, s32 level = 0)
    {
        m_Settings.SetThemeLetter(letter);
        m_Settings.m_CurrentLevel = level;
    }
    // The number of updates is rounded up: a total that is no multiple of the step runs over, so
    // 250 by 100 would run 300 ms.
    void Run(u32 totalMs, u32 stepMs)
    {
        for (u32 t = 0; t < totalMs; t += stepMs)
            m_Manager.Update(stepMs);
    }

    // Members are built in this order and destroyed in reverse. The manager comes last, so the
    // render interface, display, engine manager and settings exist for all of its life.
    Kavu::CRenderInterface m_Ri;
    Kavu::CDisplay m_Display;
    KavuHD::CPostProcessManager m_Engine;
    game::CGameSettings m_Settings;
    SVideoLog m_Video;
    game::CPostProcessManager m_Manager;
};

TEST_F(PostProcesses, InitRegistersEveryPassAndSelectsTheLevelChain)
{
    // Registering and chaining are separate: eight passes are registered, while the level chain
    // holds six and the other chain one.
    EXPECT_EQ(8u, m_Engine.GetRegisteredCount());
    EXPECT_EQ(m_Manager.GetChain(1), m_Engine.GetActiveChain());
    const Kavu::SPostProcessChain& levels = *m_Manager.GetChain(1);
    ASSERT_EQ(6u, levels.m_Count);
    EXPECT_EQ(m_Manager.GetBloom(), levels.m_Entries[0]);
    EXPECT_EQ(m_Manager.GetTvScreen(), levels.m_Entries[5]);
    EXPECT_EQ(1u, m_Manager.GetChain(0)->m_Count);
    EXPECT_TRUE(m_Manager.GetElectro()->IsEnabled());
    EXPECT_FALSE(m_Manager.GetDisco()->IsEnabled());
    EXPECT_FALSE(m_Manager.GetDesaturate()->IsEnabled());
    EXPECT_FLOAT_EQ(1.65f, m_Manager.GetTvScreen()->m_FovTheta);
    EXPECT_FLOAT_EQ(6.0f, m_Manager.GetBloom()->GetRenderFloat("BloomIntensity"));
    EXPECT_FLOAT_EQ(0.6f, m_Manager.GetBloom()->GetRenderFloat("BloomThreshold"));
}

TEST_F(PostProcesses, FlashFadesItsThreeComponentsInOneSecondOrAQuarter)
{
    struct SCase
    {
        bool m_Slow;
        u32 m_FadeMs;
    };
    for (const SCase& c : {SCase{true, 1000}, SCase{false, 250}})
    {
        m_Manager.FlashScreen(c.m_Slow);
        // One step before the end some flash is left: 0.05 of the slow one and 0.2 of the quick
        // one, which fades four times as fast.
        Run(c.m_FadeMs - 50, 50);
        const f32* flash = m_Manager.GetElectro()->m_FlashStrength;
        EXPECT_GT(flash[0], 0.0f) << c.m_FadeMs;
        m_Manager.Update(50);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_NEAR(0.0f, flash[i], 1e-5f) << c.m_FadeMs;
        // The fourth component is no part of the fade and stays at 1.
        EXPECT_FLOAT_EQ(1.0f, flash[3]);
    }
}

TEST_F(PostProcesses, FlashIsLeftAloneInTheDiscoWorld)
{
    World('C');
    m_Manager.FlashScreen(false);
    EXPECT_FLOAT_EQ(0.0f, m_Manager.GetElectro()->m_FlashStrength[0]);
}

// The last parameter is the wave's progress, at two units a second: 750 ms give 1.5. The update
// that goes past this sets it to 3 and the centre to the middle of the screen. Until then the
// centre can be moved; afterwards moving it has no effect.
TEST_F(PostProcesses, ShockwaveRunsToOneAndAHalfThenRecentresAndStaysThere)
{
    const f32 point[2] = {0.2f, 0.7f};
    m_Manager.StartShockwave(point, 5.0f, 0.5f, 0.2f);
    const f32* params = m_Manager.GetElectro()->m_ShockwaveParams;
    EXPECT_FLOAT_EQ(0.0f, params[3]);
    Run(750, 50);
    EXPECT_NEAR(1.5f, params[3], 1e-4f);
    const f32 moved[2] = {0.9f, 0.1f};
    m_Manager.SetShockwaveCenter(moved);
    EXPECT_FLOAT_EQ(0.9f, m_Manager.GetElectro()->m_ShockwaveCenter[0]);
    m_Manager.Update(16);
    EXPECT_FLOAT_EQ(3.0f, params[3]);
    EXPECT_FLOAT_EQ(0.5f, m_Manager.GetElectro()->m_ShockwaveCenter[0]);
    m_Manager.SetShockwaveCenter(point);
    EXPECT_FLOAT_EQ(0.5f, m_Manager.GetElectro()->m_ShockwaveCenter[0]);
    // The value given at the start is still there after the wave has ended.
    EXPECT_FLOAT_EQ(5.0f, params[0]);
}

TEST_F(PostProcesses, ToggleTwiceRestartsAtZeroAndKeepsTheDirection)
{
    struct SCase
    {
        char m_World;
        bool m_Disco;
    };
    for (const SCase& c : {SCase{'B', false}, SCase{'C', true}})
    {
        World(c.m_World);
        m_Manager.GetDisco()->SetEnabled(c.m_Disco);
        // These are references into the live pass, so the checks below read the current values.
        // World C works on the disco pass and the other world on the electro.
        f32& strength = c.m_Disco ? m_Manager.GetDisco()->m_Strength : m_Manager.GetElectro()->m_Strength;
        bool& rising = c.m_Disco ? m_Manager.GetDisco()->m_Rising : m_Manager.GetElectro()->m_Rising;
        const bool before = rising;
        // The strength has to leave zero first, or the restart at zero could not be seen.
        Run(100, 50);
        m_Manager.ToggleThemeEffect();
        EXPECT_FLOAT_EQ(0.0f, strength) << c.m_World;
        EXPECT_NE(before, rising);
        Run(100, 50);
        EXPECT_NE(0.0f, strength);
        m_Manager.ToggleThemeEffect();
        EXPECT_FLOAT_EQ(0.0f, strength) << c.m_World;
        EXPECT_EQ(before, rising) << c.m_World;
    }
}

// The strength moves by 2 a second, so 100 ms add 0.2. The limit is applied by the next call, not
// to the sum just made: 0.9 becomes 1.1, and only then 1.0. Falling works the same way towards -1.
TEST_F(PostProcesses, StrengthRampOvershootsForOneFrameThenHolds)
{
    f32 s = 0.9f;
    game::RampStrength(s, true, 100);
    EXPECT_FLOAT_EQ(1.1f, s);
    game::RampStrength(s, true, 100);
    EXPECT_FLOAT_EQ(1.0f, s);
    s = -0.95f;
    game::RampStrength(s, false, 50);
    EXPECT_FLOAT_EQ(-1.05f, s);
    game::RampStrength(s, false, 50);
    EXPECT_FLOAT_EQ(-1.0f, s);
}

TEST_F(PostProcesses, PausedLevelStopsTheElectro)
{
    m_Manager.FlashScreen(false);
    m_Manager.SetLevelPaused(true);
    // 500 ms is twice what a quick flash needs to fade, yet the flash keeps its full strength.
    Run(500, 50);
    EXPECT_FLOAT_EQ(1.0f, m_Manager.GetElectro()->m_FlashStrength[0]);
}

TEST_F(PostProcesses, GlitchTimerByWorld)
{
    // In world C a glitch request is ignored and the timer is not even set.
    World('C');
    m_Manager.StartGlitch(500);
    EXPECT_EQ(0, m_Manager.GetGlitchTimer());
    EXPECT_FALSE(m_Manager.GetGlitch()->IsEnabled());

    World('Z');
    m_Manager.StartGlitch(100);
    EXPECT_TRUE(m_Manager.GetGlitch()->IsEnabled());
    // In world Z the glitch outlasts its timer: 200 ms have passed on a request for 100.
    Run(200, 50);
    EXPECT_TRUE(m_Manager.GetGlitch()->IsEnabled());

    World('A');
    m_Manager.StartGlitch(100);
    // The same request in world A ends on time, and it also ends the glitch left on by world Z.
    Run(100, 50);
    EXPECT_FALSE(m_Manager.GetGlitch()->IsEnabled());

    World('B');
    m_Manager.StartGlitch(400);
    EXPECT_TRUE(m_Manager.GetGlitchDub()->IsEnabled());
    // World B uses the dub pass. 400 less 100 leaves 300 on the timer, and (1000 - 300) / 1000 is
    // 0.7.
    m_Manager.Update(100);
    // The dub's ramp: (1000 - timer) / 1000 seconds.
    EXPECT_FLOAT_EQ(0.7f, m_Manager.GetGlitchDub()->GetRenderFloat(KCRC32String("time")));
    Run(300, 100);
    EXPECT_FALSE(m_Manager.GetGlitchDub()->IsEnabled());
}

TEST_F(PostProcesses, NoiseVideoOpensInAnyStateButOnlyAdvancesForAnEnabledGlitch)
{
    m_Manager.Update(16);
    ASSERT_EQ(1u, m_Video.m_Opens.size());
    EXPECT_EQ(std::string(game::CPostProcessManager::NOISE_VIDEO) + "+loop", m_Video.m_Opens[0]);
    EXPECT_EQ(1u, m_Video.m_Updates); // the opening update advances it
    // The video is open now, but no glitch is on, so it is neither opened again nor advanced.
    m_Manager.Update(16);
    EXPECT_EQ(1u, m_Video.m_Updates);
    m_Manager.StartGlitch(1000);
    m_Manager.Update(16);
    EXPECT_EQ(2u, m_Video.m_Updates);
    EXPECT_EQ(1u, m_Video.m_Opens.size());
}

TEST(PostProcessGlitch, MissingNoiseVideoIsFatalSeven)
{
    // The statement runs in a child process, since it ends the process. No recording video is set
    // there, and the observer prints the code to stderr, where the pattern looks for it.
    EXPECT_EXIT(
        {
            game::SetFatalErrorObserver([](s32 code, const char*) { std::fprintf(stderr, "fatal code %d\n", code); });
            Kavu::CRenderInterface ri;
            game::CPostProcessManager manager;
            manager.Init();
            manager.UpdateGlitchVideo(16);
        },
        ::testing::ExitedWithCode(255), "fatal code 7");
}

TEST_F(PostProcesses, BloomParameterMissingFromTheSettingsIsLoggedAndNotWritten)
{
    Kavu::CMaterialSettings& settings = m_Manager.GetBloom()->GetSettings();
    // This leaves the settings without any parameter, and the setters must not create the ones
    // they miss.
    settings.Reset(0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    m_Manager.SetBloomIntensity(2.0f);
    m_Manager.SetBloomColor(1.0f, 0.0f, 0.0f, 1.0f);
    // Both streams are joined, so the test does not depend on which of them the log uses.
    const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, settings.GetCount());
    EXPECT_NE(std::string::npos, out.find("no parameter 'BloomIntensity'")) << out;
    EXPECT_NE(std::string::npos, out.find("no parameter 'BloomColor'")) << out;
}

TEST_F(PostProcesses, FadeOutStartsFromWhereTheFadeInStands)
{
    game::CPostProcessDesaturate& d = *m_Manager.GetDesaturate();
    d.SetEnabled(true);
    struct SCase
    {
        u32 m_FadeInMs;
        u32 m_RunMs;
        u32 m_ExpectedOut;
    };
    // The fade-out skips what the fade-in has not reached. A finished fade-in gives 250 - 250 = 0,
    // a full fade-out; one stopped at 125 starts the fade-out at 125, with half of it left.
    for (const SCase& c : {SCase{250, 250, 0}, SCase{250, 125, 125}})
    {
        // The case before has just begun a fade-out; this marks it as finished, so that the next
        // case starts with a fade-in alone.
        d.m_FadeOutElapsed = d.m_FadeDuration;
        d.StartFadeIn(c.m_FadeInMs);
        EXPECT_EQ(0u, d.m_FadeInElapsed);
        Run(c.m_RunMs, 25);
        d.StartFadeOut();
        EXPECT_EQ(250u, d.m_FadeDuration);
        EXPECT_EQ(c.m_ExpectedOut, d.m_FadeOutElapsed) << c.m_RunMs;
    }
}

TEST_F(PostProcesses, SetDesaturatedFadesTheDesaturatePassAndTellsTheDisco)
{
    game::CPostProcessDesaturate& d = *m_Manager.GetDesaturate();
    m_Manager.SetDesaturated(true);
    EXPECT_TRUE(d.IsEnabled());
    EXPECT_EQ(250u, d.m_FadeDuration);
    EXPECT_EQ(0u, d.m_FadeInElapsed);
    EXPECT_TRUE(m_Manager.GetDisco()->m_UseDesaturate);
    Run(250, 25);
    EXPECT_EQ(250u, d.m_FadeInElapsed);

    m_Manager.SetDesaturated(false);
    EXPECT_FALSE(m_Manager.GetDisco()->m_UseDesaturate);
    // The fade-in had run its full 250 ms, so the fade-out starts at its beginning.
    EXPECT_EQ(0u, d.m_FadeOutElapsed);
    EXPECT_TRUE(d.IsEnabled()) << "disabled only when the fade-out ends";
    Run(250, 25);
    EXPECT_FALSE(d.IsEnabled());
}

// 100 of 200 ms is halfway. m_A goes from 0 towards 0.8 and stands at 0.4, the first colour
// component goes from 1 towards 0.2 and stands at 0.6, and m_B is the fade's own 0.5.
TEST_F(PostProcesses, FadeInBlendsTowardsTheTargets)
{
    game::CPostProcessDesaturate& d = *m_Manager.GetDesaturate();
    d.SetEnabled(true);
    d.m_TargetA = 0.8f;
    d.m_TargetColor[0] = 0.2f;
    d.StartFadeIn(200);
    m_Manager.Update(100);
    EXPECT_FLOAT_EQ(0.4f, d.m_A);
    EXPECT_FLOAT_EQ(0.5f, d.m_B);
    EXPECT_FLOAT_EQ(0.6f, d.m_Color[0]);
    EXPECT_FLOAT_EQ(1.0f, d.m_Color[3]);
    // The render side sees the values under the effect file's names.
    EXPECT_FLOAT_EQ(0.4f, d.GetRenderFloat(0xA093B564u));
    EXPECT_FLOAT_EQ(0.5f, d.GetRenderFloat(0x78E8A5CAu));
    EXPECT_FLOAT_EQ(0.6f, d.GetRenderFloat(0x04BDCCA0u));
}

TEST_F(PostProcesses, FadeOutEndSetsTheWorldClearColourAndDisables)
{
    struct SCase
    {
        char m_World;
        u32 m_Colour;
    };
    for (const SCase& c :
         {SCase{'A', 0xFF3E2917u}, SCase{'B', 0xFF213D2Cu}, SCase{'E', 0xFF292F2Fu}, SCase{'C', 0x12345678u}})
    {
        World(c.m_World);
        // The marker colour is set again for each case, so a world that writes no colour, here C,
        // is told apart from one that does.
        m_Display.SetClearColor(0x12345678u);
        game::CPostProcessDesaturate& d = *m_Manager.GetDesaturate();
        d.SetEnabled(true);
        // The fade-in counts as complete, so the fade-out has its whole 250 ms to run.
        d.m_FadeInElapsed = d.m_FadeDuration;
        d.StartFadeOut();
        Run(250, 50);
        EXPECT_FALSE(d.IsEnabled()) << c.m_World;
        EXPECT_EQ(c.m_Colour, m_Display.GetClearColor()) << c.m_World;
        EXPECT_FLOAT_EQ(0.0f, d.m_B);
    }
}

TEST_F(PostProcesses, RenderSideKeepsTheLastUploadWhileTheGameChangesFields)
{
    game::CPostProcessElectro& e = *m_Manager.GetElectro();
    m_Manager.FlashScreen(false);
    // A quick flash loses 4 a second, so 50 ms take it from 1 to 0.8.
    m_Manager.Update(50);
    const u32 flash = KCRC32String("FlashScreenStrength");
    m_Engine.UploadAll();
    EXPECT_FLOAT_EQ(0.8f, e.GetRenderFloat(flash));
    e.m_FlashStrength[0] = 0.25f; // the game side moves on
    EXPECT_FLOAT_EQ(0.8f, e.GetRenderFloat(flash));
    // No time passes in this update, so the flash does not fade further and exactly 0.25 reaches
    // the upload.
    m_Manager.Update(0);
    m_Engine.UploadAll();
    EXPECT_FLOAT_EQ(0.25f, e.GetRenderFloat(flash));
}

TEST_F(PostProcesses, DiscoStrengthIsSharedOncePerUpdate)
{
    World('C');
    game::CPostProcessDisco& disco = *m_Manager.GetDisco();
    disco.SetEnabled(true);
    disco.m_Strength = 0.0f;
    m_Manager.Update(100);
    // 100 ms at 2 a second give 0.2. The shared copy is taken during the update, so a later write
    // to the field does not show in it.
    EXPECT_FLOAT_EQ(0.2f, disco.GetSharedStrength());
    disco.m_Strength = 0.9f;
    EXPECT_FLOAT_EQ(0.2f, disco.GetSharedStrength());
    // The plasma's own "Strength" stays the constant 0.
    EXPECT_FLOAT_EQ(0.0f, disco.GetRenderFloat(KCRC32String("Strength")));
}

TEST_F(PostProcesses, BloomSettersReachTheBloomAndTheMenusChainHoldsOnlyIt)
{
    m_Manager.SetBloomIntensity(2.5f);
    m_Manager.SetBloomColor(0.5f, 0.25f, 1.0f, 1.0f);
    m_Engine.UploadAll();
    EXPECT_FLOAT_EQ(2.5f, m_Manager.GetBloom()->GetRenderFloat("BloomIntensity"));
    const u8* colour = m_Manager.GetBloom()->GetRenderValue(KCRC32String("BloomColor"));
    ASSERT_NE(nullptr, colour);
    f32 g;
    // The colour comes back as raw bytes; its second component starts at byte 4 and is copied out,
    // not read through a cast pointer.
    std::memcpy(&g, colour + 4, 4);
    EXPECT_FLOAT_EQ(0.25f, g);

    m_Engine.SetActiveChain(m_Manager.GetChain(0));
    // With the bloom off, no pass is both enabled and in the active chain. The electro is still
    // enabled, but this chain does not hold it.
    m_Manager.GetBloom()->SetEnabled(false);
    for (u32 i = 0; i < m_Engine.GetRegisteredCount(); ++i)
    {
        Kavu::CPostProcess* p = m_Engine.GetRegistered(i);
        EXPECT_FALSE(m_Engine.IsInActiveChain(p) && p->IsEnabled()) << p->GetName();
    }
}

TEST_F(PostProcesses, TheMenuSelectsTheGamesBloomOnlyChain)
{
    ASSERT_EQ(m_Manager.GetChain(1), m_Engine.GetActiveChain());
    // The services are given no engine here and still change the chain of the one the test made.
    game::CMenuServices services;
    services.SelectBloomChain();
    EXPECT_EQ(m_Manager.GetChain(0), m_Engine.GetActiveChain());
}

} // namespace
