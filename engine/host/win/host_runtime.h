// The windowing runtime: starts the video and event services once, on the
// thread that becomes the main thread (windows and events belong to it).
#pragma once

namespace JxHost::Win
{

class Runtime
{
public:
    // Starts video and events and latches the calling thread as the main
    // thread. False when no video driver starts: nothing can be drawn.
    static bool Init();
    static void Shutdown();
    static bool IsInitialised();

    // Any thread. False before Init.
    static bool IsMainThread();
    // Any thread. False when dialogs are switched off (KAVU_NO_DIALOGS=1),
    // when the video driver is a headless one (offscreen, dummy), or when
    // there is no display to show anything on.
    static bool DisplayUsable();
};

} // namespace JxHost::Win
