#include "host/win/host_runtime.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>

namespace JxHost::Win
{
namespace
{

std::atomic<bool> g_Initialised{false};
std::atomic<bool> g_GlLoaded{false};
std::atomic<std::thread::id> g_MainThread{std::thread::id()};

bool IsHeadlessDriver(const char* name)
{
    return name && (strcasecmp(name, "offscreen") == 0 || strcasecmp(name, "dummy") == 0);
}

bool HasEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

} // namespace

bool Runtime::Init()
{
    if (g_Initialised.load())
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    // The GL driver is loaded once for the runtime's life: otherwise it is
    // unloaded and started again with each window that closes and opens,
    // and a context can then be made on a driver that is going away.
    g_GlLoaded.store(SDL_GL_LoadLibrary(nullptr) == 0);
    g_MainThread.store(std::this_thread::get_id());
    g_Initialised.store(true);
    return true;
}

void Runtime::Shutdown()
{
    if (!g_Initialised.exchange(false))
        return;
    if (g_GlLoaded.exchange(false))
        SDL_GL_UnloadLibrary();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    g_MainThread.store(std::thread::id());
}

bool Runtime::IsInitialised()
{
    return g_Initialised.load();
}

bool Runtime::IsMainThread()
{
    return g_Initialised.load() && g_MainThread.load() == std::this_thread::get_id();
}

bool Runtime::DisplayUsable()
{
    const char* noDialogs = std::getenv("KAVU_NO_DIALOGS");
    if (noDialogs && std::strcmp(noDialogs, "1") == 0)
        return false;
    const char* driver = g_Initialised.load() ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!driver)
        driver = std::getenv("SDL_VIDEODRIVER");
    if (IsHeadlessDriver(driver))
        return false;
    return HasEnv("DISPLAY") || HasEnv("WAYLAND_DISPLAY");
}

} // namespace JxHost::Win
