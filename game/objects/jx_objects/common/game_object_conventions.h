// What every level object does the same way: reaching the running level (its
// player, its asset manager, its sound world, its beat and pulse registries,
// its ambient music layers), the three registry patterns and the typical
// Enable/Disable steps (model, body and trigger one by one or together),
// checked casts of assets, lists of asset references, sound codes, particle
// effects by instance id, the steps on the model's animation layer 0 and a
// material's texture.
//
// Every helper does nothing (or answers null/false) outside a level, without
// a model, a layer or a material: a missing part skips the step that needs it.
#pragma once

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"

#include "kavu/texture/kavu_texture_manager.h"

class CKSoundWorldXA2;

namespace Kavu
{
class CActorParticleSystemPyro;
class CAnimation;
class IMaterial;
} // namespace Kavu

namespace game
{

class CAssetCamera;
class CAssetManager;
class CAssetPlayer;
class CComponentActor;
class CLevelRuntime;
struct CContactInfo;

// ---- the running level ---------------------------------------------------------------

// The level's asset manager (the manager singleton outside a level).
CAssetManager* ObjectAssetManager();
// The running level's player, null when none runs or it is no player.
CAssetPlayer* LevelPlayer();
// Kills the player when it can be killed; true only when this call killed
// it (a dead or script-held player is left alone).
bool KillPlayerOnce(CAssetPlayer& player);
// The audio manager's sound world, null without one.
CKSoundWorldXA2* ObjectSoundWorld();
// A sound of that world paused or resumed by its handle (0 names none).
void PauseObjectSound(u32 handle, bool paused);

// The level's own camera, null outside a level or when it is no camera.
CAssetCamera* LevelCameraAsset();
// The first camera asset of the asset manager's list, null when none.
CAssetCamera* FirstCameraAsset();

// ---- checked casts -------------------------------------------------------------------

// The asset as a T when it is one (IsA of T's class id), else null.
template <class T> T* AssetAs(CAsset* asset)
{
    return asset != nullptr && asset->IsA(T::CLASS_ID) ? static_cast<T*>(asset) : nullptr;
}
// The asset of a 64-bit reference (low word first) when it is a T, else null:
// a reference to an asset of another class never passes as a T.
CAsset* FindAssetByReference(u64 reference);
template <class T> T* FindAssetAs(u64 reference)
{
    return AssetAs<T>(FindAssetByReference(reference));
}

// ---- lists of asset references -------------------------------------------------------

// The assets named by an "asset_list" setting of the object's own settings
// (";"-separated references; the class description is not read). At most
// kMaxEntries references are read, the others refused. An entry whose
// reference names no asset stays in the list as null so that the indices
// follow the setting; ForEach skips those.
class CObjectAssetList
{
public:
    static constexpr u32 kMaxEntries = 100;

    void Resolve(const CGameObject& owner, u32 key);
    u32 GetCount() const { return m_Assets.GetCount(); }
    CAsset* Get(u32 index) const { return index < m_Assets.GetCount() ? m_Assets[index] : nullptr; }
    // Every entry that is a T, in order.
    template <class T, class F> void ForEach(F&& visit) const
    {
        for (CAsset* asset : m_Assets)
        {
            if (T* target = AssetAs<T>(asset))
            {
                visit(*target);
            }
        }
    }

private:
    CKArray<CAsset*> m_Assets;
};

// ---- sound codes ----------------------------------------------------------------------

// The four-character code of a string setting ("FX08" is 0x46583038, "AB"
// 0x41420000, "" 0).
u32 SoundCodeSetting(const CGameObject& object, u32 key);
// A music layer of the level at once (fade-in, volume) and its stop (fade-out).
void StartMusicLayer(u32 code, u32 fadeInMs, f32 volume);
void StopMusicLayer(u32 code, u32 fadeOutMs);

// ---- registries and the update list ---------------------------------------------------

// The three patterns: "beat while enabled" (JoinBeats in Enable, LeaveBeats
// in Disable; the level's load counts as the first Enable), "no beats"
// (LeaveBeats once in Init) and "pulse ticks while enabled" (JoinPulses /
// LeavePulses). The registries keep duplicates: every join is balanced by
// exactly one leave.
void JoinBeats(CAssetRhythmic& object);
void LeaveBeats(CAssetRhythmic& object);
void JoinPulses(CAssetPulse& object);
void LeavePulses(CAssetPulse& object);
// The asset manager's update list, kept in step with m_OnUpdateList.
void JoinUpdateList(CAsset& asset);
void LeaveUpdateList(CAsset& asset);

// What the constructors of static level objects set: culled on the given
// lists (1 near, 2 middle, 4 far), bounds computed once, bodies placed once.
void SetStaticObjectCulling(CAsset& asset, u32 cullingLists, bool onUpdateList);

// One part of the object at a time: the actor component shown or hidden,
// the body or the trigger switched on or off (a missing part is skipped).
void ShowObjectModel(CAsset& asset, bool shown);
void EnableObjectBody(CAsset& asset, bool on);
void EnableObjectTrigger(CAsset& asset, bool on);
// The typical Enable/Disable of the model and the body or trigger: all three
// of the above at once.
void ShowObjectParts(CAsset& asset, bool on);

// ---- effects --------------------------------------------------------------------------

// The particle effect of an instance id, null for id 0 or an unknown one.
Kavu::CActorParticleSystemPyro* FindObjectEffect(u32 id);
// Every emitter of the effect at the scale.
void SetObjectEffectEmission(u32 id, f32 scale);
// Paused: deactivated, its particles left to die out; else started again.
void PauseObjectEffect(u32 id, bool paused);
void StopObjectEffect(u32 id);
// An effect of that path placed at the position, turned a quarter about x
// and emitting once (its emitters lose their infinite emission); 0 when
// none was made.
u32 SpawnObjectEffectOnce(const char* path, const CKVector3& position);

// ---- the model ------------------------------------------------------------------------

// Steps on layer 0, done only when the model has that layer; the animation
// starts startMs into it.
void PlayOnLayer0(CAsset& asset, u32 nameHash, bool loop, s32 startMs = 0);
// Stops layer 0's animation at once and resets the layer.
void StopLayer0(CAsset& asset);
void PauseLayer0(CAsset& asset);
void ResumeLayer0(CAsset& asset);
bool HasLayer0(const CAsset& asset);
// True without a layer 0 as well (nothing plays there).
bool IsLayer0Finished(const CAsset& asset);
// The name hash of layer 0's current animation (0 for none).
u32 Layer0Animation(const CAsset& asset);

// A texture by name from the texture manager (a null handle without one).
Kavu::TTextureHandle TakeTexture(const char* name);

// The first material of one mesh entity of the model: the entity by name,
// or the model's first mesh entity. Null when the model, the entity or the
// material is missing; Show then only remembers the look.
class CObjectMaterial
{
public:
    void FindByEntity(const CComponentActor* actor, const char* entityName);
    void FindFirst(const CComponentActor* actor);
    bool IsFound() const { return m_Material != nullptr; }
    // "DiffuseTexture" shows the texture; name is the look remembered.
    void Show(const Kavu::TTextureHandle& texture, const char* name);
    const char* GetShown() const { return m_Shown; }
    // A four-float parameter of the material (by its name hash).
    void SetVector4(u32 parameterHash, f32 x, f32 y, f32 z, f32 w);
    // A switch ("bool") parameter of the material, left alone when it has
    // none of that name.
    void SetSwitch(u32 parameterHash, bool on);

private:
    Kavu::IMaterial* m_Material = nullptr;
    const char* m_Shown = "";
};

// ---- the model's own animations ------------------------------------------------------

// The animation of the model named so (null without model or animation).
Kavu::CAnimation* ModelAnimation(const CAsset& asset, const char* name);
// Playing or fading in or out.
bool IsModelAnimationRunning(const Kavu::CAnimation* animation);
// From its start, repeating without end (loops 0) or once.
void PlayModelAnimation(Kavu::CAnimation* animation, u32 loops, s32 startMs = 0);
void StopModelAnimation(Kavu::CAnimation* animation);

} // namespace game
