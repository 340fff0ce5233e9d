/*
 * Runs a rhythm puzzle in which the player has to be inside triggers on their marked beats. Each
 * trigger finds its system in Start and registers with it; on a marked beat with the player
 * inside, it validates itself and reports to the system. The system compares its count with the
 * required number on the pulse tick, and either finishes every registered trigger and activates
 * its targets, or carries out a requested reset. Its validation sound waits for the next beat.
 * Membership flags on both sides keep culling from joining or leaving the beat and pulse
 * registries twice.
 */
#include "jx_objects/remaining/game_stick_player_sound.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/settings/game_settings.h"

#include "jx_player/actions/game_player_actions.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetStickPlayerSoundTrigger);
JX_REGISTER_ASSET_CLASS(CAssetStickPlayerSoundSystem);

u32 LinkStickPlayerSoundClasses()
{
    return s_RegisteredCAssetStickPlayerSoundTrigger ^ s_RegisteredCAssetStickPlayerSoundSystem;
}

namespace
{

constexpr const char* kGlowEntity = "glow";
constexpr u32 kWarmupAnimation = KCRC32::Hash("warmup");
constexpr u32 kPlayAnimation = KCRC32::Hash("play");

// Missing settings count as not being in time attack, so the speed changes guarded by this test
// still apply.
bool InTimeAttack()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr && settings->m_GameMode == eGameModeTimeAttack;
}

} // namespace

// ---- trigger --------------------------------------------------------------------------

CAssetStickPlayerSoundTrigger::CAssetStickPlayerSoundTrigger()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
    m_RefreshBoundsBeforeCulling = true;
    m_OnUpdateList = true;
    m_StaticBody = true;
}

void CAssetStickPlayerSoundTrigger::Start()
{
    CAssetRhythmic::Init();
    m_System =
        FindAssetAs<CAssetStickPlayerSoundSystem>(GetSettingId(KCRC32StringNoCase("stick_player_sound_trigger")));
    // A refused trigger drops its system, since one that is not in the list would never get the
    // system's Reset or Finish. It then validates on its own, as every use of m_System allows for
    // null.
    if (m_System != nullptr && !m_System->AddTrigger(this))
    {
        m_System = nullptr;
    }
    m_SoundCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
    m_NeedReset = GetSettingBool(KCRC32StringNoCase("need_reset"), false);
    m_FirstStick = GetSettingBool(KCRC32StringNoCase("first_stick"), false);
    m_SpeedFactor = GetSettingFloat(KCRC32StringNoCase("slowdown_ratio"), 0.25f);
    m_Loop.m_Code = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx_loop"));
    m_Loop.m_Range = ObjectLoopRange(GetSettingFloat(KCRC32StringNoCase("radius"), 1.0f));
    const CComponentActor* actor = GetActor();
    m_GlowEntity = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(kGlowEntity)) : nullptr;
    ShowGlow(false);
    RestartSound();
}

void CAssetStickPlayerSoundTrigger::ShowGlow(bool shown)
{
    // Recorded even when the model has no glow node, so the flag tells the wanted state and not
    // what is visible.
    m_GlowShown = shown;
    if (m_GlowEntity != nullptr)
    {
        // The actor needs no null test here: m_GlowEntity is only found through an actor.
        GetActor()->SetNodeVisible(kGlowEntity, shown);
    }
}

void CAssetStickPlayerSoundTrigger::PlayOnLayer1(const char* name, s32 startMs)
{
    if (CComponentActor* actor = GetActor())
    {
        // The glow animations have layer 1 to themselves, so stopping "warmup" or "play" on layer
        // 0 does not cut them.
        actor->PlayAnimation(1, KCRC32StringNoCase(name), false, 1.0f, startMs);
    }
}

void CAssetStickPlayerSoundTrigger::SetPlayerSpeed(f32 factor) const
{
    CAssetPlayer* player = LevelPlayer();
    if (player != nullptr && !InTimeAttack())
    {
        player->m_SpeedFactor = factor;
    }
}

void CAssetStickPlayerSoundTrigger::HoldPlayer(CAssetPlayer& player)
{
    // A dash is broken off in every mode, including time attack, where the speed factor is left
    // alone.
    if (player.GetState() == PlayerState::Dash)
    {
        player.SetState(PlayerState::Fall);
        player.StopTrailEffect();
        player.CancelDash();
    }
    if (!InTimeAttack())
    {
        player.m_SpeedFactor = m_SpeedFactor;
    }
}

void CAssetStickPlayerSoundTrigger::ReleasePlayer(CAssetPlayer& player)
{
    player.m_FeverLevel = 1.0f;
    if (!InTimeAttack())
    {
        player.m_SpeedFactor = 1.0f;
    }
}

void CAssetStickPlayerSoundTrigger::OnTriggerEnter(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr)
    {
        return;
    }
    // Held only between its beats: entering just before a marked beat lets
    // the player through at full speed.
    if (!m_Finished && m_FirstStick && !IsMarked(m_CurrentStep + 1u))
    {
        // With step 4 marked, a player entering at step 2 is held and OnBeat restores full speed
        // on 4; one entering at step 3 is not held.
        HoldPlayer(*player);
    }
    m_Inside = true;
    ShowGlow(true);
}

void CAssetStickPlayerSoundTrigger::OnTriggerExit(CContactInfo& contact)
{
    if (PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    m_Inside = false;
    if (m_FirstStick)
    {
        SetPlayerSpeed(1.0f);
    }
    // The glow stays lit after the player leaves once this trigger is validated or the whole
    // system is done.
    if ((m_System == nullptr || !m_System->m_Done) && !m_Validated)
    {
        ShowGlow(false);
    }
}

void CAssetStickPlayerSoundTrigger::Update(u32 dtMs)
{
    if (m_System != nullptr && m_System->m_Done && !m_GlowShown)
    {
        ShowGlow(true);
    }
    m_BeatClock += dtMs;
    // OnBeat zeroes the clock as it sets m_Missed, so the flag lasts until more than MISS_MS have
    // been added up.
    if (m_Missed && m_BeatClock > MISS_MS)
    {
        m_Missed = false;
    }
}

void CAssetStickPlayerSoundTrigger::OnBeat(u32 step)
{
    if (m_Finished)
    {
        return;
    }
    // Steps repeat in a cycle of eight: step 13 is handled as 5.
    const u32 s = step & 7u;
    // Placed before the validated test, so a trigger that is already validated goes on slowing the
    // player between marked beats.
    if (m_FirstStick && m_Inside)
    {
        SetPlayerSpeed(IsMarked(s) ? 1.0f : m_SpeedFactor);
    }
    if (m_Validated)
    {
        return;
    }
    // OnTriggerEnter reads this to tell whether the coming beat is marked.
    m_CurrentStep = u8(s);
    if (IsMarked(s + 1u))
    {
        PlayOnLayer0(*this, kWarmupAnimation, false);
    }
    if (!IsMarked(s))
    {
        return;
    }
    // Cuts the warm-up of the beat before, and also the one started just above when two marked
    // steps follow each other.
    StopLayer0(*this);
    PlayOnLayer0(*this, kPlayAnimation, false);
    // Asked for on a marked beat whether the player is inside or not. The system checks for
    // completion before it resets, so a validation that completes the set on this beat still
    // counts.
    if (m_NeedReset && m_System != nullptr)
    {
        m_System->RequestReset();
    }
    if (!m_Inside)
    {
        m_BeatClock = 0;
        m_Missed = true;
        return;
    }
    PlayOnLayer1("glow");
    // Until Reset clears it, later beats return early, so the report and the sound come once per
    // round.
    m_Validated = true;
    if (m_System != nullptr)
    {
        m_System->OnTriggerValidated();
    }
    GetPlayerActionHost().PlaySound(m_SoundCode, 1.0f);
}

void CAssetStickPlayerSoundTrigger::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    ShowGlow(false);
    EnableObjectTrigger(*this, false);
    StopLayer0(*this);
    // Finish has already left the beats; m_Validated and m_Finished are kept, and Enable rebuilds
    // the state from them.
    if (!m_Finished && m_InBeats)
    {
        LeaveBeats(*this);
        m_InBeats = false;
    }
    LeaveUpdateList(*this);
    PlayOnLayer1("glow_off");
}

void CAssetStickPlayerSoundTrigger::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    // Disable hid the ring: a validated trigger lights it again (off the
    // update list once finished, nothing else would).
    if (m_Validated || m_Finished)
    {
        ShowGlow(true);
    }
    if (m_Finished)
    {
        // Starts FINISHED_GLOW_MS into the animation instead of replaying it from the beginning. A
        // finished trigger then returns without rejoining the beats or the update list.
        PlayOnLayer1("glow", FINISHED_GLOW_MS);
        return;
    }
    if (!m_InBeats)
    {
        JoinBeats(*this);
        m_InBeats = true;
    }
    JoinUpdateList(*this);
    PlayOnLayer1("glow_off");
}

void CAssetStickPlayerSoundTrigger::Pause()
{
    PauseObjectSound(m_Loop.m_Handle, true);
    PauseLayer0(*this);
}

void CAssetStickPlayerSoundTrigger::Resume()
{
    PauseObjectSound(m_Loop.m_Handle, false);
    ResumeLayer0(*this);
}

void CAssetStickPlayerSoundTrigger::Reset()
{
    ShowGlow(false);
    PlayOnLayer1("glow_off");
    m_Validated = false;
    // Validation is gone, but a player still inside is reason enough for the glow to stay lit.
    if (m_Inside)
    {
        ShowGlow(true);
    }
    else if (CComponentActor* actor = GetActor())
    {
        actor->SetOffsetRotation(CKQuaternion());
    }
}

void CAssetStickPlayerSoundTrigger::Finish()
{
    m_Finished = true;
    if (m_InBeats)
    {
        LeaveBeats(*this);
        m_InBeats = false;
    }
    m_Loop.Stop();
    // The player is released directly, so getting the speed back does not depend on an exit
    // contact from a trigger that is being switched off.
    if (CAssetPlayer* player = LevelPlayer())
    {
        ReleasePlayer(*player);
    }
    EnableObjectTrigger(*this, false);
    LeaveUpdateList(*this);
}

// ---- system ---------------------------------------------------------------------------

CAssetStickPlayerSoundSystem::CAssetStickPlayerSoundSystem()
{
    m_Pulsable = false;
    m_Triggers.Reserve(TRIGGER_CAPACITY);
}

void CAssetStickPlayerSoundSystem::Init()
{
    // No indicator: the pulse base's Init is not wanted.
    const s32 required = GetSettingInt(REQUIRED_KEY, 1);
    // Clamped before the cast, which would otherwise turn 256 into 0: 300 becomes 255 and -1
    // becomes 0. A requirement of 0 is met at the first pulse tick.
    m_RequiredCount = u8(required < 0 ? 0 : (required > 255 ? 255 : required));
    m_SoundCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx_validation"));
    m_ToActivate.Resolve(*this, KCRC32StringNoCase("activable_asset"));
}

bool CAssetStickPlayerSoundSystem::AddTrigger(CAssetStickPlayerSoundTrigger* trigger)
{
    if (trigger == nullptr || m_Triggers.GetCount() >= MAX_TRIGGERS)
    {
        return false;
    }
    // A trigger is listed once at most, so Reset and Finish reach it once per pass.
    for (CAssetStickPlayerSoundTrigger* known : m_Triggers)
    {
        if (known == trigger)
        {
            return false;
        }
    }
    m_Triggers.PushBack(trigger);
    return true;
}

void CAssetStickPlayerSoundSystem::Disable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_InBeats)
    {
        LeaveBeats(*this);
        m_InBeats = false;
    }
    if (!m_Done && m_InPulses)
    {
        LeavePulses(*this);
        m_InPulses = false;
    }
}

void CAssetStickPlayerSoundSystem::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (!m_InBeats)
    {
        JoinBeats(*this);
        m_InBeats = true;
    }
    // A finished system stays out of the pulses but does rejoin the beats, because OnBeat may
    // still have the validation sound to play.
    if (!m_Done && !m_InPulses)
    {
        JoinPulses(*this);
        m_InPulses = true;
    }
}

void CAssetStickPlayerSoundSystem::OnPulseTick()
{
    if (m_Done)
    {
        return;
    }
    // Two triggers validating on one beat can pass the count: the set is
    // complete then as well.
    if (m_ValidatedCount >= m_RequiredCount)
    {
        // Set before the targets and triggers are called, so anything they run already sees the
        // system as done.
        m_Done = true;
        if (m_InPulses)
        {
            LeavePulses(*this);
            m_InPulses = false;
        }
        m_SoundPending = true;
        m_ToActivate.ForEach<CAssetActivable>([](CAssetActivable& target) { target.Activate(); });
        for (CAssetStickPlayerSoundTrigger* trigger : m_Triggers)
        {
            trigger->Finish();
        }
        return;
    }
    if (m_ResetRequested)
    {
        // The count and the triggers' own flags have to be cleared together: a trigger left
        // validated would ignore its beats and never be counted again.
        m_ValidatedCount = 0;
        for (CAssetStickPlayerSoundTrigger* trigger : m_Triggers)
        {
            trigger->Reset();
        }
        m_ResetRequested = false;
    }
}

void CAssetStickPlayerSoundSystem::OnBeat(u32 step)
{
    (void)step;
    // The pending flag makes the sound play once, on the first beat received after completion.
    if (m_Done && m_SoundPending)
    {
        GetPlayerActionHost().PlaySound(m_SoundCode, 1.0f);
        m_SoundPending = false;
    }
}

} // namespace game
