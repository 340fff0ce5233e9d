// The disco boss: an intro until the first beat step 8, a first phase in
// which it dashes from side to side and is hurt by ground pounds while
// stunned, then a second phase of jumps between three stations, hurt by
// dashes. Phases: 0 intro, 1 first, 2 second, 3 defeated (the exit is
// activated and the head follows the player). It drops falling rocks of the
// arena, loops three background effects and draws its health gauge.
//
// The phase components start active; the boss's description disables them
// at load, so that SetPhase alone switches them.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/component/game_component.h"

#include "jx_core/names/jx_crc32.h"

#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{
class CActor;
class CAnimation;
} // namespace Kavu

namespace game
{

class CAssetBossDisco;
class CDiscoBossPhase1;
class CDiscoBossPhase2;

class CDiscoBossIntro : public CComponentBehaviorTemplate<CAssetBossDisco>
{
    JX_COMPONENT_CLASS(CDiscoBossIntro, CComponentBehavior)

public:
    static constexpr u32 FIRST_DASH = KCRC32::Hash("p1_firstdash");

    explicit CDiscoBossIntro(CAsset* owner);

    void Update(u32 dtMs) override { (void)dtMs; }
    void OnEnter() override;
    // The music cycle starts again with the fight's loop "ZIC2".
    void OnExit() override;
};

class CAssetBossDisco : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetBossDisco, CAssetRhythmic)

public:
    enum EPhase : s32
    {
        ePhaseIntro = 0,
        ePhaseOne = 1,
        ePhaseTwo = 2,
        ePhaseDefeated = 3,
    };
    static constexpr u32 kRocks = 3;
    static constexpr f32 CAMERA_HALF_RANGE = 5.0f;
    static constexpr f32 GAUGE_LEFT = 433.0f;
    static constexpr f32 GAUGE_FULL = 847.0f;
    static constexpr f32 GAUGE_REFILL_PER_S = 32.0f;
    static constexpr s32 REFILL_DELAY_MS = 1000;
    static constexpr u32 HEAD = KCRC32::Hash("b_head");

    CAssetBossDisco();
    ~CAssetBossDisco() override;

    void OnTriggerEnter(CContactInfo& contact) override { (void)contact; }
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void DrawHud() override;
    void OnBeat(u32 step) override;

    void SetPhase(s32 phase);
    // The right end of the gauge for the boss's health, in virtual pixels.
    f32 GetGaugeTarget() const;
    // Seeds the run-time generator with the frame time, then plays one
    // random rock (kind 0), two different ones (1) or all three (2).
    // Answers the rocks picked (bit i for rock i + 1), played or missing.
    u32 PlayFallingRocks(s32 kind);
    void StartRefillDelay() { m_RefillDelay = REFILL_DELAY_MS; }
    void TrackPlayerWithHead();
    // The level's exit activated, when it has one.
    static void OpenExit();

    s32 GetPhase() const { return m_Phase; }
    CDiscoBossIntro* GetIntro() const { return m_Intro; }
    CDiscoBossPhase1* GetPhase1() const { return m_Phase1; }
    CDiscoBossPhase2* GetPhase2() const { return m_Phase2; }
    f32 GetGaugeShown() const { return m_GaugeShown; }
    f32 GetGaugeShownTarget() const { return m_GaugeTarget; }
    s32 GetRefillDelay() const { return m_RefillDelay; }
    Kavu::CActor* GetRock(u32 i) const { return i < kRocks ? m_Rocks[i] : nullptr; }
    Kavu::CAnimation* GetRockAnimation(u32 i) const { return i < kRocks ? m_RockAnims[i] : nullptr; }
    u32 GetBackgroundEffect(u32 i) const { return i < kRocks ? m_BackgroundFx[i] : 0; }

    // Where phase 2 starts (0 left, 1 middle, 2 right) and, after the last
    // hit, the station it ended on.
    s32 m_Phase2Start = 1;

private:
    CComponentBehavior* PhaseComponent(s32 phase) const;
    void LoadRocks();
    void PlayRock(u32 index);
    u32 SpawnLoopingEffect(const char* file, const char* node);
    f32 BarFraction() const;

    s32 m_Phase = ePhaseIntro;
    Kavu::TTextureHandle m_CheckBox;
    Kavu::TTextureHandle m_GaugeBack;
    Kavu::TTextureHandle m_Gauge;
    Kavu::TTextureHandle m_GaugeUp;
    Kavu::TTextureHandle m_Head;
    CDiscoBossIntro* m_Intro = nullptr;
    CDiscoBossPhase1* m_Phase1 = nullptr;
    CDiscoBossPhase2* m_Phase2 = nullptr;
    Kavu::CActor* m_Rocks[kRocks] = {};
    Kavu::CAnimation* m_RockAnims[kRocks] = {};
    f32 m_GaugeShown = 0.0f;
    f32 m_GaugeTarget = 0.0f;
    s32 m_RefillDelay = 0;
    u32 m_BackgroundFx[kRocks] = {};
    // The bar's last fraction and texture end, kept for counts it does not
    // draw anew.
    f32 m_BarFraction = 1.0f;
};

// Keeps the disco boss's classes (and their registrations) in programs that
// link the bosses.
u32 LinkDiscoBossClasses();

} // namespace game
