// Level objects of the first families as the level and the player use them:
// piano keys, dancing grounds, spot bars, bumpers and oriented bumpers (the
// spotlight chain has a header of its own; the club's stage objects and its
// rock corner live in their rooms).
#pragma once

#include "jx_objects/club_rock/game_club_rock_objects.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/first/game_spot_objects.h"

#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/physic/game_contact_assets.h"

namespace Kavu
{
class CActor;
class CAnimation;
class CNode;
} // namespace Kavu

namespace game
{

class CShadow2DConeLight;
class CShadow2DLightManager;

// A piano key in the floor: released (its model) or pressed (a second
// model). The level presses armed keys at its sub-beat points (its pending
// sound role); a pressed key plays its note and stays down while the player
// touches it.
class CAssetPianoKey : public CAsset, public ILevelPendingSound
{
public:
    JX_ASSET_CLASS(CAssetPianoKey, CAsset)

public:
    static constexpr const char* PRESSED_MODEL = "common/assets/surface/piano_key/piano_key_on.dae";

    CAssetPianoKey();
    ~CAssetPianoKey() override;
    CAssetPianoKey(const CAssetPianoKey&) = delete;
    CAssetPianoKey& operator=(const CAssetPianoKey&) = delete;

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 category) override;
    void Enable(u32 category) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    // The level's sub-beat point: an armed key is pressed.
    void PlayPendingSound() override;
    // Disarms, plays the note once and shows the pressed look.
    void Press();
    // Nothing in the game arms a key yet.
    void SetArmed(bool armed) { m_Armed = armed; }
    bool IsArmed() const { return m_Armed; }
    bool IsPressedShown() const { return m_PressedShown; }

    u32 m_Sound = 0;
    bool m_PressedShown = false;
    bool m_PlayerTouching = false;
    Kavu::CActor* m_PressedActor = nullptr;
    bool m_Armed = false;
    u32 m_SoundHandle = 0;

private:
    void ShowPressed(bool pressed);
};

// A floor tile that dances ("on", its model) and, after a bounce, rests for
// a while ("off", a second model); a ground pound on the off look breaks it
// for good.
class CAssetDancingGround : public CAsset, public IContactDancingGround
{
public:
    JX_ASSET_CLASS(CAssetDancingGround, CAsset)

public:
    static constexpr const char* OFF_MODEL = "common/assets/surface/dancing_ground/dancing_ground_off.dae";
    static constexpr const char* BREAK_EFFECT = "dancing_wall";
    static constexpr s32 DEFAULT_WAIT_MS = 1000;

    CAssetDancingGround();
    ~CAssetDancingGround() override;
    CAssetDancingGround(const CAssetDancingGround&) = delete;
    CAssetDancingGround& operator=(const CAssetDancingGround&) = delete;

    void Disable(u32 category) override;
    void Enable(u32 category) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    // ---- IContactDancingGround: the player's collision and the contact rules ----
    bool IsOnShown() const override { return m_OnShown; }
    // The player bounced on the on look: the off look until the wait ends.
    void Bounce() override;
    // Once, while the body is on: the effect, the shakes, the sound; gone.
    void Break() override;

    bool IsGone() const { return m_Gone; }
    bool IsBreakRequested() const { return m_BreakRequested; }

    bool m_BreakRequested = false;
    u32 m_Sound = 0;
    bool m_OnShown = false;
    Kavu::CActor* m_OffActor = nullptr;
    bool m_Gone = false;
    u32 m_BreakEffect = 0;
    Kavu::CAnimation* m_DanceAnimation = nullptr;
    bool m_Waiting = false;
    u32 m_WaitTime = 0;
    u32 m_WaitDuration = DEFAULT_WAIT_MS;

private:
    void ShowOn(bool on);
    void CreateBreakEffect();
};

// A light bar that each ground pound from above lowers by one step; after
// the last step its two cone lights switch on and follow its spot nodes. It
// carries the player who stands on it.
class CAssetSpotBar : public CAsset, public IPlayerCarrier
{
public:
    JX_ASSET_CLASS(CAssetSpotBar, CAsset)

public:
    static constexpr f32 SPEED = 45.0f;
    static constexpr const char* EFFECTS[2] = {"common/vfx/pyro/spotbar_fx.pyro", "common/vfx/pyro/spotbar_fx1.pyro"};
    static constexpr u32 LIGHT_RAYS = 128;
    static constexpr f32 LIGHT_CONE = 26.0f;
    static constexpr f32 LIGHT_RANGE = 50.0f;

    CAssetSpotBar();
    ~CAssetSpotBar() override;
    CAssetSpotBar(const CAssetSpotBar&) = delete;
    CAssetSpotBar& operator=(const CAssetSpotBar&) = delete;

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 category) override;
    void Enable(u32 category) override;
    void ComputeBounds() override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void PostUpdate(u32 dtMs) override;
    void PreUpdate(u32 dtMs) override;

    CKVector3 GetCarryDelta() const override { return m_FrameDelta; }
    f32 GetCarryHeight() const override { return m_WorldHeight; }
    // While it carries the player it is the player's spot-bar carrier.
    void CarryPlayer(CAssetPlayer& player) { player.SetCarrierSpotBar(this); }

    CKVector3 m_Start;
    CKVector3 m_Target;
    u8 m_StepsDone = 0;
    f32 m_StepLength = 4.0f;
    // The movement of the last frame.
    CKVector3 m_FrameDelta;
    bool m_PlayerOnTop = false;
    u8 m_StepsToDo = 4;
    u32 m_Effects[2] = {};
    Kavu::CNode* m_SpotNodes[2] = {};
    bool m_LightsOn = false;
    CShadow2DConeLight* m_Lights[2] = {};
    // The bar's world height after the last move.
    f32 m_WorldHeight = 0.0f;

private:
    CShadow2DLightManager* m_LightManager = nullptr;

    void SetEffectsEmission(f32 first, f32 second);
    void SetLightsEnabled(bool enabled);
    void FollowSpotNodes();
};

// A spring pad: a player landing on it from above flies straight up at a
// speed from his fall, between a minimum and a maximum.
class CAssetBumper : public CAsset, public IPlayerBumper
{
public:
    JX_ASSET_CLASS(CAssetBumper, CAsset)

public:
    static constexpr u32 BOUNCES_FOR_ACHIEVEMENT = 5;
    static constexpr s32 ACHIEVEMENT = 11;

    CAssetBumper();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 category) override;
    void Enable(u32 category) override;
    void Pause() override;
    void Resume() override;
    void Init() override;

    // The launch speed of a fall at vertical speed vz.
    f32 LaunchSpeed(f32 vz) const;
    // The player flies off with the velocity, not launched sideways, in Fall.
    void ThrowPlayer(CAssetPlayer& player, const CKVector3& velocity);
    // On contact: the player's last bumper, one bounce more in a row (the
    // achievement from the fifth on).
    void OnPlayerContact(CAssetPlayer& player);

    // The player stands on other ground again.
    void ResetBouncesInARow() override { m_BouncesInARow = 0; }

    f32 m_Coefficient = 1.3f;
    f32 m_SpeedMax = 30.0f;
    f32 m_SpeedMin = 40.0f;
    u32 m_BouncesInARow = 0;
    u32 m_SlowSound = 0;
    u32 m_FastSound = 0;
    f32 m_SoundThreshold = 20.0f;
};

// A spring the player passes into: it throws him along its own axis (its
// node's z axis) and marks him launched sideways.
class CAssetOrientedBumper : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetOrientedBumper, CAsset)

public:
    static constexpr const char* MODEL_BACK = "common/assets/surface/bumper/bumper_orientable.dae";
    static constexpr const char* MODEL_FORWARD = "common/assets/surface/bumper/bumper_orientable2.dae";

    CAssetOrientedBumper();
    ~CAssetOrientedBumper() override;
    CAssetOrientedBumper(const CAssetOrientedBumper&) = delete;
    CAssetOrientedBumper& operator=(const CAssetOrientedBumper&) = delete;

    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 category) override;
    void Enable(u32 category) override;
    void Pause() override;
    void Resume() override;
    void Init() override;

    // The unit axis of the bumper (its rotation's z axis).
    CKVector3 GetAxis() const;
    // The launch velocity of a player entering at vertical speed vz.
    CKVector3 LaunchVelocity(f32 vz) const;
    // The player flies off with the velocity, launched, its next landing
    // suppressed, in Fall.
    void ThrowPlayer(CAssetPlayer& player, const CKVector3& velocity);

    f32 m_Coefficient = 1.3f;
    f32 m_SpeedMax = 60.0f;
    f32 m_SpeedMin = 40.0f;
    Kavu::CAnimation* m_Animation = nullptr;
    u32 m_Sound = 0;
    Kavu::CActor* m_Model = nullptr;
    bool m_PausedByLevel = false;
};

// Keeps the floor objects (piano keys, dancing grounds, spot bars, bumpers)
// and their registrations.
u32 LinkSurfaceObjectClasses();

} // namespace game
