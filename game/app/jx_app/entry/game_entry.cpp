/*
 * Carries the process from its first check to its exit code. GameMain sets up what must exist
 * around a run (lock, window, statistics service, crash guard) and calls RunGame, which builds the
 * game object, installs the error hooks and the optional test run, and then turns RunLoop until a
 * quit event or until the game object is gone. Activation reaches the loop through one file-wide
 * flag, written by the event listener during the poll and read later in the same turn. Engine
 * errors and failed allocations both end in OnEngineError, which does not return.
 */
#include "jx_app/entry/game_entry.h"

#include "jx_app/achievements/game_achievements.h"
#include "jx_app/config/game_config.h"
#include "jx_app/entry/game_test_run.h"
#include "jx_app/fatal/game_fatal.h"
#include "jx_app/game/game.h"
#include "jx_app/game/game_services.h"

#include "host/crash/debug_output.h"
#include "host/process/host_process.h"
#include "host/steam/host_steam.h"
#include "host/win/host_cursor.h"
#include "host/win/host_instance_lock.h"
#include "host/win/host_message_box.h"
#include "host/win/host_runtime.h"
#include "host/win/host_window.h"
#include "jx_core/base/jx_crash.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/image/jx_image.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/system/jx_thread.h"
#include "jx_core/system/jx_timer.h"
#include "jx_platform/input/jx_input_win.h"
#include "jx_platform/sound/jx_sound_world.h"
#include "jx_platform/system/jx_platform_system.h"
#include "kavu/render/kavu_render_host.h"
#include "kavu/render/kavu_render_interface.h"

#include "host/input/input_host.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace game
{
namespace
{

// Starts true, so turns before the first activation event run with sound and without the inactive
// pause.
bool g_WindowActive = true;

JxHost::Win::Window& GameWindow()
{
    // Kept for the process: closing the last GL window unloads the driver.
    static JxHost::Win::Window& s_Window = *new JxHost::Win::Window();
    return s_Window;
}

// Handed to DecodeWindowsCursor as its PNG decoder. The output image is touched only after the
// open, the load and the conversion have all succeeded.
bool DecodePng(const u8* data, size_t size, JxHost::Win::CursorImage* image)
{
    CKMemoryFile file;
    CKImage decoded;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "cursor.png") ||
        !CKImage::LoadPNG(&decoded, &file) || !decoded.ConvertTo(KIMAGE_FORMAT_BGRA32))
    {
        return false;
    }
    image->m_Width = s32(decoded.GetWidth());
    image->m_Height = s32(decoded.GetHeight());
    image->m_Rgba.resize(size_t(image->m_Width) * size_t(image->m_Height) * 4);
    for (size_t i = 0; i < image->m_Rgba.size(); i += 4)
    {
        // Swaps blue and red, as the source is BGRA and the cursor wants RGBA: bytes 10 20 30 FF
        // become 30 20 10 FF.
        const u8* p = decoded.GetPixels() + i;
        image->m_Rgba[i + 0] = p[2];
        image->m_Rgba[i + 1] = p[1];
        image->m_Rgba[i + 2] = p[0];
        image->m_Rgba[i + 3] = p[3];
    }
    return true;
}

void LoadCursor()
{
    // The decoder reads straight from the file's buffer, so the file object has to stay alive
    // until the decode is over.
    std::unique_ptr<CKFile> file(KFileOpen(CURSOR_FILE, eRead, KFILE_FLAG_CACHE | KFILE_FLAG_QUIET));
    const u8* data = file ? static_cast<const u8*>(file->GetBuffer()) : nullptr;
    JxHost::Win::CursorImage image;
    // The tests stop at the first failure, so GetSize is reached only with an open file. A
    // missing, undecodable or refused cursor ends at the system one.
    if (data == nullptr ||
        JxHost::Win::DecodeWindowsCursor(data, file->GetSize(), &image, &DecodePng) != JxHost::Win::CursorError::None ||
        !JxHost::Win::SetCursorImage(image))
    {
        JxHost::Win::SetSystemCursor();
    }
}

void EngineFatalHook(s32 category, const char*)
{
    OnEngineError(category);
}

// Uses the engine's error kind 1 and never returns to the allocator, so an allocation that gets
// here has no null result to handle.
void OnOutOfMemory(uptr)
{
    OnEngineError(1);
}

// Cuts the drive and the file name from the configuration path: "C:/save/user.cfg" has its last
// slash at 7, so five characters from 2 on give "/save". A path without a slash or shorter than
// three characters gives an empty folder.
std::string StatsFolder()
{
    const std::string config = GetUserConfigPath();
    const size_t slash = config.find_last_of('/');
    if (config.size() < 3 || slash == std::string::npos)
    {
        return std::string();
    }
    // The service takes OS paths: the drive root goes.
    return config.substr(2, slash - 2);
}

void RunLoop(CTestRun* testRun)
{
    CGameEventListener listener;
    KSystem::CFrameTimer& timer = KSystem::GetGlobalFrameTimer();
    // The instance is asked for again on each turn, so the loop also ends when the game object was
    // deleted during the last one.
    while (CGame* game = CGame::GetInstance())
    {
        if (JxHost::Win::EventPump::Poll(listener) == JxHost::Win::PumpResult::Quit)
        {
            break;
        }
        // Copied once after the poll, so the sound and the pause at the end of the turn agree on
        // one state.
        const bool active = g_WindowActive;
        timer.Update();
        u32 dt = timer.GetElapsed();
        bool ready = timer.IsReady();
        // A fixed frame time replaces the measured one and makes every turn an update, so a test
        // run does not depend on the machine's speed.
        if (testRun != nullptr && testRun->GetOptions().m_FixedDt != 0)
        {
            dt = testRun->GetOptions().m_FixedDt;
            ready = true;
        }
        // Belongs to this turn alone: the pause below subtracts the turn's own work, not the time
        // since the last update.
        KSystem::CFrameTimer turn;
        turn.SetMaxStep(500);
        turn.SetMinFrameTime(16);
        if (CKSoundWorld* sound = CKSingleton<CKSoundWorld>::GetInstance())
        {
            sound->SetSilenced(!active);
        }
        // Stays true when the timer is not ready, so such a turn still renders; only an Update
        // that answers false skips the picture.
        bool shown = true;
        if (ready)
        {
            shown = game->Update(dt);
        }
        if (shown)
        {
            game->Render();
        }
        if (testRun != nullptr)
        {
            testRun->MixAudio(dt);
        }
        // CountTurn comes first so that each turn is counted. The quit is only posted here; the
        // poll of a later turn sees it and leaves the loop.
        if (testRun != nullptr && (testRun->CountTurn() || testRun->IsQuitDue()))
        {
            JxHost::Win::EventPump::PostQuit();
        }
        if (!active || !shown)
        {
            turn.Update();
            KSystem::Sleep(InactiveSleepMs(turn.GetElapsed()));
        }
    }
}

} // namespace

bool IsWindowActive()
{
    return g_WindowActive;
}

void SetWindowActive(bool active)
{
    g_WindowActive = active;
}

u32 InactiveSleepMs(u32 elapsedMs)
{
    // Signed and 64 bits wide, so a long turn goes negative instead of wrapping: 10 ms leave a
    // pause of 40, 45 leave 5 and are raised to 16, 200 give -150 and also 16.
    const s64 left = 50 - s64(elapsedMs);
    return u32(left > 16 ? left : 16);
}

void CGameEventListener::OnEvent(const JxHost::Win::WindowEvent& event)
{
    // The cast also gives null while no input object exists; events that arrive then are dropped.
    if (CKInputWin* input = dynamic_cast<CKInputWin*>(CKInput::GetInstance()))
    {
        input->GetHost().HandleEvent(event);
    }
}

void CGameEventListener::OnActivate(bool active)
{
    g_WindowActive = active;
    KPlatformUtility::CPlatformSystem* platform = KPlatformUtility::CPlatformSystem::GetInstance();
    if (!active && IsFullScreenFlag() && platform != nullptr)
    {
        platform->GetCallbacks()->OnApplicationDeactivated();
    }
}

void CGameEventListener::OnDeviceChange()
{
    if (CKInputWin* input = dynamic_cast<CKInputWin*>(CKInput::GetInstance()))
    {
        input->SetRescan();
    }
}

bool CreateGameWindow()
{
    JxHost::Win::WindowDesc desc;
    desc.m_Title = GAME_TITLE;
    desc.m_X = 0;
    desc.m_Y = 0;
    desc.m_Hidden = true;
    desc.m_Style = JxHost::Win::WindowStyle::Framed;
    desc.m_HideCursor = true;
    // An open window is kept, so a second call only loads and hides the cursor again.
    if (!GameWindow().IsOpen() && !GameWindow().Create(desc))
    {
        return false;
    }
    LoadCursor();
    JxHost::Win::Cursor::Show(false);
    return true;
}

// Declared noreturn, so ReportFatalError must not come back.
void OnEngineError(s32 kind)
{
    ReportFatalError(FatalCodeOfEngineError(kind));
}

void ShutdownGame()
{
    // A switch still running is stopped first: its waits end, and it may
    // still queue commands for the render thread.
    if (CGame* game = CGame::GetInstance())
    {
        game->StopStateSwitch();
    }
    // The display stops the render thread as it goes, after everything the
    // game object released before it has run there, and takes the device's
    // context back for its own teardown (a render thread stopped earlier
    // would keep the context on a thread that has ended).
    delete CGame::GetInstance();
    // Asked for only after the delete, as the display may have changed what is left to stop. With
    // the game object already gone, the delete above does nothing and this step still runs.
    if (Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance())
    {
        ri->StopRenderThread();
    }
    // The two asynchronous file managers live on to the process's end: the
    // core makes them on first use and keeps them.
}

s32 RunGame()
{
    KSetDataRoot("./");
    KSystem::CFrameTimer& timer = KSystem::GetGlobalFrameTimer();
    timer.SetMaxStep(100);
    timer.SetMinFrameTime(1);
    KMemory::PushAllocator(KMemory::GetGlobalHeap());
    CGame* game = new CGame();
    const std::string config = GetUserConfigPath();
    game->SetConfigPath(config.c_str());
    // If the launcher cannot be started, the run simply goes on to Init without the file.
    if (!KFileExists(config.c_str()))
    {
        // The launcher writes the file and starts the game again; without it
        // the video start-up writes a default file.
        char folder[4096];
        if (JxHost::GetExecutableFolder(folder, sizeof folder) &&
            JxHost::StartProgram(folder, LAUNCHER_PROGRAM, nullptr, nullptr, nullptr) == JxHost::StartResult::Started)
        {
            // Init has not run yet, so the object is deleted directly instead of through
            // ShutdownGame. GameMain turns the -1 into FATAL_EXIT_CODE.
            delete game;
            return -1;
        }
    }
    Kavu::SetFatalErrorHook(&EngineFatalHook);
    KMemory::SetOutOfMemoryHandler(&OnOutOfMemory);
    std::unique_ptr<CTestRun> testRun;
    if (const char* text = std::getenv(TEST_RUN_VARIABLE))
    {
        STestRunOptions options;
        std::string error;
        // Items that do not read are reported, and the run goes on with those that do.
        if (!ParseTestRun(text, &options, &error))
        {
            std::fputs(error.c_str(), stderr);
        }
        testRun.reset(new CTestRun(options));
        // The game gets a plain pointer; testRun is a local of this function and so outlives
        // ShutdownGame.
        game->SetObserver(testRun.get());
        game->SetFixedFrameTime(options.m_FixedDt);
        game->SetPulledAudio(options.m_AudioMs != 0);
        if (options.m_FixedDt != 0 && game->GetServices() != nullptr)
        {
            game->GetServices()->SetFramePacing(false);
        }
    }
    game->Init();
    RunLoop(testRun.get());
    ShutdownGame();
    return 0;
}

int GameMain()
{
    JxHost::Win::InstanceLock lock;
    const JxHost::Win::LockResult locked = lock.TryAcquire(INSTANCE_LOCK);
    if (locked == JxHost::Win::LockResult::HeldElsewhere)
    {
        JxHost::Win::MessageBox::ShowError("Error", "There are already an instance of this application running");
        return FATAL_EXIT_CODE;
    }
    // Only a lock held by another instance stops the start; failing to make one does not.
    if (locked == JxHost::Win::LockResult::Unavailable)
    {
        JxHost::DebugOutput("the single-instance lock could not be made; going on without it\n");
    }
    SetFullScreenFlag(true);
    if (!JxHost::Win::Runtime::Init())
    {
        ReportFatalError(eFatalGraphicsModule);
    }
    CreateGameWindow();
    JxHost::Steam::ServiceOptions options;
    options.m_StorageFolder = StatsFolder();
    options.m_AppId = STATS_APP_ID;
    options.m_Schema = GetAchievementSchema();
    options.m_WarningHook = [](JxHost::Steam::Severity, const char* text) { JxHost::DebugOutput(text); };
    if (!JxHost::Steam::Init(options))
    {
        JxHost::DebugOutput("SteamAPI_Init() failed\n");
        JxHost::Win::MessageBox::ShowError("Error", "Failed to initialize Steam API.\n");
        return 1;
    }
    s32 result = 0;
    // Under a debugger the crash handler is left out, so that a crash stops in the debugger first.
    if (KSystem::IsDebuggerPresent())
    {
        result = RunGame();
    }
    else
    {
        KSystem::InstallCrashHandler();
        KSystem::EnableCrashMessage(true);
        const bool guarded = KSystem::BeginCrashGuard();
        result = RunGame();
        // The guard is ended only if it was begun.
        if (guarded)
        {
            KSystem::EndCrashGuard();
        }
    }
    lock.Release();
    return result == -1 ? FATAL_EXIT_CODE : int(result);
}

} // namespace game
