/*
 * Starts up, shuts down and switches the states of the application object. Init brings the
 * managers up in an order where later ones lean on earlier ones and ends by posting the first
 * state request; the destructor takes everything down again. A state change has three steps:
 * RequestState stores a factory, StartStateSwitch puts up the loading screen and starts the
 * loading thread, and SwitchStateInLoadingThread replaces the state there. EndStateSwitch then
 * drops the thread and tells the new state. The factory and the flags shared between the two
 * threads are atomic, while m_CurrentState is a plain pointer that the loading thread rewrites
 * during a switch.
 */
#include "jx_app/game/game.h"

#include "jx_app/achievements/game_achievements.h"
#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/config/game_video_config_ui.h"
#include "jx_app/credits/game_credits.h"
#include "jx_app/fatal/game_fatal.h"
#include "jx_app/frontend/game_front_states.h"
#include "jx_app/game/game_services.h"
#include "jx_app/hud/game_hud_notifications.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/loading/game_loading_screen.h"
#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/particles/game_particles.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/platform/game_platform_hooks.h"
#include "jx_app/post/game_post_process_manager.h"
#include "jx_app/render/game_renderer.h"
#include "jx_app/resources/game_3d_resource_manager.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "jx_app/state/game_loading_thread.h"
#include "jx_app/video/game_fmv_player.h"
#include "jx_app/video_sprite/game_video_sprite.h"
#include "jx_app/watchdog/game_watchdog.h"

#include "host/audio/mixer.h"
#include "host/steam/host_steam.h"
#include "host/win/host_window.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/package/jx_file_pack.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/system/jx_timer.h"
#include "jx_platform/input/jx_input_win.h"
#include "jx_platform/save/jx_profile.h"
#include "jx_platform/save/jx_save_manager.h"
#include "jx_platform/system/jx_platform_system_win.h"
#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script/state/jx_script_state.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/texture/kavu_texture_dictionary.h"
#include "kavu_particles/pyro/kavu_pyro_services.h"
#include "ui/flash_script/jx_flash_3d_kavu.h"
#include "ui/text/jx_text_manager.h"

#include <cstring>

namespace game
{
namespace
{

std::atomic<bool> g_FullScreen{true};

// One row of the mount table. The rows stand in mount order, which differs from the order of
// EPackage, so each row names its own slot.
struct SPackageMount
{
    const char* m_File;
    // Index into CGame::m_Packages. ePackageUnused has no row, so its slot stays null.
    EPackage m_Field;
    // True adds KPACKAGE_MOUNT_WHOLE to the mount. The cache packages have it, the data packages
    // do not.
    bool m_Whole;
};

// The mount order; a downloadable theme counts as present only when both of
// its packages mounted.
const SPackageMount kMounts[] = {
    {"data_cache.jxp", ePackageDataCache, true},           {"data.jxp", ePackageData, false},
    {"init_cache.jxp", ePackageInitCache, true},           {"data_dlc_1.jxp", ePackageDlc1, false},
    {"data_cache_dlc_1.jxp", ePackageDataCacheDlc1, true}, {"data_dlc_2.jxp", ePackageDlc2, false},
    {"data_cache_dlc_2.jxp", ePackageDataCacheDlc2, true},
};

} // namespace

// Pairs with the release store below: a thread that reads the new value also sees what the setter
// wrote before it.
bool IsFullScreenFlag()
{
    return g_FullScreen.load(std::memory_order_acquire);
}

void SetFullScreenFlag(bool fullScreen)
{
    g_FullScreen.store(fullScreen, std::memory_order_release);
}

CGame::CGame()
    : m_Particles(new CGameParticles()), m_AchievementPopup(new CAchievementPopup()),
      m_Services(GetDefaultGameServices())
{
    ResetFirstFatalErrorCode();
    m_DebugLines.Init(16, MAX_DEBUG_LINES);
}

// The order matters: texture handles and dictionaries go before the texture manager, the loading
// thread ends before the state it works on is deleted, and the packages are unmounted late.
// Deleting a null instance does nothing, so managers that were never made need no test.
CGame::~CGame()
{
    // The pop-up's textures go while the texture manager is there.
    m_AchievementPopup.reset();
    for (Kavu::TTextureHandle& target : m_SharedTargets)
    {
        target.Release();
    }
    m_LoadingBackground.Release();
    if (Kavu::CTextureDictionaryManager* dictionaries = Kavu::CTextureDictionaryManager::GetInstance())
    {
        for (Kavu::CTextureDictionary*& dictionary : m_TextureDictionaries)
        {
            if (dictionary != nullptr)
            {
                dictionaries->Release(dictionary);
            }
            dictionary = nullptr;
        }
    }
    // The loading thread replaces m_CurrentState and runs its hooks, so it has to be finished
    // before the loading screen and the state are deleted below.
    StopStateSwitch();
    delete m_LoadingScreen;
    m_LoadingScreen = nullptr;
    delete m_Watchdog;
    m_Watchdog = nullptr;
    if (m_CurrentState != nullptr)
    {
        m_CurrentState->Leaving();
        delete m_CurrentState;
        m_CurrentState = nullptr;
    }
    // The effects' files belong to the Pyro binding the display deletes.
    if (m_Particles)
    {
        m_Particles->TearDownLevel();
        m_Particles.reset();
    }
    delete CCreditManager::GetInstance();
    delete CHudNotificationManager::GetInstance();
    delete CDefaultLuaInterface::GetInstance();
    delete C3DResourceManager::GetInstance();
    // The render thread has drawn its last sprite snapshot before the
    // manager goes.
    if (CRenderer* renderer = CRenderer::GetInstance())
    {
        renderer->SetVideoSprites(nullptr);
    }
    if (m_Display != nullptr)
    {
        m_Display->SyncGPU();
    }
    delete CVideoSprite3dManager::GetInstance();
    delete CKTextManager::GetInstance();
    delete CDefaultSaveObject::GetInstance();
    if (KPlatformUtility::CPlatformSystem::GetInstance() != nullptr)
    {
        KPlatformUtility::DestroyPlatformManagers();
    }
    // The platform held the hooks until it went.
    m_SystemCallbacks.reset();
    m_SyncProcess.reset();
    m_PlatformUI.reset();
    // The UI belonged to the platform and went with it, so this plain pointer would dangle.
    m_PlatformUIView = nullptr;
    delete CRenderer::GetInstance();
    delete CPostProcessManager::GetInstance();
    delete CFMVPlayer::GetInstance();
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->RemoveAllFolders();
    }
    delete CInputManager::GetInstance();
    delete CPhysicManager::GetInstance();
    CKFlash3DKavuScene::Uninstall();
    delete m_Display;
    m_Display = nullptr;
    Kavu::CParticleDisplayServices::Uninstall();
    delete m_ScriptState;
    m_ScriptState = nullptr;
    KScript::ReleaseClassRegistrars();
    UnmountPackages();
    delete CGameVideoConfigurationUI::GetInstance();
    delete CGameSettings::GetInstance();
    delete CAudioManager::GetInstance();
    m_DebugLines.Free();
}

void CGame::SetServices(CGameServices* services)
{
    // Null brings back the defaults, as in the constructor; the switch code calls the services
    // without testing for null.
    m_Services = services != nullptr ? services : GetDefaultGameServices();
}

void CGame::SetConfigPath(const char* path)
{
    // The path goes through "%s" so that a percent sign in it is copied as text and not read as a
    // format.
    KStrFormatN(m_ConfigPath, sizeof m_ConfigPath, "%s", path != nullptr ? path : "");
}

void CGame::SetLanguageCode(const char* code)
{
    // The buffer has three bytes: two letters, such as "en", and the closing zero.
    KStrFormatN(m_LanguageCode, sizeof m_LanguageCode, "%s", code != nullptr ? code : "");
}

void CGame::MountPackages()
{
    CKPackageManager* packages = CKPackageManager::GetInstance();
    if (packages == nullptr)
    {
        packages = CKPackageManager::Create();
        // Remembered so that UnmountPackages deletes a manager made here but leaves one that was
        // there before.
        m_OwnsPackageManager = true;
    }
    for (const SPackageMount& mount : kMounts)
    {
        // A package that is not there is no error: its themes stay hidden.
        if (!KFileExists(mount.m_File))
        {
            // The slot stays null, which Init reads as not mounted.
            continue;
        }
        m_Packages[mount.m_Field] = packages->Mount(mount.m_File, mount.m_Whole ? u32(KPACKAGE_MOUNT_WHOLE) : 0u, "./");
    }
}

void CGame::UnmountPackages()
{
    CKPackageManager* packages = CKPackageManager::GetInstance();
    for (CKPackage*& package : m_Packages)
    {
        if (package != nullptr && packages != nullptr)
        {
            packages->Unmount(package);
        }
        package = nullptr;
    }
    if (m_OwnsPackageManager)
    {
        delete packages;
        m_OwnsPackageManager = false;
    }
}

// Runs once on the main thread. Managers made by a bare new are found later through GetInstance,
// which is also how the destructor reaches them.
void CGame::Init()
{
    if (KPlatformUtility::CPlatformSystem::GetInstance() == nullptr)
    {
        new KPlatformUtilityWin::CPlatformSystem();
    }
    MountPackages();
    CGameSettings* settings = new CGameSettings();
    if (m_Packages[ePackageDlc1] != nullptr && m_Packages[ePackageDataCacheDlc1] != nullptr)
    {
        settings->SetDlc1Present();
    }
    if (m_Packages[ePackageDlc2] != nullptr && m_Packages[ePackageDataCacheDlc2] != nullptr)
    {
        settings->SetDlc2Present();
    }
    // Comes after the presence flags, which are to be known when the list is built.
    settings->LoadThemeList();
    InitVideo();
    // Taken after InitVideo and before the first switch, so that the first loading screen can have
    // its background.
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->GetTextureHandle(CLoadingScreen::BACKGROUND, &m_LoadingBackground);
    }
    JxHost::Audio::MixerOptions pulled;
    pulled.m_Output = JxHost::Audio::Output::Pull;
    pulled.m_PullDevice = {2, 48000, false};
    // With m_PulledAudio set, the options are passed and the second argument is false, so no sound
    // thread runs; otherwise null and true select the sound device.
    new CAudioManager(m_PulledAudio ? &pulled : nullptr, !m_PulledAudio);
    // The engine input for the game window, owned by the input manager.
    new CInputManager(std::unique_ptr<CKInput>(new CKInputWin(JxHost::Win::Window::GetCurrent())));
    InitPlatform();
    m_LoadingScreen = new CLoadingScreen();
    m_LoadingScreen->Init();
    m_Watchdog = new CMonitorAllThread();
    m_Watchdog->Start();
    new CFMVPlayerWin();
    // This only stores the request. When its switch starts there is no current state, so Leaving
    // and Unload are skipped.
    RequestState(CreateInitState, 0, false);
}

// Needs the display first, since the pop-up is laid out by its width. The callbacks and the sync
// process stay owned here and must outlive the platform, which gets plain pointers to them.
void CGame::InitPlatform()
{
    m_SystemCallbacks.reset(new CSystemCallbacks());
    m_SyncProcess.reset(new CSyncPlatformProcess());
    m_PlatformUI.reset(new CPlatformUI());
    m_PlatformUI->LoadIcon();
    m_PlatformUIView = m_PlatformUI.get();
    if (KPlatformUtility::CPlatformSystem* platform = KPlatformUtility::CPlatformSystem::GetInstance())
    {
        // The platform owns its UI from here on.
        m_PlatformUIView = m_PlatformUI.get();
        // release() empties m_PlatformUI, so from now on the UI is reached through
        // m_PlatformUIView. Without a platform system the unique_ptr keeps it.
        platform->Init(PLATFORM_CONFIG, m_SystemCallbacks.get(), m_SyncProcess.get(), m_PlatformUI.release(), nullptr);
    }
    RegisterAchievements();
    m_AchievementPopup->Layout(f32(m_Display != nullptr ? m_Display->GetWidth() : 1280u));
}

// The caller's array needs PARTICLE_FOLDERS rows. With theme letter B and level "x" the last two
// are "themes/theme_B/vfx" and "themes/theme_B/maps/x/vfx"; without settings the letter is A and
// the level name is empty.
void CGame::GetParticleLibraryFolders(char (*folders)[260]) const
{
    CGameSettings* settings = CGameSettings::GetInstance();
    const char letter = settings != nullptr ? settings->GetThemeLetter() : 'A';
    const char* level = settings != nullptr ? settings->GetCurrentLevelName() : "";
    KStrFormatN(folders[0], 260, "common/vfx/pyro");
    KStrFormatN(folders[1], 260, "themes/theme_%c/vfx", letter);
    KStrFormatN(folders[2], 260, "themes/theme_%c/maps/%s/vfx", letter, level);
}

void CGame::ReloadParticleLibrary()
{
    char folders[PARTICLE_FOLDERS][260];
    GetParticleLibraryFolders(folders);
    m_Particles->ReloadLibrary(folders, PARTICLE_FOLDERS);
}

void CGame::TearDownParticles()
{
    m_Particles->TearDownLevel();
}

void CGame::AddDebugLine(const char* text)
{
    // Once 100 lines are held, new ones are dropped and the old ones stay.
    if (m_DebugLines.GetCount() >= MAX_DEBUG_LINES)
    {
        return;
    }
    m_DebugLines.PushBack(CKStr(text != nullptr ? text : ""));
}

bool CGame::IsInMenu() const
{
    return m_CurrentState != nullptr && m_CurrentState->GetTypeId() == eStateMenu;
}

bool CGame::IsInLevel() const
{
    // The switching flag is tested first so that the state pointer is not read while the loading
    // thread may be deleting or replacing it.
    return !IsSwitching() && m_CurrentState != nullptr && m_CurrentState->GetTypeId() == eStateLevel;
}

bool CGame::IsConnected()
{
    JxHost::Steam::Service* user = JxHost::Steam::User();
    // Without a Steam user service the game counts as not connected.
    return user != nullptr && user->IsLoggedOn();
}

s32 CGame::SignIn()
{
    KPlatformUtility::CProfileManager* profiles = KPlatformUtility::CProfileManager::GetInstance();
    return profiles != nullptr ? profiles->SignIn() : 7;
}

// ---- state switch --------------------------------------------------------------------

void CGame::RequestState(FStateFactory factory, u32 tipText, bool nextIsLevel)
{
    m_TipText = tipText;
    m_NextIsLevel = nextIsLevel;
    // Stored last, with release order: whoever loads this factory with acquire order also sees the
    // tip and the level flag written above.
    m_PendingFactory.store(factory, std::memory_order_release);
}

// Main thread part of a switch. The old state gets Leaving here and Unload later on the loading
// thread. The factory is not taken yet, so HasPendingState stays true until that thread exchanges
// it.
void CGame::StartStateSwitch()
{
    if (m_CurrentState != nullptr)
    {
        m_CurrentState->Leaving();
    }
    m_LevelFlag = 0;
    u32 minimum = 0, window = 0;
    CLoadingScreen::SwitchTimes(m_TipText != 0, m_NextIsLevel, &minimum, &window);
    if (m_LoadingScreen != nullptr)
    {
        m_LoadingScreen->SetTipText(m_TipText);
        m_LoadingScreen->Start(minimum, window);
    }
    // The objects the loading makes draw from the state's time: the same
    // for every load, whatever the state before took.
    m_StateTime = 0;
    // Raised before the thread starts, so that IsInLevel already answers false when the thread
    // first touches the state.
    m_Switching.store(true, std::memory_order_release);
    m_LoadingThread = new CLoadingThread(this);
    // A thread that cannot start counts as not running: the loading screen
    // runs its course and the request, still pending, starts again.
    m_LoadingThread->Start();
}

bool CGame::IsLoadingStopRequested() const
{
    return m_LoadingThread != nullptr && m_LoadingThread->IsStopRequested();
}

// A stop request shortens the two waits but skips no step: the old state is still deleted and a
// pending one still entered.
void CGame::SwitchStateInLoadingThread(const CLoadingThread* thread)
{
    // A null thread never counts as stopped, so a direct call waits until no texture loads are
    // pending.
    auto stopped = [thread] { return thread != nullptr && thread->IsStopRequested(); };
    m_Services->SetTextureStreaming(true);
    m_Services->FlushDeferredTextures();
    if (m_CurrentState != nullptr)
    {
        m_CurrentState->Unload();
    }
    // Collected after Unload, so that script objects the old state has just let go of can be freed
    // too.
    m_Services->CollectScriptGarbage();
    // Loads still pending from the old state run out before streaming is paused and the state
    // deleted.
    while (!stopped() && m_Services->GetPendingTextureLoads() > 0)
    {
        m_Services->Sleep(2);
    }
    m_Services->SetTextureStreamingPaused(true);
    delete m_CurrentState;
    m_CurrentState = nullptr;
    // The request is taken before the new state runs, so that one stored by
    // its Enter starts in the next frame.
    FStateFactory factory = m_PendingFactory.exchange(nullptr, std::memory_order_acq_rel);
    if (factory != nullptr)
    {
        m_CurrentState = factory();
        // Comes before Enter so that the argument is in place there; COutroState, for one, copies
        // its quit flag in this call.
        m_CurrentState->TakeArgument();
        m_CurrentState->Enter();
    }
    // Set even when no factory was pending, and before the wait below, so the game can count as
    // running while textures still load.
    m_Running.store(true, std::memory_order_release);
    // Has to come before the wait below, which relies on the loads requested by the new state
    // moving on.
    m_Services->SetTextureStreamingPaused(false);
    while (!stopped() && m_Services->GetPendingTextureLoads() > 0)
    {
        m_Services->Sleep(10);
    }
}

void CGame::EndStateSwitch()
{
    delete m_LoadingThread;
    m_LoadingThread = nullptr;
    if (m_LoadingScreen != nullptr)
    {
        m_LoadingScreen->End();
    }
    // The state is null when the switch found no pending factory.
    if (m_CurrentState != nullptr)
    {
        m_CurrentState->LoadingFinished();
        if (m_Observer != nullptr)
        {
            m_Observer->OnLoadingFinished(m_CurrentState->GetTypeId());
        }
    }
    // The time spent loading is not handed to the new state as one frame.
    KSystem::GetGlobalFrameTimer().Update();
}

// Unlike EndStateSwitch, this tells neither the state nor the observer that loading has finished.
// With no loading thread it does nothing, so the destructor can call it at any point of a run.
void CGame::StopStateSwitch()
{
    if (m_LoadingThread == nullptr)
    {
        return;
    }
    m_LoadingThread->Stop(true);
    delete m_LoadingThread;
    m_LoadingThread = nullptr;
    m_Switching.store(false, std::memory_order_release);
}

} // namespace game
