/*
 * Runs a music mixing desk that the player works with their body: per channel, a ridden platform
 * sets the level, a pushed block picks the source, one knob picks the variant and another blends
 * dry against effect. The controls leave their results in plain fields and flags such as m_Moved,
 * m_Changed and m_Moving. The channel's loop handler polls these in Update, swaps the playing pair
 * of loops if needed, then writes both volumes. PostLoad must have filled the group ids before
 * Init pairs controls with their volume. The door works apart, comparing the level's summed volume
 * with a threshold and using its physics body as its open or closed state.
 */
#include "jx_objects/mixing/game_mixing_table.h"

#include "jx_objects/mixing/game_beat_travel.h"
#include "jx_objects/mixing/game_carrier_choice.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "kavu/scene/kavu_node.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetMixingVolume);
JX_REGISTER_ASSET_CLASS(CAssetMixingHorizontalSwitch);
JX_REGISTER_ASSET_CLASS(CAssetMixingRoundSwitch);
JX_REGISTER_ASSET_CLASS(CAssetMixingRoundFader);
JX_REGISTER_ASSET_CLASS(CAssetMixingDoor);

// Reads the five registration variables, so a call from another unit makes the linker keep this
// object file and its static registrations even in a static library.
u32 LinkMixingTableClasses()
{
    return s_RegisteredCAssetMixingVolume ^ s_RegisteredCAssetMixingHorizontalSwitch ^
           s_RegisteredCAssetMixingRoundSwitch ^ s_RegisteredCAssetMixingRoundFader ^ s_RegisteredCAssetMixingDoor;
}

namespace
{

// A dash meets the switch head-on when the contact normal is this close to
// the run's own axis.
constexpr f32 kHeadOnNormal = 0.9f;

constexpr u32 kGroupIdKey = KCRC32::Hash("group_id");
constexpr u32 kValidationKey = KCRC32::Hash("id_sfx_validation");
// Lengths up to this count as zero, which guards the divisions by a trip's length and ends a slide
// that is already on its target.
constexpr f32 kRestDistance = 0.00001f;
constexpr u32 kPairFadeMs = 100;

// The order must match ESfx, since PostLoad fills m_Sfx by index and FollowSwitches computes the
// index: side * 4, plus 2 for the effect loop, plus 1 for the electro variant.
const char* const kSfxKeys[CAssetMixingVolume::eSfxCount] = {
    "id_sfx_left",  "id_sfx_left_elec",  "id_sfx_left_fx",  "id_sfx_left_elec_fx",
    "id_sfx_right", "id_sfx_right_elec", "id_sfx_right_fx", "id_sfx_right_elec_fx",
};

// Turns a sound code into the handle of the ambient sound now playing it. It gives 0 without a
// runtime or for code 0, and SetSoundVolume ignores handle 0, so the two chain without checks.
u32 AmbientHandle(u32 code)
{
    CLevelRuntime* runtime = CLevelRuntime::GetInstance();
    return runtime != nullptr && code != 0 ? runtime->GetAmbient().FindAmbient(code) : 0;
}

void SetSoundVolume(u32 handle, f32 volume, u32 fadeMs)
{
    CLevel* level = CLevel::GetInstance();
    if (level != nullptr && handle != 0)
    {
        level->SetVolume(handle, volume, fadeMs);
    }
}

u32 PlayOneShot(u32 code)
{
    CLevel* level = CLevel::GetInstance();
    return level != nullptr && code != 0 ? level->PlaySoundOnce(code, 1.0f) : 0;
}

void SetBodyVelocity(CAsset& asset, const CKVector3& velocity)
{
    if (CComponentPhysic* physic = asset.GetPhysic())
    {
        physic->SetLinearVelocity3D(velocity);
    }
}

// Tells whether at least one contact point has a normal that passes the test. A contact without
// points gives false.
bool AnyPointNormal(const CContactInfo& contact, bool (*test)(const CKVector3&))
{
    // The reported count is clamped to the array's size, so a larger count cannot read past
    // m_Points.
    const s32 points =
        contact.m_PointCount < s32(CContactInfo::MAX_POINTS) ? contact.m_PointCount : s32(CContactInfo::MAX_POINTS);
    for (s32 i = 0; i < points; ++i)
    {
        if (test(contact.m_Points[i].m_Normal))
        {
            return true;
        }
    }
    return false;
}

// The first asset of the level that is a T of the group.
template <class T> T* FirstOfGroup(s32 groupId)
{
    CAssetManager* manager = ObjectAssetManager();
    if (manager == nullptr)
    {
        return nullptr;
    }
    for (CAsset* asset : manager->GetAssets())
    {
        T* control = AssetAs<T>(asset);
        if (control != nullptr && control->m_GroupId == groupId)
        {
            return control;
        }
    }
    return nullptr;
}

} // namespace

// ---- loop handler ---------------------------------------------------------------------

CMixingTableLoopHandler::CMixingTableLoopHandler(CAsset* owner)
    : CComponentBehaviorTemplate(static_cast<CAssetMixingVolume*>(owner))
{
}

// Looks the controls up by group id, so the PostLoad of the owner and of the controls must have
// run before. A missing control stays null and is tested for at each use.
void CMixingTableLoopHandler::Init()
{
    const s32 group = m_TypedOwner->m_GroupId;
    m_Switch = FirstOfGroup<CAssetMixingHorizontalSwitch>(group);
    m_Fader = FirstOfGroup<CAssetMixingRoundFader>(group);
    m_RoundSwitch = FirstOfGroup<CAssetMixingRoundSwitch>(group);
}

// Runs once per activation. The loops outlive a deactivation because OnExit does nothing, so a
// later activation finds the codes set and does not add the sounds again.
void CMixingTableLoopHandler::OnEnter()
{
    m_JustActivated = true;
    if (m_DryCode == 0 && m_FxCode == 0)
    {
        // The first activation starts with the left, non-electro pair whatever the switches say.
        // The Update that follows calls FollowSwitches, which swaps the pair if they stand
        // elsewhere.
        m_DryCode = m_TypedOwner->m_Sfx[CAssetMixingVolume::eLeft];
        m_FxCode = m_TypedOwner->m_Sfx[CAssetMixingVolume::eLeftFx];
        if (CLevel* level = CLevel::GetInstance())
        {
            for (u32 code : {m_DryCode, m_FxCode})
            {
                if (code != 0)
                {
                    // Added at volume 0, so nothing is heard until SetLoopVolumes gives the loop
                    // its share.
                    level->AddAmbientSound(code, 0, 0.0f);
                }
            }
        }
    }
    for (CAsset* control :
         {static_cast<CAsset*>(m_Switch), static_cast<CAsset*>(m_Fader), static_cast<CAsset*>(m_RoundSwitch)})
    {
        if (control != nullptr)
        {
            // The horizontal switch is built off the update list, so activating the channel is one
            // of the two ways it gets there; a push is the other.
            JoinUpdateList(*control);
        }
    }
}

// Works only on frames where something changed. The flags belong to the slider and the controls,
// which reset them in their own updates, so this must poll once a frame or a change is lost.
void CMixingTableLoopHandler::Update(u32 dtMs)
{
    (void)dtMs;
    CAssetMixingVolume& owner = *m_TypedOwner;
    const bool faderHeld = m_Fader != nullptr && m_Fader->m_Moving;
    const bool switched = m_Switch != nullptr && m_Switch->m_Changed;
    const bool turned = m_RoundSwitch != nullptr && m_RoundSwitch->m_Changed;
    if (!(m_JustActivated || owner.m_Moved || faderHeld || switched || turned))
    {
        return;
    }
    m_JustActivated = false;
    // The used flags latch: once set they stay set through later frames, and HasAllTargets reads
    // them.
    owner.m_UsedFader = owner.m_UsedFader || faderHeld;
    owner.m_UsedSwitch = owner.m_UsedSwitch || switched;
    owner.m_UsedRoundSwitch = owner.m_UsedRoundSwitch || turned;
    // The pair is chosen before the volumes are written, because new loops start silent and need
    // their volume in this same pass.
    FollowSwitches();
    SetLoopVolumes();
}

// Picks the pair for the current switch positions and cross-fades to it. Side 1 with electro on
// gives dry = sfx[5], the right electro loop, and fx = sfx[7], its effect version. A missing
// switch counts as position 0.
void CMixingTableLoopHandler::FollowSwitches()
{
    const u32 side = m_Switch != nullptr && m_Switch->m_Side != 0 ? 1u : 0u;
    const u32 electro = m_RoundSwitch != nullptr && m_RoundSwitch->m_On ? 1u : 0u;
    const u32* sfx = m_TypedOwner->m_Sfx;
    const u32 dry = sfx[side * 4 + electro];
    const u32 fx = sfx[side * 4 + 2 + electro];
    CLevel* level = CLevel::GetInstance();
    if (dry == m_DryCode || level == nullptr)
    {
        return;
    }
    for (u32 code : {m_DryCode, m_FxCode})
    {
        if (code != 0)
        {
            // The old pair is faded out over kPairFadeMs, and this must come before the members
            // take the new codes.
            level->StopAmbientSound(code, kPairFadeMs);
        }
    }
    m_DryCode = dry;
    m_FxCode = fx;
    for (u32 code : {m_DryCode, m_FxCode})
    {
        if (code != 0)
        {
            level->AddAmbientSound(code, 0, 0.0f);
        }
    }
}

// Splits the slider's value between the two loops so that the shares add up to it. With the slider
// at 0.8 and the fader at 0.25, dry gets 0.6 and effect 0.2.
void CMixingTableLoopHandler::SetLoopVolumes()
{
    const f32 v = m_TypedOwner->m_Value;
    const f32 f = GetFaderValue();
    SetSoundVolume(AmbientHandle(m_DryCode), v * (1.0f - f), 0);
    SetSoundVolume(AmbientHandle(m_FxCode), v * f, 0);
}

f32 CMixingTableLoopHandler::GetFaderValue() const
{
    return m_Fader != nullptr ? m_Fader->m_Value : 0.0f;
}

// Without a fader or a dry loop the share is a full 1, whatever the slider's value. This differs
// from SetLoopVolumes, which treats a missing fader as 0 and still scales by the slider.
f32 CMixingTableLoopHandler::GetLeftVolume() const
{
    if (m_Fader == nullptr || m_DryCode == 0)
    {
        return 1.0f;
    }
    return m_TypedOwner->m_Value * (1.0f - m_Fader->m_Value) * m_LeftMaxVolume;
}

// Without a fader there is no effect share, so 0. With a fader but no effect loop the result is a
// full 1. The fader test must come first, as it decides the case where both are missing.
f32 CMixingTableLoopHandler::GetRightVolume() const
{
    if (m_Fader == nullptr)
    {
        return 0.0f;
    }
    if (m_FxCode == 0)
    {
        return 1.0f;
    }
    return m_Fader->m_Value * m_TypedOwner->m_Value * m_RightMaxVolume;
}

// ---- mixing volume ----------------------------------------------------------------------

CAssetMixingVolume::CAssetMixingVolume()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_Handler = AddComponent<CMixingTableLoopHandler>();
    m_NeverCulled = false;
    m_RefreshBoundsBeforeCulling = false;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
    // Kept off the update list until Activate joins it.
    m_OnUpdateList = false;
}

// Reads the group id and the eight sound codes here rather than in Init, because the handler
// searches by group id in its own Init and needs m_Sfx at its first OnEnter.
void CAssetMixingVolume::PostLoad()
{
    m_GroupId = GetSettingInt(kGroupIdKey, m_GroupId);
    for (u32 i = 0; i < eSfxCount; ++i)
    {
        m_Sfx[i] = SoundCodeSetting(*this, KCRC32StringNoCase(kSfxKeys[i]));
    }
}

// The placed position is the slider's 0 and the offsets lead to its 1, along x and z only. Offsets
// of 3 and 4 give a length of 5.
void CAssetMixingVolume::Init()
{
    CAssetActivableTuner::Init();
    LeaveBeats(*this);
    m_Start = m_From = m_Target = GetWorldPosition();
    m_End = m_Start + CKVector3(GetSettingFloat(KCRC32::Hash("offset_x"), 0.0f), 0.0f,
                                GetSettingFloat(KCRC32::Hash("offset_z"), 0.0f));
    m_Length = (m_End - m_Start).Length();
}

void CAssetMixingVolume::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, false);
}

void CAssetMixingVolume::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, true);
}

void CAssetMixingVolume::Activate()
{
    CAssetActivableTuner::Activate();
    JoinUpdateList(*this);
    // Counts as a move so that the handler refreshes the volumes; the next PreUpdate clears it.
    m_Moved = true;
    ActivateHandler();
}

// Called from Activate and again from each PreUpdate. The m_Active test keeps OnEnter to one run
// per activation.
void CAssetMixingVolume::ActivateHandler()
{
    if (m_Handler != nullptr && !m_Handler->m_Active)
    {
        m_Handler->m_Active = true;
        m_Handler->OnEnter();
    }
}

// Drops the hold so that a later activation does not resume the slide. The loops play on at their
// last volumes, as the handler's OnExit is empty.
void CAssetMixingVolume::Deactivate()
{
    CAssetActivableTuner::Deactivate();
    m_Held = false;
    LeaveUpdateList(*this);
    if (m_Handler != nullptr && m_Handler->m_Active)
    {
        m_Handler->m_Active = false;
        m_Handler->OnExit();
    }
}

// Only notes that a living player stands on top; PreUpdate does the moving. The note lasts one
// PreUpdate, so contact has to be reported again for the ride to go on.
bool CAssetMixingVolume::OnCollision(CContactInfo& contact)
{
    if (contact.m_Kind == eContactEnd)
    {
        return true;
    }
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player != nullptr && player->GetState() != PlayerState::Dead &&
        AnyPointNormal(contact, [](const CKVector3& n) { return n.z > CARRIER_ON_TOP_NORMAL; }))
    {
        m_PlayerOn = true;
    }
    return true;
}

// Moves the slider only while it is held and the player stands on it. The order matters: Slide
// sets m_Follow, the carry height needs m_Follow, and the offer comes last so the player reads
// this frame's values.
void CAssetMixingVolume::PreUpdate(u32 dtMs)
{
    if (m_Held)
    {
        // Direction can flip halfway: both ends are swapped while the position stays, so the slide
        // turns round from where it is.
        m_Target = m_Up ? m_End : m_Start;
        m_From = m_Up ? m_Start : m_End;
    }
    m_Moved = false;
    ActivateHandler();
    m_Follow = CKVector3();
    if (m_Disabled || !m_Held)
    {
        // Clears the velocity left by the last step, or the body would drift on after the hold
        // ends.
        SetBodyVelocity(*this, CKVector3());
        m_PlayerOn = false;
        return;
    }
    // Where the frame's move leaves the slider: a stepped body takes the
    // node there only after the physics step.
    const f32 height = GetWorldPosition().z;
    if (m_PlayerOn)
    {
        Slide(dtMs);
    }
    // A slider at height 2 that rises 0.1 this frame carries the player at 3.15.
    m_CarryHeight = height + m_Follow.z + CARRY_LIFT;
    OfferToPlayer();
    m_PlayerOn = false;
}

// Advances towards m_Target by a share of the full length, so a whole trip takes one second
// however long it is. At length 5, a 100 ms frame moves 0.5 and changes m_Value by 0.1.
void CAssetMixingVolume::Slide(u32 dtMs)
{
    const CKVector3 at = GetWorldPosition();
    const CKVector3 trip = m_Target - m_From;
    const f32 tripLength = trip.Length();
    // A slider without offsets has no length: it never moves.
    if (m_Length <= kRestDistance || tripLength <= kRestDistance || at == m_Target)
    {
        SetBodyVelocity(*this, CKVector3());
        return;
    }
    const CKVector3 direction = trip * (1.0f / tripLength);
    CKVector3 next = at + direction * (m_Length * f32(dtMs) / 1000.0f);
    // The distance is measured from m_From, so a step that overshoots the end is caught too.
    // Placing next on the target then keeps m_Value within 0 to 1.
    const bool arrived = (next - m_From).Length() >= tripLength || (m_Target - next).Length() <= kRestDistance;
    if (arrived)
    {
        next = m_Target;
    }
    // The arrival places body and node exactly on the end.
    StepMover(*this, at, next, dtMs, arrived);
    // Measured from m_Start and not from m_From, so the value falls on the way back.
    m_Value = (next - m_Start).Length() / m_Length;
    m_Follow = next - at;
    m_Moved = true;
    m_UsedSlider = true;
}

// Passes the height difference of the whole trip, not of this frame: positive when heading to a
// higher end, negative to a lower one.
void CAssetMixingVolume::OfferToPlayer()
{
    CAssetPlayer* player = m_PlayerOn ? LevelPlayer() : nullptr;
    if (player != nullptr)
    {
        OfferCarrier(*player, *this, m_Target.z - m_From.z);
    }
}

f32 CAssetMixingVolume::GetFaderValue() const
{
    return m_Handler != nullptr ? m_Handler->GetFaderValue() : 0.0f;
}

// Looks the handle up at each call, so the answer follows the handler when it swaps to another
// pair.
u32 CAssetMixingVolume::GetLoopHandle(bool right) const
{
    return m_Handler != nullptr ? AmbientHandle(right ? m_Handler->GetFxCode() : m_Handler->GetDryCode()) : 0;
}

f32 CAssetMixingVolume::GetLoopVolume(bool right) const
{
    if (m_Handler == nullptr)
    {
        return right ? 0.0f : 1.0f;
    }
    return right ? m_Handler->GetRightVolume() : m_Handler->GetLeftVolume();
}

// A used flag is set only through a control that exists, so a channel lacking one of the three
// controls gives false.
bool CAssetMixingVolume::HasAllTargets() const
{
    return m_UsedSwitch && m_UsedSlider && m_UsedFader && m_UsedRoundSwitch;
}

// ---- horizontal switch -----------------------------------------------------------------

CAssetMixingHorizontalSwitch::CAssetMixingHorizontalSwitch()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_NeverCulled = false;
    m_RefreshBoundsBeforeCulling = false;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
    m_OnUpdateList = false;
}

void CAssetMixingHorizontalSwitch::PostLoad()
{
    m_GroupId = GetSettingInt(kGroupIdKey, m_GroupId);
}

// The placed position is side 0, and side 1 lies SLIDE units along +x.
void CAssetMixingHorizontalSwitch::Init()
{
    m_Start = m_From = m_Target = GetWorldPosition();
    m_End = m_Start + CKVector3(SLIDE, 0.0f, 0.0f);
    m_ValidationSfx = SoundCodeSetting(*this, kValidationKey);
}

// Starts a slide when a running or dashing player meets the block head-on from behind the
// direction they face. Facing right needs a normal pointing left, x below -0.9; facing left needs
// the mirror case. A push the other way during a slide reverses it.
bool CAssetMixingHorizontalSwitch::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr || contact.m_Kind == eContactEnd ||
        (player->GetState() != PlayerState::Run && player->GetState() != PlayerState::Dash))
    {
        return true;
    }
    if (!player->IsFacingLeft() && AnyPointNormal(contact, [](const CKVector3& n) { return n.x < -kHeadOnNormal; }))
    {
        m_MovingToEnd = true;
        m_MovingToStart = false;
        m_From = m_Start;
        m_Target = m_End;
    }
    else if (player->IsFacingLeft() && AnyPointNormal(contact, [](const CKVector3& n) { return n.x > kHeadOnNormal; }))
    {
        m_MovingToStart = true;
        m_MovingToEnd = false;
        m_From = m_End;
        m_Target = m_Start;
    }
    else
    {
        return true;
    }
    // A switch of no channel still slides: it does not wait for a handler
    // to put it on the update list.
    JoinUpdateList(*this);
    return true;
}

// Covers SPEED units a second, so 16 ms move 0.32. m_Side changes only on arrival, and m_Changed
// then lasts until the next PreUpdate.
void CAssetMixingHorizontalSwitch::PreUpdate(u32 dtMs)
{
    m_Changed = false;
    if (!m_MovingToEnd && !m_MovingToStart)
    {
        return;
    }
    const CKVector3 at = GetWorldPosition();
    const CKVector3 trip = m_Target - m_From;
    const f32 tripLength = trip.Length();
    const bool toEnd = m_MovingToEnd;
    // Skipped when the block already rests on the target, as after a push against the end it
    // stands at. There is then no sound and no validation, yet m_Changed is still raised, so the
    // channel counts the switch as used.
    if ((m_Target - at).Length() > kRestDistance && tripLength > kRestDistance)
    {
        const CKVector3 direction = trip * (1.0f / tripLength);
        const CKVector3 next = at + direction * (SPEED * f32(dtMs) / 1000.0f);
        if ((next - m_From).Length() < tripLength)
        {
            StepMover(*this, at, next, dtMs);
            return;
        }
        // Steps to the target itself rather than to next, so overshoot does not build up over many
        // slides.
        StepMover(*this, at, m_Target, dtMs, true);
        m_ValidationSound = PlayOneShot(m_ValidationSfx);
        ++m_Validations;
    }
    m_Side = toEnd ? 1u : 0u;
    m_Changed = true;
    m_MovingToEnd = m_MovingToStart = false;
}

void CAssetMixingHorizontalSwitch::Pause()
{
    PauseObjectSound(m_ValidationSound, true);
}

void CAssetMixingHorizontalSwitch::Resume()
{
    PauseObjectSound(m_ValidationSound, false);
}

void CAssetMixingHorizontalSwitch::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
}

void CAssetMixingHorizontalSwitch::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectBody(*this, true);
}

// ---- round switch -----------------------------------------------------------------------

CAssetMixingRoundSwitch::CAssetMixingRoundSwitch()
{
    SetActor(AddComponent<CComponentActor>());
}

void CAssetMixingRoundSwitch::PostLoad()
{
    m_GroupId = GetSettingInt(kGroupIdKey, m_GroupId);
}

void CAssetMixingRoundSwitch::Init()
{
    CAssetTuner::Init();
    LeaveBeats(*this);
    ShowOnButton(false);
    m_ValidationSfx = SoundCodeSetting(*this, kValidationKey);
}

void CAssetMixingRoundSwitch::ShowOnButton(bool shown)
{
    // A model without the node shows nothing more.
    if (CComponentActor* actor = GetActor())
    {
        actor->SetNodeVisibleRecursive(ON_BUTTON, shown);
    }
}

// Takes a new state only at the two ends of the knob's range; in between, m_On keeps its last
// value. While the knob is held at an end, m_Changed is raised on every update.
void CAssetMixingRoundSwitch::Update(u32 dtMs)
{
    CAssetTuner::Update(dtMs);
    m_Changed = false;
    if (!m_Held || (m_Value < 1.0f && m_Value > 0.0f))
    {
        return;
    }
    m_On = m_Value >= 1.0f;
    ShowOnButton(m_On);
    m_Changed = true;
    // Plays once per real change. At the start the last sound counts as off, so off is silent;
    // turning on matches and plays; staying on no longer matches; turning off matches again.
    if (m_LastSoundWasOff == m_On)
    {
        m_ValidationSound = PlayOneShot(m_ValidationSfx);
        ++m_Validations;
        m_LastSoundWasOff = !m_On;
    }
}

void CAssetMixingRoundSwitch::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
}

void CAssetMixingRoundSwitch::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    // Set again after the model is shown, so that the button node agrees with m_On.
    ShowOnButton(m_On);
}

// ---- round fader ------------------------------------------------------------------------

CAssetMixingRoundFader::CAssetMixingRoundFader()
{
    SetActor(AddComponent<CComponentActor>());
}

void CAssetMixingRoundFader::PostLoad()
{
    m_GroupId = GetSettingInt(kGroupIdKey, m_GroupId);
}

void CAssetMixingRoundFader::Init()
{
    CAssetTuner::Init();
    LeaveBeats(*this);
    m_Loop.m_Code = SoundCodeSetting(*this, KCRC32::Hash("id_loop_sfx"));
    // A fader that is never culled gets no first Enable: its silent loop
    // starts here.
    StartLoop();
}

void CAssetMixingRoundFader::Update(u32 dtMs)
{
    CAssetTuner::Update(dtMs);
    m_Moving = m_Held;
    if (CComponentActor* actor = GetActor())
    {
        CKQuaternion turn;
        // The turn grows with the value: at 0.5 the gauge stands at half of GAUGE_TURN, about
        // -1.047 radians.
        turn.SetAxisAngle(CKVector3(0.0f, 0.0f, 1.0f), m_Value * GAUGE_TURN);
        actor->SetNodeRotation(GAUGE, turn);
    }
    const CAudioManager* audio = CAudioManager::GetInstance();
    const f32 master = audio != nullptr ? audio->GetUserVolume(CAudioManager::eChannelEffects) : 1.0f;
    // The loop is heard only while the knob is held strictly between its ends; at 0 or 1 it goes
    // silent even if still held.
    const f32 wanted = m_Held && m_Value > 0.0f && m_Value < 1.0f ? master : 0.0f;
    // Compared with the volume last asked for, so the fade is not requested anew each frame. A
    // change of the user's effects volume during a turn still gets through.
    if (wanted != m_LoopVolume)
    {
        m_LoopVolume = wanted;
        SetSoundVolume(m_Loop.m_Handle, wanted, LOOP_FADE_MS);
    }
}

void CAssetMixingRoundFader::Enable(u32 cullCategory)
{
    (void)cullCategory;
    m_FaderDisabled = false;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    StartLoop();
}

// Stops the old loop first, because Init and a later Enable both come here and would otherwise
// leave two playing. m_LoopVolume returns to 0 to match the new loop, so the next Update asks for
// its volume again.
void CAssetMixingRoundFader::StartLoop()
{
    StopLoop();
    m_LoopVolume = 0.0f;
    CLevel* level = CLevel::GetInstance();
    if (level != nullptr && m_Loop.m_Code != 0)
    {
        m_Loop.m_Handle = level->PlayLoop(m_Loop.m_Code, 0.0f);
    }
}

void CAssetMixingRoundFader::Disable(u32 cullCategory)
{
    (void)cullCategory;
    m_FaderDisabled = true;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    StopLoop();
}

void CAssetMixingRoundFader::StopLoop()
{
    CLevel* level = CLevel::GetInstance();
    if (level == nullptr || m_Loop.m_Handle == 0)
    {
        m_Loop.Stop();
        return;
    }
    level->Stop(m_Loop.m_Handle, 0);
    // Clearing the handle keeps a second stop from reaching the level with an old one. m_Code
    // stays, so StartLoop can play the loop again.
    m_Loop.m_Handle = 0;
}

void CAssetMixingRoundFader::OnLevelMusicRestart()
{
    if (!m_FaderDisabled)
    {
        m_Loop.Restart(GetWorldPosition());
    }
}

// ---- bouncer door -----------------------------------------------------------------------

CAssetMixingDoor::CAssetMixingDoor()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
}

void CAssetMixingDoor::Init()
{
    CAssetRhythmic::Init();
    m_IdSfx = SoundCodeSetting(*this, KCRC32::Hash("id_sfx"));
    m_VolumeNeeded = GetSettingFloat(KCRC32::Hash("cumulated_volume_needed"), m_VolumeNeeded);
    PlayOnLayer0(*this, IDLE, false);
    CComponentActor* actor = GetActor();
    Kavu::CNode* root = actor != nullptr ? actor->GetModelRoot() : nullptr;
    if (root != nullptr)
    {
        root->GetLocalTransformer().SetScale(CKVector3(SCALE, SCALE, SCALE));
        root->SetTransformDirty();
    }
}

// The body's enabled flag is the door's state, and a door without a body counts as open.
bool CAssetMixingDoor::IsOpen() const
{
    return GetPhysic() == nullptr || !GetPhysic()->IsEnabled();
}

void CAssetMixingDoor::Update(u32 dtMs)
{
    (void)dtMs;
    // Read once, before a branch below switches the body, so both branches judge the same state.
    const bool bodyOn = !IsOpen();
    if (bodyOn && IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, IDLE, false);
    }
    CLevel* level = CLevel::GetInstance();
    const f32 sum = level != nullptr ? LevelGetMixingTableCumulatedVolume(*level) : 0.0f;
    // Opening disables the body, which makes this test fail next frame, so the animation starts
    // once per crossing. A sum equal to the threshold opens the door; a sum just below it closes
    // it again.
    if (sum >= m_VolumeNeeded && bodyOn)
    {
        m_Opening = true;
        m_Closing = false;
        PlayOnLayer0(*this, BACK, false);
        m_Stepped = true;
        EnableObjectBody(*this, false);
    }
    else if (sum < m_VolumeNeeded && !bodyOn)
    {
        m_Closing = true;
        m_Opening = false;
        if (HasLayer0(*this))
        {
            CComponentActor* actor = GetActor();
            // Closing plays the opening animation backwards from its last frame: a length of 10
            // starts at frame 9. A length of 0 would give -1, so the start is held at 0 or above.
            const s32 last = actor->GetAnimationLength(BACK) - 1;
            actor->PlayAnimation(0, BACK, false, -1.0f, last > 0 ? last : 0);
        }
        m_Stepped = true;
        EnableObjectBody(*this, true);
    }
}

// Waits for the running animation to finish instead of cutting it. m_Stepped keeps the
// head-banging out until the door has first opened.
void CAssetMixingDoor::OnBeat(u32 step)
{
    (void)step;
    if (m_Stepped && IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, HEADBANG, true);
    }
}

// Reacts to the first touch only, so one contact gives one throw, to the left and up. An open door
// has its body disabled and throws nobody.
bool CAssetMixingDoor::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr || contact.m_Kind != eContactBegin)
    {
        return true;
    }
    StopLayer0(*this);
    PlayOnLayer0(*this, REJECT, false);
    player->Launch(THROW_X, THROW_Z);
    ++m_Throws;
    return true;
}

// Leaves the body alone, unlike the horizontal switch, because IsOpen reads it. While off the
// update list the door neither opens nor closes; the first Update after Enable compares the sum
// again and catches up.
void CAssetMixingDoor::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetMixingDoor::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
}

} // namespace game
