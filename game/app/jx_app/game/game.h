// game::CGame: the application object, one per process. It owns the current
// game state and the pending state request, the loading screen and loading
// thread, the watchdog, the display, the package mounts, the script state
// and the frame counter, and it creates (and at the end deletes) the game's
// process-wide managers. Construction, Init, the frame operations and the
// destruction run on the main thread; the game data loading and the state
// hooks of a switch run on the loading thread while the main thread only
// keeps the loading screen alive.
#pragma once

#include "jx_app/state/game_state.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/string/jx_string.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <atomic>
#include <memory>
#include <string>

class CKPackage;
namespace KScript
{
class CScriptState;
}
namespace KavuDx9
{
class CDisplay;
}
namespace Kavu
{
class CTextureDictionary;
}

namespace game
{

class CAchievementPopup;
class CGameParticles;
class CGameServices;
class CLoadingScreen;
class CPlatformUI;
class CSyncPlatformProcess;
class CSystemCallbacks;
class CLoadingThread;
class CMonitorAllThread;

enum EPackage : u32
{
    ePackageInitCache,
    ePackageDataCache,
    ePackageData,
    ePackageUnused,
    ePackageDlc1,
    ePackageDlc2,
    ePackageDataCacheDlc1,
    ePackageDataCacheDlc2,
    PACKAGE_COUNT,
};

// Handed whole to the video configuration of the menus.
struct SVideoSettings
{
    u32 m_Width = 0;
    u32 m_Height = 0;
    u8 m_OptionA = 1;
    s32 m_OptionB = 2;
    s32 m_OptionC = 2;
    s32 m_TextureQuality = 2;
    s32 m_MultiSampling = 4;
    s32 m_SamplerFiltering = 3;
};

// What a run under test watches (see the entry's test hook).
class IGameObserver
{
public:
    virtual ~IGameObserver() = default;
    virtual void OnLoadingFinished(u32 stateType) { (void)stateType; }
    // A full frame update (state and managers) was done.
    virtual void OnFullUpdate() {}
};

// The process-wide full-screen flag: true while the game runs (or is to run)
// full screen. Set by the video start-up and the init state.
bool IsFullScreenFlag();
void SetFullScreenFlag(bool fullScreen);

class CGame : public CKSingleton<CGame>
{
public:
    static constexpr u32 MAX_DEBUG_LINES = 100;
    static constexpr u32 CONFIG_PATH_SIZE = 1024;
    static constexpr const char* PLATFORM_CONFIG = "common/platform_utility/config.xmc";

    CGame();
    ~CGame() override;
    CGame(const CGame&) = delete;
    CGame& operator=(const CGame&) = delete;

    // Start-up after construction: packages, settings, video, audio, input,
    // platform, loading screen, watchdog, video player, the first request.
    void Init();
    void InitPlatform();
    // The display, window and video side from "config.xml" (written with
    // the defaults when it cannot be read).
    void InitVideo();
    void ApplyVideoMode(u32 width, u32 height, bool fullScreen);
    // The effect folders the particle library loads for the current
    // selection, in load order ("common/vfx/pyro", the theme's, the level's).
    static constexpr u32 PARTICLE_FOLDERS = 3;
    void GetParticleLibraryFolders(char (*folders)[260]) const;
    // Entering a level: a fresh particle-system manager with the folders
    // above. Leaving it (teardown or restart): its last update, the Pyro
    // library's pool freed, every instance destroyed.
    void ReloadParticleLibrary();
    void TearDownParticles();
    CGameParticles* GetParticles() const { return m_Particles.get(); }

    // ---- frames --------------------------------------------------------------
    // False when the display is unusable this frame (no render then).
    bool Update(u32 elapsedMs);
    void Render();
    void RenderScene();
    void AddDebugLine(const char* text);
    u32 GetDebugLineCount() const { return m_DebugLines.GetCount(); }
    const char* GetDebugLine(u32 index) const { return m_DebugLines[index].GetText(); }

    // ---- state switch --------------------------------------------------------
    // A request: tip, level flag, then the factory (the last stored wins).
    void RequestState(FStateFactory factory, u32 tipText, bool nextIsLevel);
    void StartStateSwitch();
    // The loading thread's work (the thread given: its stop request ends the
    // waits).
    void SwitchStateInLoadingThread(const CLoadingThread* thread);
    bool IsSwitching() const { return m_Switching.load(std::memory_order_acquire); }
    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    bool HasPendingState() const { return m_PendingFactory.load(std::memory_order_acquire) != nullptr; }
    CGameStateBase* GetCurrentState() const { return m_CurrentState; }
    u32 GetLoadingThreadId() const { return m_LoadingThreadId.load(std::memory_order_acquire); }
    void SetLoadingThreadId(u32 id) { m_LoadingThreadId.store(id, std::memory_order_release); }
    // Whether the running switch was asked to stop (its waits end).
    bool IsLoadingStopRequested() const;
    // Stops a running switch and waits for its thread (shutdown).
    void StopStateSwitch();
    bool m_SwitchBlocked = false;

    // ---- game data (loading thread) -------------------------------------------
    void LoadGameData();
    // The physics manager and its world; fatal error 5 when it cannot start.
    void InitPhysics();
    void InitResourcePaths();
    void LoadLocalization();
    void LoadFonts();
    bool IsDataLoaded() const { return m_DataLoaded; }

    // ---- script operations ------------------------------------------------------
    bool IsInMenu() const;
    bool IsInLevel() const;
    static s32 GetPlatform() { return 0; }
    static bool IsParentalLocked() { return false; }
    void SetConnectedAtGameStart(bool connected) { m_ConnectedAtGameStart = connected; }
    bool GetConnectedAtGameStart() const { return m_ConnectedAtGameStart; }
    static bool IsConnected();
    static s32 SignIn();

    // ---- saves, bindings, achievements, credits (script methods) -----------------
    // The save manager's load task of the save object (the save is made when
    // it is missing); false when no task started.
    bool LoadOrCreate();
    void SaveOption();
    void SaveProgression();
    void ResetProgression();
    // Key ids above 118 come back unchanged; otherwise the previous key.
    u32 ChangeBinding(u32 key, u32 action);
    void ResetBindings();
    bool SaveKeyBindings();
    bool AreAllKeysAssigned() const;
    std::string GetBinding(u32 action, u32 slot) const;
    std::string GetBindingIdFont(u32 action, u32 slot) const;
    bool UseDefaultButtons() const;
    // By the achievement manager's index 0..24.
    bool IsAchievementUnlocked(s32 index) const;
    bool FirstLaunch() const;
    void StartCredits();
    void StopCredits();
    void QueueAchievementPopup(u32 number);
    CAchievementPopup* GetAchievementPopup() const { return m_AchievementPopup.get(); }
    CPlatformUI* GetPlatformUI() const { return m_PlatformUIView; }

    // ---- reads ----------------------------------------------------------------
    u32 GetFrameCounter() const { return m_FrameCounter.load(std::memory_order_acquire); }
    u32 GetTotalTime() const { return m_TotalTime; }
    // 0 from a state switch's start to its end, then the time of the new
    // state's frames: on a fixed frame time the same in every run, however
    // many frames a load or an earlier state took.
    u32 GetStateTime() const { return m_StateTime; }
    CKPackage* GetPackage(EPackage which) const { return m_Packages[which]; }
    KavuDx9::CDisplay* GetDisplay() const { return m_Display; }
    CLoadingScreen* GetLoadingScreen() const { return m_LoadingScreen; }
    KScript::CScriptState* GetScriptState() const { return m_ScriptState; }
    const SVideoSettings& GetVideoSettings() const { return m_VideoSettings; }
    const char* GetLanguageCode() const { return m_LanguageCode; }
    void SetLanguageCode(const char* code);
    s32 GetLanguageIndex() const { return m_LanguageIndex; }
    u32 GetLocalization() const { return m_Localization; }
    u32 GetPopupFont() const { return m_PopupFont; }
    const char* GetConfigPath() const { return m_ConfigPath; }
    void SetConfigPath(const char* path);
    u32 GetTipText() const { return m_TipText; }
    bool IsNextLevel() const { return m_NextIsLevel; }
    const Kavu::TTextureHandle& GetLoadingBackground() const { return m_LoadingBackground; }

    // Seams (null: the defaults).
    void SetServices(CGameServices* services);
    CGameServices* GetServices() const { return m_Services; }
    void SetObserver(IGameObserver* observer) { m_Observer = observer; }
    // A run on a fixed frame time (the test hook's dt): the level's music
    // clock counts these frames instead of the real time between them, so
    // that a replayed run meets the same beats (0: measured).
    void SetFixedFrameTime(u32 ms) { m_FixedFrameMs = ms; }
    u32 GetFixedFrameTime() const { return m_FixedFrameMs; }
    // Before Init: the sound world mixes only when asked (RenderOutput), a
    // stereo 48 kHz output, in place of the sound device, and without its
    // sound thread (the caller runs the stream channels' passes).
    void SetPulledAudio(bool pulled) { m_PulledAudio = pulled; }

    s32 m_CinemaBarHeight = 0;
    s32 m_CinemaShowTimer = 0;
    s32 m_CinemaHideTimer = 0;
    u8 m_LevelFlag = 0;
    u32 m_MenuWord = 2;
    u8 m_MenuFlags[2] = {};
    u8 m_OptionSavePending = 0;
    u8 m_ProgressionSavePending = 0;

private:
    void MountPackages();
    void UnmountPackages();
    void UpdateCinemaBars(u32 elapsedMs);
    void CheckScreenshotKey();
    void EndStateSwitch();
    // Reads "config.xml" into the settings; false when it cannot be read.
    bool ReadUserConfig();
    void WriteDefaultConfig();
    void PlaceWindow();
    void CreateSharedTargets();
    void ApplyTextureQuality();

    // Order of the Part's record where it matters to nobody else.
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Switching{false};
    bool m_CorruptNoticeDone = true;
    bool m_DataLoaded = false;
    CLoadingThread* m_LoadingThread = nullptr;
    std::atomic<u32> m_LoadingThreadId{0};
    CLoadingScreen* m_LoadingScreen = nullptr;
    CMonitorAllThread* m_Watchdog = nullptr;
    KavuDx9::CDisplay* m_Display = nullptr;
    std::unique_ptr<CGameParticles> m_Particles;
    KScript::CScriptState* m_ScriptState = nullptr;
    CKPackage* m_Packages[PACKAGE_COUNT] = {};
    bool m_OwnsPackageManager = false;
    CGameStateBase* m_CurrentState = nullptr;
    std::atomic<FStateFactory> m_PendingFactory{nullptr};
    std::atomic<u32> m_FrameCounter{0};
    bool m_ConnectedAtGameStart = false;
    SVideoSettings m_VideoSettings;
    Kavu::CTextureDictionary* m_TextureDictionaries[2] = {};
    CKArray<CKStr> m_DebugLines;
    s32 m_LanguageIndex = 0;
    char m_LanguageCode[3] = {'e', 'n', 0};
    u32 m_Localization = 0;
    u32 m_PopupFont = 0;
    Kavu::TTextureHandle m_LoadingBackground;
    Kavu::TTextureHandle m_SharedTargets[3];
    bool m_NextIsLevel = false;
    u32 m_TipText = 0;
    u32 m_TotalTime = 0;
    u32 m_StateTime = 0;
    char m_ConfigPath[CONFIG_PATH_SIZE] = {};
    std::unique_ptr<CAchievementPopup> m_AchievementPopup;
    std::unique_ptr<CSystemCallbacks> m_SystemCallbacks;
    std::unique_ptr<CSyncPlatformProcess> m_SyncProcess;
    // Owned here until the platform system takes it.
    std::unique_ptr<CPlatformUI> m_PlatformUI;
    CPlatformUI* m_PlatformUIView = nullptr;
    CGameServices* m_Services;
    IGameObserver* m_Observer = nullptr;
    u32 m_FixedFrameMs = 0;
    bool m_PulledAudio = false;
};

} // namespace game
