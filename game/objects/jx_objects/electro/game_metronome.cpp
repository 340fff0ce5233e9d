/*
 * Keeps a charge that climbs to FULL and shows it through sound, animation, scale and material.
 * OnPulse raises m_Charge and OnPulseTick drains it; both then call ShowBand, which picks the
 * animation and heart amplitude of the new charge. Each Update moves m_DisplayedCharge towards
 * m_Charge for the material fade and scales the heart from the level clock. Reaching FULL runs
 * BecomeFull, which sets m_Activated; from then on the charge no longer changes and beats throw an
 * effect instead of a rumble. Init has to come first, since it finds the nodes, materials, sounds
 * and targets the other methods use.
 */
#include "jx_objects/electro/game_metronome.h"

#include "jx_objects/club_rock/game_club_rock_objects.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/post/game_post_process_manager.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_material_seam.h"

#include <cmath>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetMetronome);

u32 LinkMetronomeClass()
{
    return s_RegisteredCAssetMetronome;
}

namespace
{

constexpr u32 kDiffuseTexture = KCRC32::Hash("DiffuseTexture");
constexpr u32 kFadeLevel = KCRC32::Hash("FadeLevel");
// The order matters: UpdateHeart pairs these with its scales by index, and the third one moves
// against the other two.
constexpr const char* kHeartEntities[3] = {"heart", "artereG", "artereD"};

} // namespace

// Maps a charge to one of five bands: 0 and FULL have their own, and the range between is split at
// 32 and 65. With steps of 25, the charges 25, 50 and 75 land in bands 1, 2 and 3. Bands 0 and 4
// carry no sound code; at full charge BecomeFull starts the activated loop instead.
const CAssetMetronome::SBand& CAssetMetronome::BandOf(u32 charge)
{
    static const SBand bands[5] = {
        {KCRC32::Hash("electric_loader_0"), 0.05f, 0},
        {KCRC32::Hash("electric_loader_1"), 0.1f, StringToFourCC("HEB1")},
        {KCRC32::Hash("electric_loader_2"), 0.2f, StringToFourCC("HEB2")},
        {KCRC32::Hash("electric_loader_3"), 0.3f, StringToFourCC("HEB3")},
        {KCRC32::Hash("electric_loader_4"), 0.4f, 0},
    };
    if (charge == 0)
    {
        return bands[0];
    }
    if (charge >= FULL)
    {
        return bands[4];
    }
    return bands[charge <= 32 ? 1 : (charge <= 65 ? 2 : 3)];
}

CAssetMetronome::CAssetMetronome()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR | CAssetManager::CATEGORY_MIDDLE, true);
}

CAssetMetronome::~CAssetMetronome()
{
    // The loop and the beat effect are held here only as handles, so both are stopped before the
    // handles are lost.
    StopLoop();
    StopObjectEffect(m_BeatEffect);
}

void CAssetMetronome::ResolveTargets(u32 key, CKArray<CAsset*>& targets) const
{
    CKArray<u64> ids;
    ids.Reset(16, MAX_TARGETS);
    GetSettingList(key, ids);
    targets.Reset(ids.GetCount() > 0 ? ids.GetCount() : 1, MAX_TARGETS);
    for (u32 i = 0; i < ids.GetCount(); ++i)
    {
        // A reference that finds nothing may leave an entry without an asset; BecomeFull filters
        // the entries through AssetAs when it uses them.
        targets.PushBack(FindAssetByReference(ids[i]));
    }
}

void CAssetMetronome::Init()
{
    CAssetPulse::Init();
    ResolveTargets(KCRC32::Hash("activable_asset"), m_ToActivate);
    ResolveTargets(KCRC32::Hash("assets_to_deactivate"), m_ToDeactivate);
    m_Gain = GAIN;
    m_Loss = LOSS;
    m_IdleSound = SoundCodeSetting(*this, KCRC32::Hash("sound_id"));
    m_ActivatedSound = SoundCodeSetting(*this, KCRC32::Hash("sound_id_activated"));
    const f32 radius = GetSettingFloat(KCRC32::Hash("radius"), 15.0f);
    const f32 height = ClubRockSounds().ListenerHeight();
    // The radius setting is measured on the ground while the listener sits above it, so the 3D
    // sound needs the slanted distance. A radius of 15 with a listener height of 8 would give 17.
    m_SoundRadius = std::sqrt(height * height + radius * radius);
    m_ActivatedTexture = TakeTexture(TEXTURE);

    CComponentActor* actor = GetActor();
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    if (model != nullptr)
    {
        for (u32 i = 0; i < 3; ++i)
        {
            m_Heart[i] = model->FindEntity(kHeartEntities[i]);
        }
        m_FadeMaterials.Reset();
        for (Kavu::CNode* node : model->GetEntities())
        {
            // Only the first material of each entity is looked at, and it is kept only if it has a
            // FadeLevel setting, so UpdateFade can write without checking again.
            auto* entity = static_cast<Kavu::CEntity*>(node);
            Kavu::IMaterial* material =
                entity->GetMaterialCount() != 0 ? Kavu::FindMaterial(entity->GetMaterial(0)) : nullptr;
            if (material != nullptr && material->GetSettings().FindByHash(kFadeLevel) != nullptr)
            {
                m_FadeMaterials.PushBack(material);
            }
        }
    }
    m_EffectNode = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase("dummy_fx")) : nullptr;
    if (HasLayer0(*this))
    {
        actor->GetLayer(0)->PlayOnLayer(actor->GetAnimationDescription(), BandOf(0).m_Animation, false, 1.0f, 0);
    }
    m_Animation = BandOf(0).m_Animation;
    m_HeartAmplitude = BandOf(0).m_Amplitude;
}

void CAssetMetronome::ComputeBounds()
{
    // Uses the radius worked out in Init; before that it is 0 and the box has no width. The box
    // covers the sound's reach, not just the model.
    m_BoxHalfExtents = CKVector3(m_SoundRadius, 1.0f, m_SoundRadius);
}

void CAssetMetronome::StopLoop()
{
    if (m_LoopHandle != 0)
    {
        ClubRockSounds().Stop(m_LoopHandle);
    }
    m_LoopHandle = 0;
    m_LoopCode = 0;
}

void CAssetMetronome::StartLoop(u32 code)
{
    // Stopping first keeps at most one loop per metronome, as there is a single handle. It also
    // means that code 0 leaves the metronome silent.
    StopLoop();
    if (code == 0)
    {
        return;
    }
    m_LoopHandle = ClubRockSounds().PlayLoop3D(code, GetWorldPosition(), m_SoundRadius);
    m_LoopCode = code;
}

void CAssetMetronome::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    LeaveUpdateList(*this);
    // The flags make sure a registry is left only while joined, so repeated Disable calls, or one
    // after BecomeFull has already left the pulses, do no harm to the membership.
    if (m_InPulses)
    {
        LeavePulses(*this);
        m_InPulses = false;
    }
    if (m_InBeats)
    {
        LeaveBeats(*this);
        m_InBeats = false;
    }
    StopLoop();
}

void CAssetMetronome::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    JoinUpdateList(*this);
    // A full one left the pulse registry for good.
    if (!m_InPulses && !m_Activated)
    {
        JoinPulses(*this);
        m_InPulses = true;
    }
    if (!m_InBeats)
    {
        JoinBeats(*this);
        m_InBeats = true;
    }
    if (m_Activated && m_LoopHandle == 0)
    {
        StartLoop(m_IdleSound);
    }
}

void CAssetMetronome::ShowBand(bool withSound)
{
    const SBand& band = BandOf(m_Charge);
    PlayOnLayer0(*this, band.m_Animation, false);
    m_Animation = band.m_Animation;
    m_HeartAmplitude = band.m_Amplitude;
    if (withSound && band.m_Sound != 0)
    {
        ClubRockSounds().Play(band.m_Sound, 1.0f);
    }
}

void CAssetMetronome::OnPulse()
{
    if (!m_Pulsable)
    {
        return;
    }
    // Restarts the idle loop on each accepted pulse. On the pulse that fills the gauge, BecomeFull
    // replaces it with the activated loop further down.
    StartLoop(m_IdleSound);
    m_Charge += m_Gain;
    // Resetting the count gives the player the full grace period again before draining resumes.
    m_TicksWithoutPulse = 0;
    ShowBand(true);
    if (m_Charge >= FULL)
    {
        BecomeFull();
    }
}

// Runs once, because it clears m_Pulsable and OnPulse returns early from then on. The state is
// settled before the lists are switched, so a target that asks IsActivated during its own call
// already gets true.
void CAssetMetronome::BecomeFull()
{
    m_Pulsable = false;
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
    IPlayerActionHost& host = GetPlayerActionHost();
    if (!host.IsAchievementUnlocked(ACHIEVEMENT))
    {
        host.UnlockAchievement(ACHIEVEMENT);
    }
    StartLoop(m_ActivatedSound);
    if (CPostProcessManager* post = CPostProcessManager::GetInstance())
    {
        post->FlashScreen(false);
    }
    if (CComponentActor* actor = GetActor())
    {
        actor->SetMeshTextureHandle(1, kDiffuseTexture, m_ActivatedTexture);
    }
    m_Charge = FULL;
    if (m_InPulses)
    {
        LeavePulses(*this);
        m_InPulses = false;
    }
    m_Activated = true;
    for (CAsset* asset : m_ToActivate)
    {
        if (CAssetActivable* target = AssetAs<CAssetActivable>(asset))
        {
            target->ActivatedBy(this);
        }
    }
    // Runs after the activations, so an asset named in both lists is told to deactivate last.
    for (CAsset* asset : m_ToDeactivate)
    {
        if (CAssetActivable* target = AssetAs<CAssetActivable>(asset))
        {
            target->Deactivate();
        }
    }
}

void CAssetMetronome::OnPulseTick()
{
    // The count stops at IDLE_TICKS, so once the third tick without a pulse has drained the gauge,
    // every later tick drains it too. From 75 the charge stays put for two ticks, then goes to 50,
    // 25 and 0.
    if (m_TicksWithoutPulse < IDLE_TICKS)
    {
        ++m_TicksWithoutPulse;
    }
    if (m_Activated || m_TicksWithoutPulse < IDLE_TICKS || m_Charge == 0)
    {
        return;
    }
    // The charge is unsigned, so a remainder smaller than the loss goes to 0 rather than wrapping
    // round.
    m_Charge = m_Charge < m_Loss ? 0 : m_Charge - m_Loss;
    ShowBand(false);
}

void CAssetMetronome::OnBeat(u32 step)
{
    (void)step;
    if (m_Activated)
    {
        ThrowBeatEffect();
        return;
    }
    Rumble();
}

void CAssetMetronome::ThrowBeatEffect()
{
    IParticleInstances* instances = GetParticleInstances();
    if (instances == nullptr)
    {
        return;
    }
    Kavu::CNode* root = nullptr;
    m_BeatEffect = instances->CreateInstance(BEAT_EFFECT, CKVector3(0.0f, 0.0f, 0.0f), &root);
    if (m_EffectNode == nullptr || m_BeatEffect == 0)
    {
        return;
    }
    SetObjectEffectEmission(m_BeatEffect, 1.0f);
    if (root != nullptr)
    {
        root->SetParent(m_EffectNode, false);
    }
}

void CAssetMetronome::Rumble()
{
    CAsset* player = LevelPlayer();
    if (player == nullptr)
    {
        return;
    }
    const CKVector3 d = player->GetWorldPosition() - GetWorldPosition();
    const f32 distance = d.Length();
    if (distance >= RUMBLE_DISTANCE)
    {
        // Out of range, a vibration of zero strength is requested instead of none at all.
        GetPlayerActionHost().StartVibration(RUMBLE_MS, 0.0f, 0.0f);
        return;
    }
    // The total strength f falls from 1 at the metronome to 0 at RUMBLE_DISTANCE, and u shares it
    // between the two values by the player's x offset. With the player 10 away along positive x, f
    // and u are both 0.5, giving 0.375 and 0.125. As the x offset never exceeds the distance,
    // neither value goes negative.
    const f32 f = 1.0f - distance / RUMBLE_DISTANCE;
    const f32 u = d.x / RUMBLE_DISTANCE;
    GetPlayerActionHost().StartVibration(RUMBLE_MS, f * (1.0f + u) / 2.0f, f * (1.0f - u) / 2.0f);
}

void CAssetMetronome::Update(u32 dtMs)
{
    UpdateDisplayedCharge(dtMs);
    UpdateFade();
    UpdateHeart();
}

void CAssetMetronome::UpdateDisplayedCharge(u32 dtMs)
{
    // The shown charge moves one unit per 10 ms and stops exactly at the target. Falling from 50
    // to 25 with 160 ms updates, it goes to 34, then 18 is raised to 25.
    const u32 step = dtMs / 10;
    if (m_DisplayedCharge < m_Charge)
    {
        m_DisplayedCharge = std::min(m_DisplayedCharge + step, m_Charge);
        return;
    }
    if (m_DisplayedCharge > m_Charge)
    {
        m_DisplayedCharge = m_DisplayedCharge < step ? 0 : m_DisplayedCharge - step;
        m_DisplayedCharge = std::max(m_DisplayedCharge, m_Charge);
    }
}

void CAssetMetronome::UpdateFade()
{
    const f32 level = f32(m_DisplayedCharge) / 100.0f;
    for (Kavu::IMaterial* material : m_FadeMaterials)
    {
        material->GetSettings().SetFloat(kFadeLevel, level);
        material->MarkChanged();
    }
}

f32 CAssetMetronome::HeartScale(u32 beatMs, f32 amplitude)
{
    if (beatMs > 450)
    {
        return 1.0f + amplitude * f32(beatMs - 450) / 49.0f;
    }
    if (beatMs < 50)
    {
        return 1.0f + amplitude - amplitude * f32(beatMs) / 50.0f;
    }
    return 1.0f;
}

void CAssetMetronome::UpdateHeart()
{
    const CBeatClock* clock = RunningLevelClock();
    // Without a running clock the position counts as 0, which holds the heart at its peak scale.
    m_HeartScale = HeartScale(clock != nullptr ? clock->GetBeatPosition() : 0, m_HeartAmplitude);
    // The third part shrinks as the others swell: it is 1.4 when they are at 1, and 1 when they
    // are at 1.4.
    const f32 scales[3] = {m_HeartScale, m_HeartScale, 2.4f - m_HeartScale};
    for (u32 i = 0; i < 3; ++i)
    {
        if (m_Heart[i] != nullptr)
        {
            m_Heart[i]->GetLocalTransformer().SetScale(CKVector3(scales[i], scales[i], scales[i]));
            m_Heart[i]->SetTransformDirty();
        }
    }
}

} // namespace game
