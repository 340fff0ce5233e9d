// What the level does with the game mode (story, song selection, time
// attack, tutorial): the time-attack countdown with its warnings, combo,
// multiplier and score, the play time, the ending delay, and every way out
// of a level with what it records and which state comes next.
//
// SLevelModeState is the level's part of it (CLevel::m_Mode); the bodies
// are CLevel's methods in game_level_modes.cpp (play) and game_level_end.cpp
// (the ending and the exits). What the exits ask of the game goes through
// CLevelModeServices, which tests replace.
#pragma once

#include "jx_app/state/game_state.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

namespace game
{

struct SLevelModeState
{
    static constexpr u32 kEndingDelayMs = 2750;
    static constexpr u32 kEndingDelayThemeDMs = 500;
    static constexpr u32 kTimeOverWaitMs = 3000;
    static constexpr s32 kWarningLoopMs = 10000;
    static constexpr s32 kWarningOnceMs = 5000;
    static constexpr s32 kDefaultCombo2xStart = 4;
    static constexpr s32 kDefaultCombo4xStart = 16;

    u32 m_EndingElapsedMs = 0;
    u32 m_TimeOverWait = 0;
    bool m_EndingSoundsStopped = false;
    u32 m_InGameTime = 0;
    bool m_StopInGameTime = false;
    s64 m_Score = 0;
    s32 m_ComboMax = 0;
    s32 m_Multiplier = 1;
    s32 m_Combo = 0;
    u32 m_TimeWarningLoop = 0;
    u32 m_TimeWarning5 = 0;
    // Electric spiders alive (the spider spawner counts them).
    u32 m_ActiveSpiders = 0;
    u32 m_SpiderLoop = 0;
    bool m_SpiderLoopPlaying = false;
    // Spider hunters killed in this level (ten unlock an achievement).
    u32 m_KilledHunters = 0;
    bool m_TutorialOutro = false;
    bool m_Unloaded = false;
    // The virtual 1280 x 720 corner in screen pixels, as the last render
    // pass computed it (the player's end-of-level view).
    CKVector2 m_ScreenCorner{1280.0f, 720.0f};
};

// The multiplier of a combo count: it doubles at each threshold, the first
// at combo2xStart, each next one further by the whole part of t × ratio,
// ratio = (combo4xStart − combo2xStart) / combo2xStart. A start ≤ 0 keeps 1;
// the thresholds stop when t stops growing (and the multiplier at 2^30).
s32 ComboMultiplier(s32 combo, s32 combo2xStart, s32 combo4xStart);

// The loading tip of a time-attack restart by the restart counter; the
// counter grows by one at each such restart.
u32 RestartTipText(u32 counter);
extern u32 g_RestartTipCounter;

// What finishing a story level asks of the loading screen for the level
// that comes next.
struct SNextLevelLoading
{
    u32 m_Tip = 0;
    bool m_NextIsLevel = true;
};
SNextLevelLoading NextStoryLevelLoading(char theme, s32 level);

class CLevelModeServices
{
public:
    virtual ~CLevelModeServices() = default;

    // ---- sounds (the effects by four-character code) ----
    virtual u32 PlayOnce(u32 code, f32 volume);
    virtual u32 PlayLoop(u32 code, f32 volume);
    virtual void StopSound(u32 handle, u32 fadeMs);
    virtual bool IsPlaying(u32 handle);
    // Every sound effect fades out over the time.
    virtual void FadeOutAllEffects(u32 fadeMs);

    // ---- HUD and achievements ----
    virtual void ShowNotice(const char* text, u32 colour, u32 durationMs, const CKVector3& at);
    // By identifier ("TIME_ATTACK_COMBO_1_23"), when not unlocked yet.
    virtual void UnlockAchievement(const char* id);
    // By number 1..25, when not unlocked yet.
    virtual void UnlockAchievementNumber(s32 number);

    // ---- the game object ----
    virtual bool IsLevelFinished();
    // The menu opens this page (empty: its default page), flag byte 0.
    virtual void SetMenuPage(const char* page);
    virtual void RequestState(FStateFactory factory, u32 tipText, bool nextIsLevel);
    // Queued on the task manager, or marked pending while it is busy.
    virtual void SaveProgression();
    virtual void ClearLevelSoundContext();
};

// The services the level's modes use (the default ones when none is set).
CLevelModeServices* GetLevelModeServices();
void SetLevelModeServices(CLevelModeServices* services);

} // namespace game
