// The physics-ball puzzle: a pipe that, once activated, drops rolling balls
// on a timer with a sideways kick, the balls the player pushes around, and
// the machine whose mouth swallows them. Every ball fills the machine's
// gauge by 2 %; it drains at 2 % a second once no ball has come for two
// seconds. Its four loops fade in and out at 0, 25, 50 and 75 %, light
// groups follow the stages, and past 100 % it explodes and opens the exit.
//
// What the data may leave out is skipped where it is used: a ball without a
// body, a ball with no spawner (placed in the level list), a "spawner" that
// names no spawner, model nodes and entities, the level camera, the exit.
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_player/movement/game_player_movement.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/names/jx_crc32.h"

namespace Kavu
{
class CAnimation;
class CNode;
} // namespace Kavu

namespace game
{

class CAssetSpawnerPhysicBalls;

class CAssetPhysicBall : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetPhysicBall, CAsset)

public:
    // Where a captured ball flies, and how fast.
    static constexpr f32 CAPTURE_POINT[3] = {1870.0f, 0.0f, 76.0f};
    static constexpr f32 CAPTURE_SPEED = 10.0f;
    static constexpr u32 CAPTURE_MS = 200;
    static constexpr f32 MAX_RISE_SPEED = 15.0f;
    static constexpr f32 MODEL_OFFSET_Y = 10.0f;

    // Its physics component also takes the impulses of the player's
    // contacts.
    CAssetPhysicBall();
    void Update(u32 dtMs) override;

    // The receptacle swallowed it: it flies off and is destroyed; its
    // spawner (when it has one) forgets it.
    void Capture();
    bool IsCaptured() const { return m_Captured; }

    u32 m_CaptureMs = 0;
    bool m_Captured = false;
    CAssetSpawnerPhysicBalls* m_Spawner = nullptr;

private:
    void FlyToCapturePoint(u32 dtMs);
};

class CAssetSpawnerPhysicBalls : public CAssetActivable, public IPlayerPoundLanding
{
public:
    JX_ASSET_CLASS(CAssetSpawnerPhysicBalls, CAssetActivable)

public:
    static constexpr u32 PIPE_ANIMATION_LOOPS = 1;
    static constexpr const char* PIPE_ANIMATION = "pipe_spawner";
    static constexpr const char* BALL_CLASS = "CAssetPhysicBall";
    static constexpr f32 PUSH_RANGE = 8.0f;
    static constexpr f32 PUSH_FACTOR = 150.0f;

    CAssetSpawnerPhysicBalls();
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Update(u32 dtMs) override;
    // Once: the pipe plays, its bodies come on at the next update and the
    // balls start dropping.
    void Activate() override;

    // The player's ground pound (theme 'B' level 1) blows the balls near it
    // away from it.
    void OnGroundPoundLanding() override
    {
        ++m_PoundLandings;
        PushBalls();
    }
    // Only once activated: every ball within PUSH_RANGE of the player gets
    // an impulse away from it of PUSH_FACTOR times its distance.
    void PushBalls();
    // A captured ball leaves the list (the first equal entry, replaced by the
    // last) and the alive count, which stops at 0.
    void ReleaseBall(CAssetPhysicBall* ball);

    u32 m_SpawnMs = 0;
    u8 m_Alive = 0;
    u8 m_Maximum = 10;
    u32 m_IntervalMs = 500;
    Kavu::CAnimation* m_PipeAnimation = nullptr;
    bool m_EnableBodies = false;
    CKArray<CAssetPhysicBall*> m_Balls;
    u32 m_PoundLandings = 0;

private:
    void SpawnBall();
};

class CAssetPhysicsBallReceptacle : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetPhysicsBallReceptacle, CAsset)

public:
    static constexpr u32 GROUP_COUNT = 20;
    static constexpr const char* GROUPS[GROUP_COUNT] = {
        "groupeA01", "groupeA02", "groupeA03", "groupeA04", "groupeA05", "groupeA06", "groupeA07",
        "groupeA08", "groupeB01", "groupeB02", "groupeB03", "groupeB04", "groupeB05", "groupeB06",
        "groupeB07", "groupeC01", "groupeC02", "groupeC03", "groupeC04", "groupeC05"};
    // Groups A, B and C: the first index of each and the one past it.
    static constexpr u32 GROUP_RANGES[4] = {0, 8, 15, 20};
    static constexpr u32 LOOP_COUNT = 4;
    static constexpr u8 STAGE_EMPTY = 4;
    static constexpr f32 GAUGE_PER_BALL = 2.0f;
    static constexpr f32 GAUGE_FULL = 100.0f;
    static constexpr f32 DRAIN_PER_SECOND = 2.0f;
    static constexpr u32 DRAIN_AFTER_MS = 2000;
    static constexpr u32 FADE_IN_MS = 1000;
    static constexpr u32 FADE_OUT_MS = 1500;
    static constexpr u32 EXPLOSION_AFTER_MS = 1315;
    static constexpr u32 OVERLAY_MS = 250;
    static constexpr f32 NEEDLE_TURN_DEGREES = -120.0f;
    static constexpr u32 IDLE = KCRC32::Hash("idle");
    static constexpr u32 EXPLOSION = KCRC32::Hash("explosion");
    static constexpr const char* VORTEX_EFFECT = "vortex.pyro";
    static constexpr const char* BALL_EFFECT = "physical_ball_fx.pyro";
    static constexpr const char* EXPLOSION_EFFECT = "explosion_22.pyro";
    static constexpr const char* END_SOUND = "RTC1";

    CAssetPhysicsBallReceptacle();
    // Stops the vortex and the ball effects.
    ~CAssetPhysicsBallReceptacle() override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Start() override;
    void Update(u32 dtMs) override;

    // Blocks the player's input as the player's BlockInputsPlayer does.
    void BlockPlayer(CAssetPlayer& player, s32 ms) { player.BlockInputsPlayer(ms); }
    // A ball arriving while the machine is not full: the gauge rises, the
    // stages it passes light up, and the ball is captured. False when it
    // was not taken (full, or already captured).
    bool TakeBall(CAssetPhysicBall& ball);
    bool IsGroupShown(u32 index) const { return index < GROUP_COUNT && m_GroupShown[index]; }
    const SObjectLoop& GetLoop(u32 index) const { return m_Loops[index < LOOP_COUNT ? index : 0]; }

    f32 m_Gauge = 0.0f;
    u32 m_SinceBallMs = 0;
    CAssetSpawnerPhysicBalls* m_Spawner = nullptr;
    bool m_Full = false;
    u32 m_VortexEffect = 0;
    u32 m_BallEffect = 0;
    u32 m_ExplosionEffect = 0;
    u8 m_Stage = STAGE_EMPTY;
    SObjectLoop m_Loops[LOOP_COUNT];
    u32 m_OneShots[3] = {};
    u32 m_EndMs = 0;
    bool m_EndPending = true;

private:
    void Fill();
    void RaiseStages();
    void LowerStages();
    void ShowGroup(u32 group, bool shown);
    void HideAllGroups();
    void StartLoopsSilent();
    void StopLoops();
    void SetGlow(f32 alpha);
    void TurnEntity(const char* name, f32 degrees);
    void UpdateEnd(u32 dtMs);
    Kavu::CNode* Node(const char* name) const;

    bool m_GroupShown[GROUP_COUNT] = {};
    CObjectMaterial m_Glow;
};

// The spawner, its balls and the receptacle.
u32 LinkPhysicBallClasses();

} // namespace game
