/*
 * Runs three scripted scenes that take over the camera and use animation layer 0 as their clock.
 * One starts at its fourth pulse or through a setting, the other two through Activate; those two
 * step m_Phase in Update, where the player must keep a button mash going until its animation runs
 * out. Two scenes play a cut scene, after which one of them asks the level to end; the third plays
 * a video and then gives the player a super power. Camera takeover, overlay and mash logic are
 * shared through RtcEnd.
 */
#include "jx_objects/electro/game_rtc_end.h"

#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"
#include "jx_assets/rtc/game_rtc_player.h"

#include "jx_app/ops/game_ops.h"

#include "jx_player/actions/game_player_actions.h"
#include "jx_player/record/game_asset_player.h"

#include "kavu/scene/kavu_node.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include <algorithm>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetLvl1RtcEnd);
JX_REGISTER_ASSET_CLASS(CAssetLvl1_2RtcEnd);
JX_REGISTER_ASSET_CLASS(CAssetLvl1_2RtcPower);

u32 LinkRtcEndClasses()
{
    return s_RegisteredCAssetLvl1RtcEnd ^ s_RegisteredCAssetLvl1_2RtcEnd ^ s_RegisteredCAssetLvl1_2RtcPower;
}

namespace
{

u32 RtcSound(u32 code)
{
    return GetPlayerActionHost().PlaySound(code, 1.0f);
}

Kavu::CNode* RtcNode(const CAsset& asset, const char* name)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(name)) : nullptr;
}

// Lets the caller choose speed and start time, which the mash needs to switch between MASHUP and
// its reverse midway.
void RtcPlay(CAsset& asset, u32 animation, bool loop, f32 speed, s32 startMs)
{
    if (HasLayer0(asset))
    {
        asset.GetActor()->PlayAnimation(0, animation, loop, speed, startMs);
    }
}

s32 RtcLayerTime(const CAsset& asset)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr ? actor->GetAnimationTime(0) : 0;
}

void RtcPlayCutScene()
{
    CLevel* level = CLevel::GetInstance();
    if (CRTCPlayer* cutScenes = level != nullptr ? level->GetCutScenePlayer() : nullptr)
    {
        cutScenes->Play(RtcEnd::CUT_SCENE);
    }
}

// The player held where the scene wants it: controls locked with no end.
void RtcLockPlayer(CAssetPlayer& player)
{
    player.BlockInputsPlayer(0);
}

void RtcPlacePlayer(CAssetPlayer& player, const f32 (&at)[3])
{
    player.SetPosition(CKVector3(at[0], at[1], at[2]));
}

// An effect at the position, under the node when one is given; one that
// emits once dies out by itself. 0 when none was made.
u32 RtcEffect(const char* path, const CKVector3& at, Kavu::CNode* parent, bool once)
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
        root->SetPosition(at);
        if (parent != nullptr)
        {
            root->SetParent(parent, false);
        }
        root->SetTransformDirty();
    }
    Kavu::CActorParticleSystemPyro* effect = once ? FindObjectEffect(id) : nullptr;
    if (effect != nullptr)
    {
        for (Kavu::CEntityParticlePyro* emitter : effect->GetEmitters())
        {
            emitter->SetInfiniteEmission(false);
        }
    }
    SetObjectEffectEmission(id, 1.0f);
    return id;
}

// The same at a node of the model; nothing without the node.
u32 RtcEffectAtNode(const char* path, const CAsset& asset, const char* node, bool once)
{
    Kavu::CNode* parent = RtcNode(asset, node);
    return parent != nullptr ? RtcEffect(path, CKVector3(0.0f, 0.0f, 0.0f), parent, once) : 0;
}

} // namespace

// ---- the shared steps -----------------------------------------------------------------

void RtcEnd::TakeOverCamera(const CAsset& asset)
{
    Kavu::CNode* node = RtcNode(asset, CAMERA_NODE);
    CAssetCamera* camera = LevelCameraAsset();
    // Both are needed before anything is changed, so a missing node leaves the camera as it was.
    if (node == nullptr || camera == nullptr)
    {
        return;
    }
    camera->m_FollowNode = node;
    camera->GetRig().m_Mode = CameraFollowNode;
    // Comes last, so that it jumps to the target that the node and mode above have just set.
    camera->SnapToTarget();
}

void RtcEnd::StartScreenOverlay(u32 durationMs)
{
    if (CLevel* level = CLevel::GetInstance())
    {
        level->StartScreenOverlay(durationMs);
    }
}

// Returns true in a frame with a press, which the callers answer with a pulse effect. m_PressMs
// adds up the frames with a press until it exceeds MASH_START_MS and MASHUP starts; a gap longer
// than MASH_RELEASE_MS then swaps to REVERSE_MASHUP. While that runs back, m_CanRestart lets a new
// mash pick up from the point reached, if the table gives a base for it.
bool RtcEnd::SButtonMash::Update(CAsset& owner, const SMashTable& table, u32 dtMs)
{
    // Read once before the layer is changed, because the start times below are worked out from the
    // time of the animation being replaced.
    const s32 t = RtcLayerTime(owner);
    // Past m_RestartAbove the lost progress can no longer be picked up, and the next mash starts
    // at 0. With m_WaitPaused the layer shows the first frame of MASHUP until then.
    if (!m_Mashing && t > table.m_RestartAbove && m_CanRestart)
    {
        m_CanRestart = false;
        if (table.m_WaitPaused)
        {
            RtcPlay(owner, MASHUP, true, 1.0f, 0);
            PauseLayer0(owner);
        }
        else
        {
            StopSound(MASH_FADE_MS);
        }
    }
    if (GetPlayerActionHost().WasActionPressed(PULSE_ACTION))
    {
        m_ReleaseMs = 0;
        if (m_Mashing)
        {
            return true;
        }
        m_PressMs += dtMs;
        if (m_PressMs > MASH_START_MS)
        {
            // The reverse time is taken off the base: with a base of 3000 and 1200 ms run back,
            // MASHUP starts at 1800. The clamp prevents a start below 0, and a negative base in
            // the table means starting at 0.
            const s32 from = table.m_RestartBase >= 0 && m_CanRestart ? std::max(table.m_RestartBase - t, 0) : 0;
            m_Mashing = true;
            StopLayer0(owner);
            RtcPlay(owner, MASHUP, false, 1.0f, from);
            m_Sound = RtcSound(table.m_Sound);
        }
        return true;
    }
    if (!m_Mashing)
    {
        return false;
    }
    m_ReleaseMs += dtMs;
    if (m_ReleaseMs > MASH_RELEASE_MS)
    {
        m_CanRestart = true;
        m_Mashing = false;
        m_PressMs = 0;
        StopLayer0(owner);
        // The same sum the other way: with a base of 3000, letting go at 1000 starts the reverse
        // at 2000.
        RtcPlay(owner, REVERSE_MASHUP, false, table.m_ReverseSpeed, std::max(table.m_ReverseBase - t, 0));
        StopSound(MASH_FADE_MS);
        RtcSound(PULSE_SOUND);
    }
    return false;
}

bool RtcEnd::SButtonMash::IsComplete(const CAsset& owner) const
{
    // REVERSE_MASHUP can run out as well, so a finished layer counts just while mashing. MASHUP is
    // played without a loop in Update so that it can finish.
    return m_Mashing && IsLayer0Finished(owner);
}

void RtcEnd::SButtonMash::StopSound(u32 fadeMs)
{
    if (m_Sound != 0)
    {
        GetPlayerActionHost().StopSound(m_Sound, fadeMs);
        // 0 means that no sound is held, so a repeated call does nothing.
        m_Sound = 0;
    }
}

// ---- the level-1 end ------------------------------------------------------------------

CAssetLvl1RtcEnd::CAssetLvl1RtcEnd()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, 1, true);
}

void CAssetLvl1RtcEnd::Init()
{
    CAssetPulse::Init();
    m_StartWithDialog = GetSettingInt(KCRC32::Hash("start_with_dialog"), 0) != 0;
    // With the setting on no idle is started, because Start goes straight to StartEnding.
    if (!m_StartWithDialog)
    {
        PlayOnLayer0(*this, IDLES[0], false);
    }
}

void CAssetLvl1RtcEnd::Start()
{
    if (m_StartWithDialog)
    {
        StartEnding();
    }
}

void CAssetLvl1RtcEnd::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
}

void CAssetLvl1RtcEnd::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
}

void CAssetLvl1RtcEnd::OnPulse()
{
    // Pulses 1 to 3 play IDLES[1] to IDLES[3] and the fourth starts the ending; later ones just
    // make the sound. Stopping the count at 255 keeps it from wrapping round and passing 4 a
    // second time.
    if (m_PulseCount < 0xFF)
    {
        ++m_PulseCount;
    }
    RtcSound(RtcEnd::PULSE_SOUND);
    if (m_PulseCount < 4)
    {
        PlayOnLayer0(*this, IDLES[m_PulseCount], false);
        return;
    }
    if (m_PulseCount == 4)
    {
        StartEnding();
    }
}

void CAssetLvl1RtcEnd::StartEnding()
{
    if (CAssetPlayer* player = LevelPlayer())
    {
        player->m_Facing = 1;
        // Left alone when it is already the current animation, so that it is not started over.
        if (player->m_CurrentAnim != PLAYER_ANIMATION)
        {
            player->PlayAnimation(PLAYER_ANIMATION);
        }
        player->SetPosition(GetWorldPosition() + CKVector3(PLAYER_OFFSET_X, 0.0f, PLAYER_OFFSET_Z));
    }
    RtcEnd::StartScreenOverlay(RtcEnd::OVERLAY_MS);
    RtcEnd::TakeOverCamera(*this);
    PlayOnLayer0(*this, RtcEnd::IDLE_TEXT, true);
    RtcPlayCutScene();
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
    m_Started = true;
}

void CAssetLvl1RtcEnd::Update(u32 dtMs)
{
    (void)dtMs;
    if (!m_StartWithDialog)
    {
        return;
    }
    // Repeated in each update to hold the camera on the node for the whole scene.
    RtcEnd::TakeOverCamera(*this);
    // A pulse may have put one of the IDLES on the layer; when that runs out, the looping text
    // idle comes back.
    if (IsLayer0Finished(*this) && Layer0Animation(*this) != RtcEnd::IDLE_TEXT)
    {
        PlayOnLayer0(*this, RtcEnd::IDLE_TEXT, true);
    }
}

// ---- the level 1-2 end ----------------------------------------------------------------

CAssetLvl1_2RtcEnd::CAssetLvl1_2RtcEnd()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, 1, true);
}

void CAssetLvl1_2RtcEnd::Init()
{
    CAssetActivable::Init();
    m_StartWithDialog = GetSettingInt(KCRC32::Hash("start_with_dialog"), 0) != 0;
    if (!m_StartWithDialog)
    {
        PlayOnLayer0(*this, IDLE, true);
    }
}

void CAssetLvl1_2RtcEnd::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
}

void CAssetLvl1_2RtcEnd::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
}

void CAssetLvl1_2RtcEnd::Pause()
{
    PauseLayer0(*this);
    PauseObjectEffect(m_PowerEffect, true);
}

void CAssetLvl1_2RtcEnd::Resume()
{
    ResumeLayer0(*this);
    PauseObjectEffect(m_PowerEffect, false);
}

void CAssetLvl1_2RtcEnd::Activate()
{
    m_Active = true;
    RtcEnd::StartScreenOverlay(RtcEnd::OVERLAY_MS);
    RtcEnd::TakeOverCamera(*this);
    if (CAssetPlayer* player = LevelPlayer())
    {
        RtcPlacePlayer(*player, PLAYER_AT);
        player->SetHidden(true);
        RtcLockPlayer(*player);
    }
    // Paused at REVERSE_WAIT_MS, the reverse animation serves as a still until the mash starts,
    // and its time is what m_Mash reads as the layer's position. It has to be played first, as the
    // pause acts on what the layer is playing.
    RtcPlay(*this, RtcEnd::REVERSE_MASHUP, true, 1.0f, REVERSE_WAIT_MS);
    PauseLayer0(*this);
}

void CAssetLvl1_2RtcEnd::Update(u32 dtMs)
{
    if (!m_Active)
    {
        return;
    }
    // Skips the mash: RTC is set to its last millisecond, 3999 for a length of 4000, and the cut
    // scene starts at once. Clearing the flag makes this run once, and later updates wait in
    // eCutScene.
    if (m_StartWithDialog)
    {
        const CComponentActor* actor = GetActor();
        const s32 length = actor != nullptr ? actor->GetAnimationLength(RTC) : 1;
        RtcPlay(*this, RTC, false, 1.0f, length - 1);
        RtcPlayCutScene();
        m_Phase = eCutScene;
        m_StartWithDialog = false;
        return;
    }
    switch (m_Phase)
    {
    case eMash:
        UpdateMash(dtMs);
        break;
    case eRtc:
        if (IsLayer0Finished(*this))
        {
            RtcPlayCutScene();
            PlayOnLayer0(*this, RtcEnd::IDLE_TEXT, true);
            m_Phase = eCutScene;
        }
        break;
    default:
    {
        CLevel* level = CLevel::GetInstance();
        CRTCPlayer* cutScenes = level != nullptr ? level->GetCutScenePlayer() : nullptr;
        // Without a cut scene player there is nothing to wait for, and the end is requested right
        // away.
        if (level != nullptr && (cutScenes == nullptr || cutScenes->IsComplete()))
        {
            level->RequestEnd();
        }
        break;
    }
    }
}

void CAssetLvl1_2RtcEnd::UpdateMash(u32 dtMs)
{
    if (m_Mash.Update(*this, RtcEnd::END_MASH, dtMs))
    {
        m_PowerEffect = RtcEffect(PULSE_EFFECT, CKVector3(PULSE_EFFECT_AT[0], PULSE_EFFECT_AT[1], PULSE_EFFECT_AT[2]),
                                  nullptr, true);
    }
    // Asked after the update, so a mash that lapsed in this frame does not count as complete.
    if (!m_Mash.IsComplete(*this))
    {
        return;
    }
    m_Phase = eRtc;
    if (const CAssetManager* manager = ObjectAssetManager())
    {
        for (CAsset* asset : manager->GetAssets())
        {
            // The class id check is what makes the static_cast below valid.
            if (asset != nullptr && asset->GetClassId() == CAssetFlashPanel::CLASS_ID)
            {
                static_cast<CAssetActivable*>(asset)->Deactivate();
            }
        }
    }
    PlayOnLayer0(*this, RTC, false);
    RtcSound(RtcEnd::DONE_SOUND);
    // m_Mash gets no further updates once the phase has moved on, so its sound has to be stopped
    // here.
    m_Mash.StopSound(RtcEnd::MASH_FADE_MS);
}

// ---- the generator ----------------------------------------------------------------------

CAssetLvl1_2RtcPower::CAssetLvl1_2RtcPower()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, 1, true);
}

void CAssetLvl1_2RtcPower::Init()
{
    CAssetActivable::Init();
    PlayOnLayer0(*this, IDLE, true);
    // An Init that runs again keeps the effect it has. The emission is set after creation because
    // RtcEffect itself ends by setting it to 1.
    if (m_GeneratorEffect == 0)
    {
        m_GeneratorEffect = RtcEffectAtNode(GENERATOR_EFFECT, *this, GENERATOR_NODE, false);
        SetObjectEffectEmission(m_GeneratorEffect, GENERATOR_EMISSION);
    }
    m_FlashAsset = GetSettingId(KCRC32::Hash("smash_flash"), 0);
    m_Generator.FindByEntity(GetActor(), GENERATOR_ENTITY);
}

void CAssetLvl1_2RtcPower::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
}

void CAssetLvl1_2RtcPower::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
}

void CAssetLvl1_2RtcPower::Pause()
{
    PauseLayer0(*this);
    PauseObjectEffect(m_GeneratorEffect, true);
}

void CAssetLvl1_2RtcPower::Resume()
{
    ResumeLayer0(*this);
    PauseObjectEffect(m_GeneratorEffect, false);
}

void CAssetLvl1_2RtcPower::Activate()
{
    m_Active = true;
    RtcEnd::TakeOverCamera(*this);
    if (CAssetPlayer* player = LevelPlayer())
    {
        player->SetHidden(true);
        RtcLockPlayer(*player);
    }
    PlayOnLayer0(*this, INTRO, false);
    m_Phase = eIntro;
}

void CAssetLvl1_2RtcPower::Update(u32 dtMs)
{
    if (!m_Active)
    {
        return;
    }
    // Goes from eIntro through eMash, eRtc and eVideo to eDone, at most one phase per update.
    // eDone falls to the default case, so nothing more happens although m_Active stays set.
    switch (m_Phase)
    {
    case eIntro:
        if (IsLayer0Finished(*this))
        {
            m_Phase = eMash;
            SwitchFlash(true);
        }
        break;
    case eMash:
        if (m_Mash.Update(*this, RtcEnd::POWER_MASH, dtMs))
        {
            SpawnPulseEffect();
        }
        if (m_Mash.IsComplete(*this))
        {
            FinishMash();
        }
        break;
    case eRtc:
        if (IsLayer0Finished(*this))
        {
            m_Phase = eVideo;
            RtcEnd::StartScreenOverlay(RtcEnd::OVERLAY_MS);
            if (CLevel* level = CLevel::GetInstance())
            {
                level->PlayVideoFullScreen(VIDEO);
            }
        }
        break;
    case eVideo:
        // First asked in the update after the one that started the video. OUTRO has run out by
        // then, so it is the video that is waited for.
        if (IsLayer0Finished(*this) && !GetLevelServices()->IsVideoPlaying())
        {
            GivePower();
        }
        break;
    default:
        break;
    }
}

void CAssetLvl1_2RtcPower::SwitchFlash(bool on) const
{
    // Looked up at each switch instead of being kept as a pointer, so the asset may be gone by the
    // time the flash is turned off.
    CAssetActivable* flash = FindAssetAs<CAssetActivable>(m_FlashAsset);
    if (flash == nullptr)
    {
        return;
    }
    if (on)
    {
        flash->Activate();
        return;
    }
    flash->Deactivate();
}

void CAssetLvl1_2RtcPower::SpawnPulseEffect()
{
    // The id is not kept, since an effect that emits once needs no later stop.
    RtcEffectAtNode(PULSE_EFFECT, *this, PULSE_NODE, true);
}

void CAssetLvl1_2RtcPower::FinishMash()
{
    RtcSound(RtcEnd::POWER_CUT_SOUND);
    // Leaving eMash makes this run once. OUTRO has to replace the finished MASHUP in the same
    // call, or eRtc would take the old animation's end for its own.
    m_Phase = eRtc;
    PlayOnLayer0(*this, OUTRO, false);
    SwitchFlash(false);
    RtcSound(RtcEnd::DONE_SOUND);
    m_Mash.StopSound(RtcEnd::MASH_FADE_MS);
}

void CAssetLvl1_2RtcPower::GivePower()
{
    RtcEnd::StartScreenOverlay(VIDEO_END_OVERLAY_MS);
    // Set in the same call, so that the next update cannot give the power a second time.
    m_Phase = eDone;
    if (CAssetPlayer* player = LevelPlayer())
    {
        player->SetState(PlayerState::Idle);
        player->StopTrailEffect();
        RtcPlacePlayer(*player, PLAYER_AT);
        player->ActiveSuperPower(true, SUPER_POWER);
    }
    PlayOnLayer0(*this, IDLE, false);
    m_Generator.Show(TakeTexture(BROKEN_TEXTURE), BROKEN_TEXTURE);
    // Raises the generator's effect from the GENERATOR_EMISSION set in Init to 1, together with
    // the broken texture.
    SetObjectEffectEmission(m_GeneratorEffect, 1.0f);
}

} // namespace game
