#include "host/headless/host_headless_device.h"

#include <SDL.h>

#include <mutex>

#include "host/gfx/system.h"

namespace hostheadless
{

namespace
{

SDL_Window* HiddenWindow()
{
    static std::once_flag once;
    static SDL_Window* window = nullptr;
    std::call_once(once,
                   []
                   {
                       SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
                       gfx::Ref<gfx::System> system;
                       if (gfx::System::Open(&system) != gfx::Ok)
                           return;
                       system.Detach(); // kept: closing video would unload the GL driver early
                       window = SDL_CreateWindow("headless", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
                   });
    return window;
}

} // namespace

gfx::Result CreateHeadlessDevice(uint32_t width, uint32_t height, gfx::Ref<gfx::Device>* out)
{
    SDL_Window* window = HiddenWindow();
    if (window == nullptr || out == nullptr)
        return gfx::Fail;
    gfx::PresentParams params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    return gfx::Device::Create(window, params, out);
}

} // namespace hostheadless
