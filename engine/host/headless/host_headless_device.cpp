#include "host/headless/host_headless_device.h"

#include <SDL.h>

#include <mutex>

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
                       // Video stays open: closing it would unload the GL driver early.
                       if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
                       {
                           return;
                       }
                       window = SDL_CreateWindow("headless", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
                   });
    return window;
}

} // namespace

gfx::Result CreateHeadlessDevice(uint32_t width, uint32_t height, gfx::Ref<gfx::Device>* out)
{
    SDL_Window* window = HiddenWindow();
    if (window == nullptr || out == nullptr)
    {
        return gfx::Fail;
    }
    gfx::PresentParams params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    return gfx::Device::Create(window, params, out);
}

} // namespace hostheadless
