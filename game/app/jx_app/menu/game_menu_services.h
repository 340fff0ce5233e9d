// game::CMenuServices: what the menu state and the menu scripting interface
// do to the world around them, gathered in one seam: sounds and their fades,
// the display-mode list and the video mode, the pads, achievements, the web
// opener and the window, the platform's user and save tasks, and the bloom
// look of the post-process chain. The default works on the engine's and the
// game's singletons when they exist (and does nothing when they do not);
// tests put in their own to record the calls and answer for the machine.
#pragma once

#include "jx_core/base/jx_types.h"

#include <vector>

namespace game
{

struct SMenuDisplayMode
{
    u32 m_Width = 0;
    u32 m_Height = 0;
    u32 m_BitsPerPixel = 0;
};

// The bloom values the menu's score look sets on the game's post-process
// chain.
struct SBloomLook
{
    f32 m_BloomIntensity = 6.0f;
    f32 m_BaseIntensity = 1.0f;
    f32 m_BaseSaturation = 1.0f;
    f32 m_BloomSaturation = 1.0f;
    f32 m_BloomThreshold = 0.6f;
    f32 m_BloomColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

class CMenuServices
{
public:
    virtual ~CMenuServices() = default;

    // ---- sounds (handles: 0 = none) -------------------------------------------
    virtual u32 PlaySfx(u32 id, f32 volume);
    virtual u32 PlayLoop(u32 id);
    virtual u32 PlayLoopAtVolume(u32 id, f32 volume);
    // Whether the handle still names a live sound instance.
    virtual bool IsSoundAlive(u32 handle);
    virtual void StopSound(u32 handle, u32 fadeMs);
    // To target times the volume its effect is configured with.
    virtual void FadeSound(u32 handle, u32 fadeMs, f32 target);
    // Every music channel of the stream manager, at once.
    virtual void StopAllMusic();
    // The bank that holds the effect's category, loaded when its data are
    // not: the bank's index, -1 when nothing was loaded.
    virtual s32 LoadBankOf(u32 id);
    // The audio manager's effects and main channels.
    virtual void ApplyEffectsVolume(f32 volume);
    virtual void ApplyMainVolume(f32 volume);

    // ---- display ---------------------------------------------------------------
    // Up to max modes of adapter 0, in the adapter's order.
    virtual void GetAdapterModes(std::vector<SMenuDisplayMode>* modes, u32 max);
    virtual SMenuDisplayMode GetDesktopMode();
    // Through the game object.
    virtual void ApplyVideoMode(u32 width, u32 height, bool fullScreen);

    // ---- input, achievements -----------------------------------------------------
    virtual u32 GetConnectedPadCount();
    // By the achievement manager's index (user 0); numbers it does not have
    // count as unlocked.
    virtual bool IsAchievementUnlocked(s32 index);
    virtual void UnlockAchievement(s32 index);

    // ---- window and web ---------------------------------------------------------
    // False when nothing was started (an empty or refused address).
    virtual bool OpenWebPage(const char* url);
    virtual void MinimizeWindow();

    // ---- platform --------------------------------------------------------------
    // Whether the platform user is logged on (false without a platform UI).
    virtual bool IsUserLoggedOn();
    // The game object's progression save (pending while a platform task
    // runs).
    virtual void RequestProgressionSave();

    // ---- post-process -----------------------------------------------------------
    // The bloom-only chain made active, the bloom pass enabled or not.
    virtual void SelectBloomChain();
    virtual void SetBloomEnabled(bool enabled);
    virtual void SetBloomLook(const SBloomLook& look);
    // The engine's post-process pass of this frame.
    virtual void RunPostProcess();
};

// The services the menu classes use (the default until one is set; null
// puts the default back).
CMenuServices* GetMenuServices();
void SetMenuServices(CMenuServices* services);
// The last bloom look the default services were given (the game renderer's
// bloom post-process takes its parameters from here).
const SBloomLook& GetRequestedBloomLook();

} // namespace game
