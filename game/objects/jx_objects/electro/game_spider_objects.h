// The electro world's spiders: the electric spiders hatched from the level's
// pool by their spawners, the manager that decides when and where they
// hatch, the surveillance camera, and the large hunter with its nest.
//
// What the data may leave out is skipped where it is used: an id that names
// no asset of the class the call needs, a model without an entity or node
// ("eye", "dummy_fx", "box02", "plane05", "sphere_head"), no level light
// manager, no spider pool (spiders exist only where the level fills one).
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_random.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/physic/game_contact_assets.h"

#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAssetPlayer;
class CAssetSpidersManager;
class CShadow2DConeLight;

// Sight along a ray: true when the nearest solid fixture that is no electric
// spider belongs to the player. Sensors are ignored, spiders looked through.
class CAssetSpiderElectricCallback : public IPhysicRayCallback
{
public:
    static constexpr f32 NO_HIT = 3.402823466e+38f;

    f32 ReportHit(const SPhysicRayHit& hit) override;
    void Reset()
    {
        m_Best = NO_HIT;
        m_Result = false;
    }
    // From (x, z) to (x, z) through the running level's world (nothing
    // without one).
    void Cast(const CKVector2& from, const CKVector2& to);

    f32 m_Best = NO_HIT;
    bool m_Result = false;
};
// The camera's rays see the same way.
using CAssetSpiderCameraCallback = CAssetSpiderElectricCallback;

class CAssetSpawnerSpiderElectric : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetSpawnerSpiderElectric, CAsset)

public:
    static constexpr u32 EGGS = KCRC32::Hash("spawn_eggs");
    static constexpr f32 LAUNCH_X = 50.0f;
    static constexpr f32 LAUNCH_Z = 35.0f;

    CAssetSpawnerSpiderElectric();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;

    // A free spider of the level's pool hatches here for the owner; false
    // when none was free (nothing counted then).
    bool Spawn(CAssetSpidersManager* owner);

    bool m_GoRight = true;
    bool m_AlwaysTrack = false;
    bool m_OnGround = false;
};

class CAssetSpiderElectric : public CAsset, public IContactSpiderElectric
{
public:
    JX_ASSET_CLASS(CAssetSpiderElectric, CAsset)

public:
    enum EState : s32
    {
        STATE_HATCHING = 0,
        STATE_FALLING = 1,
        STATE_RUNNING = 3,
        STATE_DYING = 4,
        STATE_EXPLODING = 5,
    };
    static constexpr u32 MAX_TOUCHING = 20;
    static constexpr u32 HATCH_MS = 150;
    static constexpr u32 RUN_MS = 2000;
    static constexpr u32 AIM_MS = 250;
    static constexpr f32 BASE_SPEED = 14.16f;
    static constexpr f32 HATCH_LIFT = 1.6f;
    static constexpr u32 IDLE = KCRC32::Hash("idle");
    static constexpr u32 RUN_RIGHT = KCRC32::Hash("run_right");
    static constexpr u32 RUN_LEFT = KCRC32::Hash("run_left");
    static constexpr u32 EXPLOSION = KCRC32::Hash("explosion");
    static constexpr u32 EXPLOSION_SOUND = ('S' << 24) | ('P' << 16) | ('E' << 8) | 'X';
    static constexpr const char* EXPLOSION_EFFECT = "spider_explosion.pyro";
    static constexpr const char* TRIGGER_BOX = "trigger";

    CAssetSpiderElectric();

    bool OnCollision(CContactInfo& contact) override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    // Culling never stops a spider.
    void Disable(u32 cullCategory) override { (void)cullCategory; }
    void Enable(u32 cullCategory) override { (void)cullCategory; }
    void ComputeBounds() override {}
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override;

    s32 GetSpiderState() const override { return m_State; }

    // Straight to exploding; a spider already exploding or dying is left
    // as it is (touching spiders would set each other off for ever).
    void Explode();
    // Back to hatching, at the first Update after Init or the pool.
    void Reset();
    // What the spawner gives a spider it hatches.
    void Hatch(CAssetSpidersManager* owner, bool alwaysTrack, const CKVector3& launch);
    bool IsInTouched(const CAssetSpiderElectric* spider) const;

    CKArray<CAssetSpiderElectric*> m_Touched;
    CKArray<CAssetSpiderElectric*> m_Touching;
    CKVector3 m_Target;
    f32 m_Speed = BASE_SPEED;
    CKVector2 m_Velocity;
    bool m_PlayerInTrigger = false;
    s32 m_State = STATE_HATCHING;
    u32 m_ExplosionEffect = 0;
    u32 m_StateTimer = 0;
    CAssetSpidersManager* m_Owner = nullptr;
    bool m_SecondPhase = false;
    bool m_SeesPlayer = false;
    CAssetSpiderElectricCallback m_Callback;
    CKVector3 m_Direction = CKVector3(1.0f, 0.0f, 0.0f);
    u32 m_AimTimer = 0;
    bool m_RanBlind = false;
    bool m_AlwaysTrack = false;
    bool m_ResetPending = true;
    CKVector3 m_Launch;

private:
    void PostUpdateExploding();
    void UpdateHatching(u32 dtMs, f32 s);
    void UpdateRunning(u32 dtMs, f32 s, bool onGround);
    void RunStraight(f32 s, bool onGround);
    void Aim(u32 dtMs, bool onGround);
    void ExplodeAtTheEndOfTheRun();
    void SetBodyVelocity();
    bool HasGroundContact() const;
    void RemoveTouch(CAssetSpiderElectric* other);
    // Out of every touch list, its own emptied (the touched exploded).
    void DropTouches(bool explodeTouched);
};

class CAssetSpidersManager : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetSpidersManager, CAssetActivable)

public:
    static constexpr u32 ACTIVATION_ELAPSED = 50000;
    // Draws for the second spawner before the next one in the list is taken.
    static constexpr u32 MAX_REDRAWS = 64;

    CAssetSpidersManager();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;
    void Deactivate() override;

    // The delay drawn from a generator value.
    static u32 DrawDelay(s32 timer, u32 value);
    // One spider fewer alive (a spider that exploded); never below 0.
    void OnSpiderExploded();

    u8 m_LiveSpiders = 0;
    u8 m_Maximum = 3;
    s32 m_Timer = 500;
    u32 m_NextDelay = 500;
    u32 m_Elapsed = 0;
    s32 m_TwoSpiderChance = 0;
    CObjectAssetList m_Spawners;
    u8 m_ActivationCount = 0;
    CObjectRandom m_Random;

private:
    bool SpawnFrom(u32 index);
};

class CAssetSpiderCamera : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetSpiderCamera, CAssetRhythmic)

public:
    enum EState : s32
    {
        STATE_WATCHING = 0,
        STATE_LOCKED = 1,
        STATE_RETURNING = 2,
    };
    static constexpr f32 TURN_SPEED = 100.0f;
    static constexpr u32 COOLDOWN_MS = 2000;
    static constexpr s32 RAYS = 16;
    static constexpr u32 IDLE = KCRC32::Hash("idle");
    static constexpr u32 DETECT = KCRC32::Hash("detect");
    static constexpr const char* EYE = "eye";

    CAssetSpiderCamera();
    ~CAssetSpiderCamera() override;
    CAssetSpiderCamera(const CAssetSpiderCamera&) = delete;
    CAssetSpiderCamera& operator=(const CAssetSpiderCamera&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override;
    void OnBeat(u32 step) override;

    // The unit vector of an angle in degrees (0 along +x, 90 up).
    static CKVector3 DirectionOf(f32 degrees);
    // 180 plus the angle between -x and the direction: 180 to 360.
    static f32 TrackingAngle(const CKVector3& direction);
    CShadow2DConeLight* GetLight() const { return m_Light; }

    s32 m_State = STATE_WATCHING;
    CAssetSpiderCameraCallback m_Callbacks[2];
    bool m_Detected = false;
    f32 m_Angle = 0.0f;
    f32 m_AngleStart = 0.0f;
    f32 m_AngleToDo = 10.0f;
    f32 m_SweepSpeed = 80.0f;
    bool m_Sweeping = false;
    f32 m_SweepProgress = 0.0f;
    bool m_AtFarEnd = false;
    CKVector3 m_ConeDirection = CKVector3(1.0f, 0.0f, 0.0f);
    CObjectAssetList m_ActivateList;
    f32 m_RestAngle = 0.0f;
    bool m_CoolingDown = false;
    u32 m_CooldownTimer = 0;
    f32 m_Reach = 15.0f;
    f32 m_ConeAngle = 26.0f;

private:
    void TurnToward(f32 target, f32 turn);
    void Detect();
    void ShowEye();

    CShadow2DConeLight* m_Light = nullptr;
    CObjectMaterial m_Eye;
};

class CAssetSpiderHunter : public CAssetRhythmic, public IContactSpiderHunter
{
public:
    JX_ASSET_CLASS(CAssetSpiderHunter, CAssetRhythmic)

public:
    enum EState : s32
    {
        STATE_IDLE = 0,
        STATE_WALK = 1,
        STATE_ALERTED = 2,
        STATE_HUNT = 3,
        STATE_DYING = 4,
        STATE_STUNNED = 5,
        STATE_SCARED = 6,
        STATE_LOST = 7,
        STATE_KNOCKED_OFF = 8,
        STATE_HATCHING = 9,
        STATE_DROPPING = 10,
    };
    static constexpr u32 START_DELAY_MS = 500;
    static constexpr u32 AIR_MS = 250;
    static constexpr u32 ALERT_MS = 100;
    static constexpr f32 PATROL_MIN = 2.5f;
    static constexpr f32 STUN_IMPULSE = 1800.0f;
    static constexpr u32 KILLS_FOR_ACHIEVEMENT = 10;
    // "SPIDER_KILLER_1_2": index 2, the game's number 3.
    static constexpr s32 ACHIEVEMENT = 3;
    static constexpr u32 DEATH_SOUND = ('S' << 24) | ('P' << 16) | ('K' << 8) | 'I';
    static constexpr u32 STUN_SOUND = ('S' << 24) | ('P' << 16) | ('C' << 8) | 'H';
    static constexpr const char* ENERGY_EFFECT = "energy_sphere.pyro";
    static constexpr const char* DEATH_EFFECT = "explosion_spider_hunter.pyro";
    static constexpr const char* EFFECT_NODE = "dummy_fx";

    CAssetSpiderHunter();
    ~CAssetSpiderHunter() override;
    CAssetSpiderHunter(const CAssetSpiderHunter&) = delete;
    CAssetSpiderHunter& operator=(const CAssetSpiderHunter&) = delete;

    bool OnCollision(CContactInfo& contact) override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override;
    void OnBeat(u32 step) override;

    // Ignored while dying, and while knocked off unless to dying.
    void SetState(s32 state);
    s32 GetHunterState() const override { return m_State; }
    void SetHunterState(s32 state) override { SetState(state); }
    // The nest lets it out at position: 9 hatching, 10 dropping.
    void Release(const CKVector3& position, f32 huntingRight, f32 huntingLeft, f32 idleRight, f32 idleLeft, s32 state);
    // The patrol target of an entry into the walk for a draw r.
    f32 PatrolTarget(u32 r);

    s32 m_State = STATE_DROPPING;
    f32 m_HuntSpeed = 12.0f;
    f32 m_IdleSpeed = 7.0f;
    CAssetPlayer* m_Player = nullptr;
    CKVector3 m_Home;
    CKVector3 m_Target;
    u32 m_AlertTimer = 0;
    u32 m_StateTimer = 0;
    u32 m_IdleTimer = 0;
    u32 m_IdleDuration = 500;
    s32 m_SightCount = 0;
    bool m_PlayerSeen = false;
    bool m_GoRight = false;
    u32 m_EnergyEffect = 0;
    u32 m_DeathEffect = 0;
    CKVector2 m_Velocity;
    f32 m_HuntingRight = 8.0f;
    f32 m_HuntingLeft = 8.0f;
    f32 m_IdleRight = 12.0f;
    f32 m_IdleLeft = 12.0f;
    bool m_AtHuntLimit = false;
    u32 m_AirTimer = 0;
    u32 m_AlertedDuration = 1500;
    u32 m_StunnedDuration = 1000;
    bool m_WalkPending = false;
    bool m_LeftContact = false;
    bool m_RightContact = false;
    bool m_Hatching = false;
    bool m_Grounded = false;
    u32 m_StartTimer = 0;

private:
    void ReadSpeedsAndDurations();
    void EnterState(s32 state);
    void UpdateState(u32 dtMs);
    void UpdateWalk(u32 dtMs);
    void UpdateHunt(u32 dtMs);
    void UpdateStunned(u32 dtMs);
    void UpdateScared(u32 dtMs);
    void UpdateKnockedOff(u32 dtMs);
    // Toward m_Target along x; true when it arrived (snapped) this frame.
    bool MoveToTarget(f32 speed, u32 dtMs);
    bool IsPlayerDead() const;
    void SetEnergy(f32 emission);
    void SetEnergyColour(u32 argb);
    void ShowParts(bool shown);
    void ShowEffects(bool shown);
    void CountKill();
    void Play(u32 animation, bool loop) { PlayOnLayer0(*this, animation, loop); }
};

class CAssetSpiderHunterNest : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetSpiderHunterNest, CAssetActivable)

public:
    static constexpr const char* MODEL = "common/assets/killzone/spider_eggs/eggs_hunter_%02u.dae";
    static constexpr const char* ANIMATION = "eggs_hunter_%02u";
    static constexpr f32 RELEASE_HEIGHT = 0.7f;

    CAssetSpiderHunterNest();

    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void Activate() override;

    // 0 to 3 from the performance counter.
    static u32 ModelIndex(u64 counter);

    f32 m_HuntingRight = 8.0f;
    f32 m_HuntingLeft = 8.0f;
    f32 m_IdleRight = 12.0f;
    f32 m_IdleLeft = 12.0f;
    bool m_OnGround = true;
    u32 m_ModelIndex = 0;
    u32 m_EggAnimation = 0;
    CAssetSpiderHunter* m_Hunter = nullptr;
    bool m_Opened = false;
    bool m_ActivationPending = false;
    bool m_Released = false;
    bool m_PlayerInside = false;
    bool m_PausedByUs = false;
};

// Keep the classes of each unit (and their registrations).
u32 LinkSpiderObjectClasses();
u32 LinkSpiderElectricClasses();
u32 LinkSpiderCameraClass();
u32 LinkSpiderHunterClasses();

} // namespace game
