// The dub boss's laser phase, counted in beats: waiting 8 -> opening (the
// hatch; a quake from its third beat) -> sweeping 4 towards the player's
// side with the beam on -> resting 4 -> dropping 8 (a laser shot on beats
// 1, 3, 5 and 7, walking after the player) -> stunned 16 with the grid down
// -> returning 4 to the centre -> opening ... The beam is the boss's own
// trigger: a player inside it 1400 ms into the opening dies. A dash into the
// stunned boss lands a hit; the beat after the fourth the egg phase begins.
#pragma once

#include "jx_bosses/dub/game_boss_dub.h"

#include "jx_assets/manager/game_asset_spawner.h"

namespace game
{

class CAssetBossDubLaserShot;
class CComponentActor;

class CDubBossPhase1 : public CComponentBehaviorTemplate<CAssetBossDub>
{
    JX_COMPONENT_CLASS(CDubBossPhase1, CComponentBehavior)

public:
    enum EState : s32
    {
        eWaiting = 0,
        eSweepRight = 1,
        eSweepLeft = 2,
        eResting = 3,
        eDropping = 4,
        eStunned = 5,
        eOpening = 6,
        eReturning = 8,
    };
    static constexpr u32 POOL_SIZE = 10;
    static constexpr u32 BEAM_DELAY_MS = 1400;
    static constexpr f32 SWEEP_X = 15.0f;
    static constexpr f32 STUN_X = 10.0f;
    static constexpr const char* BLAST_EFFECT = "common/vfx/pyro/boss_laser_blast.pyro";
    static constexpr const char* BEAM_EFFECT = "common/vfx/pyro/boss_laser_beam.pyro";
    static constexpr u32 L3_OPENING = KCRC32::Hash("l3_opening");
    static constexpr u32 L3_LASER_ON = KCRC32::Hash("l3_laser_on");
    static constexpr u32 L3_CLOSING = KCRC32::Hash("l3_closing");
    static constexpr u32 L3_DROP = KCRC32::Hash("l3_drop");

    explicit CDubBossPhase1(CAsset* owner);

    void Update(u32 dtMs) override;
    void Init() override;
    bool OnCollision(CContactInfo& contact) override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void OnEnter() override;
    void OnExit() override {}

    void OnBeat();
    void Pause();
    void Resume();

    // The beam's or a ball's kill (respawn on the other side of the arena);
    // a hit back only when it really killed the player.
    void KillPlayer();

    CAssetBossDub* GetBoss() const { return m_TypedOwner; }
    s32 GetState() const { return m_State; }
    u32 GetHitsLeft() const { return m_HitsLeft; }
    void SetHitsLeft(u8 hits) { m_HitsLeft = hits; }
    // One hit back, up to four.
    void GiveHitBack();
    u32 GetTimer() const { return m_Timer; }
    u32 GetBeamTime() const { return m_BeamTime; }
    u32 GetBeatCount() const { return m_BeatCount; }
    bool IsPlayerInBeam() const { return m_PlayerInBeam; }
    bool IsStunReached() const { return m_StunReached; }
    bool IsDefeated() const { return m_Defeated; }
    bool AreLasersShown() const { return m_LasersShown; }
    CAssetSpawnerManager<CAssetBossDubLaserShot>& GetShots() { return m_Shots; }

private:
    void StartOpening();
    void EndSweep(f32 x);
    void DropShot();
    void ShowLasers(bool shown);
    void UpdateStunned(u32 dtMs);
    static u32 PlayLayerEffect(const char* path, u32 nodeHash, f32 angle, const CComponentActor* model);

    s32 m_State = eWaiting;
    u8 m_HitsLeft = CAssetBossDub::MAX_HITS;
    u32 m_Timer = 0;
    u32 m_BeamTime = 0;
    bool m_PlayerInBeam = false;
    u32 m_BeatCount = 0;
    bool m_StunReached = false;
    bool m_Defeated = false;
    CAssetSpawnerManager<CAssetBossDubLaserShot> m_Shots;
    u32 m_BlastFx = 0;
    u32 m_BeamFx = 0;
    bool m_LasersShown = false;
};

// A laser ball: it flies 10 units down from its start at "speed" units per
// second, explodes on arrival and for 200 ms kills a player in its "spread"
// box; its "core" box kills until it explodes.
class CAssetBossDubLaserShot : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetBossDubLaserShot, CAsset)

public:
    static constexpr u32 SPREAD_MS = 200;
    static constexpr f32 FLIGHT_LENGTH = 10.0f;
    static constexpr const char* BLAST_EFFECT = "common/vfx/pyro/boss_ball_blast.pyro";

    CAssetBossDubLaserShot();
    ~CAssetBossDubLaserShot() override;

    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    // Taken from the pool: flies from start to end, timers cleared.
    void Drop(CDubBossPhase1* owner, const CKVector3& start, const CKVector3& end);

    f32 GetSpeed() const { return m_Speed; }
    void SetSpeed(f32 speed) { m_Speed = speed; }
    f32 GetFlightTime() const { return m_FlightTime; }
    bool IsExploded() const { return m_Exploded; }
    bool IsPlayerInSpread() const { return m_PlayerInSpread; }
    u32 GetExplodeTimer() const { return m_ExplodeTimer; }
    const CKVector3& GetStart() const { return m_Start; }
    const CKVector3& GetEnd() const { return m_End; }

private:
    void Explode();
    void KillPlayer();

    CKVector3 m_Start;
    CKVector3 m_End;
    f32 m_Speed = 0.0f;
    f32 m_FlightTime = 0.0f;
    bool m_Exploded = false;
    bool m_PlayerInSpread = false;
    u32 m_ExplodeTimer = 0;
    CDubBossPhase1* m_Owner = nullptr;
    Kavu::CAnimation* m_Ball = nullptr;
    u32 m_BlastFx = 0;
};

u32 LinkDubLaserClasses();

} // namespace game
