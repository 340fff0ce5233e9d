// game::CAssetTutoSystemV2: the tutorial level's controller. It owns the
// nine workshop steps (at most one enabled), shows the tutorial texts as a
// pop-up of the movie "tuto.swf" or as a HUD line, fades the screen between
// workshops and switches steps when a step or a next-step trigger asks.
//
// The pop-up texts reach the movie through the game's Lua state: the table
// "tutoText" is built through the C API, never spliced into Lua source, so a
// text is data whatever it holds and whatever its length.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_tutorial.h"

#include "jx_core/base/jx_types.h"

#include "ui/draw/jx_text_style.h"

#include <memory>
#include <string>
#include <vector>

class CKFlashPlayer;

namespace KScript
{
class CScriptState;
}

namespace game
{

class CAssetPlayer;
class CComponentBehavior;

class CAssetTutoSystemV2 : public CAssetRhythmic, public ITutorialState
{
public:
    JX_ASSET_CLASS(CAssetTutoSystemV2, CAssetRhythmic)

public:
    static constexpr s32 STEP_COUNT = 9;
    static constexpr s32 STEP_OUTRO = 9;
    static constexpr u32 FADE_MS = 500;
    static constexpr u32 POPUP_LIST_MS = 2000;
    static constexpr u32 HUD_TEXT_SIZE = 256;
    // The tutorial's text ids are this base plus an offset.
    static constexpr u32 TEXT_BASE = 0x280E000;
    static constexpr const char* MOVIE_FOLDER = "/menus/flash/";
    static constexpr const char* MOVIE = "tuto.swf";

    CAssetTutoSystemV2();
    ~CAssetTutoSystemV2() override;

    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void DrawHud() override;

    // ---- what the steps and the next-step triggers call ----
    void SetStep(s32 index);
    // duration 0: the HUD line; otherwise a one-text pop-up.
    void ShowText(const char* text, u32 durationMs);
    void ShowPopupTexts(const std::vector<std::string>& texts);
    void StartFadeIn();
    void StartFadeOut();
    bool IsPopupPending() const { return !m_PopupDismissed; }

    s32 GetCurrentStep() const override { return m_CurrentStep; }
    // 1..9; null outside.
    CComponentBehavior* GetStep(s32 index) const;
    u32 GetFadeTimer() const { return m_FadeTimer; }
    bool IsFadingIn() const { return m_FadingIn; }
    bool IsFadingOut() const { return m_FadingOut; }
    bool IsPopupDismissed() const { return m_PopupDismissed; }
    u32 GetTextDuration() const { return m_TextDuration; }
    u32 GetTextTimer() const { return m_TextTimer; }
    const char* GetHudText() const { return m_HudText; }
    // How many times the movie was (re)loaded for a pop-up.
    u32 GetPopupCount() const { return m_PopupCount; }
    CKFlashPlayer* GetFlashPlayer() const { return m_FlashPlayer.get(); }

    // The localised text TEXT_BASE + offset (empty when missing).
    static std::string Text(u32 offset);
    // The level's player (the first CAssetPlayer of the asset manager).
    static CAssetPlayer* FindPlayer();
    // The Lua state of the movies: the game's, or the one a test set.
    static KScript::CScriptState* GetMovieLuaState();
    static void SetMovieLuaState(KScript::CScriptState* state);

private:
    void SetPopupTexts(const std::vector<std::string>& texts);
    void ReloadMovie();
    void InitFonts();
    void DrawFade();

    s32 m_CurrentStep = 0;
    CComponentBehavior* m_Steps[STEP_COUNT] = {};
    std::unique_ptr<CKFlashPlayer> m_FlashPlayer;
    bool m_HasMovie = false;
    bool m_PopupDismissed = false;
    u32 m_TextTimer = 0;
    u32 m_TextDuration = 0;
    char m_HudText[HUD_TEXT_SIZE] = {};
    CKTextStyle m_TextStyle;
    u32 m_FadeTimer = 0;
    bool m_FadingIn = false;
    bool m_FadingOut = false;
    u32 m_PopupCount = 0;
};

// Keeps the tutorial's classes (and their registrations) in programs that
// link the player.
u32 LinkTutorialClasses();

} // namespace game
