#include "jx_assets/level/game_level_services.h"

#include "jx_assets/level/game_level_files.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/fatal/game_fatal.h"
#include "jx_app/game/game.h"
#include "jx_app/physics/game_physic_manager.h"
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
#include "kavu/texture/kavu_texture_dictionary.h"
#include "kavu/world/kavu_scene.h"

#include <chrono>

namespace game
{

namespace
{

CLevelServices s_DefaultLevelServices;
CLevelServices* s_LevelServices = nullptr;

CKSoundWorld* LevelSoundWorld()
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? static_cast<CKSoundWorld*>(audio->GetWorld()) : nullptr;
}

CKSoundInstance* LevelSoundInstance(u32 handle)
{
    CKSoundWorld* world = LevelSoundWorld();
    return world != nullptr && handle != 0 ? world->GetInstance(handle) : nullptr;
}

} // namespace

CLevelServices* GetLevelServices()
{
    return s_LevelServices != nullptr ? s_LevelServices : &s_DefaultLevelServices;
}

void SetLevelServices(CLevelServices* services)
{
    s_LevelServices = services;
}

// ---- files ------------------------------------------------------------------------------

bool CLevelServices::FileExists(const char* path)
{
    CKFile* file = KFileOpen(path, eRead, KFILE_FLAG_QUIET);
    if (file == nullptr)
    {
        return false;
    }
    file->Close();
    delete file;
    return true;
}

void CLevelServices::ReportMissingFile(const char* path)
{
    (void)path;
    ReportFatalError(eFatalMissingFile);
}

// ---- textures -----------------------------------------------------------------------------

Kavu::CTextureDictionary* CLevelServices::LoadTextureFolder(const char* path)
{
    Kavu::CTextureDictionaryManager* folders = Kavu::CTextureDictionaryManager::GetInstance();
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
    Kavu::CActor* actor = Kavu::LoadActorWithResources(path);
    if (actor == nullptr)
    {
        return nullptr;
    }
    if (Kavu::CScene* scene = Kavu::CScene::GetInstance())
    {
        actor->AddToScene(scene->GetRoot());
        scene->RegisterHierarchy(actor->GetRoot());
    }
    actor->PrepareRender(0);
    actor->SetVisible(true);
    if (Kavu::CNode* root = actor->GetRoot())
    {
        root->UpdateWorldMatrix();
        CKVector3 position = root->GetWorldPosition();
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
    CActorSequenceModel model(actor);
    return model.FindAnimation(name);
}

void CLevelServices::StartAnimation(Kavu::CAnimation* animation)
{
    if (animation == nullptr)
    {
        return;
    }
    animation->SetSpeed(1.0f);
    animation->Play(1, false);
    animation->SetTime(0);
}

void CLevelServices::DeleteScene(Kavu::CActor* actor)
{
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
    KScript::CScriptState* state = game != nullptr ? game->GetScriptState() : nullptr;
    if (state == nullptr)
    {
        return;
    }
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

// ---- render side ----------------------------------------------------------------------------

void CLevelServices::SyncGpu()
{
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->SyncGPU();
    }
}

void CLevelServices::EnsureShadowLightManagers() {}

void CLevelServices::ReloadParticleLibrary() {}

void CLevelServices::SetUpPostProcesses(char theme, s32 quality)
{
    (void)theme;
    (void)quality;
}

void CLevelServices::ActivateGameChain() {}

void CLevelServices::PrepareShadowLights() {}

void CLevelServices::ClearParticles() {}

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
    if (video != nullptr && video->IsPlaying())
    {
        video->Stop();
    }
}

void CLevelServices::OnNewBeat() {}

void CLevelServices::SwitchOffThemePostProcess() {}

// ---- sounds -----------------------------------------------------------------------------------

u32 CLevelServices::PlayOnce(u32 code, float volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->PlaySfx(code, volume) : 0;
}

u32 CLevelServices::PlayLoop(u32 code, float volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->PlayLoopAtVolume(code, volume) : 0;
}

void CLevelServices::SetVolume(u32 handle, float volume, u32 fadeMs)
{
    CKSoundInstance* instance = LevelSoundInstance(handle);
    if (instance == nullptr)
    {
        return;
    }
    if (CKSoundFX* fx = instance->GetSoundFX())
    {
        fx->SetInstanceVolume(instance, volume, fadeMs);
        return;
    }
    instance->FadeTo(fadeMs, volume);
}

void CLevelServices::StopSound(u32 handle, u32 fadeMs)
{
    CKSoundWorld* world = LevelSoundWorld();
    if (world != nullptr && handle != 0)
    {
        world->StopSound(handle, fadeMs);
    }
}

float CLevelServices::GetBaseVolume(u32 handle)
{
    const CKSoundInstance* instance = LevelSoundInstance(handle);
    return instance != nullptr ? instance->GetRequestedVolume() : 1.0f;
}

void CLevelServices::StopAllSounds()
{
    if (CKSoundFXManager* fx = CKSoundFXManager::GetInstance())
    {
        fx->StopAll(0);
    }
}

void CLevelServices::RestartLoopingSounds()
{
    if (CKSoundFXManager* fx = CKSoundFXManager::GetInstance())
    {
        fx->RestartLoops();
    }
}

void CLevelServices::BeatRumble() {}

// ---- time -------------------------------------------------------------------------------------

double CLevelServices::ReadFrameSeconds()
{
    using Clock = std::chrono::steady_clock;
    static Clock::time_point s_Previous = Clock::now();
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - s_Previous).count();
    s_Previous = now;
    return seconds;
}

} // namespace game
