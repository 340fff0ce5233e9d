// The mixing table: up to four channels, each a mixing volume (a slider
// platform the player rides and moves with the tune keys) and the controls
// that share its "group_id": a horizontal switch (left or right source), a
// round switch (the "electro" variant) and a round fader (dry against effect
// loop). The volume's loop handler keeps the channel's two loops playing at
// the slider's and the fader's volumes; the sum of the sliders opens the
// bouncer door.
//
// What the data may leave out is skipped: a channel without one of its
// controls (side 0, electro off, fader 0), a model without "on_button",
// "jauge" or the bouncer's animations, a slider without offsets (it never
// moves and its value stays 0).
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/component/game_component.h"
#include "jx_assets/level/game_level_hooks.h"

#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CAssetMixingVolume;
class CAssetMixingHorizontalSwitch;
class CAssetMixingRoundSwitch;
class CAssetMixingRoundFader;

// Keeps the channel's dry ("left") and effect ("right") loops playing as
// level ambient sounds and sets their volumes from the slider and the
// controls.
class CMixingTableLoopHandler : public CComponentBehaviorTemplate<CAssetMixingVolume>
{
    JX_COMPONENT_CLASS(CMixingTableLoopHandler, CComponentBehavior)

public:
    explicit CMixingTableLoopHandler(CAsset* owner);

    void Update(u32 dtMs) override;
    void Init() override;
    void OnEnter() override;
    void OnExit() override {}

    // The shares of the level's "M<n>_1" / "M<n>_2" codes.
    f32 GetLeftVolume() const;
    f32 GetRightVolume() const;
    // The loop playing as "left" ("M<n>_1") and as "right" ("M<n>_2"), 0 when none.
    u32 GetDryCode() const { return m_DryCode; }
    u32 GetFxCode() const { return m_FxCode; }

    CAssetMixingHorizontalSwitch* GetSwitch() const { return m_Switch; }
    CAssetMixingRoundFader* GetFader() const { return m_Fader; }
    CAssetMixingRoundSwitch* GetRoundSwitch() const { return m_RoundSwitch; }
    // The fader's value, 0 without a fader.
    f32 GetFaderValue() const;

    u32 m_DryCode = 0;
    u32 m_FxCode = 0;
    f32 m_LeftMaxVolume = 1.0f;
    f32 m_RightMaxVolume = 1.0f;
    bool m_Active = false;
    // Set by OnEnter: the next Update sets the volumes.
    bool m_JustActivated = false;

private:
    void FollowSwitches();
    void SetLoopVolumes();

    CAssetMixingHorizontalSwitch* m_Switch = nullptr;
    CAssetMixingRoundFader* m_Fader = nullptr;
    CAssetMixingRoundSwitch* m_RoundSwitch = nullptr;
};

// One channel's slider platform. Its index in the level's mixing-volume list
// is the n - 1 of the "M<n>_1" and "M<n>_2" codes.
class CAssetMixingVolume : public CAssetActivableTuner, public IPlayerCarrier, public ILevelMixingVolume
{
public:
    JX_ASSET_CLASS(CAssetMixingVolume, CAssetActivableTuner)

public:
    enum ESfx : u32
    {
        eLeft = 0,
        eLeftElec,
        eLeftFx,
        eLeftElecFx,
        eRight,
        eRightElec,
        eRightFx,
        eRightElecFx,
        eSfxCount
    };
    // A carried player stands this high above the volume.
    static constexpr f32 CARRY_LIFT = 1.05f;

    CAssetMixingVolume();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void PostLoad() override;
    void Init() override;
    void PreUpdate(u32 dtMs) override;
    // The tuner's law does not apply: the slider moves in PreUpdate.
    void Update(u32 dtMs) override { (void)dtMs; }
    void Activate() override;
    void Deactivate() override;

    CMixingTableLoopHandler* GetLoopHandler() const { return m_Handler; }

    // The carrier the player rides.
    CKVector3 GetCarryDelta() const override { return m_Follow; }
    f32 GetCarryHeight() const override { return m_CarryHeight; }

    // The level's mixing codes and the table's sum.
    f32 GetMixingLevel() const override { return m_Value; }
    f32 GetFaderValue() const override;
    u32 GetLoopHandle(bool right) const override;
    f32 GetLoopVolume(bool right) const override;
    // Every control of the channel used at least once.
    bool HasAllTargets() const override;

    CKVector3 m_Start;
    CKVector3 m_End;
    CKVector3 m_From;
    CKVector3 m_Target;
    f32 m_Length = 0.0f;
    s32 m_GroupId = 0;
    u32 m_Sfx[eSfxCount] = {};
    CMixingTableLoopHandler* m_Handler = nullptr;
    bool m_PlayerOn = false;
    bool m_Moved = false;
    bool m_UsedSwitch = false;
    bool m_UsedSlider = false;
    bool m_UsedFader = false;
    bool m_UsedRoundSwitch = false;
    CKVector3 m_Follow;
    f32 m_CarryHeight = 0.0f;

private:
    void ActivateHandler();
    void Slide(u32 dtMs);
    void OfferToPlayer();
};

// A block a run or a dash slides 5 units between its left (side 0) and its
// right (side 1) position.
class CAssetMixingHorizontalSwitch : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetMixingHorizontalSwitch, CAsset)

public:
    static constexpr f32 SLIDE = 5.0f;
    // The slide lasts a quarter of a second.
    static constexpr f32 SPEED = 4.0f * SLIDE;

    CAssetMixingHorizontalSwitch();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void PostLoad() override;
    void Init() override;
    void PreUpdate(u32 dtMs) override;

    u32 m_Side = 0;
    CKVector3 m_Start;
    CKVector3 m_End;
    CKVector3 m_From;
    CKVector3 m_Target;
    bool m_MovingToEnd = false;
    bool m_MovingToStart = false;
    bool m_Changed = false;
    s32 m_GroupId = 0;
    u32 m_ValidationSfx = 0;
    u32 m_ValidationSound = 0;
    // Validation sounds played so far.
    u32 m_Validations = 0;
};

// A knob that turns the channel's "electro" variant on (at 1) or off (at 0).
class CAssetMixingRoundSwitch : public CAssetTuner
{
public:
    JX_ASSET_CLASS(CAssetMixingRoundSwitch, CAssetTuner)

public:
    static constexpr const char* ON_BUTTON = "on_button";

    CAssetMixingRoundSwitch();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void PostLoad() override;
    void Init() override;
    void Update(u32 dtMs) override;

    bool m_On = false;
    bool m_Changed = false;
    s32 m_GroupId = 0;
    u32 m_ValidationSfx = 0;
    // The last validation sound was for "off"; it starts so, so that turning
    // the switch off before it was ever on is silent.
    bool m_LastSoundWasOff = true;
    u32 m_ValidationSound = 0;
    // Validation sounds played so far.
    u32 m_Validations = 0;

private:
    void ShowOnButton(bool shown);
};

// A knob that cross-fades the channel between its dry and its effect loop;
// its own loop sounds while it turns.
class CAssetMixingRoundFader : public CAssetTuner, public ILevelMusicRestart
{
public:
    JX_ASSET_CLASS(CAssetMixingRoundFader, CAssetTuner)

public:
    static constexpr const char* GAUGE = "jauge";
    // The gauge's turn at value 1 (radians about the up axis).
    static constexpr f32 GAUGE_TURN = -2.0943952f;
    static constexpr u32 LOOP_FADE_MS = 100;

    CAssetMixingRoundFader();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void PostLoad() override;
    void Init() override;
    void Update(u32 dtMs) override;
    // Only a fader that is not disabled restarts its loop.
    void OnLevelMusicRestart() override;

    s32 m_GroupId = 0;
    bool m_Moving = false;
    bool m_FaderDisabled = false;
    // The loop's volume last asked for.
    f32 m_LoopVolume = 0.0f;
    SObjectLoop m_Loop;

private:
    void StartLoop();
    void StopLoop();
};

// The bouncer: it throws back the player who touches it until the table's
// cumulated volume reaches "cumulated_volume_needed", then steps aside.
class CAssetMixingDoor : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetMixingDoor, CAssetRhythmic)

public:
    static constexpr u32 IDLE = KCRC32::Hash("bailer_idle");
    static constexpr u32 BACK = KCRC32::Hash("bailer_back");
    static constexpr u32 HEADBANG = KCRC32::Hash("bailer_headbang");
    static constexpr u32 REJECT = KCRC32::Hash("bailer_reject");
    static constexpr f32 SCALE = 1.25f;
    static constexpr f32 THROW_X = -30.0f;
    static constexpr f32 THROW_Z = 18.0f;

    CAssetMixingDoor();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;

    bool IsOpen() const;

    u32 m_IdSfx = 0;
    f32 m_VolumeNeeded = 2.2f;
    bool m_Opening = false;
    bool m_Closing = false;
    bool m_Stepped = false;
    // Players thrown back so far.
    u32 m_Throws = 0;
};

u32 LinkMixingTableClasses();

} // namespace game
