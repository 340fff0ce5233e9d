// The level's engine seam as a recording double: every call is written into
// one log ("<operation> <argument>"), files are looked up in the data root,
// scenes and animations are tokens the level only hands back, sounds get
// handles from a counter, and the frame time is what the test scripts.
// The fatal error of a missing file is recorded and returns.
#pragma once

#include "jx_assets/level/game_level_services.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace test_assets
{

class CRecordingLevelServices : public game::CLevelServices
{
public:
    CRecordingLevelServices() { game::SetLevelServices(this); }
    ~CRecordingLevelServices() override { game::SetLevelServices(nullptr); }
    CRecordingLevelServices(const CRecordingLevelServices&) = delete;
    CRecordingLevelServices& operator=(const CRecordingLevelServices&) = delete;

    void ReportMissingFile(const char* path) override { Record("fatal7", path); }
    Kavu::CTextureDictionary* LoadTextureFolder(const char* path) override;
    void ReleaseTextureFolder(Kavu::CTextureDictionary* folder) override;
    void GetTextureHandle(const char* name, Kavu::TTextureHandle* handle) override;
    void LoadTexture(const char* name, Kavu::TTextureHandle* handle) override;
    Kavu::CActor* LoadScene(const char* path) override;
    void ApplyParallax(Kavu::CActor* actor) override;
    Kavu::CAnimation* FindAnimation(Kavu::CActor* actor, const char* name) override;
    // The scene's nodes are the test's (m_SceneNodes by name hash).
    Kavu::CNode* FindSceneNode(Kavu::CActor* actor, u32 nameHash) override
    {
        auto found = m_SceneNodes.find(nameHash);
        return actor != nullptr && found != m_SceneNodes.end() ? found->second : nullptr;
    }
    void StartAnimation(Kavu::CAnimation* animation) override;
    void StopAnimation(Kavu::CAnimation* animation) override;
    void SetAnimationTime(Kavu::CAnimation* animation, s32 timeMs) override;
    void DeleteScene(Kavu::CActor* actor) override;
    void ClearScenePause() override { Record("scene_pause_off"); }
    void RunGameScript(const char* text) override { Record("game_script", text); }
    void CollectGameScriptGarbage() override { Record("game_gc"); }
    void SyncGpu() override { Record("sync"); }
    void EnsureShadowLightManagers() override { Record("shadow_managers"); }
    void ReloadParticleLibrary() override { Record("particle_library"); }
    void SetUpPostProcesses(char theme, s32 quality) override;
    void ActivateGameChain() override { Record("game_chain"); }
    void PrepareShadowLights() override { Record("shadow_lights"); }
    void ClearParticles() override { Record("particles_clear"); }
    void ResetPhysicsWorld() override;
    void ReleaseResources() override { Record("resources_release"); }
    void StopFullScreenVideo() override
    {
        Record("video_stop");
        m_VideoFramesLeft = 0;
    }
    void OnNewBeat() override { ++m_Beats; }
    void SwitchOffThemePostProcess() override { Record("theme_post_off"); }
    void SetTvScreenEnabled(bool enabled) override { Record("tv_screen", enabled ? "on" : "off"); }
    u32 PlayOnce(u32 code, float volume) override;
    u32 PlayLoop(u32 code, float volume) override;
    void SetVolume(u32 handle, float volume, u32 fadeMs) override;
    void StopSound(u32 handle, u32 fadeMs) override;
    float GetBaseVolume(u32 handle) override;
    void StopAllSounds() override { Record("sounds_stop"); }
    void LoadThemeSounds(char theme) override { Record("theme_sounds", std::string(1, theme)); }
    void ReleaseThemeSounds() override { Record("theme_sounds_release"); }
    void RestartLoopingSounds() override;
    void BeatRumble() override { Record("rumble"); }
    double ReadFrameSeconds() override;

    // ---- pause, HUD and passes: recorded in the log in order; sprites and
    // texts also as records, volumes in their own log ----
    struct SDrawn
    {
        std::string m_Name; // the sprite's name, or the text
        bool m_Text = false;
        u32 m_Colour = 0;
        CKVector2 m_Centre;
        CKVector2 m_Size;
        f32 m_Angle = 0.0f;
        // A text's scale (times the screen scale).
        f32 m_Scale = 1.0f;
        CKVector2 m_UVMin;
        CKVector2 m_UVMax;
        // The background effect's values, when the sprite went through it.
        bool m_Effect = false;
        game::SLevelBackgroundEffect m_EffectValues;
    };
    void PauseSounds() override { Record("sounds_pause"); }
    void ResumeSounds() override { Record("sounds_resume"); }
    void PausePadVibration(bool paused) override { Record("vibration", paused ? "pause" : "resume"); }
    s32 GetAnimationPlayState(Kavu::CAnimation* animation) override;
    void SetAnimationPlayState(Kavu::CAnimation* animation, s32 state) override;
    bool WasPausePressed() override { return std::exchange(m_PausePressed, false); }
    bool WasHelpPressed() override { return std::exchange(m_HelpPressed, false); }
    std::shared_ptr<CKFlashPlayer> CreatePauseMenu() override
    {
        Record("pause_menu");
        return nullptr;
    }
    void UpdatePauseMenu(CKFlashPlayer* menu, u32 elapsedMs) override;
    void DrawPauseMenu(CKFlashPlayer* menu) override;
    // (x, z) of the world to (640 + 10 x, 360 - 10 z).
    bool ProjectToVirtual(const CKVector3& world, CKVector2* point) override;
    void SetChangeWorldCentre(f32 x, f32 y) override;
    void StartShockwave(const CKVector3& world, f32 a, f32 b, f32 c) override;
    void FlashScreen(bool slow) override { Record("flash", slow ? "slow" : "fast"); }
    // No camera unless the test gives the scene one.
    bool HasSceneCamera() override { return m_SceneCamera; }
    void DrawSprite(const game::SLevelSprite& sprite) override;
    bool HasBackgroundEffect() override { return m_BackgroundEffect; }
    // The default services' placement on a screen of m_ScreenSize.
    CKVector2 VirtualToScreenPoint(const CKVector2& point) override;
    void DrawText(const game::SLevelText& style, const char* text) override;
    void RenderScenePass() override { Record("scene_pass"); }
    void DrawFullScreenVideo() override { Record("video_draw"); }
    void DrawHudNotifications() override { Record("notifications"); }
    std::string GetText(u32 textId) override { return "text#" + std::to_string(textId); }
    void PlayVideo(const char* path) override;
    bool IsVideoPlaying() override { return m_VideoFramesLeft > 0; }
    void UpdateVideo(u32 elapsedMs) override;
    void CreateOneShotEffect(const char* name, const CKVector3& position) override;
    void UnlockAchievement(s32 number) override { Record("achievement", std::to_string(number)); }

    std::vector<SDrawn> m_Draws;
    std::vector<std::string> m_VolumeLog;
    std::map<const void*, s32> m_AnimationStates;
    bool m_BackgroundEffect = false;
    bool m_SceneCamera = false;
    float m_ScreenSize[2] = {1280.0f, 720.0f};
    bool m_PausePressed = false;
    bool m_HelpPressed = false;
    // Updates a video plays for.
    u32 m_VideoLength = 3;
    u32 m_VideoFramesLeft = 0;

    // The log entries that start with the prefix, in order.
    std::vector<std::string> Of(const std::string& prefix) const;
    // Position of the first entry equal to the text (-1 when absent).
    int IndexOf(const std::string& entry) const;
    size_t Count(const std::string& entry) const;

    std::vector<std::string> m_Log;
    // Animation names the scenes have (FindAnimation answers null for others).
    std::set<std::string> m_Animations;
    // Frame times the level reads in turn (then 1/60 s).
    std::vector<double> m_FrameSeconds;
    size_t m_NextFrame = 0;
    u32 m_Beats = 0;
    // The last time the level animation was set to (-1: never).
    s32 m_AnimationTimeMs = -1;
    u32 m_LoopRestarts = 0;
    u32 m_NextHandle = 1;
    // Set by tests that drive the level with a mixer: the frame source (in
    // place of m_FrameSeconds), a loop started, the long-frame restart.
    std::function<double()> m_FrameSource;
    std::map<u32, Kavu::CNode*> m_SceneNodes;
    std::function<void(u32 code)> m_OnLoop;
    std::function<void()> m_OnLoopRestart;
    // The physics world's body count when the level resets it.
    s32 m_BodiesAtReset = -1;

private:
    void Record(const std::string& what, const std::string& argument = "");

    char m_Tokens[8] = {};
    char m_FolderTokens[2] = {};
    std::vector<std::string> m_ScenePaths;
    std::vector<std::string> m_AnimationNames;
};

// The recording services, but with the real pause menu: the game's pause
// movie in a Flash player whose script calls run on the test's state.
class CPauseMenuServices : public CRecordingLevelServices
{
public:
    explicit CPauseMenuServices(KScript::CScriptState* state) : m_State(state) {}

    std::shared_ptr<CKFlashPlayer> CreatePauseMenu() override;
    KScript::CScriptState* GetGameScriptState() override { return m_State; }
    void RunGameScript(const char* text) override;
    void UpdatePauseMenu(CKFlashPlayer* menu, u32 elapsedMs) override;

    KScript::CScriptState* m_State;
    std::shared_ptr<CKFlashPlayer> m_Menu;
};

} // namespace test_assets

#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "test_common/data_root.h"
#include "tests/support/game_asset_fixtures.h"

#include <map>
#include <memory>

namespace test_assets
{

// What a level needs around it in a test: a data root with a theme
// catalogue, the global settings and factory, the save object (first launch
// off), the game settings, the physics manager and the recording services.
class CLevelWorld
{
public:
    // levels: per theme letter the folder names of its levels, in order.
    explicit CLevelWorld(const std::map<char, std::vector<std::string>>& levels);
    ~CLevelWorld();
    CLevelWorld(const CLevelWorld&) = delete;
    CLevelWorld& operator=(const CLevelWorld&) = delete;

    // Text XML compiled into the data root at the path (".xmc").
    void WriteCompiled(const std::string& path, const std::string& text) const;
    void WriteText(const std::string& path, const std::string& text) const { m_Root.Write(path, text); }
    // "themes/theme_<t>/maps/<map>/<file>"
    static std::string MapFile(char theme, const std::string& map, const std::string& file);
    // Selects the level the next level state enters.
    void Select(char theme, s32 level, s32 quality = 2, game::EGameMode mode = game::eGameModeStory);

    TestCommon::CDataRoot m_Root{"jx_level"};
    CAssetDataScope m_Data;
    std::unique_ptr<game::CDefaultSaveObject> m_Save;
    std::unique_ptr<game::CGameSettings> m_Settings;
    std::unique_ptr<game::CPhysicManager> m_Physics;
    CRecordingLevelServices m_Services;
};

} // namespace test_assets
