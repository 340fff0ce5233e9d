/*
 * Connects the level to the engine and the application: files, textures, scenes, scripts,
 * rendering, sound, rumble and frame time. Callers get the object from GetLevelServices, which
 * hands out a built-in default unless SetLevelServices has put another in place. The methods
 * mostly look up the manager they need at the time of the call and, if it does not exist, do
 * nothing or return a neutral value such as null or 0. Little is remembered between calls: the
 * chosen services object and the time of the last frame reading.
 */
#include "jx_assets/level/game_level_services.h"

#include "jx_assets/level/game_level_files.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/fatal/game_fatal.h"
#include "jx_app/game/game.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/lights/game_shadow_ray_physics.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/post/game_post_process_manager.h"
#include "jx_app/post/game_post_processes.h"
#include "jx_app/render/game_renderer.h"
#include "jx_app/resources/game_3d_resource_manager.h"
#include "jx_app/sequence/game_animation_sequence.h"
#include "jx_app/video/game_fmv_player.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "jx_script/state/jx_script_state.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/display/kavu_display.h"
#include "kavu/post/kavu_post_process.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/texture/kavu_texture_dictionary.h"
#include "kavu/world/kavu_scene.h"

#include <chrono>

namespace game
{

namespace
{

CLevelServices s_DefaultLevelServices;
// Not owned: nothing here deletes it.
CLevelServices* s_LevelServices = nullptr;

} // namespace

// Never returns null, so callers use the result without a test.
CLevelServices* GetLevelServices()
{
    return s_LevelServices != nullptr ? s_LevelServices : &s_DefaultLevelServices;
}

// Passing null brings the default object back. Another object must stay alive for as long as it is
// installed, since only its address is kept.
void SetLevelServices(CLevelServices* services)
{
    s_LevelServices = services;
}

// ---- files ------------------------------------------------------------------------------

bool CLevelServices::FileExists(const char* path)
{
    // Existence is tested by opening the file for reading, so one that is there but cannot be
    // opened counts as missing.
    CKFile* file = KFileOpen(path, eRead, KFILE_FLAG_QUIET);
    if (file == nullptr)
    {
        return false;
    }
    // The opened file belongs to this function, so it is both closed and deleted before returning.
    file->Close();
    delete file;
    return true;
}

void CLevelServices::ReportMissingFile(const char* path)
{
    (void)path;
    // The report carries only the kind of error; the path is not passed on.
    ReportFatalError(eFatalMissingFile);
}

// ---- textures -----------------------------------------------------------------------------

Kavu::CTextureDictionary* CLevelServices::LoadTextureFolder(const char* path)
{
    Kavu::CTextureDictionaryManager* folders = Kavu::CTextureDictionaryManager::GetInstance();
    // Null when there is no dictionary manager. The caller keeps the folder and gives it back
    // through ReleaseTextureFolder.
    return folders != nullptr ? folders->Load(path) : nullptr;
}

void CLevelServices::ReleaseTextureFolder(Kavu::CTextureDictionary* folder)
{
    Kavu::CTextureDictionaryManager* folders = Kavu::CTextureDictionaryManager::GetInstance();
    if (folders != nullptr && folder != nullptr)
    {
        folders->Release(folder);
    }
}

// Without a texture manager the handle is left as the caller had it, so it should hold a sensible
// value beforehand. The same goes for LoadTexture.
void CLevelServices::GetTextureHandle(const char* name, Kavu::TTextureHandle* handle)
{
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->GetTextureHandle(name, handle);
    }
}

void CLevelServices::LoadTexture(const char* name, Kavu::TTextureHandle* handle)
{
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->LoadTexture(name, handle);
    }
}

// ---- scenes -------------------------------------------------------------------------------

Kavu::CActor* CLevelServices::LoadScene(const char* path)
{
    // The actor is handed to the caller, who ends its life through DeleteScene.
    Kavu::CActor* actor = Kavu::LoadActorWithResources(path);
    if (actor == nullptr)
    {
        return nullptr;
    }
    // Without a scene the actor is still prepared and returned, only not attached to anything.
    if (Kavu::CScene* scene = Kavu::CScene::GetInstance())
    {
        actor->AddToScene(scene->GetRoot());
        scene->RegisterHierarchy(actor->GetRoot());
    }
    actor->PrepareRender(0);
    actor->SetVisible(true);
    if (Kavu::CNode* root = actor->GetRoot())
    {
        // The world matrix is brought up to date first; otherwise the position read next could
        // date from before the actor joined the scene.
        root->UpdateWorldMatrix();
        CKVector3 position = root->GetWorldPosition();
        // Raises the scene by 1.5 units: a root at y 2.0 ends up at 3.5. The world position is
        // written back as the root's own position.
        position.y += 1.5f;
        root->SetPosition(position);
    }
    return actor;
}

void CLevelServices::ApplyParallax(Kavu::CActor* actor)
{
    // The engine's nodes carry no parallax factor yet: the names are read
    // (ReadParallaxFactor) once they do.
    (void)actor;
}

Kavu::CAnimation* CLevelServices::FindAnimation(Kavu::CActor* actor, const char* name)
{
    if (actor == nullptr)
    {
        return nullptr;
    }
    // The model serves only for this lookup and is gone on return, while the animation found is
    // passed on to the caller.
    CActorSequenceModel model(actor);
    return model.FindAnimation(name);
}

Kavu::CNode* CLevelServices::FindSceneNode(Kavu::CActor* actor, u32 nameHash)
{
    // The node is looked up by the CRC of its name, so the caller must pass that hash and not one
    // made in another way.
    return actor != nullptr ? actor->FindNodeByCrc(nameHash) : nullptr;
}

void CLevelServices::StartAnimation(Kavu::CAnimation* animation)
{
    if (animation == nullptr)
    {
        return;
    }
    animation->SetSpeed(1.0f);
    animation->Play(1, false);
    // Set back to 0 last, so an animation that was left part-way starts from its beginning.
    animation->SetTime(0);
}

void CLevelServices::StopAnimation(Kavu::CAnimation* animation)
{
    if (animation != nullptr)
    {
        animation->Stop(0);
    }
}

void CLevelServices::SetAnimationTime(Kavu::CAnimation* animation, s32 timeMs)
{
    if (animation != nullptr)
    {
        animation->SetTime(timeMs);
    }
}

void CLevelServices::DeleteScene(Kavu::CActor* actor)
{
    // A null actor is allowed, since delete ignores it. Pointers to the actor must not be used
    // afterwards.
    delete actor;
}

void CLevelServices::ClearScenePause()
{
    if (Kavu::CScene* scene = Kavu::CScene::GetInstance())
    {
        scene->SetPaused(false);
    }
}

// ---- the game's Lua state -----------------------------------------------------------------

void CLevelServices::RunGameScript(const char* text)
{
    CGame* game = CGame::GetInstance();
    // The Lua state belongs to the game object, so both have to exist; otherwise the script is
    // silently not run.
    KScript::CScriptState* state = game != nullptr ? game->GetScriptState() : nullptr;
    if (state == nullptr)
    {
        return;
    }
    // The runner needs somewhere to put a result; it is thrown away here.
    KScript::CScriptValue ignored;
    KScript::RunScriptString(text, state, ignored);
}

void CLevelServices::CollectGameScriptGarbage()
{
    CGame* game = CGame::GetInstance();
    if (KScript::CScriptState* state = game != nullptr ? game->GetScriptState() : nullptr)
    {
        state->CollectGarbage();
    }
}

// Works on the state it is given, unlike CollectGameScriptGarbage, which looks up the one owned by
// the game.
void CLevelServices::CollectLevelScriptGarbage(KScript::CScriptState& state)
{
    state.CollectGarbage();
}

// ---- render side ----------------------------------------------------------------------------

void CLevelServices::SyncGpu()
{
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->SyncGPU();
    }
}

void CLevelServices::EnsureShadowLightManagers()
{
    if (CRenderer* renderer = CRenderer::GetInstance())
    {
        renderer->CreateLightManagers();
    }
}

void CLevelServices::ReloadParticleLibrary()
{
    if (CGame* game = CGame::GetInstance())
    {
        game->ReloadParticleLibrary();
    }
}

// Sets the screen effects for a theme. Each effect is set explicitly on or off, apart from the
// glitch, so what the previous level left enabled does not carry over.
void CLevelServices::SetUpPostProcesses(char theme, s32 quality)
{
    CPostProcessManager* post = CPostProcessManager::GetInstance();
    if (post == nullptr)
    {
        return;
    }
    if (theme == 'A')
    {
        // The noise video opens (or restarts) before the glitch shows it.
        post->UpdateGlitchVideo(0);
    }
    if (theme == 'A' || theme == 'B')
    {
        post->StartGlitch(10);
    }
    // An effect may be absent, so each one is tested here and not at every call.
    auto enable = [](Kavu::CPostProcess* p, bool on)
    {
        if (p != nullptr)
        {
            p->SetEnabled(on);
        }
    };
    // Starts out off; SetTvScreenEnabled turns it on when wanted.
    enable(post->GetTvScreen(), false);
    // Disco and electro exclude each other: theme C gets disco, the other themes get electro.
    const bool disco = theme == 'C';
    enable(post->GetElectro(), !disco);
    enable(post->GetDisco(), disco);
    // Quality 0 turns bloom off and other values leave it on.
    enable(post->GetBloom(), quality != 0);
}

void CLevelServices::ActivateGameChain()
{
    Kavu::CPostProcessManager* engine = Kavu::CPostProcessManager::GetInstance();
    CPostProcessManager* post = CPostProcessManager::GetInstance();
    // Two managers are involved: the game's one supplies the chain and the engine's one makes it
    // active, so both must exist.
    if (engine != nullptr && post != nullptr)
    {
        engine->SetActiveChain(post->GetChain(1));
    }
}

void CLevelServices::PrepareShadowLights()
{
    // The light managers cast their rays in the level's physics world.
    CRenderer* renderer = CRenderer::GetInstance();
    if (renderer == nullptr)
    {
        return;
    }
    for (CShadow2DLightManager* lights : {renderer->GetLightManagerA(), renderer->GetLightManagerB()})
    {
        // A manager that does not exist is passed over, so EnsureShadowLightManagers should run
        // before this for the lights to receive their ray world.
        if (lights != nullptr)
        {
            lights->SetRayWorld(&CPhysicShadowRayWorld::GetGameWorld());
        }
    }
}

void CLevelServices::ClearParticles()
{
    if (CGame* game = CGame::GetInstance())
    {
        game->TearDownParticles();
    }
}

void CLevelServices::ResetPhysicsWorld()
{
    if (CPhysicManager* physics = CPhysicManager::GetInstance())
    {
        physics->Reset();
    }
}

void CLevelServices::ReleaseResources()
{
    if (C3DResourceManager* resources = C3DResourceManager::GetInstance())
    {
        resources->ReleaseAll();
    }
}

void CLevelServices::StopFullScreenVideo()
{
    CFMVPlayer* video = CFMVPlayer::GetInstance();
    // Stop is called only on a video that is playing, so this may be called at any time.
    if (video != nullptr && video->IsPlaying())
    {
        video->Stop();
    }
}

void CLevelServices::OnNewBeat()
{
    if (CPostProcessManager* post = CPostProcessManager::GetInstance())
    {
        post->ToggleThemeEffect();
    }
}

void CLevelServices::SwitchOffThemePostProcess()
{
    CPostProcessManager* post = CPostProcessManager::GetInstance();
    // Touches the disco effect alone; electro and bloom keep their state.
    if (post != nullptr && post->GetDisco() != nullptr)
    {
        post->GetDisco()->SetEnabled(false);
    }
}

void CLevelServices::SetTvScreenEnabled(bool enabled)
{
    CPostProcessManager* post = CPostProcessManager::GetInstance();
    if (post != nullptr && post->GetTvScreen() != nullptr)
    {
        post->GetTvScreen()->SetEnabled(enabled);
    }
}

// ---- sounds -----------------------------------------------------------------------------------

u32 CLevelServices::PlayOnce(u32 code, float volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    // Without an audio manager the handle is 0, the value the level's code treats as no sound. The
    // text names the calling method for the audio manager.
    return audio != nullptr ? audio->PlaySfx(code, volume, "CLevelServices::PlayOnce") : 0;
}

u32 CLevelServices::PlayLoop(u32 code, float volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    // The handle returned is what SetVolume, StopSound and GetBaseVolume take, so the caller has
    // to keep it to control the loop.
    return audio != nullptr ? audio->PlayLoopAtVolume(code, volume, "CLevelServices::PlayLoop") : 0;
}

void CLevelServices::SetVolume(u32 handle, float volume, u32 fadeMs)
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->SetSoundVolume(handle, volume, fadeMs);
    }
}

void CLevelServices::StopSound(u32 handle, u32 fadeMs)
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->StopSound(handle, fadeMs);
    }
}

float CLevelServices::GetBaseVolume(u32 handle)
{
    const CAudioManager* audio = CAudioManager::GetInstance();
    // 1.0 is the neutral factor, leaving volumes multiplied by it unchanged.
    return audio != nullptr ? audio->GetSoundBaseVolume(handle) : 1.0f;
}

void CLevelServices::LoadThemeSounds(char theme)
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->LoadThemeBank(theme);
    }
}

void CLevelServices::ReleaseThemeSounds()
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->ReleaseThemeBank();
    }
}

// Effects and music are held by two different managers, so each is stopped on its own, and one
// being absent does not keep the other playing. Both stop with a fade time of 0.
void CLevelServices::StopAllSounds()
{
    if (CKSoundFXManager* fx = CKSoundFXManager::GetInstance())
    {
        fx->StopAll(0);
    }
    // The level's music plays on streams: it ends with the level too.
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->StopAllMusic(0);
    }
}

void CLevelServices::RestartLoopingSounds()
{
    if (CKSoundFXManager* fx = CKSoundFXManager::GetInstance())
    {
        fx->RestartLoops();
    }
}

void CLevelServices::BeatRumble()
{
    if (CInputManager* input = CInputManager::GetInstance())
    {
        input->StartVibration(100, 0.0f, 0.5f);
    }
}

// ---- time -------------------------------------------------------------------------------------

double CLevelServices::ReadFrameSeconds()
{
    const CGame* game = CGame::GetInstance();
    // A fixed frame time, when set, takes the place of the clock, so the step no longer depends on
    // how fast the machine runs.
    if (game != nullptr && game->GetFixedFrameTime() != 0)
    {
        // The fixed time is in milliseconds: 16 gives 0.016. Dividing by 1000.0 keeps the fraction
        // that a whole-number division would drop.
        return game->GetFixedFrameTime() / 1000.0;
    }
    using Clock = std::chrono::steady_clock;
    // Set on the first measured call, which therefore returns a value close to zero. A steady
    // clock does not run backwards, so the difference is not negative.
    static Clock::time_point s_Previous = Clock::now();
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - s_Previous).count();
    // The previous time is shared by all callers: a second call in the same frame would get only
    // the short time since the first, and the next frame would come out shorter. Read it once a
    // frame and pass the value on.
    s_Previous = now;
    return seconds;
}

} // namespace game
