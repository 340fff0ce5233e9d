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
#include "jx_core/math/jx_math_vector.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <memory>
#include <string>

class CKFlashPlayer;

namespace KScript
{
class CScriptState;
}

namespace Kavu
{
class CActor;
class CAnimation;
class CNode;
class CTextureDictionary;
} // namespace Kavu

namespace game
{

// The values a background layer hands the background effect: the universe
// transition's mask, the current universe's texture, the transition's
// progress (0..1), the layer's texture offset and the transition's centre
// (0..1 of the screen).
struct SLevelBackgroundEffect
{
    const Kavu::TTextureHandle* m_MaskTexture = nullptr;
    const Kavu::TTextureHandle* m_SecondTexture = nullptr;
    f32 m_Fade = 0.0f;
    CKVector2 m_OffsetUV;
    CKVector2 m_CrystalPos;
};

// A 2-D sprite of the level's passes, on the virtual 1280 x 720 screen
// (centre and size in virtual pixels). m_Name says what it shows (tests
// read it); a null texture draws the colour alone; with m_Effect the
// sprite is drawn through the background effect with those values.
struct SLevelSprite
{
    const char* m_Name = "";
    const Kavu::TTextureHandle* m_Texture = nullptr;
    CKVector2 m_Centre;
    CKVector2 m_Size;
    f32 m_Angle = 0.0f;
    u32 m_Colour = 0xFFFFFFFFu;
    CKVector2 m_UVMin{0.0f, 0.0f};
    CKVector2 m_UVMax{1.0f, 1.0f};
    const SLevelBackgroundEffect* m_Effect = nullptr;
};

// A text of the HUD at a virtual point (its top left, or its centre).
struct SLevelText
{
    const char* m_Font = "";
    s32 m_Size = 0;
    CKVector2 m_Position;
    u32 m_Colour = 0xFFFFFFFFu;
    bool m_Centred = false;
    // Times the screen scale.
    f32 m_Scale = 1.0f;
};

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
    // A node of a scene the services loaded, by its name hash (null without).
    virtual Kavu::CNode* FindSceneNode(Kavu::CActor* actor, u32 nameHash);
    // Speed 1, time 0, fade and end cleared, playing.
    virtual void StartAnimation(Kavu::CAnimation* animation);
    virtual void StopAnimation(Kavu::CAnimation* animation);
    // The level animation follows the level clock (whole ms).
    virtual void SetAnimationTime(Kavu::CAnimation* animation, s32 timeMs);
    virtual void DeleteScene(Kavu::CActor* actor);
    virtual void ClearScenePause();

    // ---- the game's Lua state ----
    virtual void RunGameScript(const char* text);
    virtual void CollectGameScriptGarbage();
    // The level's own state, collected every frame after the game's.
    virtual void CollectLevelScriptGarbage(KScript::CScriptState& state);

    // ---- render side ----
    virtual void SyncGpu();
    virtual void EnsureShadowLightManagers();
    virtual void ReloadParticleLibrary();
    // The post-processes of the game's chain by theme and image quality.
    virtual void SetUpPostProcesses(char theme, s32 quality);
    virtual void ActivateGameChain();
    // Both shadow-light managers cast their rays in the physics world.
    virtual void PrepareShadowLights();
    // What the level's own particles leave (the game's particle manager
    // clears its instances itself).
    virtual void ClearParticles();
    virtual void ResetPhysicsWorld();
    virtual void ReleaseResources();
    virtual void StopFullScreenVideo();
    // The theme post-process's beat toggle.
    virtual void OnNewBeat();
    // The first update of a theme 'C' level switches its theme post-process off.
    virtual void SwitchOffThemePostProcess();
    // The TV-screen post-process of the game's chain on or off.
    virtual void SetTvScreenEnabled(bool enabled);

    // ---- sounds ----
    // The sound bank of the theme (the player's action sounds and loops),
    // held while the level runs.
    virtual void LoadThemeSounds(char theme);
    virtual void ReleaseThemeSounds();
    virtual u32 PlayOnce(u32 code, float volume);
    virtual u32 PlayLoop(u32 code, float volume);
    virtual void SetVolume(u32 handle, float volume, u32 fadeMs);
    virtual void StopSound(u32 handle, u32 fadeMs);
    virtual float GetBaseVolume(u32 handle);
    virtual void StopAllSounds();
    virtual void RestartLoopingSounds();
    // The beat rumble (100 ms, motors 0 and 0.5).
    virtual void BeatRumble();

    // ---- pause, HUD and render passes ----
    // Every sound of the sound world (resume also restarts the looping
    // effects from their start) and the pads' vibration.
    virtual void PauseSounds();
    virtual void ResumeSounds();
    virtual void PausePadVibration(bool paused);
    // An animation's play state (1 playing, 2 paused, 3 and 4 running).
    virtual s32 GetAnimationPlayState(Kavu::CAnimation* animation);
    virtual void SetAnimationPlayState(Kavu::CAnimation* animation, s32 state);
    // The pause action (input action 0) went down this frame.
    virtual bool WasPausePressed();
    // The beat-help action (input action 13) went down this frame.
    virtual bool WasHelpPressed();
    // The pause menu: "pause.swf" of "/menus/flash/" in the game's Lua
    // state (GetGameScriptState) with the menus' keys; null when it cannot
    // be made.
    virtual std::shared_ptr<CKFlashPlayer> CreatePauseMenu();
    virtual KScript::CScriptState* GetGameScriptState();
    virtual void UpdatePauseMenu(CKFlashPlayer* menu, u32 elapsedMs);
    virtual void DrawPauseMenu(CKFlashPlayer* menu);
    // The world point on the virtual screen; false when nothing projects.
    virtual bool ProjectToVirtual(const CKVector3& world, CKVector2* point);
    // The universe change's effect centre (0..1 of the screen) and its
    // shockwave.
    virtual void SetChangeWorldCentre(f32 x, f32 y);
    virtual void StartShockwave(const CKVector3& world, f32 a, f32 b, f32 c);
    // The electro flash of the screen (slow: the long fade, else 250 ms).
    virtual void FlashScreen(bool slow);
    // The display has a current camera to project through.
    virtual bool HasSceneCamera();
    virtual void DrawSprite(const SLevelSprite& sprite);
    // The background layers' effect ("background") is known to the effect
    // manager.
    virtual bool HasBackgroundEffect();
    // A virtual point in screen pixels (inside the 16:9 frame of the
    // current screen).
    virtual CKVector2 VirtualToScreenPoint(const CKVector2& point);
    virtual void DrawText(const SLevelText& style, const char* text);
    // The game renderer's scene pass, the flash panels, the full-screen video.
    virtual void RenderScenePass();
    virtual void DrawFullScreenVideo();
    virtual void DrawHudNotifications();
    // The text of the text database (empty when absent).
    virtual std::string GetText(u32 textId);
    // The full-screen video: played from the data root; the update advances it.
    virtual void PlayVideo(const char* path);
    virtual bool IsVideoPlaying();
    virtual void UpdateVideo(u32 elapsedMs);
    // The video sprites of the level's objects: their shared clock and
    // textures advanced, and the frame the render side draws published.
    virtual void UpdateVideoSprites(u32 elapsedMs);
    virtual void CreateOneShotEffect(const char* name, const CKVector3& position);
    // Achievement number n of "NAME_1_n".
    virtual void UnlockAchievement(s32 number);

    // ---- time ----
    // Seconds since the previous call (the level's frame timer), or the
    // game's fixed frame time when it runs on one.
    virtual double ReadFrameSeconds();
};

// The services the level uses (the default until one is set; null puts the
// default back).
CLevelServices* GetLevelServices();
void SetLevelServices(CLevelServices* services);

} // namespace game
