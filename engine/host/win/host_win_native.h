// The SDL objects behind the window layer, for the host's own graphics and
// input code. Not part of the public interface.
#pragma once

#include <SDL.h>

#include "host/win/host_events.h"
#include "host/win/host_window.h"

namespace JxHost::Win
{

struct NativeAccess
{
    static SDL_Window* Get(const Window& window) { return static_cast<SDL_Window*>(window.m_Native); }
};

inline SDL_Window* NativeWindow(const Window& window)
{
    return NativeAccess::Get(window);
}

// Translates an SDL event into the layer's form. Window events of other
// windows than windowId (0: any) and events the layer does not carry give false.
bool TranslateEvent(const SDL_Event& in, u32 windowId, WindowEvent* out);

} // namespace JxHost::Win
