// What the game object does to the engine around its frames and its state
// switches, gathered in one seam: the managers each step of the frame update
// drives, the display's frame, and the render-side work of the loading
// thread. The default works on the engine's singletons when they exist;
// tests put in their own to record the order of the steps, to answer for the
// display, or to keep the loading ring from draining. Further managers add
// their step here.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

class CGameServices
{
public:
    virtual ~CGameServices() = default;

    // ---- frame update (main thread) ----------------------------------------
    virtual void UpdateInput(u32 elapsedMs);
    virtual void UpdateAudio(u32 elapsedMs);
    // The display's update: false while nothing can be shown.
    virtual bool UpdateDisplay();
    virtual void UpdatePlatform(u32 elapsedMs);
    // Whether the keyboard was used last (the first debug line).
    virtual bool IsKeyboardCurrent();
    // The screenshot key went down in this frame.
    virtual bool IsScreenshotKeyPressed();
    virtual void TakeScreenshot(const char* path);

    // ---- frame render ------------------------------------------------------
    virtual bool CanDrawFrame();
    virtual void BeginFrame();
    virtual void EndFrame();
    virtual void DrawBars(u32 cinemaBarHeight);

    // ---- state switch (loading thread) -------------------------------------
    virtual void BindLoadingRing();
    virtual void UnbindLoadingRing();
    virtual bool IsLoadingRingEmpty();
    virtual s32 GetPendingTextureLoads();
    virtual void SetTextureStreaming(bool on);
    virtual void SetTextureStreamingPaused(bool paused);
    virtual void FlushDeferredTextures();
    virtual void CollectScriptGarbage();

    // Every wait of the game steps with this (both threads).
    virtual void Sleep(u32 milliseconds);

    // The pause between frames that holds the splash and a state switch's
    // loading screen to real time. A run on a fixed frame time counts its
    // own frames: it turns this off.
    void SetFramePacing(bool on) { m_FramePacing = on; }
    bool IsFramePacing() const { return m_FramePacing; }
    void PaceFrame(u32 milliseconds);

private:
    bool m_FramePacing = true;
};

// The services every game object starts with.
CGameServices* GetDefaultGameServices();

} // namespace game
