// What the level's scripts ask of the running level beyond its own
// operations: the flags the tutorial and pop-up movies exchange with it, the
// fade to black, the cross-fade and outro requests, the loops of the three
// colour universes, and the ambient, tempo and camera calls as the scripts
// make them. The level keeps one SLevelScriptState; its update reads the
// requests. Codes arrive packed (StringToFourCC); lists refuse entries past
// their room.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

#include <memory>
#include <vector>

class CKFlashPlayer;

namespace game
{

class CAsset;
class CLevel;

struct SUniverseLoop
{
    u32 m_Code = 0;
    u32 m_FadeInMs = 0;
    u32 m_FadeOutMs = 0;
};

// What the HUD draws of the game mode's figures.
struct SLevelHudFigures
{
    s64 m_Score = 0;
    s32 m_Combo = 0;
    s32 m_Multiplier = 1;
    u32 m_TimeOverWaitMs = 0;
};

struct SLevelScriptState
{
    static constexpr u32 kUniverses = 3;
    static constexpr u32 kMaxUniverseLoops = 100;
    static constexpr u32 kSeeThroughBlendMs = 500;
    static constexpr u32 kVideoStartFadeMs = 150;
    static constexpr u32 kVideoEndFadeMs = 200;
    static constexpr u32 kActionSounds = 16;
    static constexpr u32 kTitleBytes = 256;

    bool m_TutoCommandStartAnim = false;
    bool m_TutoCommandEndAnim = false;
    bool m_TutoEndAnimComplete = false;
    bool m_InGameTimeStopped = false;
    bool m_OutroRequested = false;
    bool m_OutroInThemeZ = false;
    // The script fade: clear to black and back over its duration.
    bool m_FadeRunning = false;
    u32 m_FadeDurationMs = 0;
    u32 m_FadeElapsedMs = 0;
    f32 m_FadeValue = 1.0f;
    // The pending new loop of a cross-fade.
    bool m_CrossFading = false;
    u32 m_CrossFadeElapsedMs = 0;
    u32 m_CrossFadeCode = 0;
    u32 m_CrossFadeMs = 0;
    u32 m_CrossFadeHandle = 0;
    f32 m_CrossFadeVolume = 1.0f;
    // The full-screen video and the black cover over its start and end.
    bool m_PlayingVideo = false;
    bool m_VideoFade = false;
    u32 m_VideoFadeMs = 0;
    u32 m_VideoFadeElapsedMs = 0;
    // The universe switches and the centre of their screen effect.
    u32 m_UniverseSwitches = 0;
    CAsset* m_UniverseChangeOrigin = nullptr;
    CKVector3 m_UniverseChangePosition;
    // The sounds-player changer's action sounds for the player.
    u32 m_PlayerActionSounds[kActionSounds] = {};
    bool m_PlayerActionSoundsSet = false;
    // The level's own player sounds (CLevel::SetPlayerSounds).
    u32 m_PlayerSounds[15] = {};
    bool m_OwnPlayerSounds = false;
    // What Pause leaves on input device 0 (nothing reads them).
    f32 m_Device0PauseValues[4] = {};
    // The pause menu's Flash player (in the game's Lua state) and the
    // localised title of the level, cut to 255 bytes.
    std::shared_ptr<CKFlashPlayer> m_PauseMenu;
    char m_LevelTitle[kTitleBytes] = {};
    bool m_SeeThroughWalls = false;
    u32 m_SeeThroughElapsedMs = kSeeThroughBlendMs;
    bool m_SequencersStopping = false;
    u32 m_SequencerStopMs = 0;
    bool m_LowPassDisabled = false;
    u32 m_CategoryCode = 0;
    f32 m_CategoryVolume = 1.0f;
    u32 m_CategoryFadeMs = 0;
    // "COL1" .. "COL3" started (theme A, level 2).
    bool m_ColumnsStarted[3] = {};
    std::vector<SUniverseLoop> m_UniverseLoops[kUniverses];
};

// The level's script state (null for no level).
SLevelScriptState* LevelScriptState(CLevel* level);

// "M1_1" .. "M4_2": the mixing volume (0..3) and the loop (right: "_2");
// false for any other text.
bool ParseMixingCode(const char* code, u32* index, bool* right);

// Pause, resume and the fades: CLevel::Pause, Resume, StartFadeToBlack.
void LevelResume(CLevel& level);
void LevelApplyVideoMode(CLevel& level);
// True also clears the active byte of every flash panel.
void LevelSetFlashTutoCommandStartAnim(CLevel& level, bool flag);

// steps: four beat steps, 255 for none (all 255: on the next beat).
void LevelStartTransition(CLevel& level, u32 loop1, u32 loop2, u32 sound, const u8 steps[4]);
void LevelStartCrossFade(CLevel& level, u32 code, u32 ms);
void LevelChangeAmbientVolume(CLevel& level, const char* code, f32 volume, u32 fadeMs);
void LevelChangeCategoryVolume(CLevel& level, u32 category, f32 volume, u32 fadeMs);
void LevelPlaySound(CLevel& level, u32 code);
// False when a list has no room (nothing changes then).
bool LevelAddAmbientSound(CLevel& level, u32 code, u32 fadeMs, f32 volume, bool quantised);
bool LevelStopAmbientSound(CLevel& level, u32 code, u32 fadeMs, bool quantised);
bool LevelAddAmbientUniverse(CLevel& level, u8 universe, u32 code, u32 fadeInMs, u32 fadeOutMs);
void LevelStopAmbientUniverse(CLevel& level, u8 universe, const char* code, u32 fadeMs);
void LevelStopAmbientsUniverse(CLevel& level, u8 universe, u32 fadeMs);
void LevelStartFadeToBlack(CLevel& level, u32 ms);
f32 LevelGetMixingTableCumulatedVolume(CLevel& level);
// elevator: an asset already checked to be an elevator.
void LevelResetElevator(CLevel& level, CAsset* elevator);
// The first asset of exactly the spider web's class fades its notes.
void LevelSetVolumeSpiderWeb(CLevel& level, f32 volume, u32 durationMs);
void LevelPlayFxOneShot(CLevel& level, const char* path, f32 x, f32 y, f32 z);
void LevelSetSeeThroughWalls(CLevel& level, bool on);
void LevelStartOutro(CLevel& level);
void LevelStopSoundSequencer(CLevel& level, u32 ms);
void LevelDisableLowPassFilter(CLevel& level);

// The level camera's settings; nothing without a level camera.
void LevelEnableCameraOffsets(CLevel& level, bool on);
void LevelSetCameraDistToMaxSpeed(CLevel& level, f32 distance);
void LevelSetCameraCoeffSpeedY(CLevel& level, f32 coefficient);
// Drops a camera object from the level camera's stack.
void LevelDeactivateCameraObject(CLevel& level, CAsset* object);

} // namespace game
