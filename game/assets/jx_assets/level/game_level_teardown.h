// The order in which a level lets go of what it loaded, on an end-of-level
// path (UnloadLevel, on the main thread) or from the destructor (on the
// loading thread). The render thread is synchronised before the scenes,
// assets and textures go on both paths, and again before the resource
// manager is emptied; the unload runs at most once.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

// The release steps, in the order the unloader calls them.
class ILevelTeardownHost
{
public:
    virtual ~ILevelTeardownHost() = default;
    virtual void SyncGpu() = 0;
    virtual void ClearScenePause() = 0;
    virtual void CollectGameScriptGarbage() = 0;
    virtual void DestroyLevelScript() = 0;
    virtual void ReleasePauseMenu() = 0;
    virtual void DeleteScenes() = 0;
    virtual void DeleteAssetManager() = 0;
    virtual void DeleteLevelSingletons() = 0;
    virtual void DestroyAnimationSequences() = 0;
    virtual void ClearParticles() = 0;
    virtual void ResetPhysicsWorld() = 0;
    // After the assets: nothing plays from the theme's sounds any more.
    virtual void ReleaseThemeSounds() = 0;
    virtual void ReleaseTextures() = 0;
    virtual void ReleaseTextureFolders() = 0;
    virtual void ReleaseResources() = 0;
    virtual void ForgetTextureFolders() = 0;
    // Destructor only.
    virtual void RestoreMenuGlobal() = 0;
    virtual void StopFullScreenVideo() = 0;
    virtual void StopAllSounds() = 0;
};

class CLevelTeardown
{
public:
    explicit CLevelTeardown(ILevelTeardownHost* host) : m_Host(host) {}

    // syncFirst: the end-of-level paths wait for the render thread before
    // anything else. False when the level was already unloaded.
    bool UnloadLevel(bool syncFirst);
    // The destructor's part: the menu global back, the video stopped, then
    // the unload when no end-of-level path did it.
    void OnDestroy();
    bool IsUnloaded() const { return m_Unloaded; }

private:
    ILevelTeardownHost* m_Host;
    bool m_Unloaded = false;
};

} // namespace game
