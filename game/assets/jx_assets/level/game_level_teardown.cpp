/*
 * Runs a level's release steps on its host in one fixed order, at most once, whichever of
 * UnloadLevel and OnDestroy comes first; syncFirst only moves the first SyncGpu.
 */
#include "jx_assets/level/game_level_teardown.h"

namespace game
{

bool CLevelTeardown::UnloadLevel(bool syncFirst)
{
    if (m_Unloaded || m_Host == nullptr)
    {
        return false;
    }
    // Set before the first step, so a host call that leads back here, or the later OnDestroy, does
    // not release anything twice.
    m_Unloaded = true;
    ILevelTeardownHost& h = *m_Host;
    if (syncFirst)
    {
        h.SyncGpu();
    }
    h.ClearScenePause();
    h.CollectGameScriptGarbage();
    h.DestroyLevelScript();
    h.ReleasePauseMenu();
    // The render thread may still draw the scenes and their textures.
    if (!syncFirst)
    {
        h.SyncGpu();
    }
    h.DeleteScenes();
    h.DeleteAssetManager();
    h.DeleteLevelSingletons();
    h.DestroyAnimationSequences();
    h.ClearParticles();
    h.ResetPhysicsWorld();
    h.ReleaseThemeSounds();
    h.ReleaseTextures();
    h.ReleaseTextureFolders();
    h.SyncGpu();
    h.ReleaseResources();
    h.ForgetTextureFolders();
    return true;
}

void CLevelTeardown::OnDestroy()
{
    if (m_Host == nullptr)
    {
        return;
    }
    m_Host->RestoreMenuGlobal();
    m_Host->StopFullScreenVideo();
    if (!m_Unloaded)
    {
        m_Host->StopAllSounds();
        UnloadLevel(false);
    }
}

} // namespace game
