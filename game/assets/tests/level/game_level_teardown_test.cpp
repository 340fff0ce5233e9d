// The level's teardown order on both paths, the early render-thread sync,
// and a single unload.
#include "jx_assets/level/game_level_teardown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Each override appends one short tag, so the whole call order can be compared as a single vector.
struct SRecordingTeardown : game::ILevelTeardownHost
{
    std::vector<std::string> m_Steps;
    void SyncGpu() override { m_Steps.push_back("sync"); }
    void ClearScenePause() override { m_Steps.push_back("scene-pause"); }
    void CollectGameScriptGarbage() override { m_Steps.push_back("gc"); }
    void DestroyLevelScript() override { m_Steps.push_back("script"); }
    void ReleasePauseMenu() override { m_Steps.push_back("pause-menu"); }
    void DeleteScenes() override { m_Steps.push_back("scenes"); }
    void DeleteAssetManager() override { m_Steps.push_back("assets"); }
    void DeleteLevelSingletons() override { m_Steps.push_back("singletons"); }
    void DestroyAnimationSequences() override { m_Steps.push_back("sequences"); }
    void ClearParticles() override { m_Steps.push_back("particles"); }
    void ResetPhysicsWorld() override { m_Steps.push_back("physics"); }
    void ReleaseThemeSounds() override { m_Steps.push_back("theme-sounds"); }
    void ReleaseTextures() override { m_Steps.push_back("textures"); }
    void ReleaseTextureFolders() override { m_Steps.push_back("folders"); }
    void ReleaseResources() override { m_Steps.push_back("resources"); }
    void ForgetTextureFolders() override { m_Steps.push_back("forget-folders"); }
    void RestoreMenuGlobal() override { m_Steps.push_back("menu"); }
    void StopFullScreenVideo() override { m_Steps.push_back("video"); }
    void StopAllSounds() override { m_Steps.push_back("sounds"); }
};

// Tail shared by both paths once the pause menu is released. Its "sync" between "folders" and
// "resources" is a second one, apart from the early sync whose place differs by path.
const std::vector<std::string> kAfterPauseMenu = {"scenes",    "assets",  "singletons",   "sequences",
                                                  "particles", "physics", "theme-sounds", "textures",
                                                  "folders",   "sync",    "resources",    "forget-folders"};

// Takes a by value, so a braced list can be extended and returned without touching
// kAfterPauseMenu.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LevelTeardown, EndOfLevelPathSyncsFirstAndTheDestructorOnlyRestores)
{
    SRecordingTeardown host;
    game::CLevelTeardown teardown(&host);
    EXPECT_TRUE(teardown.UnloadLevel(true));
    // With true the sync comes ahead of everything else, even the scene pause.
    EXPECT_EQ(host.m_Steps, Join({"sync", "scene-pause", "gc", "script", "pause-menu"}, kAfterPauseMenu));
    // With the log emptied, whatever follows was added by the second UnloadLevel, which must
    // return false and record nothing, or by OnDestroy, which then has just the menu and the video
    // left.
    host.m_Steps.clear();
    EXPECT_FALSE(teardown.UnloadLevel(true));
    teardown.OnDestroy();
    EXPECT_EQ(host.m_Steps, (std::vector<std::string>{"menu", "video"}));
}

TEST(LevelTeardown, DestructorPathSyncsBeforeTheScenesGo)
{
    SRecordingTeardown host;
    game::CLevelTeardown teardown(&host);
    teardown.OnDestroy();
    EXPECT_TRUE(teardown.IsUnloaded());
    // No unload came first, so OnDestroy does it itself: sounds are stopped too, and the early
    // sync moves from the front to just before "scenes".
    EXPECT_EQ(host.m_Steps,
              Join({"menu", "video", "sounds", "scene-pause", "gc", "script", "pause-menu", "sync"}, kAfterPauseMenu));
}

} // namespace
