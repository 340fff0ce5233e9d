// The front-end states: the init state loads the game data behind the first
// loading screen; the splash plays the logo videos and shows the splash
// pictures; the intro plays the opening film before the first level; the
// outro video plays the final film and the credits; the outro state is the
// closing screen. Each draws in render pass 3 only.
#pragma once

#include "jx_app/state/game_state.h"

#include "jx_core/base/jx_types.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "ui/draw/jx_text_style.h"

#include <string>

namespace Kavu
{
class CTextureDictionary;
}

namespace game
{

struct CInitStateArgument
{
};
struct CSplashStateArgument
{
};
struct CIntroStateArgument
{
};
struct COutroVideoStateArgument
{
};
// The menu sets the quit byte when the player quits from it.
struct COutroStateArgument
{
    u8 m_Quit = 0;
};

CGameStateBase* CreateInitState();
CGameStateBase* CreateSplashState();
CGameStateBase* CreateIntroState();
CGameStateBase* CreateOutroVideoState();
CGameStateBase* CreateOutroState();

// The skip hint of the videos: the keyboard's or the pad's text, drawn near
// the bottom right, turning red while the key is held.
class CVideoHint
{
public:
    static constexpr u32 KEYBOARD_TEXT = 41951249;
    static constexpr u32 PAD_TEXT = 41951250;
    void Load();
    void Draw(u32 holdTime, bool keyboard) const;

private:
    std::string m_Keyboard;
    std::string m_Pad;
    CKTextStyle m_Style;
};

// Holding a skip key: after more than a second held the video is skipped;
// the hint shows while held and hides 3 s after the last release.
class CSkipHold
{
public:
    static constexpr u32 SKIP_MS = 1000;
    static constexpr u32 HINT_MS = 3000;
    // True when the hold has just passed the skip time.
    bool Update(bool held, u32 elapsedMs);
    bool IsHintVisible() const { return m_HintVisible; }
    u32 GetHoldTime() const { return m_HoldTime; }
    void Reset();

private:
    u32 m_HoldTime = 0;
    u32 m_ReleaseTime = 0;
    bool m_HintVisible = false;
};

class CInitState : public CGameState<CInitState, CInitStateArgument>
{
public:
    u32 GetTypeId() const override { return eStateInit; }
    void Enter() override;
    void Update(u32 elapsedMs) override;
};

class CSplashState : public CGameState<CSplashState, CSplashStateArgument>
{
public:
    static constexpr const char* PUBLISHER_VIDEO = "common/basic/textures/logo_publisher.ogv";
    static constexpr const char* STUDIO_VIDEO = "common/basic/textures/logo_quorlan.ogv";
    static constexpr const char* PLATFORM_SPLASH = "common/platform_utility/splash_screen.png";
    static constexpr u32 UPDATE_SLEEP_MS = 10;

    CSplashState();
    ~CSplashState() override;
    u32 GetTypeId() const override { return eStateSplash; }
    void Enter() override;
    void Update(u32 elapsedMs) override;
    void Render(u32 pass) override;

    // The phase machine alone: elapsed time in the phase, the save task.
    void AdvancePhases(u32 elapsedMs, bool saveTaskRunning);
    // Alpha (0..1) of the black cover in the current phase.
    f32 GetCoverAlpha() const;
    s32 GetPhase() const { return m_Phase; }
    u32 GetElapsed() const { return m_Elapsed; }
    bool HasPlatformSplash() const { return m_PlatformSplash.GetDescriptor() != nullptr; }
    static constexpr u32 TITLE_TEXT = 41951252;
    bool IsMenuRequested() const { return m_MenuRequested; }

private:
    Kavu::TTextureHandle m_Black;
    Kavu::TTextureHandle m_SplashScreen;
    Kavu::TTextureHandle m_PlatformSplash;
    Kavu::CTextureDictionary* m_MenuTextures = nullptr;
    CKTextStyle m_Style;
    s32 m_Phase = 6;
    u32 m_Elapsed = 0;
    bool m_FirstUpdate = true;
    bool m_SecondVideo = false;
    bool m_MenuRequested = false;
};

class CIntroState : public CGameState<CIntroState, CIntroStateArgument>
{
public:
    static constexpr const char* VIDEO = "menus/movies/Intro.ogv";
    static constexpr u32 SKIP_KEY = 109;   // Return
    static constexpr u32 SKIP_BUTTON = 13; // on the first pad of each kind

    u32 GetTypeId() const override { return eStateIntro; }
    void Enter() override;
    void Update(u32 elapsedMs) override;
    void Render(u32 pass) override;
    const CSkipHold& GetSkip() const { return m_Skip; }

private:
    static bool IsSkipHeld();
    CSkipHold m_Skip;
    CVideoHint m_Hint;
    bool m_FirstUpdate = true;
};

class COutroVideoState : public CGameState<COutroVideoState, COutroVideoStateArgument>
{
public:
    static constexpr const char* VIDEO = "themes/theme_D/video/final_outro.ogv";
    static constexpr u32 CREDITS_MUSIC_MS = 2230;
    static constexpr u32 CREDITS_AFTER_MS = 12000;

    u32 GetTypeId() const override { return eStateOutroVideo; }
    void Enter() override;
    void Update(u32 elapsedMs) override;
    void Render(u32 pass) override;

    // The script methods of the state.
    static COutroVideoState* GetCurrent() { return GetInstance(); }
    static void SetFlashMouseActive(bool active) { (void)active; }
    static void PlaySelectSFX();
    static void PlayBackSFX();
    static void PlayMoveSFX();
    static void PlayMoveLeftSFX();
    static void PlayMoveRightSFX();
    static void PlayMoveUpSFX();
    static void PlayMoveDownSFX();
    static void ShowGreenlightPage();
    static void ShowBuyPage();
    static void Quit();

    // Our own pages; empty addresses open nothing.
    static constexpr const char* GREENLIGHT_PAGE = "";
    static constexpr const char* BUY_PAGE = "";

    bool IsExitRequested() const { return m_ExitRequested; }

private:
    CSkipHold m_Skip;
    CVideoHint m_Hint;
    u32 m_TotalTime = 0;
    u32 m_MusicTimer = 0;
    u32 m_CreditsMusic = 0;
    bool m_FirstUpdate = true;
    bool m_ExitRequested = false;
    bool m_CreditsAllowed = true;
    bool m_CreditsStarted = false;
};

class COutroState : public CGameState<COutroState, COutroStateArgument>
{
public:
    u32 GetTypeId() const override { return eStateOutro; }
    void Enter() override { m_Entered = true; }
    void Update(u32 elapsedMs) override;
    void TakeArgument() override
    {
        CGameState::TakeArgument();
        m_Quit = m_Argument.m_Quit != 0;
    }
    static COutroState* GetCurrent() { return GetInstance(); }

    bool m_Quit = false;
    bool m_Entered = false;
    bool m_Shown = false;
};

} // namespace game
