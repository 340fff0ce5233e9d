// game::CLevel: the game state in which a level is played (type 'LEVE').
//
// The state machine makes it through the level factory (InstallLevelState),
// enters it on the loading thread (Enter: the object lists, the scene, the
// camera, the per-class lists, the pools and the background layers), calls
// OnLoaded on the main thread (the script, the animations, the assets'
// start) and then runs it every frame: the frame clock, the beat clock with
// its dispatch, and the asset manager's update with the physics step.
// There is one level at a time: the state's instance.
//
// The level owns its asset manager (the manager singleton), its runtime (the
// beat clock, the ambient list, the camera stack, the three registries), its
// Lua state, its scenes and textures; it unloads them in the teardown order
// on an end-of-level path (UnloadLevel) or in its destructor.
//
// What it does to the engine goes through CLevelServices; what it asks of
// the player and the level objects goes through ILevelPlayer and the role
// interfaces of game_level_hooks.h, which those classes implement.
#pragma once

#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/level/game_level_ambient.h"
#include "jx_assets/level/game_level_files.h"
#include "jx_assets/level/game_level_modes.h"
#include "jx_assets/level/game_level_rtc.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/level/game_level_teardown.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_spawner.h"

#include "jx_app/state/game_state.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <memory>
#include <string>

namespace KScript
{
class CScriptState;
}

namespace Kavu
{
class CActor;
class CAnimation;
class CNode;
class CTextureDictionary;
} // namespace Kavu

namespace game
{

class CAsset;
class CLevelRuntime;
class CLevelServices;
class CAnimationSequenceManager;
class ILevelPlayer;

struct CLevelArgument
{
    u8 m_Unused = 0;
};

class CLevel : public CGameState<CLevel, CLevelArgument>,
               public ILevelTeardownHost,
               public IBeatClockHost,
               public ILevelSoundOut,
               public IAssetDeletionListener
{
public:
    enum EPlayState : s32
    {
        ePlaying = 1,
        eEnding = 2,
        ePaused = 3,
        eFinishing = 4,
    };

    // The per-class lists of the level's objects (IsA of the class, in the
    // asset manager's order; extras past a list's maximum are refused). The
    // rhythmic and pulse objects are the beat clock's registries.
    enum EList : u32
    {
        eAmbientSounds,
        eMetronomes,
        eLoaderActivatingSpots,
        ePianoKeys,
        eUniverses,
        ePulsableCursors,
        eStickPlayerSoundTriggers,
        eBasses,
        eMixingVolumes,
        eRockerOneshots,
        eTwoRockersOneshots,
        eThreeRockersOneshots,
        eDestroyableObstacles,
        eMixingRoundFaders,
        eStepSequencers,
        eFlashPanels, // exact class, filled by OnLoaded
        LIST_COUNT
    };
    struct SListInfo
    {
        u32 m_ClassId;
        u32 m_Maximum;
    };
    static const SListInfo& GetListInfo(EList list);

    static constexpr u32 kSpiderPoolCount = 15;
    static constexpr u32 kSquareSnakePoolCount = 100;
    static constexpr u32 kSnakeDeathZonePoolCount = 20;
    static constexpr s32 kDefaultTimeAttackMs = 180000;
    static constexpr f32 kSceneLift = 1.5f;

    CLevel();
    ~CLevel() override;

    // ---- state slots ----
    u32 GetTypeId() const override { return eStateLevel; }
    void Enter() override;
    void LoadingFinished() override { OnLoaded(); }
    void OnLoaded();
    void Update(u32 elapsedMs) override;
    void PostUpdate(u32 elapsedMs) override;
    void Render(u32 pass) override;
    bool IsLevelPaused() const override { return m_Paused; }

    // ---- requests ----
    void Quit() { m_QuitRequested = true; }
    void RestartLevel() { m_RestartRequested = true; }
    void RequestQuit() { Quit(); }
    void RequestRestart() { RestartLevel(); }
    void SetThisScript(CAsset* asset) { m_ThisScript = asset; }
    CAsset* GetThisScript() const { return m_ThisScript; }
    void BeginEnding();
    // The end-of-level paths: the teardown with the early GPU sync, once.
    void UnloadLevel();

    // ---- reads ----
    CAssetManager* GetAssetManager() const { return m_AssetManager.get(); }
    CLevelRuntime* GetRuntime() const { return m_Runtime.get(); }
    CBeatClock& GetClock();
    KScript::CScriptState* GetScript() const { return m_Script.get(); }
    KScript::CScriptState* GetScriptState() const { return GetScript(); }
    const char* GetCurrentLevelName() const { return m_LevelName.c_str(); }
    CAsset* GetPlayer() const { return m_Player; }
    ILevelPlayer* GetLevelPlayer() const;
    CAsset* GetCamera() const { return m_Camera; }
    CAsset* GetBossElectro() const { return m_BossElectro; }
    CAsset* GetBossSimon() const { return m_BossSimon; }
    CAsset* GetBossKungfu() const { return m_BossKungfu; }
    CAsset* GetBossScroller() const { return m_BossScroller; }
    CAsset* GetExit() const { return m_Exit; }
    CAsset* GetTimeAttackSettings() const { return m_TimeAttackSettings; }
    const CKArray<CAsset*>& GetList(EList list) const { return m_Lists[list]; }
    CAssetSpawnerManager<>& GetSpiderElectricPool() { return m_SpiderElectricPool; }
    CAssetSpawnerManager<>& GetSquareSnakePool() { return m_SquareSnakePool; }
    CAssetSpawnerManager<>& GetSnakeDeathZonePool() { return m_SnakeDeathZonePool; }
    s32 GetPlayState() const { return m_PlayState; }
    s32 GetNextPlayState() const { return m_NextPlayState; }
    bool UsesDefaultScene() const { return m_UsesDefaultScene; }
    bool IsUnloaded() const { return m_Teardown.IsUnloaded(); }
    const std::string& GetLevelName() const { return m_LevelName; }
    char GetRequestedTheme() const { return m_RequestedTheme; }
    s32 GetRequestedLevel() const { return m_RequestedLevel; }
    char GetTheme() const { return m_Theme; }
    s32 GetTimeAttackMs() const { return m_TimeAttackMs; }
    const SLevelPaths& GetPaths() const { return m_Paths; }
    const SLevelLayers& GetLayers() const { return m_Layers; }
    bool IsLayerPresent(u32 i) const { return i < 4 && m_Layers.m_Present[i]; }
    const Kavu::TTextureHandle& GetLayerTexture(u32 i) const { return m_LayerTextures[i]; }
    const Kavu::TTextureHandle& GetTransitionMask() const { return m_TransitionMask; }
    const Kavu::TTextureHandle& GetUniverseBackground(u32 i) const { return m_UniverseBackgrounds[i < 3 ? i : 0]; }
    Kavu::CActor* GetLevelActor() const { return m_LevelActor; }
    // A named node of the level scene by the case-folded CRC-32 of its name
    // (null without a scene or such a node).
    Kavu::CNode* FindSceneNode(u32 nameHash) const;
    Kavu::CActor* GetMusicRoadActor() const { return m_MusicRoadActor; }
    Kavu::CAnimation* GetLevelAnimation() const { return m_LevelAnimation; }
    Kavu::CAnimation* GetMusicRoadAnimation() const { return m_MusicRoadAnimation; }
    const CKVector3& GetCameraStartPosition() const { return m_CameraStartPosition; }
    bool IsQuitRequested() const { return m_QuitRequested; }
    bool IsRestartRequested() const { return m_RestartRequested; }
    // False after a fatal error stopped the loading (tests).
    bool IsLoaded() const { return m_Loaded; }

    // ---- HUD, pause, render and the level's services (hud) ----
    // Pause: only while playing; Resume: back to playing, the paused time
    // never reaches the level clock.
    void Pause();
    void Resume();
    void DrawHud();
    void StartFadeToBlack(u32 durationMs);
    // The opaque white cover over the HUD pass that hides a camera cut; a
    // running one starts over.
    void StartScreenOverlay(u32 durationMs);
    void StartCrossFade(u32 code, u32 durationMs);
    // "M1_1" .. "M4_2" address the mixing volumes' loops, other codes the
    // ambient list.
    void ChangeAmbientVolume(const char* code, f32 volume, u32 fadeMs);
    // Universes 0..2 only; the current one changes nothing.
    void ChangeUniverse(CAsset* origin, u8 universe);
    void SetCheckpoint(CAsset* checkpoint);
    // The respawn restore (the player calls it when it respawns).
    void RestoreCheckpointState();
    void SetRespawnPosition(f32 x, f32 y, f32 z);
    void SetPlayerActionSounds(const u32 codes[16]);
    // The sounds-player changer's fifteen codes: kept, the level marked as
    // having its own player sounds, and handed to the player.
    void SetPlayerSounds(const u32 codes[15]);
    bool HasOwnPlayerSounds() const { return m_ScriptState.m_OwnPlayerSounds; }
    void PlayVideoFullScreen(const char* name);
    void PlayFxOneShot(const char* name, f32 x, f32 y, f32 z);
    // The localised title of the level (m_LevelTitle).
    const char* GetLevelTitle();
    u32 GetBackgroundBlendMs() const { return m_BackgroundBlendMs; }
    u8 GetBackgroundKind() const { return m_BackgroundKind; }
    // The game mode's score, combo, multiplier and time-over wait.
    SLevelHudFigures GetHudFigures() const;

    // Fields the level objects and scripts change.
    u8 m_Universe = 0;
    u8 m_PreviousUniverse = 0;
    u8 m_CheckpointUniverse = 0;
    CAsset* m_Checkpoint = nullptr;
    bool m_MultiUniverse = false;
    // The white cover: drawn while set, cleared once its time is past.
    bool m_ScreenOverlay = false;
    u32 m_ScreenOverlayMs = 0;
    u32 m_ScreenOverlayElapsedMs = 0;
    // The music box whose "wave" animation is playing (objects revealed by
    // the wave read its radius), null when none.
    CAsset* m_MusicBoxNote = nullptr;
    // The level animation's time follows the level clock.
    bool m_SyncLevelAnimation = true;
    // What the level's scripts asked (flags, fades, universe loops).
    SLevelScriptState m_ScriptState;

    // ---- cut-scene player ----
    void CreateCutScenePlayer();
    void DeleteCutScenePlayer();
    void UpdateCutScene(u32 elapsedMs);
    void DrawCutScene();
    CRTCPlayer* GetCutScenePlayer() const;
    SLevelRtcState m_Rtc;
    // ---- game modes, scoring and the exits (mode) ----
    // Failed actions and deaths (negative), time bonuses (positive).
    void AddTimeAttackTime(s32 ms);
    void AddComboScore(s32 points);
    void StartOutro();
    void StopIncInGameTime(bool stop = true) { m_Mode.m_StopInGameTime = stop; }
    // The exit was reached: the theme-'Z' flag, then the play state 4.
    void ReachExit(bool tutorialOutro);
    // The level objects' end of the level: the exit's, with the theme-'Z'
    // flag from the level's theme.
    void RequestEnd() { ReachExit(m_Theme == 'Z'); }
    bool IsExitActive() const;
    s64 GetScore() const { return m_Mode.m_Score; }
    s32 GetCombo() const { return m_Mode.m_Combo; }
    s32 GetComboMax() const { return m_Mode.m_ComboMax; }
    s32 GetMultiplier() const { return m_Mode.m_Multiplier; }
    u32 GetTimeOverWaitMs() const { return m_Mode.m_TimeOverWait; }
    u32 GetInGameTime() const { return m_Mode.m_InGameTime; }
    u32 GetStateTimerMs() const { return m_StateTimerMs; }
    u32 GetEndingElapsedMs() const { return m_Mode.m_EndingElapsedMs; }
    bool IsTutorialOutro() const { return m_Mode.m_TutorialOutro; }
    SLevelModeState m_Mode;

    // ---- ILevelTeardownHost ----
    void SyncGpu() override;
    void ClearScenePause() override;
    void CollectGameScriptGarbage() override;
    void DestroyLevelScript() override;
    void ReleasePauseMenu() override;
    void DeleteScenes() override;
    void DeleteAssetManager() override;
    void DeleteLevelSingletons() override;
    void DestroyAnimationSequences() override;
    void ClearParticles() override;
    void ResetPhysicsWorld() override;
    void ReleaseThemeSounds() override;
    void ReleaseTextures() override;
    void ReleaseTextureFolders() override;
    void ReleaseResources() override;
    void ForgetTextureFolders() override;
    void RestoreMenuGlobal() override;
    void StopFullScreenVideo() override;
    void StopAllSounds() override;

    // ---- IBeatClockHost (sounds go to the ambient list) ----
    u32 PlaySoundOnce(u32 code, float volume) override;
    void AddAmbientSound(u32 code, u32 fadeMs, float volume) override;
    void StopAmbientSound(u32 code, u32 fadeMs) override;
    void StopSoundHandle(u32 handle, u32 fadeMs) override;
    void StopLevelLoops(u32 fadeMs, bool clear) override;
    void RestartObjectLoops() override;
    void RestartLoopingSounds() override;
    void OnTransitionScheduled() override;
    void OnMusicCycleRestart(bool enableSpecialMoves) override;
    void OnNewBeat() override;
    void OnBeatRumble() override;
    void OnBeatDispatched() override;
    void OnPulseTicked() override;
    void PlayPendingPianoKeys() override;

    // ---- ILevelSoundOut (the services' sounds) ----
    u32 PlayOnce(u32 code, float volume) override;
    u32 PlayLoop(u32 code, float volume) override;
    void SetVolume(u32 handle, float volume, u32 fadeMs) override;
    void Stop(u32 handle, u32 fadeMs) override;
    float GetBaseVolume(u32 handle) const override;

    // ---- IAssetDeletionListener ----
    void OnAssetDeleted(CAsset* asset) override;

private:
    bool LoadObjectList(const std::string& path, bool required);
    bool FindPlayer();
    void LoadScenes();
    void CreateCamera();
    void CollectLists();
    void FillPools();
    void FindSingles();
    void ReadTimeAttack();
    void CreateLevelSingletons();
    void SetUpLayers();
    void StartAnimations();
    void RunLevelScript();
    CLevelServices& Services() const;
    // hud: the frame's fades, cross-fade, video and pause menu; the pause
    // action (true: the level paused and the update stops here); the passes.
    void UpdateHud(u32 elapsedMs);
    bool CheckPauseAction();
    void CreatePauseMenu();
    void RenderBackground();
    void RenderScene();
    void RenderPauseMenu();
    void DrawBeatHelp();
    void DrawTimeAttack();
    void DrawFades();
    void UpdateCrossFade(u32 elapsedMs);
    void UpdateVideo(u32 elapsedMs);
    void FadeUniverseLoops(u8 universe, bool in);
    // Game modes (game_level_modes.cpp, game_level_end.cpp).
    void UpdateModes(u32 elapsedMs);
    void UpdateCountdown(u32 elapsedMs);
    void TakeNextPlayState();
    void UpdateFinishing();
    void PostUpdateModes(u32 elapsedMs);
    void UpdateSpiderLoop();
    void EndingStep(u32 elapsedMs);
    void LeaveLevel();
    void ExitToMenu(const char* page);
    void ExitRestart();
    void CompleteLevel();
    void CompleteTutorialOutro();
    void CompleteSongSelection(u32 storyIndex);
    void CompleteTimeAttack(u32 storyIndex);
    void CompleteStory(u32 storyIndex);
    s32 PlayerFailCount() const;
    s32 GameLevelNumber() const;

    bool m_Loaded = false;
    s32 m_PlayState = 0;
    s32 m_NextPlayState = ePlaying;
    bool m_Paused = false;
    bool m_UsesDefaultScene = false;
    bool m_FirstUpdate = true;
    Kavu::CTextureDictionary* m_ThemeTextures = nullptr;
    // The theme's sound bank is held until the teardown.
    bool m_ThemeSoundsLoaded = false;
    Kavu::CTextureDictionary* m_MapTextures = nullptr;
    CAsset* m_Player = nullptr;
    CAsset* m_BossElectro = nullptr;
    CAsset* m_Camera = nullptr;
    CKArray<CAsset*> m_Lists[LIST_COUNT];
    Kavu::TTextureHandle m_BackgroundTextures[8];
    Kavu::TTextureHandle m_LayerTextures[4];
    Kavu::TTextureHandle m_TransitionMask;
    Kavu::TTextureHandle m_UniverseBackgrounds[3];
    Kavu::TTextureHandle m_BlackTexture;
    Kavu::TTextureHandle m_WhiteTexture;
    Kavu::TTextureHandle m_CircleHelpTexture;
    Kavu::TTextureHandle m_HexagonTexture;
    SLevelLayers m_Layers;
    Kavu::CAnimation* m_LevelAnimation = nullptr;
    Kavu::CAnimation* m_MusicRoadAnimation = nullptr;
    u32 m_BackgroundBlendMs = 0;
    CKVector3 m_CameraStartPosition;
    u8 m_BackgroundKind = 0;
    Kavu::CActor* m_LevelActor = nullptr;
    Kavu::CActor* m_MusicRoadActor = nullptr;
    CAsset* m_ThisScript = nullptr;
    std::unique_ptr<KScript::CScriptState> m_Script;
    std::unique_ptr<CAnimationSequenceManager> m_AnimationSequences;
    CAsset* m_BossSimon = nullptr;
    CAsset* m_BossKungfu = nullptr;
    CAsset* m_BossScroller = nullptr;
    bool m_QuitRequested = false;
    bool m_RestartRequested = false;
    u32 m_StateTimerMs = 0;
    std::string m_LevelName;
    CAsset* m_Exit = nullptr;
    CAsset* m_TimeAttackSettings = nullptr;
    s32 m_TimeAttackMs = kDefaultTimeAttackMs;
    char m_RequestedTheme = 'A';
    s32 m_RequestedLevel = 0;
    char m_Theme = 'A';
    s32 m_GameMode = 0;
    s32 m_Quality = 2;
    SLevelPaths m_Paths;
    CAssetSpawnerManager<> m_SpiderElectricPool;
    CAssetSpawnerManager<> m_SquareSnakePool;
    CAssetSpawnerManager<> m_SnakeDeathZonePool;
    // Declared last but one: the runtime listens to the manager and goes first.
    std::unique_ptr<CAssetManager> m_AssetManager;
    std::unique_ptr<CLevelRuntime> m_Runtime;
    CLevelTeardown m_Teardown;
};

// The level factory of the state machine (CreateLevelState), installed by
// the program that links the level.
CGameStateBase* CreateLevelState();
void InstallLevelState();

} // namespace game
