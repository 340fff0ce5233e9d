/*
 * Makes graphics devices that draw without a display, all of them on one hidden 64x64 window. The
 * first request starts the runtime and builds that window, and later requests reuse it. The
 * caller's width and height go into the back buffer parameters, so the drawing size does not
 * depend on the window.
 */
#include "host/headless/host_headless_device.h"

#include <SDL.h>

#include <mutex>

#include "host/win/host_runtime.h"
#include "host/win/host_window.h"

namespace JxHost::Headless
{

namespace
{

Win::Window* HiddenWindow()
{
    static std::once_flag once;
    static Win::Window* window = nullptr;
    // Runs once even when it fails: the pointer then stays null and later calls fail without
    // another try.
    std::call_once(once,
                   []
                   {
                       // SDL reads this hint when video starts, so it is set before Runtime::Init.
                       SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
                       // Video stays open: closing it would unload the GL driver early.
                       if (!Win::Runtime::Init())
                           return;
                       Win::WindowDesc desc;
                       desc.m_Title = "headless";
                       desc.m_Width = desc.m_Height = 64;
                       desc.m_Hidden = true;
                       desc.m_HideCursor = false;
                       desc.m_StandIn = true;
                       auto* created = new Win::Window;
                       if (!created->Create(desc))
                       {
                           delete created;
                           return;
                       }
                       window = created;
                   });
    return window;
}

} // namespace

Gfx::Result CreateHeadlessDevice(u32 width, u32 height, Gfx::Ref<Gfx::Device>* out)
{
    Win::Window* window = HiddenWindow();
    if (window == nullptr || out == nullptr)
        return Gfx::Fail;
    Gfx::PresentParams params;
    params.m_BackBufferWidth = width;
    params.m_BackBufferHeight = height;
    return Gfx::Device::Create(*window, params, out);
}

} // namespace JxHost::Headless
