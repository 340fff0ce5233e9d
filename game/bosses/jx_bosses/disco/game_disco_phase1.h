// The disco boss's first phase: on the beat it dashes from one side of the
// arena to the other (step 0), stands stunned (step 8), then attacks the
// side where the player stands or idles (step 12). A ground pound on the
// stunned boss is a hit; touching it otherwise or standing in its attack
// kills the player, and each such death gives the boss one hit back. After
// three hits the next step 0 launches the web: the marked zones kill on
// steps 4 to 8, then the walls are switched on and phase 2 begins.
#pragma once

#include "jx_assets/component/game_component.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/names/jx_crc32.h"

namespace Kavu
{
class CNode;
}

namespace game
{

class CAssetBossDisco;
class CPhysicBody;

class CDiscoBossPhase1 : public CComponentBehaviorTemplate<CAssetBossDisco>
{
    JX_COMPONENT_CLASS(CDiscoBossPhase1, CComponentBehavior)

public:
    enum EState : s32
    {
        eLeft = 1,
        eStunnedLeft = 2,
        eRight = 4,
        eStunnedRight = 5,
        eIdleLeft = 8,
        eIdleRight = 9,
        eAttackRight = 10,
        eAttackLeft = 11,
        eWebLeft = 12,
        eWebRight = 13,
    };
    static constexpr u32 kMaxWalls = 16;
    static constexpr u32 HIT_COOLDOWN_MS = 200;
    static constexpr f32 LOW_PLAYER = 8.5f;
    // Slam and air control taken while a hit's knock-back runs.
    static constexpr u32 KNOCKED_MASK = 0xFFFFFFD7u;

    static constexpr u32 DASH_R_TO_L = KCRC32::Hash("p1_dashRtoL");
    static constexpr u32 DASH_L_TO_R = KCRC32::Hash("p1_dashLtoR");
    static constexpr u32 STUN_L = KCRC32::Hash("p1_idleStunL");
    static constexpr u32 STUN_R = KCRC32::Hash("p1_idleStunR");
    static constexpr u32 IDLE_L = KCRC32::Hash("p1_idleL");
    static constexpr u32 IDLE_R = KCRC32::Hash("p1_idleR");
    static constexpr u32 HIT_L = KCRC32::Hash("p1_hitL");
    static constexpr u32 HIT_R = KCRC32::Hash("p1_hitR");
    static constexpr u32 ATTACK_L = KCRC32::Hash("p1_attackL");
    static constexpr u32 ATTACK_R = KCRC32::Hash("p1_attackR");
    static constexpr u32 WEB_L = KCRC32::Hash("p1_web_launchL");
    static constexpr u32 WEB_R = KCRC32::Hash("p1_web_launchR");

    explicit CDiscoBossPhase1(CAsset* owner);

    void Update(u32 dtMs) override;
    void Init() override;
    bool OnCollision(CContactInfo& contact) override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void OnEnter() override;
    void OnExit() override;

    void OnBeatStep(u8 step);
    // The boss kills the player; a real kill starts the gauge's refill
    // delay and gives one hit back.
    void CrushPlayer();

    s32 GetState() const { return m_State; }
    u32 GetHitCount() const { return m_HitCount; }
    bool IsVulnerable() const { return m_Vulnerable; }
    u32 GetWallCount() const { return m_Walls.GetCount(); }
    bool IsPlayerInLeft() const { return m_PlayerInLeft; }
    bool IsPlayerInRight() const { return m_PlayerInRight; }
    bool IsTouchingBody() const { return m_TouchBody; }
    bool IsTouchingSide() const { return m_TouchLeft || m_TouchRight; }
    CPhysicBody* GetBody2() const { return m_Body2; }
    CPhysicBody* GetBody3() const { return m_Body3; }

    // For tests and the level's scripts: the state and hit count as given.
    void SetState(s32 state) { m_State = state; }
    void SetHitCount(u8 hits) { m_HitCount = hits; }

private:
    void DashOrLaunchWeb();
    void Stun();
    void AttackOrIdle();
    void EndWeb();
    void SwitchBody(CPhysicBody* body, bool on);
    void SwitchBossBody(const char* name, bool on);
    // The boss's side for the respawn point: the node "dummy_colision_body",
    // else the boss's own position.
    f32 BodyX() const;

    s32 m_State = eLeft;
    Kavu::CNode* m_BodyNode = nullptr;
    CPhysicBody* m_Body2 = nullptr;
    CPhysicBody* m_Body3 = nullptr;
    u8 m_HitCount = 0;
    bool m_PlayerInLeft = false;
    bool m_PlayerInRight = false;
    bool m_TouchLeft = false;
    bool m_TouchRight = false;
    bool m_TouchBody = false;
    u8 m_HitsNeeded = 3;
    bool m_Vulnerable = false;
    u32 m_HitCooldown = 0;
    CKArray<CAsset*> m_Walls;
};

} // namespace game
