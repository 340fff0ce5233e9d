/*
 * Holds the level 1-2 props: a checkpoint that only gives way to a higher one, glows and webs that
 * react to the player's touch, and a power station charged by pulses. The trigger callbacks set
 * flags or start animations, and the glow's Update decides when a run repeats or ends. Disable and
 * Enable pause and resume the glow and web animations around culling, while the station stops and
 * restarts its sound loop instead. The station's OnPulse counts the charge and, once full,
 * activates the linked objects and shuts the station down.
 */
#include "jx_objects/electro/game_lvl12_props.h"

#include "jx_objects/club_rock/game_club_rock_objects.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_player/record/game_asset_player.h"

#include "kavu/animation/kavu_animation.h"

#include <cmath>
#include <string>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetCheckpointL12);
JX_REGISTER_ASSET_CLASS(CAssetLvl12EggGlow);
JX_REGISTER_ASSET_CLASS(CAssetLvl12FixWeb);
JX_REGISTER_ASSET_CLASS(CAssetLvl12SongWeb);
JX_REGISTER_ASSET_CLASS(CAssetLvl12PowerStation);

u32 LinkLvl12PropClasses()
{
    return s_RegisteredCAssetCheckpointL12 ^ s_RegisteredCAssetLvl12EggGlow ^ s_RegisteredCAssetLvl12FixWeb ^
           s_RegisteredCAssetLvl12SongWeb ^ s_RegisteredCAssetLvl12PowerStation;
}

namespace
{

constexpr u32 kL12CheckpointSound = ('C' << 24) | ('H' << 16) | ('P' << 8) | 'T';
constexpr u32 kL12PlayOnce = 1;
constexpr const char* kL12StationLights[4] = {"green01", "green02", "red01", "red02"};

// Culled with the farthest range, bounds kept up to date.
void SetL12FarCulling(CAsset& asset)
{
    asset.m_NeverCulled = false;
    asset.m_CullingCategories = CAssetManager::CATEGORY_FAR;
}

// A missing animation counts as not paused, so callers may pass the result of a failed lookup.
bool IsL12AnimationPaused(const Kavu::CAnimation* animation)
{
    return animation != nullptr && animation->GetState() == Kavu::CAnimation::STATE_PAUSED;
}

} // namespace

// ---- checkpoint --------------------------------------------------------------------------

void CAssetCheckpointL12::OnTriggerEnter(CContactInfo& contact)
{
    CLevel* level = CLevel::GetInstance();
    if (PlayerOfContact(contact) == nullptr || level == nullptr || level->m_Checkpoint == this)
    {
        return;
    }
    CAssetCheckpointL12* current = AssetAs<CAssetCheckpointL12>(level->m_Checkpoint);
    // Height decides, so falling back through a lower checkpoint keeps the progress made: with the
    // current one at z 20, one at 12 or at 20 itself is refused. A current checkpoint of another
    // class makes the cast null and is replaced whatever its height.
    if (current != nullptr && current->GetWorldPosition().z >= GetWorldPosition().z)
    {
        return;
    }
    ShowActivation();
    level->SetCheckpoint(this);
    m_SoundHandle = level->PlaySoundOnce(kL12CheckpointSound, 1.0f);
}

void CAssetCheckpointL12::ShowActivation()
{
    PlayOnLayer0(*this, LOAD_ANIMATION, false);
}

// ---- egg glow and fixed web ----------------------------------------------------------------

CAssetLvl12Glow::CAssetLvl12Glow(const char* animation, bool holdsPlayer)
    : m_AnimationName(animation), m_HoldsPlayer(holdsPlayer)
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetL12FarCulling(*this);
}

void CAssetLvl12Glow::Init()
{
    m_Glow = ModelAnimation(*this, m_AnimationName);
}

void CAssetLvl12Glow::OnTriggerEnter(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr)
    {
        return;
    }
    if (m_HoldsPlayer)
    {
        // A count rather than a flag, so a player touching two overlapping webs is still held
        // after leaving one. OnTriggerExit must take back exactly what is added here.
        ++player->m_WebCount;
    }
    if (!m_Glowing)
    {
        m_Glowing = true;
        PlayModelAnimation(m_Glow, kL12PlayOnce);
    }
    // Coming back before the run has ended cancels the pending exit, and the glow goes on.
    m_Leaving = false;
}

void CAssetLvl12Glow::OnTriggerExit(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr)
    {
        return;
    }
    if (m_HoldsPlayer)
    {
        --player->m_WebCount;
    }
    // Only a request: the run in progress is played out, and Update ends the glow afterwards.
    m_Leaving = true;
}

void CAssetLvl12Glow::Update(u32 dtMs)
{
    (void)dtMs;
    // A paused run counts as playing; otherwise Update would take it for finished and start it
    // over.
    const bool playing = IsModelAnimationRunning(m_Glow) || IsL12AnimationPaused(m_Glow);
    // Must come before the replay test. When the player has left and the run ends, both flags are
    // cleared here and the test below fails; in the other order the glow would play once more.
    // While the player stays, that test repeats the single run and so makes the loop.
    if (m_Leaving && !playing)
    {
        m_Leaving = false;
        m_Glowing = false;
    }
    if (m_Glowing && !playing)
    {
        PlayModelAnimation(m_Glow, kL12PlayOnce);
    }
}

void CAssetLvl12Glow::PauseGlow()
{
    // A glow that holds the player goes by its m_Glowing flag, the other kind by the real state of
    // its animation. ResumeGlow makes the same distinction, so the two must be changed together.
    const bool pause = m_HoldsPlayer ? m_Glowing : IsModelAnimationRunning(m_Glow);
    if (pause && m_Glow != nullptr)
    {
        m_Glow->Pause();
    }
}

void CAssetLvl12Glow::ResumeGlow()
{
    const bool resume = m_HoldsPlayer ? m_Glowing : IsL12AnimationPaused(m_Glow);
    if (resume && m_Glow != nullptr)
    {
        m_Glow->Resume();
    }
}

void CAssetLvl12Glow::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // The flags are kept while culled, so Enable continues the glow, or its pending end, from
    // where it stopped.
    PauseGlow();
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetLvl12Glow::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ResumeGlow();
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
}

// ---- song web ------------------------------------------------------------------------------

CAssetLvl12SongWeb::CAssetLvl12SongWeb()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetL12FarCulling(*this);
}

// Clamps the level's number to 1..MODELS so that it names an existing model: 0 and -3 both give 1,
// and anything above MODELS gives MODELS. The comparison is made signed, before the cast, since a
// negative number cast first would become huge and end up as MODELS.
u32 CAssetLvl12SongWeb::ModelNumberOf(s32 idDae)
{
    if (idDae < 1)
    {
        return 1;
    }
    return idDae > s32(MODELS) ? MODELS : u32(idDae);
}

void CAssetLvl12SongWeb::Init()
{
    m_SoundCode = SoundCodeSetting(*this, KCRC32::Hash("id_sfx"));
    m_ModelNumber = ModelNumberOf(GetSettingInt(KCRC32::Hash("id_dae"), 1));
    // The same name picks the file and the animation inside it: number 1 loads "web01.dae" and
    // plays "web01".
    const std::string name = "web0" + std::to_string(m_ModelNumber);
    if (CComponentActor* actor = GetActor())
    {
        const std::string path = "common/assets/int_details/lvl12_song_web/" + name + ".dae";
        actor->ReloadModel(path.c_str(), nullptr, CComponentActor::MODEL_RENDER_FLAGS, false);
    }
    // Looked up after the reload, so that the pointer belongs to the model now shown and not to
    // the one it replaced.
    m_Web = ModelAnimation(*this, name.c_str());
}

void CAssetLvl12SongWeb::OnTriggerEnter(CContactInfo& contact)
{
    if (PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    if (m_SoundCode != 0)
    {
        ClubRockSounds().Play(m_SoundCode, 1.0f);
    }
    if (m_Web != nullptr)
    {
        // A touch during a run cuts that run short before the next one is started.
        m_Web->StopNow();
        PlayModelAnimation(m_Web, kL12PlayOnce);
    }
}

void CAssetLvl12SongWeb::Pause()
{
    // Only a running animation is paused, and Resume wakes only a paused one, so a web that has
    // finished stays still when it comes back into view.
    if (IsModelAnimationRunning(m_Web))
    {
        m_Web->Pause();
    }
}

void CAssetLvl12SongWeb::Resume()
{
    if (IsL12AnimationPaused(m_Web))
    {
        m_Web->Resume();
    }
}

void CAssetLvl12SongWeb::Disable(u32 cullCategory)
{
    (void)cullCategory;
    Pause();
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetLvl12SongWeb::Enable(u32 cullCategory)
{
    (void)cullCategory;
    Resume();
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
}

// ---- power station -------------------------------------------------------------------------

CAssetLvl12PowerStation::CAssetLvl12PowerStation()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, true);
}

CAssetLvl12PowerStation::~CAssetLvl12PowerStation()
{
    // The handle goes away with the object, and nothing could stop the loop after that.
    StopLoop();
}

u32 CAssetLvl12PowerStation::DiodeAnimation(u32 progress)
{
    static constexpr u32 diodes[DIODES + 1] = {KCRC32::Hash("diode00"), KCRC32::Hash("diode01"),
                                               KCRC32::Hash("diode02"), KCRC32::Hash("diode03"),
                                               KCRC32::Hash("diode04")};
    // Progress picks the matching entry, so 2 gives "diode02"; anything past DIODES stays on the
    // last entry instead of reading beyond the table.
    return diodes[progress < DIODES ? progress : DIODES];
}

void CAssetLvl12PowerStation::Init()
{
    CAssetPulse::Init();
    m_ToActivate.Resolve(*this, KCRC32::Hash("activable_asset"));
    PlayOnLayer0(*this, RESET_ANIMATION, true);
    m_SoundCode = SoundCodeSetting(*this, KCRC32::Hash("sound_id"));
    const f32 radius = GetSettingFloat(KCRC32::Hash("radius"), 15.0f);
    const f32 height = ClubRockSounds().ListenerHeight();
    // The listener sits above the play plane, so the range is the slanted distance: a height of 20
    // and a radius of 15 give 25. Using the radius alone would make the loop fade out too near, or
    // never be heard when the height is larger.
    m_SoundRadius = std::sqrt(height * height + radius * radius);
    const CComponentActor* actor = GetActor();
    for (u32 i = 0; i < 4; ++i)
    {
        // A light the model lacks is stored as null, which ShowLights skips.
        const bool present =
            actor != nullptr && actor->FindModelNode(KCRC32StringNoCase(kL12StationLights[i])) != nullptr;
        m_Lights[i] = present ? kL12StationLights[i] : nullptr;
    }
}

void CAssetLvl12PowerStation::StartLoop()
{
    // Ends a loop still held, since overwriting its handle would leave it playing with no way to
    // stop it.
    StopLoop();
    if (m_SoundCode != 0)
    {
        m_LoopHandle = ClubRockSounds().PlayLoop3D(m_SoundCode, GetWorldPosition(), m_SoundRadius);
    }
}

void CAssetLvl12PowerStation::StopLoop()
{
    if (m_LoopHandle != 0)
    {
        ClubRockSounds().Stop(m_LoopHandle);
    }
    // Zero stands for "no loop"; Enable relies on it to tell whether one has to be started.
    m_LoopHandle = 0;
}

void CAssetLvl12PowerStation::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    StopLoop();
}

void CAssetLvl12PowerStation::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    // A finished station stays silent when it comes back into view, and a loop already running
    // isn't doubled.
    if (!m_Done && m_LoopHandle == 0)
    {
        StartLoop();
    }
}

void CAssetLvl12PowerStation::Pause()
{
    if (CComponentActor* actor = GetActor())
    {
        actor->PauseAnimation(0);
        actor->PauseAnimation(1);
    }
}

void CAssetLvl12PowerStation::Resume()
{
    if (CComponentActor* actor = GetActor())
    {
        actor->ResumeAnimation(0);
        actor->ResumeAnimation(1);
    }
}

// Lights one green and one red at a time: green01 with red02 when odd, green02 with red01 when
// even. OnBeat alternates the two pairs from step to step.
void CAssetLvl12PowerStation::ShowLights(bool odd)
{
    CComponentActor* actor = GetActor();
    if (actor == nullptr)
    {
        return;
    }
    // green01, green02, red01, red02
    const bool shown[4] = {odd, !odd, !odd, odd};
    for (u32 i = 0; i < 4; ++i)
    {
        if (m_Lights[i] != nullptr)
        {
            actor->SetNodeVisible(m_Lights[i], shown[i]);
        }
    }
}

void CAssetLvl12PowerStation::OnBeat(u32 step)
{
    // Once the station is done the beat leaves the lights alone, so the pair set at the end of
    // OnPulse stays lit.
    if (!m_Done)
    {
        ShowLights((step & 1) != 0);
    }
}

void CAssetLvl12PowerStation::Reset()
{
    m_Progress = 0;
    PlayOnLayer0(*this, RESET_ANIMATION, true);
    ClubRockSounds().Play(RESET_SOUND, 1.0f);
}

void CAssetLvl12PowerStation::OnPulse()
{
    if (m_Done)
    {
        return;
    }
    // A pulse while m_PulseTicks is odd loses the whole charge, not just one step: after two good
    // pulses it takes the progress from 2 back to 0. Only even ticks charge.
    if ((m_PulseTicks & 1) != 0)
    {
        Reset();
        return;
    }
    ClubRockSounds().Play(CHARGE_SOUND, 1.0f);
    ++m_Progress;
    if (CComponentActor* actor = GetActor())
    {
        // Both layers are cleared first, so neither the reset loop nor an earlier diode plays on
        // beside the new one.
        actor->StopAnimation(0, 0);
        actor->StopAnimation(1, 0);
    }
    // Played before the check for a full charge, so the last diode is shown as well.
    PlayOnLayer0(*this, DiodeAnimation(m_Progress), false);
    if (m_Progress < DIODES)
    {
        return;
    }
    // Set before the targets are told, so a pulse sent back by one of them returns at the top
    // instead of charging or activating again.
    m_Done = true;
    m_ToActivate.ForEach<CAssetActivable>([this](CAssetActivable& target) { target.ActivatedBy(this); });
    StopLoop();
    m_Pulsable = false;
    // With its body off, the finished station no longer blocks the way.
    EnableObjectBody(*this, false);
    ShowLights(true);
}

} // namespace game
