// The dub boss's egg phase: the boss walks to the centre, then on the bar's
// quarter beats runs from side to side, dropping an egg at the end of each
// run. An egg falls at 15 units/s to the player's plane and hatches a small
// spider that runs at the player and explodes 1670 ms later, on contact or
// in a death zone. After seven eggs the grid goes down and the boss is
// stunned for twenty beats; the fourth hit by a dash defeats it.
#pragma once

#include "jx_bosses/dub/game_boss_dub.h"

#include "jx_assets/manager/game_asset_spawner.h"

namespace game
{

class CDubBossPhase3Egg;
class CDubBossPhase3SmallSpider;

class CDubBossPhase3 : public CComponentBehaviorTemplate<CAssetBossDub>
{
    JX_COMPONENT_CLASS(CDubBossPhase3, CComponentBehavior)

public:
    enum EState : s32
    {
        eToCentre = 0,
        eWaiting = 1,
        eRunning = 2,
        eDropping = 3,
        eStunned = 5,
    };
    static constexpr u32 POOL_SIZE = 4;
    static constexpr u8 EGGS_PER_CYCLE = 7;
    static constexpr u32 STUN_BEATS = 20;
    // A hit animation that ends restarts the stun this far behind the timer.
    static constexpr u32 STUN_RESTART_BEATS = 4;
    static constexpr f32 RUN_X = 20.0f;
    static constexpr f32 STUN_X = 10.0f;
    static constexpr f32 EGG_HEIGHT = 7.5f;
    static constexpr u32 L3_DROP = KCRC32::Hash("l3_drop");

    explicit CDubBossPhase3(CAsset* owner);

    void Update(u32 dtMs) override;
    void Init() override;
    bool OnCollision(CContactInfo& contact) override;
    void OnTriggerEnter(CContactInfo& contact) override { (void)contact; }
    void OnTriggerExit(CContactInfo& contact) override { (void)contact; }
    void OnEnter() override;
    void OnExit() override {}

    void OnBeat(u8 step);

    // One hit back, up to four.
    void GiveHitBack();

    CAssetBossDub* GetBoss() const { return m_TypedOwner; }
    s32 GetState() const { return m_State; }
    u32 GetHitsLeft() const { return m_HitsLeft; }
    void SetHitsLeft(u32 hits) { m_HitsLeft = hits; }
    u8 GetEggsDropped() const { return m_EggsDropped; }
    u32 GetTimer() const { return m_Timer; }
    bool IsRightSide() const { return m_RightSide; }
    bool IsStunReached() const { return m_StunReached; }
    bool IsAtCentre() const { return m_AtCentre; }
    CAssetSpawnerManager<CDubBossPhase3Egg>& GetEggs() { return m_Eggs; }
    CAssetSpawnerManager<CDubBossPhase3SmallSpider>& GetSpiders() { return m_Spiders; }
    // The time the stun animation restarts from after a hit (never below 0).
    u32 StunRestartTime() const;

private:
    void UpdateRunning();
    void UpdateStunned(u32 dtMs);
    void DropEgg();

    s32 m_State = eToCentre;
    u8 m_EggsDropped = 0;
    u32 m_Timer = 0;
    bool m_RightSide = false;
    bool m_StunReached = false;
    u32 m_HitsLeft = CAssetBossDub::MAX_HITS;
    CAssetSpawnerManager<CDubBossPhase3Egg> m_Eggs;
    CAssetSpawnerManager<CDubBossPhase3SmallSpider> m_Spiders;
    bool m_AtCentre = false;
    // The frame time of the update under way (the run reads it).
    u32 m_Dt = 0;
};

class CDubBossPhase3Egg : public CAsset
{
public:
    JX_ASSET_CLASS(CDubBossPhase3Egg, CAsset)

public:
    enum EState : u32
    {
        eFalling = 0,
        eLanded = 1,
        eHatching = 2,
    };
    static constexpr f32 FALL_SPEED = 15.0f;
    static constexpr f32 BLOW_DROP = 0.3f;
    static constexpr f32 RESPAWN_X = 14.0f;
    static constexpr const char* FALL_EFFECT = "common/vfx/pyro/boss_eggs_fall.pyro";
    static constexpr const char* BLOW_EFFECT = "common/vfx/pyro/boss_eggs_blow.pyro";

    CDubBossPhase3Egg();
    ~CDubBossPhase3Egg() override;

    void OnTriggerEnter(CContactInfo& contact) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    // Dropped by the phase: the next update starts the fall.
    void Drop(CDubBossPhase3* owner);
    // The hatching animation (Init finds "egg" on the model; tests give
    // their own). Without one the egg hatches and goes back to its pool.
    void SetEggAnimation(Kavu::CAnimation* animation) { m_EggAnim = animation; }

    u32 GetState() const { return m_State; }
    bool IsJustSpawned() const { return m_JustSpawned; }
    u32 GetFallFx() const { return m_FallFx; }
    u32 GetBlowFx() const { return m_BlowFx; }

private:
    void UpdateFalling(u32 dtMs);
    void Hatch();
    bool IsEggAnimationRunning() const;

    CDubBossPhase3* m_Owner = nullptr;
    u32 m_State = eFalling;
    bool m_JustSpawned = true;
    Kavu::CAnimation* m_EggAnim = nullptr;
    u32 m_FallFx = 0;
    u32 m_BlowFx = 0;
};

class CDubBossPhase3SmallSpider : public CAsset, public IDeathZoneExplodable
{
public:
    JX_ASSET_CLASS(CDubBossPhase3SmallSpider, CAsset)

public:
    static constexpr f32 RUN_SPEED = 20.0f;
    static constexpr u32 LIFE_MS = 1670;
    static constexpr f32 RUN_ANIMATION_SPEED = 1.5f;
    // Orange: the glow and the explosion.
    static constexpr u32 ORANGE = 0xFFFF951Bu;
    static constexpr const char* SPHERE_EFFECT = "common/vfx/pyro/energy_sphere.pyro";
    static constexpr const char* EXPLOSION_EFFECT = "common/vfx/pyro/spider_explosion.pyro";
    static constexpr u32 RUN_LEFT = KCRC32::Hash("run_left");
    static constexpr u32 RUN_RIGHT = KCRC32::Hash("run_right");
    static constexpr u32 ALERT = KCRC32::Hash("alert");

    CDubBossPhase3SmallSpider();
    ~CDubBossPhase3SmallSpider() override;

    bool OnCollision(CContactInfo& contact) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    // A death zone: back to the pool with its explosion.
    void Explode() override;
    // Taken from the pool by a hatching egg: the next update starts the run.
    void Activate(CDubBossPhase3* owner);

    f32 GetDirection() const { return m_Direction; }
    u32 GetLifeTime() const { return m_LifeTime; }
    bool IsActivating() const { return m_Activate; }
    bool IsAlerted() const { return m_Alerted; }
    u32 GetExplosions() const { return m_Explosions; }

private:
    void StartRun();
    void ShowExplosion();
    void GiveBack();

    CDubBossPhase3* m_Owner = nullptr;
    f32 m_Direction = 1.0f;
    u32 m_LifeTime = 0;
    bool m_Activate = false;
    bool m_Alerted = false;
    u32 m_SphereFx = 0;
    u32 m_ExplosionFx = 0;
    u32 m_Explosions = 0;
};

u32 LinkDubEggClasses();

} // namespace game
