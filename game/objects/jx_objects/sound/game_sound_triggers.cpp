/*
 * Player-driven sound control: trigger boxes act on enter and exit, while activable objects act
 * when something switches them on. Init reads the settings that the later contact and activation
 * calls depend on, so it has to come first. An ambient box can name another activable asset and
 * switches it along with the level ambience; when that asset is the player-sound changer, entering
 * sends its codes to the level and leaving gives the player back its universe set. The reverb box
 * keeps no state of its own about the visit and writes straight to the shared sound world.
 */
#include "jx_objects/sound/game_sound_objects.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/audio/game_audio_manager.h"

#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetAmbientSound);
JX_REGISTER_ASSET_CLASS(CAssetAmbientSoundUniverse);
JX_REGISTER_ASSET_CLASS(CAssetAmbientSoundTrigger);
JX_REGISTER_ASSET_CLASS(CAssetReverbTrigger);
JX_REGISTER_ASSET_CLASS(CAssetSoundFx);
JX_REGISTER_ASSET_CLASS(CAssetSoundsPlayerChanger);

// The XOR result means nothing. Reading each registration variable gives other code a symbol to
// call here, so a linker taking this from a static library keeps the object file and its
// registrations run.
u32 LinkSoundObjectClasses()
{
    return s_RegisteredCAssetAmbientSound ^ s_RegisteredCAssetAmbientSoundUniverse ^
           s_RegisteredCAssetAmbientSoundTrigger ^ s_RegisteredCAssetReverbTrigger ^ s_RegisteredCAssetSoundFx ^
           s_RegisteredCAssetSoundsPlayerChanger;
}

namespace
{

// The trigger box of the level-list box; culled on the near list, never on
// the update list, its box placed once.
void MakeSoundTriggerBox(CAsset& asset)
{
    if (CComponentTrigger* trigger = asset.GetTrigger())
    {
        trigger->AddTriggerBox(asset.m_BoxHalfExtents);
        asset.m_TriggerPositionDirty = true;
        asset.m_TriggerRotationDirty = true;
    }
}

// Negative fades count as no fade. Without the clamp, -1 would convert to 4294967295 ms, a fade of
// about 49 days.
u32 SoundTriggerFadeMs(s32 ms)
{
    return u32(std::max(ms, 0));
}

} // namespace

// ---- ambient sound trigger -------------------------------------------------------------

CAssetAmbientSoundTrigger::CAssetAmbientSoundTrigger()
{
    // The component has to exist before Init, because MakeSoundTriggerBox adds no box when the
    // asset has no trigger.
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, 1, false);
}

// Missing settings give full volume and immediate fades. The sound code is kept for both contact
// calls, so the exit stops the same ambience that the entry added.
void CAssetAmbientSoundTrigger::Init()
{
    MakeSoundTriggerBox(*this);
    m_Volume = GetSettingFloat(KCRC32StringNoCase("volume"), 1.0f);
    m_FadeInMs = GetSettingInt(KCRC32StringNoCase("fade_in"), 0);
    m_FadeOutMs = GetSettingInt(KCRC32StringNoCase("fade_out"), 0);
    m_SoundCode = SoundCodeSetting(*this, KCRC32StringNoCase("sound_id"));
    // Only an activable object can be switched on and off.
    m_PlayerSoundAsset = FindAssetAs<CAssetActivable>(GetSettingId(KCRC32StringNoCase("asset_change_player_sound"), 0));
}

// Contacts of anything but the player are ignored. The level ambience and the linked asset are
// independent: without a level the asset is still activated, and without an asset the ambience
// still plays.
void CAssetAmbientSoundTrigger::OnTriggerEnter(CContactInfo& contact)
{
    if (PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    if (CLevel* level = CLevel::GetInstance())
    {
        level->AddAmbientSound(m_SoundCode, SoundTriggerFadeMs(m_FadeInMs), m_Volume);
    }
    if (m_PlayerSoundAsset != nullptr)
    {
        m_PlayerSoundAsset->Activate();
    }
}

void CAssetAmbientSoundTrigger::OnTriggerExit(CContactInfo& contact)
{
    // The player is kept here, not just tested for as on entry, because its own sound set has to
    // be restored below.
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr)
    {
        return;
    }
    if (CLevel* level = CLevel::GetInstance())
    {
        level->StopAmbientSound(m_SoundCode, SoundTriggerFadeMs(m_FadeOutMs));
    }
    if (m_PlayerSoundAsset != nullptr)
    {
        // The set the player had before the changer gave it its own.
        player->ApplyUniverseSoundSet();
        // Deactivating a CAssetSoundsPlayerChanger only clears its active flag and leaves its
        // codes with the player, which is why the restore is a separate call.
        m_PlayerSoundAsset->Deactivate();
    }
}

void CAssetAmbientSoundTrigger::Disable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, false);
}

void CAssetAmbientSoundTrigger::Enable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, true);
}

// ---- reverb trigger --------------------------------------------------------------------

CAssetReverbTrigger::CAssetReverbTrigger()
{
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, 1, false);
}

void CAssetReverbTrigger::Init()
{
    MakeSoundTriggerBox(*this);
    // Read by the key of the empty name (hash 0), which no setting of the
    // level data can have: the data gets preset 0, as it expects.
    const s32 preset = GetSettingInt(0, 0);
    // Keeps the preset within 0..3: 3 stays 3, while 4 or -1 becomes 0. OnTriggerEnter passes it
    // on unchecked.
    m_Preset = preset >= 0 && preset < PRESETS ? preset : 0;
}

// Needs both the player and a sound world; with either one absent nothing changes. The override
// and the effects switch are separate steps, so a world without an effects manager still gets its
// effects enabled.
void CAssetReverbTrigger::OnTriggerEnter(CContactInfo& contact)
{
    CKSoundWorldXA2* world = ObjectSoundWorld();
    if (PlayerOfContact(contact) == nullptr || world == nullptr)
    {
        return;
    }
    if (CKSoundFXManager* effects = world->GetFXManager())
    {
        effects->SetReverbOverride(m_Preset);
    }
    if (!world->AreEffectsEnabled())
    {
        world->EnableEffects(true);
    }
}

// Undoes the entry in the same order: the override is cleared first, then the effects are switched
// off if they are still on.
void CAssetReverbTrigger::OnTriggerExit(CContactInfo& contact)
{
    CKSoundWorldXA2* world = ObjectSoundWorld();
    if (PlayerOfContact(contact) == nullptr || world == nullptr)
    {
        return;
    }
    if (CKSoundFXManager* effects = world->GetFXManager())
    {
        effects->ClearReverbOverride();
    }
    if (world->AreEffectsEnabled())
    {
        world->EnableEffects(false);
    }
}

void CAssetReverbTrigger::Disable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, false);
}

void CAssetReverbTrigger::Enable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, true);
}

// ---- sound effect ---------------------------------------------------------------------

void CAssetSoundFx::Init()
{
    LeaveBeats(*this);
    m_SoundCode = SoundCodeSetting(*this, KCRC32StringNoCase("sound_id"));
    m_Volume = GetSettingFloat(KCRC32StringNoCase("volume"), 1.0f);
}

void CAssetSoundFx::Activate()
{
    CAudioManager* audio = CAudioManager::GetInstance();
    // A new activation overwrites the handle, so Pause and Resume reach just the latest sound.
    // Without an audio manager the handle is 0, which both of them skip.
    m_Handle = audio != nullptr ? audio->PlaySfx(m_SoundCode, m_Volume) : 0;
}

void CAssetSoundFx::Pause()
{
    CKSoundWorldXA2* world = ObjectSoundWorld();
    // A one-shot can end while its handle is still stored here, so the instance is looked up again
    // before it is paused.
    if (m_Handle != 0 && world != nullptr && world->GetInstance(m_Handle) != nullptr)
    {
        world->PauseSound(m_Handle);
    }
}

void CAssetSoundFx::Resume()
{
    CKSoundWorldXA2* world = ObjectSoundWorld();
    // Same test as in Pause: a sound that ended in the meantime is not resumed.
    if (m_Handle != 0 && world != nullptr && world->GetInstance(m_Handle) != nullptr)
    {
        CAudioManager::GetInstance()->ResumeSound(m_Handle);
    }
}

// ---- player-sound changer ---------------------------------------------------------------

const char* const CAssetSoundsPlayerChanger::SOUND_KEYS[SOUNDS] = {
    "id_jump_sfx",
    "id_jump24_sfx",
    "id_dash_sfx",
    "id_dash_after_jump_sfx",
    "id_groundpound_sfx",
    "id_pulse_sfx",
    "id_walk_sfx",
    "id_walljump_sfx",
    "id_jump_loop_sfx",
    "id_dash_loop_sfx",
    "id_walljump_oneshot_sfx",
    "id_groundpound_impact_sfx",
    "id_red_loop_sfx",
    "id_green_loop_sfx",
    "id_yellow_loop_sfx",
};

void CAssetSoundsPlayerChanger::Init()
{
    LeaveBeats(*this);
    for (u32 i = 0; i < SOUNDS; ++i)
    {
        // The index ties a key to its slot: i = 2 reads "id_dash_sfx" into m_Sounds[2]. Reordering
        // SOUND_KEYS would therefore hand the level its codes in the wrong places.
        m_Sounds[i] = SoundCodeSetting(*this, KCRC32StringNoCase(SOUND_KEYS[i]));
    }
}

// The whole set is sent at each call, even when the object is already active. Without a level only
// the flag changes.
void CAssetSoundsPlayerChanger::Activate()
{
    m_Active = true;
    if (CLevel* level = CLevel::GetInstance())
    {
        level->SetPlayerSounds(m_Sounds);
    }
}

void CAssetSoundsPlayerChanger::Deactivate()
{
    m_Active = false;
}

} // namespace game
