/*
 * Shared helpers that let level objects reach the running level, sounds, effects, models and
 * materials without repeating null checks. Objects hold ids, handles and references, and the
 * helpers look up the level, manager or component behind them at the time of the call. If
 * something on that path is absent, the helper does nothing or returns null, 0 or false, with
 * IsLayer0Finished as the exception. Membership of the update list is tracked by a flag on the
 * asset, so join and leave can be repeated. Callers that need to know whether something happened
 * must check the result or the state themselves.
 */
#include "jx_objects/common/game_object_conventions.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_platform/sound/jx_sound_world_xa2.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

namespace game
{

namespace
{

// Hashed at compile time, so Show does no string work when it sets the texture.
constexpr u32 kDiffuseTexture = KCRC32::Hash("DiffuseTexture");

Kavu::IMaterial* FirstMaterialOf(Kavu::CEntity* entity)
{
    if (entity == nullptr || entity->GetMaterialCount() == 0)
    {
        return nullptr;
    }
    return Kavu::FindMaterial(entity->GetMaterial(0));
}

// A model that is not fully loaded counts as absent, so the material lookups below yield null for
// it.
Kavu::CActor* ModelOf(const CComponentActor* actor)
{
    return actor != nullptr && actor->IsModelLoaded() ? actor->GetModel() : nullptr;
}

} // namespace

// ---- the running level ---------------------------------------------------------------

CAssetManager* ObjectAssetManager()
{
    CLevel* level = CLevel::GetInstance();
    CAssetManager* manager = level != nullptr ? level->GetAssetManager() : nullptr;
    return manager != nullptr ? manager : CAssetManager::GetInstance();
}

CAssetPlayer* LevelPlayer()
{
    CLevel* level = CLevel::GetInstance();
    return level != nullptr ? AsPlayer(level->GetPlayer()) : nullptr;
}

CAssetCamera* LevelCameraAsset()
{
    CLevel* level = CLevel::GetInstance();
    return level != nullptr ? AssetAs<CAssetCamera>(level->GetCamera()) : nullptr;
}

CAssetCamera* FirstCameraAsset()
{
    const CAssetManager* manager = ObjectAssetManager();
    return manager != nullptr ? AssetAs<CAssetCamera>(FindFirstCamera(*manager)) : nullptr;
}

// True only if this very call led to the dead state. A player who cannot be killed gives false,
// and so does a kill that leaves another state, so a caller can tie one-time effects to the
// result.
bool KillPlayerOnce(CAssetPlayer& player)
{
    if (!player.CanBeKilled())
    {
        return false;
    }
    player.KillPlayer();
    return player.GetState() == PlayerState::Dead;
}

CKSoundWorldXA2* ObjectSoundWorld()
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->GetWorld() : nullptr;
}

// Handle 0 means no sound was started and is ignored, so callers can pass a stored handle
// unchecked.
void PauseObjectSound(u32 handle, bool paused)
{
    CKSoundWorldXA2* world = ObjectSoundWorld();
    if (world == nullptr || handle == 0)
    {
        return;
    }
    if (paused)
    {
        world->PauseSound(handle);
    }
    else
    {
        world->ResumeSound(handle);
    }
}

CAsset* FindAssetByReference(u64 reference)
{
    const CAssetManager* manager = ObjectAssetManager();
    if (reference == 0 || manager == nullptr)
    {
        return nullptr;
    }
    // The low half of the reference is the first argument and the high half the second:
    // 0x0000000200000001 looks up 1 and 2.
    return manager->FindByNetworkId(u32(reference), u32(reference >> 32));
}

// ---- lists of asset references -------------------------------------------------------

void CObjectAssetList::Resolve(const CGameObject& owner, u32 key)
{
    CKArray<u64> ids;
    ids.Reset(10, kMaxEntries);
    owner.GetSettingList(key, ids);
    m_Assets.ResetWithCount(ids.GetCount(), ids.GetCount(), ids.GetCount());
    for (u32 i = 0; i < ids.GetCount(); ++i)
    {
        m_Assets[i] = FindAssetByReference(ids[i]);
    }
    ids.FreeStorage();
}

// ---- sound codes ----------------------------------------------------------------------

u32 SoundCodeSetting(const CGameObject& object, u32 key)
{
    return StringToFourCC(object.GetSettingString(key, ""));
}

void StartMusicLayer(u32 code, u32 fadeInMs, f32 volume)
{
    if (CLevelRuntime* runtime = CLevelRuntime::GetInstance())
    {
        runtime->GetAmbient().AddAmbient(code, fadeInMs, volume);
    }
}

void StopMusicLayer(u32 code, u32 fadeOutMs)
{
    if (CLevelRuntime* runtime = CLevelRuntime::GetInstance())
    {
        runtime->GetAmbient().RemoveAmbient(code, fadeOutMs);
    }
}

// ---- registries and the update list ---------------------------------------------------

void JoinBeats(CAssetRhythmic& object)
{
    if (CBeatClock* clock = RunningLevelClock())
    {
        clock->RegisterRhythmic(&object);
    }
}

void LeaveBeats(CAssetRhythmic& object)
{
    if (CBeatClock* clock = RunningLevelClock())
    {
        clock->UnregisterRhythmic(&object);
    }
}

void JoinPulses(CAssetPulse& object)
{
    if (CBeatClock* clock = RunningLevelClock())
    {
        clock->RegisterPulse(&object);
    }
}

void LeavePulses(CAssetPulse& object)
{
    if (CBeatClock* clock = RunningLevelClock())
    {
        clock->UnregisterPulse(&object);
    }
}

// The flag keeps an asset from being registered twice: a second call returns before it reaches the
// manager. Code that changes the registration without going through this pair would make the flag
// wrong.
void JoinUpdateList(CAsset& asset)
{
    if (asset.m_OnUpdateList)
    {
        return;
    }
    asset.m_OnUpdateList = true;
    if (CAssetManager* manager = ObjectAssetManager())
    {
        manager->RegisterForUpdate(&asset);
    }
}

void LeaveUpdateList(CAsset& asset)
{
    if (!asset.m_OnUpdateList)
    {
        return;
    }
    asset.m_OnUpdateList = false;
    if (CAssetManager* manager = ObjectAssetManager())
    {
        manager->UnregisterFromUpdate(&asset);
    }
}

// Sets flags only. With onUpdateList true no registration takes place here, and a later
// JoinUpdateList returns at once because the flag is already set.
void SetStaticObjectCulling(CAsset& asset, u32 cullingLists, bool onUpdateList)
{
    asset.m_NeverCulled = false;
    asset.m_RefreshBoundsBeforeCulling = false;
    asset.m_StaticBody = true;
    asset.m_CullingCategories = cullingLists;
    asset.m_OnUpdateList = onUpdateList;
}

void ShowObjectModel(CAsset& asset, bool shown)
{
    if (CComponentActor* actor = asset.GetActor())
    {
        actor->SetVisible(shown);
    }
}

void EnableObjectBody(CAsset& asset, bool on)
{
    if (CComponentPhysic* physic = asset.GetPhysic())
    {
        physic->SetEnabled(on);
    }
}

void EnableObjectTrigger(CAsset& asset, bool on)
{
    if (CComponentTrigger* trigger = asset.GetTrigger())
    {
        trigger->SetEnabled(on);
    }
}

// Switches model, trigger and body together; a component the asset lacks is skipped by its helper.
void ShowObjectParts(CAsset& asset, bool on)
{
    ShowObjectModel(asset, on);
    EnableObjectTrigger(asset, on);
    EnableObjectBody(asset, on);
}

// ---- effects --------------------------------------------------------------------------

Kavu::CActorParticleSystemPyro* FindObjectEffect(u32 id)
{
    Kavu::CParticleSystemManager* effects = Kavu::CParticleSystemManager::GetInstance();
    return id != 0 && effects != nullptr ? effects->GetInstance(id) : nullptr;
}

void SetObjectEffectEmission(u32 id, f32 scale)
{
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id);
    if (effect == nullptr)
    {
        return;
    }
    for (Kavu::CEntityParticlePyro* emitter : effect->GetEmitters())
    {
        emitter->SetEmissionScale(scale);
    }
}

// Resuming calls Start, the counterpart here of Deactivate; StopObjectEffect uses the separate
// Stop.
void PauseObjectEffect(u32 id, bool paused)
{
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id);
    if (effect == nullptr)
    {
        return;
    }
    if (paused)
    {
        effect->Deactivate();
    }
    else
    {
        effect->Start();
    }
}

void StopObjectEffect(u32 id)
{
    if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id))
    {
        effect->Stop();
    }
}

// Creates the instance at the origin and then places its root, turned by 90 degrees about the x
// axis. The id is returned even if no root came back, in which case the effect is not moved.
u32 SpawnObjectEffectOnce(const char* path, const CKVector3& position)
{
    IParticleInstances* instances = GetParticleInstances();
    if (instances == nullptr)
    {
        return 0;
    }
    Kavu::CNode* root = nullptr;
    const u32 id = instances->CreateInstance(path, CKVector3(0.0f, 0.0f, 0.0f), &root);
    if (root != nullptr)
    {
        root->SetPosition(position);
        CKQuaternion quarter;
        quarter.SetAxisAngle(CKVector3(1.0f, 0.0f, 0.0f), 1.5707964f);
        root->GetLocalTransformer().SetRotation(quarter);
        // Needed after the rotation was written directly into the local transformer.
        root->SetTransformDirty();
    }
    if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id))
    {
        for (Kavu::CEntityParticlePyro* emitter : effect->GetEmitters())
        {
            // Switches off endless emission, which is what makes the effect a one-time one that
            // needs no later stop.
            emitter->SetInfiniteEmission(false);
        }
    }
    return id;
}

// ---- the model ------------------------------------------------------------------------

bool HasLayer0(const CAsset& asset)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr && actor->IsModelLoaded() && actor->GetLayerCount() > 0;
}

// Plays at normal speed. A caller that needs another speed, such as a reversed animation, has to
// call the actor itself after HasLayer0.
void PlayOnLayer0(CAsset& asset, u32 nameHash, bool loop, s32 startMs)
{
    if (HasLayer0(asset))
    {
        asset.GetActor()->PlayAnimation(0, nameHash, loop, 1.0f, startMs);
    }
}

void StopLayer0(CAsset& asset)
{
    if (HasLayer0(asset))
    {
        asset.GetActor()->StopAnimation(0, 0);
    }
}

void PauseLayer0(CAsset& asset)
{
    if (HasLayer0(asset))
    {
        asset.GetActor()->PauseAnimation(0);
    }
}

void ResumeLayer0(CAsset& asset)
{
    if (HasLayer0(asset))
    {
        asset.GetActor()->ResumeAnimation(0);
    }
}

// An asset without a layer counts as finished, so code that waits for an animation to end does not
// wait forever when the model is missing. Code that starts a follow-up should test HasLayer0 as
// well.
bool IsLayer0Finished(const CAsset& asset)
{
    return !HasLayer0(asset) || asset.GetActor()->IsAnimationFinished(0);
}

// Returns 0 when there is no layer to ask.
u32 Layer0Animation(const CAsset& asset)
{
    return HasLayer0(asset) ? asset.GetActor()->GetLayerAnimation(0) : 0;
}

// Gives back a default handle when no texture manager exists; CObjectMaterial::Show copes with a
// handle that has no descriptor.
Kavu::TTextureHandle TakeTexture(const char* name)
{
    Kavu::TTextureHandle handle;
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->GetTextureHandle(name, &handle);
    }
    return handle;
}

void CObjectMaterial::FindByEntity(const CComponentActor* actor, const char* entityName)
{
    Kavu::CActor* model = ModelOf(actor);
    Kavu::CNode* entity = model != nullptr ? model->FindEntity(entityName) : nullptr;
    // The node found by name is cast without a type check, so the name must belong to an entity.
    // Null passes through the cast, and a failed search clears any material found earlier.
    m_Material = FirstMaterialOf(static_cast<Kavu::CEntity*>(entity));
}

void CObjectMaterial::FindFirst(const CComponentActor* actor)
{
    Kavu::CActor* model = ModelOf(actor);
    m_Material = FirstMaterialOf(model != nullptr ? model->GetEntity(0) : nullptr);
}

void CObjectMaterial::Show(const Kavu::TTextureHandle& texture, const char* name)
{
    // Recorded before the material check, so m_Shown tells what was asked for even when there is
    // no material to change.
    m_Shown = name;
    if (m_Material == nullptr)
    {
        return;
    }
    const Kavu::CTextureDescriptor* descriptor = texture.GetDescriptor();
    // A handle without a descriptor sets key 0 instead of leaving the previous texture in place.
    m_Material->GetSettings().SetTexture(kDiffuseTexture, descriptor != nullptr ? descriptor->GetKey() : 0);
    m_Material->MarkChanged();
}

void CObjectMaterial::SetVector4(u32 parameterHash, f32 x, f32 y, f32 z, f32 w)
{
    if (m_Material == nullptr)
    {
        return;
    }
    m_Material->GetSettings().SetVector4(parameterHash, x, y, z, w);
    // Each setter marks the material after writing its settings, so the change is noticed.
    m_Material->MarkChanged();
}

void CObjectMaterial::SetSwitch(u32 parameterHash, bool on)
{
    // Unlike the other setters this one looks the parameter up first. One that is missing or not a
    // bool is left untouched, because a single raw byte is written and would not fit another type.
    Kavu::CParameter* parameter = m_Material != nullptr ? m_Material->GetSettings().FindByHash(parameterHash) : nullptr;
    if (parameter == nullptr || parameter->GetType() != Kavu::PARAM_BOOL)
    {
        return;
    }
    const u8 value = on ? 1 : 0;
    m_Material->GetSettings().SetValue(*parameter, &value, 1);
    m_Material->MarkChanged();
}

// ---- the model's own animations ------------------------------------------------------

Kavu::CAnimation* ModelAnimation(const CAsset& asset, const char* name)
{
    CComponentActor* actor = asset.GetActor();
    if (actor == nullptr || actor->GetModel() == nullptr)
    {
        return nullptr;
    }
    CActorSequenceModel model(actor->GetModel());
    return model.FindAnimation(name);
}

// Starting and stopping count as running, paused does not. Code that pauses only running
// animations therefore leaves an already paused one alone.
bool IsModelAnimationRunning(const Kavu::CAnimation* animation)
{
    if (animation == nullptr)
    {
        return false;
    }
    const Kavu::CAnimation::EState state = animation->GetState();
    return state == Kavu::CAnimation::STATE_PLAYING || state == Kavu::CAnimation::STATE_STARTING ||
           state == Kavu::CAnimation::STATE_STOPPING;
}

void PlayModelAnimation(Kavu::CAnimation* animation, u32 loops, s32 startMs)
{
    if (animation != nullptr)
    {
        animation->PlayWithFade(startMs, loops, 1.0f, false, 0, 0);
    }
}

void StopModelAnimation(Kavu::CAnimation* animation)
{
    // Skips an animation that is already stopped, so it can be called on a whole set without
    // knowing which one plays.
    if (animation != nullptr && animation->GetState() != Kavu::CAnimation::STATE_STOPPED)
    {
        animation->StopNow();
    }
}

} // namespace game
