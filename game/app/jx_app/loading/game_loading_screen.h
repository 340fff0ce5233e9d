// The loading screen, drawn by the main thread while the loading thread
// switches states. It has two looks: a black screen fading in and out (with
// the request's tip in the middle, when it has one), and the loading
// picture: the background "chargement" with a small looping video at the
// bottom centre. Each switch has a minimum display time and a window: while
// the window runs the first look shows; a load that outlasts it switches to
// the picture, and the minimum time counts again from then. The screen ends
// with a 500 ms fade once the loading thread has ended and the minimum time
// has passed.
#pragma once

#include "jx_core/base/jx_types.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "ui/draw/jx_text_style.h"

#include <string>

namespace game
{

class CVideoTexture;

class CLoadingScreen
{
public:
    static constexpr u32 FADE_MS = 500;
    static constexpr const char* BACKGROUND = "chargement";
    static constexpr const char* VIDEO = "menus/movies/loop.ogv";

    enum EFadePhase : s32
    {
        eFadingIn = 0,
        eFadingOut = 1,
        eSteady = 2,
    };

    // The minimum time and window of a switch: with a tip, to a level, other.
    static void SwitchTimes(bool tip, bool level, u32* minimum, u32* window);

    CLoadingScreen();
    ~CLoadingScreen();
    CLoadingScreen(const CLoadingScreen&) = delete;
    CLoadingScreen& operator=(const CLoadingScreen&) = delete;

    void Init();
    void SetTipText(u32 textId) { m_TipText = textId; }
    void Start(u32 minimumTime, u32 window);
    void Update(u32 elapsedMs);
    bool IsDone();
    void Draw();
    void End();
    void Release();

    // The video the picture shows ("" for none).
    void SetVideoPath(const char* path) { m_VideoPath = path != nullptr ? path : ""; }

    bool IsVisible() const { return m_Visible; }
    bool IsPictureShown() const { return m_PictureShown != 0; }
    s32 GetFadePhase() const { return m_FadePhase; }
    u32 GetFadeTimer() const { return m_FadeTimer; }
    u32 GetElapsed() const { return m_Elapsed; }
    u32 GetWindowEnd() const { return m_WindowEnd; }
    u32 GetTipText() const { return m_TipText; }
    const CKTextStyle& GetTipStyle() const { return m_TipStyle; }
    CVideoTexture* GetVideo() const { return m_Video; }
    // The picture's colour (A8R8G8B8) and the black cover's alpha (0..255)
    // of the first look, as the fades give them now.
    u32 GetFadeColour() const;
    u32 GetBlackAlpha() const;

private:
    void StopVideo();

    u32 m_WindowEnd = 0;
    u32 m_MinimumTime = 0;
    Kavu::TTextureHandle m_Background;
    s32 m_RestartEnabled = 1;
    s32 m_PictureShown = 1;
    u32 m_Elapsed = 0;
    CVideoTexture* m_Video = nullptr;
    bool m_Visible = false;
    u32 m_FadeTimer = 0;
    s32 m_FadePhase = eSteady;
    bool m_FadeOutStarted = false;
    CKTextStyle m_TipStyle;
    u32 m_TipText = 0;
    std::string m_VideoPath = VIDEO;
};

} // namespace game
