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

// The GL surface every window is made with and every device context asks
// for: the two must match, whichever window a context is made on.
inline void SetSurfaceAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

// Translates an SDL event into the layer's form. Window events of other
// windows than windowId (0: any) and events the layer does not carry give false.
bool TranslateEvent(const SDL_Event& in, u32 windowId, WindowEvent* out);

} // namespace JxHost::Win
