/*
 * Runs a rhythm puzzle built from light cones, a one-shot machine, a loader and a cameraman who
 * blocks the way. Init resolves the settings and the "activable_asset" references, and Enable and
 * Disable then join and leave the beat, pulse and update lists as culling changes. In the loader,
 * OnPulse lights the current spot when the pulse fits the beat mask, and OnPulseTick then judges
 * the beat, advances m_Progress and either fails the attempt or calls Complete. Success activates
 * the targets, returns the spots to their own beat masks and moves the cameraman away. Failure
 * switches the spots off and tells the cameraman. OnPulse must run before the tick of its beat,
 * because the tick consumes m_Pulsed.
 */
#include "jx_objects/first/game_spot_objects.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"
#include "jx_assets/rtc/game_rtc_player.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/game/game.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/render/game_renderer.h"

#include "jx_platform/sound/jx_sound_world_xa2.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include "jx_core/names/jx_crc32.h"

#include <cmath>
#include <cstdio>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetActivatingSpot);
JX_REGISTER_ASSET_CLASS(CAssetSpotMachine);

// Reads both registration values. A reference to this function makes a linker pull this object out
// of a static library, and the two registrations above come with it.
u32 LinkSpotObjectClasses()
{
    return s_RegisteredCAssetActivatingSpot ^ s_RegisteredCAssetSpotMachine;
}

namespace
{

// RGBA values for the loader's neon: red on failure, green on completion, and white once a flash
// has run out.
constexpr f32 kSpotNeonFailure[4] = {1.0f, 0.247f, 0.11f, 1.0f};
constexpr f32 kSpotNeonSuccess[4] = {0.603f, 1.0f, 0.137f, 1.0f};
constexpr f32 kSpotNeonReset[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The level's window beat counter (the beat whose pulse tick ran last).
u32 SpotWindowBeat()
{
    // Without a running level clock the beat reads as 0, so callers can take a modulo without a
    // check of their own.
    CBeatClock* clock = RunningLevelClock();
    return clock != nullptr ? u32(clock->GetTickedBeat()) : 0;
}

// The "activable_asset" references of the instance, one entry per id; an
// id that names no asset, or an asset that cannot be activated, leaves a
// null entry (users skip them).
void SpotReadActivables(const CAsset& owner, CKArray<CAsset*>& targets)
{
    CObjectAssetList list;
    list.Resolve(owner, KCRC32::Hash("activable_asset"));
    targets.ResetWithCount(list.GetCount(), list.GetCount(), list.GetCount());
    for (u32 i = 0; i < list.GetCount(); ++i)
    {
        targets[i] = AssetAs<CAssetActivable>(list.Get(i));
    }
}

// The range of a positional loop heard 30 units beside the listener.
f32 SpotStandardLoopRange()
{
    CKSoundWorldXA2* world = ObjectSoundWorld();
    const f32 h = world != nullptr ? world->GetListenerHeight() : 0.0f;
    // Pythagoras over the listener height and a sideways offset of 30 (900 is 30 squared). A
    // height of 40 gives sqrt(1600 + 900) = 50; without a sound world the range is 30.
    return std::sqrt(h * h + 900.0f);
}

} // namespace

// ---- activating spot ----------------------------------------------------------------

CAssetActivatingSpot::CAssetActivatingSpot()
{
    SetActor(AddComponent<CComponentActor>());
    m_NeverCulled = false;
    m_CullingCategories = 1;
    m_RefreshBoundsBeforeCulling = false;
    m_OnUpdateList = false;
}

CAssetActivatingSpot::~CAssetActivatingSpot()
{
    // The spot owns its cone light. Clearing the pointer afterwards keeps the other methods' null
    // checks valid.
    if (m_Light != nullptr)
    {
        m_Light->Destroy();
        m_Light = nullptr;
    }
}

void CAssetActivatingSpot::Init()
{
    CAssetActivable::Init();
    static const char* const kComponents[4] = {"r", "g", "b", "alpha"};
    char name[16];
    for (u32 c = 0; c < COLOR_COUNT; ++c)
    {
        for (u32 k = 0; k < 4; ++k)
        {
            // Builds the setting names "r0", "g0", "b0", "alpha0", then "r1" and so on. Each is an
            // integer channel scaled by 255, and a missing one defaults to 255, which becomes 1.0.
            std::snprintf(name, sizeof name, "%s%u", kComponents[k], c);
            m_Colors[c][k] = f32(GetSettingInt(KCRC32StringNoCase(name), 255)) / 255.0f;
        }
    }
    m_Active = GetSettingBool(KCRC32StringNoCase("active_at_start"), false);

    const CKVector3 at = GetLocalPosition();
    const CKVector3 euler = QuaternionToEuler(GetPlacedRotation());
    const f32 cone = GetSettingFloat(KCRC32StringNoCase("cone_degree"), 26.0f);
    const f32 range = GetSettingFloat(KCRC32StringNoCase("distance"), 45.0f);
    CRenderer* renderer = CRenderer::GetInstance();
    CShadow2DLightManager* lights = renderer != nullptr ? renderer->GetLightManagerA() : nullptr;
    // The null check on m_Light keeps a repeated Init from creating a second light. Without a
    // renderer or light manager the spot stays without a light, and the light methods below then
    // do nothing.
    if (lights != nullptr && m_Light == nullptr)
    {
        // The ray count grows with the cone angle at 256 rays per 180 degrees, cut to a whole
        // number. The default 26 degrees gives 36 rays; a 1 degree cone would give 1 and is raised
        // to the minimum of 2.
        const s32 rays = s32(cone / 180.0f * 256.0f);
        // Converts the yaw from radians to degrees and turns it by a quarter circle: a yaw of 0
        // becomes -90, and a yaw of pi/2 becomes 0.
        const f32 direction = euler.y * 180.0f / 3.14159265f - 90.0f;
        m_Light = new CShadow2DConeLight(lights, rays < 2 ? 2 : rays, m_Colors[0], range, at.x, at.z, direction, cone);
    }
    CComponentActor* actor = GetActor();
    m_EffectNode = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase("dummy_fx")) : nullptr;
    // Has to follow the creation of the light, since SwitchLight has no effect while m_Light is
    // null.
    if (!m_Active)
    {
        SwitchLight(false);
    }
}

// Changes only the light itself. m_Active and m_Lit are left to the callers, so culling can hide
// the light without losing the spot's state.
void CAssetActivatingSpot::SwitchLight(bool on)
{
    if (m_Light != nullptr)
    {
        m_Light->SetEnabled(on);
    }
}

void CAssetActivatingSpot::SetColorIndex(u32 index)
{
    // An index outside the colour table is ignored and the light keeps its colour, which is entry
    // 0 after Init.
    if (m_Light == nullptr || index >= COLOR_COUNT)
    {
        return;
    }
    m_Light->SetColor(m_Colors[index]);
}

// Blinks an active spot by its 16-step mask; step 18, for example, reads entry 2. While
// m_BeatDriven is false the mask is ignored and the light stays as Activate left it, which the
// loader uses to hold solved spots steady.
void CAssetActivatingSpot::OnBeat(u32 step)
{
    if (!m_Active || !m_BeatDriven)
    {
        return;
    }
    const bool want = m_BeatMask[step & 15];
    if (want == m_Lit)
    {
        return;
    }
    // m_Lit is recorded even when the spot is culled and the light is left alone, so Enable can
    // restore the right state later.
    m_Lit = want;
    if (!m_Culled)
    {
        SwitchLight(want);
    }
}

// Lights the spot at once, without waiting for a mask step, and removes the hint effect the loader
// may have attached. A second call while active does nothing.
void CAssetActivatingSpot::Activate()
{
    if (m_Active)
    {
        return;
    }
    m_Active = true;
    SwitchLight(true);
    StopSpotlightEffect();
}

void CAssetActivatingSpot::Deactivate()
{
    if (!m_Active)
    {
        return;
    }
    m_Active = false;
    SwitchLight(false);
}

void CAssetActivatingSpot::AttachSpotlightEffect()
{
    Kavu::CParticleSystemManager* particles = Kavu::CParticleSystemManager::GetInstance();
    if (particles == nullptr)
    {
        return;
    }
    const CKVector3 zero(0.0f, 0.0f, 0.0f);
    // Created at the origin, then parented to the "dummy_fx" node found in Init. If the model has
    // no such node the effect keeps its own root.
    m_EffectInstance = particles->CreateInstanceByKey(Kavu::CParticleSystemManager::KeyOf("spotlight"), &zero);
    Kavu::CActorParticleSystemPyro* effect = particles->GetInstance(m_EffectInstance);
    Kavu::CNode* root = effect != nullptr ? effect->GetRoot() : nullptr;
    if (root != nullptr && m_EffectNode != nullptr)
    {
        root->SetParent(m_EffectNode, false);
    }
}

void CAssetActivatingSpot::StopSpotlightEffect()
{
    StopObjectEffect(m_EffectInstance);
    // Clearing the handle keeps later Pause and Resume calls from looking up an effect that has
    // been stopped.
    m_EffectInstance = 0;
}

void CAssetActivatingSpot::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinBeats(*this);
    // Both flags are needed: an inactive spot stays dark, and an active one in a dark mask step
    // waits for OnBeat to light it.
    if (m_Active && m_Lit)
    {
        SwitchLight(true);
    }
    ShowObjectModel(*this, true);
}

void CAssetActivatingSpot::Disable(u32 cullCategory)
{
    (void)cullCategory;
    LeaveBeats(*this);
    ShowObjectModel(*this, false);
    // Turns off the light but keeps m_Active and m_Lit, from which Enable restores it.
    SwitchLight(false);
}

void CAssetActivatingSpot::ComputeBounds()
{
    if (m_Light == nullptr)
    {
        return;
    }
    CShadow2DLightManager* lights = m_Light->GetManager();
    // The light's radius is divided by the manager's scale to size the culling box. A radius of 90
    // with a scale of 2 gives half extents of 45 in x and z. A missing manager or a scale of zero
    // or less counts as 1, which avoids a division by zero.
    const f32 scale = lights != nullptr && lights->GetRadiusScale() > 0.0f ? lights->GetRadiusScale() : 1.0f;
    const f32 r = m_Light->GetRadius() / scale;
    m_BoxHalfExtents = CKVector3(r, 1.0f, r);
}

void CAssetActivatingSpot::Pause()
{
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_EffectInstance);
    // Only the first emitter is paused, and Resume restarts that same one. The checks cover an
    // effect that no longer exists or has no emitters.
    if (effect != nullptr && !effect->GetEmitters().empty() && effect->GetEmitters()[0] != nullptr)
    {
        effect->GetEmitters()[0]->Deactivate();
    }
}

void CAssetActivatingSpot::Resume()
{
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_EffectInstance);
    if (effect != nullptr && !effect->GetEmitters().empty() && effect->GetEmitters()[0] != nullptr)
    {
        effect->GetEmitters()[0]->Start();
    }
}

// ---- spot machine -------------------------------------------------------------------

CAssetSpotMachine::CAssetSpotMachine()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_NeverCulled = false;
    m_CullingCategories = 1;
    m_RefreshBoundsBeforeCulling = false;
    m_StaticBody = true;
    m_OnUpdateList = false;
}

void CAssetSpotMachine::Init()
{
    CAssetPulse::Init();
    SpotReadActivables(*this, m_Targets);
    m_Loop.m_Code = LOOP_SOUND;
    m_Loop.m_Range = SpotStandardLoopRange();
    PlayOnLayer0(*this, KCRC32StringNoCase("off"), true);
}

// Works once: m_Started is set before the targets are called and is not cleared here, so further
// pulses are ignored. Targets receive ActivatedBy with this machine as the source, and null
// entries are skipped.
void CAssetSpotMachine::OnPulse()
{
    if (m_Started)
    {
        return;
    }
    m_Started = true;
    for (u32 i = 0; i < m_Targets.GetCount(); ++i)
    {
        if (CAssetActivable* target = AssetAs<CAssetActivable>(m_Targets[i]))
        {
            target->ActivatedBy(this);
        }
    }
    PlayOnLayer0(*this, KCRC32StringNoCase("on"), true);
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
    m_Loop.Restart(GetLocalPosition());
}

void CAssetSpotMachine::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    // Disable stops the layer, so the animation is chosen again from m_Started.
    PlayOnLayer0(*this, KCRC32StringNoCase(m_Started ? "on" : "off"), true);
    JoinUpdateList(*this);
    JoinPulses(*this);
    JoinBeats(*this);
    // Brings the loop back for a machine that was started earlier, and leaves it alone if it still
    // has a handle.
    if (m_Started && m_Loop.m_Handle == 0)
    {
        m_Loop.Restart(GetLocalPosition());
    }
}

void CAssetSpotMachine::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    StopLayer0(*this);
    LeaveUpdateList(*this);
    LeavePulses(*this);
    LeaveBeats(*this);
    m_Loop.Stop();
}

void CAssetSpotMachine::Pause()
{
    if (!m_Culled)
    {
        PauseLayer0(*this);
    }
}

void CAssetSpotMachine::Resume()
{
    if (!m_Culled)
    {
        ResumeLayer0(*this);
    }
}

// ---- loader spot --------------------------------------------------------------------

CAssetLoaderActivatingSpot::CAssetLoaderActivatingSpot()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_NeverCulled = false;
    m_CullingCategories = 1;
    m_RefreshBoundsBeforeCulling = false;
    m_StaticBody = true;
}

void CAssetLoaderActivatingSpot::Init()
{
    CAssetPulse::Init();
    SpotReadActivables(*this, m_Targets);
    // Sized for the case where every target is a spot, with at least one slot even when there are
    // no targets.
    m_Spots.Reset(m_Targets.GetCount() != 0 ? m_Targets.GetCount() : 1,
                  m_Targets.GetCount() != 0 ? m_Targets.GetCount() : 1);
    for (u32 i = 0; i < m_Targets.GetCount(); ++i)
    {
        CAsset* target = m_Targets[i];
        if (target == nullptr)
        {
            continue;
        }
        // Sorts the targets by class. m_Spots keeps the order of the references, which is the
        // order the player must light them in; if several cameramen are listed, the last one is
        // used. m_Targets still holds everything for Complete.
        if (target->IsA(CAssetCameraman::CLASS_ID))
        {
            m_Cameraman = static_cast<CAssetCameraman*>(target);
        }
        else if (target->IsA(CAssetActivatingSpot::CLASS_ID))
        {
            m_Spots.PushBack(static_cast<CAssetActivatingSpot*>(target));
        }
    }
    m_Sound = StringToFourCC(GetSettingString(KCRC32::Hash("id_sfx"), ""));

    CComponentActor* actor = GetActor();
    if (Kavu::CNode* root = actor != nullptr ? actor->GetModelRoot() : nullptr)
    {
        root->GetLocalTransformer().SetScale(CKVector3(2.0f, 2.0f, 2.0f));
        root->SetTransformDirty();
    }
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    auto* neon = model != nullptr ? static_cast<Kavu::CEntity*>(model->FindEntity("neon")) : nullptr;
    // The neon colour is driven through the first material of the "neon" entity. A model without
    // it leaves m_Neon null, and SetNeonColor then only stores the colour.
    m_Neon = neon != nullptr && neon->GetMaterialCount() != 0 ? Kavu::FindMaterial(neon->GetMaterial(0)) : nullptr;
}

void CAssetLoaderActivatingSpot::SetNeonColor(const f32 (&colour)[4])
{
    for (u32 i = 0; i < 4; ++i)
    {
        m_NeonColor[i] = colour[i];
    }
    if (m_Neon != nullptr)
    {
        m_Neon->GetSettings().SetVector4(KCRC32::Hash("DiffuseColor"), colour[0], colour[1], colour[2], colour[3]);
    }
}

// Vibrates with a strength that falls linearly from the loader to RUMBLE_DISTANCE, where it
// reaches zero. The early return keeps k above 0 and pan between -1 and 1, so neither motor value
// can be negative.
void CAssetLoaderActivatingSpot::Rumble()
{
    CAsset* player = LevelPlayer();
    CInputManager* input = CInputManager::GetInstance();
    if (player == nullptr || input == nullptr)
    {
        return;
    }
    const CKVector3 p = player->GetWorldPosition();
    const CKVector3 own = GetWorldPosition();
    const f32 dx = p.x - own.x;
    const f32 dy = p.y - own.y;
    const f32 dz = p.z - own.z;
    const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d >= RUMBLE_DISTANCE)
    {
        return;
    }
    const f32 k = 1.0f - d / RUMBLE_DISTANCE;
    const f32 pan = dx / RUMBLE_DISTANCE;
    // The two values add up to k, and the x offset shifts the split. At the loader both are 0.5;
    // half the distance away along +x, k and pan are 0.5, giving 0.375 and 0.125.
    input->StartVibration(RUMBLE_MS, k * (1.0f + pan) / 2.0f, k * (1.0f - pan) / 2.0f);
}

void CAssetLoaderActivatingSpot::OnBeat(u32 step)
{
    if (m_Done)
    {
        return;
    }
    if (m_BeatMask[step & 15])
    {
        Rumble();
    }
    // Stopped first so that the next "pulse" starts from its beginning on consecutive pattern
    // beats.
    StopLayer0(*this);
    if (!m_BeatMask[step % CYCLE_STEPS])
    {
        PlayOnLayer0(*this, KCRC32StringNoCase("off"), true);
        return;
    }
    PlayOnLayer0(*this, KCRC32StringNoCase("pulse"), false);
    // Marks the spot whose turn it is with the hint effect, unless it is already lit. Its Activate
    // call removes the effect again.
    if (m_Progress < m_Spots.GetCount() && m_Spots[m_Progress] != nullptr && !m_Spots[m_Progress]->IsActive())
    {
        m_Spots[m_Progress]->AttachSpotlightEffect();
    }
}

// A pulse counts for the coming beat, hence the + 1: if beat 6 was the last one ticked, the pulse
// is tested against beat 7. A pulse off the pattern lights nothing, but m_Pulsed stays set and the
// next OnPulseTick turns it into a failure.
void CAssetLoaderActivatingSpot::OnPulse()
{
    m_Pulsed = true;
    m_BeatIndex = (SpotWindowBeat() + 1) % CYCLE_STEPS;
    if (m_Progress >= m_Spots.GetCount() || !m_BeatMask[m_BeatIndex])
    {
        return;
    }
    CAssetActivatingSpot* spot = m_Spots[m_Progress];
    if (spot != nullptr && !spot->IsActive())
    {
        // Taken off its own mask so the spot stays lit without blinking until Complete hands it
        // back.
        spot->SetBeatDriven(false);
        spot->Activate();
    }
}

// Judges the beat that has just closed. The order matters: progress moves first, a wrong pulse
// then clears the spots, and only after that are the spots tested for completion.
void CAssetLoaderActivatingSpot::OnPulseTick()
{
    if (m_Done)
    {
        return;
    }
    m_BeatIndex = SpotWindowBeat() % CYCLE_STEPS;
    const bool patternBeat = m_BeatMask[m_BeatIndex];
    if (patternBeat && m_Spots.GetCount() != 0)
    {
        // Every pattern beat moves on, whether or not the player pulsed, and stops at the last
        // spot: with three spots the index runs 0, 1, 2, 2. A missed spot therefore has to wait
        // for the next cycle.
        m_Progress = m_Progress + 1 < m_Spots.GetCount() ? m_Progress + 1 : m_Spots.GetCount() - 1;
    }
    // Only a pulse on a beat outside the pattern fails. Staying silent on a pattern beat costs
    // that spot's turn but leaves the lit spots on.
    if (m_Pulsed && !patternBeat)
    {
        for (u32 i = 0; i < m_Spots.GetCount(); ++i)
        {
            m_Spots[i]->Deactivate();
        }
        if (m_Cameraman != nullptr)
        {
            m_Cameraman->OnLoaderFailed();
        }
        SetNeonColor(kSpotNeonFailure);
        // The red shows for the whole flash, whatever the last flash left.
        m_FlashPending = true;
        m_FlashTime = 0;
    }
    // Recomputed on each tick from the spots themselves. An empty list passes, so a loader without
    // spots completes on its first tick.
    m_AllSpotsOn = true;
    for (u32 i = 0; i < m_Spots.GetCount(); ++i)
    {
        m_AllSpotsOn = m_AllSpotsOn && m_Spots[i]->IsActive();
    }
    char line[32];
    std::snprintf(line, sizeof line, "Current Beat = %u", m_BeatIndex);
    if (CGame* game = CGame::GetInstance())
    {
        game->AddDebugLine(line);
    }
    // Cleared before the completion return, so one pulse is judged by one tick only.
    m_Pulsed = false;
    if (m_AllSpotsOn)
    {
        Complete();
        return;
    }
    // The last step of the cycle starts again at the first spot. Spots already lit remain lit, so
    // the set can be filled over several cycles as long as no wrong pulse comes.
    if (m_BeatIndex == CYCLE_STEPS - 1)
    {
        m_Progress = 0;
        m_FlashPending = true;
        m_FlashTime = 0;
    }
}

// Called from OnPulseTick once all spots are on. Setting m_Done ends the work of OnBeat and
// OnPulseTick, so this runs once.
void CAssetLoaderActivatingSpot::Complete()
{
    m_Pulsable = false;
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
    for (u32 i = 0; i < m_Targets.GetCount(); ++i)
    {
        if (CAssetActivable* target = AssetAs<CAssetActivable>(m_Targets[i]))
        {
            // Spots that are already active return early from Activate. For the cameraman this
            // only sets his active flag; his movement comes from MoveAway below.
            target->Activate();
        }
    }
    for (u32 i = 0; i < m_Spots.GetCount(); ++i)
    {
        m_Spots[i]->SetBeatDriven(true);
    }
    CAudioManager* audio = CAudioManager::GetInstance();
    // A sound code of 0 means no sound. The handle is kept so that Pause and Resume can reach the
    // sound.
    if (m_Sound != 0 && audio != nullptr)
    {
        m_SoundHandle = audio->PlaySfx(m_Sound, 1.0f);
    }
    m_Done = true;
    SetNeonColor(kSpotNeonSuccess);
    if (m_Cameraman != nullptr)
    {
        m_Cameraman->MoveAway();
    }
}

// Counts the time since the flash was armed and puts the neon back to white once it exceeds
// FLASH_MS. A new failure or cycle end resets the count, which prolongs the current flash.
void CAssetLoaderActivatingSpot::Update(u32 dtMs)
{
    if (!m_FlashPending)
    {
        return;
    }
    m_FlashTime += dtMs;
    if (m_FlashTime > FLASH_MS)
    {
        SetNeonColor(kSpotNeonReset);
        m_FlashPending = false;
    }
}

void CAssetLoaderActivatingSpot::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinBeats(*this);
    JoinPulses(*this);
    JoinUpdateList(*this);
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    // Disable pauses the layer rather than stopping it, so the animation continues from where it
    // was.
    ResumeLayer0(*this);
    // The beat went on while the loader was culled, so the index is taken afresh from the clock.
    m_BeatIndex = SpotWindowBeat() % CYCLE_STEPS;
}

void CAssetLoaderActivatingSpot::Disable(u32 cullCategory)
{
    (void)cullCategory;
    LeaveBeats(*this);
    LeavePulses(*this);
    LeaveUpdateList(*this);
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    PauseLayer0(*this);
}

void CAssetLoaderActivatingSpot::Pause()
{
    if (m_Culled)
    {
        return;
    }
    PauseLayer0(*this);
    PauseObjectSound(m_SoundHandle, true);
}

void CAssetLoaderActivatingSpot::Resume()
{
    if (m_Culled)
    {
        return;
    }
    ResumeLayer0(*this);
    PauseObjectSound(m_SoundHandle, false);
}

// ---- cameraman ----------------------------------------------------------------------

CAssetCameraman::CAssetCameraman()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_NeverCulled = false;
    m_CullingCategories = 1;
    m_RefreshBoundsBeforeCulling = false;
    m_StaticBody = true;
}

void CAssetCameraman::Play(const char* animation, bool loop, s32 startMs)
{
    PlayOnLayer0(*this, KCRC32StringNoCase(animation), loop, startMs);
}

void CAssetCameraman::Init()
{
    LeaveBeats(*this);
    Play("idle", true);
    // Zero selects the "descent" animations and any other value the "up" ones. The value is
    // narrowed to 8 bits, so 256 would count as 0.
    m_MoveDirection = u8(GetSettingInt(KCRC32::Hash("move_end_index"), 0));
}

void CAssetCameraman::Update(u32 dtMs)
{
    (void)dtMs;
    CComponentActor* actor = GetActor();
    // Polled each update so that one-shot animations fall back to an idle: "noway" and "fail" to
    // "idle", "up" and "descent" to the idle of the place he moved to. A missing actor counts as
    // finished.
    const bool finished = actor == nullptr || actor->IsAnimationFinished(0);
    if (!finished)
    {
        return;
    }
    if (m_Moved)
    {
        Play(m_MoveDirection != 0 ? "up_idle" : "descent_idle", true);
        return;
    }
    Play("idle", true);
}

// Turns the player back while the cameraman is still in the way: the player is put into the run
// state, trail and motion are stopped, and the refusal sequence plays if the level has a cut scene
// player. After MoveAway contacts have no effect.
void CAssetCameraman::OnTriggerEnter(CContactInfo& contact)
{
    CAssetPlayer* player = m_Moved ? nullptr : PlayerOfContact(contact);
    if (player == nullptr)
    {
        return;
    }
    Play("noway", false);
    player->SetState(PlayerState::Run);
    player->StopTrailEffect();
    player->StopMotion();
    CLevel* level = CLevel::GetInstance();
    if (CRTCPlayer* cutScenes = level != nullptr ? level->GetCutScenePlayer() : nullptr)
    {
        cutScenes->Play(NOWAY_SEQUENCE);
    }
    // Makes OnLoaderFailed skip its next call, so the "noway" animation is not replaced by "fail".
    m_JustRefused = true;
}

void CAssetCameraman::Activate()
{
    if (!m_Active)
    {
        m_Active = true;
    }
}

void CAssetCameraman::MoveAway()
{
    Play(m_MoveDirection != 0 ? "up" : "descent", false);
    // Set as the move starts, not when it ends, so the trigger lets the player through during the
    // animation.
    m_Moved = true;
}

// The refusal flag covers one failure only; the one after it plays "fail" as usual.
void CAssetCameraman::OnLoaderFailed()
{
    if (m_JustRefused)
    {
        m_JustRefused = false;
        return;
    }
    Play("fail", false);
}

void CAssetCameraman::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    JoinUpdateList(*this);
    if (m_Moved)
    {
        // Out of the way he stays out of the way.
        Play(m_MoveDirection != 0 ? "up_idle" : "descent_idle", true);
        return;
    }
    CBeatClock* clock = RunningLevelClock();
    // Starts the idle at the clock's beat position, so it is in step with the music when he comes
    // back into view.
    Play("idle", true, clock != nullptr ? s32(clock->GetBeatPosition()) : 0);
}

void CAssetCameraman::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    StopLayer0(*this);
    EnableObjectTrigger(*this, false);
    LeaveUpdateList(*this);
}

void CAssetCameraman::Pause()
{
    PauseLayer0(*this);
}

void CAssetCameraman::Resume()
{
    ResumeLayer0(*this);
}

} // namespace game
