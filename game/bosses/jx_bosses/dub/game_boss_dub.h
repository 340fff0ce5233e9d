// The dub boss: an intro, a laser phase (1) and an egg phase (3), then
// defeated (4), which opens the level's exit. Only dashes into the stunned
// boss hurt it; four hits end each fight phase, and each player death the
// boss, its projectiles or the armed death zones really caused gives one
// hit back (up to four). The boss powers an electric grid that arms every
// death zone of the level, walks along x between -18 and 18 and draws its
// health gauge on the HUD. The phase components start active; the boss's
// description disables the two fight phases at load and SetPhase alone
// switches them afterwards.
#pragma once

#include "jx_objects/remaining/game_death_zone.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/component/game_component.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"

#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{
class CActor;
class CAnimation;
} // namespace Kavu

namespace game
{

class CAssetBossDub;
class CAssetPlayer;
class CDubBossPhase1;
class CDubBossPhase3;

class CDubBossIntro : public CComponentBehaviorTemplate<CAssetBossDub>
{
    JX_COMPONENT_CLASS(CDubBossIntro, CComponentBehavior)

public:
    explicit CDubBossIntro(CAsset* owner);

    // The first update hands over to the laser phase.
    void Update(u32 dtMs) override;
    void OnEnter() override;
    void OnExit() override {}
};

class CAssetBossDub : public CAssetRhythmic, public IDeathZoneBoss
{
public:
    JX_ASSET_CLASS(CAssetBossDub, CAssetRhythmic)

public:
    enum EPhase : s32
    {
        ePhaseIntro = 0,
        ePhaseLaser = 1,
        ePhaseEggs = 3,
        ePhaseDefeated = 4,
    };
    enum EWalk : s32
    {
        eStanding = 0,
        eWalkingLeft = 1,
        eWalkingRight = 2,
    };
    static constexpr u32 L1_IDLE = KCRC32::Hash("l1_idle");
    static constexpr u32 L1_WALK_L = KCRC32::Hash("l1_walkL");
    static constexpr u32 L1_WALK_R = KCRC32::Hash("l1_walkR");
    static constexpr u32 L1_WALK_L2 = KCRC32::Hash("l1_walkL2");
    static constexpr u32 L1_WALK_R2 = KCRC32::Hash("l1_walkR2");
    static constexpr u32 L1_STUN = KCRC32::Hash("l1_stun");
    static constexpr u32 L1_HIT = KCRC32::Hash("l1_hit");
    static constexpr u32 L3_LASER_OFF = KCRC32::Hash("l3_laser_off");
    static constexpr const char* GRID_MODEL = "common/assets/boss/final/finalB/electric_grid/electric_grid.dae";
    static constexpr const char* GRID_DESCRIPTION = "common/assets/boss/final/finalB/electric_grid/electric_grid.xmc";
    static constexpr u32 MAX_DEATH_ZONES = 100;
    static constexpr u32 MAX_HITS = 4;
    static constexpr f32 WALK_LIMIT = 18.0f;
    static constexpr f32 ARRIVED = 0.00001f;
    static constexpr f32 CAMERA_HALF_RANGE = 5.0f;
    // The gauge on the 1280 x 720 virtual screen: the inner bar runs from
    // 433 to 847, an eighth of it is 51.75; the refill grows at 32 px/s.
    static constexpr f32 GAUGE_FULL = 847.0f;
    static constexpr f32 GAUGE_EIGHTH = 51.75f;
    static constexpr f32 GAUGE_REFILL_SPEED = 32.0f;

    CAssetBossDub();
    ~CAssetBossDub() override;

    void OnTriggerEnter(CContactInfo& contact) override { (void)contact; }
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void DrawHud() override;
    void OnBeat(u32 step) override;

    // A death zone killed the player: the current fight phase's hit back.
    void OnDeathZoneKill() override;

    void SetPhase(s32 phase);
    // Moves the boss along x towards the target (x clamped to +-18); true
    // once it stands there. A beat-synced walk pauses one beat period after
    // each turn. Variant 1 walks with "l1_walkL/R", others "l1_walkL2/R2".
    bool WalkTo(const CKVector3& target, f32 speed, u32 dtMs, bool beatSynced, u8 variant);
    void ResetWalkTimer();
    // Off at once (zones disarmed, "off"); on starts "warm_up", and the
    // zones are armed by the first update after it has ended.
    void SetGridActive(bool on);
    f32 GetGaugeTarget() const;

    // The grid's three animations (Init finds them on the grid model; tests
    // give their own). A missing one counts as not running and is not played.
    void SetGridAnimations(Kavu::CAnimation* on, Kavu::CAnimation* off, Kavu::CAnimation* warmUp);

    s32 GetPhase() const { return m_Phase; }
    CDubBossIntro* GetIntro() const { return m_Intro; }
    CDubBossPhase1* GetPhase1() const { return m_Phase1; }
    CDubBossPhase3* GetPhase3() const { return m_Phase3; }
    u32 GetWalkTimer() const { return m_WalkTimer; }
    s32 GetWalkState() const { return m_WalkState; }
    void SetWalkState(s32 state) { m_WalkState = state; }
    bool IsGridActive() const { return m_GridActive; }
    bool IsGridWarming() const { return m_GridWarming; }
    f32 GetGaugeShown() const { return m_GaugeShown; }
    f32 GetGaugeTargetHeld() const { return m_GaugeTarget; }
    const CKArray<CAsset*>& GetDeathZones() const { return m_DeathZones; }
    Kavu::CActor* GetGrid() const { return m_Grid; }

    // The boss's kill: the respawn point, then the player killed; true only
    // when this call killed it.
    static bool KillPlayerAt(CAssetPlayer& player, const CKVector3& respawn);

private:
    CComponentBehavior* PhaseComponent(s32 phase) const;
    void LeavePhase();
    void LoadGrid();
    void CollectDeathZones();
    void ArmDeathZones(bool on);
    bool IsAnimationRunning(const Kavu::CAnimation* animation) const;
    void PauseGrid(bool paused);
    // The bar's share of the whole gauge (0: no bar).
    f32 GaugeFraction() const;
    u32 HitsLeft() const;

    s32 m_Phase = ePhaseIntro;
    CDubBossIntro* m_Intro = nullptr;
    CDubBossPhase1* m_Phase1 = nullptr;
    CDubBossPhase3* m_Phase3 = nullptr;
    Kavu::CActor* m_Grid = nullptr;
    Kavu::CAnimation* m_GridOn = nullptr;
    Kavu::CAnimation* m_GridOff = nullptr;
    Kavu::CAnimation* m_GridWarmUp = nullptr;
    u32 m_WalkTimer = 0;
    s32 m_WalkState = eStanding;
    // The level's death zones (as assets: only their triggers are used, and
    // no code of the zones' library is pulled in with the boss).
    CKArray<CAsset*> m_DeathZones;
    Kavu::TTextureHandle m_GaugeBack;
    Kavu::TTextureHandle m_Gauge;
    Kavu::TTextureHandle m_Head;
    Kavu::TTextureHandle m_GaugeUp;
    bool m_GridActive = true;
    f32 m_GaugeShown = 0.0f;
    f32 m_GaugeTarget = 0.0f;
    bool m_GridWarming = false;
};

// Keeps the dub boss's classes (and their registration) in programs that
// link the bosses.
u32 LinkDubBossClasses();

} // namespace game
