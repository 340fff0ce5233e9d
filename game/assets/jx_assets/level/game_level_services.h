// game::CLevelServices: what the level state does to the engine and the game
// around it while it loads, runs and unloads, gathered in one seam: texture
// folders and textures, its two scenes and their animations, the scripts of
// the game's Lua state, the render thread, the post-process chain and the
// 2-D shadow lights, particles, the physics world, sounds and the fatal
// error of a missing file. The default works on the engine's and the game's
// singletons when they exist (and does nothing when they do not); tests put
// in their own to record the calls.
#pragma once

#include "jx_core/base/jx_types.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{
class CActor;
class CAnimation;
class CTextureDictionary;
} // namespace Kavu

namespace game
{

class CLevelServices
{
public:
    virtual ~CLevelServices() = default;

    // ---- files ----
    virtual bool FileExists(const char* path);
    // Missing game file: the fatal error 7 (the default does not return; a
    // test's does, and the level then stops loading).
    virtual void ReportMissingFile(const char* path);

    // ---- textures ----
    // An empty dictionary for a missing folder.
    virtual Kavu::CTextureDictionary* LoadTextureFolder(const char* path);
    virtual void ReleaseTextureFolder(Kavu::CTextureDictionary* folder);
    // By name from the loaded textures (empty handle when none).
    virtual void GetTextureHandle(const char* name, Kavu::TTextureHandle* handle);
    // Loaded at once.
    virtual void LoadTexture(const char* name, Kavu::TTextureHandle* handle);

    // ---- scenes ----
    // Loaded with resources and animations, under the scene's root, every
    // node registered and prepared, visible, raised by (0, 1.5, 0); null
    // when it does not load.
    virtual Kavu::CActor* LoadScene(const char* path);
    // The parallax rule over every entity of the actor.
    virtual void ApplyParallax(Kavu::CActor* actor);
    virtual Kavu::CAnimation* FindAnimation(Kavu::CActor* actor, const char* name);
    // Speed 1, time 0, fade and end cleared, playing.
    virtual void StartAnimation(Kavu::CAnimation* animation);
    virtual void DeleteScene(Kavu::CActor* actor);
    virtual void ClearScenePause();

    // ---- the game's Lua state ----
    virtual void RunGameScript(const char* text);
    virtual void CollectGameScriptGarbage();

    // ---- render side ----
    virtual void SyncGpu();
    virtual void EnsureShadowLightManagers();
    virtual void ReloadParticleLibrary();
    // The post-processes of the game's chain by theme and image quality.
    virtual void SetUpPostProcesses(char theme, s32 quality);
    virtual void ActivateGameChain();
    // Both shadow-light managers: the physics world, ambient (0.2, 0.2, 0.2,
    // 0.1), no light skipped.
    virtual void PrepareShadowLights();
    virtual void ClearParticles();
    virtual void ResetPhysicsWorld();
    virtual void ReleaseResources();
    virtual void StopFullScreenVideo();
    // The theme post-process's beat toggle.
    virtual void OnNewBeat();
    // The first update of a theme 'C' level switches its theme post-process off.
    virtual void SwitchOffThemePostProcess();

    // ---- sounds ----
    virtual u32 PlayOnce(u32 code, float volume);
    virtual u32 PlayLoop(u32 code, float volume);
    virtual void SetVolume(u32 handle, float volume, u32 fadeMs);
    virtual void StopSound(u32 handle, u32 fadeMs);
    virtual float GetBaseVolume(u32 handle);
    virtual void StopAllSounds();
    virtual void RestartLoopingSounds();
    // The beat rumble (100 ms, motors 0 and 0.5).
    virtual void BeatRumble();

    // ---- time ----
    // Seconds since the previous call (the level's frame timer).
    virtual double ReadFrameSeconds();
};

// The services the level uses (the default until one is set; null puts the
// default back).
CLevelServices* GetLevelServices();
void SetLevelServices(CLevelServices* services);

} // namespace game
