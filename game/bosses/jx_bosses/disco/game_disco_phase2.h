// The disco boss's second phase: the boss jumps between three stations
// (left, middle, right: x = (station - 1) x 13.333) towards the player, in
// series timed by the beat; it lands with a quake and a falling rock and
// crushes a player standing under it. Between series it idles or rests, and
// a dash into it then is a hit. The last of "phase_2_nb_hit" hits (30 by
// default) defeats it and opens the exit; the music layers "ZIC6" and
// "ZIC7" come in as it weakens.
#pragma once

#include "jx_assets/component/game_component.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAssetBossDisco;

class CDiscoBossPhase2 : public CComponentBehaviorTemplate<CAssetBossDisco>
{
    JX_COMPONENT_CLASS(CDiscoBossPhase2, CComponentBehavior)

public:
    enum EState : s32
    {
        eIdle = 1,
        eJumping = 2,
        eResting = 3,
    };
    static constexpr f32 STATION_STEP = 13.333f;
    static constexpr u32 LANDING_MS = 1406;
    static constexpr u32 TOUCH_MAX_MS = 1000;
    static constexpr s32 DEFAULT_HITS = 30;

    static constexpr u32 JUMP_LM = KCRC32::Hash("p2_jumpLM");
    static constexpr u32 JUMP_MR = KCRC32::Hash("p2_jumpMR");
    static constexpr u32 JUMP_RM = KCRC32::Hash("p2_jumpRM");
    static constexpr u32 JUMP_ML = KCRC32::Hash("p2_jumpML");

    explicit CDiscoBossPhase2(CAsset* owner);

    void Update(u32 dtMs) override;
    bool OnCollision(CContactInfo& contact) override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void OnEnter() override;
    void OnExit() override {}

    void OnBeatStep(u32 step);

    s32 GetState() const { return m_State; }
    u32 GetPosition() const { return m_Position; }
    u32 GetJumpCount() const { return m_JumpCount; }
    u32 GetHitsLeft() const { return m_HitsLeft; }
    u32 GetMaxHits() const { return m_MaxHits; }
    u32 GetJumpTimer() const { return m_JumpTimer; }
    bool IsPlayerUnder() const { return m_PlayerUnder; }
    bool IsJumpPending() const { return m_JumpPending; }
    bool IsLayer6On() const { return m_Layer6On; }
    bool IsLayer7On() const { return m_Layer7On; }
    // The station's x.
    static f32 StationX(u32 station) { return (f32(station) - 1.0f) * STATION_STEP; }
    // The animations of a station (0 left, 1 middle, 2 right).
    static u32 IdleAnimation(u32 station);
    static u32 RestAnimation(u32 station);
    static u32 PreJumpAnimation(u32 station);
    static u32 HitAnimation(u32 station);

    // For tests: the hits left as given (at most the phase's count).
    void SetHitsLeft(u32 hits) { m_HitsLeft = hits < m_MaxHits ? hits : m_MaxHits; }

private:
    void Jump();
    void Idle();
    void Rest();
    void Hit(bool sustained);
    // The station's loop before a jump (kept running once it plays).
    void StartPreJump();
    // Crushed by a landing or a contact: the player dies on the far side; a
    // real kill gives one hit back and the series starts again.
    void Crush();
    void UpdateMusicLayers();
    void UpdateIdle(u32 dtMs);
    void UpdateJump(u32 dtMs);
    void UpdateRest(u32 dtMs);
    void Knockback(f32 hx);

    s32 m_State = eIdle;
    u8 m_Position = 1;
    u8 m_JumpCount = 0;
    u32 m_HitsLeft = 0;
    u32 m_MaxHits = 0;
    bool m_JumpAgain = false;
    u32 m_JumpTimer = 0;
    bool m_LandingDone = false;
    bool m_PlayerUnder = false;
    u32 m_TouchTimer = 0;
    s32 m_PrevPosition = 1;
    bool m_JumpPending = false;
    bool m_IdlePending = false;
    bool m_RestPending = false;
    s32 m_RestLength = 0;
    s32 m_RestTimer = 0;
    s32 m_IdleLength = 0;
    s32 m_IdleTimer = 0;
    bool m_Layer6On = false;
    bool m_Layer7On = false;
};

} // namespace game
